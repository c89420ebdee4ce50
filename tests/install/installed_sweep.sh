#!/usr/bin/env bash
# The installed program as an ordinary user gets it, on the project's test network: started by
# nobody in a real X window (Xvfb) inside the lab's scanner namespace, with the package's file
# capability. Once its window is up it holds no capability in any set; the start button sweeps
# every lab host with its MAC over the packet socket (no datagram to the discard port, which
# would start the kernel's own resolution, on the wire); the close button ends it with 0.
#   installed_sweep.sh PROGRAM     (as root; OSTREVALEN_LAB_RESPONDER names the lab's responder)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=ostin
if [ "${1:-}" = --inside ]; then
  program=$2 expected=$3
  work=$(mktemp -d /tmp/ostrevalen-installed.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  start_xvfb "$work/xvfb.log"
  start_accessibility_bus "$work/atspi.log"
  printf '#!/bin/sh\nexit 0\n' > "$work/xdg-open"
  chmod +x "$work/xdg-open"
  reader=$top/tools/window_reader.py
  PATH="$work:$PATH" QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
  app=$!
  for _ in $(seq 100); do "$reader" button 开始扫描 >/dev/null 2>&1 && break; sleep 0.2; done
  passed=0 failed=0
  expect() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
  }
  caps=$(grep -E '^Cap(Eff|Prm|Inh|Amb):' /proc/$app/status | tr -s '\t\n' '  ')
  expect "no capability in any set once the window is up ($caps)" \
    [ "$(grep -cE '^Cap(Eff|Prm|Inh|Amb):[[:space:]]+0000000000000000$' /proc/$app/status)" = 4 ]
  sweep_and_wait "$reader" "$expected"
  "$reader" rows | cut -f1,2 | sort >"$work/rows"
  expect "every lab host with its MAC, once ($(wc -l <"$work/rows") rows)" diff -u "$OSTREVALEN_EXPECTED_ROWS" "$work/rows"
  window=$(xdotool search --onlyvisible --class ostrevalen | head -1)
  xdotool mousemove --window "$window" 77 458 click 1
  code=0
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  wait "$app" || code=$?
  app=
  expect "the close button ends it with 0 (exit $code)" [ "$code" = 0 ]
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/app.log"; exit 1; }
  exit 0
fi

program=$1
[ "$(id -u)" = 0 ] || { echo "skipped: the test network needs root" >&2; exit 77; }
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/small.hosts"
work=$(mktemp -d /tmp/ostrevalen-installed-outside.XXXXXX)
trap 'kill ${capture:-} 2>/dev/null || true; "$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)
"$top/tests/lab/lab.sh" hosts $lab | awk '{print $1 "\t" $2}' | sort >"$work/expected"
chmod 755 "$work"
chmod 644 "$work/expected"
ip netns exec "$ns" tcpdump -i eth0 --immediate-mode -n -U -w "$work/udp9.pcap" 'udp dst port 9' >/dev/null 2>&1 &
capture=$!
sleep 0.5
home=$(mktemp -d /tmp/ostrevalen-home.XXXXXX)
chown nobody "$home"
status=0
ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$home" XDG_RUNTIME_DIR="$home" OSTREVALEN_EXPECTED_ROWS="$work/expected" \
  dbus-run-session -- "$0" --inside "$program" "$(wc -l <"$work/expected")" || status=$?
rm -rf "$home"
sleep 1
kill $capture; wait $capture 2>/dev/null || true
capture=
triggers=$(tcpdump -n -r "$work/udp9.pcap" 2>/dev/null | wc -l)
if [ "$triggers" = 0 ]; then echo "ok: no datagram of the kernel's path on the wire"; else echo "FAIL: $triggers datagrams to port 9"; status=1; fi
exit $status
