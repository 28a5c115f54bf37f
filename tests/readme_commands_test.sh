#!/usr/bin/env bash
# The README's ```sh blocks, each run as printed (its indented commands are run by the tests
# of what they build: sample.sh by first_command_test.sh, it and the PATH line after it, typed
# in a fresh login shell, by readme_first_steps_test.sh, the checksum by release_test.sh,
# cmake -P by cmake_package_test.sh and, with its Wine script, by dump_payloads_cmd_test.sh, the Delphi event by dump_payloads_cmd_test.sh), as a normal user (nobody, when this runs
# as root, which may write anywhere) with tarnwick on PATH and HOME in a folder of its own;
# a block that no row here runs fails the test. The rows:
# - the first example prints what the README says;
# - the build from source builds the tool and no test, and installs under ~/.local; the
#   version command names the project's version; the uninstall leaves no file there;
# - the CMake project around tarnwick_add_include(), with the package installed under
#   ~/.local, writes the tool's include and builds the first example's program, which prints
#   what the README says; examples/cmake builds on the source tree and the Makefile example
#   with the tool on PATH, and both programs give the payload back;
# - each block of "Using it from your build", where the README says that every recipe stops
#   on an empty file, naming it, does so when run again with its payload emptied;
# - the plain fpc recipes, run again and again with payloads changed at once, give programs
#   that carry the new bytes every time; the units' program is the README's own, and decodes
#   the PNG it carries (its stream rewound);
# - the library program's fpc command, with the unit's folder installed read-only, answers 42.
# And the Troubleshooting table: each fpc message it quotes is what fpc says for the cause it
# names; and the versions it says the tests run are the ones installed here.
#   readme_commands_test.sh BUILD-FOLDER SOURCE-FOLDER
set -euo pipefail
build=$(cd "$1" && pwd)
repo=$(cd "$2" && pwd)
readme=$repo/README.md
work=$(mktemp -d)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT  # the read-only copies too
version=$(sed -n 's/^project(tarnwick VERSION \([0-9.]*\).*/\1/p' "$repo/CMakeLists.txt")
as_user=()
if [ "$(id -u)" = 0 ]; then
  as_user=(runuser -u nobody --)
  chmod 0755 "$work"
  "${as_user[@]}" test -x "$work" || { echo "nobody cannot reach $work: set TMPDIR to a folder others may enter"; exit 1; }
