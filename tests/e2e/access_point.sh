#!/usr/bin/env bash
# The sweeps of AccessPoint.* in the lab behind an access point, as root (the packet socket) and as
# an ordinary user (the kernel's resolution), each followed by what the access point's link sent
# toward its hosts and dropped: the drops are the frames a real access point would have lost. Then
# BusyNetwork.* the kernel's way, on a neighbour table emptied first (what the flood leaves in it is
# that test's own).
#   access_point.sh LAB E2E_TESTS
set -uo pipefail
lab=$1 tests=$2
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
exit $status
