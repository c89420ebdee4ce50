# Sourced by the test scripts that count their checks. expect WHAT CONDITION...: runs the
# condition and says "ok: WHAT" or "FAIL: WHAT", counting each in passed or failed.
passed=0 failed=0
expect() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
# expected_all LOG: the counts said, and the end: 0 when nothing failed, else LOG shown and 1.
expected_all() {
  echo "$passed passed, $failed failed"
  [ "$failed" = 0 ] || { cat "$1"; exit 1; }
  exit 0
}
