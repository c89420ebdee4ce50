# Sourced by the scripts that drive the real window: a virtual X display of its own.
# start_xvfb LOG: starts Xvfb on a free display number, exports DISPLAY, sets display and xvfb (its
# pid) and returns once the display answers.
#
# The display is taken by number and checked through its lock file: a server asked for a display
# that another one holds gives up before it touches that one's sockets. (One left to pick its own
# number with -displayfd, inside a network namespace of its own, took a number in use outside it
# and removed the other server's socket before it noticed.)
start_xvfb() {
  local number
  for _ in $(seq 20); do
    number=$((90 + RANDOM % 400))
    [ -e "/tmp/.X$number-lock" ] && continue
    display=:$number
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$1" 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    for _ in $(seq 50); do
      kill -0 "$xvfb" 2>/dev/null || break  # another server holds the number
      if [ "$(tr -dc '0-9' <"/tmp/.X$number-lock" 2>/dev/null)" = "$xvfb" ] && xdpyinfo >/dev/null 2>&1; then
        return 0
      fi
      sleep 0.1
    done
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
  done
  echo "Xvfb did not start" >&2
  return 1
}
