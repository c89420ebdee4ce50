#!/usr/bin/env bash
# Runs a command inside the lab's scanner namespace, as root or as an ordinary user without any
# capability. Exits 77 (skipped) where the lab cannot exist: without root.
#   in-lab.sh LAB root|nobody|nobody+net_raw COMMAND...
# nobody+net_raw runs a copy of the program (beside it, so that it finds its libraries) that carries
# the cap_net_raw file capability as the package gives it (permitted, not effective), as an
# ordinary user whose bounding set keeps only that one.
# With OSTREVALEN_LAB_ECHO=forbidden the scanner namespace allows no ping sockets for the run, so an
# ordinary user there has no way to send an echo.
set -euo pipefail
lab=$1 user=$2
shift 2
if [ "$(id -u)" != 0 ]; then echo "skipped: the test network needs root" >&2; exit 77; fi
ns="${lab}-scan"
ip netns list | awk '{print $1}' | grep -qx "$ns" || { echo "in-lab.sh: no lab $lab" >&2; exit 1; }
here=$(cd "$(dirname "$0")" && pwd)
hosts=$(mktemp /tmp/ostrevalen-lab-hosts.XXXXXX)
"$here/lab.sh" hosts "$lab" > "$hosts"
chmod 644 "$hosts"
export OSTREVALEN_LAB_NS=$ns OSTREVALEN_LAB_HOSTS=$hosts OSTREVALEN_LAB=$lab OSTREVALEN_LAB_SCRIPT=$here/lab.sh
status=0
if [ "${OSTREVALEN_LAB_ECHO:-}" = forbidden ]; then
  ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="1 0"
  trap 'ip netns exec "$ns" sysctl -qw net.ipv4.ping_group_range="0 2147483647"' EXIT
fi
if [ "$user" = root ]; then
  ip netns exec "$ns" "$@" || status=$?
else
  runtime=$(mktemp -d /tmp/ostrevalen-runtime.XXXXXX)
  chown nobody "$runtime"
  bounding=-all
  if [ "$user" = nobody+net_raw ]; then
    program=$1
    shift
    cp "$program" "$program-net_raw"
    setcap cap_net_raw+p "$program-net_raw"
    set -- "$program-net_raw" "$@"
    bounding=-all,+net_raw
  fi
  ip netns exec "$ns" setpriv --reuid=nobody --regid=nogroup --clear-groups --inh-caps=-all --bounding-set=$bounding \
    env HOME="$runtime" XDG_RUNTIME_DIR="$runtime" "$@" || status=$?
  [ "$user" = nobody+net_raw ] && rm -f "$1"
  rm -rf "$runtime"
fi
rm -f "$hosts"
exit $status
