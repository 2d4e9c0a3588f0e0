#!/usr/bin/env bash
# Many small files in one folder on disk: kestrale against gzip --synchronous,
# which also flushes each file before it removes the original, on the same
# files, in the same run, taking turns. For each count (default 1000, 8000
# and 32000 files of 4 KiB): the wall time of one run over all the files,
# encrypting and decrypting against compressing and decompressing, the ratio
# of the two tools, and how the time grows from the first count to the
# others (linear is the ratio of the counts).
# Usage: bench/many_files.sh [FOLDER] (default: build/bench-many, which must
# be on a disk, not in memory). COUNTS="1000 8000" sets the counts, ROUNDS=n
# the turns per count (default 1; the median is taken).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" gzip
(cd "$repo" && cmake --preset app >/dev/null && cmake --build --preset app >/dev/null)
kestrale="$repo/build/app/kestrale"

folder=${1:-$repo/build/bench-many}
counts=(${COUNTS:-1000 8000 32000})
rounds=${ROUNDS:-1}
mkdir -p "$folder"
cd "$folder"
rm -rf k g
# The files are random bytes, which decrypt with --no-check only (a start that
# looks random is taken for a wrong pass phrase otherwise).
printf 'benchmark pass phrase\n' > phrase

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Runs a command in a folder, with everything written before flushed first,
# and prints its wall time in nanoseconds; a failure ends the script.
timed() {
  local where=$1 t0 t1
  shift
  sync
  t0=$(now)
  (cd "$where" && "$@" >/dev/null 2>&1) || { echo "failed: $*" >&2; return 1; }
  t1=$(now)
  echo $((t1 - t0))
}
seconds() { awk -v n="$1" 'BEGIN { printf "%.2f", n / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Makes count files of 4 KiB in folder name.
make_files() {
  local name=$1 count=$2
  rm -rf "$name" && mkdir "$name"
  head -c $((4096 * count)) /dev/urandom | split -b 4096 -a 6 -d --additional-suffix=.txt - "$name/f"
}

echo "files of 4 KiB in one folder ($(df -T . | awk 'NR == 2 { print $2 }') on $(df . | awk 'NR == 2 { print $1 }')), $(nproc) cores, ${rounds} round(s):"
printf '%8s | %12s %12s %6s | %12s %12s %6s\n' files "kestrale enc" "gzip" ratio "kestrale dec" "gzip -d" ratio
declare -A ke kd ge gd
for count in "${counts[@]}"; do
  declare -a te=() td=() tg=() tgd=()
  for ((i = 0; i < rounds; i++)); do
    make_files k "$count"
    te+=("$(timed k "$kestrale" --passphrase-file ../phrase -- $(cd k && echo *.txt))")
    td+=("$(timed k "$kestrale" --no-check --passphrase-file ../phrase -- $(cd k && echo *.zxb))")
    rm -rf k
    make_files g "$count"
    tg+=("$(timed g gzip --synchronous -- $(cd g && echo *.txt))")
    tgd+=("$(timed g gzip -d --synchronous -- $(cd g && echo *.gz))")
    rm -rf g
  done
  ke[$count]=$(printf '%s\n' "${te[@]}" | median)
  kd[$count]=$(printf '%s\n' "${td[@]}" | median)
  ge[$count]=$(printf '%s\n' "${tg[@]}" | median)
  gd[$count]=$(printf '%s\n' "${tgd[@]}" | median)
  printf '%8s | %11ss %11ss %6s | %11ss %11ss %6s\n' "$count" "$(seconds "${ke[$count]}")" \
    "$(seconds "${ge[$count]}")" "$(ratio "${ge[$count]}" "${ke[$count]}")" "$(seconds "${kd[$count]}")" \
    "$(seconds "${gd[$count]}")" "$(ratio "${gd[$count]}" "${kd[$count]}")"
done
echo "ratio: gzip's time over kestrale's (above 1: kestrale is faster)"
first=${counts[0]}
for count in "${counts[@]:1}"; do
  echo "growth from $first to $count files ($(ratio "$count" "$first") times the files):" \
    "kestrale $(ratio "${ke[$count]}" "${ke[$first]}") (encrypt), $(ratio "${kd[$count]}" "${kd[$first]}") (decrypt);" \
    "gzip $(ratio "${ge[$count]}" "${ge[$first]}"), $(ratio "${gd[$count]}" "${gd[$first]}")"
done
rm -rf k g phrase
