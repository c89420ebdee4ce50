#!/usr/bin/env bash
# The default sweep of a typical network, side by side in one run: a lab like a home or small
# office (tests/lab/sparse.hosts: 20 hosts spread over the /24, some named, all answering echo).
# Contenders: Ostrevalen with 50 workers (the default) and 255, with CAP_NET_RAW (root, whose
# capabilities the program drops after opening its sockets) and without (nobody: the kernel
# resolves), `nmap -sn --system-dns` and `arp-scan`. Each is timed the same way, on the wire inside
# the scanner's namespace: from its first ARP request to the last answer it received (an ARP reply,
# an echo reply or a DNS answer), the moment its list had everything in it. Also shown: when the
# list was complete for its user (Ostrevalen: the press to the last full row; the others: the
# tool's run, as they print their list at the end).
# Needs root and a build in build/; installs Debian's nmap and arp-scan when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=osts
build=${BUILD_DIR:-$top/build}
for tool in arp-scan nmap; do command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null; done
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo"
work=$(mktemp -d)
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/sparse.hosts"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)

# Runs a contender with a capture of the scanner's link around it; prints its wire time in seconds.
on_the_wire() {  # name command...
  local name=$1
  shift
  # Hosts probe the scanner some 5 s after an earlier run last spoke to them, and each probe leaves
  # an unconfirmed entry that the kernel path would re-probe only after its own delay: let them
  # come, then start from an empty table.
  sleep 6
  ip netns exec "$ns" ip neigh flush all
  ip netns exec "$ns" tcpdump -i eth0 --immediate-mode -n -U -w "$work/$name.pcap" 'arp or icmp or port 53' >/dev/null 2>&1 &
  local capture=$!
  sleep 0.5
  "$@" >"$work/$name.out" 2>&1 || true
  sleep 1  # what the tool sent last reaches the capture file
  kill $capture; wait $capture 2>/dev/null || true
  tcpdump -n -tt -r "$work/$name.pcap" 2>/dev/null | awk '
    / ARP, Request who-has / && / tell 192\.168\.0\.250/ && first == "" {first = $1}
    first != "" && (/ ARP, Reply / || / ICMP echo reply/ || /\.53 > 192\.168\.0\.250\./) {last = $1}
    END {if (first == "" || last == "") print "none"; else printf "%.3f\n", last - first}'
}

# The run of a command in seconds.
run_time() {  # command...
  local started
  started=$(date +%s.%N)
  "$@" >"$work/run.out" 2>&1 || true
  awk -v now="$(date +%s.%N)" -v then="$started" 'BEGIN {printf "%.3f\n", now - then}'
}

ours() {  # workers user
  OSTREVALEN_BENCH_WORKERS=$1 QT_QPA_PLATFORM=offscreen "$top/tests/lab/in-lab.sh" $lab "$2" \
    "$build/bin/e2e_tests" --gtest_also_run_disabled_tests --gtest_filter='DISABLED_Bench.SweepTime'
}

declare -A wire rows
for run in "50 root" "255 root" "50 nobody" "255 nobody"; do
  set -- $run
  wire[$1-$2]=$(on_the_wire "ours-$1-$2" ours "$1" "$2")
  rows[$1-$2]=$(sed -n 's/^BENCH //p' "$work/ours-$1-$2.out")
done
nmap_wire=$(on_the_wire nmap ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24)
nmap_found=$(grep -c 'Host is up' "$work/nmap.out" || true)
ip netns exec "$ns" ip neigh flush all
nmap_run=$(run_time ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24)
arp_wire=$(on_the_wire arp-scan ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
arp_found=$(grep -cE '^192\.168\.0\.[0-9]+\s' "$work/arp-scan.out" || true)
ip netns exec "$ns" ip neigh flush all
arp_run=$(run_time ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
seconds_of() { sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$1"; }

printf '%-48s %-10s %-10s %s\n' "contender (20 hosts spread over the /24)" "wire" "complete" "found"
for run in "50-root|50 workers (default), CAP_NET_RAW" "255-root|255 workers, CAP_NET_RAW" \
  "50-nobody|50 workers (default), no capability" "255-nobody|255 workers, no capability"; do
  key=${run%%|*}
  printf '%-48s %-10s %-10s %s\n' "ostrevalen, ${run#*|}" "${wire[$key]}s" "$(seconds_of "${rows[$key]}")s" \
    "$(sed -n 's/.*rows=\([0-9]*\).*/\1 rows (the scanner itself is one)/p' <<<"${rows[$key]}")"
done
printf '%-48s %-10s %-10s %s\n' "nmap -sn --system-dns" "${nmap_wire}s" "${nmap_run}s" "$nmap_found hosts up"
printf '%-48s %-10s %-10s %s\n' "arp-scan" "${arp_wire}s" "${arp_run}s" "$arp_found hosts"
awk -v ours="${wire[50-root]}" -v nmap="$nmap_wire" 'BEGIN {printf "on the wire, default (50 workers, CAP_NET_RAW) / nmap: %.2f\n", ours / nmap}'
