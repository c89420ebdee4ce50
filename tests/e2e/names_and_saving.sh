#!/usr/bin/env bash
# The hosts' own names, saving the list and opening a host's page, in a real X window (Xvfb) on a
# network whose hosts DNS mostly cannot name (tests/lab/names.hosts), driven as a person would:
# - the name cells over the accessibility bus: each host's NetBIOS or multicast-DNS name with its
#   source as the cell's description, the hostile ones cut short and printable, DNS names as they
#   were; names as their owners wrote them whole (the resolver's UTF-8, GBK's or not, a NetBIOS
#   name in code page 936, a multicast-DNS name beyond GBK), and so in the copied rows and the saved
#   files; on the wire one query of each kind to each host that answered and has no DNS name, and
#   none to any other;
# - nothing to pick in the context menu of the empty list but the switch 检测服务, Ctrl+S there
#   opening nothing;
# - saving through Qt's file dialog with a typed name, in the middle of a sweep and after it, as
#   CSV and as tab-separated text, each file read back byte for byte against the list; into a
#   read-only folder and onto a full file system: a box with the reason, the earlier file as it was;
# - 打开网页 hands http://IP/ to the desktop's opener (a stand-in that records it) for the printer,
#   whose page, printing ports and their column 服务 in the saved files the look found;
# - the header's brand label is as wide as its whole text.
#   names_and_saving.sh PROGRAM [SCREENSHOT]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostnm
if [ "${1:-}" = --inside ]; then
  program=$2 screenshot=${3:-}
  [ "$(ip netns identify $$)" = "${lab}-scan" ] || { echo "not inside the test network" >&2; exit 1; }
  work=$(mktemp -d /tmp/ostrevalen-names.XXXXXX)
  # The mounts below are this namespace's own (ip netns exec made a mount namespace for it).
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} ${capture:-} 2>/dev/null || true; umount "$work/ro" "$work/full" 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  . "$top/tests/support/expect.sh"
  # The desktop's opener, replaced by one that records what it was handed; the dialog's home folder.
  mkdir -p "$work/bin" "$work/home" "$work/saved"
  printf '#!/bin/sh\nprintf "%%s\\n" "$@" >> %q/opened\n' "$work" >"$work/bin/xdg-open"
  chmod +x "$work/bin/xdg-open"
  export PATH="$work/bin:$PATH" HOME="$work/home"
  # What the scanner sends to the name ports, from before the program starts.
  tcpdump -i eth0 -nn -U -w "$work/names.pcap" 'udp and (dst port 137 or dst port 5353)' 2>"$work/tcpdump.log" &
  capture=$!
  start_window_on_bus "$program" "$work"
  window=$(find_window)
  menu_at() {  # opens the list's context menu at X Y, then moves the mouse off it
    xdotool mousemove "$1" "$2" click 3
    wait_windows 2 || true
    sleep 0.3
    xdotool mousemove --window "$window" 5 5
    sleep 0.2
  }
  # Types a full path into the save dialog's name field and accepts it.
  save_as() {
    wait_dialog || return 1
    xdotool key ctrl+a
    xdotool type --delay 5 "$1"
    xdotool key Return
  }
  # The CSV or TSV that the list read over the bus should give, from the rows, the MAC cells'
  # descriptions, the name cells' descriptions, the address cells' (when each device was first
  # seen; no notes here) and the speed cells' (what the host serves).
  expected_file() {  # FORMAT (csv|tsv)
    "$reader" rows >"$work/e.rows"
    "$reader" descriptions >"$work/e.makers"
    "$reader" names >"$work/e.names"
    "$reader" marks >"$work/e.marks"
    "$reader" services >"$work/e.services"
    python3 - "$1" "$work/e.rows" "$work/e.makers" "$work/e.names" "$work/e.marks" "$work/e.services" <<'PY'
import datetime, sys
form, rows, makers, names, marks, services = sys.argv[1:]
rows = [l.rstrip("\n").split("\t") for l in open(rows, encoding="utf-8")]
makers = [l.rstrip("\n").split("\t")[1] for l in open(makers, encoding="utf-8")]
sources = [l.rstrip("\n").split("\t")[2] for l in open(names, encoding="utf-8")]
def first_seen(mark):
    # The address cell's own description comes last, after what the row's other cells say.
    when = mark.rstrip("\n").split("\t")[1].split("\uff1b")[-1].removeprefix("首次发现 ")
    return datetime.datetime.strptime(when, "%Y-%m-%d %H:%M:%S").astimezone().isoformat()
firsts = [first_seen(l) for l in open(marks, encoding="utf-8")]
served = [l.rstrip("\n").split("\t")[1].removeprefix("服务：") for l in open(services, encoding="utf-8")]
def cell(text):
    if text[:1] in ("=", "+", "-", "@", "\t", "\r"):
        text = "'" + text
    if form == "tsv":
        return text.replace("\t", " ").replace("\r", " ").replace("\n", " ")
    return '"' + text.replace('"', '""') + '"' if any(c in text for c in ',"\r\n') else text
sep, end = ("\t", "\n") if form == "tsv" else (",", "\r\n")
out = "\ufeff" + sep.join(["IP地址", "MAC地址", "机器名", "连接速度", "厂商", "其他名称", "备注", "首次发现", "服务"]) + end
for row, maker, source, first, serves in zip(rows, makers, sources, firsts, served):
    own = source in ("NetBIOS", "mDNS")
    out += sep.join(cell(c) for c in [row[0], row[1], "" if own else row[2], row[3], maker, row[2] if own else "", "", first, serves]) + end
sys.stdout.buffer.write(out.encode("utf-8"))
PY
  }

  # The empty list: the menu opens (its entries' states are read in-process: Qt shows no popup on
  # the bus), nothing in it can be picked but the switch 检测服务, which the keyboard lands on
  # however far down it goes (turned off, then on again), and Ctrl+S opens no dialog.
  list_x=250 list_y=250
  settings="$work/config/ostrevalen/ostrevalen.ini"
  for keys in "Down Down Down Down Down|false" "Down|true"; do
    xdotool mousemove --window "$window" $list_x $list_y click 3
    expect "the empty list's menu opens" wait_windows 2
    # shellcheck disable=SC2086  # the keys, one word each
    xdotool key ${keys%|*} Return
    sleep 0.5
    xdotool key Escape
    wait_closed || true
    expect "nothing in the empty list's menu opens a window" [ "$(windows)" = 1 ]
    expect "the switch is what ${keys%|*} picked: now ${keys#*|} ($(tr '\n' ' ' <"$settings" 2>/dev/null))" \
      grep -qs "LookAtServices=${keys#*|}" "$settings"
  done
  xdotool mousemove --window "$window" $list_x $list_y click 1 key ctrl+s
  sleep 0.7
  expect "Ctrl+S on the empty list opens no dialog" [ "$(windows)" = 1 ]

  # A save in the middle of the sweep, before the host behind the slow link (its ARP answer takes a
  # second) is listed: the dialog opens in the home folder and takes a short name.
  read -r x y < <("$reader" button 开始扫描)
  xdotool mousemove "$x" "$y" click 1
  for _ in $(seq 100); do [ "$("$reader" rows | wc -l)" -ge 1 ] && break; sleep 0.02; done
  xdotool mousemove --window "$window" $list_x $list_y click 1 key ctrl+s
  wait_dialog || true
  xdotool key ctrl+a
  xdotool type --delay 2 mid.csv
  xdotool key Return
  for _ in $(seq 100); do [ -f "$work/home/mid.csv" ] && break; sleep 0.1; done
  wait_closed || true
  expect "saved in the middle of the sweep, into the home folder" [ -f "$work/home/mid.csv" ]

  # The sweep goes on to its end.
  for _ in $(seq 200); do
    summarised "$("$reader" status)" && [ "$("$reader" rows | wc -l)" -ge "$HOSTS" ] && break
    sleep 0.2
  done
  # The names' answers: a second at most after the last row (longer in a sanitizer build).
  for _ in $(seq 50); do
    "$reader" names >"$work/names"
    grep -q $'^192.168.0.41\t.' "$work/names" && grep -q $'^192.168.0.200\t' "$work/names" && break
    sleep 0.2
  done
  # The last row's own-name queries go out as the row is filled, once the kernel has resolved the
  # host behind the slow link (a second's round trip): the capture runs until they are on the wire,
  # and a second more for anything that should not be.
  for _ in $(seq 50); do
    [ "$(tcpdump -nn -r "$work/names.pcap" 2>/dev/null | grep -c ' > 192\.168\.0\.200\.')" -ge 2 ] && break
    sleep 0.1
  done
  sleep 1
  kill $capture 2>/dev/null || true
  wait $capture 2>/dev/null || true
  capture=
  "$reader" names >"$work/names"
  "$reader" rows >"$work/rows"
  expect "every host listed ($(wc -l <"$work/rows") rows)" [ "$(wc -l <"$work/rows")" = "$HOSTS" ]
  # The mid-sweep file: the rows listed so far, in order, a beginning of the whole list.
  mid_rows=$(python3 -c 'import sys; print(len(open(sys.argv[1], encoding="utf-8-sig").read().splitlines()) - 1)' "$work/home/mid.csv")
  # (A sanitizer build may take longer to open the dialog than the slow host takes to answer: there
  # the file need only be a beginning of the list.)
  expect "the mid-sweep file holds the rows so far ($mid_rows of $HOSTS), in the list's order" \
    python3 - "$work/home/mid.csv" "$work/rows" "${OSTREVALEN_SANITIZED:-}" <<'PY'
