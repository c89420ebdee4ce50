#!/usr/bin/env bash
# The default sweep of a typical network, side by side in one run: a lab like a home or small
# office (tests/lab/sparse.hosts: 20 hosts spread over the /24, some named, all answering echo).
# Contenders: Ostrevalen with 50 workers (the default) and 255, with CAP_NET_RAW (root, whose
# capabilities the program drops after opening its sockets) and without (nobody: the kernel
# resolves), `nmap -sn --system-dns` and `arp-scan`. Each is timed the same way, on the wire inside
# the scanner's namespace: from its first ARP request to the last frame of its sweep (ARP, ICMP or
# DNS) until its list was complete (Ostrevalen: every row full; the others: the tool has ended).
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
  ip netns exec "$ns" ip neigh flush all
  ip netns exec "$ns" tcpdump -i eth0 -n -tt -U -w "$work/$name.pcap" 'arp or icmp or port 53' >/dev/null 2>&1 &
  local capture=$!
  sleep 0.5
  "$@" >"$work/$name.out" 2>&1 || true
  sleep 0.3
  kill $capture; wait $capture 2>/dev/null || true
  tcpdump -n -tt -r "$work/$name.pcap" 2>/dev/null | awk '
    / ARP, Request who-has / && / tell 192\.168\.0\.250/ && first == "" {first = $1}
    first != "" {last = $1}
    END {if (first == "") print "none"; else printf "%.3f\n", last - first}'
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
arp_wire=$(on_the_wire arp-scan ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
arp_found=$(grep -cE '^192\.168\.0\.[0-9]+\s' "$work/arp-scan.out" || true)

printf '%-46s %s\n' "contender (20 hosts spread over the /24)" "first ARP request to the last frame"
printf '%-46s %ss  (%s)\n' "ostrevalen, 50 workers (default), CAP_NET_RAW" "${wire[50-root]}" "${rows[50-root]}"
printf '%-46s %ss  (%s)\n' "ostrevalen, 255 workers, CAP_NET_RAW" "${wire[255-root]}" "${rows[255-root]}"
printf '%-46s %ss  (%s)\n' "ostrevalen, 50 workers (default), no capability" "${wire[50-nobody]}" "${rows[50-nobody]}"
printf '%-46s %ss  (%s)\n' "ostrevalen, 255 workers, no capability" "${wire[255-nobody]}" "${rows[255-nobody]}"
printf '%-46s %ss  (hosts up: %s)\n' "nmap -sn --system-dns" "$nmap_wire" "$nmap_found"
printf '%-46s %ss  (hosts: %s)\n' "arp-scan" "$arp_wire" "$arp_found"
awk -v ours="${wire[50-root]}" -v nmap="$nmap_wire" 'BEGIN {printf "ratio default (50 workers, CAP_NET_RAW) / nmap: %.2f\n", ours / nmap}'
