#!/usr/bin/env bash
# The ways out of the program in a real X window under Xvfb with a real window manager (openbox),
# driven from outside with xdotool, and a recording stand-in for xdg-open first on PATH:
#   the caption's close box, Alt+F4 and the window menu's Close open exactly the maker's page;
#   the close button opens exactly the second page; both end with exit code 0, also when no
#   browser can be started; a log-off by an X session manager opens the maker's page, is not
#   refused and ends the program with 0.
# Sends no network traffic: nothing here starts a sweep, and it runs where no network is (the keys
# for the window menu reach the address box if the menu is slow to come, and Return there sweeps).
#   ways_out.sh PROGRAM SESSION_MANAGER SCREENSHOT_FOLDER
set -euo pipefail
. "$(dirname "$0")/../support/own_network.sh"
run_in_own_network "$0" "$@"
program=$1 session_manager=$2 shots=$3
work=$(mktemp -d /tmp/ostrevalen-ways-out.XXXXXX)
mkdir -p "$shots"
cleanup() { kill ${app:-} ${manager:-} ${wm:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$work/xvfb.log"
start_window_manager "$work/openbox.log"

# Stand-ins for the browser: one that records, one that fails as a missing browser does.
mkdir "$work/records" "$work/fails"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" > "$work/records/xdg-open"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\nexit 3\n' "$work" > "$work/fails/xdg-open"
chmod +x "$work/records/xdg-open" "$work/fails/xdg-open"

passed=0 failed=0
check() {  # name expected-code expected-pages code
  local pages
  # The opener runs detached from the program and may finish after it.
  for _ in $(seq 20); do [ -s "$work/opened" ] && break; sleep 0.1; done
  pages=$(tr '\n' ' ' < "$work/opened" 2>/dev/null || true)
  if [ "$4" = "$2" ] && [ "$pages" = "$3" ]; then
    passed=$((passed + 1)); echo "ok: $1"
  else
    failed=$((failed + 1)); echo "FAIL: $1: exit $4 (expected $2), opened '$pages' (expected '$3')"
    cat "$work/app.log"
  fi
}

start() {  # opener-folder [command prefix...]
  local opener=$1
  shift
  rm -f "$work/opened"
  PATH="$work/$opener:$PATH" QT_QPA_PLATFORM=xcb "$@" "$program" >"$work/app.log" 2>&1 &
  app=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --class ostrevalen | head -1)
  # The window manager's keys go to the active window: on a loaded machine it may take a moment.
  for _ in $(seq 50); do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ] && break
    sleep 0.1
  done
  sleep 0.5
}

finish() {  # waits up to 10 s for the program; sets code to its exit code
  code=0
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  kill -0 "$app" 2>/dev/null && { kill -9 "$app"; echo "(still running after 10 s)" >> "$work/app.log"; }
  wait "$app" || code=$?
  app=
}

close_box() {
  local frame
  frame=$(xwininfo -id "$window" -tree | sed -n 's/.*Parent window id: \(0x[0-9a-f]*\).*/\1/p')
  eval "$(xwininfo -id "$frame" | awk -F: '/Absolute upper-left X/ {print "fx=" $2} /Absolute upper-left Y/ {print "fy=" $2} /Width/ {print "fw=" $2}' | tr -d ' ')"
  # openbox's close box is the rightmost of the caption's buttons.
  xdotool mousemove $((fx + fw - 12)) $((fy + 10)) click 1
}
alt_f4() {
  # On a loaded machine the keys may reach the window manager before the window is its active one;
  # a press that reached nothing (no page opened and the program still running) is made again.
  for _ in 1 2 3; do
    xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
    xdotool key alt+F4
    for _ in $(seq 30); do
      { [ -s "$work/opened" ] || ! kill -0 "$app" 2>/dev/null; } && return
      sleep 0.1
    done
  done
}
window_menu_close() {
  xdotool key alt+space
  sleep 0.5
  import -display "$display" -window root "$shots/window-menu.png"
  xdotool key Up Return  # Close is the menu's last item
}
close_button() { xdotool mousemove --window "$window" 77 458 click 1; }

# The frame as the window manager sees it: movable, minimisable and closable, neither resizable nor
# maximisable, with its own task-bar button.
start records
actions=$(xprop -id "$window" _NET_WM_ALLOWED_ACTIONS)
for allowed in MOVE MINIMIZE CLOSE; do
  if grep -q "_NET_WM_ACTION_$allowed" <<<"$actions"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: cannot $allowed"; fi
done
for refused in RESIZE MAXIMIZE_HORZ MAXIMIZE_VERT; do
  if grep -q "_NET_WM_ACTION_$refused" <<<"$actions"; then failed=$((failed + 1)); echo "FAIL: can $refused"; else passed=$((passed + 1)); fi
done
if xprop -id "$window" _NET_WM_STATE | grep -q SKIP_TASKBAR; then failed=$((failed + 1)); echo "FAIL: no task-bar button"; else passed=$((passed + 1)); fi
import -display "$display" -window root "$shots/frame.png"
close_button
finish

for opener in records fails; do
  for way in close_box alt_f4 window_menu_close; do
    start $opener
    $way
    finish
    check "$way ($opener)" 0 "http://www.example.com " "$code"
  done
  start $opener
  close_button
  finish
  check "close_button ($opener)" 0 "http://www.example.org " "$code"
done

# Log-off: the session manager asks the program to save itself for a shut-down, then tells it to die.
# (ICE listens on TCP too, here on no link.)
rm -f "$work/opened"
PATH="$work/records:$PATH" QT_QPA_PLATFORM=xcb "$session_manager" "$program" >"$work/session.log" 2>"$work/app.log" &
manager=$!
# The log-off comes once the window is up and the program is in its message loop.
timeout 20 xdotool search --sync --onlyvisible --class ostrevalen >/dev/null || true
sleep 0.5
kill -USR1 $manager
wait $manager || true
code=$(sed -n 's/^exit //p' "$work/session.log")
if grep -qx 'save-yourself-done success=1' "$work/session.log" && ! grep -qx cancelled "$work/session.log"; then
  check "log-off" 0 "http://www.example.com " "${code:-none}"
else
  failed=$((failed + 1)); echo "FAIL: log-off was refused or not answered:"; cat "$work/session.log"
fi

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
