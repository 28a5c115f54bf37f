# What the Linux cross toolchain files share; each sets TARNWICK_LINUX_TRIPLET (the GNU
# triplet of Debian's cross compiler), CMAKE_SYSTEM_PROCESSOR, TARNWICK_DEBIAN_ARCHITECTURE
# (the package's) and TARNWICK_QEMU (the qemu-user program that runs the target's code on
# this machine, or nothing where the machine runs it itself), then includes this file.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${TARNWICK_LINUX_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${TARNWICK_LINUX_TRIPLET}-g++)
# Debian's cross C library and compiler libraries live here.
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_LINUX_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs run under qemu-user, against the target's C library from the cross packages
# when they are linked dynamically (a static program ignores it).
if(TARNWICK_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TARNWICK_QEMU} -L /usr/${TARNWICK_LINUX_TRIPLET})
endif()
