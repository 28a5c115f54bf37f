#!/usr/bin/env bash
# Installs what the build and the tests need when it is missing, then builds and runs
# every test: the normal build (with the install and the examples), the Debian package
# (installed, run and removed again when run as root), the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets for a bounded
# number of runs.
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

suite build
echo "== Debian package"
bash tests/package_test.sh build
suite build-sanitize -DTARNWICK_SANITIZE=ON
suite build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DTARNWICK_FUZZ=ON -DTARNWICK_TESTS=OFF
