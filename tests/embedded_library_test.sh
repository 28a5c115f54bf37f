#!/usr/bin/env bash
# The EmbeddedLibrary unit (pascal/embeddedlibrary.pas), end to end: a small library is built,
# dumped with the tool, carried by a test program (tests/embedded_library/) and loaded through
# the unit, with look-alikes of it planted beside the program and in the current folder.
# Each case runs in a fresh temporary folder, which must be empty afterwards, with nothing
# beside it. Also: the unit compiles with -Mdelphi and -Mobjfpc, and passes the load and
# refusal cases in fpc's DelphiUnicode mode, as near to Delphi 2009 and later as fpc gets; on Linux, under strace, the
# folder is made with mode 0700 and the file opened with O_EXCL, and a killed program leaves
# nothing; on Windows a crashed one leaves its folder (as the README says). The example
# (examples/embedded_library) builds with its Makefile, and
# its program answers 42, and so does the README's program, built on its include.
# On Windows, Wine's file trace shows the folder and the file created with FILE_CREATE, and a
# LoadLibraryExW that answers 87 to the search flags (Windows 7 without KB2533623) makes the
# unit fall back to LOAD_WITH_ALTERED_SEARCH_PATH. There too, device names and names that end
# in a dot or a space are refused, a name without a dot loads as written, a module Wine hands
# back for a system library's name is refused, the folder cannot be renamed nor the file opened
# for delete while the library's DllMain runs, and the folder's DACL (under Wine, its Unix
# mode) gives nobody but the user anything. Data cut short at any PE header or inside any
# section is refused before anything is written, the names of Wine's builtins give the
# embedded library or a refusal, never the builtin, and a library that pins itself is freed
# without an error and leaves its folder, which the next run's load removes, while a folder
# that another live program has loaded from is left alone. In the Debug-mode leg, every
# kernel32 and advapi32 call of the unit's fails in turn (the case faults): the load works or
# says why, and leaves no handle open and nothing unfreed or unsaid in the temporary folder.
# On every target, a library that needs another loads after it (ld.so takes the first by
# its SONAME, Windows by its module name), and before it fails with the loader's reason,
# leaving nothing.
#   embedded_library_test.sh SOURCE-DIR linux TOOL
#   embedded_library_test.sh SOURCE-DIR linux-i686|linux-aarch64|linux-armv7 TOOL FPC-FOR-THE-TARGET
#   embedded_library_test.sh SOURCE-DIR win32|win64 TOOL.EXE WINE-LOADER FPC-FOR-THE-TARGET
#   embedded_library_test.sh --seeds SOURCE-DIR linux|win32|win64 ...
# With --seeds, the libraries are built once, and the unit's seeded faults
# (tests/embedded_library/seeded_faults.sh) are each put into a copy of pascal/ in turn,
# with the test program rebuilt on the copy and only the rows that show the fault run.
# The Windows form runs inside scripts/wine_tests.sh's Wine setup (WINEPREFIX and the rest).
# The Linux form with a target (scripts/cross_tests.sh) builds the libraries with the target's
# cross C compiler and the programs with the target's fpc (scripts/fpc_linux_cross.sh), and
# runs every program of the target, TOOL included, under $runner: qemu-user with the target's
# C library, or nothing for i686. The example's Makefile and Lazarus builds stay on this
# machine's own fpc. strace, put before the runner, sees qemu's own calls, which carry the
# target's flags translated to this machine's: a flag value wrong for the target shows there.
set -euo pipefail
trap 'echo "embedded_library_test.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
seeds=false
if [ "$1" = --seeds ]; then seeds=true; shift; fi
source_dir=$1
platform=$2
tool=$3
loader=${4:-}
fpc=${5:-fpc}
target=
runner=()
if [[ $platform == linux-* ]]; then
  target=${platform#linux-}
  platform=linux
  fpc=$4
  loader=
  source "$source_dir/scripts/need.sh"
  triplet=$(toolchain_value "$target" TARNWICK_LINUX_TRIPLET)
  target_runner "$target"
fi
tests=$source_dir/tests/embedded_library
# A cross target's run is never skipped: what it needs is installed by the script that runs it.
if [ "$platform" = linux ] && [ -z "$target" ] && ! { command -v fpc && command -v cc && command -v strace && command -v lazbuild; } >/dev/null; then
  echo "fpc, cc, strace or lazbuild is not installed: the unit's test is skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/units" "$work/bin" "$work/cwd" "$work/temps"
# The unit the programs are built on: a copy that each seed changes in turn, with --seeds.
unit=$source_dir/pascal
if $seeds; then
  unit=$work/unit
  cp -r "$source_dir/pascal" "$unit"
fi

run_in=$work
run() { # run [-u NAME] PROGRAM ARGUMENTS...: in $run_in, into $out and $status; -u: with NAME unset
  status=0
  if [ "$platform" = linux ]; then
    local unset=()
    if [ "$1" = -u ]; then
      unset=(-u "$2")
      shift 2
    fi
    out=$(cd "$run_in" && env "${unset[@]}" "${runner[@]}" "$@" 2>"$work/err") || status=$?
  else
    out=$(cd "$run_in" && bash "$source_dir/tests/wine_run.sh" "$loader" "$@" 2>"$work/err") || status=$?
    out=${out//$'\r'/}
  fi
}
windows_path() { local p=$1; echo "Z:${p//\//\\}"; }

case $platform in
  linux)
    cc=cc
    [ -z "$target" ] || cc=$triplet-gcc
    lib_flags=(-shared -fPIC)
    ;;
  win32) cc=i686-w64-mingw32-gcc ;;&
  win64) cc=x86_64-w64-mingw32-gcc ;;&
  win*)
    lib_flags=(-shared -static-libgcc -s)
    ;;
  *) echo "unknown platform $platform"; exit 2 ;;
