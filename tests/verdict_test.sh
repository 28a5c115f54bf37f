#!/usr/bin/env bash
# scripts/test.sh ends with one verdict line (scripts/verdict.sh): for scripts that pass,
# fail under set -e (at top level and inside a function) and exit with a status of their
# own, the last line of the output is that script's verdict, and the status is kept.
#   verdict_test.sh SOURCE-FOLDER
set -euo pipefail
verdict=$(cd "$1" && pwd)/scripts/verdict.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

failures=0
# Each row: the status the script ends with, the last line it must print, and its body.
while IFS='|' read -r status last body; do
  printf 'set -euo pipefail\nsource %q\nverdict_on_exit demo\n%b\n' "$verdict" "$body" > "$work/demo.sh"
  set +e
  bash "$work/demo.sh" > "$work/out.txt" 2>&1
  got=$?
  set -e
  if [ "$got" != "$status" ] || ! tail -n 1 "$work/out.txt" | grep -qxE "$last"; then
    echo "for the script:"
    cat "$work/demo.sh"
    echo "expected status $status and a last line matching $last; got status $got and:"
    cat "$work/out.txt"
    failures=$((failures + 1))
  fi
done <<'ROWS'
0|demo: passed in [0-9]+ s|echo working
1|demo: failed in [0-9]+ s \(status 1, at line 5\)|echo working\nfalse\necho not reached
1|demo: failed in [0-9]+ s \(status 1, at line 4\)|step() { false; }\nstep\necho not reached
3|demo: failed in [0-9]+ s \(status 3\)|echo working\nexit 3
0|demo: passed in [0-9]+ s|if false; then :; fi\nfalse || true
ROWS
[ "$failures" -eq 0 ]
echo "the verdict line ends every run with the right verdict and the script's own status"
