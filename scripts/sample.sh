#!/usr/bin/env bash
# Builds the tool and its manual page, no test (it needs only CMake and a C++ compiler,
# installed when missing), and dumps a sample, examples/embed/payload.txt, to
# build/payload.inc. `cmake --install build` works right after it.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
need_build_tools
install_needed

cmake -S . -B build >/dev/null
cmake --build build --target tarnwick tarnwick_docs -j "$(nproc)" >/dev/null
build/tarnwick examples/embed/payload.txt build/payload.inc
cat build/payload.inc
echo
