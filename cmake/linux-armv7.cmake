# Cross-compiles the tool for ARMv7 hard-float Linux (Debian's armhf) with Debian's
# g++-arm-linux-gnueabihf; its programs run under qemu-arm.
#   cmake -S . -B build-linux-armv7 -DCMAKE_TOOLCHAIN_FILE=cmake/linux-armv7.cmake
set(TARNWICK_LINUX_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TARNWICK_DEBIAN_ARCHITECTURE armhf)
set(TARNWICK_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
