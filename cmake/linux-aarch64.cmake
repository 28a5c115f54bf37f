# Cross-compiles the tool for 64-bit ARM Linux with Debian's g++-aarch64-linux-gnu; its
# programs run under qemu-aarch64.
#   cmake -S . -B build-linux-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-aarch64.cmake
set(TARNWICK_LINUX_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TARNWICK_DEBIAN_ARCHITECTURE arm64)
set(TARNWICK_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
