#!/usr/bin/env bash
# Nothing on the window's thread waits for the network, in a real X window (Xvfb, openbox) on a
# home-like network: 15 hosts spread over the /24, 3 of which ignore echo (as Windows PCs do with
# their default firewall), two of those among the first fifty addresses. A worker hands its host
# over only once the host's echo and lookup are in, so each row is drawn the moment its host is
# complete, and the window serves everything else meanwhile:
#   - from what the screen shows (the window's pixels, not the accessibility bus): every host among
#     the first fifty that answers echo is drawn within 0.5 s of the press, and every row and the end
#     status soon after the quiet hosts' 3 s echo; the desktop's _NET_WM_PING is answered at once
#     throughout;
#   - over the bus, reading the whole table answers within 0.2 s at any moment of a sweep;
#   - a save (Ctrl+S) in the middle of a sweep opens its dialog at once;
#   - with a DNS server that drops every query, the rows are complete within one resolver timeout;
#   - 取消 clicked 0.5 s into a sweep (and 1.5 s into one whose lookups wait for that DNS server),
#     and the caption's close box mid-sweep, end the program within a second, each having opened its
#     page (a recording stand-in for xdg-open, first on PATH).
#   window_stays_alive.sh PROGRAM WM_PING WINDOW_FRAMES
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostwa
quiet="14 40 157"
if [ "${1:-}" = --inside ]; then
  program=$2 wm_ping=$3 window_frames=$4
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-alive.XXXXXX)
  # The known devices of these sweeps stay in the run's own folder, never in root's home.
  export XDG_DATA_HOME=$work/data
  trap 'kill ${app:-} ${bus:-} ${wm:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  reader=$top/tools/window_reader.py
  # The pages that 取消 and the close box open go to a recording stand-in.
  mkdir -p "$work/bin"
  printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  start_xvfb "$work/xvfb.log"
  start_window_manager "$work/openbox.log"
  start_accessibility_bus "$work/atspi.log"

  . "$top/tests/support/expect.sh"
  now() { date +%s.%N; }
  since() { awk -v a="$(now)" -v b="$1" 'BEGIN {printf "%.2f", a - b}'; }
  below() { [ "$1" != none ] && awk -v a="$1" -v b="$2" 'BEGIN {exit !(a <= b)}'; }
  # Rows whose speed cell is filled (the last cell a row gets).
  complete_rows() { "$reader" rows 2>/dev/null | awk -F'\t' 'NF == 4 && $4 != ""' | wc -l; }

  # Starts the program, once its window is on the bus; sets app, window and the buttons' places.
  start_program() {
    rm -f "$work/opened"
    PATH="$work/bin:$PATH" QT_QPA_PLATFORM=xcb "$program" >>"$work/app.log" 2>&1 &
    app=$!
    for _ in $(seq 100); do "$reader" button 开始扫描 >/dev/null 2>&1 && break; sleep 0.2; done
    kill -0 "$app" 2>/dev/null || { echo "the program ended before its window came:" >&2; cat "$work/app.log" >&2; exit 1; }
    window=$(find_window)
    read -r start_x start_y < <("$reader" button 开始扫描)
    read -r cancel_x cancel_y < <("$reader" button 取消)
  }
  press_start() {
    pressed=$(now)
    xdotool mousemove "$start_x" "$start_y" click 1
  }
  # Waits up to LIMIT seconds from the press for every host's complete row; sets took.
  wait_complete() {
    took=none
    while below "$(since "$pressed")" "$1"; do
      if [ "$(complete_rows)" -ge "$HOSTS" ]; then took=$(since "$pressed"); return; fi
      sleep 0.2
    done
  }
  # Waits end_limit seconds at most for the program to end, from CLICKED; sets ended (none: still
  # running), then code, its exit code, once it ends.
  wait_end() {
    ended=none
    while below "$(since "$1")" "$end_limit"; do
      if ! kill -0 "$app" 2>/dev/null; then ended=$(since "$1"); break; fi
      sleep 0.025
    done
    code=0
    if [ "$ended" = none ]; then
      for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$app" 2>/dev/null || true
    fi
    wait "$app" || code=$?
    app=
    for _ in $(seq 20); do [ -s "$work/opened" ] && break; sleep 0.1; done  # the opener runs detached
  }
  opened() { [ "$(cat "$work/opened" 2>/dev/null)" = "$1" ]; }

  # A sanitizer build runs several times slower: its rows and answers may take longer.
  # The summary follows the last row once late ARP answers can no longer come (3 s after the last
  # address's first request) and the rows are marked: its limit is the rows' and that listening's.
  # The last rows are the hosts that ignore echo, after their echo's 3 s: 3.05-3.2 s on an idle
  # machine, up to 4 s on one that runs the other tests beside this one; the limits leave a second
  # over that.
  first_limit=0.5 all_limit=5 summary_limit=6 ping_limit=0.5 read_limit=0.2 dialog_limit=1 end_limit=1 dropped_limit=12
  [ -n "${OSTREVALEN_SANITIZED:-}" ] &&
    first_limit=1.5 all_limit=7.5 summary_limit=8.5 ping_limit=1.5 read_limit=1 dialog_limit=4 end_limit=3 dropped_limit=18

  start_program
  # The sweep as the screen shows it: the window's frames from before the press to past its end.
  "$wm_ping" "$window" 10 >"$work/ping" &
  pinger=$!
  "$window_frames" "$window" 9.5 "$work/frames" &
  recorder=$!
  # Its first frame, the empty list, taken before the press: else rows drawn before it would never
  # count as drawn.
  for _ in $(seq 50); do [ -s "$work/frames" ] && break; sleep 0.05; done
  sleep 0.1
  press_start
  wait $recorder
  wait $pinger
  "$reader" rows >"$work/rows"
  # Where the list's rows and the status line are in the window (read once the sweep is over).
  eval "$(xwininfo -id "$window" | awk -F: '/Absolute upper-left X/ {print "wx=" $2} /Absolute upper-left Y/ {print "wy=" $2}' | tr -d ' ')"
  # The speed cells: their left half, where the figure stands.
  read -r c0x c0y c0w c1y < <(/usr/bin/python3 - "$top/tools" <<'PY'
import sys
sys.path.insert(0, sys.argv[1])
import pyatspi
import window_reader
table = window_reader.table_of(window_reader.window())
first, second = (table.getAccessibleAt(row, 3).queryComponent().getExtents(pyatspi.DESKTOP_COORDS) for row in (0, 1))
print(first.x, first.y + first.height // 2, first.width, second.y + second.height // 2)
PY
)
  read -r sx sy sw sh < <("$reader" label "$("$reader" status)")
  "$top/tests/support/drawn_rows.py" "$work/frames" $((c0y - wy)) $((c1y - c0y)) $((c0x - wx + 1)) $((c0x - wx + c0w / 2)) \
    $((sx - wx)) $((sy - wy)) "$sw" "$sh" >"$work/drawn"
  # The rows come in the order their hosts are complete: the first-fifty hosts that answer echo are
  # drawn once as many rows are as the last of them stands at.
  needed=$(awk -F'\t' -v quiet=" $quiet " '{split($1, o, "."); if (o[4] < 50 && !index(quiet, " " o[4] " ")) last = NR} END {print last + 0}' "$work/rows")
  first_drawn=$(awk -v p="$pressed" -v n="$needed" '$1 >= p && $2 >= n {printf "%.2f", $1 - p; found = 1; exit} END {if (!found) print "none"}' "$work/drawn")
  all_drawn=$(awk -v p="$pressed" -v n="$HOSTS" '$1 >= p && $2 >= n {printf "%.2f", $1 - p; found = 1; exit} END {if (!found) print "none"}' "$work/drawn")
  summary_drawn=$(awk -v p="$pressed" -v n="$HOSTS" '$1 >= p && $2 >= n && $3 == 1 {printf "%.2f", $1 - p; found = 1; exit} END {if (!found) print "none"}' "$work/drawn")
  longest=$(sed -n 's/^longest=\([0-9.]*\).*/\1/p' "$work/ping")
  echo "on the screen: the first $needed rows (every first-fifty host that answers echo) after ${first_drawn}s, all $HOSTS after ${all_drawn}s, the summary after ${summary_drawn}s; longest unanswered ping ${longest}s"
  expect "every first-fifty host that answers echo drawn within $first_limit s (${first_drawn}s)" \
    eval '[ "$needed" -ge 5 ] && below "$first_drawn" $first_limit'
  expect "every row drawn within $all_limit s (${all_drawn}s)" below "$all_drawn" $all_limit
  expect "every row and the summary drawn within $summary_limit s (${summary_drawn}s)" below "$summary_drawn" $summary_limit
  expect "the window answers the desktop's ping within $ping_limit s throughout (${longest}s)" below "$longest" $ping_limit
  for octet in $quiet; do
    expect "192.168.0.$octet reads No" [ "$(awk -F'\t' -v ip="192.168.0.$octet" '$1 == ip {print $4}' "$work/rows")" = No ]
  done
  expect "every other host has its figure" [ "$(awk -F'\t' '$4 ~ /^[0-9.]+$/' "$work/rows" | wc -l)" = $((HOSTS - 3)) ]

  # Over the bus, the whole table read again and again from the press to past the last row, and
  # then as long again with the sweep over: the idle window's reads tell what the machine's load
  # alone costs a read (a loaded CI machine), so a read during the sweep may take twice that.
  longest_reads() {
    /usr/bin/python3 - "$top/tools" "$1" <<'PY'
import sys, time
sys.path.insert(0, sys.argv[1])
import window_reader
end = time.monotonic() + float(sys.argv[2])
longest, reads = 0.0, 0
while time.monotonic() < end:
    began = time.monotonic()
    top = window_reader.window()
    if top is not None:
        list(window_reader.rows(top))
    longest = max(longest, time.monotonic() - began)
    reads += 1
print(f"{longest:.3f} {reads}")
PY
  }
  press_start
  read -r longest_read reads < <(longest_reads 4)
  wait_complete 6
  read -r idle_read idle_reads < <(longest_reads 2)
  allowed_read=$(awk -v a="$read_limit" -v b="$idle_read" 'BEGIN {printf "%.3f", (2 * b > a) ? 2 * b : a}')
  expect "reading the whole table over the bus answers within $allowed_read s throughout ($reads reads, the longest ${longest_read}s; idle, the longest of $idle_reads ${idle_read}s)" \
    below "$longest_read" "$allowed_read"

  # A save in the middle of a sweep: its dialog opens at once.
  press_start
  sleep 0.5
  read -r x y < <("$reader" cell 0 0)
  asked=$(now)
  xdotool mousemove "$x" "$y" click 1 key ctrl+s
  dialog=none
  for _ in $(seq 100); do
    if [ "$(windows)" -ge 2 ]; then dialog=$(since "$asked"); break; fi
    sleep 0.05
  done
  expect "Ctrl+S in the middle of a sweep opens its dialog within $dialog_limit s (${dialog}s)" below "$dialog" $dialog_limit
  # Closed again, else the next presses would reach nothing behind it: an Escape that came before
  # the dialog had the keyboard is sent again.
  for _ in 1 2 3; do
    xdotool key Escape
    for _ in $(seq 20); do [ "$(windows)" = 1 ] && break 2; sleep 0.1; done
  done
  wait_complete 6

  # The resolver's timeout in this namespace: glibc's default of 5 s, 2 attempts.
  "$LAB_SCRIPT" dns $lab drop
  press_start
  wait_complete 20
  expect "a DNS server that drops every query: every row complete within $dropped_limit s (${took}s)" below "$took" $dropped_limit
  "$reader" rows >"$work/rows"
  expect "no names without a DNS answer" [ "$(awk -F'\t' '$3 != ""' "$work/rows" | wc -l)" = 0 ]

  # 取消 1.5 s into a sweep whose lookups all wait for the DNS server that drops them.
  press_start
  sleep 1.5
  xdotool mousemove "$cancel_x" "$cancel_y" click 1
  clicked=$(now)
  wait_end "$clicked"
  expect "取消 while every lookup waits ends the program within $end_limit s (${ended}s), with 0, opening its page" \
    eval 'below "$ended" $end_limit && [ "$code" = 0 ] && opened http://www.example.org'

  "$LAB_SCRIPT" dns $lab start
  start_program
  press_start
  sleep 0.5
  xdotool mousemove "$cancel_x" "$cancel_y" click 1
  clicked=$(now)
  wait_end "$clicked"
  expect "取消 0.5 s into a sweep ends the program within $end_limit s (${ended}s), with 0, opening its page" \
    eval 'below "$ended" $end_limit && [ "$code" = 0 ] && opened http://www.example.org'

  # The caption's close box (openbox's rightmost button) 0.5 s into a sweep.
  start_program
  frame=$(xwininfo -id "$window" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  eval "$(xwininfo -id "$frame" | awk -F: '/Absolute upper-left X/ {print "fx=" $2} /Absolute upper-left Y/ {print "fy=" $2} /Width/ {print "fw=" $2}' | tr -d ' ')"
  press_start
  sleep 0.5
  xdotool mousemove $((fx + fw - 12)) $((fy + 10)) click 1
  clicked=$(now)
  wait_end "$clicked"
  expect "the close box 0.5 s into a sweep ends the program within $end_limit s (${ended}s), with 0, opening its page" \
    eval 'below "$ended" $end_limit && [ "$code" = 0 ] && opened http://www.example.com'

  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/app.log"; exit 1; }
  exit 0
fi

program=$1 wm_ping=$2 window_frames=$3
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
work=$(mktemp -d)
# The home lab's hosts below 100 and a few above, three more among the first fifty; all fit the
# list's visible part, so that the screen shows every row.
{
  awk '!/^#/ && NF && ($1 < 100 || $1 == 131 || $1 == 157 || $1 == 209 || $1 == 254)' "$top/tests/lab/sparse.hosts"
  printf '%s\n' "5 02:0b:00:00:15:05 name=pc5.lab.test" "33 02:0b:00:00:16:21" "47 02:0b:00:00:17:2f name=pc47.lab.test"
} | awk -v quiet=" $quiet " '{print $1, $2, (index(quiet, " " $1 " ") ? ($3 == "" ? "noecho" : $3 ",noecho") : $3)}' >"$work/hosts"
"$top/tests/lab/lab.sh" up $lab "$work/hosts"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
export HOSTS LAB_SCRIPT=$top/tests/lab/lab.sh
HOSTS=$("$top/tests/lab/lab.sh" hosts $lab | wc -l)
ip netns exec "$("$top/tests/lab/lab.sh" ns $lab)" \
  dbus-run-session -- "$0" --inside "$program" "$wm_ping" "$window_frames"
