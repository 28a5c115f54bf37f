#!/usr/bin/env bash
# `bash scripts/test.sh STAGE -R NAME`, the rerun of one test, on a copy of the source tree
# and its fuzz stage (the stage that builds fastest, shortened to 100 runs): with a change
# to the include text in the tool's code, the one test fails and shows why (the fuzz
# target's own words), the stage's other test left alone; with the change taken back the
# same command rebuilds and passes, where a stale build would fail again; and a name no test
# has fails, naming the folder it looked in.
#   rerun_test.sh SOURCE-FOLDER
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree
mkdir "$tree"
(cd "$repo" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$tree"
# The stage's own configure keeps this cached run count.
cmake -S "$tree" -B "$tree/build-fuzz" -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF \
  -DTARNWICK_FUZZ_RUNS=100 >/dev/null
rerun() { # rerun NAME: the command's status, its output in $work/log
  status=0
  (cd "$tree" && bash scripts/test.sh fuzz -R "$1") > "$work/log" 2>&1 || status=$?
}

cp "$tree/dump/include_writer.cpp" "$work/original.cpp"
sed -i 's/DumpData : array/DumpDatum : array/' "$tree/dump/include_writer.cpp"
! cmp -s "$tree/dump/include_writer.cpp" "$work/original.cpp" || { echo "the include text's head was not found to change"; exit 1; }
rerun fuzz_include_writer
if [ "$status" = 0 ] || ! grep -q '^include writer: ' "$work/log"; then
  cat "$work/log"
  echo "rerun with a changed include text, the fuzz test does not fail with its reason"
  exit 1
fi
grep -q 'fuzz_include_writer' "$work/log" && ! grep -q 'fuzz_report_line' "$work/log" ||
  { cat "$work/log"; echo "the rerun did not run fuzz_include_writer alone"; exit 1; }

cp "$work/original.cpp" "$tree/dump/include_writer.cpp"
rerun fuzz_include_writer
[ "$status" = 0 ] && grep -q '0 tests failed out of 1$' "$work/log" ||
  { cat "$work/log"; echo "rerun after the change was taken back, the test still fails: the tool was not rebuilt"; exit 1; }

rerun no_such_test
[ "$status" != 0 ] && grep -q 'no test in build-fuzz is named "no_such_test"' "$work/log" ||
  { cat "$work/log"; echo "a rerun of a test no stage has does not fail as it should"; exit 1; }
echo "a rerun of one test rebuilds what changed, shows why it fails, and runs that test alone"
