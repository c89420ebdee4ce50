#!/usr/bin/env bash
# A blind user's sweep, heard through Debian's screen reader: Orca runs on the accessibility bus of a
# real X window (Xvfb) on the demo network and speaks through speech-dispatcher and espeak-ng into
# ALSA's null device; the keyboard alone drives the window (xdotool), and what Orca says is read from
# its debug log:
# - each edit box spoken with the label in front of it (IP段, 线程), the list with its name;
# - a sweep started with Space on 开始扫描: its progress and 扫描完毕! spoken as they come;
# - on entering the list its first row is spoken before the first Down reaches the second;
# - a row's maker, and the source of a name a host gave itself, spoken with the row;
# - a sweep started with Return on 开始扫描, and its summary after its end;
# - Return in the address box sweeps, and the number of hosts found is spoken once the last row is in;
# - a row on Down says its speed after the column's title;
# - Shift+F10 and the menu key open the list's menu with its first entry spoken;
# - F2's note box says whose note it is, and Escape leaves the note as it was;
# - a mistyped address and a network with no link, each with Return: no sweep, and the reason spoken;
# - and the program prints nothing of the list's cells meanwhile.
# - the known devices' window (Ctrl+K) with its name, its table's, and a row with its state first.
#   screen_reader.sh PROGRAM
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostsr
if [ "${1:-}" = --inside ]; then
  program=$2
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-reader.XXXXXX)
  # Orca and the speech server it started may hang on their way out; the server's pid is in its
  # runtime folder, and its synthesiser ends with it.
  stop_all() {
    kill ${orca:-} 2>/dev/null || true
    for _ in $(seq 20); do kill -0 ${orca:-0} 2>/dev/null || break; sleep 0.1; done
    kill -9 ${orca:-} 2>/dev/null || true
    wait ${orca:-} 2>/dev/null || true
    local server
    server=$(cat "${XDG_RUNTIME_DIR:-$work/runtime}/speech-dispatcher/pid/speech-dispatcher.pid" 2>/dev/null) || true
    if [ -n "$server" ]; then
      kill "$server" 2>/dev/null || true
      for _ in $(seq 30); do kill -0 "$server" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$server" 2>/dev/null || true
    fi
    kill ${app:-} ${wm:-} ${bus:-} ${xvfb:-} 2>/dev/null || true
    rm -rf "$work"
  }
  trap stop_all EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  # Orca's settings, the speech server's and ALSA's in a home of this test's own: speech through
  # espeak-ng into the null device, and Orca's debug log written line by line, so that it can be
  # read while Orca runs.
  export HOME=$work/home XDG_CONFIG_HOME=$work/home/config XDG_DATA_HOME=$work/home/data \
    XDG_CACHE_HOME=$work/home/cache
  mkdir -p "$XDG_CONFIG_HOME/speech-dispatcher" "$work/orca"
  printf 'pcm.!default { type null }\n' >"$HOME/.asoundrc"
  printf '%s\n' 'AudioOutputMethod "alsa"' 'AddModule "espeak-ng" "sd_espeak-ng" "espeak-ng.conf"' \
    'DefaultModule espeak-ng' >"$XDG_CONFIG_HOME/speech-dispatcher/speechd.conf"
  printf '%s\n' 'import orca.debug' 'if orca.debug.debugFile:' \
    '    orca.debug.debugFile.reconfigure(line_buffering=True)' >"$work/orca/orca-customizations.py"
  # A desktop's window manager, which gives the window the focus when it opens.
  start_display_and_bus "$work"
  start_window_manager "$work/wm.log"
  log=$work/orca.log
  # Orca's own words (its roles, "Screen reader on") in English, whatever the machine's language.
  LANGUAGE=C LC_ALL=C.UTF-8 orca --debug-file "$log" --user-prefs "$work/orca" >"$work/orca.out" 2>&1 &
  orca=$!

  passed=0 failed=0
  utterances() { sed -n "s/^.* - SPEECH OUTPUT: '\(.*\)' \{0,1\}{.*$/\1/p" "$log" 2>/dev/null; }
  from=0
  # press KEY...: the keys, with what Orca says from then on heard by the next `hear`s.
  press() {
    from=$(utterances | wc -l)
    xdotool key --delay 150 "$@"
  }
  # said PATTERN SECONDS: whether Orca says something matching PATTERN since the last press, within
  # SECONDS.
  said() {
    for _ in $(seq $(($2 * 10))); do
      utterances | tail -n +$((from + 1)) | grep -qxE -- "$1" && return 0
      kill -0 "$orca" 2>/dev/null || return 1
      sleep 0.1
    done
    return 1
  }
  # hear WHAT PATTERN [SECONDS]: Orca says something matching PATTERN (an extended regular
  # expression for a whole utterance) since the last press, within SECONDS (15).
  hear() {
    local what=$1 pattern=$2 seconds=${3:-15}
    if said "$pattern" "$seconds"; then
      passed=$((passed + 1))
      echo "ok: $what"
      return 0
    fi
    failed=$((failed + 1))
    echo "FAIL: $what: nothing said matches '$pattern'; said since:"
    utterances | tail -n +$((from + 1)) | sed 's/^/  /'
  }
  # orca_command KEY...: the keys with Orca's own modifier (Insert) held, as Orca's commands are given.
  orca_command() {
    from=$(utterances | wc -l)
    xdotool keydown Insert
    xdotool key --delay 150 "$@"
    xdotool keyup Insert
  }
  # tab_to WHAT PATTERN KEY: KEY (Tab or shift+Tab) until Orca says PATTERN of the control it
  # reaches, six presses at most: a loaded machine may have Orca take a press as its own.
  tab_to() {
    for _ in 1 2 3 4 5 6; do
      press "$3"
      said "$2" 3 && { passed=$((passed + 1)); echo "ok: $1"; return 0; }
    done
    failed=$((failed + 1))
    echo "FAIL: $1: never reached"
    return 1
  }
  literal() { sed 's/[][\.*^$+?(){}|/]/\\&/g' <<<"$1"; }
  row_of() { awk -F'\t' -v ip="$1" '$1 == ip {print NR - 1}' "$work/rows"; }
  # walk_to ROW: Down or Up from the current row (`row`) to ROW.
  walk_to() {
    local keys=()
    while [ "$row" -lt "$1" ]; do keys+=(Down); row=$((row + 1)); done
    while [ "$row" -gt "$1" ]; do keys+=(Up); row=$((row - 1)); done
    [ ${#keys[@]} = 0 ] || press "${keys[@]}"
  }

  # Orca is up, then the window opens with the address box focused.
  hear "Orca is up" "Screen reader on\.?" 40
  start_program_on_bus "$program" "$work"
  hear "the window, its caption and role" ".*Ostrevalen.* frame\.?" 20
  hear "the address box with its label" "IP段：? text\.?"
  [ "$failed" = 0 ] || { echo "Orca heard nothing of the window:"; cat "$work/orca.out"; exit 1; }
  press Tab
  hear "the workers box with its label" "线程：? text\.?"
  press Tab
  hear "the list with its name" "扫描结果 tree\.?"
  press Tab Tab
  hear "the start button" "开始扫描 push button\.?"

  press space
  hear "the progress of a sweep started with Space" "正在扫描\(.*" 20
  # Announced at most once every two seconds: 扫描完毕! is heard on its own, or only as the
  # summary's beginning when the summary follows it within that time.
  hear "the end of the sweep" "扫描完毕!.*" 40
  "$reader" rows >"$work/rows"
  [ "$(wc -l <"$work/rows")" -ge 3 ] || { echo "FAIL: only $(wc -l <"$work/rows") rows"; exit 1; }

  # Back into the list: its first row, then the second with the first Down.
  press shift+Tab shift+Tab
  hear "the list again" "扫描结果 tree\.?"
  hear "its first row when the list gets the focus" "$(literal "$(sed -n 1p "$work/rows" | cut -f1)")\.?"
  press Down
  hear "the second row with the first Down" "$(literal "$(sed -n 2p "$work/rows" | cut -f1)")\.?"
  row=1
  walk_to "$(row_of 192.168.0.2)"
  # After the address cell's own description (when the device was first seen).
  hear "the gateway's maker with its row, before when it was first seen" \
    "(新设备；)?MAC地址：TP-LINK TECHNOLOGIES CO\.,LTD\.；首次发现 20.*"
  # A name the host gave itself (NetBIOS), once its answer is in.
  for _ in $(seq 50); do
    source=$("$reader" names | awk -F'\t' '$1 == "192.168.0.6" {print $3}')
    [ -n "$source" ] && break
    sleep 0.1
  done
  "$reader" rows >"$work/rows"
  walk_to "$(row_of 192.168.0.6)"
  hear "the source of a host's own name with its row" ".*机器名称：$(literal "${source:-NetBIOS}").*"

  # Orca's "read title" (Insert+KP_Enter) and "read status bar" (the same twice), given in the list,
  # where a key that reached the window would do nothing: Qt hands a key to the window after all
  # when the reader is slow to say that it took it.
  orca_command KP_Enter
  hear "the window's title when asked" ".*Ostrevalen.*"
  # Orca takes a second press for a double press only when it reads it within its double-press time
  # of the first, by its own clock as it reads each: a loaded machine may have it read the two
  # further apart (it speaks the title in between), and it reads the title twice. So the pair is
  # given again (three times at most), each after a wait past that time.
  for _ in 1 2 3; do
    sleep 1  # more than Orca's double-press time
    orca_command KP_Enter KP_Enter
    said "扫描完毕!.* status ?bar\.?" 5 && break
  done
  hear "the status bar when asked" "扫描完毕!.* status ?bar\.?" 1

  # Return on the focused start button sweeps again (on 取消 it would end the program).
  tab_to "the start button again" "开始扫描 push button\.?" Tab || exit 1
  # The status line says 扫描完毕! already and speaks only changes: this one is the new sweep's end.
  press Return
  hear "the progress of a sweep started with Return" "正在扫描\(.*" 20
  # Announced at most once every two seconds: 扫描完毕! is heard on its own, or only as the
  # summary's beginning when the summary follows it within that time.
  hear "its end" "扫描完毕!.*" 40
  hear "its summary" "扫描完毕! (共[0-9]+台.*|未找到主机)" 20

  # Return in the address box: a sweep, and once its last row is in, how many hosts it found.
  tab_to "the address box again" "IP段：? text\.?" shift+Tab
  press Return
  hear "the progress of a sweep started with Return in the address box" "正在扫描\(.*" 20
  hear "the number of hosts found" "扫描完毕! (共[0-9]+台.*|未找到主机)" 40
  listed=$("$reader" rows | wc -l)
  found=$(utterances | tail -n +$((from + 1)) | grep -oE '共[0-9]+台' | tail -1 | tr -dc 0-9)
  if [ "${found:-}" = "$listed" ] && [ "$listed" = "$HOSTS" ]; then passed=$((passed + 1)); echo "ok: $found hosts said, as many as listed"
  else failed=$((failed + 1)); echo "FAIL: said ${found:-nothing} hosts; listed $listed of $HOSTS"; fi

  # A row on Down: its speed after the column's title.
  tab_to "the list once more" "扫描结果 tree\.?" Tab
  press Down
  hear "a row's speed with its column's title" "连接速度：(No|[0-9.]+)\.?"
  row=1
  # The context menu from the keyboard, its first entry spoken at once.
  press shift+F10
  hear "Shift+F10 opens the menu with its first entry" "复制IP地址.*" 10
  press Escape
  sleep 0.5
  press Menu
  hear "the menu key opens it too" "复制IP地址.*" 10
  press Escape
  sleep 0.5
  # F2: whose note it is; Escape leaves the note as it was.
  "$reader" rows >"$work/rows"
  ip=$(sed -n "$((row + 1))p" "$work/rows" | cut -f1)
  mac=$(sed -n "$((row + 1))p" "$work/rows" | cut -f2)
  before=$("$reader" names | awk -F'\t' -v ip="$ip" '$1 == ip')
  press F2
  hear "F2 says whose note it is" ".*$(literal "$ip（$mac）")的备注，留空则清除.*" 10
  press Escape
  sleep 0.5
  after=$("$reader" names | awk -F'\t' -v ip="$ip" '$1 == ip')
  if [ -n "$before" ] && [ "$before" = "$after" ]; then passed=$((passed + 1)); echo "ok: Escape leaves the note as it was"
  else failed=$((failed + 1)); echo "FAIL: the row's name was '$before', after Escape '$after'"; fi

  # A mistyped address and Return in the address box: no sweep, and why.
  tab_to "the address box once more" "IP段：? text\.?" shift+Tab
  xdotool key ctrl+a
  xdotool type --delay 50 192.168.o.1
  press Return
  hear "a mistyped address is no address" "“192\.168\.o\.1”不是IP地址\.?" 10
  if said "正在扫描.*" 2; then failed=$((failed + 1)); echo "FAIL: a mistyped address swept"
  else passed=$((passed + 1)); echo "ok: a mistyped address sweeps nothing"; fi
  xdotool key ctrl+a
  xdotool type --delay 50 10.9.8.7
  press Return
  hear "a network with no link is named" "与 10\.9\.8\.x 无连接，未发送\.?" 10

  # What the program printed meanwhile: nothing of cells it asked for that are not there. (Qt's
  # bridge to the bus also says when the reader answers a key late, or asks for an object that has
  # gone: shown, not counted.)
  noise=$(grep -cE 'QAccessibleTree::indexFromLogical|Requested invalid tree cell' "$work/app.log" || true)
  echo "tree-cell lines on the program's output: $noise, lines in all: $(wc -l <"$work/app.log")"
  if [ "$noise" = 0 ]; then passed=$((passed + 1)); echo "ok: no cell asked for that is not there"; else
    failed=$((failed + 1)); echo "FAIL: cells asked for that are not there"; fi
  sort "$work/app.log" | uniq -c | sort -rn | head -8 | cut -c1-160

  # The known devices' window with Ctrl+K: its name, its table's, and a row with its state first.
  press ctrl+k
  hear "the known devices' window" "已知设备 dialog.*"
  hear "its table with its name" "已知设备 tree\.?"
  hear "a row, its state first" "(状态：? )?在线.*"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { echo "Orca said:"; utterances | sed 's/^/  /'; tail -20 "$work/app.log"; exit 1; }
  exit 0
fi

program=$1
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
for tool in orca speech-dispatcher espeak-ng; do
  command -v $tool >/dev/null || { echo "$tool is missing: scripts/setup installs it" >&2; exit 1; }
done
export OSTREVALEN_LAB_RESPONDER=${OSTREVALEN_LAB_RESPONDER:?the lab_late_echo program}
export OSTREVALEN_LAB_NAMES=${OSTREVALEN_LAB_NAMES:?the lab_names program}
. "$top/tests/support/atspi.sh"
run_on_bus_in_lab $lab "$top/tests/lab/demo.hosts" "$0" --inside "$program"
