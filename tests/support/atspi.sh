# Sourced by the scripts that read the window over the desktop's accessibility bus, inside a D-Bus
# session of their own (dbus-run-session). start_accessibility_bus LOG: starts the bus, waits for
# it, and says that accessibility is wanted, as a screen reader does when it starts; the program
# must be started after it. Sets bus to the launcher's pid and XDG_RUNTIME_DIR to a folder beside LOG.
start_accessibility_bus() {
  # The bus's socket is named after the display, in XDG_RUNTIME_DIR (else ~/.cache): a folder of
  # this script's own, so that tests running side by side never meet on one bus or remove another's.
  XDG_RUNTIME_DIR=$(dirname "$1")/runtime
  mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  export XDG_RUNTIME_DIR
  /usr/libexec/at-spi-bus-launcher --launch-immediately >"$1" 2>&1 &
  bus=$!
  local up=
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
      string:org.a11y.Bus 2>/dev/null | grep -q true && { up=yes; break; }
    sleep 0.1
  done
  [ -n "$up" ] || { echo "the accessibility bus did not come up; its launcher said:" >&2; cat "$1" >&2; return 1; }
  dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.freedesktop.DBus.Properties.Set \
    string:org.a11y.Status string:IsEnabled variant:boolean:true >/dev/null
}

# sweep_and_wait READER ROWS [SECONDS]: presses 开始扫描 (found over the bus) and waits, SECONDS at
# most (30), for the sweep's summary after "扫描完毕!" (its last row is in, its rows are marked) and
# at least ROWS rows, then a second for the last cells.
sweep_and_wait() {
  local reader=$1 rows=$2 seconds=${3:-30} x y
  read -r x y < <("$reader" button 开始扫描)
  xdotool mousemove "$x" "$y" click 1
  # First the press taken (the last sweep's summary gone), else that summary and its rows would pass
  # for this sweep's; a sweep lasts seconds, so 5 s without seeing it begin means it was missed.
  for _ in $(seq 25); do
    summarised "$("$reader" status)" || break
    sleep 0.2
  done
  for _ in $(seq $((seconds * 5))); do
    summarised "$("$reader" status)" && [ "$("$reader" rows | wc -l)" -ge "$rows" ] && break
    sleep 0.2
  done
  sleep 1
}

# summarised STATUS: whether the status line sums a sweep up, as it does once the sweep's last row is in.
summarised() { [[ $1 == "扫描完毕! "* ]]; }

# start_window_on_bus PROGRAM FOLDER: a virtual X display, the accessibility bus and the program in a
# real window on them (its output in FOLDER/app.log), once its start button is on the bus. Its known
# devices are kept in FOLDER/data and its settings in FOLDER/config, never in the home of whoever
# runs the test. Needs xvfb.sh sourced
# too; sets reader (tools/window_reader.py), app, bus and xvfb.
start_window_on_bus() {
  start_display_and_bus "$2"
  start_program_on_bus "$1" "$2" && return 0
  # A display that answered xdpyinfo and then refused the program, the server still running (before
  # the server was kept from resetting, xvfb.sh, seen on a loaded machine): the harness's fault, not
  # the program's, so once more on a display and bus of their own.
  grep -qs "could not connect to display" "$2/app.log" || return 1
  echo "the program could not reach $DISPLAY; once more on another display" >&2
  kill "$bus" "$xvfb" 2>/dev/null || true
  wait "$bus" "$xvfb" 2>/dev/null || true
  start_display_and_bus "$2"
  start_program_on_bus "$1" "$2"
}