esac

# The library (42), its look-alike (666) and, for Windows, one that needs helper.dll.
"$cc" "${lib_flags[@]}" -DANSWER=42 -o "$work/answer.lib" "$tests/answer.c"
"$cc" "${lib_flags[@]}" -DANSWER=666 -o "$work/bin/test_dll.dll" "$tests/answer.c"
cp "$work/bin/test_dll.dll" "$work/cwd/test_dll.dll"
dump() { # dump LIBRARY UNIT
  if [ "$platform" = linux ]; then
    (cd "$work" && "${runner[@]}" "$tool" "$1" "units/$2.inc") >/dev/null
  else
    run "$tool" "$1" "units/$2.inc"
    [ $status = 0 ] || { echo "tarnwick.exe could not dump $1: $out"; exit 1; }
  fi
  printf 'unit %s;\ninterface\n{$I %s.inc}\nimplementation\nend.\n' "$2" "$2" > "$work/units/$2.pas"
}
dump answer.lib answerdata
# A library that needs another, as libssl needs libcrypto (pair.c): the needed one (40) under
# the name the other asks for, its look-alike (664) in the current folder, and the other one
# linked against it, each dumped.
mkdir "$work/pair"
pair_base=libtarnwick_pair_base.so pair_flags=(-Wl,-soname,libtarnwick_pair_base.so)
[ "$platform" = linux ] || { pair_base=pairbase.dll; pair_flags=(); }
"$cc" "${lib_flags[@]}" "${pair_flags[@]}" -DNEEDED -DBASE=40 -o "$work/pair/$pair_base" "$tests/pair.c"
"$cc" "${lib_flags[@]}" "${pair_flags[@]}" -DNEEDED -DBASE=664 -o "$work/cwd/$pair_base" "$tests/pair.c"
"$cc" "${lib_flags[@]}" -o "$work/pair_user.lib" "$tests/pair.c" "$work/pair/$pair_base"
cp "$work/pair/$pair_base" "$work/pair_base.lib"
dump pair_base.lib pairbasedata
dump pair_user.lib pairuserdata
if [ "$platform" != linux ]; then
  "$cc" "${lib_flags[@]}" -o "$work/cwd/helper.dll" "$tests/helper.c"
  mkdir "$work/bin/onpath"
  cp "$work/cwd/helper.dll" "$work/bin/onpath/"
  "$cc" "${lib_flags[@]}" -o "$work/dependent.lib" "$tests/dependent.c" "$work/cwd/helper.dll"
  dump dependent.lib dependentdata
  "$cc" "${lib_flags[@]}" -o "$work/during_load.lib" "$tests/during_load.c"
  dump during_load.lib duringloaddata
  "$cc" "${lib_flags[@]}" -o "$work/pinned.lib" "$tests/pinned.c"
  dump pinned.lib pinneddata
  "$cc" "${lib_flags[@]}" -o "$work/erased_header.lib" "$tests/erased_header.c"
  dump erased_header.lib erasedheaderdata
  # A library of 30 MB, whose write and load take long enough for another program's sweep
  # to come by (the row two-prefixes).
  "$cc" "${lib_flags[@]}" -DANSWER=42 -DPAD=30000000 -o "$work/big.lib" "$tests/answer.c"
  # The library built for the other Windows target, which the loader refuses (193).
  other_cc=x86_64-w64-mingw32-gcc
  [ "$platform" = win32 ] || other_cc=i686-w64-mingw32-gcc
  "$other_cc" "${lib_flags[@]}" -DANSWER=42 -o "$work/other_machine.lib" "$tests/answer.c"
  dump other_machine.lib othermachinedata
else
  # Libraries that answer their own values, one linked -z nodelete, the probe (probe.c), and
  # the large library and look-alike that the attacks race against.
  "$cc" "${lib_flags[@]}" -DANSWER=7 -o "$work/second.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=5 -Wl,-z,nodelete -o "$work/nodelete.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -o "$work/probe.lib" "$tests/probe.c" -ldl
  "$cc" "${lib_flags[@]}" -DANSWER=42 -DPAD=5000000 -o "$work/big.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=666 -DPAD=5000000 -o "$work/big-lookalike.lib" "$tests/answer.c"
  # Files the rows load at run time: one that calls a function no library defines, and ones
  # whose search paths use $ORIGIN, reaching out of their folder or not.
  "$cc" "${lib_flags[@]}" -DANSWER=42 -DUNDEFINED -o "$work/undefined.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,--enable-new-dtags,-rpath,'$ORIGIN/..' -o "$work/runpath-up.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,--disable-new-dtags,-rpath,'/usr/lib:${ORIGIN}/../lib' -o "$work/rpath-up.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,--enable-new-dtags,-rpath,'$ORIGIN:$ORIGIN/sub/..' -o "$work/runpath-own.lib" "$tests/answer.c"
  # One whose RUNPATH names a sibling of its folder (its parent's embedded-...-libs), and
  # filters, which ld.so loads with the library that names them.
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,--enable-new-dtags,-rpath,'$ORIGIN-libs' -o "$work/runpath-sibling.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,-f,'$ORIGIN/../libtarnwick_planted.so' -o "$work/auxiliary-up.lib" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,-F,'${ORIGIN}/../libtarnwick_planted.so' -o "$work/filter-up.lib" "$tests/answer.c"
  # A Mach-O image (its header and one command) whose LC_RPATH is @loader_path/..: macOS
  # always loads by path, as Linux does here without /proc.
  perl -e 'my $rpath = pack("VVV", 0x8000001c, 32, 12) . pack("a20", "\@loader_path/..");
    print pack("V8", 0xfeedfacf, 0x01000007, 3, 6, 1, length $rpath, 0, 0), $rpath' >"$work/macho-up.lib"
  # And a plugin laid out one folder below its application: it needs libtarnwick_planted.so,
  # which another user may put in a shared temporary folder, found through $ORIGIN/..
  mkdir "$work/planted"
  "$cc" "${lib_flags[@]}" -DANSWER=666 -Wl,-soname,libtarnwick_planted.so -o "$work/planted/libtarnwick_planted.so" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -Wl,--enable-new-dtags,-rpath,'$ORIGIN/..' -Wl,-soname,libtarnwick_plugin.so \
    -o "$work/plugin.lib" "$tests/answer.c" -L"$work/planted" -Wl,--no-as-needed -ltarnwick_planted
  # That plugin with one field of its dynamic section changed, where a reader that does not
  # read it as ld.so does would miss the RUNPATH (elf_patch.c says how); a library whose
  # string table lies outside every segment, which ld.so would follow into unmapped memory;
  # and one whose DT_RUNPATH is 2 MB of "$ORIGINA", which is no $ORIGIN at all.
  cc -O2 -Wall -Wextra -Werror -o "$work/elf_patch" "$tests/elf_patch.c"
  for change in dyn-filesz dyn-copy strtab-before; do
    "$work/elf_patch" "$work/plugin.lib" "$work/plugin-$change.lib" $change
  done
  "$work/elf_patch" "$work/answer.lib" "$work/far-strtab.lib" set 5 0x40000000
  "$cc" "${lib_flags[@]}" -DANSWER=42 -DROOM=2100000 -Wl,--enable-new-dtags,-rpath,'$ORIGIN' -o "$work/room.lib" "$tests/answer.c"
  "$work/elf_patch" "$work/room.lib" "$work/long-runpath.lib" long-runpath 2097152
  # One that needs that library by a path through $ORIGIN (its DT_NEEDED), as linking against
  # a library whose soname is such a path gives.
  "$cc" "${lib_flags[@]}" -DANSWER=666 -Wl,-soname,'$ORIGIN/../libtarnwick_planted.so' -o "$work/origin-soname.so" "$tests/answer.c"
  "$cc" "${lib_flags[@]}" -DANSWER=42 -o "$work/needed-up.lib" "$tests/answer.c" -Wl,--no-as-needed "$work/origin-soname.so"
  dump second.lib seconddata
  dump nodelete.lib nodeletedata
  dump probe.lib probedata
  # This machine's own helpers: the seccomp launcher and the other user's swapper.
  cc -O2 -o "$work/launcher" "$tests/launcher.c"
  cc -O2 -o "$work/swapper" "$tests/swapper.c"
