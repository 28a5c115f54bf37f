#!/usr/bin/env bash
# The README's first command, scripts/sample.sh, on a copy of the source tree: it builds
# the tool, no test, and dumps the sample, and `cmake --install build` works right after it.
# And plain cmake without GoogleTest:
# the configure says in one line how to turn the tests on, and the tool builds; asking
# for the tests without GoogleTest fails the configure.
#   first_command_test.sh SOURCE-FOLDER
set -euo pipefail
repo=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
(cd "$repo" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$work/tree"

bash "$work/tree/scripts/sample.sh" > "$work/out.txt"
grep -q 'All Done\.\.\.' "$work/out.txt"
grep -q 'DumpData : array\[1\.\.79\] of Byte = (' "$work/out.txt"
[ -x "$work/tree/build/tarnwick" ]
[ ! -e "$work/tree/build/tests/unit_tests" ] || { echo "the first command built the tests too"; exit 1; }
cmake --install "$work/tree/build" --prefix "$work/prefix" >/dev/null ||
  { echo "cmake --install fails after the first command"; exit 1; }
for file in bin/tarnwick share/man/man1/tarnwick.1.gz lib/cmake/tarnwick/tarnwickConfig.cmake; do
  [ -f "$work/prefix/$file" ] || { echo "the install after the first command lacks $file"; exit 1; }
done

cmake -S "$work/tree" -B "$work/no-gtest" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON > "$work/configure.txt"
[ "$(grep -c 'Tests off' "$work/configure.txt")" = 1 ]
grep -q -- '-DTARNWICK_TESTS=ON' "$work/configure.txt"
cmake --build "$work/no-gtest" -j "$(nproc)" >/dev/null
[ -x "$work/no-gtest/tarnwick" ]
[ ! -e "$work/no-gtest/tests" ]
if cmake -S "$work/tree" -B "$work/asked" -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DTARNWICK_TESTS=ON >/dev/null 2>&1; then
  echo "asking for the tests without GoogleTest did not fail the configure"
  exit 1
fi
echo "the first command builds and dumps the sample, and the install works after it; without GoogleTest the tool builds and the tests are off"
