# Sourced by the stage scripts: how a stage runs its CTest suites, whole or, when
# `bash scripts/test.sh STAGE -R NAME` set TARNWICK_RERUN=NAME, one test of them.
# `run_ctest FOLDER [-j N] [-R SCOPE]` runs the folder's tests (those matching the CTest
# regular expression SCOPE), showing a failing test's output. With TARNWICK_RERUN it runs
# only the test named NAME as ctest prints it (a GoogleTest parameter's "  # GetParam() = ..."
# may differ, since it can show addresses), or else those whose names contain NAME. The
# stage has rebuilt what changed before, and runs it in its own environment (the Wine server
# and prefix of scripts/wine_tests.sh). `rerun_done`, in the same shell, then ends a rerun:
# the stage's other checks are left out, and a stage none of whose tests matched fails.
# shellcheck shell=bash
run_ctest() { # run_ctest FOLDER [-j N] [-R SCOPE]
  local folder=$1 names key picked regex name
  shift
  if [ -z "${TARNWICK_RERUN:-}" ]; then
    ctest --test-dir "$folder" --output-on-failure "$@"
    return
  fi
  rerun_folders+=" $folder"
  names=$(ctest --test-dir "$folder" -N "$@" | sed -n 's/^ *Test *#[0-9]*: //p')
  key=${TARNWICK_RERUN%%  # GetParam() = *}
  picked=$(while IFS= read -r name; do
    [ "${name%%  # GetParam() = *}" != "$key" ] || printf '%s\n' "$name"
  done <<<"$names")
  [ -n "$picked" ] || picked=$(grep -F -- "$TARNWICK_RERUN" <<<"$names" || true)
  [ -n "$picked" ] || return 0
  rerun_found=yes
  # Each name, its regular expression characters escaped, matched whole.
  regex=$(sed 's/[][\\^$.*+?()|]/\\&/g' <<<"$picked" | paste -sd '|')
  env -u TARNWICK_RERUN ctest --test-dir "$folder" --output-on-failure -R "^($regex)\$"
}
rerun_done() {
  [ -n "${TARNWICK_RERUN:-}" ] || return 0
  if [ -z "${rerun_found:-}" ]; then
    echo "no test in$rerun_folders is named \"$TARNWICK_RERUN\" or has it in its name (ctest --test-dir FOLDER -N lists them)" >&2
    exit 1
  fi
  echo "== the stage's other checks are left out when one test is rerun"
  exit 0
}
