# Sourced by scripts/test.sh: `verdict_on_exit NAME` makes the script's output end with one
# line that gives its verdict and the time it took, whatever ended it:
#   NAME: passed in 742 s
#   NAME: failed in 95 s (status 1, at line 58)
# The line names no test counts, so nothing reads it as a test runner's own summary.
verdict_on_exit() {
  verdict_name=$1
  verdict_start=$SECONDS
  verdict_line=
  set -o errtrace  # so a failure inside a function records its line too
  trap 'verdict_line=$LINENO' ERR
  trap 'verdict_end $?' EXIT
}
verdict_end() {
  local status=$1 took=$((SECONDS - verdict_start))
  if [ "$status" = 0 ]; then
    echo "$verdict_name: passed in $took s"
  else
    echo "$verdict_name: failed in $took s (status $status${verdict_line:+, at line $verdict_line})"
  fi
}
