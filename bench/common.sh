# Sourced by the benchmarks: how each contender is run and timed, the same way for all. Expects top,
# build, lab, ns and work to be set.

# Runs a contender with a capture of the scanner's link around it; prints its wire time in seconds:
# from its first ARP request to the last answer it received (an ARP reply, an echo reply or a DNS
# answer), the moment its list had everything in it.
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

# The run of a command in seconds; what it printed is left in $work/run.out.
run_time() {  # command...
  local started
  started=$(date +%s.%N)
  "$@" >"$work/run.out" 2>&1 || true
  awk -v now="$(date +%s.%N)" -v then="$started" 'BEGIN {printf "%.3f\n", now - then}'
}

# One sweep of the real window (offscreen) from the press to its last full row; prints its BENCH line.
ours() {  # workers user
  OSTREVALEN_BENCH_WORKERS=$1 QT_QPA_PLATFORM=offscreen "$top/tests/lab/in-lab.sh" $lab "$2" \
    "$build/bin/e2e_tests" --gtest_also_run_disabled_tests --gtest_filter='DISABLED_Bench.SweepTime'
}

seconds_of() { sed -n 's/.* seconds=\([0-9.]*\).*/\1/p' <<<"$1"; }
rows_of() { sed -n 's/.*rows=\([0-9]*\).*/\1/p' <<<"$1"; }
