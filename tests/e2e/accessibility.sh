#!/usr/bin/env bash
# What a screen reader reads of the window over the accessibility bus (AT-SPI): the labels' texts,
# the status line, the edit boxes with the labels that name them, the buttons, the list's name and
# the window as a frame with its caption. (The rows and cells of a real sweep are read the same way by the
# demo, scripts/demo, which e2e.demo runs.) Sends no network traffic, and runs where no network is.
#   accessibility.sh PROGRAM
set -euo pipefail
program=$1
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../support/own_network.sh"
run_in_own_network "$0" "$@"
if [ "${1:-}" != --inside ]; then exec dbus-run-session -- "$0" --inside "$program"; fi
program=$2
work=$(mktemp -d /tmp/ostrevalen-a11y.XXXXXX)
trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
. "$here/../support/xvfb.sh"
. "$here/../support/atspi.sh"
start_xvfb "$work/xvfb.log"
start_accessibility_bus "$work/atspi.log"
QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app=$!
reader=$here/../../tools/window_reader.py
for _ in $(seq 100); do "$reader" texts >"$work/texts" 2>/dev/null && grep -q 开始扫描 "$work/texts" && break; sleep 0.2; done
passed=0 failed=0
for expected in "label: IP段：" "label: 线程：" "status bar: 尚未开始扫描" "label: Ostrevalen" "label: Kestrune软件" \
  "label: Kestrune 网络软件工作室" "label: 服务热线: 010-5550-0100 (服务时间 10:00-20:00)" \
  "text: 192.168.0.1" "text: 50" "push button: 开始扫描" "push button: 取消"; do
  if grep -qxF "$expected" "$work/texts"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: not read: $expected"; fi
done
"$reader" spoken >"$work/spoken"
caption=$(head -1 "$work/spoken")
if [[ $caption == "frame: "*Ostrevalen* ]]; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: the window is no frame with its caption: $caption"; fi
for expected in "text: 192.168.0.1 labelled by IP段：" "text: 50 labelled by 线程：" "tree: 扫描结果" \
  "status bar: 尚未开始扫描"; do
  if grep -qxF "$expected" "$work/spoken"; then passed=$((passed + 1)); else failed=$((failed + 1)); echo "FAIL: not found: $expected"; fi
done
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] || { echo "read:"; cat "$work/texts" "$work/spoken"; exit 1; }
