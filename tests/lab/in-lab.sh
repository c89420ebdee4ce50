#!/usr/bin/env bash
# Runs a command inside the lab's scanner namespace, as root or as an ordinary user without any
# capability. Exits 77 (skipped) where the lab cannot exist: without root.
#   in-lab.sh LAB root|nobody|nobody+net_raw COMMAND...
# nobody+net_raw runs a copy of the program in a tree of its own whose raw-socket helper carries the
# cap_net_raw file capability as the package gives it (permitted, not effective), as an ordinary
# user whose bounding set keeps only that one. The program itself carries none.
# With OSTREVALEN_LAB_ECHO=forbidden the scanner namespace allows no ping sockets for the run, so an
# ordinary user there has no way to send an echo.
# With OSTREVALEN_LAB_REACHABLE_MS the scanner's kernel holds a neighbour entry confirmed for only
# about that long (half to one and a half times it) for the run, instead of 15 to 45 s.
set -euo pipefail
lab=$1 user=$2
shift 2
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
ns="${lab}-scan"
# grep reads the whole list: with -q it would stop at the match, and the listing, cut off with
# hundreds of namespaces still to print, would fail the pipe.
ip netns list | awk '{print $1}' | grep -x "$ns" >/dev/null || { echo "in-lab.sh: no lab $lab" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
hosts=$(mktemp /tmp/ostrevalen-lab-hosts.XXXXXX)
"$here/lab.sh" hosts "$lab" > "$hosts"
chmod 644 "$hosts"
export OSTREVALEN_LAB_NS=$ns OSTREVALEN_LAB_HOSTS=$hosts OSTREVALEN_LAB=$lab OSTREVALEN_LAB_SCRIPT=$here/lab.sh
status=0
restore=()
trap 'for setting in "${restore[@]}"; do ip netns exec "$ns" sysctl -qw "$setting"; done' EXIT
if [ "${OSTREVALEN_LAB_ECHO:-}" = forbidden ]; then
  ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
  restore+=("net.ipv4.ping_group_range=0 2147483647")
fi
if [ -n "${OSTREVALEN_LAB_REACHABLE_MS:-}" ]; then
  setting=net.ipv4.neigh.eth0.base_reachable_time_ms
  restore+=("$setting=$(ip netns exec "$ns" sysctl -n "$setting")")
  ip netns exec "$ns" sysctl -qw "$setting=$OSTREVALEN_LAB_REACHABLE_MS"
fi
if [ "$user" = root ]; then
  # The known devices of the sweeps, in a folder of the run's own (unless the caller names one) and
  # not in root's home.
  data=
  [ -n "${XDG_DATA_HOME:-}" ] || { data=$(mktemp -d /tmp/ostrevalen-data.XXXXXX); export XDG_DATA_HOME=$data; }
  ip netns exec "$ns" "$@" || status=$?
  [ -z "$data" ] || rm -rf "$data"
else
  runtime=$(mktemp -d /tmp/ostrevalen-runtime.XXXXXX)
  chown nobody "$runtime"
  bounding=-all
  if [ "$user" = nobody+net_raw ]; then
    program=$1
    shift
    # The program finds its libraries and its helper in ../lib/ostrevalen beside itself.
    libraries=$(cd "$(dirname "$program")/../lib/ostrevalen" && pwd)
    tree=$(mktemp -d "$(dirname "$libraries")/../net_raw.XXXXXX")
    mkdir -p "$tree/bin" "$tree/lib/ostrevalen"
    cp "$program" "$tree/bin/"
    ln -s "$libraries"/*.so "$tree/lib/ostrevalen/"
    cp "$libraries/raw-helper" "$tree/lib/ostrevalen/"
    setcap cap_net_raw+p "$tree/lib/ostrevalen/raw-helper"
    chmod -R a+rX "$tree"
    set -- "$tree/bin/$(basename "$program")" "$@"
    bounding=-all,+net_raw
    # The frames the scanner sends, captured outside its process: nothing in it may hold a packet
    # socket, the tests' own capture included.
    capture=$tree/outgoing.pcap
    ip netns exec "$ns" tcpdump -i eth0 -Q out --immediate-mode -U -s 2048 -Z root -w "$capture" >/dev/null 2>&1 &
    dumper=$!
    for _ in $(seq 100); do [ -s "$capture" ] && break; sleep 0.1; done
    if [ ! -s "$capture" ]; then
      echo "in-lab.sh: the capture of the scanner's frames did not start" >&2
      kill "$dumper" 2>/dev/null || true
      exit 1
    fi
    chmod 644 "$capture"
    export OSTREVALEN_LAB_CAPTURE=$capture
  fi
  ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=$bounding \
    env -u XDG_DATA_HOME HOME="$runtime" XDG_RUNTIME_DIR="$runtime" "$@" || status=$?
  if [ "$user" = nobody+net_raw ]; then
    kill "$dumper" 2>/dev/null || true
    wait "$dumper" 2>/dev/null || true
    rm -rf "$tree"
  fi
  rm -rf "$runtime"
fi
rm -f "$hosts"
exit $status
