#!/usr/bin/env bash
# Started in a Wayland session (WAYLAND_DISPLAY and XDG_SESSION_TYPE=wayland set, with XWayland's
# X display), the program asks for X11 itself: no warning about a missing "wayland" platform
# plugin, its window opens on the X display, and its close button ends it with 0. Sends no network
# traffic: nothing here starts a sweep, and it runs where no network is.
#   wayland_session.sh PROGRAM
set -euo pipefail
. "$(dirname "$0")/../support/own_network.sh"
run_in_own_network "$0" "$@"
program=$1
work=$(mktemp -d /tmp/ostrevalen-wayland.XXXXXX)
trap 'kill ${app:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
. "$(dirname "$0")/../support/xvfb.sh"
start_xvfb "$work/xvfb.log"
printf '#!/bin/sh\nexit 0\n' > "$work/xdg-open"
chmod +x "$work/xdg-open"
passed=0 failed=0
expect() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
env -u QT_QPA_PLATFORM PATH="$work:$PATH" WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland \
  XDG_RUNTIME_DIR="$work" "$program" >"$work/app.log" 2>&1 &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --class ostrevalen | head -1 || true)
expect "the window opens on the X display" [ -n "$window" ]
sleep 0.5
[ -n "$window" ] && xdotool mousemove --window "$window" 77 458 click 1
code=0
for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
wait "$app" || code=$?
app=
expect "the close button ends it with 0 (exit $code)" [ "$code" = 0 ]
expect "no word of a Wayland plugin ($(grep -ci wayland "$work/app.log" || true) lines)" \
  bash -c "! grep -qi wayland '$work/app.log'"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ] || { cat "$work/app.log"; exit 1; }
