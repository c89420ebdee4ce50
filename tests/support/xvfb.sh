# Sourced by the scripts that drive the real window: a virtual X display of its own.
# start_xvfb LOG: starts Xvfb on a free display number, exports DISPLAY, sets display and xvfb (its
# pid) and returns once the display answers.
#
# The display is taken by number and checked through its lock file: a server asked for a display
# that another one holds gives up before it touches that one's sockets. (One left to pick its own
# number with -displayfd, inside a network namespace of its own, took a number in use outside it
# and removed the other server's socket before it noticed.)
# The server never resets (-noreset): by default it starts over each time its last client leaves, as
# the readiness check's does, and a client that connects meanwhile (the program, on a loaded
# machine) is refused: "could not connect to display" with the server still running.
start_xvfb() {
  local number
  for _ in $(seq 20); do
    number=$((90 + RANDOM % 400))
    [ -e "/tmp/.X$number-lock" ] && continue
    display=:$number
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -noreset >"$1" 2>&1 &
    xvfb=$!
    export DISPLAY=$display
    for _ in $(seq 50); do
      kill -0 "$xvfb" 2>/dev/null || break  # another server holds the number
      if [ "$(tr -dc '0-9' 2>/dev/null <"/tmp/.X$number-lock")" = "$xvfb" ] && xdpyinfo >/dev/null 2>&1; then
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

# start_window_manager LOG: starts openbox on the display and waits until it manages it (20 s at
# most, for a loaded machine); sets wm to its pid. One that ends before it manages the display is
# started again, twice at most. Says why and fails when it does not come up.
# Its settings, cache and session files go to a folder beside LOG, so that window managers of
# tests running side by side never share them; it joins no session manager.
start_window_manager() {
  local home
  home=$(dirname "$1")/window-manager
  mkdir -p "$home"
  for _ in 1 2 3; do
    HOME=$home XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_DATA_HOME=$home/data \
      openbox --sm-disable >>"$1" 2>&1 &
    wm=$!
    for _ in $(seq 200); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$wm" 2>/dev/null || break
      sleep 0.1
    done
    kill "$wm" 2>/dev/null || true
  done
  echo "the window manager did not come up on $DISPLAY:" >&2
  cat "$1" >&2
  return 1
}

# find_window: prints the id of the program's visible window, waiting up to 10 s for it: the window
# is on the accessibility bus once shown, but under a window manager viewable only once that has
# framed it. Says so and fails when it never comes.
find_window() {
  local id
  for _ in $(seq 100); do
    id=$(xdotool search --onlyvisible --class ostrevalen 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  echo "the program's window never became visible on $DISPLAY" >&2
  return 1
}

# windows: how many windows of the program are visible (its main window, a menu, a dialog).
# wait_windows N: waits up to 5 s for at least N of them; wait_closed: for the main window alone.
windows() { xdotool search --onlyvisible --class ostrevalen 2>/dev/null | wc -l; }
wait_windows() { for _ in $(seq 50); do [ "$(windows)" -ge "$1" ] && return 0; sleep 0.1; done; return 1; }
wait_closed() { for _ in $(seq 50); do [ "$(windows)" = 1 ] && return 0; sleep 0.1; done; return 1; }

# mark_clipboard TEXT: puts TEXT on the display's clipboard and waits until the clipboard gives it
# back. xclip takes the selection from a child that it leaves behind, which may run only after the
# program's own copy has taken it and then take it back.
mark_clipboard() {
  printf '%s' "$1" | xclip -i -selection clipboard
  for _ in $(seq 50); do
    [ "$(xclip -o -selection clipboard 2>/dev/null)" = "$1" ] && return 0
    sleep 0.05
  done
  echo "the clipboard never held '$1'" >&2
  return 1
}