import sys
saved = [l.split(",")[:2] for l in open(sys.argv[1], encoding="utf-8-sig").read().splitlines()[1:]]
rows = [l.split("\t")[:2] for l in open(sys.argv[2], encoding="utf-8").read().splitlines()]
fewer = len(saved) < len(rows) or sys.argv[3] != ""
sys.exit(0 if 1 <= len(saved) and fewer and saved == rows[:len(saved)] else 1)
PY

  name_of() { awk -F'\t' -v ip="$1" '$1 == ip {print $2 "|" $3}' "$work/names"; }
  long=$(printf 'L%.0s' $(seq 60))…
  for want in "192.168.0.1|router.names.test|" "192.168.0.2|nas.names.test|" "192.168.0.3|客厅电视.lan|" \
      "192.168.0.4|Jörg-PC.lan|" "192.168.0.12|测试机|NetBIOS" "192.168.0.24|Jörgs-iPhone-🙂.local|mDNS" \
      "192.168.0.10|DESKTOP-7QK2|NetBIOS" \
      "192.168.0.11|FILESERVER|NetBIOS" "192.168.0.20|iphone.local|mDNS" "192.168.0.21|macbook-air.local|mDNS" \
      "192.168.0.22|printer.local|mDNS" "192.168.0.23|客厅电视.local|mDNS" "192.168.0.30|livingroom.local|mDNS" \
      "192.168.0.40|$long|mDNS" "192.168.0.41|bad?]0;owned??txt.local|mDNS" "192.168.0.42||" \
      "192.168.0.50||" "192.168.0.51||" "192.168.0.200||"; do
    ip=${want%%|*}
    got=$(name_of "$ip")
    expect "$ip's name cell: '${want#*|}' (got '$got')" [ "$got" = "${want#*|}" ]
  done
  expect "the program is still running" kill -0 "$app"
  # A maker as the registry writes it (the saved files below have it byte for byte too).
  "$reader" descriptions >"$work/makers"
  maker=$(awk -F'\t' '$1 == "192.168.0.51" {print $2}' "$work/makers")
  expect "a maker beyond GBK whole in the MAC cell's description ('$maker')" [ "$maker" = "BSH Hausgeräte GmbH" ]
  # The known devices' store keeps the names as whole as the list shows them (its write comes 1.5 s
  # after the sweep's end).
  stored_names() {
    python3 - "$work/data/ostrevalen/devices.sqlite" <<'PY'
import sqlite3, sys
try:
    db = sqlite3.connect(sys.argv[1], timeout=5)
    for row in db.execute("SELECT last_ip, last_name, name_source FROM devices"
                          " WHERE last_ip IN ('192.168.0.4', '192.168.0.24') ORDER BY last_ip"):
        print("|".join(row))
except sqlite3.Error:
    pass
PY
  }
  want_stored=$'192.168.0.24|Jörgs-iPhone-🙂.local|mDNS\n192.168.0.4|Jörg-PC.lan|DNS'
  for _ in $(seq 50); do [ "$(stored_names)" = "$want_stored" ] && break; sleep 0.1; done
  expect "the store keeps the names whole ($(stored_names | tr '\n' ' '))" [ "$(stored_names)" = "$want_stored" ]

  # On the wire: one query of each kind to each host without a DNS name, none to any other.
  tcpdump -nn -r "$work/names.pcap" 2>/dev/null | sed -n 's/.* > \(192\.168\.0\.[0-9]*\)\.\([0-9]*\): .*/\1 \2/p' \
    | sort | uniq -c | awk '{print $2, $3, $1}' >"$work/queries"
  expected_queries=$(for o in 10 11 12 20 21 22 23 24 30 40 41 42 50 51 200; do echo "192.168.0.$o 137 1"; echo "192.168.0.$o 5353 1"; done | sort)
  expect "one NetBIOS and one mDNS query to each host without a DNS name, none to others" \
    [ "$(sort "$work/queries")" = "$expected_queries" ]
  [ "$(sort "$work/queries")" = "$expected_queries" ] || tcpdump -tt -nn -r "$work/names.pcap" 2>/dev/null | head -40

  # The own names' rows: the name cell's tool tip, and Ctrl+C, which copies that name after the
  # speed and leaves the name column empty; the rows of the resolver's names beyond ASCII, copied
  # with the name in its place. Every name byte for byte as its owner wrote it.
  for case in "192.168.0.10|DESKTOP-7QK2|NetBIOS" "192.168.0.12|测试机|NetBIOS" \
      "192.168.0.24|Jörgs-iPhone-🙂.local|mDNS" "192.168.0.3|客厅电视.lan|" "192.168.0.4|Jörg-PC.lan|"; do
    IFS='|' read -r ip name source <<<"$case"
    row=$(select_row "$reader" "$work/rows" "$ip")
    if [ -n "$source" ]; then
      tip=$(hovered_tooltip "$reader" "$row" 2)
      expect "$ip: the own name's tool tip says where it came from ('$tip')" [ "$tip" = "$source" ]
      line=$(printf '%s\t%s\t\t%s\t%s' "$ip" "$(awk -F'\t' -v ip="$ip" '$1 == ip {print $2}' "$work/rows")" \
        "$(awk -F'\t' -v ip="$ip" '$1 == ip {print $4}' "$work/rows")" "$name")
    else
      line=$(printf '%s\t%s\t%s\t%s' "$ip" "$(awk -F'\t' -v ip="$ip" '$1 == ip {print $2}' "$work/rows")" \
        "$name" "$(awk -F'\t' -v ip="$ip" '$1 == ip {print $4}' "$work/rows")")
    fi
    mark_clipboard before
    xdotool key ctrl+c
    copied=before
    for _ in $(seq 50); do copied=$(xclip -o -selection clipboard 2>/dev/null || true); [ "$copied" != before ] && break; sleep 0.1; done
    expect "$ip: the copied row carries '$name' ${source:+last }('$copied')" [ "$copied" = "$line" ]
    xdotool mousemove --window "$window" 5 5
  done

  # 打开网页 on the printer's row, picked from the menu with the keyboard.
  row=$(select_row "$reader" "$work/rows" 192.168.0.22)
  read -r cx cy < <("$reader" cell "$row" 0)
  menu_at "$cx" "$cy"
  xdotool key Down Down Down Down Return
  for _ in $(seq 50); do [ -s "$work/opened" ] && break; sleep 0.1; done
  expect "打开网页 hands http://192.168.0.22/ to the opener ($(cat "$work/opened" 2>/dev/null))" \
    [ "$(cat "$work/opened" 2>/dev/null)" = "http://192.168.0.22/" ]
  wait_closed || true

  # Saving the whole list as CSV (Ctrl+S) and as TSV (the menu's last entry), each read back byte
  # for byte.
  for format in csv tsv; do
    if [ $format = csv ]; then
      xdotool mousemove --window "$window" $list_x $list_y click 1 key ctrl+s
      wait_dialog || true
      "$reader" fields >"$work/fields"
      expect "the dialog offers 192.168.0.0-扫描结果.csv ($(tr '\n' ' ' <"$work/fields"))" \
        grep -qx '192.168.0.0-扫描结果.csv' "$work/fields"
    else
      # The printer's row, whose 打开网页 answers, so that 保存列表… is the fifth entry.
      row=$(select_row "$reader" "$work/rows" 192.168.0.22)
      read -r cx cy < <("$reader" cell "$row" 0)
      menu_at "$cx" "$cy"
      xdotool key Down Down Down Down Down Return
    fi
    save_as "$work/saved/list.$format"
    wait_closed || true
    sleep 0.3
    expected_file "$format" >"$work/expected.$format"
    expect "the list saved as $format is the list, byte for byte" cmp -s "$work/expected.$format" "$work/saved/list.$format"
    cmp "$work/expected.$format" "$work/saved/list.$format" || true
    for case in "192.168.0.3|客厅电视.lan|" "192.168.0.4|Jörg-PC.lan|" "192.168.0.12||测试机" \
        "192.168.0.24||Jörgs-iPhone-🙂.local"; do
      IFS='|' read -r ip name own <<<"$case"
      expect "$format: $ip's row holds ${name:-$own} in UTF-8, byte for byte" \
        python3 - "$work/saved/list.$format" "$format" "$ip" "$name" "$own" <<'PY'
