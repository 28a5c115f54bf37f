# What both MinGW-w64 toolchain files share; each sets TARNWICK_MINGW_TRIPLET,
# CMAKE_SYSTEM_PROCESSOR and CMAKE_CROSSCOMPILING_EMULATOR, then includes this file.
set(CMAKE_SYSTEM_NAME Windows)
# The posix-threads flavour: GoogleTest needs std::mutex, which the win32 flavour lacks.
# The tool itself uses no threads; -static puts the little it needs into the program.
set(CMAKE_C_COMPILER ${TARNWICK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARNWICK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${TARNWICK_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TARNWICK_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Without -static the programs need the compiler's DLLs beside them and fail to start.
# Without --no-insert-timestamp every link would stamp the time into the program.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -Wl,--no-insert-timestamp")
