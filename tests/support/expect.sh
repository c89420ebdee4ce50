# Sourced by the test scripts that count their checks. expect WHAT CONDITION...: runs the
# condition and says "ok: WHAT" or "FAIL: WHAT", counting each in passed or failed.
passed=0 failed=0
expect() {
  local what=$1
  shift
  if "$@"; then passed=$((passed + 1)); echo "ok: $what"; else failed=$((failed + 1)); echo "FAIL: $what"; fi
}
