#!/usr/bin/env bash
# Times full rows (address, MAC, name and speed) on a 200-host lab where every host answers echo and
# has a reverse name, side by side with `nmap -sn` and its reverse lookups; then the cost of hosts
# that ignore echo, on a small lab with k of them. Runs inside the project's own test network only.
# Needs root, a build in build/, and Debian's nmap.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostp
build=${BUILD_DIR:-$top/build}
command -v nmap >/dev/null || apt-get install -y -qq nmap >/dev/null
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo"
work=$(mktemp -d)
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT

ours() {  # workers
  OSTREVALEN_BENCH_WORKERS=$1 QT_QPA_PLATFORM=offscreen "$top/tests/lab/in-lab.sh" $lab root \
    "$build/bin/e2e_tests" --gtest_also_run_disabled_tests --gtest_filter='DISABLED_Bench.SweepTime' 2>&1 |
    sed -n 's/^BENCH //p'
}
seconds_of() { sed -n 's/.* seconds=\([0-9.]*\).*/\1/p'; }
timed() { local s e; s=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; e=$(date +%s.%N); echo "$e - $s" | bc; }

# Every host named, host 1 serving the names.
awk '!/^#/ && NF {flags = "name=h" $1 ".lab.test"; if ($1 == 1) flags = "dns," flags; print $1, $2, flags}' \
  "$top/tests/lab/large.hosts" > "$work/named.hosts"
"$top/tests/lab/lab.sh" up $lab "$work/named.hosts"
ns=$("$top/tests/lab/lab.sh" ns $lab)
ip netns exec "$ns" ip neigh flush all
# Three runs at 255 workers: the figure moves by a few milliseconds from run to run.
o255=""
for run in 1 2 3; do
  o255="$o255$(ours 255 | seconds_of)s "; ip netns exec "$ns" ip neigh flush all
done
o50=$(ours 50); ip netns exec "$ns" ip neigh flush all
nm=$(timed ip netns exec "$ns" nmap -sn 192.168.0.0/24)
named=$(ip netns exec "$ns" nmap -sn 192.168.0.0/24 | grep -c 'for h[0-9]*\.lab\.test' || true)
echo "full rows, 200 named hosts: ostrevalen 255 workers: $o255"
echo "full rows, 200 named hosts: ostrevalen 50 workers:  $o50"
echo "nmap -sn (with reverse lookups): ${nm}s, names found: $named"
first255=${o255%%s *}
echo "ratio 255 workers (first run) / nmap: $(echo "scale=2; $first255 / $nm" | bc)   50 workers / nmap: $(echo "scale=2; $(echo "$o50" | seconds_of) / $nm" | bc)"

# k hosts of a 20-host lab ignore echo; each costs the echo's wait of 3 s on the window's thread.
# With 255 workers every address is handed out at once, so nothing else stands in the way.
for k in 0 1 2 3; do
  awk -v k=$k '!/^#/ && NF && n < 20 {n++; print $1, $2, (n <= k ? "noecho" : "")}' "$top/tests/lab/large.hosts" > "$work/silent.hosts"
  "$top/tests/lab/lab.sh" up $lab "$work/silent.hosts"
  t=$(ours 255 | seconds_of)
  if [ $k = 0 ]; then base=$t; echo "k=0 echo-silent hosts: ${t}s"; continue; fi
  echo "k=$k echo-silent hosts: ${t}s = $(echo "scale=4; $t / ($k * 3.0)" | bc) x (k x 3.0 s);" \
    "above k=0: $(echo "scale=4; ($t - $base) / ($k * 3.0)" | bc) x"
done
