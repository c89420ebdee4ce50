#!/usr/bin/env bash
# Sweeps of hosts behind an access point (tests/lab/lab.sh ap=): every host of a lab but its DNS server
# behind one link shaped as an access point sends broadcasts, harsh (1 Mbit/s, about 1000 ARP frames
# a second, a queue of 64) and gentle (6 Mbit/s, 128 frames); the sparse lab (20 hosts over the /24)
# and the lab of slow links and beacon hosts (tests/lab/slow.hosts) behind each. Contenders, taking
# turns: Ostrevalen's default sweep (50 workers) as root (CAP_NET_RAW: the helper) ROOT_RUNS times
# (5) in a row and as nobody (the kernel resolves) NOBODY_RUNS times (3), `nmap -sn --system-dns`
# and `arp-scan` PEER_RUNS times (3). The setup dense.hosts is the dense lab (tests/lab/large.hosts,
# 200 named hosts) behind the link; SERVICES=off sweeps with the look at each host's services
# switched off. For each run: the hosts found, those of them with a speed (ours; "No" is an echo
# without a reply), the list complete for its user,
# its time on the wire (bench/common.sh), on the wire the most ARP requests in any 1 ms and any 10
# ms and all its ARP requests, and the frames the access point's link dropped.
# Then, interleaved RUNS times (5): the sparse lab on the plain bridge, the default sweep against
# nmap's; the dense lab (200 named hosts) at 255 workers against nmap's; and a busy network (a host
# sending ~3600 ARP frames a second, with made-up MACs for every unused address: lab.sh hostile
# busy) swept the kernel's way, which must list exactly the lab's hosts.
# Needs root and a build in build/ (or BUILD_DIR); installs Debian's nmap and arp-scan when missing.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostw
build=${BUILD_DIR:-$top/build}
root_runs=${ROOT_RUNS:-5} nobody_runs=${NOBODY_RUNS:-3} peer_runs=${PEER_RUNS:-3} runs=${RUNS:-5}
for tool in arp-scan nmap; do
  command -v $tool >/dev/null || apt-get install -y -qq $tool >/dev/null ||
    { apt-get update -qq && apt-get install -y -qq $tool >/dev/null; }
done
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo" OSTREVALEN_LAB_BEACON="$build/bin/lab_beacon_arp"
work=$(mktemp -d)
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
. "$top/bench/common.sh"

# On the wire of a run's capture: the most ARP requests from the scanner in any 1 ms and in any
# 10 ms, and all of them.
wire_figures() {  # name
  tcpdump -n -tt -r "$work/$1.pcap" arp 2>/dev/null | awk '
    / ARP, Request who-has / && / tell 192\.168\.0\.250/ {t[n++] = $1}
    END {
      for (i = 0; i < n; i++) {
        while (t[i] - t[a] >= 0.001) a++
        while (t[i] - t[b] >= 0.010) b++
        if (i - a + 1 > m1) m1 = i - a + 1
        if (i - b + 1 > m10) m10 = i - b + 1
      }
      printf "%d %d %d\n", m1, m10, n
    }'
}
dropped() { "$top/tests/lab/lab.sh" drops $lab | sed -n 's/.*dropped=\([0-9]*\).*/\1/p' | awk '{s += $1} END {print s + 0}'; }
median() { tr ' ' '\n' <<<"$1" | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

# One run of a contender: prints "found with_speed complete wire most1 most10 requests drops".
run() {  # contender
  local before w line found complete speeds=-
  # Some 5 s after a sweep every host confirms the scanner's address, all at once, and the scanner's
  # kernel answers them all: a burst toward the access point that is the last run's, not this one's.
  sleep 6
  before=$(dropped)
  case "$1" in
    root | nobody)
      w=$(on_the_wire run ours 50 "$1")
      line=$(sed -n 's/^BENCH //p' "$work/run.out")
      found=$(rows_of "$line") complete=$(seconds_of "$line")
      speeds=$(sed -n 's/.* with_speed=\([0-9]*\).*/\1/p' <<<"$line") ;;
    nmap)
      w=$(on_the_wire run run_time ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24)
      found=$(grep -c 'Host is up' "$work/tool.out" || true) complete=$(cat "$work/tool.time") ;;
    arp-scan)
      w=$(on_the_wire run run_time ip netns exec "$ns" arp-scan -I eth0 192.168.0.0/24)
      # arp-scan does not list the machine it runs on, and lists a host again for each further answer.
      found=$(($(awk -F'\t' '$1 ~ /^192\.168\.0\.[0-9]+$/ {print $1}' "$work/tool.out" | sort -u | wc -l) + 1))
      complete=$(cat "$work/tool.time") ;;
  esac
  echo "$found $speeds $complete $w $(wire_figures run) $(($(dropped) - before))"
}
# bench/common.sh's run_time, with its figure kept beside what the tool printed (on_the_wire keeps
# the tool's own output only).
run_time() {
  local started
  started=$(date +%s.%N)
  "$@" >"$work/tool.out" 2>&1 || true
  awk -v now="$(date +%s.%N)" -v then="$started" 'BEGIN {printf "%.3f\n", now - then}' >"$work/tool.time"
}

behind() {  # hosts kind: the lab's hosts, all but its DNS server behind the access point of `kind`
  awk -v kind="$2" '!/^#/ && NF {flags = $3; if (flags !~ /(^|,)dns(,|$)/) flags = (flags == "" ? "" : flags ",") "ap=" kind; print $1, $2, flags}' "$1"
}

