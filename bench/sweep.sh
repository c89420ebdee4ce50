#!/usr/bin/env bash
# Times a full sweep of a 200-host lab against arp-scan and nmap, side by side in one run, inside
# the project's own test network. Needs root, a build in build/, and Debian's arp-scan and nmap.
# Prints one line per contender and the ratios.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostb
build=${BUILD_DIR:-$top/build}
for tool in arp-scan nmap; do command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null; done
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/large.hosts"
trap '"$top/tests/lab/lab.sh" down $lab' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)


# The test harness around the real window measures from the press to the last row and its own
# peak memory, which includes the program's.
ours() {  # workers user
  OSTREVALEN_BENCH_WORKERS=$1 QT_QPA_PLATFORM=offscreen "$top/tests/lab/in-lab.sh" $lab "$2" \
    "$build/bin/e2e_tests" --gtest_also_run_disabled_tests --gtest_filter='DISABLED_Bench.SweepTime' 2>&1 |
    sed -n 's/^BENCH //p'
}
timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc; }

ip netns exec "$ns" ip neigh flush all
o255=$(ours 255 root); ip netns exec "$ns" ip neigh flush all
o50=$(ours 50 root); ip netns exec "$ns" ip neigh flush all
ou=$(ours 255 nobody); ip netns exec "$ns" ip neigh flush all
arp=$(timed ip netns exec "$ns" arp-scan -q -I eth0 192.168.0.0/24); ip netns exec "$ns" ip neigh flush all
nm=$(timed ip netns exec "$ns" nmap -sn -n 192.168.0.0/24)
echo "ostrevalen 255 workers: $o255" | tr '\n' ' '; echo
echo "ostrevalen 50 workers:  $o50" | tr '\n' ' '; echo
echo "ostrevalen 255 workers, unprivileged: $ou" | tr '\n' ' '; echo
echo "arp-scan: ${arp}s   nmap -sn -n: ${nm}s"
s255=$(echo "$o255" | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p'); s50=$(echo "$o50" | sed -n 's/.* seconds=\([0-9.]*\).*/\1/p')
echo "ratio 255 workers / nmap: $(echo "scale=2; $s255 / $nm" | bc)   50 workers / nmap: $(echo "scale=2; $s50 / $nm" | bc)"
