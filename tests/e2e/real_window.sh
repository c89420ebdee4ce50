#!/usr/bin/env bash
# The program in a real X window (Xvfb): it opens at its size and centred, a screenshot is taken,
# and a click on the close button ends it with exit code 0 after opening the maker's second page.
# Sends no network traffic: nothing here starts a sweep, and it runs where no network is.
#   real_window.sh PROGRAM SCREENSHOT
set -euo pipefail
. "$(dirname "$0")/../support/own_network.sh"
run_in_own_network "$0" "$@"
program=$1 screenshot=$2
work=$(mktemp -d /tmp/ostrevalen-xvfb.XXXXXX)
cleanup() { kill "${app:-}" "${xvfb:-}" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT

. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$work/xvfb.log"

# A recording stand-in for the browser.
cat > "$work/xdg-open" <<EOS
#!/bin/sh
printf '%s\n' "\$1" >> "$work/opened"
EOS
chmod +x "$work/xdg-open"

PATH="$work:$PATH" QT_QPA_PLATFORM=xcb "$program" >"$work/app.log" 2>&1 &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --class ostrevalen | head -1)
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$window")"
echo "window $window at $X,$Y size ${WIDTH}x$HEIGHT"
fail=0
[ "$WIDTH" = 508 ] && [ "$HEIGHT" = 483 ] || { echo "FAIL: client size ${WIDTH}x$HEIGHT, expected 508x483"; fail=1; }
# Centred for the outer 514 x 511 window.
[ "$X" -ge 250 ] && [ "$X" -le 262 ] && [ "$Y" -ge 120 ] && [ "$Y" -le 145 ] || { echo "FAIL: not centred ($X,$Y)"; fail=1; }
# The icon reaches the window manager with every size.
icons=$(xprop -id "$window" -notype 32c _NET_WM_ICON | tr ',' '\n' | wc -l)
[ "$icons" -gt $((16 * 16 + 32 * 32 + 48 * 48 + 128 * 128)) ] || { echo "FAIL: _NET_WM_ICON has $icons values"; fail=1; }
import -display "$display" -window root "$screenshot"

# The close button's middle, in the window's client coordinates.
xdotool mousemove --window "$window" 77 458 click 1
code=0
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app" || code=$?
app=
[ "$code" = 0 ] || { echo "FAIL: exit code $code"; cat "$work/app.log"; fail=1; }
opened=$(cat "$work/opened" 2>/dev/null || true)
[ "$opened" = "http://www.example.org" ] || { echo "FAIL: opened '$opened'"; fail=1; }
[ $fail = 0 ] && echo "1 passed, 0 failed"
exit $fail
