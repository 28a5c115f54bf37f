#!/usr/bin/env bash
# What embedding a file costs Free Pascal, beside what dumping it costs the tool: for random
# sources of 1, 10 and 30 MB, the tool's time to write the include, and fpc's time and peak
# memory to compile a program that embeds it through a unit, in -Mfpc and -Mdelphi. Then the
# rebuild times of a CMake project embedding 10 MB through tarnwick_add_unit(), under the
# Unix Makefiles and the Ninja generators. Prints Markdown tables.
#   bash bench/pascal_cost.sh BUILD-FOLDER [SIZE-IN-MB...]
# BUILD-FOLDER holds the built tool; its CMake package is installed into a temporary prefix.
# Needs fpc, cmake, ninja and GNU time (/usr/bin/time).
set -euo pipefail
shopt -s inherit_errexit
build=$(cd "$1" && pwd)
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 10 30)
tool=$build/tarnwick
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# measure OUTPUT-FILE COMMAND...: runs the command, leaving "seconds peak-KiB" in the file.
measure() { local out=$1; shift; /usr/bin/time -o "$out" -f '%e %M' "$@" >/dev/null; }
mib() { awk -v k="$1" 'BEGIN { if (k >= 1048576) printf "%.1f GiB", k / 1048576; else printf "%.0f MiB", k / 1024 }'; }
unit_text() { printf 'unit %s;\ninterface\n{$I %s.inc}\nimplementation\nend.\n' "$1" "$(echo "$1" | tr 'A-Z' 'a-z')"; }
program_text() { printf 'program cost;\nuses Payload;\nbegin\n  WriteLn(SizeOf(Payload.DumpData));\nend.\n'; }

cost_table="| embedded | tarnwick time | fpc -Mfpc time | fpc -Mfpc peak memory | fpc -Mdelphi time | fpc -Mdelphi peak memory |
|---|---|---|---|---|---|"
for size in "${sizes[@]}"; do
  dir=$work/cost-$size
  mkdir -p "$dir"
  head -c $((size * 1000000)) /dev/urandom > "$dir/payload.bin"
  measure "$dir/tool.time" "$tool" "$dir/payload.bin" "$dir/payload.inc"
  unit_text Payload > "$dir/payload.pas"
  program_text > "$dir/cost.pas"
  row="| $size MB | $(cut -d' ' -f1 "$dir/tool.time") s"
  for mode in fpc delphi; do
    mkdir "$dir/$mode"
    measure "$dir/$mode.time" fpc -v0 -l- -M$mode -Fu"$dir" -FU"$dir/$mode" -o"$dir/$mode/cost" "$dir/cost.pas"
    [ "$("$dir/$mode/cost")" = $((size * 1000000)) ] || { echo "the $mode program does not hold $size MB"; exit 1; }
    read -r seconds kib < "$dir/$mode.time"
    row="$row | $seconds s | $(mib "$kib")"
  done
  cost_table="$cost_table
$row |"
  rm -rf "$dir"
done

# Rebuilds with 10 MB embedded through a unit, the program compiled by fpc -Mfpc.
cmake --install "$build" --prefix "$work/prefix" >/dev/null
project=$work/project
mkdir -p "$project"
head -c 10000000 /dev/urandom > "$project/payload.bin"
program_text > "$project/cost.pas"
cat > "$project/CMakeLists.txt" <<'CMAKE'
cmake_minimum_required(VERSION 3.16)
project(rebuild_cost NONE)
find_package(tarnwick CONFIG REQUIRED)
tarnwick_add_unit(Payload payload.bin)
set(program ${CMAKE_CURRENT_BINARY_DIR}/cost)
add_custom_command(
  OUTPUT ${program}
  COMMAND fpc -v0 -l- -Mfpc -Fu${CMAKE_CURRENT_BINARY_DIR} -FU${CMAKE_CURRENT_BINARY_DIR} -o${program}
          ${CMAKE_CURRENT_SOURCE_DIR}/cost.pas
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/cost.pas ${CMAKE_CURRENT_BINARY_DIR}/payload.pas
          ${CMAKE_CURRENT_BINARY_DIR}/payload.inc
  VERBATIM)
add_custom_target(cost_program ALL DEPENDS ${program})
CMAKE
timed_build() { # timed_build FOLDER: prints the build's wall-clock seconds
  local start end
  start=$(date +%s.%N)
  cmake --build "$1" >/dev/null
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.2f s", e - s }'
}
rebuild_table="| 10 MB through a unit | Unix Makefiles | Ninja |
|---|---|---|"
declare -A times
for generator in "Unix Makefiles" Ninja; do
  dir=$work/rebuild-${generator// /-}
  cmake -S "$project" -B "$dir" -G "$generator" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
  times[$generator,first]=$(timed_build "$dir")
  sleep 1  # fpc compares time stamps to the second
  echo '{ changed }' >> "$project/cost.pas"
  times[$generator,program]=$(timed_build "$dir")
  touch "$project/payload.bin"
  times[$generator,touched]=$(timed_build "$dir")
  times[$generator,again]=$(timed_build "$dir")
  touch "$dir/payload.inc"
  times[$generator,include]=$(timed_build "$dir")
done
for row in "first build:first" "program changed:program" "payload touched, same bytes:touched" \
           "the next build:again" "include's time stamp changed, same bytes:include"; do
  key=${row#*:}
  rebuild_table="$rebuild_table
| ${row%%:*} | ${times[Unix Makefiles,$key]} | ${times[Ninja,$key]} |"
done

echo "fpc $(fpc -iV), $(nproc) processors; MB = 1,000,000 bytes of random data"
echo
echo "$cost_table"
echo
echo "$rebuild_table"
