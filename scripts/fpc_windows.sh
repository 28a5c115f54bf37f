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
# archive carries, and this script supplies them in its private copy:
#   - the Makefiles, written by fpcmake (package fp-utils) from each Makefile.fpc;
#   - rtl/x86_64/makefile.cpu and rtl/i386/makefile.cpu, which the RTL Makefiles include
#     for the names of the processor's include files (used only as dependencies);
#   - compiler/msg/errore.msg, the compiler's messages, which Debian ships beside ppcx64 in
#     fpc's library folder; the compiler's Makefile turns it into msgtxt.inc with msg2inc.
# The whole build takes well under a minute. It runs in a temporary folder beside the cache
# and is renamed into place, under a lock, with the stamp .complete already inside: a
# folder without the stamp is an unfinished one and is made again from scratch. The
# wrappers find the units beside themselves, so the folder does not depend on this clone.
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
if [ -e "$cache/.complete" ]; then
  echo "fpc_windows.sh: Free Pascal for Windows from $cache" >&2
  echo "$cache"
  exit 0
fi
mkdir -p "$(dirname "$cache")"
exec 9>"$cache.lock"
flock 9
if [ -e "$cache/.complete" ]; then  # made by another run while this one waited
  echo "$cache"
  exit 0
fi

rm -rf "$cache".build-*  # left by a run that was killed: none is running while the lock is held
work=$(mktemp -d "$cache.build-XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
step() { # step MESSAGE COMMAND...: runs COMMAND with its output in the log, shown on failure
  echo "fpc_windows.sh: $1" >&2
  shift
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "fpc_windows.sh: failed: $*" >&2
    exit 1
  fi
}
nproc=$(nproc)
jobs=$((nproc < 4 ? nproc : 4))
ppcx64=$(command -v ppcx64)
library=$(dirname "$(readlink -f "$ppcx64")")
src=$work/src
out=$work/out

mkdir -p "$src"
step "copying the sources of $sources" cp -r "$sources/rtl" "$sources/compiler" "$src/"
mkdir -p "$src/compiler/msg"
step "taking the compiler's messages from $library/msg" cp "$library/msg/errore.msg" "$src/compiler/msg/"
# shellcheck disable=SC2016  # make expands these, not the shell
for cpu in x86_64 i386; do
  printf '%s\n' "# The processor's include files, which the system unit depends on." \
    "CPUNAMES=$cpu math set" 'CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))' >"$src/rtl/$cpu/makefile.cpu"
done
(cd "$src" && step "writing the Makefiles with fpcmake" fpcmake -Tall -q -w \
  rtl/win64/Makefile.fpc rtl/win32/Makefile.fpc compiler/Makefile.fpc compiler/utils/Makefile.fpc)
step "building the win64 RTL" make -C "$src/rtl/win64" -j "$jobs" all FPC="$ppcx64" OS_TARGET=win64 CPU_TARGET=x86_64
step "building a cross ppc386" make -C "$src/compiler" -j "$jobs" all PPC_TARGET=i386 FPC="$ppcx64"
step "building the win32 RTL" make -C "$src/rtl/win32" -j "$jobs" all FPC="$src/compiler/ppc386" OS_TARGET=win32 CPU_TARGET=i386

mkdir -p "$out/bin" "$out/units"
cp "$src/compiler/ppc386" "$out/bin/"
cp -r "$src/rtl/units/x86_64-win64" "$src/rtl/units/i386-win32" "$out/units/"
wrapper() { # wrapper NAME COMPILER TARGET UNITS
  cat >"$out/$1" <<EOF
#!/bin/sh
# $1: Free Pascal for $3, with the RTL built beside this file by tarnwick's
# scripts/fpc_windows.sh. Takes fpc's ordinary arguments; reads no fpc.cfg.
here=\$(cd "\$(dirname "\$0")" && pwd)
exec $2 -n -T$3 "-Fu\$here/units/$4" "\$@"
EOF
  chmod 755 "$out/$1"
}
wrapper fpc-win64 "$ppcx64" win64 x86_64-win64
# shellcheck disable=SC2016  # the wrapper expands it
wrapper fpc-win32 '"$here/bin/ppc386"' win32 i386-win32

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

: >"$out/.complete"
rm -rf "$cache"
mv "$out" "$cache"
echo "fpc_windows.sh: Free Pascal for Windows is in $cache" >&2
echo "$cache"
