#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (some 35 Debian packages,
# as root, after `dpkg --add-architecture` for i386, arm64 and armhf), then runs the test
# stages declared below, in that order: all of them, or only those named
# (`bash scripts/test.sh wine-i686 release`); an unknown name fails with the list. A
# failed stage does not stop the later ones. The output ends with a table of each stage's
# time and result, then one line with the verdict and the time taken (scripts/verdict.sh).
# `-R NAME` reruns one test of the stages named, as ctest printed it, after the stage has
# rebuilt what changed, in the stage's environment, with its output when it fails
# (scripts/rerun.sh): `bash scripts/test.sh wine-x86_64 -R NAME`.
# CONTRIBUTING.md says what each stage checks and how long it takes.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/verdict.sh
source scripts/rerun.sh
verdict_on_exit test.sh

jobs=$(nproc)
suite() { # suite BUILD-FOLDER CMAKE-ARGUMENTS...: builds a folder and runs its CTest suite
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  run_ctest "$dir" -j "$jobs"
  rerun_done
}
native_build=(build -DTARNWICK_TESTS=ON -DTARNWICK_WIN32_EXE=)
pascal_cost() { # the tool and its manual page in build/, made here when the build stage has not run
  cmake -S . -B "${native_build[@]}" >/dev/null
  cmake --build build -j "$jobs" --target tarnwick tarnwick_docs
  bash bench/pascal_cost.sh build
}
wine_i686() { # the 32-bit run under a private TMPDIR, as mktemp -d and many CI runners give
  local private_tmp
  private_tmp=$(mktemp -d)
  TMPDIR=$private_tmp bash scripts/wine_tests.sh i686 /usr/lib/wine/wine
  rmdir "$private_tmp"
}
unit_elsewhere() { # the EmbeddedLibrary unit compiled for Delphi, FreeBSD and macOS
  local check
  for check in delphi freebsd-x86_64 darwin-x86_64 darwin-aarch64; do
    bash tests/embedded_library_compile_test.sh "$check"
  done
}
cross() { # cross TARGET: its builds and tests, then its Debian package
  bash scripts/cross_tests.sh "$1"
  [ -z "${TARNWICK_RERUN:-}" ] || return 0
  echo "== Debian package for $1"
  bash tests/package_test.sh "$1"
}

# The stages, one line each: a name, then the command that runs it from the source folder.
# Each makes what it needs itself, so that it runs alone on a fresh clone.
stage build          suite "${native_build[@]}"
stage pascal-cost    pascal_cost
stage package        bash tests/package_test.sh
stage wine-x86_64    bash scripts/wine_tests.sh x86_64 /usr/lib/wine/wine64
stage wine-i686      wine_i686
stage cross-i686     cross i686
stage cross-aarch64  cross aarch64
stage cross-armv7    cross armv7
stage unit-elsewhere unit_elsewhere
stage release        bash tests/release_test.sh
stage sanitize       suite build-sanitize -DTARNWICK_TESTS=ON -DTARNWICK_SANITIZE=ON
stage fuzz           suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF
stages=()
rerun_stages=" build wine-x86_64 wine-i686 cross-i686 cross-aarch64 cross-armv7 sanitize fuzz "
while [ $# -gt 0 ]; do
  if [ "$1" != -R ]; then stages+=("$1"); shift; continue; fi
  [ $# -ge 2 ] && [ -n "$2" ] || { echo "test.sh: -R needs the name of a test" >&2; exit 2; }
  export TARNWICK_RERUN=$2
  shift 2
done
choose_stages "${stages[@]}"
if [ -n "${TARNWICK_RERUN:-}" ]; then
  [ ${#stages[@]} -gt 0 ] || { echo "test.sh: -R reruns a test of the stages named: name one of$rerun_stages" >&2; exit 2; }
  for name in "${stages[@]}"; do
    [[ $rerun_stages == *" $name "* ]] ||
      { echo "test.sh: the stage $name has no CTest suite to pick a test from: run it whole" >&2; exit 2; }
  done
fi

source scripts/need.sh
need_build_tools
need ninja ninja-build
need /usr/include/gtest/gtest.h libgtest-dev
need fpc fp-compiler
need fpcmake fp-utils  # with fpc-source, Free Pascal for Windows (scripts/fpc_windows.sh)
need /usr/share/fpcsrc/3.2.2/rtl/win64/system.pp fpc-source-3.2.2
need /usr/bin/time time
need git git
need clang++ clang
need ld64.lld-14 lld-14        # Mach-O dylibs for the EmbeddedLibrary unit's reader table
need llvm-lipo-14 llvm-14      # and fat files of them
need /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev
need groff groff-base
need mandoc mandoc
need lintian lintian
need hardening-check devscripts  # and uscan's signature check, which the release test runs
need gpg gnupg  # the release test signs with a throwaway key
need dpkg-shlibdeps dpkg-dev
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need i686-w64-mingw32-g++-posix g++-mingw-w64-i686-posix
need /usr/lib/wine/wine64 wine64
need_package wine32:i386
need wine wine
need zip zip
need unzip unzip
need lazbuild lcl-utils
need strace strace
need mkfs.btrfs btrfs-progs  # the unit's rows with TMPDIR on a btrfs loop mount
need man man-db  # the README's version command, run by its test
need_package lcl-units-2.2
need_package lcl-nogui-2.2
need_package fp-units-fcl-3.2.2  # fcl-image: the PNG writer (tests/png_file.pas) that makes the README program's PNG
for target in i686 aarch64 armv7; do need_target "$target"; done
need_package libstdc++6:i386  # the i686 unit tests run on this machine, linked dynamically
install_needed

run_stages
