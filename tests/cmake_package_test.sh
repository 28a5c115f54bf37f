#!/usr/bin/env bash
# tarnwick_add_include() as users meet it, under the Unix Makefiles and the Ninja
# generators: the tool installed into a prefix that is then moved (the package finds
# everything relative to itself), and the tool's source tree added with add_subdirectory.
# For each: the include is exact on the first build; an unchanged payload is not dumped
# again; a changed one is; a payload the tool refuses (a sparse 2 GiB file) fails the
# build, fails it again on the next run, and leaves the last good include, with no
# partial one beside it; so does an empty payload, with a message naming it, and the build
# recovers once it has content. The README's cmake -P command, run on its own in a project's
# folder, writes the include, keeps it when unchanged, gives a replacing one another
# two-second step, and stops on an empty payload. With fpc, the example's program gives its
# payload back, and each new payload, changed right after the build before, several times
# in a row; and the embedded-library example, built with the unit the package names
# (TARNWICK_PASCAL_DIR), answers 42.
#   cmake_package_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
source "$(dirname "$0")/recipe_helpers.sh"
build=$1
repo=$2
work_folder

install_tool "$build" "$work/installed"
mv "$work/installed" "$work/moved"
test -f "$work/moved/lib/cmake/tarnwick/tarnwickConfig.cmake"
test -f "$work/moved/lib/cmake/tarnwick/tarnwickConfigVersion.cmake"
grep -rq "$work/installed" "$work/moved/lib/cmake/tarnwick" && { echo "the moved package still names where it was installed"; exit 1; }

# A project that adds the tool's source tree as a part.
mkdir -p "$work/subproject"
cat > "$work/subproject/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(uses_tarnwick_sources NONE)
add_subdirectory("$repo" tarnwick)
tarnwick_add_include(generated/dumpdata.inc \${PAYLOAD})
add_custom_target(dumpdata ALL DEPENDS \${CMAKE_CURRENT_BINARY_DIR}/generated/dumpdata.inc)
CMAKE

four_include=$'const\r\n  DumpData : array[1..4] of Byte = (\r\n\r\n    255,   0,  77,  90 );'
five_include=$'const\r\n  DumpData : array[1..5] of Byte = (\r\n\r\n      1,   2,   3,   4,   5 );'
# Makes the payload newer than the include, whatever the clock's grain: the include is
# set back in time rather than the payload forward, which make would call clock skew.
set_back() { touch -d '-10 seconds' "$1"; }

