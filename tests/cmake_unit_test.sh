#!/usr/bin/env bash
# tarnwick_add_unit() as users meet it: a program embeds three files (200 KB, 4 KB, 1 byte)
# through three units, compiled by fpc in -Mfpc, -Mobjfpc and -Mdelphi, with tarnwick found
# as an installed (and moved) package, added with add_subdirectory and with FetchContent,
# under the Unix Makefiles and the Ninja generators. For each:
# - every mode's program gives each file back byte for byte;
# - the units' text is exact; configuring again leaves it and its time stamp alone, and
#   writes a unit whose text has changed again;
# - a build with nothing changed dumps nothing; changing one payload dumps only that one,
#   and its program carries the new bytes also when it changes right after a build,
#   several times in a row, with no include's time stamp in the future;
# - touching a payload without changing its bytes leaves its include's time stamp and every
#   .ppu as they were, and so does editing the program alone, which is compiled again;
# - an empty payload stops the build with a message naming it, on two builds in a row,
#   and the build recovers once the payload has content.
# Then bad unit names: each fails the configure with a message naming it.
#   cmake_unit_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
source "$(dirname "$0")/recipe_helpers.sh"
build=$1
repo=$(cd "$2" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
skip_without "the test" fpc
work_folder
install_tool "$build" "$work/installed"
mv "$work/installed" "$work/moved"

fail() { echo "$name: $*"; [ ! -f "$dir/log" ] || cat "$dir/log"; exit 1; }
build_ok() {
  cmake --build "$dir/build" -j 4 > "$dir/log" 2>&1 || fail "the build failed"
  ! ls "$dir/build" | grep -q partial || fail "a temporary file was left beside the includes"
}
check_programs() {
  local mode
  for mode in fpc objfpc delphi; do
    rm -rf "$dir/out" && mkdir "$dir/out"
    "$dir/build/mode-$mode/three" "$dir/out"
    for file in big.bin small.bin one.bin; do
      cmp "$dir/out/$file" "$dir/project/payloads/$file" || fail "-M$mode gives $file back wrong"
    done
  done
}
# The payloads dumped, each named once: the Makefile generator runs a dump in each target
# that lists its include.
dumped() { grep -o 'Dumping [^ ]*' "$dir/log" | sed 's|.*/||' | sort -u | tr '\n' ' ' || true; }
ppu_stamps() { stamp "$dir"/build/mode-*/*.ppu; }

run_case() { # run_case NAME GENERATOR FIND-LINE CMAKE-ARGUMENTS...
  name=$1
  local generator=$2 find_line=$3
  shift 3
  dir=$work/$name
  mkdir -p "$dir/project/payloads"
  cp "$here/units/three.pas" "$dir/project/"
  sed "s|@FIND_TARNWICK@|$find_line|" "$here/units/CMakeLists.txt.in" > "$dir/project/CMakeLists.txt"
  head -c 204800 /dev/urandom > "$dir/project/payloads/big.bin"
  head -c 4096 /dev/urandom > "$dir/project/payloads/small.bin"
  printf '\x07' > "$dir/project/payloads/one.bin"
  cmake -S "$dir/project" -B "$dir/build" -G "$generator" -DTARNWICK_SOURCE="$repo" "$@" > "$dir/log" 2>&1 ||
    fail "the configure failed"
  build_ok
  check_programs

  [ "$(cat "$dir/build/smalldata.pas")" = $'unit SmallData;\ninterface\n{$I smalldata.inc}\nimplementation\nend.' ] ||
    fail "the unit's text is not exact"
  local units
  units=$(stamp "$dir"/build/*.pas)
  cmake "$dir/build" >/dev/null
  [ "$(stamp "$dir"/build/*.pas)" = "$units" ] || fail "configuring again rewrote an unchanged unit"
  local text
  text=$(cat "$dir/build/smalldata.pas")
  echo 'unit Other; interface implementation end.' > "$dir/build/smalldata.pas"
  cmake "$dir/build" >/dev/null
  [ "$(cat "$dir/build/smalldata.pas")" = "$text" ] || fail "configuring again left a changed unit as it was"

  build_ok
  [ -z "$(dumped)" ] || fail "a build with nothing changed dumped $(dumped)"

  # Changed right after a build, again and again, with the same length: fpc keeps an
  # include's time stamp only to the second, yet every build carries the new bytes.
  local round
  for round in 1 2 3; do
    head -c 4096 /dev/urandom > "$dir/project/payloads/small.bin"
    build_ok
    [ "$(dumped)" = "small.bin " ] || fail "change $round of small.bin dumped $(dumped)"
    no_future "$dir"/build/*.inc || fail "an include's time stamp is in the future"
    ! grep -qi 'skew\|in the future' "$dir/log" || fail "the build warns of time stamps in the future"
    check_programs
  done

  # Touched, same bytes: the include and the compiled units stay as they were.
  local include ppus
  include=$(stamp "$dir/build/bigdata.inc")
  ppus=$(ppu_stamps)
  sleep 1
  touch "$dir/project/payloads/big.bin"
  for attempt in first second; do
    build_ok
    [ "$(stamp "$dir/build/bigdata.inc")" = "$include" ] || fail "the $attempt build after a touch rewrote the include"
    [ "$(ppu_stamps)" = "$ppus" ] || fail "the $attempt build after a touch compiled a data unit again"
  done
  # Ninja's rules restat their outputs: the dump runs once and then the build settles.
  # Make runs it on each build, the include staying older than its payload.
  if [ "$generator" = Ninja ]; then
    [ -z "$(dumped)" ] || fail "the dump of an unchanged include ran again: $(dumped)"
  else
    [ "$(dumped)" = "big.bin " ] || fail "the second build after a touch dumped $(dumped)"
  fi
  check_programs

  local program
  program=$(stamp "$dir/build/mode-fpc/three")
  echo '{ edited }' >> "$dir/project/three.pas"
  build_ok
  [ "$(stamp "$dir/build/mode-fpc/three")" != "$program" ] || fail "an edited program was not compiled again"
  [ "$(ppu_stamps)" = "$ppus" ] || fail "editing the program alone compiled a data unit again"

  : > "$dir/project/payloads/one.bin"
  for attempt in first second; do
    if cmake --build "$dir/build" -j 4 > "$dir/log" 2>&1; then
      fail "the $attempt build with an empty payload succeeded"
    fi
    # CMake wraps its messages: the words are looked for with the line breaks undone.
    tr -s ' \n' '  ' < "$dir/log" | grep -qF "tarnwick: $dir/project/payloads/one.bin is empty" ||
      fail "no message names the empty payload"
    ! grep -qi 'compiling three' "$dir/log" || fail "fpc ran after the empty payload"
    ! ls "$dir/build" | grep -q partial || fail "a temporary file was left beside the includes"
  done
  printf 'abc' > "$dir/project/payloads/one.bin"
  build_ok
  check_programs
  echo "$name: three units exact in every mode; only changes are dumped and compiled; an empty payload stops the build"
}

for generator in "Unix Makefiles" Ninja; do
  tag=${generator// /-}
  run_case "package-$tag" "$generator" 'find_package(tarnwick 1.0 CONFIG REQUIRED)' -DCMAKE_PREFIX_PATH="$work/moved"
  run_case "subdirectory-$tag" "$generator" 'add_subdirectory(${TARNWICK_SOURCE} tarnwick)'
  run_case "fetchcontent-$tag" "$generator" \
    'include(FetchContent)\nFetchContent_Declare(tarnwick SOURCE_DIR ${TARNWICK_SOURCE})\nFetchContent_MakeAvailable(tarnwick)'
done

# Names that cannot name a unit: each fails the configure with a message that names it.
name=names
dir=$work/names
mkdir -p "$dir"
printf 'x' > "$dir/payload.bin"
for bad in 9Lives Logo-Data 'Logo Data' Logo.Data Données Begin end Finalization ResourceString Exit; do
  printf 'cmake_minimum_required(VERSION 3.16)\nproject(bad NONE)\nfind_package(tarnwick CONFIG REQUIRED)\ntarnwick_add_unit("%s" payload.bin)\n' \
    "$bad" > "$dir/CMakeLists.txt"
  rm -rf "$dir/build"
  if cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$work/moved" > "$dir/log" 2>&1; then
    fail "the unit name \"$bad\" was taken"
  fi
  tr -s ' \n' '  ' < "$dir/log" | grep -qF "tarnwick_add_unit: \"$bad\" is" || fail "no message names \"$bad\""
done
echo "names: each bad unit name and reserved word fails the configure, named"
