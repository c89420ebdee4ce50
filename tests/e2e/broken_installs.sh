#!/usr/bin/env bash
# Ends of a broken or busy program in a real X window (Xvfb) with a real window manager (openbox),
# as one table. Each case installs the program into a prefix of its own, takes a library away where
# the case says, acts from outside with xdotool, reads the message boxes over the accessibility bus
# and expects the exit code:
#   no iphlpapi.so, start pressed (50 workers)   -> a box per failing worker, the first confirmed
#                                                   ends the program with -1 (255) within 2 s
#   no shell32.so, the window closed             -> its box, confirmed -> 255
#   the address box's context menu open, log-off -> 0 (the session manager ends the program)
# Everything runs in a network namespace of its own whose one link is a veth pair with both ends
# inside it, on 192.168.0.0/24: the default address names an attached network, so a start goes on
# to its workers, and nothing can reach any network outside.
#   broken_installs.sh BUILD_DIR SESSION_MANAGER
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "${1:-}" != --inside ]; then
  [ "$(id -u)" = 0 ] || { echo "skipped: needs root for a network namespace of its own" >&2; exit 77; }
  exec unshare --net -- dbus-run-session -- "$0" --inside "$@"
fi
build=$2 session_manager=$3
[ "$(ip -o link show | wc -l)" = 1 ] || { echo "not in a network namespace of its own" >&2; exit 1; }
ip link add broken0 type veth peer name broken1
ip address add 192.168.0.100/24 dev broken0
ip link set broken0 up
ip link set broken1 up
work=$(mktemp -d /tmp/ostrevalen-broken.XXXXXX)
# The known devices of the sweep it starts stay in the run's own folder, never in root's home.
export XDG_DATA_HOME=$work/data
cleanup() { kill ${app:-} ${manager:-} ${wm:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
. "$here/../support/xvfb.sh"
. "$here/../support/atspi.sh"
start_xvfb "$work/xvfb.log"
start_accessibility_bus "$work/atspi.log"
start_window_manager "$work/openbox.log"
reader=$here/../../tools/window_reader.py
mkdir "$work/opener"
printf '#!/bin/sh\nprintf "%%s\\n" "$1" >> "%s/opened"\n' "$work" > "$work/opener/xdg-open"
chmod +x "$work/opener/xdg-open"
passed=0 failed=0

install_without() {  # library (or "none"); sets program
  rm -rf "$work/prefix"
  cmake --install "$build" --prefix "$work/prefix" >/dev/null
  [ "$1" = none ] || rm "$work/prefix/lib/ostrevalen/$1"
  program=$work/prefix/bin/ostrevalen
}

start() {  # [command prefix...]
  PATH="$work/opener:$PATH" QT_QPA_PLATFORM=xcb "$@" "$program" >"$work/app.log" 2>&1 &
  app=$!
  window=$(timeout 20 xdotool search --sync --onlyvisible --class ostrevalen | head -1)
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  sleep 0.5
}

wait_for_boxes() {  # [AT_LEAST]: sets boxes to what the program's message boxes say, one line each,
  # once AT_LEAST (1) are shown or 10 s have passed, and half a second more for any that follow
  local at_least=${1:-1}
  boxes=
  for _ in $(seq 50); do
    boxes=$("$reader" boxes 2>/dev/null || true)
    [ -n "$boxes" ] && [ "$(wc -l <<<"$boxes")" -ge "$at_least" ] && break
    sleep 0.2
  done
  sleep 0.5
  boxes=$("$reader" boxes 2>/dev/null || true)
}

confirmed_at=0
confirm_box() {  # presses Enter on the focused box; sets confirmed_at
  xdotool key --clearmodifiers Return
  confirmed_at=$(date +%s.%N)
}

finish() {  # waits up to 10 s for the program; sets code and took (seconds since confirmed_at)
  code=0
  for _ in $(seq 200); do kill -0 "$app" 2>/dev/null || break; sleep 0.05; done
  took=$(awk -v now="$(date +%s.%N)" -v then="${confirmed_at:-0}" 'BEGIN {printf "%.2f", now - then}')
  kill -0 "$app" 2>/dev/null && { kill -9 "$app"; echo "(still running after 10 s)" >> "$work/app.log"; }
  wait "$app" || code=$?
  app=
}

expect() {  # case description, then a condition
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; cat "$work/app.log"; fi
}

in_time() { awk -v took="$took" 'BEGIN {exit !(took < 2)}'; }

# 1. No IP Helper: every worker's first SendARP fails, each shows its box.
install_without iphlpapi.so
start
xdotool mousemove --window "$window" 431 458 click 1  # 开始扫描
wait_for_boxes 2
expect "no iphlpapi.so: the box names SendARP in IPHLPAPI.DLL" \
  grep -qF "错误信息：无法找到指定DLL库文件“IPHLPAPI.DLL”中的输出命令“SendARP”" <<<"$boxes"
expect "no iphlpapi.so: more than one worker shows its box ($(wc -l <<<"$boxes") shown)" [ "$(wc -l <<<"$boxes")" -ge 2 ]
confirm_box
finish
expect "no iphlpapi.so: the first box confirmed ends with 255 (exit $code after ${took}s)" [ "$code" = 255 ]
expect "no iphlpapi.so: within 2 s" in_time

# 2. No shell library: closing the window cannot open the maker's page.
install_without shell32.so
start
# The window manager's keys go to its active window: a press that reached none (no box after 3 s)
# is made again.
for _ in 1 2 3; do
  xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
  xdotool key alt+F4
  for _ in $(seq 15); do [ -n "$("$reader" boxes 2>/dev/null || true)" ] && break 2; sleep 0.2; done
done
wait_for_boxes
expect "no shell32.so: the box names ShellExecuteA" grep -qF "无法找到指定DLL库文件中的输出命令“ShellExecuteA”" <<<"$boxes"
confirm_box
finish
expect "no shell32.so: confirmed, ends with 255 (exit $code after ${took}s)" [ "$code" = 255 ]
expect "no shell32.so: within 2 s" in_time

# 3. A log-off while the address box's context menu is open: the menu belongs to its edit box.
install_without none
rm -f "$work/opened"
PATH="$work/opener:$PATH" QT_QPA_PLATFORM=xcb "$session_manager" "$program" >"$work/session.log" 2>"$work/app.log" &
manager=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --class ostrevalen | head -1)
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
sleep 0.5
xdotool mousemove --window "$window" 238 458 click 3  # the address box
wait_windows 2 || true
menus=$(windows)
expect "the context menu is open ($menus windows)" [ "$menus" -ge 2 ]
kill -USR1 $manager
wait $manager || true
code=$(sed -n 's/^exit //p' "$work/session.log")
manager=
expect "log-off with the context menu open ends with 0 (exit ${code:-none})" [ "${code:-none}" = 0 ]

echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
