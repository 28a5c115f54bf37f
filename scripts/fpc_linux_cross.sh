#!/usr/bin/env bash
# scripts/fpc_linux_cross.sh: makes Free Pascal compile Linux programs for the cross targets
# the tool ships for (i686, aarch64, armv7) on this Debian machine, once, into a cache
# folder, and prints that folder as the last line of its standard output (the progress goes
# to standard error). The folder holds three wrappers, fpc-linux-i686, fpc-linux-aarch64 and
# fpc-linux-armv7, that take fpc's ordinary arguments and compile and link a program or
# library for that target with the whole RTL (System, SysUtils, BaseUnix, DynLibs...),
# linking against the target's C library from Debian's cross packages (/usr/TRIPLET/lib).
# Their programs run under `qemu-ARCH -L /usr/TRIPLET` (i686 ones on this machine itself).
# The folder is
#   ${TARNWICK_FPC_LINUX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/fpc-linux-3.2.2}
# and is used again by every later run, from any clone; remove it to have it made anew.
#
# How it is made. Debian's ppcx64 compiles each cross compiler (ppc386, ppca64, ppcarm) from
# fpc-source-3.2.2 (`make all PPC_TARGET=...` in compiler/). The RTL's units are Debian's
# own, from the target architecture's fp-units-rtl-3.2.2 package (apt-get download, then
# dpkg-deb -x), since Debian's copy of the sources lacks the ARM start-up files. The
# compilers assemble and link with the target's binutils (-XPTRIPLET-). ARM is built for
# hard-float EABI (-dFPC_ARMHF) and compiles for ARMv7-A with VFPv3-D16, Debian armhf's
# baseline. scripts/fpc_cache.sh says how the cache is made; each wrapper compiles a program
# that loads the C library and starts a thread, which runs under need.sh's target_runner,
# before the folder is declared complete.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/need.sh"
version=3.2.2
sources=/usr/share/fpcsrc/$version
targets=(i686 aarch64 armv7)
need ppcx64 fp-compiler
need fpcmake fp-utils
need "$sources/compiler/Makefile.fpc" fpc-source-$version
need make make
need flock util-linux
for target in "${targets[@]}"; do need_target "$target"; done
install_needed

cache=${TARNWICK_FPC_LINUX_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tarnwick/fpc-linux-$version}
source "$here/fpc_cache.sh"
fpc_cache_open fpc_linux_cross.sh "$cache"
src=$work/src
fpc_compiler_sources "$sources" "$src"
mkdir -p "$out/bin" "$out/units" "$work/debs"

# Package lists from before the target's architecture was added, or older than the
# archive, know no such package or a version the archive no longer has: read them anew once.
download() {
  apt-get download "$1" || { [ "$(id -u)" = 0 ] && apt-get update -qq && apt-get download "$1"; }
}

# The check starts a thread too: a C library that does not match its loader fails there.
cat >"$work/check.pas" <<'PASCAL'
program check;
{$MODE OBJFPC}
uses cthreads, SysUtils, BaseUnix, DynLibs;
var
  C: TLibHandle;
  Ran: Boolean = False;
function Worker(P: Pointer): PtrInt;
begin
  Ran := True;
  Result := 0;
end;
begin
  C := LoadLibrary('libc.so.6');
  WaitForThreadTerminate(BeginThread(@Worker), 0);
  WriteLn(IntToStr(SizeOf(Pointer)), ' ', FpGetpid = GetProcessID, ' ', GetProcedureAddress(C, 'getpid') <> nil, ' ', Ran);
end.
PASCAL
for target in "${targets[@]}"; do
  case $target in
    i686) cpu=i386 compiler=ppc386 bits=4 options=() ;;
    aarch64) cpu=aarch64 compiler=ppca64 bits=8 options=() ;;
    armv7) cpu=arm compiler=ppcarm bits=4 options=(-CaEABIHF -CpARMV7A -CfVFPV3_D16) ;;
  esac
  triplet=$(toolchain_value "$target" TARNWICK_LINUX_TRIPLET)
  architecture=$(toolchain_value "$target" TARNWICK_DEBIAN_ARCHITECTURE)
  make_options=()
  [ "$cpu" != arm ] || make_options=(OPT=-dFPC_ARMHF)
  step "building a cross $compiler" make -C "$src/compiler" -j "$jobs" all PPC_TARGET="$cpu" FPC="$(command -v ppcx64)" "${make_options[@]}"
  cp "$src/compiler/$compiler" "$out/bin/"
  (cd "$work/debs" && step "downloading fp-units-rtl-$version:$architecture" download "fp-units-rtl-$version:$architecture")
  step "unpacking fp-units-rtl-$version:$architecture" dpkg-deb -x "$work"/debs/fp-units-rtl-"$version"_*_"$architecture".deb "$work/debs/$architecture"
  cp -r "$work/debs/$architecture"/usr/lib/*/fpc/$version/units/"$cpu-linux" "$out/units/"
  # shellcheck disable=SC2016  # the wrapper expands $here
  fpc_wrapper "fpc-linux-$target" "Linux on $target" '"$here/bin/'"$compiler"'"' -n -Tlinux "${options[@]}" \
    '"-Fu$here/units/'"$cpu"'-linux/*"' "-XP$triplet-" "-Fl/usr/$triplet/lib"

  mkdir "$work/check-$target"
  step "trying fpc-linux-$target" "$out/fpc-linux-$target" -v0 "$work/check.pas" "-FE$work/check-$target"
  target_runner "$target"
  answer=$(timeout 60 "${runner[@]}" "$work/check-$target/check" 2>&1) || true
  [ "$answer" = "$bits TRUE TRUE TRUE" ] ||
    { echo "fpc_linux_cross.sh: fpc-linux-$target's program answered \"$answer\", not \"$bits TRUE TRUE TRUE\"" >&2; exit 1; }
done

fpc_cache_close
