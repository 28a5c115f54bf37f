#!/usr/bin/env bash
# wine_run.sh LOADER PROGRAM ARGUMENTS...: runs a Windows program under Wine's LOADER, and
# again (up to five runs in all) when Wine itself fails: it cannot start the process and
# ends with 1 before the program writes anything, or the Linux loader trips on its own
# assertion as the process ends (127). The programs run this way (tarnwick.exe, the unit's
# test program, the example) always write something before they end with 1.
loader=$1
shift
err=$(mktemp)
trap 'rm -f "$err"' EXIT
for attempt in 1 2 3 4 5; do
  status=0
  out=$("$loader" "$@" 2>"$err") || status=$?
  if { [ $status = 1 ] && [ -z "$out" ]; } ||
     { [ $status = 127 ] && grep -q 'Inconsistency detected by ld.so' "$err"; }; then
    continue
  fi
  break
done
[ -z "$out" ] || printf '%s\n' "$out"
cat "$err" >&2
exit $status
