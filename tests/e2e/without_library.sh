#!/usr/bin/env bash
# Runs a test program as a broken install would have it: a copy of PROGRAM in a folder of its own,
# beside a library folder with every stand-in library and the raw-socket helper but LIBRARY. The program is told where the
# missing file and the original are (OSTREVALEN_MISSING_LIBRARY, OSTREVALEN_ORIGINAL_LIBRARY), so
# that it can put the library back and see whether it is ever loaded again.
#   without_library.sh LIBRARY PROGRAM [ARGUMENT...]
set -euo pipefail
library=$1 program=$2
shift 2
libraries=$(dirname "$program")/../lib/ostrevalen
work=$(mktemp -d /tmp/ostrevalen-broken-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/lib/ostrevalen"
cp "$program" "$work/bin/"
for file in "$libraries"/*.so "$libraries"/raw-helper; do
  [ "$(basename "$file")" = "$library" ] || cp "$file" "$work/lib/ostrevalen/"
done
export OSTREVALEN_MISSING_LIBRARY=$work/lib/ostrevalen/$library
export OSTREVALEN_ORIGINAL_LIBRARY=$(realpath "$libraries/$library")
"$work/bin/$(basename "$program")" "$@"
