#!/usr/bin/env bash
# Rows that wait for their probes, in a real X window (Xvfb) on a home-like network: 20 hosts spread
# over the /24, 6 of which ignore echo (as Windows PCs do with their default firewall). Each host's
# echo and lookup go out as its ARP answer comes in, so the rows of hosts that ignore echo all wait
# for the same 3 s, not 3 s each; and while a row waits, the window keeps answering the desktop's
# _NET_WM_PING and the accessibility bus. Then the same with a DNS server that drops every query:
# the rows still come, about one resolver timeout after the press, not one per host. The ways out
# still wait for the row: the 取消 button clicked while a row waits ends the program only after it.
#   window_stays_alive.sh PROGRAM WM_PING
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=ostwa
quiet="14 40 79 118 157 209"
if [ "${1:-}" = --inside ]; then
  program=$2 wm_ping=$3
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-alive.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  # The maker's page that 取消 opens goes to a recording stand-in.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  PATH="$work/bin:$PATH" start_window_on_bus "$program" "$work"
  window=$(xdotool search --onlyvisible --class ostrevalen | head -1)
  passed=0 failed=0
  expect() {  # description, then a condition
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
  }
  now() { date +%s.%N; }
  # Rows whose speed cell is filled (the last cell a row gets).
  complete_rows() { "$reader" rows 2>/dev/null | awk -F'\t' 'NF == 4 && $4 != ""' | wc -l; }

  # sweep NAME PING_SECONDS LIMIT: presses the start button with the ping running, and waits up to
  # LIMIT seconds for every host's complete row. Sets took (press to the last complete row, as
  # seen over the bus) and longest (the longest unanswered ping).
  sweep() {
    local name=$1 ping_seconds=$2 limit=$3 x y pressed
    read -r x y < <("$reader" button 开始扫描)
    "$wm_ping" "$window" "$ping_seconds" >"$work/$name.ping" &
    local pinger=$!
    sleep 0.3
    pressed=$(now)
    xdotool mousemove "$x" "$y" click 1
    took=none
    while awk -v a="$(now)" -v b="$pressed" -v l="$limit" 'BEGIN {exit !(a - b < l)}'; do
      if [ "$(complete_rows)" -ge "$HOSTS" ]; then
        took=$(awk -v a="$(now)" -v b="$pressed" 'BEGIN {printf "%.2f", a - b}')
        break
      fi
      sleep 0.1
    done
    wait $pinger
    longest=$(sed -n 's/^longest=\([0-9.]*\).*/\1/p' "$work/$name.ping")
    echo "$name: rows complete after ${took}s, longest unanswered ping ${longest}s ($(cat "$work/$name.ping"))"
  }
  below() { [ "$1" != none ] && awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }

  # A sanitizer build runs several times slower: its rows may take longer, its window may not.
  quiet_limit=4.5 dropped_limit=14
  [ -n "${OSTREVALEN_SANITIZED:-}" ] && quiet_limit=8 dropped_limit=18
  sweep quiet 7 10
  expect "6 hosts that ignore echo: every row complete within $quiet_limit s of the press (${took}s)" \
    below "$took" $quiet_limit
  expect "the window answers the desktop's ping within 3.5 s throughout (${longest}s)" below "$longest" 3.5
  "$reader" rows >"$work/rows"
  for octet in $quiet; do
    expect "192.168.0.$octet reads No" [ "$(awk -F'\t' -v ip="192.168.0.$octet" '$1 == ip {print $4}' "$work/rows")" = No ]
  done

  # The resolver's timeout in this namespace: glibc's default of 5 s, 2 attempts.
  "$LAB_SCRIPT" dns $lab drop
  sweep dropped 16 20
  expect "a DNS server that drops every query: every row complete within $dropped_limit s (${took}s)" \
    below "$took" $dropped_limit
  expect "the window answers the desktop's ping within 3.5 s throughout (${longest}s)" below "$longest" 3.5
  "$reader" rows >"$work/rows"
  expect "no names without a DNS answer" [ "$(awk -F'\t' '$3 != ""' "$work/rows" | wc -l)" = 0 ]

  # 取消 clicked while the rows of the hosts that ignore echo wait (their 3 s run from the press).
  "$LAB_SCRIPT" dns $lab start
  read -r x y < <("$reader" button 开始扫描)
  read -r cx cy < <("$reader" button 取消)
  xdotool mousemove "$x" "$y" click 1
  sleep 0.8
  xdotool mousemove "$cx" "$cy" click 1
  clicked=$(now)
  sleep 1
  expect "取消 waits while a row waits: the program still runs a second later" kill -0 "$app"
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
  ended=$(awk -v a="$(now)" -v b="$clicked" 'BEGIN {printf "%.2f", a - b}')
  code=0
  wait "$app" || code=$?
  app=
  expect "then it ends, with 0 (after ${ended}s)" [ "$code" = 0 ]
  expect "and opens the maker's second page" [ -s "$work/opened" ]
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/app.log"; exit 1; }
  exit 0
fi

program=$1 wm_ping=$2
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
work=$(mktemp -d)
awk -v quiet=" $quiet " '!/^#/ && NF {print $1, $2, (index(quiet, " " $1 " ") ? ($3 == "" ? "noecho" : $3 ",noecho") : $3)}' \
  "$top/tests/lab/sparse.hosts" >"$work/hosts"
"$top/tests/lab/lab.sh" up $lab "$work/hosts"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
export HOSTS LAB_SCRIPT=$top/tests/lab/lab.sh
HOSTS=$("$top/tests/lab/lab.sh" hosts $lab | wc -l)
ip netns exec "$("$top/tests/lab/lab.sh" ns $lab)" \
  dbus-run-session -- "$0" --inside "$program" "$wm_ping"