fi

program=$work/bin/embedded_library_test
[ "$platform" = linux ] || program=$program.exe
build_program() { # the test program, on $unit
  rm -f "$work/units"/embeddedlibrary.*
  "$fpc" -v0 -l- -Fu"$unit" -Fu"$work/units" -FU"$work/units" -o"$program" \
    "$tests/embedded_library_test.pas" > "$work/log" || { cat "$work/log"; return 1; }
}
# What Lazarus 2.2's "Create Debug and Release modes" gives the Debug mode; the unit and the
# test program set their own mode, which -MObjFPC leaves as it is.
debug_flags=(-MObjFPC -Scaghi -Cg -CirotR -O1 -gw3 -gl -gh -Xg -gt)
debug_program=$work/bin/embedded_library_debug
[ "$platform" = linux ] || debug_program=$debug_program.exe
build_debug_program() { # the test program in Lazarus's Debug mode, on $unit
  local units=$work/debug-units
  mkdir -p "$units"
  rm -f "$units"/embeddedlibrary.*
  cp "$work/units"/*data.pas "$work/units"/*data.inc "$units/"
  "$fpc" -v0 -l- "${debug_flags[@]}" -Fu"$unit" -Fu"$units" -FU"$units" -o"$debug_program" \
    "$tests/embedded_library_test.pas" > "$work/log" || { cat "$work/log"; echo "the Debug-mode build failed"; return 1; }
}
# source_rows FILE: sources FILE's rows; where $row_groups names some groups (a line
# "# rows: NAME" starts each), only FILE's lines before its first group and those groups.
row_groups=
source_rows() {
  if [ -z "$row_groups" ]; then
    source "$1"
    return
  fi
  awk -v want=" $row_groups " '/^# rows: / { on = index(want, " " $3 " ") > 0; started = 1 } !started || on' \
    "$1" > "$work/rows-${1##*/}"
  source "$work/rows-${1##*/}"
}

# The unit in both modes a project may hand fpc, then the test program.
for mode in delphi objfpc; do
  mkdir "$work/$mode"
  "$fpc" -M"$mode" -vw -Sew -FU"$work/$mode" "$source_dir/pascal/embeddedlibrary.pas" > "$work/log" ||
    { cat "$work/log"; echo "the unit does not compile with -M$mode"; exit 1; }
