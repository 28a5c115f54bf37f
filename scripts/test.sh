#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing (some 35 Debian packages,
# as root, after `dpkg --add-architecture` for i386, arm64 and armhf), then builds and runs
# every test: the normal build (with the install, the examples and the fault-injection
# suite), the measure of what embedding costs fpc, the Debian package, the Windows builds
# for x86-64 and i686 with their unit tests, the end-to-end and fault tables under Wine and
# the faults seeded into them, the Pascal round trip for win64 and win32 under Wine (with
# Free Pascal for Windows built once by scripts/fpc_windows.sh), the Linux cross builds for
# i686, ARM64 and ARMv7 with their unit tests, the end-to-end table, the Pascal round trip and
# the EmbeddedLibrary unit's test under qemu-user (i686 natively; Free Pascal for those
# targets built once by scripts/fpc_linux_cross.sh) and their Debian packages, the release
# files (made twice and compared, then each tried), the whole suite under AddressSanitizer
# and UndefinedBehaviorSanitizer, and the fuzz targets for a bounded number of runs. The
# last line of its output gives the verdict and the time taken.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/verdict.sh
verdict_on_exit test.sh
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
need /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev
need groff groff-base
need mandoc mandoc
need lintian lintian
need hardening-check devscripts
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
need man man-db  # the README's version command, run by its test
need_package lcl-units-2.2
need_package lcl-nogui-2.2
for target in i686 aarch64 armv7; do need_target "$target"; done
need_package libstdc++6:i386  # the i686 unit tests run on this machine, linked dynamically
install_needed

jobs=$(nproc)
suite() { # suite BUILD-FOLDER CMAKE-ARGUMENTS...
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

suite build -DTARNWICK_TESTS=ON -DTARNWICK_WIN32_EXE=
echo "== what embedding costs fpc (bench/pascal_cost.sh)"
bash bench/pascal_cost.sh build
echo "== Debian package"
bash tests/package_test.sh
bash scripts/wine_tests.sh x86_64 /usr/lib/wine/wine64
# The 32-bit run under a private TMPDIR, as mktemp -d and many CI runners give.
private_tmp=$(mktemp -d)
TMPDIR=$private_tmp bash scripts/wine_tests.sh i686 /usr/lib/wine/wine
rmdir "$private_tmp"
for target in i686 aarch64 armv7; do
  bash scripts/cross_tests.sh "$target"
  echo "== Debian package for $target"
  bash tests/package_test.sh "$target"
done
echo "== release"
bash tests/release_test.sh
suite build-sanitize -DTARNWICK_TESTS=ON -DTARNWICK_SANITIZE=ON
suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF
