#!/usr/bin/env bash
# scripts/cross_tests.sh TARGET (i686, aarch64 or armv7): with cmake/linux-TARGET.cmake,
# builds the statically linked tool the release ships for TARGET and a dynamically linked
# build with the unit tests, then runs the unit tests, checks that the dynamic tool needs
# only the C library, and runs the end-to-end table and the Pascal round trip on the static
# tool, then the EmbeddedLibrary unit's test, with the programs compiled by Free Pascal for
# TARGET (scripts/fpc_linux_cross.sh), all under the qemu-user program the toolchain file
# names (none for i686, which this machine runs itself).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/need.sh
source scripts/rerun.sh
target=$1
need_build_tools
need /usr/include/gtest/gtest.h libgtest-dev
need /usr/src/googletest/CMakeLists.txt googletest
need_target "$target"
install_needed

jobs=$(nproc)
toolchain=cmake/linux-$target.cmake
static_build=build-linux-$target
unit_build=build-linux-$target-tests
table_build=build-cross-$target
qemu=$(toolchain_value "$target" TARNWICK_QEMU | tr -d '"')
loader=
[ -z "$qemu" ] || loader=$(command -v "$qemu")
cross_fpc=$(bash scripts/fpc_linux_cross.sh | tail -n 1)/fpc-linux-$target

echo "== $static_build"
cmake -S . -B "$static_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARNWICK_STATIC=ON -DTARNWICK_TESTS=OFF >/dev/null
cmake --build "$static_build" -j "$jobs"
echo "== $unit_build"
cmake -S . -B "$unit_build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DTARNWICK_TESTS=ON >/dev/null
cmake --build "$unit_build" -j "$jobs"
run_ctest "$unit_build"
[ -n "${TARNWICK_RERUN:-}" ] || bash tests/binary_test.sh "$unit_build/tarnwick"

echo "== $table_build (${qemu:-run directly})"
cmake -S . -B "$table_build" -DTARNWICK_TESTS=ON -DTARNWICK_WIN32_EXE= \
  -DTARNWICK_CROSS_TOOL="$PWD/$static_build/tarnwick" -DTARNWICK_QEMU_LOADER="$loader" \
  -DTARNWICK_CROSS_FPC="$cross_fpc" >/dev/null
cmake --build "$table_build" -j "$jobs" --target end_to_end_cross_tests pascal_round_trip_cross_tests
run_ctest "$table_build" -j "$jobs" -R '^cross:'
rerun_done
echo "== the EmbeddedLibrary unit on $target (${qemu:-run directly})"
bash tests/embedded_library_test.sh "$PWD" "linux-$target" "$PWD/$static_build/tarnwick" "$cross_fpc"
