#!/usr/bin/env bash
# Measures the pass-phrase check on a file's start, end to end:
#   - the right pass phrase on a corpus of real files of this machine
#     (bench/start_check_corpus.sh gathers it into FOLDER when it is not
#     there yet): the share judged random-looking, each such file with its
#     kind as file(1) names it, the files too short to tell;
#   - wrong pass phrases: PER_BUCKET uniformly random starts of each size
#     bucket beside the proven bound, and the corpus decrypted with PHRASES
#     wrong pass phrases;
#   - the cost: JudgeStart on 4096 bytes, and all the check adds to a file
#     against decrypting 96 MiB in memory (Google Benchmark, medians of
#     REPETITIONS runs).
# Usage: bench/start_check.sh [FOLDER] (default /tmp/kestrale-start-corpus).
# PER_BUCKET (default 10000000), PHRASES (default 100), SEED (default: a new
# one, printed), REPETITIONS (default 5), BUILD (the build folder, default
# build/release, configured by the release preset). Exits with status 1 when
# a target is missed.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)
source "$repo/scripts/packages.sh"
ensure_packages "${BUILD_PACKAGES[@]}" libgtest-dev libbenchmark-dev libssl-dev libgcrypt20-dev nettle-dev pkg-config file
build=${BUILD:-$repo/build/release}
(cd "$repo" && cmake --preset release -B "$build" >/dev/null &&
  cmake --build "$build" -j2 --target kestrale_start_check_bench >/dev/null)
bench="$build/bench/kestrale_start_check_bench"

folder=${1:-${TMPDIR:-/tmp}/kestrale-start-corpus}
manifest="$folder/manifest.tsv"
[ -f "$manifest" ] || "$repo/bench/start_check_corpus.sh" "$folder"
per_bucket=${PER_BUCKET:-10000000}
phrases=${PHRASES:-100}
seed=${SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
repetitions=${REPETITIONS:-5}

echo "CPU: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores; load average $(cut -d ' ' -f 1-3 /proc/loadavg)"
echo "corpus: $(($(wc -l < "$manifest") - 1)) files of $(tail -n +2 "$manifest" | cut -f3 | tr '[:upper:]' '[:lower:]' | sort -u | wc -l) extensions, $manifest"
echo

failed=()
right=$(mktemp)
trap 'rm -f "$right"' EXIT
"$bench" right "$manifest" > "$right" || failed+=("right pass phrase")
cat "$right"
echo "random-looking files, of any size, by kind (file -b):"
# The path ends where the origin's parenthesis opens: an origin may hold
# parentheses of its own.
sed -n 's/^random-looking[^:]*: [0-9]* bytes, extension "[^"]*", \(\/[^(]*[^ (]\) (.*)$/\1/p' "$right" |
  while IFS= read -r path; do
    printf '  %s: %s\n' "$(basename "$path")" "$(file -b -- "$path" | cut -c1-100)"
  done
echo

"$bench" random "$per_bucket" "$seed" || failed+=("wrong pass phrase, random starts")
echo
"$bench" wrong "$manifest" "$phrases" "$seed" || failed+=("wrong pass phrase, the corpus")
echo
"$bench" --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true || failed+=("cost")

echo
if [ ${#failed[@]} -eq 0 ]; then
  echo "start check: every target met"
else
  printf 'start check: target missed: %s\n' "${failed[@]}"
  exit 1
fi
