#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing, then builds and runs
# every test: the normal build (with the install and the examples), the Debian package
# (installed, run and removed again when run as root), the Windows build with its unit
# tests and the end-to-end table under Wine, the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the fuzz targets for a bounded number of runs.
set -euo pipefail
cd "$(dirname "$0")/.."

missing=()
need() { # need COMMAND-OR-FILE PACKAGE
  if [[ $1 == /* ]]; then [ -e "$1" ] || missing+=("$2"); else command -v "$1" >/dev/null || missing+=("$2"); fi
}
need cmake cmake
need make make
need g++ g++
need /usr/include/gtest/gtest.h libgtest-dev
need fpc fp-compiler
need clang++ clang
need groff groff-base
need x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64-posix
need /usr/lib/wine/wine64 wine64
need wine wine
need /usr/lib/llvm-14/lib/clang/14.0.6/lib/linux/libclang_rt.fuzzer-x86_64.a libclang-rt-14-dev
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
  else
    echo "Missing: ${missing[*]}. Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi
fi

jobs=$(nproc)
suite() { # suite BUILD-FOLDER CMAKE-ARGUMENTS...
  local dir=$1
  shift
  echo "== $dir"
  cmake -S . -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  ctest --test-dir "$dir" --output-on-failure -j "$jobs"
}

suite build -DTARNWICK_WIN32_EXE=
echo "== Debian package"
bash tests/package_test.sh build
# The Windows build, its unit tests and then the end-to-end table, all under one Wine
# server kept alive in a fresh prefix, with one TMPDIR for every wine call.
(
  echo "== build-win32"
  cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake >/dev/null
  cmake --build build-win32 -j "$jobs"
  cmake -S . -B build-wine -DTARNWICK_WIN32_EXE="$PWD/build-win32/tarnwick.exe" >/dev/null
  cmake --build build-wine -j "$jobs" --target end_to_end_wine_tests
  wine_root=$(mktemp -d)
  chmod 755 "$wine_root"
  export WINEPREFIX=$wine_root/prefix HOME=$wine_root/home TMPDIR=$wine_root/tmp WINEDEBUG=-all
  export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d;winedbg.exe=d'
  mkdir -p "$WINEPREFIX" "$HOME" "$TMPDIR"
  chmod 1777 "$TMPDIR"  # the tests' folders there must be open to the unprivileged rows
  # Wine's helper processes keep the descriptors they start with: give them none of ours.
  start_wine='wineserver -p </dev/null >/dev/null 2>&1; /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1'
  stop_wine='wineserver -k </dev/null >/dev/null 2>&1 || true'
  trap 'sh -c "$stop_wine"; rm -rf "$wine_root"' EXIT
  sh -c "$start_wine"
  if [ "$(id -u)" = 0 ]; then
    # The unprivileged rows run as nobody, in a Wine prefix of nobody's own.
    nobody_root=$wine_root/nobody
    mkdir -p "$nobody_root/prefix" "$nobody_root/home" "$nobody_root/tmp"
    chown -R nobody: "$nobody_root"
    as_nobody() {
      runuser -u nobody -- env WINEPREFIX="$nobody_root/prefix" HOME="$nobody_root/home" \
        TMPDIR="$nobody_root/tmp" sh -c "$1"
    }
    trap 'as_nobody "$stop_wine"; sh -c "$stop_wine"; rm -rf "$wine_root"' EXIT
    as_nobody "$start_wine"
    export TARNWICK_WINE_NOBODY_ROOT=$nobody_root
  fi
  ctest --test-dir build-win32 --output-on-failure
  ctest --test-dir build-wine --output-on-failure -j "$jobs" -R '^wine:'
)
suite build-sanitize -DTARNWICK_SANITIZE=ON
suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF
