#!/usr/bin/env bash
# The EmbeddedLibrary unit (pascal/embeddedlibrary.pas) compiled, not run, where this machine
# can compile it but not run it:
#   delphi          its Delphi branches, compiled by Free Pascal with FPC undefined and in
#                   DelphiUnicode mode (string is UnicodeString, as in Delphi 2009 and later),
#                   the symbols Delphi defines in place of Free Pascal's, and CompilerVersion
#                   given as a macro (Delphi's System has it as a constant): for Linux x86-64
#                   with this machine's fpc, and for Windows 64- and 32-bit with
#                   scripts/fpc_windows.sh's, once as Delphi 11 (System.SysUtils) and once as
#                   Delphi 2009 on Win32 (SysUtils). The units Delphi has and Free Pascal
#                   lacks are stand-ins (tests/embedded_library/delphi_units), written from
#                   Delphi's documented declarations.
#   freebsd-x86_64  the unit for FreeBSD,
#   darwin-x86_64   for macOS on Intel, and its Delphi branch for macOS there,
#   darwin-aarch64  for macOS on Apple silicon, and its Delphi branch for macOS there,
#                   each against that system's RTL, built once by scripts/fpc_unix_rtl.sh.
# Each compile must succeed, and the unit it makes must be for the target and, for Delphi,
# must use the stand-ins (so the branches under {$IFNDEF FPC} were the ones compiled), and
# it must import errno's function and the C library the system has under their names; a
# Unix other than Linux, FreeBSD and macOS must be refused at compile time.
#   embedded_library_compile_test.sh CHECK
set -euo pipefail
source_dir=$(cd "$(dirname "$0")/.." && pwd)
check=${1:?usage: embedded_library_compile_test.sh delphi|freebsd-x86_64|darwin-x86_64|darwin-aarch64}
source "$source_dir/scripts/need.sh"
need fpc fp-compiler
need ppudump fp-utils
install_needed
unit=$source_dir/pascal/embeddedlibrary.pas
stand_ins=$source_dir/tests/embedded_library/delphi_units
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

# compile NAME FPC OPTIONS...: the unit into $work/NAME, its ppudump into $work/NAME.ppu.txt
compile() {
  local name=$1 fpc=$2
  shift 2
  mkdir "$work/$name"
  if "$fpc" -vew -l- "$@" -FU"$work/$name" "$unit" >"$work/$name.log" 2>&1 &&
     ppudump "$work/$name/embeddedlibrary.ppu" >"$work/$name.ppu.txt"; then
    echo "compiled: $name"
  else
    cat "$work/$name.log" >&2
    echo "FAILED to compile: $name" >&2
    failed=1
    : >"$work/$name.ppu.txt"
  fi
}

# expect NAME PATTERN...: each pattern (grep -E) is a line of the unit's ppudump
expect() {
  local name=$1 pattern
  shift
  for pattern in "$@"; do
    grep -Eq "$pattern" "$work/$name.ppu.txt" ||
      { echo "FAILED: $name: the unit made has no line \"$pattern\"" >&2; failed=1; }
  done
}

# refused NAME MESSAGE FPC OPTIONS...: the unit must fail to compile, with MESSAGE
refused() {
  local name=$1 message=$2 fpc=$3
  shift 3
  mkdir "$work/$name"
  if "$fpc" -vew -l- "$@" -FU"$work/$name" "$unit" >"$work/$name.log" 2>&1; then
    echo "FAILED: $name: the unit compiled" >&2
    failed=1
  elif grep -qF "$message" "$work/$name.log"; then
    echo "refused: $name"
  else
    cat "$work/$name.log" >&2
    echo "FAILED: $name: the compiler did not say \"$message\"" >&2
    failed=1
  fi
}

# What Delphi defines and Free Pascal does not, and the reverse, beyond FPC itself; the
# language is DelphiUnicode's, since with FPC undefined the unit sets no mode of its own.
delphi=(-uFPC -Mdelphiunicode -Sm -Fu"$stand_ins")
delphi_64=(-uCPU64 -uCPUX86_64 -uCPUAMD64 -dCPU64BITS)
delphi_posix=(-uUNIX -dPOSIX -dPOSIX64)
uses_stand_in='^Uses unit: System\.SysUtils '

case $check in
  delphi)
    compile delphi-linux64 fpc "${delphi[@]}" "${delphi_64[@]}" "${delphi_posix[@]}" -dLINUX64 -dCompilerVersion:=35
    expect delphi-linux64 '^Target operating system : Linux' "$uses_stand_in" '^Uses unit: Posix\.SysStat ' \
      '^External Library: libc\.so\.6 ' '^External Library: libdl\.so\.2 ' '^ +__errno_location as __errno_location\('
    # A Unix whose flag values the unit does not know (Delphi for Android, say) is refused,
    # not built with Linux's.
    refused delphi-other-posix "knows the system's flag values for Linux, FreeBSD and macOS only" \
      fpc "${delphi[@]}" "${delphi_64[@]}" "${delphi_posix[@]}" -uLINUX -dANDROID -dCompilerVersion:=35
    windows=$(bash "$source_dir/scripts/fpc_windows.sh" | tail -n 1)
    compile delphi-win64 "$windows/fpc-win64" "${delphi[@]}" "${delphi_64[@]}" -uWINDOWS -dCompilerVersion:=35
    expect delphi-win64 '^Target operating system : Win64' "$uses_stand_in"
    compile delphi-win32 "$windows/fpc-win32" "${delphi[@]}" -uWINDOWS -dCompilerVersion:=35
    expect delphi-win32 '^Target operating system : Win32' "$uses_stand_in"
    compile delphi2009-win32 "$windows/fpc-win32" "${delphi[@]}" -uWINDOWS -dCompilerVersion:=20
    expect delphi2009-win32 '^Target operating system : Win32' '^Uses unit: (SysUtils|sysutils) '
    ;;
  freebsd-x86_64|darwin-x86_64|darwin-aarch64)
    rtl=$(bash "$source_dir/scripts/fpc_unix_rtl.sh" "$check" | tail -n 1)
    fpc=$rtl/fpc-$check
    case $check in
      freebsd-*) system=FreeBSD ;;
      darwin-*) system=Darwin ;;
    esac
    compile "$check" "$fpc"
    expect "$check" "^Target processor *: ${check#*-}\$" "^Target operating system : $system" \
      '^External Library: libc\.(so|dylib) ' '^ +__error as _*__error\('
    if [ "$system" = Darwin ]; then
      cpu=(-uCPUAARCH64 -dCPUARM64)
      [ "$check" = darwin-aarch64 ] || cpu=("${delphi_64[@]}")
      compile "delphi-$check" "$fpc" "${delphi[@]}" "${cpu[@]}" "${delphi_posix[@]}" -uDARWIN -uBSD -dMACOS -dMACOS64 \
        -dCompilerVersion:=35
      expect "delphi-$check" "^Target operating system : Darwin" "$uses_stand_in" '^Uses unit: Posix\.SysStat ' \
        '^External Library: .*/usr/lib/libc\.dylib ' '^ +__error as _*__error\('
    fi
    ;;
  *)
    echo "embedded_library_compile_test.sh: no such check: $check" >&2
    exit 2
    ;;
esac
exit "$failed"