run_case() { # run_case NAME GENERATOR PROJECT-FOLDER INCLUDE-PATH-UNDER-BUILD CMAKE-ARGUMENTS...
  local name=$1 generator=$2 project=$3 include_path=$4
  shift 4
  local dir=$work/$name
  local payload=$dir/payload.bin
  mkdir -p "$dir"
  printf '\xff\x00\x4d\x5a' > "$payload"
  cmake -S "$project" -B "$dir/build" -G "$generator" -DPAYLOAD="$payload" "$@" >/dev/null
  local include=$dir/build/$include_path

  cmake --build "$dir/build" >/dev/null
  [ "$(cat "$include")" = "$four_include" ] || { echo "$name: the first include is not exact"; exit 1; }
  local before
  before=$(stamp "$include")

  cmake --build "$dir/build" > "$dir/log"
  [ "$(stamp "$include")" = "$before" ] || { echo "$name: an unchanged payload was dumped again"; exit 1; }
  grep -q Dumping "$dir/log" && { echo "$name: a build with nothing changed dumped again"; exit 1; }

  printf '\x01\x02\x03\x04\x05' > "$payload"
  set_back "$include"
  cmake --build "$dir/build" >/dev/null
  [ "$(cat "$include")" = "$five_include" ] || { echo "$name: a changed payload was not dumped"; exit 1; }

  rm "$payload"
  truncate -s 2G "$payload"
  set_back "$include"
  for attempt in first second; do
    if cmake --build "$dir/build" > "$dir/log" 2>&1; then
      echo "$name: the $attempt build with a payload the tool refuses succeeded"
      exit 1
    fi
    grep -q 'Runtime error 223 at 00000006' "$dir/log" || { cat "$dir/log"; exit 1; }
    [ "$(cat "$include")" = "$five_include" ] || { echo "$name: the failed dump touched the include"; exit 1; }
    ls "$(dirname "$include")" | grep partial >/dev/null && { echo "$name: the failed dump left a partial file"; exit 1; }
  done
  rm "$payload"
  printf '\xff\x00\x4d\x5a' > "$payload"
  cmake --build "$dir/build" >/dev/null
  [ "$(cat "$include")" = "$four_include" ] || { echo "$name: the build did not recover"; exit 1; }

  # An empty payload stops every build, naming it, until it has content again.
  : > "$payload"
  for attempt in first second; do
    if cmake --build "$dir/build" > "$dir/log" 2>&1; then
      echo "$name: the $attempt build with an empty payload succeeded"
      exit 1
    fi
    tr -s ' \n' '  ' < "$dir/log" | grep -qF "tarnwick: $payload is empty" || { cat "$dir/log"; exit 1; }
    [ "$(cat "$include")" = "$four_include" ] || { echo "$name: the empty payload touched the include"; exit 1; }
  done
  printf '\x01\x02\x03\x04\x05' > "$payload"
  cmake --build "$dir/build" >/dev/null
  [ "$(cat "$include")" = "$five_include" ] || { echo "$name: the build did not recover from an empty payload"; exit 1; }
  echo "$name: exact, not dumped again unchanged, dumped when changed, never partial, never empty"
}

