#!/usr/bin/env bash
# Builds the tool alone (it needs only CMake and a C++ compiler, installed when missing)
# and dumps a sample, examples/embed/payload.txt, to build/payload.inc.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
need_build_tools
install_needed

cmake -S . -B build >/dev/null
cmake --build build --target tarnwick -j "$(nproc)" >/dev/null
build/tarnwick examples/embed/payload.txt build/payload.inc
cat build/payload.inc
echo
