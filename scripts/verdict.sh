# Sourced by scripts/test.sh: its stages, and the end of its output. `verdict_on_exit NAME`
# makes the output end with one line that gives the script's verdict and the time it took,
# whatever ended it:
#   NAME: passed in 742 s
#   NAME: failed in 95 s (status 1, at line 58)
#   NAME: failed in 900 s (status 1, in the stages wine-i686 and release)
# The line names no test counts, so nothing reads it as a test runner's own summary.
# `stage NAME COMMAND...` declares a stage; `choose_stages [NAME...]` picks those named (all
# when none is), or fails with the list of stages; `run_stages` runs the chosen ones in the
# order they were declared, each in a subshell under set -e, timed, going on to the next
# when one fails. Once stages are chosen, the verdict line follows a table of each one's
# time and result, printed whatever ended the script.
# shellcheck shell=bash
verdict_on_exit() {
  verdict_name=$1
  verdict_start=$SECONDS
  verdict_line=
  set -o errtrace  # so a failure inside a function records its line too
  trap 'verdict_line=$LINENO' ERR
  trap 'verdict_end $?' EXIT
}

stage_names=()
declare -A stage_command stage_result stage_seconds
stage() { # stage NAME COMMAND...
  stage_names+=("$1")
  stage_command[$1]=$(printf '%q ' "${@:2}")
}
chosen_stages=()
choose_stages() { # choose_stages [NAME...]
  local name
  for name in "$@"; do
    if [ -z "${stage_command[$name]+set}" ]; then
      echo "$verdict_name: no stage named '$name'; the stages are: ${stage_names[*]}" >&2
      exit 2
    fi
  done
  for name in "${stage_names[@]}"; do
    if [ $# = 0 ] || [[ " $* " == *" $name "* ]]; then chosen_stages+=("$name"); fi
  done
}
run_stages() {
  local name start status first_status=0
  for name in "${chosen_stages[@]}"; do
    echo "=== stage $name"
    start=$SECONDS
    set +e
    (set -e; eval "${stage_command[$name]}")
    status=$?
    set -e
    verdict_line=  # the stage's own failure is named by the table, not by a line here
    stage_seconds[$name]=$((SECONDS - start))
    if [ "$status" = 0 ]; then
      stage_result[$name]=passed
    else
      stage_result[$name]="FAILED (status $status)"
      [ "$first_status" != 0 ] || first_status=$status
    fi
  done
  return "$first_status"
}

stage_table() {
  [ ${#chosen_stages[@]} -gt 0 ] || return 0
  local name
  echo
  printf '%-16s %7s  %s\n' stage time result
  for name in "${chosen_stages[@]}"; do
    if [ -n "${stage_result[$name]:-}" ]; then
      printf '%-16s %5s s  %s\n' "$name" "${stage_seconds[$name]}" "${stage_result[$name]}"
    else
      printf '%-16s %7s  %s\n' "$name" - 'not run'
    fi
  done
}
failed_stages() { # the failed stages as "the stages a, b and c" (or "the stage a"), if any
  local name failed=()
  for name in "${chosen_stages[@]}"; do
    [[ ${stage_result[$name]:-} != FAILED* ]] || failed+=("$name")
  done
  case ${#failed[@]} in
    0) ;;
    1) echo "the stage ${failed[0]}" ;;
    *) local all="${failed[*]:0:${#failed[@]}-1}"; echo "the stages ${all// /, } and ${failed[-1]}" ;;
  esac
}
verdict_end() {
  local status=$1 took=$((SECONDS - verdict_start)) where
  stage_table
  where=$(failed_stages)
  if [ -n "$where" ]; then
    where="in $where"
  elif [ -n "$verdict_line" ]; then
    where="at line $verdict_line"
  fi
  if [ "$status" = 0 ]; then
    echo "$verdict_name: passed in $took s"
  else
    echo "$verdict_name: failed in $took s (status $status${where:+, $where})"
  fi
}
