#!/usr/bin/env bash
# What a sweep tells a sighted user, in a real X window (Xvfb) on the small lab, read over the
# accessibility bus and driven with the keyboard and the mouse as a person would:
# - Return in the address box sweeps, and once the last row is in the status line says how many
#   hosts it found: as many as it lists;
# - the next sweep, with a host that has joined since, counts that one as new;
# - a mistyped address and Return: the status line names it and says it is no address, nothing is
#   listed, and the address box keeps the focus;
# - an address on a network this machine has no link to, with 开始扫描 clicked: the status line
#   names the network and says that nothing was sent, nothing is listed, and the address box has
#   the focus again.
#   sweep_outcome.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostso
joining=201  # a host of the lab that is off the network for the first sweep
if [ "${1:-}" = --inside ]; then
  program=$2
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-outcome.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  . "$top/tests/support/expect.sh"
  export HOME="$work/home"
  mkdir -p "$HOME"
  # summary SECONDS: the status line once it sums a sweep up (or as it is when SECONDS have passed).
  summary() {
    local status=
    for _ in $(seq $(($1 * 5))); do status=$("$reader" status); summarised "$status" && break; sleep 0.2; done
    printf '%s' "$status"
  }
  # retype TEXT: the address box's text replaced as a person would, the box focused first.
  retype() {
    read -r x y _ < <("$reader" label "IP段：")
    xdotool mousemove $((x + 60)) $((y + 8)) click 1 key ctrl+a
    xdotool type --delay 10 "$1"
  }
  # drawn_whole WHAT: the status line as the window draws it shows its text in its colour (near it,
  # where the letters' edges blend into the background), whole: narrower than the line, whose
  # ends a text too long for it would lose.
  drawn_whole() {
    local sx sy sw sh drawn
    read -r sx sy sw sh < <("$reader" label "$("$reader" status)")
    import -display "$DISPLAY" -window root -crop "${sw}x${sh}+${sx}+${sy}" +repage "$work/status.png"
    drawn=$(convert "$work/status.png" -fuzz 20% -fill white -opaque '#95CA1A' -fill black +opaque white \
      -trim -format '%w' info: 2>/dev/null || echo 0)
    expect "the status line draws $1 whole (${drawn} of its ${sw} pixels wide in its colour)" \
      [ "$drawn" -gt 60 -a "$drawn" -lt "$sw" ]
  }
  "$top/tests/lab/lab.sh" plug $lab $joining down
  start_window_on_bus "$program" "$work"

  retype 192.168.0.1
  xdotool key Return
  first=$(summary 30)
  rows=$("$reader" rows | wc -l)
  expect "Return in the address box sweeps and the summary counts every row ($rows: '$first')" \
    [ "$first|$rows" = "扫描完毕! 共${rows}台主机|$((HOSTS - 1))" ]

  "$top/tests/lab/lab.sh" plug $lab $joining up
  retype 192.168.0.1
  xdotool key Return
  for _ in $(seq 50); do [ "$("$reader" status)" != "$first" ] && break; sleep 0.1; done
  second=$(summary 30)
  expect "the next sweep counts the host that joined as new ('$second')" \
    [ "$second" = "扫描完毕! 共${HOSTS}台，新设备1台" ]

  drawn_whole "the summary"

  retype 192.168.o.1
  xdotool key Return
  sleep 0.5
  expect "a mistyped address is named as no address ('$("$reader" status)')" \
    [ "$("$reader" status)" = "“192.168.o.1”不是IP地址" ]
  expect "and sweeps nothing ($("$reader" rows | wc -l) rows)" [ "$("$reader" rows | wc -l)" = 0 ]
  expect "the address box keeps the focus ('$("$reader" focused)')" [ "$("$reader" focused)" = "text: 192.168.o.1" ]

  retype 10.9.8.7
  read -r x y < <("$reader" button 开始扫描)
  xdotool mousemove "$x" "$y" click 1
  sleep 0.5
  expect "a network with no link is named ('$("$reader" status)')" \
    [ "$("$reader" status)" = "与 10.9.8.x 无连接，未发送" ]
  expect "and nothing is listed ($("$reader" rows | wc -l) rows)" [ "$("$reader" rows | wc -l)" = 0 ]
  expect "the address box has the focus again ('$("$reader" focused)')" [ "$("$reader" focused)" = "text: 10.9.8.7" ]
  drawn_whole "the reason"
  expected_all "$work/app.log"
fi

. "$top/tests/support/atspi.sh"
run_window_test_in_lab $lab "$top/tests/lab/small.hosts" "$0" "$1"
