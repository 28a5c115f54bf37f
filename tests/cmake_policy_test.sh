#!/usr/bin/env bash
# The installed package under the policies a user's project may set: none at all (no
# cmake_minimum_required), or those of cmake_minimum_required(VERSION 3.1), 3.5 and 3.16.
# Under each, tarnwick_add_include() and tarnwick_add_unit() configure and build, their
# includes are the tool's, the unit's text is exact, and a reserved word is still refused.
#   cmake_policy_test.sh BUILD-FOLDER
set -euo pipefail
build=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null
printf '\xff\x00\x4d\x5a' > "$work/payload.bin"
head -c 100 /dev/urandom > "$work/logo.png"
"$build/tarnwick" "$work/payload.bin" "$work/payload.expected" >/dev/null
"$build/tarnwick" "$work/logo.png" "$work/logo.expected" >/dev/null

for policies in none 3.1 3.5 3.16; do
  dir=$work/$policies
  mkdir "$dir"
  {
    [ "$policies" = none ] || echo "cmake_minimum_required(VERSION $policies)"
    echo 'project(my_program NONE)'
    echo 'find_package(tarnwick 1.0 CONFIG REQUIRED)'
    echo "tarnwick_add_include(dumpdata.inc $work/payload.bin)"
    echo "tarnwick_add_unit(LogoData $work/logo.png)"
    echo 'add_custom_target(data ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/dumpdata.inc ${CMAKE_CURRENT_BINARY_DIR}/logodata.inc)'
  } > "$dir/CMakeLists.txt"
  cmake -S "$dir" -B "$dir/build" -DCMAKE_PREFIX_PATH="$work/prefix" > "$dir/log" 2>&1 &&
    cmake --build "$dir/build" >> "$dir/log" 2>&1 || { cat "$dir/log"; echo "policies $policies: the build failed"; exit 1; }
  cmp "$work/payload.expected" "$dir/build/dumpdata.inc" || { echo "policies $policies: tarnwick_add_include"; exit 1; }
  cmp "$work/logo.expected" "$dir/build/logodata.inc" || { echo "policies $policies: tarnwick_add_unit's include"; exit 1; }
  [ "$(cat "$dir/build/logodata.pas")" = $'unit LogoData;\ninterface\n{$I logodata.inc}\nimplementation\nend.' ] ||
    { echo "policies $policies: the unit's text"; exit 1; }
  sed -i 's/tarnwick_add_unit(LogoData/tarnwick_add_unit(Begin/' "$dir/CMakeLists.txt"
  if cmake "$dir/build" > "$dir/log" 2>&1; then echo "policies $policies: the reserved word Begin was taken"; exit 1; fi
  tr -s ' \n' '  ' < "$dir/log" | grep -qF 'tarnwick_add_unit: "Begin" is a reserved word' || { cat "$dir/log"; exit 1; }
done
echo "the package's functions work under no policies at all and under those of CMake 3.1, 3.5 and 3.16"
