#!/usr/bin/env bash
# A sweep with a store that knows 10 000 devices of the network against one with an empty store,
# interleaved, on the project's lab of 200 hosts (tests/lab/large.hosts): the press to the last full
# row, in the real window's program (offscreen), each run in a fresh data folder or in the one
# that holds the 10 000. Needs root and a build in build/.
#   bench/known_devices_sweep.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
lab=${OSTREVALEN_LAB_PREFIX:-}ostkb
build=${BUILD_DIR:-$top/build}
runs=${1:-5}
work=$(mktemp -d)
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/large.hosts"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
ns=$("$top/tests/lab/lab.sh" ns $lab)

sweep() {  # data folder: prints the sweep's seconds
  ip netns exec "$ns" ip neigh flush all
  XDG_DATA_HOME=$1 OSTREVALEN_BENCH_WORKERS=50 OSTREVALEN_BENCH_LINGER_MS=${OSTREVALEN_BENCH_LINGER_MS:-0} QT_QPA_PLATFORM=offscreen "$top/tests/lab/in-lab.sh" $lab root \
    "$build/bin/e2e_tests" --gtest_also_run_disabled_tests --gtest_filter='DISABLED_Bench.SweepTime' 2>&1 |
    sed -n 's/^BENCH .* seconds=\([0-9.]*\).*/\1/p'
}

# The crowded store: a first sweep makes the network, then devices it never saw fill it to its bound.
echo "first sweep (the crowded store made): $(OSTREVALEN_BENCH_LINGER_MS=3000 sweep "$work/crowded") s"
python3 - "$work/crowded/ostrevalen/devices.sqlite" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
network, count = db.execute("SELECT network, count(*) FROM devices GROUP BY network").fetchone()
db.executemany("INSERT INTO devices(network, mac, first_seen, last_seen, last_ip, last_name, name_source, note)"
               " VALUES(?, ?, 1000, 1000, ?, ?, 'DNS', '')",
               [(network, "02-EE-%02X-%02X-%02X-00" % (n >> 16, (n >> 8) & 255, n & 255), "192.168.0.%d" % (n % 254 + 1),
                 "old-%d.lan" % n) for n in range(10000 - count)])
db.commit()
print("crowded store:", db.execute("SELECT count(*) FROM devices").fetchone()[0], "devices")
PY
empty=() crowded=()
for run in $(seq "$runs"); do
  rm -rf "$work/empty"
  empty+=("$(sweep "$work/empty")")
  crowded+=("$(sweep "$work/crowded")")
  echo "run $run: empty store ${empty[-1]} s, 10 000 known ${crowded[-1]} s"
done
median() { printf '%s\n' "$@" | sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
echo "BENCH known_devices_sweep runs=$runs empty_median_s=$(median "${empty[@]}") crowded_median_s=$(median "${crowded[@]}")"
