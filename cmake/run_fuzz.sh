#!/bin/sh
# Runs a fuzz target with a private work folder (PL_FUZZ_WORK) that is removed however the
# fuzzer ends: a crash, a timeout or an out-of-memory exit skip the program's own clean-up.
dir=$(mktemp -d "${TMPDIR:-/tmp}/pl-fuzz-XXXXXX") || exit 1
PL_FUZZ_WORK="$dir" "$@"
status=$?
rm -rf "$dir"
exit $status
