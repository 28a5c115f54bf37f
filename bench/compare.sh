#!/usr/bin/env bash
# Builds the tool and the benchmarks, runs the Google Benchmark of the include writer and
# the whole-process comparison with xxd -i, data2inc -b -a and the 128-byte-write floor,
# and counts instructions per source byte under callgrind. Standard error shows which
# size and pair the comparison is on.
#   bash bench/compare.sh [PAIRS]     (needs libbenchmark-dev, xxd, fp-utils, valgrind)
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-bench -DTARNWICK_BENCH=ON -DTARNWICK_TESTS=OFF >/dev/null
cmake --build build-bench -j "$(nproc)" >/dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT
echo "compare.sh: the include writer's benchmark" >&2
(cd "$work" && "$OLDPWD/build-bench/bench/include_writer_bench")
echo
date -u +"Measured %Y-%m-%d on $(nproc) cores"
build-bench/bench/compare build-bench/tarnwick build-bench/bench/floor "$work" "${1:-5}"