declare -A results
table() {  # title
  printf '\n%s: %s hosts (the scanner included)\n' "$1" "$hosts"
  printf '%-34s %-5s %-6s %-8s %-8s %-6s %-6s %-9s %s\n' contender found speed complete wire "1ms" "10ms" requests \
    "link drops"
  local key
  for key in "root|ostrevalen, default, root" "nobody|ostrevalen, default, nobody" "nmap|nmap -sn --system-dns" "arp-scan|arp-scan"; do
    while read -r line; do
      if [ -n "$line" ]; then printf '%-34s %-5s %-6s %-8s %-8s %-6s %-6s %-9s %s\n' "${key#*|}" $line; fi
    done <<<"${results[${key%%|*}]:-}"
  done
}

# SETUPS picks some of the four ("sparse.hosts:harsh slow.hosts:gentle"), for a shorter run.
awk '!/^#/ && NF {flags = "name=h" $1 ".lab.test"; if ($1 == 1) flags = "dns," flags; print $1, $2, flags}' \
  "$top/tests/lab/large.hosts" >"$work/named.hosts"
if [ "${SERVICES:-}" = off ]; then
  mkdir -p "$work/config/ostrevalen"
  printf '[General]\nLookAtServices=false\n' >"$work/config/ostrevalen/ostrevalen.ini"
  export XDG_CONFIG_HOME=$work/config
fi
for setup in ${SETUPS:-sparse.hosts:harsh sparse.hosts:gentle slow.hosts:harsh slow.hosts:gentle}; do
  set -- ${setup/:/ }
  if [ "$1" = dense.hosts ]; then behind "$work/named.hosts" "$2"; else behind "$top/tests/lab/$1" "$2"; fi >"$work/lab.hosts"
  "$top/tests/lab/lab.sh" up $lab "$work/lab.hosts"
  ns=$("$top/tests/lab/lab.sh" ns $lab)
  hosts=$("$top/tests/lab/lab.sh" hosts $lab | wc -l)
  # A host whose round trip (twice its delay) is longer than any address is listened for is listed by
  # nobody in time: the sweep's figure is taken once the others are.
  too_slow=$(grep -cE '(^|,)delay=([2-9][0-9]{3}|[0-9]{5,})(,|$)' <<<"$(awk '{print $3}' "$work/lab.hosts")" || true)
  export OSTREVALEN_BENCH_ROWS=$((hosts - too_slow))
  results=()
  for turn in $(seq "$root_runs"); do
    for contender in root nobody nmap arp-scan; do
      case $contender in root) ;; nobody) [ "$turn" -le "$nobody_runs" ] || continue ;;
        *) [ "$turn" -le "$peer_runs" ] || continue ;; esac
      results[$contender]="${results[$contender]:-}$(run $contender)"$'\n'
    done
  done
  table "$1 behind the $2 access point ($too_slow of them too slow for anyone's listening time)"
  unset OSTREVALEN_BENCH_ROWS
  "$top/tests/lab/lab.sh" down $lab
done

# ONLY_ACCESS_POINTS=1 stops here (to compare another build behind the access points).
[ -z "${ONLY_ACCESS_POINTS:-}" ] || exit 0

# The default sweep of the sparse lab and the dense lab at 255 workers, each against nmap's.
versus() {  # title workers
  local this="" that="" line t
  for turn in $(seq "$runs"); do
    ip netns exec "$ns" ip neigh flush all
    line=$(ours "$2" root 2>&1 | sed -n 's/^BENCH //p')
    this="$this $(seconds_of "$line")"
    ip netns exec "$ns" ip neigh flush all
    t=$(date +%s.%N)
    ip netns exec "$ns" nmap -sn --system-dns 192.168.0.0/24 >/dev/null 2>&1 || true
    that="$that $(awk -v now="$(date +%s.%N)" -v then="$t" 'BEGIN {printf "%.3f", now - then}')"
    sleep 6
  done
  printf '\n%s, list complete (s), ours at %s workers: %s\nnmap -sn --system-dns: %s\n' "$1" "$2" "$this" "$that"
  awk -v a="$(median "$this")" -v b="$(median "$that")" 'BEGIN {printf "medians: ours %.3f s, nmap %.3f s, ours/nmap %.2f\n", a, b, a / b}'
}
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/sparse.hosts"
ns=$("$top/tests/lab/lab.sh" ns $lab)
versus "sparse lab (20 hosts over the /24)" 50

# A busy network: host 14 floods all through each sweep.
hosts=$("$top/tests/lab/lab.sh" hosts $lab | wc -l)
printf '\nbusy network (~3600 ARP frames/s with made-up MACs for the unused addresses), sparse lab, %s hosts:\n' "$hosts"
for user in nobody nobody nobody root; do
  ip netns exec "$ns" ip neigh flush all
  "$top/tests/lab/lab.sh" hostile $lab 14 20 busy
  sleep 1
  line=$(ours 50 $user 2>&1 | sed -n 's/^BENCH //p')
  # The flood ends by itself after its 20 s and then says how much it sent.
  for _ in $(seq 30); do [ -n "$(ip netns pids "$lab-h14" 2>/dev/null)" ] || break; sleep 1; done
  flood=$(cat "/run/ostrevalen-lab/$lab/hostile.log" 2>/dev/null || true)
  echo "  as $user: rows $(rows_of "$line") of $hosts (exactly: $([ "$(rows_of "$line")" = "$hosts" ] && echo yes || echo no)), list complete $(seconds_of "$line") s ${flood}"
done
"$top/tests/lab/lab.sh" down $lab

"$top/tests/lab/lab.sh" up $lab "$work/named.hosts"
ns=$("$top/tests/lab/lab.sh" ns $lab)
versus "dense lab (200 named hosts)" 255
