#!/usr/bin/env bash
# apt_get (scripts/package_lock.sh) against a lock that another process holds, on a lock file of the
# test's own and with an apt-get stand-in that records how it was called: it waits while the lock is
# held, names the holder while it waits, gives apt-get the time left as apt's own lock timeout, and
# stops waiting when its time is up.
#   package_lock_test.sh SOURCE_DIR
set -euo pipefail
source=$1
. "$source/scripts/package_lock.sh"
work=$(mktemp -d /tmp/ostrevalen-package-lock.XXXXXX)
holder=
trap '[ -z "$holder" ] || kill "$holder" 2>/dev/null; rm -rf "$work"' EXIT
. "$source/tests/support/expect.sh"

mkdir "$work/bin"
cat >"$work/bin/apt-get" <<'STAND_IN'
#!/bin/sh
# The stand-in: whether the lock's holder was still there when apt-get was called, and how.
if kill -0 "$(cat "$WORK/holder")" 2>/dev/null; then held=held; else held=free; fi
echo "$held $*" >>"$WORK/calls"
STAND_IN
chmod +x "$work/bin/apt-get"
export WORK=$work PATH=$work/bin:$PATH
lock=$work/lock-frontend
: >"$lock"
package_locks=("$work/no-such-lock" "$lock")

hold() {  # SECONDS: holds a POSIX lock on the lock file, as dpkg does, for SECONDS, and waits until it is taken
  python3 -c 'import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); open(sys.argv[1] + ".taken", "w").close()
time.sleep(float(sys.argv[2]))' "$lock" "$1" &
  holder=$!
  echo "$holder" >"$work/holder"
  for _ in $(seq 100); do [ -e "$lock.taken" ] && break; sleep 0.05; done
  rm -f "$lock.taken"
}

# No lock held: apt-get at once, with the whole time as apt's timeout, and nothing said.
echo none >"$work/holder"
rm -f "$work/calls"
OSTREVALEN_APT_LOCK_SECONDS=40 apt_get probe update -qq 2>"$work/said"
expect "no lock: apt-get called once, with apt's timeout" [ "$(cat "$work/calls")" = "free -o DPkg::Lock::Timeout=40 update -qq" ]
expect "no lock: nothing said" [ ! -s "$work/said" ]

# Held for 2 s: the holder is named while apt_get waits, apt-get runs after it let go.
hold 2
expect "the holder is found" [ "$(package_lock_holder "${package_locks[@]}")" = "process $holder (python3) on $lock" ]
rm -f "$work/calls"
OSTREVALEN_APT_LOCK_SECONDS=40 apt_get probe install -y x 2>"$work/said"
cat "$work/said"
expect "held: the wait is said, with the holder" \
  grep -qx "probe: waiting for the package lock, held by process $holder (python3) on $lock (0 s of at most 40 s)" "$work/said"
expect "held: the end of the wait is said" grep -qE '^probe: the package lock is free after [0-9]+ s$' "$work/said"
call=$(cat "$work/calls")
timeout=$(sed -n 's/^free -o DPkg::Lock::Timeout=\([0-9]*\) install -y x$/\1/p' "$work/calls")
expect "held: apt-get called once, after the holder let go, with the time left as apt's timeout ($call)" \
  [ -n "$timeout" ] && [ "$timeout" -ge 30 ] && [ "$timeout" -lt 40 ]
wait "$holder" || true

# Held longer than apt_get may wait: it says so and leaves the last word to apt-get's own timeout.
hold 10
rm -f "$work/calls"
OSTREVALEN_APT_LOCK_SECONDS=2 apt_get probe install -y x 2>"$work/said"
cat "$work/said"
expect "too long: that the lock is still held is said" \
  grep -qx "probe: the package lock is still held by process $holder (python3) on $lock after 2 s" "$work/said"
expect "too long: apt-get called while it is held, with a timeout of 1 s" \
  [ "$(cat "$work/calls")" = "held -o DPkg::Lock::Timeout=1 install -y x" ]

[ "$failed" = 0 ]
