#!/usr/bin/env bash
# What each host serves, in a real X window (Xvfb) on a network of a host with a web page and a
# remote shell, one that serves only HTTPS and one that serves nothing (tests/lab/services.hosts):
# - the speed cells' descriptions and tool tips, and the address cell's whole description, tell the
#   services; the copied row and the saved list's column 服务 carry them, and so does the store;
# - the menu opens what answered: https:// for the HTTPS-only host, ssh:// for the shell, nothing
#   for the host without any (its entries skipped by the keyboard, which lands on 保存列表…);
# - on the wire, each well-known port of each host is asked once, by the listeners' logs and by a
#   capture of the scanner's connections;
# - 检测服务 switched off is remembered by the next run, which connects to nothing.
#   services.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostsv
if [ "${1:-}" = --inside ]; then
  program=$2
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-services.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} ${capture:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  . "$top/tests/support/expect.sh"
  mkdir -p "$work/bin" "$work/home"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> %q/opened\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH" HOME="$work/home"
  # Every connection the scanner starts (its SYNs), from before the program starts.
  syns() { tcpdump -nn -r "$work/syn.pcap" 2>/dev/null | sed -n 's/.* > \(192\.168\.0\.[0-9]*\)\.\([0-9]*\): .*/\1 \2/p'; }
  capture_syns() {
    tcpdump -i eth0 -nn -U -w "$work/syn.pcap" 'tcp[tcpflags] & (tcp-syn|tcp-ack) == tcp-syn' 2>"$work/tcpdump.log" &
    capture=$!
    for _ in $(seq 50); do [ -s "$work/syn.pcap" ] && break; sleep 0.05; done
  }
  stop_capture() {
    kill $capture 2>/dev/null || true
    wait $capture 2>/dev/null || true
    capture=
  }
  capture_syns
  start_window_on_bus "$program" "$work"
  window=$(find_window)
  # Opens the row's context menu over its address cell, moves the mouse off it and presses KEYS.
  menu_keys() {  # ROW KEYS...
    local row=$1 cx cy
    shift
    read -r cx cy < <("$reader" cell "$row" 0)
    xdotool mousemove "$cx" "$cy" click 3
    wait_windows 2 || true
    sleep 0.3
    xdotool mousemove --window "$window" 5 5
    sleep 0.2
    xdotool key "$@"
  }
  opened_after() {  # LINES: the line the opener got after its first LINES
    for _ in $(seq 50); do [ "$(wc -l <"$work/opened" 2>/dev/null || echo 0)" -gt "$1" ] && break; sleep 0.1; done
    sed -n "$(($1 + 1))p" "$work/opened" 2>/dev/null
  }

  sweep_and_wait "$reader" "$HOSTS"
  # The looks: half a second at most after the last row, on this fast link.
  for _ in $(seq 50); do
    "$reader" services >"$work/services"
    grep -q $'^192.168.0.1\t.' "$work/services" && grep -q $'^192.168.0.2\t.' "$work/services" && break
    sleep 0.1
  done
  sleep 1
  "$reader" services >"$work/services"
  "$reader" rows >"$work/rows"
  expect "every host listed ($(wc -l <"$work/rows") rows)" [ "$(wc -l <"$work/rows")" = "$HOSTS" ]
  serves() { awk -F'\t' -v ip="$1" '$1 == ip {print $2}' "$work/services"; }
  whole() { awk -F'\t' -v ip="$1" '$1 == ip {print $3}' "$work/services"; }
  for want in "192.168.0.1|服务：HTTP, SSH" "192.168.0.2|服务：HTTPS" "192.168.0.3|" "192.168.0.250|"; do
    ip=${want%%|*}
    expect "$ip's speed cell says '${want#*|}' ('$(serves "$ip")')" [ "$(serves "$ip")" = "${want#*|}" ]
  done
  expect "the address cell's description tells the services too ('$(whole 192.168.0.1)')" \
    grep -q '服务：HTTP, SSH' <<<"$(whole 192.168.0.1)"
  expect "no services in the description of the host without any ('$(whole 192.168.0.3)')" \
    [ -z "$(grep '服务' <<<"$(whole 192.168.0.3)")" ]

  # The tool tip, and the copied row, which gives what the host serves after its cells.
  row=$(select_row "$reader" "$work/rows" 192.168.0.1)
  tip=$(hovered_tooltip "$reader" "$row" 3)
  expect "the speed cell's tool tip ('$tip')" [ "$tip" = "服务：HTTP, SSH" ]
  xdotool mousemove --window "$window" 5 5
  mark_clipboard before
  xdotool key ctrl+c
  copied=before
  for _ in $(seq 50); do copied=$(xclip -o -selection clipboard 2>/dev/null || true); [ "$copied" != before ] && break; sleep 0.1; done
  line=$(printf '%s\t服务：HTTP, SSH' "$(sed -n "$((row + 1))p" "$work/rows")")
  expect "the copied row ends with the services ('$copied')" [ "$copied" = "$line" ]

  # The menu: 打开网页 is the first entry after the three copies, SSH连接 the third (打开共享 is
  # skipped, disabled); on the host without services the fourth enabled entry is 保存列表….
  menu_keys "$row" Down Down Down Down Return
  expect "打开网页 opens http://192.168.0.1/ ($(opened_after 0))" [ "$(opened_after 0)" = "http://192.168.0.1/" ]
  wait_closed || true
  menu_keys "$row" Down Down Down Down Down Return
  expect "SSH连接 opens ssh://192.168.0.1 ($(opened_after 1))" [ "$(opened_after 1)" = "ssh://192.168.0.1" ]
  wait_closed || true
  row=$(select_row "$reader" "$work/rows" 192.168.0.2)
  menu_keys "$row" Down Down Down Down Return
  expect "打开网页 opens https://192.168.0.2/ for the HTTPS-only host ($(opened_after 2))" \
    [ "$(opened_after 2)" = "https://192.168.0.2/" ]
  wait_closed || true
  row=$(select_row "$reader" "$work/rows" 192.168.0.3)
  menu_keys "$row" Down Down Down Down Return
  expect "nothing to open on the host without services: the fourth entry saves" wait_dialog
  expect "and the opener was handed nothing more" [ "$(wc -l <"$work/opened")" = 3 ]
  # That dialog saves the list: the column 服务.
  xdotool key ctrl+a
  xdotool type --delay 5 "$work/list.csv"
  xdotool key Return
  for _ in $(seq 50); do [ -s "$work/list.csv" ] && break; sleep 0.1; done
  wait_closed || true
  expect "the saved list's column 服务" python3 - "$work/list.csv" <<'PY'
import csv, sys
rows = list(csv.reader(open(sys.argv[1], encoding="utf-8-sig", newline="")))
column = rows[0].index("服务")
got = {row[0]: row[column] for row in rows[1:]}
want = {"192.168.0.1": "HTTP, SSH", "192.168.0.2": "HTTPS", "192.168.0.3": "", "192.168.0.250": ""}
print(got)
sys.exit(0 if got == want else 1)
PY

  # On the wire: each of the eleven ports once to each lab host, nothing to the scanner's own
  # address; the listeners accepted each of theirs once.
  stop_capture
  syns | sort | uniq -c | awk '{print $2, $3, $1}' >"$work/asked"
  expected=$(for o in 1 2 3; do for p in 80 8080 443 8443 22 445 3389 631 9100 5000 5001; do echo "192.168.0.$o $p 1"; done; done | sort)
  expect "each port of each host asked once ($(wc -l <"$work/asked") host ports)" [ "$(sort "$work/asked")" = "$expected" ]
  "$top/tests/lab/lab.sh" connections "$lab" | sort >"$work/accepted"
  expect "the listeners accepted each port once ($(tr '\n' ' ' <"$work/accepted"))" \
    [ "$(cat "$work/accepted")" = "$(printf '192.168.0.1 22 192.168.0.250\n192.168.0.1 80 192.168.0.250\n192.168.0.2 443 192.168.0.250')" ]

  # The store keeps the last services seen (its write comes 1.5 s after the sweep's end).
  stored() {
    python3 - "$work/data/ostrevalen/devices.sqlite" <<'PY'
import sqlite3, sys
try:
    db = sqlite3.connect(sys.argv[1], timeout=5)
    for row in db.execute("SELECT last_ip, services FROM devices WHERE services != '' ORDER BY last_ip"):
        print("|".join(row))
except sqlite3.Error:
    pass
PY
  }
  want_stored=$'192.168.0.1|HTTP, SSH\n192.168.0.2|HTTPS'
  for _ in $(seq 50); do [ "$(stored)" = "$want_stored" ] && break; sleep 0.1; done
  expect "the store keeps the services ($(stored | tr '\n' ' '))" [ "$(stored)" = "$want_stored" ]

  # 检测服务, the entry before the last (已知设备…), switched off; the next run remembers it and connects nowhere.
  menu_keys 0 Up Up Return
  for _ in $(seq 50); do grep -qs 'LookAtServices=false' "$work/config/ostrevalen/ostrevalen.ini" && break; sleep 0.1; done
  expect "the switch is kept in the settings ($(cat "$work/config/ostrevalen/ostrevalen.ini" 2>/dev/null | tr '\n' ' '))" \
    grep -qs 'LookAtServices=false' "$work/config/ostrevalen/ostrevalen.ini"
  kill "$app"
  wait "$app" 2>/dev/null || true
  capture_syns
  start_program_on_bus "$program" "$work"
  # A new program has a window of its own: the old one's id may be nobody's now, or another's.
  window=$(find_window)
  sweep_and_wait "$reader" "$HOSTS"
  sleep 1
  stop_capture
  "$reader" services >"$work/services"
  expect "switched off: no services told ($(cut -f2 "$work/services" | tr '\n' ' '))" [ -z "$(cut -f2 "$work/services" | tr -d '\n')" ]
  expect "switched off: no connection at all ($(syns | wc -l) SYNs)" [ "$(syns | wc -l)" = 0 ]
  "$reader" rows >"$work/rows"
  row=$(select_row "$reader" "$work/rows" 192.168.0.3)
  menu_keys "$row" Down Down Down Down Return
  expect "switched off: 打开网页 opens http://IP/ as before ($(opened_after 3))" [ "$(opened_after 3)" = "http://192.168.0.3/" ]
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/app.log" 2>/dev/null; exit 1; }
  exit 0
fi

program=$1
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
export OSTREVALEN_LAB_TCP=${OSTREVALEN_LAB_TCP:?the lab_tcp program}
. "$top/tests/support/atspi.sh"
run_on_bus_in_lab $lab "$top/tests/lab/services.hosts" "$0" --inside "$program"
