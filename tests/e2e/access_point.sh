#!/usr/bin/env bash
# The sweeps of AccessPoint.* in the lab behind an access point, as root (the packet socket) and as
# an ordinary user (the kernel's resolution), each followed by what the access point's link sent
# toward its hosts and dropped: the drops are the frames a real access point would have lost. Then
# BusyNetwork.* the kernel's way, on a neighbour table emptied first (what the flood leaves in it is
# that test's own). Last, DenseAccessPoint.* as root in a lab of its own, DENSE_LAB: the dense lab's
# 200 hosts (tests/lab/large.hosts, named) all behind the harsh access point but the DNS server, the
# look at each host's services on, as a user has it.
#   access_point.sh LAB DENSE_LAB E2E_TESTS
set -uo pipefail
lab=$1 dense=$2 tests=$3
here=$(cd "$(dirname "$0")/../lab" && pwd)
status=0
for user in root nobody; do
  before=$("$here/lab.sh" drops "$lab")
  "$here/in-lab.sh" "$lab" "$user" "$tests" --gtest_filter='AccessPoint.*'
  code=$?
  [ $code = 77 ] && exit 77
  [ $code = 0 ] || status=1
  echo "as $user, the access point's link before: ${before:-none}; after: $("$here/lab.sh" drops "$lab")"
done
ip netns exec "$("$here/lab.sh" ns "$lab")" ip neigh flush all
"$here/lab.sh" hostile "$lab" 14 30 busy
OSTREVALEN_LAB_FLOODING=1 "$here/in-lab.sh" "$lab" nobody "$tests" --gtest_filter='BusyNetwork.*' || status=1

work=$(mktemp -d)
trap '"$here/lab.sh" down "$dense"; rm -rf "$work"' EXIT
awk '!/^#/ && NF {print $1, $2, ($1 == 1 ? "dns," : "ap=harsh,") "name=h" $1 ".lab.test"}' "$here/large.hosts" >"$work/hosts"
# A configuration of its own, empty: the defaults, as a user has them before changing any.
mkdir -p "$work/config"
"$here/lab.sh" up "$dense" "$work/hosts" || exit 1
# Some 5 s after a host first replies to the scanner, its kernel confirms the scanner's address, and
# the timers of all the hosts end in one tick of the kernel's timer wheel: the scanner's kernel then
# answers some 130 of them at once, which overflows the link whatever the sweep sends. The hosts wait
# a minute for it here, past the test's end, so that the drops counted are the sweep's and its
# looks'.
for host in $("$here/lab.sh" hosts "$dense" | awk '$3 ~ /ap=/ {sub(/.*\./, "", $1); print $1}'); do
  ip netns exec "$dense-h$host" sysctl -qw net.ipv4.neigh.eth0.delay_first_probe_time=60
done
XDG_CONFIG_HOME=$work/config OSTREVALEN_SETTLE_MS=1000 "$here/in-lab.sh" "$dense" root "$tests" \
  --gtest_filter='DenseAccessPoint.*' || status=1
echo "the dense lab's access point: $("$here/lab.sh" drops "$dense")"
exit $status
