#!/usr/bin/env bash
# Late answers and what they cost. First the slow lab (tests/lab/slow.hosts: links of 300 ms to 2 s
# round trips, hosts that answer ARP only at beacons 307 ms and 1024 ms apart, and one whose 4 s
# round trip no sweep waits for), RUNS times (5) each in turn: Ostrevalen's default sweep as root,
# `nmap -sn --system-dns` and `arp-scan`, with the hosts each found and its time. Then the sparse
# lab (tests/lab/sparse.hosts) and the dense one (tests/lab/large.hosts, every host named), this
# build and another (a build of an earlier commit, made with scripts/build into a folder of its
# own) taking turns, at the default 50 workers: the press to the last full row, the wire time
# (bench/common.sh) and the ARP requests the sweep put on the wire; nmap's run on the sparse lab
# beside them.
#   bench/late_listening.sh OTHER_BUILD_DIR
# Needs root; installs Debian's nmap and arp-scan when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
other=${1:?usage: bench/late_listening.sh OTHER_BUILD_DIR}
lab=${OSTREVALEN_LAB_PREFIX:-}ostn
build=${BUILD_DIR:-$top/build}
runs=${RUNS:-5}
for tool in arp-scan nmap; do command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null; done
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo"
export OSTREVALEN_LAB_BEACON="$build/bin/lab_beacon_arp"
work=$(mktemp -d)
# The known devices of every run in one folder, as a user's home keeps them from sweep to sweep.
export XDG_DATA_HOME="$work/data"
trap '"$top/tests/lab/lab.sh" down $lab >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
. "$top/bench/common.sh"

# The ARP requests from the scanner in a capture.
requests() { tcpdump -n -r "$work/$1.pcap" 2>/dev/null | grep -c 'ARP, Request who-has .* tell 192\.168\.0\.250' || true; }
# The lab's hosts a tool listed, each once, the scanner not counted.
hosts_found() {
  grep -oE '(^|report for |\()192\.168\.0\.[0-9]+\b' "$work/$1.out" | grep -oE '[0-9.]+$' | grep -vx 192.168.0.250 |
    sort -u | wc -l
}
# One default sweep of a build, captured: "complete/wire/requests/rows".
sweep() {  # name build
  local wire line
  wire=$(build=$2 on_the_wire "$1" ours 50 root)
  line=$(sed -n 's/^BENCH //p' "$work/$1.out")
  printf '%s/%s/%s/%s ' "$(seconds_of "$line")" "$wire" "$(requests "$1")" "$(rows_of "$line")"
}
# The median of field `field` (1-based, slash-separated) of a list.
median() {  # list field
  awk -v list="$1" -v field="$2" 'BEGIN {
      n = split(list, parts, " ")
      for (i = 1; i <= n; i++) { split(parts[i], t, "/"); v[i] = t[field] + 0 }
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (v[j] < v[i]) { x = v[i]; v[i] = v[j]; v[j] = x }
      printf "%.3f", n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2
    }'
}
up() {  # hosts
  "$top/tests/lab/lab.sh" down $lab >/dev/null 2>&1 || true
  "$top/tests/lab/lab.sh" up $lab "$1"
  ns=$("$top/tests/lab/lab.sh" ns $lab)
}

up "$top/tests/lab/slow.hosts"
# Every host but the one whose round trip is 4 s, and the scanner's own row.
export OSTREVALEN_BENCH_ROWS=$(($("$top/tests/lab/lab.sh" hosts $lab | wc -l) - 1))
ours="" nmap="" arp=""
for run in $(seq "$runs"); do
  ours="$ours$(sweep "slow-ours-$run" "$build")"
  w=$(on_the_wire "slow-nmap-$run" ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24)
  nmap="$nmap$w/$(hosts_found "slow-nmap-$run") "
  w=$(on_the_wire "slow-arp-$run" ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
  arp="$arp$w/$(hosts_found "slow-arp-$run") "
done
unset OSTREVALEN_BENCH_ROWS
echo "slow lab, $runs runs each, taking turns (of $("$top/tests/lab/lab.sh" hosts $lab | wc -l) hosts with the scanner; 140 answers after 4 s):"
echo "  ostrevalen, 50 workers, root: complete/wire/ARP requests/rows (the scanner's own among them): $ours"
echo "  nmap -sn --system-dns: wire/hosts (the scanner not counted): $nmap"
echo "  arp-scan: wire/hosts (the scanner not counted): $arp"

compare() {  # what hosts
  up "$2"
  local this="" that="" nmap_runs=""
  for run in $(seq "$runs"); do
    this="$this$(sweep "this-$run" "$build")"
    that="$that$(sweep "that-$run" "$other")"
    if [ "$1" = sparse ]; then
      sleep 6
      ip netns exec "$ns" ip neigh flush all
      nmap_runs="$nmap_runs$(run_time ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24) "
    fi
  done
  echo "$1 lab, 50 workers, complete/wire/ARP requests/rows:"
  echo "  this build: $this"
  echo "  other ($other): $that"
  echo "  medians: complete $(median "$this" 1) s against $(median "$that" 1) s; ARP requests $(median "$this" 3) against $(median "$that" 3)"
  if [ -n "$nmap_runs" ]; then
    echo "  nmap -sn --system-dns runs: $nmap_runs(median $(median "$nmap_runs" 1) s)"
    awk -v ours="$(median "$this" 1)" -v nmap="$(median "$nmap_runs" 1)" \
      'BEGIN {printf "  this build complete / nmap run: %.2f\n", ours / nmap}'
  fi
}
compare sparse "$top/tests/lab/sparse.hosts"
awk '!/^#/ && NF {flags = "name=h" $1 ".lab.test"; if ($1 == 1) flags = "dns," flags; print $1, $2, flags}' \
  "$top/tests/lab/large.hosts" >"$work/named.hosts"
compare dense "$work/named.hosts"
