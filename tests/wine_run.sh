#!/usr/bin/env bash
# Runs a Windows program under Wine's loader, and again (up to five runs in all) when Wine
# itself failed, in the two ways tests/run_tool.cpp describes and retries for the tables:
# status 1 with nothing on standard output (Wine could not start the process), or 127 with
# the Linux loader's "Inconsistency detected by ld.so" (it tripped as the process exited).
# The programs it runs always write to standard output before they end with 1, and never
# make the loader's message. The last run's output, status and standard error are passed on.
#   wine_run.sh LOADER PROGRAM [ARGUMENT...]
set -uo pipefail
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
for attempt in 1 2 3 4 5; do
  "$@" >"$out" 2>"$err"
  status=$?
  if [ "$status" = 1 ] && [ ! -s "$out" ]; then
    continue
  fi
  if [ "$status" = 127 ] && grep -q 'Inconsistency detected by ld.so' "$err"; then
    continue
  fi
  break
done
cat "$out"
cat "$err" >&2
exit "$status"
