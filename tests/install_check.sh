#!/usr/bin/env bash
# Installs the build into a temporary folder and checks it as a desktop and a
# user would meet it: the tree, the icons, the desktop entry, the metainfo, the
# manual page, the file type of .zxb files and the program that opens them, the
# completion, a round trip with the installed programs; then builds the
# Debian package and runs lintian on it.
#
#   install_check.sh BUILD_FOLDER
set -uo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$work/root
share=$root/usr/share
app=org.kestrale.Kestrale
failures=0

fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
check() { # description, command...
  local what=$1
  shift
  if "$@" >"$work/out" 2>&1; then
    echo "ok: $what"
  else
    fail "$what"
    sed 's/^/    /' "$work/out"
  fi
}

DESTDIR=$root cmake --install "$build" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }

# ---------------------------------------------------------------- the tree
expected=(
  usr/bin/kestrale
  usr/libexec/kestrale-window
  usr/share/applications/$app.desktop
  usr/share/metainfo/$app.metainfo.xml
  usr/share/mime/packages/$app.xml
  usr/share/icons/hicolor/scalable/apps/$app.svg
  usr/share/man/man1/kestrale.1.gz
  usr/share/bash-completion/completions/kestrale
  usr/share/doc/kestrale/guide.html
  usr/share/doc/kestrale/copyright
  usr/share/doc/kestrale/changelog.gz
  usr/share/doc-base/kestrale
  usr/share/lintian/overrides/kestrale
)
for size in 16 22 24 32 48 64 128 256 512; do
  expected+=("usr/share/icons/hicolor/${size}x${size}/apps/$app.png")
done
for file in "${expected[@]}"; do
  [ -f "$root/$file" ] || fail "installed: $file"
done
outside=$(cd "$root" && find . -mindepth 1 -maxdepth 1 ! -name usr)
[ -z "$outside" ] || fail "installed outside /usr: $outside"
[ -x "$root/usr/bin/kestrale" ] && [ -x "$root/usr/libexec/kestrale-window" ] || fail "programs are executable"
# The licence: MIT, in the machine-readable form every distribution reads.
grep -qx "License: MIT" "$root/usr/share/doc/kestrale/copyright" || fail "copyright: License: MIT"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
  "$root/usr/share/doc/kestrale/copyright" || fail "copyright: machine-readable format"
! grep -qi "all rights reserved\|may not be redistributed" "$root/usr/share/doc/kestrale/copyright" ||
  fail "copyright: forbids passing it on"
echo "ok: the installed tree (${#expected[@]} files)"

# ---------------------------------------------------------------- the icon
# The scalable icon is the window's own mark, as it is in pictures/; a
# desktop's SVG loader reads it, and every fixed size is the size its folder
# names.
icons=$share/icons/hicolor
png_size() { # WIDTHxHEIGHT from the PNG header
  od -An -tu1 -j16 -N8 "$1" | awk '{print $1*16777216+$2*65536+$3*256+$4 "x" $5*16777216+$6*65536+$7*256+$8}'
}
cmp -s "$icons/scalable/apps/$app.svg" "$(dirname "$0")/../pictures/mark.svg" &&
  echo "ok: the scalable icon is pictures/mark.svg" || fail "the scalable icon is pictures/mark.svg"
read_with_desktop_loader() {
  gdk-pixbuf-thumbnailer -s 128 "$1" "$work/icon.png" && [ "$(png_size "$work/icon.png")" = "128x128" ]
}
check "the desktop's SVG loader reads the scalable icon" read_with_desktop_loader "$icons/scalable/apps/$app.svg"
for size in 16 22 24 32 48 64 128 256 512; do
  shown=$(png_size "$icons/${size}x${size}/apps/$app.png")
  [ "$shown" = "${size}x${size}" ] || fail "the ${size}x${size} icon is ${size}x${size} (is $shown)"
done
echo "ok: the fixed icon sizes"

