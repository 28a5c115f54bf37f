#!/usr/bin/env bash
# scripts/fpc_windows.sh: makes Free Pascal compile Windows programs on this Debian machine,
# once, into a cache folder, and prints that folder as the last line of its standard output
# (the progress goes to standard error). The folder holds two wrappers, fpc-win32 and
# fpc-win64, that take fpc's ordinary arguments (`fpc-win64 -Mdelphi prog.pas -FEout`) and
# compile and link a Windows program or DLL with the whole RTL (System, SysUtils, Windows,
# DynLibs...). The folder is
#   ${TARNWICK_FPC_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/fpc-windows-3.2.2}
# and is used again by every later run, from any clone; remove it to have it made anew.
#
# How the Windows units are made. Debian ships no Windows units for fpc, but fpc-source-3.2.2
# holds the sources of the RTL and of the compiler, and both Windows targets assemble and
# link with fpc's own internal tools, so no binutils for Windows are needed:
#   - Debian's ppcx64 compiles the win64 RTL (rtl/win64);
#   - Debian's ppcx64 compiles a cross ppc386 from the compiler's sources
#     (`make all PPC_TARGET=i386` in compiler/), and that ppc386 compiles the win32 RTL.
# Debian's copy of the sources lacks files that the build generates or that the release
# archive carries (scripts/fpc_cache.sh supplies the compiler's), and this script supplies
# rtl/x86_64/makefile.cpu and rtl/i386/makefile.cpu in its private copy, which the RTL
# Makefiles include for the names of the processor's include files (used only as
# dependencies). The whole build takes well under a minute; scripts/fpc_cache.sh says how
# the cache is made. The wrappers find the units beside themselves, so the folder does not
# depend on this clone.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/need.sh"
version=3.2.2
sources=/usr/share/fpcsrc/$version
need ppcx64 fp-compiler
need fpcmake fp-utils
need "$sources/rtl/win64/system.pp" fpc-source-$version
need make make
need flock util-linux
install_needed

cache=${TARNWICK_FPC_WINDOWS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/fpc-windows-$version}
source "$here/fpc_cache.sh"
fpc_cache_open fpc_windows.sh "$cache"
ppcx64=$(command -v ppcx64)
src=$work/src

fpc_compiler_sources "$sources" "$src"
step "copying the RTL's sources from $sources" cp -r "$sources/rtl" "$src/"
# shellcheck disable=SC2016  # make expands these, not the shell
for cpu in x86_64 i386; do
  printf '%s\n' "# The processor's include files, which the system unit depends on." \
    "CPUNAMES=$cpu math set" 'CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))' >"$src/rtl/$cpu/makefile.cpu"
done
(cd "$src" && step "writing the RTL's Makefiles with fpcmake" fpcmake -Tall -q -w rtl/win64/Makefile.fpc rtl/win32/Makefile.fpc)
step "building the win64 RTL" make -C "$src/rtl/win64" -j "$jobs" all FPC="$ppcx64" OS_TARGET=win64 CPU_TARGET=x86_64
step "building a cross ppc386" make -C "$src/compiler" -j "$jobs" all PPC_TARGET=i386 FPC="$ppcx64"
step "building the win32 RTL" make -C "$src/rtl/win32" -j "$jobs" all FPC="$src/compiler/ppc386" OS_TARGET=win32 CPU_TARGET=i386

mkdir -p "$out/bin" "$out/units"
cp "$src/compiler/ppc386" "$out/bin/"
cp -r "$src/rtl/units/x86_64-win64" "$src/rtl/units/i386-win32" "$out/units/"
# shellcheck disable=SC2016  # the wrappers expand $here
fpc_wrapper fpc-win64 win64 "$ppcx64" -n -Twin64 '"-Fu$here/units/x86_64-win64"'
# shellcheck disable=SC2016
fpc_wrapper fpc-win32 win32 '"$here/bin/ppc386"' -n -Twin32 '"-Fu$here/units/i386-win32"'

# The wrappers are tried before the folder is declared complete.
cat >"$work/check.pas" <<'EOF'
program check;
uses SysUtils, Windows, DynLibs;
begin
  WriteLn(IntToStr(SizeOf(Pointer)), ' ', GetCurrentProcessId <> 0, ' ', NilHandle = 0);
end.
EOF
for target in win32 win64; do
  mkdir -p "$work/check-$target"
  step "trying fpc-$target" "$out/fpc-$target" -v0 "$work/check.pas" "-FE$work/check-$target"
  [ -s "$work/check-$target/check.exe" ] || { echo "fpc_windows.sh: fpc-$target made no program" >&2; exit 1; }
done

fpc_cache_close
