#!/usr/bin/env bash
# The EmbeddedLibrary unit's image readers on their own, natively, with no Wine, no Mac and
# no root: each reader (pascal/embeddedlibrary_elf.inc, embeddedlibrary_macho.inc,
# embeddedlibrary_pe.inc) compiles without the unit, and tests/embedded_library/image_verdict.pas,
# built under Lazarus's Debug flags, gives each row of tests/embedded_library/image_rows.sh
# and macho_rows.sh its verdict, with nothing unfreed. The rows' libraries are built here (cc
# and i686-linux-gnu-gcc for 64- and 32-bit ELF, the MinGW-w64 compilers for PE32+ and PE32,
# clang, ld64.lld-14 and llvm-lipo-14 for Mach-O), then cut short or patched by the row.
#   image_verdict_test.sh SOURCE-FOLDER
set -euo pipefail
source_dir=$(cd "$1" && pwd)
pascal=$source_dir/pascal
tests=$source_dir/tests/embedded_library
for tool in fpc cc i686-linux-gnu-gcc x86_64-w64-mingw32-gcc i686-w64-mingw32-gcc clang ld64.lld-14 llvm-lipo-14 perl; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed: the readers' table is skipped"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/units"

# Everything is built at once: build NAME COMMAND... runs COMMAND in the background, its
# output in $work/NAME.log; built waits for them all.
builds=()
pids=()
build() {
  local name=$1
  shift
  mkdir -p "$(dirname "$work/$name")"
  "$@" > "$work/$name.log" 2>&1 &
  builds+=("$name")
  pids+=($!)
}
built() {
  local i
  for i in "${!pids[@]}"; do
    wait "${pids[i]}" || { cat "$work/${builds[i]}.log"; echo "${builds[i]} did not build"; exit 1; }
  done
  builds=()
  pids=()
}

# What the unit is compiled with in a Lazarus project's Debug build mode (as in
# tests/embedded_library_test.sh's Debug leg).
pascal_build() { # pascal_build NAME SOURCE: under the Debug flags, with the unit's folder for includes
  build "$1" fpc -vew -l- -Sew -MObjFPC -Scaghi -Cg -CirotR -O1 -gw3 -gl -gh -Xg -gt -Fi"$pascal" -FU"$work/units/$1" \
    -o"$work/$1" "$2"
}
# Each reader alone, with what it needs and nothing of the unit's.
for reader in elf macho pe; do
  needs=
  [ $reader != elf ] || needs='{$I embeddedlibrary_decimal.inc}'
  printf 'program %s_alone;\n{$MODE DELPHI}\nuses SysUtils;\n%s\n{$I embeddedlibrary_%s.inc}\nbegin\nend.\n' \
    "$reader" "$needs" "$reader" > "$work/${reader}_alone.pas"
  mkdir "$work/units/${reader}_alone"
  pascal_build ${reader}_alone "$work/${reader}_alone.pas"
done
mkdir "$work/units/image_verdict"
pascal_build image_verdict "$tests/image_verdict.pas"
verdict=$work/image_verdict

# The libraries.
elf=(-shared -fPIC -DANSWER=42 "$tests/answer.c")
pe=(-shared -static-libgcc -s -DANSWER=42 "$tests/answer.c")
# A search path with room for the spellings the rows write into it.
slot='$ORIGIN/xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx'
library() { # library NAME COMPILER ARGUMENTS...
  local name=$1 compiler=$2
  shift 2
  build "$name" "$compiler" "$@" -o "$work/$name"
}
build elf_patch cc -O2 -Wall -Wextra -Werror -o "$work/elf_patch" "$tests/elf_patch.c"
library elf64 cc "${elf[@]}"
library elf64-plugin cc "${elf[@]}" -Wl,-soname,libtarnwick_plugin.so -Wl,--enable-new-dtags,-rpath,'$ORIGIN/..'
# The 32-bit one with both hash tables, so that each has its rows.
library elf32-plugin i686-linux-gnu-gcc "${elf[@]}" -Wl,-soname,libtarnwick_plugin.so -Wl,--enable-new-dtags,-rpath,'$ORIGIN/..' \
  -Wl,--hash-style=both
