#!/usr/bin/env bash
# A home network, side by side in one run (tests/lab/home.hosts: 20 hosts spread over the /24, a
# phone that answers ARP only at its next beacon, hosts behind 300, 600 and 1000 ms round trips, and
# three hosts that ignore echo). Contenders: Ostrevalen's default sweep (50 workers) with
# CAP_NET_RAW (root, whose capabilities the program drops after opening its sockets) and without
# (nobody: the kernel resolves), 255 workers with CAP_NET_RAW, `nmap -sn --system-dns` and
# `arp-scan`, each RUNS times (3), in turn. For each: how many hosts it found, when its list was
# complete for its user (Ostrevalen: the press to the last full row, name and speed; the others:
# the tool's run, as they print their list at the end), and its time on the wire (bench/common.sh).
# Needs root and a build in build/; installs Debian's nmap and arp-scan when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}osth
build=${BUILD_DIR:-$top/build}
runs=${RUNS:-3}
for tool in arp-scan nmap; do command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null; done
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo" OSTREVALEN_LAB_BEACON="$build/bin/lab_beacon_arp"
work=$(mktemp -d)
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/home.hosts"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)
. "$top/bench/common.sh"
hosts=$("$top/tests/lab/lab.sh" hosts $lab | wc -l)  # the scanner is one of them

declare -A found complete wire
record() {  # key found complete wire
  found[$1]="${found[$1]:-}$2 "
  complete[$1]="${complete[$1]:-}$3 "
  wire[$1]="${wire[$1]:-}$4 "
}
for run in $(seq "$runs"); do
  for contender in "50 root" "255 root" "50 nobody"; do
    set -- $contender
    w=$(on_the_wire "ours" ours "$1" "$2")
    line=$(sed -n 's/^BENCH //p' "$work/ours.out")
    record "$1-$2" "$(rows_of "$line")" "$(seconds_of "$line")" "$w"
  done
  w=$(on_the_wire nmap ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24)
  ip netns exec "$ns" ip neigh flush all
  t=$(run_time ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24)
  record nmap "$(grep -c 'Host is up' "$work/run.out" || true)" "$t" "$w"
  w=$(on_the_wire arp-scan ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
  ip netns exec "$ns" ip neigh flush all
  t=$(run_time ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
  # arp-scan does not list the machine it runs on, and lists a host again for each further answer.
  record arp-scan "$(($(awk -F'\t' '$1 ~ /^192\.168\.0\.[0-9]+$/ {print $1}' "$work/run.out" | sort -u | wc -l) + 1))" "$t" "$w"
done

median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
printf 'home lab: %s hosts (the scanner included), %s runs each\n' "$hosts" "$runs"
printf '%-44s %-16s %-26s %s\n' contender "hosts found" "list complete (s)" "on the wire (s)"
for entry in "50-root|ostrevalen, 50 workers (default), CAP_NET_RAW" "255-root|ostrevalen, 255 workers, CAP_NET_RAW" \
  "50-nobody|ostrevalen, 50 workers, no capability" "nmap|nmap -sn --system-dns" "arp-scan|arp-scan"; do
  key=${entry%%|*}
  printf '%-44s %-16s %-26s %s\n' "${entry#*|}" "${found[$key]}" "${complete[$key]}" "${wire[$key]}"
done
awk -v ours="$(median "${complete[50-root]}")" -v nmap="$(median "${complete[nmap]}")" \
  'BEGIN {printf "complete rows, default sweep, median: %.2f s; nmap: %.2f s; difference %+.2f s\n", ours, nmap, ours - nmap}'
