#!/usr/bin/env bash
# The README's CMake excerpts, as a user copies them, against the installed package: the
# project with tarnwick_add_include() writes the tool's include and builds the README's first
# program, which prints what the README says; the excerpt with tarnwick_add_unit() builds the
# README's stream program, which decodes the PNG it carries and gives the other file back
# byte for byte, with no fpc banner in the build's output.
#   readme_cmake_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
build=$1
repo=$(cd "$2" && pwd)
if ! command -v fpc >/dev/null; then
  echo "fpc is not installed: skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cmake --install "$build" --prefix "$work/prefix" >/dev/null

# Each ```cmake and ```pascal block of the README into $work/cmake-N and $work/pascal-N,
# without its indent.
awk -v dir="$work" '
  /^ *```(cmake|pascal)$/ { indent = index($0, "`") - 1; language = substr($0, indent + 4); out = dir "/" language "-" ++n[language]; next }
  out && /^ *```$/ { close(out); out = ""; next }
  out { print substr($0, indent + 1) > out }' "$repo/README.md"
[ -f "$work/cmake-2" ] || { echo "the README has fewer than two CMake excerpts"; exit 1; }
program() { grep -l "^program $1;" "$work"/pascal-* | head -n 1; }

# The first: a whole project around tarnwick_add_include() and the first example's program.
mkdir "$work/include"
cp "$work/cmake-1" "$work/include/CMakeLists.txt"
cp "$(program hello)" "$work/include/hello.pas"
printf 'Hello from inside' > "$work/include/greeting.txt"
cmake -S "$work/include" -B "$work/include/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/include/build" >/dev/null
"$build/tarnwick" "$work/include/greeting.txt" "$work/expected.inc" >/dev/null
cmp "$work/expected.inc" "$work/include/build/dumpdata.inc" ||
  { echo "the README's tarnwick_add_include project does not write the tool's include"; exit 1; }
said=$(sed -n 's/^prints `\([^`]*\)`.*/\1/p' "$repo/README.md")
printed=$("$work/include/build/hello")
[ "$printed" = "$said" ] || { echo "the README's CMake project's program prints \"$printed\", not \"$said\""; exit 1; }

# The second: tarnwick_add_unit() and the program's command, as printed, with only a
# project() before it: no cmake_minimum_required, so no policies at all.
mkdir "$work/units"
{ printf 'project(my_program NONE)\n'; cat "$work/cmake-2"; } \
  > "$work/units/CMakeLists.txt"
grep -q 'tarnwick_add_unit' "$work/units/CMakeLists.txt" || { echo "the second excerpt is not the units one"; exit 1; }
fpc -v0 -l- -FU"$work" -o"$work/png_file" "$repo/tests/png_file.pas" > "$work/log" || { cat "$work/log"; exit 1; }
"$work/png_file" 64 48 "$work/units/logo.png"
head -c 31 /dev/urandom > "$work/units/driver.dll"
cp "$(program my_program)" "$work/units/my_program.pas"
cmake -S "$work/units" -B "$work/units/build" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/units/build" > "$work/log" 2>&1 || { cat "$work/log"; exit 1; }
! grep -q 'Free Pascal Compiler' "$work/log" || { echo "fpc's banner shows in the build:"; cat "$work/log"; exit 1; }
decoded=$(cd "$work" && "$work/units/build/my_program")
[ "$decoded" = 'logo: 64x48' ] || { echo "the units' program decoded \"$decoded\", not logo: 64x48"; exit 1; }
cmp "$work/units/driver.dll" "$work/driver.out"
echo "the README's CMake excerpts build: the include is the tool's and its program prints the greeting, and the units' program decodes its PNG and gives the other file back"
