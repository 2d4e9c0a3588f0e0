#!/usr/bin/env bash
# Codes a file larger than 4 GiB through the kestrale program and back, and
# checks that every byte returns: sizes and positions past 32 bits, end to end.
# Too slow for ./test; run it by hand: bench/large_file.sh [FOLDER]
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
(cd "$repo" && cmake --preset app >/dev/null && cmake --build --preset app >/dev/null)
program="$repo/build/app/kestrale"

folder=$(mktemp -d "${1:-${TMPDIR:-/tmp}}/kestrale-large-XXXXXX")
trap 'rm -rf "$folder"' EXIT
cd "$folder"

# 4 GiB + 1 MiB + 12345 bytes: a sparse body with random data at the start, across
# the 4 GiB mark and at the very end.
size=$(( (4 << 30) + (1 << 20) + 12345 ))
truncate -s "$size" big.bin
put_random() { # OFFSET LENGTH
  head -c "$2" /dev/urandom | dd of=big.bin bs=64K seek="$1" oflag=seek_bytes iflag=fullblock conv=notrunc status=none
}
put_random 0 1000000
put_random $(( (4 << 30) - 500000 )) 1000000
put_random $(( size - 12345 )) 12345
test "$(stat -c %s big.bin)" -eq "$size"
before=$(sha1sum < big.bin)

"$program" big.bin "large file pass phrase"
test "$(stat -c %s big_bin.zxb)" -eq "$size"
# Its start is random bytes, which decryption refuses unless told not to
# judge it; --no-check is taken by the option forms only.
printf '%s\n' "large file pass phrase" > phrase
"$program" --no-check --passphrase-file phrase big_bin.zxb
test "$(stat -c %s big.bin)" -eq "$size"
after=$(sha1sum < big.bin)
if [ "$before" = "$after" ]; then
  echo "large file: $size bytes coded and restored, sha1 ${after%% *}"
else
  echo "large file: MISMATCH after the round trip" >&2
  exit 1
fi
