# Compiler and linker flags: warnings, Debian's hardening defaults, reproducible paths and
# the sanitizer builds. Each flag goes only to the compilers that take it, so a native
# Windows configure (MSVC, MSYS2) is not broken by flags meant for GCC and Clang on ELF.
# Flags from the environment (CXXFLAGS, LDFLAGS, as dpkg-buildflags gives them) come after
# these on every command line, so a packager's choice always wins.

set(TARNWICK_GNU_LIKE FALSE)
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT MSVC)
  set(TARNWICK_GNU_LIKE TRUE)
endif()

if(MSVC)
  add_compile_options(/W4)
elseif(TARNWICK_GNU_LIKE)
  add_compile_options(-Wall -Wextra)
  # No build folder or clone path inside the programs: two clones build the same bytes.
  string(PREPEND CMAKE_CXX_FLAGS "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=./ ")
endif()

# The whole build, tool and tests, under AddressSanitizer and UndefinedBehaviorSanitizer.
option(TARNWICK_SANITIZE "Build everything with -fsanitize=address,undefined" OFF)
# The libFuzzer targets (clang only); they bring their own sanitizers.
option(TARNWICK_FUZZ "Build the fuzz targets and their bounded runs under CTest" OFF)
if(TARNWICK_SANITIZE OR TARNWICK_FUZZ)
  set(sanitizers -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_compile_options(${sanitizers})
  add_link_options(${sanitizers})
endif()
if(TARNWICK_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# Debian's hardening defaults for ELF programs: PIE, stack protector, fortified calls,
# read-only relocations bound at start-up.
set(TARNWICK_ONLY_LIBC "")
if(TARNWICK_GNU_LIKE AND NOT WIN32 AND NOT APPLE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  set(hardening "-fstack-protector-strong")
  # Fortified calls need the optimiser, and the sanitizers bring checks of their own.
  if(NOT TARNWICK_SANITIZE AND NOT TARNWICK_FUZZ AND NOT CMAKE_CXX_FLAGS MATCHES "_FORTIFY_SOURCE")
    string(APPEND CMAKE_CXX_FLAGS_RELEASE " -D_FORTIFY_SOURCE=2")
    string(APPEND CMAKE_CXX_FLAGS_RELWITHDEBINFO " -D_FORTIFY_SOURCE=2")
    string(APPEND CMAKE_CXX_FLAGS_MINSIZEREL " -D_FORTIFY_SOURCE=2")
  endif()
  string(PREPEND CMAKE_CXX_FLAGS "${hardening} ")
  foreach(kind EXE SHARED MODULE)
    string(PREPEND CMAKE_${kind}_LINKER_FLAGS "-Wl,-z,relro,-z,now ")
  endforeach()
  if(NOT TARNWICK_SANITIZE AND NOT TARNWICK_FUZZ)
    set(TARNWICK_ONLY_LIBC -Wl,--as-needed)
  endif()
endif()
