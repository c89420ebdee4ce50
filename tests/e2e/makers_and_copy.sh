#!/usr/bin/env bash
# The maker of each MAC and copying rows, in a real X window (Xvfb) on the demo network: the MAC
# cells' descriptions and a tool tip read over the accessibility bus; Ctrl+C and each entry of the
# list's context menu put the right text on the clipboard (read back with xclip); with an empty
# list nothing is copied, by Ctrl+C or by any entry of its menu (all disabled there).
#   makers_and_copy.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostmk
if [ "${1:-}" = --inside ]; then
  program=$2
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-makers.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  start_window_on_bus "$program" "$work"
  . "$top/tests/support/expect.sh"
  clipboard() { xclip -o -selection clipboard 2>/dev/null || true; }
  # What the clipboard holds once it no longer holds "before", waiting up to 5 s (a loaded machine).
  copied() {
    local text
    for _ in $(seq 50); do
      text=$(clipboard)
      [ "$text" != before ] && break
      sleep 0.1
    done
    printf '%s' "$text"
  }

  window=$(find_window)

  # The empty list: nothing to copy; its menu opens with every entry disabled.
  mark_clipboard before
  xdotool mousemove --window "$window" 250 250 click 1 key ctrl+c
  sleep 0.3
  expect "Ctrl+C on the empty list copies nothing" [ "$(clipboard)" = before ]
  xdotool mousemove --window "$window" 250 250 click 3
  wait_windows 2 || true
  sleep 0.2
  expect "the empty list's menu opens" [ "$(xdotool search --onlyvisible --class ostrevalen | wc -l)" = 2 ]
  xdotool key Down Return
  sleep 0.3
  xdotool key Escape
  sleep 0.3
  expect "nothing in the empty list's menu copies" [ "$(clipboard)" = before ]

  sweep_and_wait "$reader" "$HOSTS"
  "$reader" rows >"$work/rows"
  # The registry of makers is read on a thread of its own from the first row on: in a sanitizer
  # build that may outlast the sweep.
  for _ in $(seq 50); do
    "$reader" descriptions >"$work/descriptions"
    grep -q $'^192.168.0.2\t.' "$work/descriptions" && break
    sleep 0.2
  done
  expect "every host listed ($(wc -l <"$work/rows") rows)" [ "$(wc -l <"$work/rows")" = "$HOSTS" ]
  description() { awk -F'\t' -v ip="$1" '$1 == ip {print $2}' "$work/descriptions"; }
  expect "the gateway's maker" [ "$(description 192.168.0.2)" = "TP-LINK TECHNOLOGIES CO.,LTD." ]
  expect "the printer's maker" [ "$(description 192.168.0.20)" = "Brother Industries, LTD." ]
  expect "the laptop's maker" [ "$(description 192.168.0.21)" = "Hewlett Packard" ]
  expect "a locally administered address says so" [ "$(description 192.168.0.3)" = "本地管理地址" ]
  expect "the scanner's own address too" [ "$(description 192.168.0.250)" = "本地管理地址" ]

  # The gateway's row: its MAC cell's tool tip, then copying.
  row=$(select_row "$reader" "$work/rows" 192.168.0.2)
  line=$(sed -n "$((row + 1))p" "$work/rows")
  tip=$(hovered_tooltip "$reader" "$row" 1)
  expect "the MAC cell's tool tip ('$tip')" [ "$tip" = "TP-LINK TECHNOLOGIES CO.,LTD." ]
  mark_clipboard before
  xdotool click 1
  sleep 0.3
  xdotool key ctrl+c
  expect "Ctrl+C copies the selected row, tab-separated" [ "$(copied)" = "$line" ]
  # The menu opens over the row's address cell, which has no tool tip to stand for a menu window;
  # the mouse then leaves the menu (which leaves no entry picked) and the keyboard picks the entry.
  read -r cx cy < <("$reader" cell "$row" 0)
  xdotool mousemove "$cx" "$cy"
  wait_closed || true
  downs=1
  for entry in "复制IP地址|192.168.0.2" "复制MAC地址|$(cut -f2 <<<"$line")" "复制整行|$line"; do
    mark_clipboard before
    xdotool mousemove "$cx" "$cy" click 3
    wait_windows 2 || true
    sleep 0.3
    xdotool mousemove --window "$window" 5 5
    sleep 0.2
    for _ in $(seq $downs); do xdotool key Down; done
    xdotool key Return
    got=$(copied)
    expect "${entry%%|*} copies '${entry#*|}' (got '$got')" [ "$got" = "${entry#*|}" ]
    for _ in $(seq 30); do [ "$(xdotool search --onlyvisible --class ostrevalen | wc -l)" = 1 ] && break; sleep 0.1; done
    downs=$((downs + 1))
  done
  expected_all "$work/app.log"
fi

export OSTREVALEN_LAB_NAMES=${OSTREVALEN_LAB_NAMES:?the lab_names program}
. "$top/tests/support/atspi.sh"
run_window_test_in_lab $lab "$top/tests/lab/demo.hosts" "$0" "$1"
