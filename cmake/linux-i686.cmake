# Cross-compiles the tool for 32-bit x86 Linux with Debian's g++-i686-linux-gnu; an x86-64
# machine runs its programs itself.
#   cmake -S . -B build-linux-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-i686.cmake
set(TARNWICK_LINUX_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TARNWICK_DEBIAN_ARCHITECTURE i386)
set(TARNWICK_QEMU "")
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
