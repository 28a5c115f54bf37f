#!/usr/bin/env bash
# scripts/test.sh's stages and the end of its output (scripts/verdict.sh): for scripts that
# pass, fail under set -e (at top level and inside a function) and exit with a status of
# their own, the last line of the output is that script's verdict, and the status is kept.
# Stages named run alone, in the order declared; an unknown name fails with the list; a
# failed stage lets the later ones run; the table of the stages' times and results comes
# just before the verdict, also when the script fails before any stage. scripts/test.sh
# itself refuses an unknown stage before it installs anything, and CONTRIBUTING.md's table
# has one row for each of its stages, in order.
#   verdict_test.sh SOURCE-FOLDER
set -euo pipefail
source_folder=$(cd "$1" && pwd)
verdict=$source_folder/scripts/verdict.sh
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

# Three stages, the second a function that fails under set -e; $work/demo.sh STAGE... runs them.
printf 'set -euo pipefail\nsource %q\nverdict_on_exit demo\n%s\n' "$verdict" \
  'two() { echo ran two; false; echo not reached; }
three() { echo ran three; [ -z "${FAIL_THREE:-}" ]; }
stage one echo ran one
stage two two
stage three three
choose_stages "$@"
[ -z "${FAIL_BEFORE:-}" ]
run_stages' > "$work/demo.sh"
# Each row: the environment, the arguments, the status, and the output (one regular
# expression a line, every line of the output, stderr included).
while IFS='|' read -r environment arguments status expected; do
  set +e
  # shellcheck disable=SC2086  # the row's words
  env $environment bash "$work/demo.sh" $arguments > "$work/out.txt" 2>&1
  got=$?
  set -e
  printf '%b\n' "$expected" > "$work/expected.txt"
  if [ "$got" != "$status" ] || [ "$(wc -l < "$work/out.txt")" != "$(wc -l < "$work/expected.txt")" ] ||
     ! paste -d '\n' "$work/expected.txt" "$work/out.txt" | while IFS= read -r pattern && IFS= read -r line; do
       grep -qxE -- "$pattern" <<<"$line" || exit 1
     done; then
    echo "with '$environment', demo.sh $arguments: expected status $status and the lines"
    cat "$work/expected.txt"
    echo "got status $got and:"
    cat "$work/out.txt"
    failures=$((failures + 1))
  fi
done <<'ROWS'
FAIL_THREE=||1|=== stage one\nran one\n=== stage two\nran two\n=== stage three\nran three\n\nstage +time  result\none +[0-9]+ s  passed\ntwo +[0-9]+ s  FAILED \\(status 1\\)\nthree +[0-9]+ s  passed\ndemo: failed in [0-9]+ s \\(status 1, in the stage two\\)
FAIL_THREE=1|three two|1|=== stage two\nran two\n=== stage three\nran three\n\nstage +time  result\ntwo +[0-9]+ s  FAILED \\(status 1\\)\nthree +[0-9]+ s  FAILED \\(status 1\\)\ndemo: failed in [0-9]+ s \\(status 1, in the stages two and three\\)
FAIL_THREE=|three one|0|=== stage one\nran one\n=== stage three\nran three\n\nstage +time  result\none +[0-9]+ s  passed\nthree +[0-9]+ s  passed\ndemo: passed in [0-9]+ s
FAIL_THREE=|one four|2|demo: no stage named 'four'; the stages are: one two three\ndemo: failed in [0-9]+ s \\(status 2\\)
FAIL_BEFORE=1|one|1|\nstage +time  result\none +-  not run\ndemo: failed in [0-9]+ s \\(status 1, at line 10\\)
ROWS

# scripts/test.sh names its stages when given an unknown one, before any install (which
# would fail here as a user other than root, or take minutes).
set +e
bash "$source_folder/scripts/test.sh" no-such-stage > "$work/out.txt" 2>&1
got=$?
set -e
stages=$(sed -n "s/^test.sh: no stage named 'no-such-stage'; the stages are: //p" "$work/out.txt")
if [ "$got" != 2 ] || [ -z "$stages" ] || [ "$(wc -l < "$work/out.txt")" != 2 ] ||
   ! tail -n 1 "$work/out.txt" | grep -qxE 'test.sh: failed in [0-9]+ s \(status 2\)'; then
  echo "scripts/test.sh no-such-stage: expected status 2, the stages and the verdict; got status $got and:"
  cat "$work/out.txt"
  failures=$((failures + 1))
fi
# CONTRIBUTING.md's table of the stages: a row for each, in the same order, with the
# command that runs it alone.
documented=$(sed -n 's/^| `\([a-z0-9_-]*\)` |.*`bash scripts\/test.sh \1`.*$/\1/p' "$source_folder/CONTRIBUTING.md" | tr '\n' ' ')
if [ "$documented" != "$stages " ]; then
  echo "CONTRIBUTING.md's table names the stages '$documented'; scripts/test.sh has '$stages'"
  failures=$((failures + 1))
fi
[ "$failures" -eq 0 ]
echo "the stages run as named, and the stage table and verdict line end every run right"
