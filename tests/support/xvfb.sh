# Sourced by the scripts that drive the real window: a virtual X display of its own.
# start_xvfb LOG: starts Xvfb on a free-looking display number, exports DISPLAY, sets xvfb to its
# pid and returns once the display answers.
start_xvfb() {
  display=:$((90 + RANDOM % 400))
  Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$1" 2>&1 &
  xvfb=$!
  export DISPLAY=$display
  for _ in $(seq 50); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  echo "Xvfb did not start on $display" >&2
  return 1
}
