#!/usr/bin/env bash
# scripts/fpc_unix_rtl.sh TARGET: makes Free Pascal compile units (not link programs) for one
# of the other Unix systems the EmbeddedLibrary unit is written for, once, into a cache
# folder, and prints that folder as the last line of its standard output (the progress goes
# to standard error). TARGET is freebsd-x86_64, darwin-x86_64 or darwin-aarch64. The folder
# holds the wrapper fpc-TARGET, which takes fpc's ordinary arguments and compiles against
# that system's RTL (System, SysUtils, BaseUnix, DynLibs...). The folder is
#   ${TARNWICK_FPC_UNIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick}/fpc-TARGET-3.2.2
# and is used again by every later run, from any clone; remove it to have it made anew.
#
# How it is made. The RTL is built from fpc-source-3.2.2 (rtl/freebsd or rtl/darwin) with
# Makefiles that fpcmake writes, and with rtl/CPU/makefile.cpu, which Debian's copy of the
# sources lacks (scripts/fpc_windows.sh says what it holds). FreeBSD's start-up files
# (x86_64/*prt0.as) are missing too: they are made empty, since only programs need them and
# nothing here is linked; FreeBSD's ELF objects are assembled by this machine's `as`. macOS
# objects are Mach-O, which fpc has an external assembler write: clang, through the wrapper
# bin/CPU-darwin-clang (clang -target x86_64-apple-macos10.8 or arm64-apple-macos11), found by
# fpc's -XP prefix and -FD. The x86-64 targets use Debian's ppcx64; AArch64 uses the ppca64
# that scripts/fpc_linux_cross.sh builds (a cross compiler for every AArch64 system fpc
# knows), copied here. Each RTL builds in some seconds; scripts/fpc_cache.sh says how the
# cache is made, and the wrapper compiles a unit that uses the RTL before the folder is
# declared complete.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/need.sh"
version=3.2.2
sources=/usr/share/fpcsrc/$version
target=${1:?usage: fpc_unix_rtl.sh freebsd-x86_64|darwin-x86_64|darwin-aarch64}
os=${target%-*}
cpu=${target#*-}
case $target in
  freebsd-x86_64) ;;
  darwin-x86_64) clang_target=x86_64-apple-macos10.8 ;;
  darwin-aarch64) clang_target=arm64-apple-macos11 ;;
  *) echo "fpc_unix_rtl.sh: no such target: $target" >&2; exit 2 ;;
esac
need ppcx64 fp-compiler
need fpcmake fp-utils
need ppudump fp-utils
need "$sources/rtl/$os/Makefile.fpc" fpc-source-$version
need make make
need flock util-linux
[ "$os" != darwin ] || need clang clang
[ "$os" != freebsd ] || need as binutils
install_needed

cache=${TARNWICK_FPC_UNIX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick}/fpc-$target-$version
source "$here/fpc_cache.sh"
fpc_cache_open fpc_unix_rtl.sh "$cache"
compiler=$(command -v ppcx64)
if [ "$cpu" = aarch64 ]; then  # copied into the cache: only its making needs fpc_linux_cross.sh's
  cross=$(bash "$here/fpc_linux_cross.sh" | tail -n 1)
  compiler=$cross/bin/ppca64
fi
src=$work/src
mkdir -p "$src" "$out/bin" "$out/units"
step "copying the RTL's sources from $sources" cp -r "$sources/rtl" "$src/"
# shellcheck disable=SC2016  # make expands these, not the shell
printf '%s\n' "# The processor's include files, which the system unit depends on." \
  "CPUNAMES=$cpu math set" 'CPUINCNAMES=$(addsuffix .inc,$(CPUNAMES))' >"$src/rtl/$cpu/makefile.cpu"
(cd "$src" && step "writing the RTL's Makefiles with fpcmake" fpcmake -Tall -q -w "rtl/$os/Makefile.fpc")
cp "$compiler" "$out/bin/"
compiler=$out/bin/$(basename "$compiler")
options=(-n "-T$os" "-P$cpu")
make_options=()
if [ "$os" = freebsd ]; then
  for loader in "$src/rtl/freebsd/$cpu"/{prt0,cprt0,gprt0,dllprt0}.as; do
    [ -e "$loader" ] || : >"$loader"
  done
  make_options=(AS=as BINUTILSPREFIX=)
else
  printf '%s\n' '#!/bin/sh' "# The Mach-O assembler for fpc's $target units: clang, made by tarnwick's scripts/fpc_unix_rtl.sh." \
    "exec clang -target $clang_target \"\$@\"" >"$out/bin/$cpu-darwin-clang"
  chmod 755 "$out/bin/$cpu-darwin-clang"
  # shellcheck disable=SC2016  # the wrapper expands $here
  options+=("-XP$cpu-darwin-" '"-FD$here/bin"')
  make_options=(BINUTILSPREFIX="$cpu-darwin-" "OPT=-FD$out/bin")
fi
step "building the $target RTL" make -C "$src/rtl/$os" -j "$jobs" all FPC="$compiler" OS_TARGET="$os" CPU_TARGET="$cpu" \
  "${make_options[@]}"
cp -r "$src/rtl/units/$cpu-$os" "$out/units/"
# shellcheck disable=SC2016  # the wrapper expands $here
fpc_wrapper "fpc-$target" "$target (units only: nothing here links a program)" \
  '"$here/bin/'"$(basename "$compiler")"'"' "${options[@]}" '"-Fu$here/units/'"$cpu-$os"'"'

# The wrapper is tried before the folder is declared complete: a unit for the target.
cat >"$work/check.pas" <<'PASCAL'
unit check;
{$MODE OBJFPC}
interface
uses SysUtils, BaseUnix, DynLibs;
function Pid: string;
implementation
function Pid: string;
begin
  Result := IntToStr(FpGetpid) + IntToStr(SafeLoadLibrary('libc'));
end;
end.
PASCAL
mkdir "$work/check"
step "trying fpc-$target" "$out/fpc-$target" -v0 "$work/check.pas" "-FU$work/check"
step "reading the unit made" ppudump "$work/check/check.ppu"
grep -q "^Target processor *: $cpu\$" "$log" ||
  { echo "fpc_unix_rtl.sh: fpc-$target made a unit for another processor" >&2; exit 1; }

fpc_cache_close
