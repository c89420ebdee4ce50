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
lab=${OSTREVALEN_LAB_PREFIX:-}osts
build=${BUILD_DIR:-$top/build}
for tool in arp-scan nmap; do command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null; done
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo"
work=$(mktemp -d)
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/sparse.hosts"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)

. "$top/bench/common.sh"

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
