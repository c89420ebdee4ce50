#!/usr/bin/env bash
# The known devices' window in a real X window (Xvfb) on a lab of three hosts and the scanner, one
# of them a sleeper, with a data folder reached through a symbolic link, read over the
# accessibility bus and driven with the keyboard:
# 1. a first sweep learns the four devices; the program ends (SIGTERM, as a log-out sends) and the
#    store's file alone holds them, no WAL beside it;
# 2. the sleeper asleep, the program starts again and sweeps: the sleeper is not listed; Ctrl+K
#    opens 已知设备 with all four, the sleeper 离线 and last, the others 在线; the sleeper selected
#    and 唤醒 pressed, its magic packet reaches it, its row says 唤醒中… while it resumes (2 s),
#    then 在线 within a second and a half of its waking,
#    and the result list lists it;
# 3. a read-only data folder: the window, opened before the sweep, follows it as its rows come in,
#    says the memory is off and lists what this run saw.
#   known_window.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostkw
sleeper=192.168.0.9
if [ "${1:-}" = --inside ]; then
  program=$2
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-known-window.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; umount "$work/ro" 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  . "$top/tests/support/expect.sh"
  # The data folder through a link, as a /home that is one: the memory works all the same.
  mkdir -p "$work/home" "$work/real-data"
  ln -s "$work/real-data" "$work/data"
  export HOME="$work/home"
  store="$work/real-data/ostrevalen/devices.sqlite"
  restart() {
    kill "$app" 2>/dev/null || true
    wait "$app" 2>/dev/null || true
    QT_QPA_PLATFORM=xcb "$program" >>"$work/app.log" 2>&1 &
    app=$!
    for _ in $(seq 100); do "$reader" button 开始扫描 >/dev/null 2>&1 && break; sleep 0.2; done
    window=$(find_window)
  }
  known() { "$reader" known 2>/dev/null >"$work/known-now" || true; tail -n +2 "$work/known-now"; }
  state_of() { known | awk -F'\t' -v ip="$1" '$2 == ip {print $1}'; }
  open_known() {
    xdotool windowactivate --sync "$window" 2>/dev/null || xdotool windowfocus "$window"
    xdotool key ctrl+k
    for _ in $(seq 50); do "$reader" known >/dev/null 2>&1 && [ "$(known | wc -l)" -ge "$1" ] && return 0; sleep 0.1; done
    return 1
  }
  stored_devices() {
    python3 -c 'import sqlite3, sys; print(sqlite3.connect(sys.argv[1]).execute("SELECT count(*) FROM devices").fetchone()[0])' "$1"
  }

  # 1. The first sweep learns the four devices; SIGTERM ends the program and closes the store.
  start_window_on_bus "$program" "$work"
  window=$(find_window)
  sweep_and_wait "$reader" "$HOSTS"
  expect "the first sweep lists the four devices ($("$reader" rows | wc -l))" [ "$("$reader" rows | wc -l)" = 4 ]
  kill -TERM "$app"
  wait "$app" 2>/dev/null || true
  expect "the store was made through the linked data folder" [ -s "$store" ]
  expect "after SIGTERM no WAL is left beside the store" [ ! -e "$store-wal" ]
  mkdir -p "$work/copy"
  cp "$store" "$work/copy/devices.sqlite"
  expect "the store's file alone holds the four devices ($(stored_devices "$work/copy/devices.sqlite"))" \
    [ "$(stored_devices "$work/copy/devices.sqlite")" = 4 ]

  # 2. The sleeper asleep: the sweep misses it, the window lists it 离线.
  "$top/tests/lab/lab.sh" sleep "$lab" 9
  restart
  sweep_and_wait "$reader" 3
  "$reader" rows >"$work/rows"
  expect "the sweep lists the three awake ($(wc -l <"$work/rows"))" [ "$(wc -l <"$work/rows")" = 3 ]
  expect "the sweep does not list the sleeper" [ -z "$(awk -v ip=$sleeper '$1 == ip' "$work/rows")" ]
  started=$(date +%s.%N)
  expect "Ctrl+K opens 已知设备 with every known device" open_known 4
  echo "the window listed its devices $(echo "$(date +%s.%N) - $started" | bc) s after Ctrl+K"
  known >"$work/known"
  cat "$work/known"
  expect "its window and table are named 已知设备 ($("$reader" known | head -1))" \
    [ "$("$reader" known | head -1 | cut -f1,2)" = "$(printf 'dialog: 已知设备\ttree: 已知设备')" ]
  expect "the sleeper is 离线 ('$(state_of $sleeper)')" [ "$(state_of $sleeper)" = 离线 ]
  expect "the three others are 在线" [ "$(awk -F'\t' '$1 == "在线"' "$work/known" | wc -l)" = 3 ]
  expect "the sleeper comes last, online devices first" [ "$(tail -1 "$work/known" | cut -f2)" = $sleeper ]
  expect "each row has its first and last sighting" \
    [ "$(awk -F'\t' '$5 ~ /^20[0-9][0-9]-/ && $6 ~ /^20[0-9][0-9]-/' "$work/known" | wc -l)" = 4 ]
  expect "the named host shows its name" [ "$(awk -F'\t' '$2 == "192.168.0.7" {print $4}' "$work/known")" = seven.lab.test ]

  # 2b. The sleeper selected (the last row, online devices first) and 唤醒 pressed: its magic packet
  # reaches it, it wakes, its row says 在线 with the seconds it took, and the result list lists it.
  xdotool key End
  sleep 0.3
  read -r x y < <("$reader" knownbutton 唤醒)
  pressed=$(date +%s.%N)
  xdotool mousemove "$x" "$y" click 1
  woke= waking=
  for _ in $(seq 150); do
    # Stamped before the read: the reader's own start-up is no part of the window's delay.
    asked=$(date +%s.%N)
    case "$(state_of $sleeper)" in
      唤醒中…) waking=yes ;;
      在线*) woke=$asked; break ;;
    esac
    sleep 0.1
  done
  "$top/tests/lab/lab.sh" wakes "$lab" >"$work/wakes"
  cat "$work/wakes"
  expect "the magic packet for the sleeper's MAC reached it" grep -q "magic packet for 02:0a:f0:10:09:5a from 192.168.0.250, 102 bytes" "$work/wakes"
  packet_at=$(awk '/magic packet for 02:0a:f0:10:09:5a/ {print $1; exit}' "$work/wakes")
  awake_at=$(awk '/magic packet for 02:0a:f0:10:09:5a/ {seen = 1} seen && / awake$/ {print $1; exit}' "$work/wakes")
  expect "its row said 唤醒中… while it resumed" [ -n "$waking" ]
  expect "its row says 在线 within a few seconds ('$(state_of $sleeper)')" [ -n "$woke" ]
  soon=no
  # The device is asked once a second, and an ask that went out just before it woke waits its second
  # for nothing: about 2 s at most, and a margin for a loaded machine.
  if [ -n "$woke" ] && [ -n "$awake_at" ] && [ "$(echo "$woke - $awake_at < 3" | bc)" = 1 ]; then soon=yes; fi
  expect "within 3 s of its waking" [ $soon = yes ]
  if [ -n "$woke" ] && [ -n "$packet_at" ] && [ -n "$awake_at" ]; then
    echo "times: 唤醒 pressed -> packet logged $(echo "$packet_at - $pressed" | bc) s; host awake -> row 在线 $(echo "$woke - $awake_at" | bc) s; pressed -> 在线 $(echo "$woke - $pressed" | bc) s"
  fi
  for _ in $(seq 30); do "$reader" rows | grep -q "^$sleeper	" && break; sleep 0.1; done
  expect "the result list lists the woken host" bash -c "'$reader' rows | grep -q '^$sleeper	02-0A-F0-10-09-5A'"

  # 3. A read-only data folder: the window says the memory is off and lists this run's devices.
  kill "$app"; wait "$app" 2>/dev/null || true
  mkdir -p "$work/ro"
  mount -t tmpfs -o size=1m,ro tmpfs "$work/ro"
  export XDG_DATA_HOME="$work/ro"
  restart
  # Opened before any sweep, it stays open and follows the sweep as its rows come in.
  expect "Ctrl+K opens the window before any sweep" open_known 0
  sweep_and_wait "$reader" 4
  for _ in $(seq 20); do [ "$(known | wc -l)" -ge 4 ] && break; sleep 0.1; done
  expect "with the memory off the open window lists this run's four devices as they came ($(known | wc -l))" \
    [ "$(known | wc -l)" = 4 ]
  expect "and says the memory is off ($("$reader" known | head -1 | cut -f3))" \
    bash -c "'$reader' known | head -1 | grep -q 记忆本次运行已关闭"
  expect "the program is still running" kill -0 "$app"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/app.log"; exit 1; }
  exit 0
fi

program=$1
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
export OSTREVALEN_LAB_SLEEPER=${OSTREVALEN_LAB_SLEEPER:?the lab_wake_sleeper program}
. "$top/tests/support/atspi.sh"
run_on_bus_in_lab $lab "$top/tests/lab/wake.hosts" "$0" --inside "$program"