done
build_program || exit 1
# Delphi 2009 and later, where string is UnicodeString, as far as fpc can play it: the unit in
# fpc's DelphiUnicode mode, whose only warnings are its own RTL's AnsiString conversions.
mkdir "$work/unicode" "$work/unicode-units"
cp "$source_dir"/pascal/*.inc "$work/unicode/"
sed 's/{\$MODE DELPHI}/{$MODE DELPHIUNICODE}/' "$source_dir/pascal/embeddedlibrary.pas" > "$work/unicode/embeddedlibrary.pas"
cp "$work/units"/*data.pas "$work/units"/*data.inc "$work/unicode-units/"
unicode_program=$work/bin/embedded_library_test_unicode
[ "$platform" = linux ] || unicode_program=$unicode_program.exe
"$fpc" -vw -l- -Fu"$work/unicode" -Fu"$work/unicode-units" -FU"$work/unicode-units" -o"$unicode_program" \
  "$tests/embedded_library_test.pas" > "$work/log" || { cat "$work/log"; exit 1; }
if grep 'embeddedlibrary.*Warning' "$work/log" | grep -v 'Implicit string type conversion'; then
  echo "the unit in DelphiUnicode mode gives warnings"; exit 1
fi
# And the unit as it is, in a program built with -Mdelphiunicode: the unit's own mode keeps
# string an AnsiString there, while UNICODE stays defined.
mkdir "$work/unicode-mode-units"
cp "$work/units"/*data.pas "$work/units"/*data.inc "$work/unicode-mode-units/"
unicode_mode_program=$work/bin/embedded_library_test_unicode_mode
[ "$platform" = linux ] || unicode_mode_program=$unicode_mode_program.exe
"$fpc" -v0 -l- -Mdelphiunicode -Fu"$source_dir/pascal" -Fu"$work/unicode-mode-units" -FU"$work/unicode-mode-units" \
  -o"$unicode_mode_program" "$tests/embedded_library_test.pas" > "$work/log" || { cat "$work/log"; exit 1; }

# The example, as a user builds it with its Makefile: its program answers 42, git ignores
# what the build makes, and `make clean` removes all of it.
example_builds() {
  local ex=$work/example tarnwick=$tool
  mkdir "$ex"
  cp "$source_dir"/examples/embedded_library/{Makefile,.gitignore,test_dll.pas,load_test_dll.pas} "$ex/"
  git -C "$ex" init -q && git -C "$ex" add -A
  if [ "$platform" != linux ]; then
    tarnwick=$work/tarnwick-under-wine
    printf '#!/bin/sh\nexec bash "%s" "%s" "%s" "$@"\n' "$source_dir/tests/wine_run.sh" "$loader" "$tool" > "$tarnwick"
    chmod +x "$tarnwick"
  fi
  make -s -C "$ex" FPC="$fpc" TARNWICK="$tarnwick" TARNWICK_PASCAL_DIR="$source_dir/pascal" > "$work/log" 2>&1 ||
    { cat "$work/log"; echo "the example does not build"; exit 1; }
  run_in=$ex
  if [ "$platform" = linux ]; then run ./load_test_dll; else run load_test_dll.exe; fi
  [ "$status" = 0 ] && [ "$out" = 'Answer: 42' ] || { echo "the example's program: $out (status $status)"; exit 1; }
  # The README's program, as a user copies it, on the example's dumpdata.inc, in both modes.
  awk '/^## Embedding a library/ { on = 1 } on && /^```pascal/ { copy = 1; next } copy && /^```/ { exit } copy' \
    "$source_dir/README.md" > "$work/readme_program.pas"
  [ -s "$work/readme_program.pas" ] || { echo "the README shows no program under Embedding a library"; exit 1; }
  local mode
  for mode in objfpc delphi; do
    mkdir "$work/readme-$mode"
    "$fpc" -v0 -l- -M$mode -Fu"$source_dir/pascal" -Fi"$ex" -FU"$work/readme-$mode" -FE"$work/readme-$mode" \
      "$work/readme_program.pas" > "$work/log" 2>&1 || { cat "$work/log"; echo "the README's program does not build in -M$mode"; exit 1; }
    run_in=$work/readme-$mode
    if [ "$platform" = linux ]; then run ./readme_program; else run readme_program.exe; fi
    [ "$status" = 0 ] && [ "$out" = 42 ] || { echo "the README's program in -M$mode: $out (status $status)"; exit 1; }
  done
  run_in=$ex
  local untracked
  untracked=$(git -C "$ex" ls-files --others --exclude-standard)
  [ -z "$untracked" ] || { echo "the example made files that git does not ignore: $untracked"; exit 1; }
  make -s -C "$ex" FPC="$fpc" clean
  untracked=$(git -C "$ex" ls-files --others)
  [ -z "$untracked" ] || { echo "make clean left: $untracked"; exit 1; }
}
[ -n "$target" ] || $seeds || example_builds

# The example's Lazarus project, which requires the unit's Lazarus package, is built by
# tests/lazarus_package_test.sh against an installed, read-only copy of the package.

fresh_temp=0
new_temp() { # new_temp: a fresh empty folder $parent/tmp
  fresh_temp=$((fresh_temp + 1))
  parent=$work/temps/$fresh_temp
  mkdir -p "$parent/tmp"
}
case_in_temp() { # case_in_temp CASE [TEMP]: runs CASE with TEMP (a fresh empty folder) as its temporary folder
  local which=$1
  new_temp
  temp=${2:-$parent/tmp}
  run_in=$work/cwd
  if [ "$platform" = linux ]; then
    TMPDIR=$temp run "$program" "$which"
  else
    run "$program" "$which" "$(windows_path "$temp")"
  fi
}
expect_ok() {
  if [ $status != 0 ] || grep -q '^FAIL' <<<"$out"; then
    echo "the case $1 failed (status $status):"; printf '%s\n' "$out"; cat "$work/err"; exit 1
  fi
}
left_nothing() { # left_nothing CASE: the temporary folder is empty and alone in its parent
  local left
  left=$(cd "$parent" && find . -mindepth 1 ! -path ./tmp)
  [ -z "$left" ] || { echo "the case $1 left: $left"; exit 1; }
}

# Lazarus's Debug build mode: the test program built again with its checks, and a few cases
# run in each of the platform's ways. A range, overflow, stack or I/O fault in the unit is an
# exception other than EEmbeddedLibrary, which fails the case; what the case made must be
# gone, and heaptrc must find nothing unfreed. heaptrc writes its report to the file that
# HEAPTRC=log=FILE names; without it Linux shows nothing unless a block is unfreed, and
# Windows writes it to standard error.
debug_leg() {
  local heap=$work/heaptrc.log row mode which started=$EPOCHREALTIME rows
  # Kept for the fault table.
  build_debug_program || exit 1
  if [ "$platform" = linux ]; then
    rows=("memfd load" "memfd two-libraries" "memfd not-library" "memfd refuse" "folder load" "folder not-library"
      "folder missing-temp")
    ! $is_root || rows+=("bypath load" "bypath not-library")
  else
    # faults: the table of every kernel32 and advapi32 call failing in turn, in one run.
    rows=("wine load" "wine in-turn" "wine not-library" "wine refuse" "wine missing-temp" "wine hresult-code"
      "wine faults")
  fi
  local saved=$program missing=$work/temps/no-such-folder
  program=$debug_program
  for row in "${rows[@]}"; do
    read -r mode which <<<"$row"
    rm -f "$heap"
    local temp_arg=()
    [ "$which" != missing-temp ] || temp_arg=("$missing")
    if [ "$platform" = linux ]; then
      HEAPTRC=log=$heap TEMP=${temp_arg[0]:-} mode_case "$mode" "$which"
    else
      HEAPTRC=log=$(windows_path "$heap") case_in_temp "$which" "${temp_arg[@]}"
    fi
    expect_ok "$row (Debug mode)"
    left_nothing "$row (Debug mode)"
    [ ! -e "$missing" ] || { echo "$row (Debug mode): the missing temporary folder was made"; exit 1; }
    tr -d '\r' < "$heap" 2>/dev/null | grep -qx '0 unfreed memory blocks : 0' ||
      { echo "$row (Debug mode): heaptrc's report:"; cat "$heap"; exit 1; }
  done
  program=$saved
  echo "in Lazarus's Debug mode (${debug_flags[*]}) ${#rows[@]} cases pass with nothing unfreed" \
    "($(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }') s, its build included)"
}

if [ "$platform" = linux ] && ! $seeds; then
  source_rows "$tests/linux_rows.sh"
  debug_leg
  source_rows "$tests/fault_rows.sh"
  ! $is_root || source "$tests/btrfs_rows.sh"
  exit 0
fi
$seeds || debug_leg

# The Windows rows. A row is a case of the test program run with a fresh temporary folder,
# which it must leave empty; unicode:CASE runs the DelphiUnicode build, and a row with a
# function windows_row_CASE below runs that instead, for what it checks beyond.
windows_row_missing_temp() {
  case_in_temp missing-temp "$work/temps/no-such-folder"
  expect_ok missing-temp
  left_nothing missing-temp
  [ ! -e "$work/temps/no-such-folder" ] || { echo "the missing temporary folder was made"; exit 1; }
}
windows_row_crash() {
  case_in_temp crash
  left=$(cd "$parent/tmp" && find . -mindepth 1)
  [ "$(wc -l <<<"$left")" = 2 ] && grep -qx './embedded-[0-9a-f]\{32\}/test_dll.dll' <<<"$left" ||
    { echo "a crashed program left, not its folder and file: $left"; exit 1; }
}
# The calls themselves, as Wine's file trace shows them: the folder and the file are created
# so that an existing name makes the call fail (FILE_CREATE, disposition 2), the file
# shared with no one while it is written.
windows_row_traced_load() {
  new_temp
  run_in=$work/cwd
  WINEDEBUG=trace+file run "$program" load "$(windows_path "$parent/tmp")"
  expect_ok "load (traced)"
  left_nothing "load (traced)"
  local folder='\\\\embedded-[0-9a-f]{32}'
  grep -Eq "NtCreateFile .* name=L\"[^\"]*$folder\" .* disp=2 " "$work/err" ||
    { echo "the folder is not created with FILE_CREATE:"; grep -a embedded "$work/err" | head; exit 1; }
  grep -Eq "NtCreateFile .* access=4[0-9a-f]* name=L\"[^\"]*$folder\\\\\\\\test_dll.dll\" .* sharing=00000000 disp=2 " "$work/err" ||
    { echo "the file is not created with FILE_CREATE, unshared:"; grep -a test_dll "$work/err" | head; exit 1; }
}
# A library whose load fails (a dependency found nowhere, or one loaded before the library
# it needs: the rows dependency and pair-wrong-order) leaves nothing: Wine keeps such a
# library mapped, and the unit lets go of that view before the delete.
# A dependency shipped beside the program is taken: the program, copied into a folder of its
# own with helper.dll beside it.
windows_row_shipped_dependency() {
  mkdir "$work/shipped"
  cp "$program" "$work/cwd/helper.dll" "$work/shipped/"
  local saved=$program
  program=$work/shipped/${program##*/}
  case_in_temp shipped-dependency
  program=$saved
  expect_ok shipped-dependency
  left_nothing shipped-dependency
}
# A library that pins itself is freed without an error, and leaves its file and folder while
# the process lives; the next load (here a second run) removes them, but not a folder whose
# name the unit would not give (embedded-notes).
windows_row_pinned() {
  case_in_temp pinned
  expect_ok pinned
  left=$(cd "$parent/tmp" && find . -mindepth 1)
  [ "$(wc -l <<<"$left")" = 2 ] && grep -qx './embedded-[0-9a-f]\{32\}/test_dll.dll' <<<"$left" ||
    { echo "a pinned library left, not its folder and file: $left"; exit 1; }
  mkdir "$parent/tmp/embedded-notes"
  touch "$parent/tmp/embedded-notes/notes.txt"
  # Written a while ago: a sweep leaves the folders of the last minutes alone.
  touch -d '-1 hour' "$parent"/tmp/embedded-*/* "$parent"/tmp/embedded-*
  run "$program" load "$(windows_path "$parent/tmp")"
  expect_ok "load after a pinned library's run"
  [ -f "$parent/tmp/embedded-notes/notes.txt" ] || { echo "a load removed a folder not of the unit's naming"; exit 1; }
  rm -r "$parent/tmp/embedded-notes"
  left_nothing "load after a pinned library's run"
}
# A folder that another live process has loaded from is left alone by the loads (and the
# failed one) of a second program meanwhile; the first then frees its library, and nothing
# is left.
windows_row_wait() {
  new_temp
  local waiting=$work/waiting waiter waited=0 which
  (cd "$work/cwd" && exec "$loader" "$program" wait "$(windows_path "$parent/tmp")" "$(windows_path "$work/done")") \
    >"$waiting" 2>&1 &
  waiter=$!
  # Polls (at most a minute) until the waiting program says it has loaded, or has ended: the
  # other loads must start only once its folder is there.
  for _ in $(seq 600); do
    grep -q '^path: ' "$waiting" && break
    kill -0 $waiter 2>/dev/null || break
    sleep 0.1  # the poll's step: it waits for a line, and no time stamp is compared here
  done
  grep -q '^path: ' "$waiting" || { echo "the waiting program did not load:"; cat "$waiting"; exit 1; }
  for which in load pinned; do
    run "$program" $which "$(windows_path "$parent/tmp")"
    expect_ok "$which beside a waiting program"
  done
  # Both folders aged past the minutes a sweep leaves alone: the waiting program's is kept by
  # its mapped file alone.
  touch -d '-1 hour' "$parent"/tmp/embedded-*/* "$parent"/tmp/embedded-*
  run "$program" load "$(windows_path "$parent/tmp")"
  expect_ok "load after a pinned library's run, beside a waiting program"
  touch "$work/done"
  wait $waiter || waited=$?
  out=$(tr -d '\r' <"$waiting")
  status=$waited
  expect_ok "wait (the waiting program)"
  left_nothing "wait"
}
# Many programs at once in one temporary folder, each loading and freeing in turn: every
# load's sweep looks at the others' folders, and no free fails for it nor leaves its folder.
windows_row_many_programs() {
  new_temp
  local pids=() i failed=0
  for i in 1 2 3 4 5 6 7 8; do
    (cd "$work/cwd" && exec "$loader" "$program" repeat "$(windows_path "$parent/tmp")" 60) >"$work/many-$i" 2>&1 &
    pids+=($!)
  done
  for i in 1 2 3 4 5 6 7 8; do
    wait "${pids[$((i - 1))]}" || { failed=1; echo "program $i of 8:"; tr -d '\r' <"$work/many-$i"; }
  done
  [ $failed = 0 ] || exit 1
  left_nothing many-programs
}
# Two Wine prefixes, two Wine servers, with one TMP: the holds of one bind none of the
# other's processes. One program loads a 30 MB library again and again while the other's
# loads sweep: the sweep leaves the folders written in the last minutes, and no load fails.
windows_row_two_prefixes() {
  new_temp
  local other=$work/other-prefix stop=$work/two-prefixes-stop sweeper status_sweeper=0
  mkdir "$other"
  cp "$WINEPREFIX"/*.reg "$WINEPREFIX/.update-timestamp" "$other/"
  ln -s "$WINEPREFIX/drive_c" "$other/drive_c"
  ln -s "$WINEPREFIX/dosdevices" "$other/dosdevices"
  (cd "$work/cwd" && WINEPREFIX=$other exec "$loader" "$program" repeat "$(windows_path "$parent/tmp")" 100000 \
    "$(windows_path "$stop")") >"$work/sweeper" 2>&1 &
  sweeper=$!
  run_in=$work/cwd
  run "$program" big "$(windows_path "$parent/tmp")" "$(windows_path "$work/big.lib")" 20
  touch "$stop"
  wait $sweeper || status_sweeper=$?
  WINEPREFIX=$other wineserver -k 2>/dev/null || true
  expect_ok "big, beside another Wine server's sweeps"
  out=$(tr -d '\r' <"$work/sweeper")
  status=$status_sweeper
  expect_ok "repeat, in the other Wine prefix"
  grep -q '^ok: [1-9][0-9]* loads answer 42' <<<"$out" || { echo "the other prefix's program did not load"; exit 1; }
  left_nothing two-prefixes
}
windows_rows=(load refuse unicode:load unicode:refuse unicode:unicode-temp missing-temp not-library crash
  traced-load dependency shipped-dependency pair pair-wrong-order old-windows unicode-temp no-dot system-names
  during-load swapped no-handle security other-machine cut-short pinned wait threads many-programs two-prefixes
  erased-header)
windows_row() { # windows_row ROW
  local row=$1
  if declare -F "windows_row_${row//-/_}" >/dev/null; then
    "windows_row_${row//-/_}"
  elif [[ $row == unicode:* ]]; then
    program_saved=$program program=$unicode_program
    case_in_temp "${row#unicode:}"
    program=$program_saved
    expect_ok "${row#unicode:} (DelphiUnicode)"
    left_nothing "${row#unicode:} (DelphiUnicode)"
  else
    case_in_temp "$row"
    expect_ok "$row"
    left_nothing "$row"
  fi
}
if $seeds; then
  source "$tests/seeded_faults.sh"
  exit 0
fi
for row in "${windows_rows[@]}"; do windows_row "$row"; done

# Wine keeps a folder's DACL only as its Unix mode: the folders left behind (by the crash, and
# by a failed load that Wine keeps mapped) give others nothing, the user's DACL alone.
left=0
for folder in "$work"/temps/*/tmp/embedded-*; do
  mode=$(stat -c %a "$folder")
  [ $((8#$mode & 7)) = 0 ] || { echo "a folder of the unit gives others access: mode $mode"; exit 1; }
  left=$((left + 1))
done
[ "$left" -gt 0 ] || { echo "no folder was left to look at: the crash case should leave one"; exit 1; }
echo "the example builds and answers 42; the unit loads by full path from a folder of its own, the user's alone and held during the load, refuses a dependency from the current folder (and falls back where Windows lacks the flags), works in a non-ANSI temporary folder, removes what it wrote, loads a library after the one it needs (and not before), refuses bad and device names, empty data, a missing temporary folder and a module that is not the file written"