# start_display_and_bus FOLDER and start_program_on_bus PROGRAM FOLDER: start_window_on_bus in two
# steps, for what must come between (a screen reader that sees the window open).
start_display_and_bus() {
  start_xvfb "$1/xvfb.log"
  start_accessibility_bus "$1/atspi.log"
}
start_program_on_bus() {
  local program=$1 folder=$2
  export XDG_DATA_HOME="$folder/data"
  reader=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/tools/window_reader.py
  # Its settings (检测服务) in FOLDER/config, never in the home of whoever runs the test.
  XDG_CONFIG_HOME="$folder/config" QT_QPA_PLATFORM=xcb "$program" >"$folder/app.log" 2>&1 &
  app=$!
  for _ in $(seq 100); do "$reader" button 开始扫描 >/dev/null 2>&1 && break; sleep 0.2; done
  # A program that ended before its window came says why only in its log.
  if ! kill -0 "$app" 2>/dev/null; then
    echo "the program ended before its window was on the bus; its output:" >&2
    cat "$folder/app.log" >&2
    # Whether the display's own server was still there tells a harness fault from the program's.
    if [ -n "${xvfb:-}" ] && ! kill -0 "$xvfb" 2>/dev/null; then
      echo "(the X server of $DISPLAY had ended; its log:)" >&2
      cat "$folder/xvfb.log" >&2 2>/dev/null || true
    else
      echo "(the X server of $DISPLAY was still running)" >&2
    fi
    return 1
  fi
}

# run_on_bus_in_lab LAB HOSTFILE COMMAND...: brings the test network LAB up from HOSTFILE (and down
# again when the calling script ends), exports HOSTS (how many hosts answer there, the scanner's own
# address among them) and runs COMMAND in the lab's scanner namespace, in a D-Bus session of its own.
run_on_bus_in_lab() {
  local lab=$1 hostfile=$2 lab_sh
  shift 2
  lab_sh=$(cd "$(dirname "${BASH_SOURCE[0]}")/../lab" && pwd)/lab.sh
  "$lab_sh" up "$lab" "$hostfile"
  # shellcheck disable=SC2064  # the names are fixed now
  trap "'$lab_sh' down '$lab'" EXIT
  HOSTS=$("$lab_sh" hosts "$lab" | wc -l)
  export HOSTS
  ip netns exec "$("$lab_sh" ns "$lab")" dbus-run-session -- "$@"
}

# run_window_test_in_lab LAB HOSTFILE SCRIPT PROGRAM: the outer half of a test script that runs
# itself (SCRIPT --inside PROGRAM) in the lab LAB brought up from HOSTFILE, as root only (77: skipped).
run_window_test_in_lab() {
  if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
  export OSTREVALEN_LAB_RESPONDER=${OSTREVALEN_LAB_RESPONDER:?the lab_late_echo program}
  run_on_bus_in_lab "$1" "$2" "$3" --inside "$4"
}

# wait_dialog: waits up to 10 s for a dialog of the program with an editable field (a file dialog's
# name) that holds the keyboard focus, so that keys typed next reach it, not the main window
# ($window) behind it. Keys sent as the dialog is merely mapped went to the list now and then.
wait_dialog() {
  local focus
  for _ in $(seq 100); do
    if [ -n "$("$reader" fields 2>/dev/null)" ]; then
      focus=$(xdotool getwindowfocus 2>/dev/null || true)
      [ -n "$focus" ] && [ "$focus" != "$window" ] &&
        xdotool search --onlyvisible --class ostrevalen 2>/dev/null | grep -qx "$focus" && return 0
    fi
    sleep 0.1
  done
  echo "no dialog of the program took the keyboard" >&2
  return 1
}

# select_row READER ROWS_FILE ADDRESS: selects the row of ADDRESS (ROWS_FILE as `READER rows` gave
# them) as a person would, and prints its index. Rows come in the order the answers do, so it may
# lie below the list's visible part: the first row is clicked and the keyboard walks down to it,
# which scrolls it into view.
select_row() {
  local reader=$1 rows=$2 address=$3 row x y
  row=$(awk -F'\t' -v ip="$address" '$1 == ip {print NR - 1}' "$rows")
  read -r x y < <("$reader" cell 0 0)
  xdotool mousemove "$x" "$y" click 1
  for _ in $(seq "$row"); do xdotool key Down; done
  sleep 0.3
  echo "$row"
}

# hovered_tooltip READER ROW COLUMN: moves the mouse over the cell and prints the tool tip it shows,
# waiting up to 10 s for it.
hovered_tooltip() {
  local reader=$1 x y tip=
  read -r x y < <("$reader" cell "$2" "$3")
  xdotool mousemove "$x" "$y"
  for _ in $(seq 50); do tip=$("$reader" tooltips); [ -n "$tip" ] && break; sleep 0.2; done
  printf '%s' "$tip"
}
