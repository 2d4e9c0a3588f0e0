#!/usr/bin/env bash
# ./run and ./test on a desktop where another program holds the package
# manager's lock: they wait for it with a line saying so, and still fail at
# once on any other error. apt-get is a stand-in that is locked twice.
# Usage: packages_check.sh SOURCE_FOLDER
set -uo pipefail
source "$1/scripts/packages.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cat >"$work/apt-get" <<'STUB'
#!/bin/sh
n=$(cat "$COUNT" 2>/dev/null || echo 0); n=$((n + 1)); echo "$n" >"$COUNT"
case "$MODE" in
  locked) [ "$n" -le 2 ] && { echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (packagekitd)" >&2; exit 100; } ;;
  missing) echo "E: Unable to locate package nosuch" >&2; exit 100 ;;
esac
exit 0
STUB
chmod +x "$work/apt-get"
export COUNT="$work/count" APT_LOCK_POLL=0.1 PATH="$work:$PATH" MODE

MODE=locked
apt_waiting_for_lock apt-get install x 2>"$work/said" || fail "a held lock failed the install"
[ "$(cat "$COUNT")" = 3 ] || fail "tried $(cat "$COUNT") times, not until the lock was free: $(cat "$work/said")"
[ "$(grep -c "Waiting for the package manager" "$work/said")" = 1 ] || fail "the wait was not said once: $(cat "$work/said")"

rm -f "$COUNT"
APT_LOCK_WAIT=0 apt_waiting_for_lock apt-get install x 2>"$work/said" &&
  fail "a lock held for longer than the wait did not fail"
grep -q "Could not get lock" "$work/said" || fail "the lock's own message was not passed on"

rm -f "$COUNT"
MODE=missing
apt_waiting_for_lock apt-get install nosuch 2>"$work/said" && fail "a missing package passed"
[ "$(cat "$COUNT")" = 1 ] || fail "another error was tried again"
grep -q "Unable to locate package nosuch" "$work/said" || fail "the error was not passed on"
echo "ok: the package manager's lock is waited for, other errors are not"