fi
mkdir "$work/bin" "$work/home" "$work/blocks" "$work/sections"
cp "$build/tarnwick" "$work/bin/"
# user FOLDER COMMAND...: COMMAND as the user in FOLDER, its output in $work/log.
user() {
  local folder=$1
  shift
  (cd "$folder" && "${as_user[@]}" env HOME="$work/home" PATH="$work/bin:$PATH" CMAKE_BUILD_PARALLEL_LEVEL="$(nproc)" \
    "$@") > "$work/log" 2>&1
}
run_block() { user "$1" bash -euo pipefail "$2" || { cat "$work/log"; echo "the README's block failed: $(cat "$2")"; exit 1; }; }
mine() { [ ${#as_user[@]} = 0 ] || chown -R nobody "$@"; }

# Each fenced block of a language into $work/blocks/LANGUAGE-NN, in order, without its indent,
# and the heading (##) of its section into $work/sections/LANGUAGE-NN.
awk -v dir="$work/blocks" -v sections="$work/sections" '
  /^## / { section = substr($0, 4) }
  /^ *```[a-z]+$/ { indent = index($0, "`") - 1; language = substr($0, indent + 4); name = sprintf("%s-%02d", language, ++n[language])
                    out = dir "/" name; print section > (sections "/" name); close(sections "/" name); next }
  out && /^ *```$/ { close(out); out = ""; next }
  out { print substr($0, indent + 1) > out }' "$readme"
pascal_block() { grep -l -- "$1" "$work"/blocks/pascal-* | head -n 1; }
said=$(sed -n 's/^prints `\([^`]*\)`.*/\1/p' "$readme")

# stops_on_empty BLOCK FOLDER PAYLOAD: in "Using it from your build", BLOCK run again in
# FOLDER with PAYLOAD emptied fails, naming PAYLOAD; PAYLOAD then gets its bytes back.
stops_on_empty() {
  [ "$(cat "$work/sections/${1##*/}")" = 'Using it from your build' ] || return 0
  cp "$3" "$work/payload.saved"
  : > "$3"
  if user "$2" bash -euo pipefail "$1"; then echo "the README's block goes on with an empty payload: $(cat "$1")"; exit 1; fi
  tr -s ' \n' '  ' < "$work/log" | grep -qF "${3##*/} is empty" ||
    { cat "$work/log"; echo "with an empty payload, the README's block does not name it: $(cat "$1")"; exit 1; }
  cat "$work/payload.saved" > "$3"
}

# The first example.
first_example() {
  local dir=$work/first
  mkdir "$dir"
  cp "$(pascal_block '^program hello;')" "$dir/hello.pas"
  mine "$dir"
  run_block "$dir" "$1"
  [ "$(tail -n 1 "$work/log")" = "$said" ] || { echo "the first example prints \"$(tail -n 1 "$work/log")\", not \"$said\""; exit 1; }
}

# The build from source, in a copy of the tree, then the version and the uninstall.
tree=$work/tree
mkdir "$tree"
(cd "$repo" && tar -c --exclude='./build*' --exclude=./.git --exclude=./dist .) | tar -x -C "$tree"
mine "$tree" "$work/home"
from_source() {
  run_block "$tree" "$1"
  [ -x "$tree/build/tarnwick" ] && [ ! -e "$tree/build/tests" ] || { echo "the build from source built no tool, or the tests"; exit 1; }
  [ -x "$work/home/.local/bin/tarnwick" ] || { echo "the install from source put no tool under ~/.local"; exit 1; }
}
version_command() {
  run_block "$work" "$1"
  grep -qw "tarnwick $version" "$work/log" || { cat "$work/log"; echo "the version command does not name $version"; exit 1; }
}
uninstall() {
  run_block "$work" "$1"
  local left
  left=$(find "$work/home/.local" ! -type d)
  [ -z "$left" ] || { echo "the uninstall left: $left"; exit 1; }
}
cmake_example() {
  run_block "$tree" "$1"
  "$tree/build-example/embed" "$work/out.bin" >/dev/null
  cmp "$work/out.bin" "$repo/examples/embed/payload.txt" || { echo "examples/cmake on the source tree embeds the wrong bytes"; exit 1; }
  stops_on_empty "$1" "$tree" "$tree/examples/embed/payload.txt"
}

# The README's first CMake excerpt, a whole project around the first example's program and
# its greeting, with the package under ~/.local.
cmake_project() {
  local dir=$work/cmake-project
  mkdir "$dir"
  cp "$work/blocks/cmake-01" "$dir/CMakeLists.txt"
  cp "$(pascal_block '^program hello;')" "$dir/hello.pas"
  printf 'Hello from inside' > "$dir/greeting.txt"
  mine "$dir"
  user "$work" cmake --install "$tree/build" --prefix "$work/home/.local" || { cat "$work/log"; exit 1; }
  run_block "$dir" "$1"
  [ "$(tail -n 1 "$work/log")" = "$said" ] || { echo "the README's CMake project's program prints \"$(tail -n 1 "$work/log")\", not \"$said\""; exit 1; }
  "$build/tarnwick" "$dir/greeting.txt" "$work/expected.inc" >/dev/null
  cmp "$work/expected.inc" "$dir/build/dumpdata.inc" || { echo "the README's CMake project does not write the tool's include"; exit 1; }
  stops_on_empty "$1" "$dir" "$dir/greeting.txt"
}
make_example() {
  run_block "$tree" "$1"
  cmp "$tree/examples/embed/copy.txt" "$repo/examples/embed/payload.txt" || { echo "the Makefile example's program gives the wrong bytes"; exit 1; }
  stops_on_empty "$1" "$tree" "$tree/examples/embed/payload.txt"
}

# The plain fpc recipes, three times in a row, each payload changed at once, of the same size.
plain_include() {
  local dir=$work/plain round
  mkdir "$dir"
  cp "$repo/examples/embed/embed.pas" "$dir/program.pas"
  mine "$dir"
  for round in 1 2 3; do
    "${as_user[@]}" sh -c "head -c 100 /dev/urandom > '$dir/payload.bin'"
    run_block "$dir" "$1"
    (cd "$dir" && "${as_user[@]}" ./program copy.bin) >/dev/null
    cmp "$dir/copy.bin" "$dir/payload.bin" || { echo "plain fpc, change $round: the program kept the old data"; exit 1; }
  done
  stops_on_empty "$1" "$dir" "$dir/payload.bin"
}
plain_units() {
  local dir=$work/units round decoded
  mkdir "$dir"
  cp "$(pascal_block '^unit LogoData;')" "$dir/logodata.pas"
  sed 's/LogoData/DriverData/; s/logodata/driverdata/' "$dir/logodata.pas" > "$dir/driverdata.pas"
  cp "$(pascal_block '^program my_program;')" "$dir/my_program.pas"
  mine "$dir"
  for round in 1 2 3; do
    "${as_user[@]}" sh -c "'$png_file' $((60 + round)) 48 '$dir/logo.png'; head -c 9 /dev/urandom > '$dir/driver.dll'"
    run_block "$dir" "$1"
    decoded=$(cd "$dir" && "${as_user[@]}" ./my_program)
    [ "$decoded" = "logo: $((60 + round))x48" ] && cmp "$dir/driver.out" "$dir/driver.dll" ||
      { echo "plain fpc with units, change $round: the program decoded \"$decoded\" or kept the old data"; exit 1; }
  done
}

# PNG images for the units' program, which decodes one from memory.
png_file=$work/bin/png_file
fpc -v0 -l- -FU"$work" -o"$png_file" "$repo/tests/png_file.pas" > "$work/log" || { cat "$work/log"; exit 1; }

# The library program, on a library built from the example, the unit's folder read-only.
library=$work/library
units=$work/pascal
mkdir "$library"
cp -r "$repo/pascal" "$units"
chmod -R a-w "$units"
cp "$(pascal_block 'LoadEmbeddedLibrary')" "$library/load_library.pas"
cp "$repo/examples/embedded_library/test_dll.pas" "$library/"
mine "$library"
user "$library" fpc -v0 test_dll.pas || { cat "$work/log"; exit 1; }
user "$library" tarnwick libtest_dll.so dumpdata.inc || { cat "$work/log"; exit 1; }
library_command() {
  sed "s|/usr/share/tarnwick/pascal|$units|g" "$1" > "$work/library.sh"
  run_block "$library" "$work/library.sh"
  [ "$(cd "$library" && "${as_user[@]}" ./load_library)" = 42 ] || { echo "the README's library program does not answer 42"; exit 1; }
}

ran=0
for block in "$work"/blocks/sh-*; do
  case $(cat "$block") in
    *'hello.pas'*) first_example "$block" ;;
    *'cmake -S . -B build -DCMAKE_PREFIX_PATH'*) cmake_project "$block" ;;
    *'cmake -S . -B build'*) from_source "$block" ;;
    *'man -l '*) version_command "$block" ;;
    *'rm -r '*) uninstall "$block" ;;
    *'cmake -S examples/cmake'*) cmake_example "$block" ;;
    *'make -C examples/embed'*) make_example "$block" ;;
    *' program.pas'*) plain_include "$block" ;;
    *' my_program.pas'*) plain_units "$block" ;;
    *'load_library.pas'*) library_command "$block" ;;
    *) echo "the README shows a block that no test runs: $(cat "$block")"; exit 1 ;;
  esac
  ran=$((ran + 1))