for generator in "Unix Makefiles" Ninja; do
  tag=${generator// /-}
  run_case "package-$tag" "$generator" "$repo/examples/cmake" dumpdata.inc -DCMAKE_PREFIX_PATH="$work/moved"
  run_case "sources-$tag" "$generator" "$work/subproject" generated/dumpdata.inc
done

# The README's pre-build command: the installed dump script run on its own, in a project's
# folder, with the tool on PATH.
command=$(grep -o 'cmake -DTOOL=tarnwick .*tarnwickDump.cmake' "$repo/README.md" | head -n 1)
[ -n "$command" ] || { echo "the README shows no cmake -P command"; exit 1; }
command=${command//<prefix>/$work/moved}
dir=$work/pre-build
mkdir -p "$dir" "$work/tool"
cp "$work/moved/bin/tarnwick" "$work/tool/"
pre_build() { (cd "$dir" && PATH=$work/tool:$PATH bash -c "$command") > "$dir.log" 2>&1; }
check_include() {
  "$work/moved/bin/tarnwick" "$dir/payload.txt" "$work/expected.inc" >/dev/null
  cmp "$work/expected.inc" "$dir/payloaddata.inc" || { echo "pre-build: the include is not the payload's"; exit 1; }
}
printf 'first' > "$dir/payload.txt"
pre_build || { cat "$dir.log"; exit 1; }
check_include
before=$(stamp "$dir/payloaddata.inc")
touch "$dir/payload.txt"
pre_build || { cat "$dir.log"; exit 1; }
[ "$(stamp "$dir/payloaddata.inc")" = "$before" ] || { echo "pre-build: an unchanged payload rewrote the include"; exit 1; }
# Changed right after the run before, again and again: each include has another two-second
# step than the one it replaces, the grain of the time stamps Windows compilers record.
for round in 1 2 3; do
  old_step=$(step "$dir/payloaddata.inc")
  head -c 50 /dev/urandom > "$dir/payload.txt"
  pre_build || { cat "$dir.log"; exit 1; }
  check_include
  [ "$(step "$dir/payloaddata.inc")" != "$old_step" ] ||
    { echo "pre-build: change $round gave the include its old two-second step"; exit 1; }
  no_future "$dir/payloaddata.inc"
done
# An empty payload, and one the tool cannot open: status 1, and the last good include stays.
cp "$dir/payloaddata.inc" "$work/good.inc"
for what in empty missing; do
  if [ "$what" = empty ]; then : > "$dir/payload.txt"; else rm "$dir/payload.txt"; fi
  status=0
  pre_build || status=$?
  [ "$status" = 1 ] || { echo "pre-build: a $what payload ended with $status"; exit 1; }
  message='tarnwick could not dump payload.txt'
  [ "$what" = missing ] || message='tarnwick: payload.txt is empty'
  tr -s ' \n' '  ' < "$dir.log" | grep -qF "$message" || { cat "$dir.log"; exit 1; }
  cmp "$dir/payloaddata.inc" "$work/good.inc"
  ls "$dir" | grep partial >/dev/null && { echo "$dir: a partial file was left"; exit 1; }
done
# Without TOOL the script runs tarnwick from PATH; a tool that cannot run is named.
printf 'again' > "$dir/payload.txt"
(cd "$dir" && PATH=$work/tool:$PATH cmake -DSOURCE=payload.txt -DINCLUDE=payloaddata.inc -P "$work/moved/lib/cmake/tarnwick/tarnwickDump.cmake") \
  > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
check_include
status=0
(cd "$dir" && cmake -DTOOL="$work/no-such-tool" -DSOURCE=payload.txt -DINCLUDE=payloaddata.inc \
  -P "$work/moved/lib/cmake/tarnwick/tarnwickDump.cmake") > "$dir.log" 2>&1 || status=$?
[ "$status" = 1 ] && tr -s ' \n' '  ' < "$dir.log" | grep -qF "the tool \"$work/no-such-tool\" did not run" ||
  { cat "$dir.log"; echo "pre-build: a tool that cannot run is not named"; exit 1; }
check_include
echo "the README's cmake -P command dumps, keeps an unchanged include, steps its time stamp, and stops on empty and missing payloads; without TOOL it finds tarnwick on PATH"

# The example's program, built against the package under each generator.
skip_without "the example's program" fpc
for generator in "Unix Makefiles" Ninja; do
  dir=$work/program-${generator// /-}
  cmake -S "$repo/examples/cmake" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$work/moved" >/dev/null
  cmake --build "$dir" > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  grep -qi 'circular\|multiple rules' "$dir.log" && { cat "$dir.log"; exit 1; }
  "$dir/embed" "$work/out.bin" >/dev/null
  cmp "$work/out.bin" "$repo/examples/embed/payload.txt"
  # A payload changed right after a build, again and again, with the same length: fpc keeps
  # the include's time stamp only to the second, yet each build's program has the new bytes,
  # and no include's time stamp is ahead of the clock.
  payload=$dir.payload
  head -c 100 /dev/urandom > "$payload"
  cmake "$dir" -DPAYLOAD="$payload" >/dev/null
  for round in 1 2 3; do
    [ "$round" = 1 ] || head -c 100 /dev/urandom > "$payload"
    cmake --build "$dir" > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
    no_future "$dir/dumpdata.inc"
    ! grep -qi 'skew\|in the future' "$dir.log" || { cat "$dir.log"; exit 1; }
    "$dir/embed" "$work/out.bin" >/dev/null
    cmp "$work/out.bin" "$payload" || { echo "$generator: build $round embedded an old payload"; exit 1; }
  done
  dir=$work/library-${generator// /-}
  cmake -S "$repo/examples/embedded_library" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$work/moved" >/dev/null
  cmake --build "$dir" > "$dir.log" 2>&1 || { cat "$dir.log"; exit 1; }
  [ "$("$dir/load_test_dll")" = 'Answer: 42' ] || { echo "the embedded-library example under $generator"; exit 1; }
done
echo "the CMake examples build under both generators; one gives the payload back, also when it changes at once, the other loads its library"
