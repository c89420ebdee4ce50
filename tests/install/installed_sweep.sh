#!/usr/bin/env bash
# The installed program as an ordinary user gets it, on the project's test network: started by
# nobody in a real X window (Xvfb) inside the lab's scanner namespace, where ping sockets are not
# allowed, with the package's file capability on its raw-socket helper and a style plugin of the
# user's own on QT_PLUGIN_PATH (the one the tests build: it walks the window's descriptors for raw
# sockets and tries to use them). The window holds no capability in any set and no packet or raw
# socket, at start and through the sweep; the helper holds no capability, with no_new_privs and a
# seccomp filter; the start button sweeps every lab host with its MAC over the helper's packet
# socket (no datagram to the discard port, which would start the kernel's own resolution, on the
# wire), every host that answers echo with a figure; nothing of the plugin's is on the wire; the
# close button ends it with 0.
#   installed_sweep.sh PROGRAM PLUGINS  (as root; OSTREVALEN_LAB_RESPONDER names the lab's responder;
#                                        PLUGINS: the folder of the tests' style plugin, or "" to
#                                        leave the plugin out)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostin
if [ "${1:-}" = --inside ]; then
  program=$2 expected=$3 plugins=$4
  work=$(mktemp -d /tmp/ostrevalen-installed.XXXXXX)
  trap 'kill ${app:-} ${bus:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
  . "$top/tests/support/xvfb.sh"
  . "$top/tests/support/atspi.sh"
  start_xvfb "$work/xvfb.log"
  start_accessibility_bus "$work/atspi.log"
  printf '#!/bin/sh\nexit 0\n' > "$work/xdg-open"
  chmod +x "$work/xdg-open"
  reader=$top/tools/window_reader.py
  probe=()
  [ -n "$plugins" ] && probe=(QT_PLUGIN_PATH="$plugins" QT_STYLE_OVERRIDE=probe)
  PATH="$work:$PATH" QT_QPA_PLATFORM=xcb env "${probe[@]}" "$program" >"$work/app.log" 2>&1 &
  app=$!
  for _ in $(seq 100); do "$reader" button 开始扫描 >/dev/null 2>&1 && break; sleep 0.2; done
  passed=0 failed=0
  expect() {
    local what=$1
    shift
    if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
  }
  caps=$(grep -E '^Cap(Eff|Prm|Inh|Amb):' /proc/$app/status | tr -s '\t\n' '  ')
  expect "no capability in any set once the window is up ($caps)" \
    [ "$(grep -cE '^Cap(Eff|Prm|Inh|Amb):[[:space:]]+0000000000000000$' /proc/$app/status)" = 4 ]
  helper=$(pgrep -P "$app" -x raw-helper || true)
  expect "the raw-socket helper runs" [ -n "$helper" ]
  sandbox=$(grep -E '^(Cap(Eff|Prm|Inh|Amb)|NoNewPrivs|Seccomp):' /proc/${helper:-0}/status 2>/dev/null | tr -s '\t\n' '  ')
  expect "the helper holds no capability, with no_new_privs and seccomp ($sandbox)" \
    [ "$sandbox" = "CapInh: 0000000000000000 CapPrm: 0000000000000000 CapEff: 0000000000000000 CapAmb: 0000000000000000 NoNewPrivs: 1 Seccomp: 2 " ]
  walks_before=$(awk 'NR == 2 {print $2}' "$XDG_RUNTIME_DIR/style-probe.txt" 2>/dev/null || true)
  sweep_and_wait "$reader" "$expected"
  "$reader" rows >"$work/all-rows"
  cut -f1,2 "$work/all-rows" | sort >"$work/rows"
  expect "every lab host with its MAC, once ($(wc -l <"$work/rows") rows)" diff -u "$OSTREVALEN_EXPECTED_ROWS" "$work/rows"
  no_echo=$(awk -F'\t' '$4 == "No" {print $1}' "$work/all-rows" | sort | tr '\n' ' ')
  expect "an echo figure for every host but those that ignore echo (No: $no_echo)" [ "$no_echo" = "$OSTREVALEN_EXPECTED_NO_ECHO" ]
  if [ -n "$plugins" ]; then
    read -r _ walks _ packet _ raw < <(sed -n 2p "$XDG_RUNTIME_DIR/style-probe.txt")
    expect "the plugin walked the window's descriptors through the sweep ($walks_before, then $walks walks)" [ "$walks" -gt "${walks_before:-0}" ]
    expect "no packet or raw socket in the window's process (packet $packet, raw $raw)" [ "$packet:$raw" = 0:0 ]
  else
    echo "skipped: the style plugin (a sanitizer build's cannot be loaded into the package's program)"
  fi
  window=$(find_window)
  xdotool mousemove --window "$window" 77 458 click 1
  code=0
  for _ in $(seq 100); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
  wait "$app" || code=$?
  app=
  expect "the close button ends it with 0 (exit $code)" [ "$code" = 0 ]
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$work/app.log"; exit 1; }
  exit 0
fi

program=$1 plugins=$2
[ "$(id -u)" = 0 ] || { echo "skipped: the test network needs root" >&2; exit 77; }
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/small.hosts"
work=$(mktemp -d /tmp/ostrevalen-installed-outside.XXXXXX)
trap 'kill ${capture:-} 2>/dev/null || true; "$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)
"$top/tests/lab/lab.sh" hosts $lab | awk '{print $1 "\t" $2}' | sort >"$work/expected"
no_echo=$("$top/tests/lab/lab.sh" hosts $lab | awk '$3 ~ /noecho/ {print $1}' | sort | tr '\n' ' ')
chmod 755 "$work"
chmod 644 "$work/expected"
ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
# What leaves the scanner: datagrams to the discard port, and the plugin's frame or forged datagram.
ip netns exec "$ns" tcpdump -i eth0 -Q out --immediate-mode -n -U -w "$work/out.pcap" \
  'udp dst port 9 or ether proto 0x88b5 or src host 192.168.0.77' >/dev/null 2>&1 &
capture=$!
sleep 0.5
home=$(mktemp -d /tmp/ostrevalen-home.XXXXXX)
chown nobody "$home"
status=0
ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups \
  env HOME="$home" XDG_RUNTIME_DIR="$home" OSTREVALEN_EXPECTED_ROWS="$work/expected" OSTREVALEN_EXPECTED_NO_ECHO="$no_echo" \
  dbus-run-session -- "$0" --inside "$program" "$(wc -l <"$work/expected")" "$plugins" || status=$?
rm -rf "$home"
sleep 1
kill $capture; wait $capture 2>/dev/null || true
capture=
triggers=$(tcpdump -n -r "$work/out.pcap" 'udp dst port 9' 2>/dev/null | wc -l)
if [ "$triggers" = 0 ]; then echo "ok: no datagram of the kernel's path on the wire"; else echo "FAIL: $triggers datagrams to port 9"; status=1; fi
foreign=$(tcpdump -n -r "$work/out.pcap" 'ether proto 0x88b5 or src host 192.168.0.77' 2>/dev/null | wc -l)
if [ "$foreign" = 0 ]; then echo "ok: nothing of the plugin's on the wire"; else echo "FAIL: $foreign frames of the plugin's"; status=1; fi
exit $status