done
# The rows above that depend on each other run in the README's order; none may go missing.
[ "$ran" = 10 ] || { echo "the README has $ran sh blocks, not the 10 this test runs"; exit 1; }

# Troubleshooting: each quoted message (up to an ellipsis) is what fpc says for its cause.
message() { # message WORDS: the quoted message of the row whose cause has WORDS
  grep -F -- "$1" "$readme" | grep '^| `' | sed 's/^| `\([^`…]*\).*/\1/; s/ *$//'
}
says() { # says WORDS FOLDER FPC-ARGUMENTS...: fpc fails, saying the row's message
  local words=$1 dir=$2 expected
  shift 2
  expected=$(message "$words")
  [ -n "$expected" ] || { echo "Troubleshooting has no row for \"$words\""; exit 1; }
  if user "$dir" fpc "$@"; then echo "fpc took what Troubleshooting says it refuses: $words"; exit 1; fi
  grep -qF -- "$expected" "$work/log" || { cat "$work/log"; echo "fpc does not say \"$expected\" for $words"; exit 1; }
}
trouble=$work/trouble
mkdir "$trouble"
: > "$trouble/empty.bin"
printf 'x' > "$trouble/x.bin"
tarnwick=$build/tarnwick
(cd "$trouble" && "$tarnwick" empty.bin empty.inc && "$tarnwick" x.bin a.inc && "$tarnwick" x.bin b.inc) >/dev/null
printf 'program e;\n{$I empty.inc}\nbegin end.\n' > "$trouble/e.pas"
printf 'program d;\n{$I a.inc}\n{$I b.inc}\nbegin end.\n' > "$trouble/d.pas"
cp "$library/load_library.pas" "$library/dumpdata.inc" "$trouble/"
mine "$trouble"
says 'an empty file' "$trouble" -FU. e.pas
says 'two includes' "$trouble" -FU. d.pas
says 'beside its source' "$trouble" -Mobjfpc -Fu"$units" load_library.pas
says 'default mode' "$trouble" -Fu"$units" -FU. load_library.pas

# The versions the README says the tests run.
tested=$(sed -n '/^## Versions tested$/,/^## /p' "$readme" | tr '\n' ' ')
cmake_version=$(cmake --version | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
lazarus_version=$(lazbuild --version | tail -n 1 | sed 's/^\([0-9]*\.[0-9]*\).*/\1/')
for named in "CMake $cmake_version" "fpc $(fpc -iV)" "Lazarus $lazarus_version"; do
  grep -qF "$named" <<<"$tested" || { echo "the README does not say the tests run $named"; exit 1; }
done
echo "the README's commands work as printed, its Troubleshooting messages are fpc's, and its versions are the ones tested"
