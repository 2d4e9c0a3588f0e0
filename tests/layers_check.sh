#!/usr/bin/env bash
# Checks that no folder of the sources includes a folder above it: the layers
# are those of the source-tree table in docs/developers.md, whose first column
# numbers them from the bottom. A folder may include its own files and those of
# lower layers, never a folder of its own layer or above. A subfolder not in
# the table belongs to the folder above it. Prints every include that breaks
# the layers, and the includes between folders that it checked.
set -euo pipefail
root=${1:-$(dirname "$0")/..}
cd "$root"

# "| 3 | `os/linux/` | ..." gives os/linux and 3.
declare -A layer=()
while IFS='|' read -r _ number folder _; do
  number=$(tr -d ' ' <<<"$number")
  folder=$(sed -E 's/^ *`([^`]*)\/?` *$/\1/; s/\/$//' <<<"$folder")
  [[ $number =~ ^[0-9]+$ && -n $folder ]] && layer[$folder]=$number
done < <(sed -n '/^## Source tree/,/^## /p' docs/developers.md | grep -E '^\| *[0-9]+ *\|')
if [ ${#layer[@]} -lt 2 ]; then
  echo "layers_check: no layers found in the source-tree table in docs/developers.md" >&2
  exit 1
fi

# The listed folder a path belongs to: the longest that holds it.
owner() {
  local path=$1 best=
  for folder in "${!layer[@]}"; do
    if [[ $path == "$folder"/* && ${#folder} -gt ${#best} ]]; then
      best=$folder
    fi
  done
  echo "$best"
}

declare -A seen=()
broken=0
while IFS= read -r file; do
  from=$(owner "$file")
  [ -n "$from" ] || continue
  while IFS= read -r included; do
    to=$(owner "$included")
    [ -n "$to" ] && [ "$to" != "$from" ] || continue
    seen["$from -> $to"]=1
    if [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
      echo "$file includes $included: $to (layer ${layer[$to]}) is not below $from (layer ${layer[$from]})"
      broken=1
    fi
  done < <(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/p' "$file")
done < <(for folder in "${!layer[@]}"; do find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \); done | sort -u)

printf '%s\n' "${!seen[@]}" | sort
if [ $broken -ne 0 ]; then
  echo "layers_check: the includes above break the layers of the source-tree table in docs/developers.md" >&2
  exit 1
fi
echo "layers_check: ${#seen[@]} kinds of include between folders, none upwards"
