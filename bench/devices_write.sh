#!/usr/bin/env bash
# What the known devices cost a sweep: a full /24's batch (255 devices) written in its one
# transaction on the memory's thread (a fresh network, a known one, one at its bound of 10 000), and
# what the window's thread pays to hand the 255 sightings over. In a folder of $TMPDIR (else /tmp;
# a tmpfs never waits for a disk: TMPDIR=/var/tmp for a disk's figures); no network.
#   bench/devices_write.sh [RUNS]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build}
"$build/bin/store_write_cost" "${1:-20}"
