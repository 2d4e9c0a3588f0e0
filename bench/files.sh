#!/usr/bin/env bash
# Whole files through kestrale against openssl enc -bf-cbc, side by side:
#   - a 256 MiB file of random bytes, encrypted and decrypted, the two tools
#     taking turns several times with the file in the page cache; medians and
#     the ratio of throughputs;
#   - peak memory of kestrale on a 16 MiB and a 1 GiB file;
#   - a 1-byte file, where starting the process is all the work;
#   - eight 32 MiB files coded by one run, which codes them at once, against
#     one run per file, one after the other: in memory (/dev/shm), where the
#     cores decide, and in FOLDER, on disk; with the peak memory of the run.
# Usage: bench/files.sh [FOLDER] (default: build/bench-files). ROUNDS=n sets
# the number of turns (default 5).
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" openssl time
(cd "$repo" && cmake --preset app >/dev/null && cmake --build --preset app >/dev/null)
kestrale="$repo/build/app/kestrale"

folder=${1:-$repo/build/bench-files}
mkdir -p "$folder"
cd "$folder"
rm -f ./*.bin ./*.zxb ./*.cbc ./*.out
rounds=${ROUNDS:-5}
phrase="benchmark pass phrase"
# Decryption refuses a start that looks random unless told not to judge it,
# and the plain data here is random bytes: it decrypts with --no-check, which
# only the option forms take.
printf '%s\n' "$phrase" > decrypt.phrase
# openssl's bf-cbc takes a 16-byte key and an 8-byte vector; which key does
# not change the speed.
key=$(printf %s "$phrase" | sha1sum | cut -c1-32)
iv=0123456789abcdef
ossl=(openssl enc -provider legacy -provider default -bf-cbc -K "$key" -iv "$iv")

now() { date +%s%N; }
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# Runs a command and prints its wall time in nanoseconds. A command that
# fails ends the script: the time of a refusal is no time of coding.
timed() {
  local t0 t1
  t0=$(now)
  "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; return 1; }
  t1=$(now)
  echo $((t1 - t0))
}

size=$((256 << 20))
head -c "$size" /dev/urandom > plain.bin
cp plain.bin seed.bin && "$kestrale" seed.bin "$phrase" && mv seed_bin.zxb coded.zxb
"${ossl[@]}" -nopad -in plain.bin -out coded.cbc
cat plain.bin coded.zxb coded.cbc > /dev/null # into the page cache

declare -a ke kd oe od
for ((i = 0; i < rounds; i++)); do
  # kestrale deletes what it codes, and refuses a file with other hard
  # links: it gets a copy (made outside the timing).
  cp plain.bin k.bin
  ke+=("$(timed "$kestrale" k.bin "$phrase")"); rm -f k_bin.zxb
  oe+=("$(timed "${ossl[@]}" -nopad -in plain.bin -out e.out)"); rm -f e.out
  cp coded.zxb k_bin.zxb
  kd+=("$(timed "$kestrale" --no-check --passphrase-file decrypt.phrase k_bin.zxb)"); rm -f k.bin
  od+=("$(timed "${ossl[@]}" -d -nopad -in coded.cbc -out d.out)"); rm -f d.out
done

mibps() { awk -v ns="$1" -v bytes="$size" 'BEGIN { printf "%.1f", bytes / 1048576 / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; } # time b / time a = speed a / speed b
ke_m=$(printf '%s\n' "${ke[@]}" | median); oe_m=$(printf '%s\n' "${oe[@]}" | median)
kd_m=$(printf '%s\n' "${kd[@]}" | median); od_m=$(printf '%s\n' "${od[@]}" | median)

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores; $rounds rounds, 256 MiB"
echo "encrypt: kestrale $(mibps "$ke_m") MiB/s, openssl bf-cbc $(mibps "$oe_m") MiB/s, ratio $(ratio "$ke_m" "$oe_m")"
echo "decrypt: kestrale $(mibps "$kd_m") MiB/s, openssl bf-cbc $(mibps "$od_m") MiB/s, ratio $(ratio "$kd_m" "$od_m")"

peak() { # FILE: the maximum resident set size of kestrale coding it, in KiB
  /usr/bin/time -v "$kestrale" "$1" "$phrase" 2>&1 >/dev/null | sed -n 's/.*Maximum resident set size (kbytes): //p'
}
head -c $((16 << 20)) /dev/urandom > small.bin
truncate -s 1G large.bin
small=$(peak small.bin); large=$(peak large.bin)
rm -f small_bin.zxb large_bin.zxb
echo "peak memory: 16 MiB file ${small} KiB, 1 GiB file ${large} KiB, difference $((large - small)) KiB"

printf x > one.bin
declare -a k1 o1
for ((i = 0; i < 21; i++)); do
  cp one.bin o.bin
  k1+=("$(timed "$kestrale" o.bin "$phrase")"); rm -f o_bin.zxb
  o1+=("$(timed "${ossl[@]}" -in one.bin -out one.out)"); rm -f one.out
done
k1_m=$(printf '%s\n' "${k1[@]}" | median); o1_m=$(printf '%s\n' "${o1[@]}" | median)
echo "1-byte file: kestrale $((k1_m / 1000)) us, openssl enc $((o1_m / 1000)) us, ratio $(ratio "$k1_m" "$o1_m")"

rm -f ./*.bin ./*.zxb ./*.cbc ./*.out decrypt.phrase

# Prints "WHERE: at once X s, one after the other Y s, ratio R, peak P KiB".
eight_files() { # FOLDER LABEL
  local where=$1/kestrale-eight label=$2 i
  mkdir -p "$where" && cd "$where"
  rm -f ./*.bin ./*.zxb
  printf '%s\n' "$phrase" > phrase
  head -c $((32 << 20)) /dev/urandom > seed.data
  copies() { for ((i = 1; i <= 8; i++)); do cp seed.data "f$i.bin"; done; }
  one_by_one() { for f in f*.bin; do "$kestrale" --passphrase-file phrase "$f" || return 1; done; }
  declare -a together apart
  for ((r = 0; r < rounds; r++)); do
    copies; sync
    together+=("$(timed "$kestrale" --passphrase-file phrase f1.bin f2.bin f3.bin f4.bin f5.bin f6.bin f7.bin f8.bin)")
    rm -f ./*.zxb; copies; sync
    apart+=("$(timed one_by_one)")
    rm -f ./*.zxb
  done
  copies
  local peak_kib
  peak_kib=$(/usr/bin/time -v "$kestrale" --passphrase-file phrase f*.bin 2>&1 >/dev/null |
    sed -n 's/.*Maximum resident set size (kbytes): //p')
  local t_m a_m
  t_m=$(printf '%s\n' "${together[@]}" | median); a_m=$(printf '%s\n' "${apart[@]}" | median)
  echo "eight 32 MiB files, $label: at once $(awk -v ns="$t_m" 'BEGIN { printf "%.3f", ns / 1e9 }') s," \
    "one after the other $(awk -v ns="$a_m" 'BEGIN { printf "%.3f", ns / 1e9 }') s, ratio $(ratio "$t_m" "$a_m")," \
    "peak memory at once ${peak_kib} KiB"
  cd "$folder" && rm -rf "$where"
}
eight_files /dev/shm "in memory (/dev/shm)"
eight_files "$folder" "on disk ($(df --output=source "$folder" | tail -n 1))"
