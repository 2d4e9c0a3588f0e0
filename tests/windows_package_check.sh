#!/usr/bin/env bash
# The Windows zip: built by CPack, it holds kestrale.exe, kestrale-window.exe, the user's guide, the
# licence and the runtime's notices at its top level, and the kestrale.exe in it codes a file
# (under Wine) that the build's own kestrale.exe decodes.
# Usage: windows_package_check.sh BUILD_FOLDER
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake --build "$build" --target package >"$work/package.log" 2>&1 || { cat "$work/package.log"; exit 1; }
zip=$(ls "$build"/kestrale-*-win64.zip)
listing=$(cd "$work" && cmake -E tar tf "$zip" | LC_ALL=C sort | tr '\n' ' ')
[ "$listing" = "LICENSE.txt THIRD-PARTY.txt guide.html kestrale-window.exe kestrale.exe " ] || { echo "unexpected contents: $listing"; exit 1; }

mkdir "$work/unpacked" "$work/files"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
head -n 1 "$work/unpacked/LICENSE.txt" | grep -qx "MIT License" ||
  { echo "the zip's LICENSE.txt is not the MIT licence"; exit 1; }
grep -q "winpthreads" "$work/unpacked/THIRD-PARTY.txt" ||
  { echo "the zip's THIRD-PARTY.txt does not carry the runtime's notices"; exit 1; }
printf 'from the zip\n' >"$work/files/plan.txt"
(cd "$work/files" && "$here/../scripts/with-wine" "$work/unpacked/kestrale.exe" plan.txt k)
[ -f "$work/files/plan_txt.zxb" ] && [ ! -e "$work/files/plan.txt" ] || { echo "the zipped program did not encrypt"; exit 1; }
(cd "$work/files" && "$here/../scripts/with-wine" "$build/kestrale.exe" plan_txt.zxb k)
[ "$(cat "$work/files/plan.txt")" = "from the zip" ] || { echo "the round trip failed"; exit 1; }
echo "package: $(basename "$zip"): $listing"
