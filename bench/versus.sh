#!/usr/bin/env bash
# Before and after, interleaved in one run: the dense lab of bench/probes.sh (200 hosts, every one
# named and answering echo) swept to its last full row by this build and by another (a build of an
# earlier commit, made with scripts/build into a folder of its own), in turn, at 255 and at 50
# workers, RUNS times each (5); then the sparse lab of bench/sparse.sh (20 hosts spread over the
# /24) at the default 50 workers, the same way; then the hosts of tests/lab/names.hosts, which DNS
# mostly cannot name (NetBIOS, multicast-DNS and hostile answers, a build that asks the hosts for
# their own names does so), without its host behind a slow link, and the dense lab's 200 hosts with
# no name at all, at 50 workers. Taking turns keeps a drift of the machine's speed out of the ratio.
#   bench/versus.sh OTHER_BUILD_DIR
# Needs root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
other=${1:?usage: bench/versus.sh OTHER_BUILD_DIR}
lab=${OSTREVALEN_LAB_PREFIX:-}ostv
build=${BUILD_DIR:-$top/build}
runs=${RUNS:-5}
export OSTREVALEN_LAB_RESPONDER="$build/bin/lab_late_echo"
work=$(mktemp -d)
# The known devices of every run in one folder, as a user's home keeps them from sweep to sweep.
export XDG_DATA_HOME="$work/data"
trap '"$top/tests/lab/lab.sh" down $lab; rm -rf "$work"' EXIT
awk '!/^#/ && NF {flags = "name=h" $1 ".lab.test"; if ($1 == 1) flags = "dns," flags; print $1, $2, flags}' \
  "$top/tests/lab/large.hosts" > "$work/named.hosts"
"$top/tests/lab/lab.sh" up $lab "$work/named.hosts"
ns=$("$top/tests/lab/lab.sh" ns $lab)
. "$top/bench/common.sh"

sweep() {  # build workers
  ip netns exec "$ns" ip neigh flush all
  local line
  line=$(build=$1 ours "$2" root 2>&1 | sed -n 's/^BENCH //p')
  printf '%s/%s ' "$(seconds_of "$line")" "$(sed -n 's/.*cpu_seconds=\([0-9.]*\).*/\1/p' <<<"$line")"
}
# The medians of the seconds of two lists of seconds/CPU, and their ratio.
medians() {  # this that
  awk -v this="$1" -v that="$2" 'function median(list,   n, parts, i, j, t, seconds) {
      n = split(list, parts, " ")
      for (i = 1; i <= n; i++) { split(parts[i], t, "/"); seconds[i] = t[1] + 0 }
      for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (seconds[j] < seconds[i]) { x = seconds[i]; seconds[i] = seconds[j]; seconds[j] = x }
      return n % 2 ? seconds[(n + 1) / 2] : (seconds[n / 2] + seconds[n / 2 + 1]) / 2
    }
    BEGIN { a = median(this); b = median(that); printf "  medians: this %.3f s, other %.3f s, this/other %.3f\n", a, b, a / b }'
}
compare() {  # what workers
  local this="" that=""
  for run in $(seq "$runs"); do
    this="$this$(sweep "$build" "$2")"
    that="$that$(sweep "$other" "$2")"
  done
  echo "$2 workers, full rows of $1, seconds/CPU seconds:"
  echo "  this build ($build): $this"
  echo "  other ($other):  $that"
  medians "$this" "$that"
}
for workers in 255 50; do compare "200 named hosts" $workers; done
"$top/tests/lab/lab.sh" down $lab
"$top/tests/lab/lab.sh" up $lab "$top/tests/lab/sparse.hosts"
compare "20 hosts spread over the /24 (sparse)" 50
"$top/tests/lab/lab.sh" down $lab
export OSTREVALEN_LAB_NAMES="$build/bin/lab_names" OSTREVALEN_LAB_TCP="$build/bin/lab_tcp"
grep -v '^200 ' "$top/tests/lab/names.hosts" >"$work/names.hosts"
"$top/tests/lab/lab.sh" up $lab "$work/names.hosts"
compare "15 hosts that DNS mostly cannot name" 50
"$top/tests/lab/lab.sh" down $lab
awk '!/^#/ && NF {print $1, $2}' "$top/tests/lab/large.hosts" >"$work/unnamed.hosts"
"$top/tests/lab/lab.sh" up $lab "$work/unnamed.hosts"
compare "200 hosts without a name" 50