# ---------------------------------------------------------------- validators
validate_desktop() { # hints are advice; errors and warnings are not
  desktop-file-validate "$1" | tee /dev/stderr | grep -qE 'error|warning' && return 1
  return 0
}
check "desktop-file-validate" validate_desktop "$share/applications/$app.desktop"
# With the network too: nothing in it may need a site that cannot be reached
# offline (it names no web page and no screenshot to download).
check "appstreamcli validate" appstreamcli validate "$share/metainfo/$app.metainfo.xml"
render_manual() {
  local warnings
  warnings=$(MANWIDTH=80 man --warnings -l "$1" 2>&1 >/dev/null)
  [ -z "$warnings" ] || { echo "$warnings"; return 1; }
  MANWIDTH=80 man -l "$1" 2>/dev/null | grep -q -- '--passphrase-file'
}
check "the manual page renders without warnings" render_manual "$share/man/man1/kestrale.1.gz"

# ---------------------------------------------------------------- the file type
export XDG_DATA_HOME=$work/home
export XDG_DATA_DIRS=$share:/usr/share
export XDG_CONFIG_HOME=$work/config
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
update-mime-database "$share/mime" >/dev/null 2>&1 || fail "update-mime-database"
update-desktop-database "$share/applications" >/dev/null 2>&1 || fail "update-desktop-database"
printf 'not really encrypted' >"$work/plan_txt.zxb"
printf 'not really encrypted' >"$work/MEMO_TXT.ZXB"
for sample in plan_txt.zxb MEMO_TXT.ZXB; do
  type=$(xdg-mime query filetype "$work/$sample")
  [ "$type" = "application/x-kestrale-encrypted" ] && echo "ok: $sample is $type" ||
    fail "$sample is application/x-kestrale-encrypted (got '$type')"
done
handler=$(xdg-mime query default application/x-kestrale-encrypted)
[ "$handler" = "$app.desktop" ] && echo "ok: .zxb files open with $handler" ||
  fail ".zxb files open with $app.desktop (got '$handler')"

# ---------------------------------------------------------------- completion
complete_words() { # the words bash offers for the command line "$@"
  bash -c 'source /usr/share/bash-completion/bash_completion
           source "$0"
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           cd "'"$work"'" && _kestrale && echo "${COMPREPLY[*]}"' \
    "$share/bash-completion/completions/kestrale" "$@"
}
[ "$(complete_words kestrale --pa)" = "--passphrase-file" ] && echo "ok: completes options" ||
  fail "completion of --pa (got '$(complete_words kestrale --pa)')"
[[ " $(complete_words kestrale --ask plan) " == *" plan_txt.zxb "* ]] && echo "ok: completes files" ||
  fail "completion of files (got '$(complete_words kestrale --ask plan)')"

# ---------------------------------------------------------------- the programs
(
  cd "$work" || exit 1
  printf 'the installed programs' >notes.txt
  printf 'phrase\n' >phrase
  "$root/usr/bin/kestrale" --passphrase-file phrase notes.txt &&
    [ -f notes_txt.zxb ] && [ ! -e notes.txt ] &&
    "$root/usr/bin/kestrale" notes_txt.zxb phrase &&
    [ "$(cat notes.txt)" = "the installed programs" ]
) && echo "ok: a round trip with the installed kestrale" || fail "a round trip with the installed kestrale"
# Without a display, the message comes from the installed window program:
# kestrale found it where it was installed.
message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$root/usr/bin/kestrale" 2>&1)
[[ $message == "kestrale: cannot open the window: no display"* ]] && echo "ok: kestrale finds kestrale-window" ||
  fail "kestrale finds the installed kestrale-window (said '$message')"

# ---------------------------------------------------------------- the package
if cmake --build "$build" --target package >"$work/package.log" 2>&1; then
  deb=$(ls "$build"/kestrale_*_amd64.deb)
  echo "ok: built $(basename "$deb")"
  dpkg-deb -f "$deb" Depends | grep -q libqt6widgets6 || fail "the package depends on what its programs link"
  contents=$(dpkg-deb -c "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$')
  [ -z "$contents" ] || fail "the package holds files outside /usr: $contents"
  # Nothing lintian would say, down to its informational tags.
  check "lintian reports nothing" test -z "$(lintian --allow-root --info --display-info "$deb" 2>&1 | grep -v '^N:')"
  lintian --allow-root --info --display-info "$deb" 2>&1 | grep -v '^N:' | head -n 20
else
  fail "cmake --build --target package"
  tail -n 20 "$work/package.log"
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
