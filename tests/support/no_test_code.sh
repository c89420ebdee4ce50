#!/bin/sh
# no_test_code.sh PROGRAM: fails when the program's symbols name test code (the window's automation,
# failure injection), and when they cannot be read at all: a check that nm could not run passes nothing.
set -eu
if ! symbols=$(nm -C "$1"); then
  echo "no_test_code: nm could not read the symbols of $1" >&2
  exit 1
fi
if [ -z "$symbols" ]; then
  echo "no_test_code: $1 has no symbols to look through" >&2
  exit 1
fi
if printf '%s\n' "$symbols" | grep -E 'automation|FailNext|Inject'; then
  echo "no_test_code: $1 carries test code (the symbols above)" >&2
  exit 1
fi