import os, sys
path, form, ip, name, own = (os.fsencode(a) for a in sys.argv[1:])
sep, end = (b"\t", b"\n") if form == b"tsv" else (b",", b"\r\n")
data = open(path, "rb").read()
data.decode("utf-8")  # strict: no byte that is no UTF-8
rows = [line.split(sep) for line in data.split(end) if line.startswith(ip + sep)]
sys.exit(0 if len(rows) == 1 and rows[0][2] == name and rows[0][5] == own else 1)
PY
    done
  done

  # Where the save cannot be written: a box with the reason, and the earlier file as it was.
  mkdir -p "$work/ro" "$work/full"
  mount -t tmpfs -o size=1m tmpfs "$work/ro"
  echo earlier >"$work/ro/list.csv"
  mount -o remount,ro "$work/ro"
  mount -t tmpfs -o size=64k tmpfs "$work/full"
  echo earlier >"$work/full/list.csv"
  dd if=/dev/zero of="$work/full/filler" bs=4k 2>/dev/null || true
  for case in "ro|只能读取" "full|磁盘空间已满"; do
    folder=${case%%|*} reason=${case#*|}
    xdotool mousemove --window "$window" $list_x $list_y click 1 key ctrl+s
    save_as "$work/$folder/list.csv"
    sleep 0.5
    # The dialog asks first whether to replace the earlier file: yes.
    for _ in $(seq 20); do "$reader" boxes | grep -q '替换\|replace' && break; sleep 0.1; done
    "$reader" boxes >>"$work/boxes"
    xdotool key alt+y
    sleep 0.3
    box=
    for _ in $(seq 50); do box=$("$reader" boxes | grep '保存列表失败\|没有保存' || true); [ -n "$box" ] && break; sleep 0.1; done
    expect "$folder: a box says why ('$box')" grep -q "$reason" <<<"$box"
    xdotool key Return
    wait_closed || true
    expect "$folder: the earlier file is as it was" [ "$(cat "$work/$folder/list.csv")" = earlier ]
    expect "$folder: no temporary file is left" [ -z "$(find "$work/$folder" -name '.list.csv.*')" ]
  done
  expect "the list is as it was after the failed saves" [ "$("$reader" rows)" = "$(cat "$work/rows")" ]

  # The header's brand label: its whole text, wider than the 104 pixels it was described with.
  read -r bx by bw bh < <("$reader" label Kestrune软件)
  expect "the brand label is as wide as its text (${bw} px)" [ "${bw:-0}" -gt 130 ]
  [ -z "$screenshot" ] || import -display "$DISPLAY" -window root "$screenshot"
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/boxes" "$work/app.log" 2>/dev/null; exit 1; }
  exit 0
fi

program=$1
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
export OSTREVALEN_LAB_NAMES=${OSTREVALEN_LAB_NAMES:?the lab_names program}
export OSTREVALEN_LAB_TCP=${OSTREVALEN_LAB_TCP:?the lab_tcp program}
. "$top/tests/support/atspi.sh"
run_on_bus_in_lab $lab "$top/tests/lab/names.hosts" "$0" --inside "$program" "${2:-}"
