#!/usr/bin/env bash
# What EmbeddedLibrary's checks of ELF data cost against dlopen (bench/elf_check.pas): for a
# small library, and for one whose DT_RUNPATH is 2 MB of "$ORIGINA", which the by-path check
# reads in one pass. Not a test. Pin it to a quiet core on a busy machine (taskset -c N).
#   bash bench/elf_check.sh [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
command -v fpc >/dev/null || { echo "fpc is not installed: nothing to measure"; exit 77; }
rounds=${1:-21}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cc -O2 -o "$work/elf_patch" tests/embedded_library/elf_patch.c
fpc -v0 -l- -O2 -Fipascal -FU"$work" -o"$work/elf_check" bench/elf_check.pas >/dev/null
cc -shared -fPIC -DANSWER=42 -o "$work/small.so" tests/embedded_library/answer.c
cc -shared -fPIC -DANSWER=42 -DROOM=2100000 -Wl,--enable-new-dtags,-rpath,'$ORIGIN' -o "$work/room.so" \
  tests/embedded_library/answer.c
"$work/elf_patch" "$work/room.so" "$work/long-runpath.so" long-runpath 2097152
echo "small library: $("$work/elf_check" "$work/small.so" "$rounds")"
echo "2 MB DT_RUNPATH: $("$work/elf_check" "$work/long-runpath.so" "$rounds")"
