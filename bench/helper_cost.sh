#!/usr/bin/env bash
# The cost of one request over the pair to the raw-socket helper, inside a small lab as root
# (tests/e2e/helper_request_cost.cpp says what it times).
#   bench/helper_cost.sh [COUNT]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
lab=${OSTREVALEN_LAB_PREFIX:-}ostc
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo" OSTREVALEN_LAB_BEACON="$build/bin/lab_beacon_arp"
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/small.hosts" >/dev/null
trap '"$top/tests/lab/lab.sh" down $lab' EXIT
"$top/tests/lab/in-lab.sh" $lab root "$build/bin/helper_request_cost" "$build/lib/ostrevalen/raw-helper" "${1:-20000}"