library elf32 i686-linux-gnu-gcc "${elf[@]}"
library pe32+.dll x86_64-w64-mingw32-gcc "${pe[@]}"
library pe32.dll i686-w64-mingw32-gcc "${pe[@]}"
library runpath-slot cc "${elf[@]}" -Wl,--enable-new-dtags,-rpath,"$slot"
library runpath-up cc "${elf[@]}" -Wl,--enable-new-dtags,-rpath,'$ORIGIN/..'
library rpath-up cc "${elf[@]}" -Wl,--disable-new-dtags,-rpath,'/usr/lib:${ORIGIN}/../lib'
library runpath-own cc "${elf[@]}" -Wl,--enable-new-dtags,-rpath,'$ORIGIN:$ORIGIN/sub/..'
library runpath-sibling cc "${elf[@]}" -Wl,--enable-new-dtags,-rpath,'$ORIGIN-libs'
library auxiliary-up cc "${elf[@]}" -Wl,-f,'$ORIGIN/../libtarnwick_planted.so'
library filter-up cc "${elf[@]}" -Wl,-F,'${ORIGIN}/../libtarnwick_planted.so'
# A library whose soname climbs out through $ORIGIN, so that one linked with it needs it so.
library needed/libtarnwick_needed.so cc "${elf[@]}" -Wl,-soname,'$ORIGIN/../libtarnwick_needed.so'
# The Mach-O dylibs and fat files, built with the others.
source "$tests/macho_rows.sh"
build macho/fixtures macho_fixtures
printf 'not a library\n' > "$work/text"
: > "$work/empty"
built
library needed-up cc "${elf[@]}" -L"$work/needed" -Wl,--no-as-needed -ltarnwick_needed
built

number() { # number FILE AT SIZE: the little-endian SIZE-byte number at AT
  od -An -tu"$3" -j"$2" -N"$3" "$1" | tr -d ' '
}
patch() { # patch FILE AT SIZE VALUE: VALUE, little-endian, over SIZE bytes at AT
  local bytes='' i
  for ((i = 0; i < $3; i++)); do printf -v bytes '%s\\x%02x' "$bytes" $((($4 >> (8 * i)) & 255)); done
  printf '%b' "$bytes" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
# row FIXTURE EDIT EXPECTED: FIXTURE, after EDIT, gives the line EXPECTED. EDIT is none,
# "cut N" (its first N bytes), "set AT SIZE VALUE", "byte AT CHARACTER", "text STRING" (the
# search path in runpath-slot, padded with NULs), or "elf CHANGE..." (the dynamic section
# changed by tests/embedded_library/elf_patch.c). The rows' files are made first, then
# image_verdict reads them all in one run.
mkdir "$work/rows"
names=()
expected=()
row() {
  local fixture=$1 edit=$2 kind a b c data=$work/rows/${#names[@]}
  names+=("$fixture, $edit")
  expected+=("$3")
  read -r kind a b c <<<"$edit"
  case $kind in
    none) data=$work/$fixture ;;
    cut) head -c "$a" "$work/$fixture" > "$data" ;;
    set) cp "$work/$fixture" "$data"; patch "$data" "$a" "$b" "$c" ;;
    byte) cp "$work/$fixture" "$data"; printf '%s' "$b" | dd of="$data" bs=1 seek="$a" conv=notrunc status=none ;;
    elf) "$work/elf_patch" "$work/$fixture" "$data" $a $b $c ;;
    text)
      [ -n "$slot_at" ] || slot_at=$(grep -obaF "$slot" "$work/$fixture" | cut -d: -f1)
      cp "$work/$fixture" "$data"
      printf '%s' "$a" | dd of="$data" bs="${#slot}" seek="$slot_at" oflag=seek_bytes conv=notrunc,sync status=none
      ;;
    *) echo "row $fixture: no such edit: $edit"; exit 2 ;;
  esac
  files+=("$data")
}
files=()
slot_at=
source "$tests/image_rows.sh"
macho_rows
HEAPTRC=log=$work/heap "$verdict" "${files[@]}" > "$work/verdicts" || { echo "image_verdict failed"; exit 1; }
mapfile -t got < "$work/verdicts"
failed=0
for i in "${!names[@]}"; do
  [ "${got[i]-}" != "${expected[i]}" ] || continue
  # At most 300 bytes of each line: some rows' paths are 2 MB.
  printf 'FAILED: %s:\n  said     %.300s\n  expected %.300s\n' "${names[i]}" "${got[i]-(nothing)}" "${expected[i]}"
  failed=1
done
[ ${#got[@]} = ${#names[@]} ] || { echo "FAILED: ${#got[@]} verdicts for ${#names[@]} rows"; failed=1; }
grep -qx '0 unfreed memory blocks : 0' "$work/heap" || { echo "FAILED: heaptrc's report:"; cat "$work/heap"; failed=1; }
[ $failed = 0 ] || exit 1
echo "the image readers give the verdicts of ${#names[@]} rows, with nothing unfreed"
