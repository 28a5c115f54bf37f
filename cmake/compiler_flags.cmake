# Compiler and linker flags: warnings, Debian's hardening defaults, reproducible paths and
# the sanitizer builds. Each flag goes only to the compilers that take it, so a native
# Windows configure (MSVC, MSYS2) is not broken by flags meant for GCC and Clang on ELF.
# Flags from the environment (CXXFLAGS, LDFLAGS, as dpkg-buildflags gives them) come after
# the hardening flags below and after the build type's own (-O3 -DNDEBUG for Release) on
# every command line, so a packager's choice wins, the optimisation level too.

# CMake puts CMAKE_CXX_FLAGS, which holds the packager's CXXFLAGS, before the build type's
# flags: they are taken out here and put back after those at the end of this file.
set(tarnwick_packager_cxx_flags "${CMAKE_CXX_FLAGS}")
set(CMAKE_CXX_FLAGS "")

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
set(TARNWICK_TOOL_CXX_OPTIONS "")
if(TARNWICK_GNU_LIKE AND NOT WIN32 AND NOT APPLE)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  set(hardening "-fstack-protector-strong")
  # Fortified calls need the optimiser, and the sanitizers bring checks of their own.
  if(NOT TARNWICK_SANITIZE AND NOT TARNWICK_FUZZ AND NOT tarnwick_packager_cxx_flags MATCHES "_FORTIFY_SOURCE")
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
  # The tool's code throws and catches nothing. Without exceptions ARM's unwind tables name
  # no personality routine, which would make the program need the compiler's libgcc_s.
  set(TARNWICK_TOOL_CXX_OPTIONS -fno-exceptions)
  # On 32-bit targets too, a file's size and offsets are 64 bits wide: without this a source
  # of 2 GiB or more fails to open with EOVERFLOW instead of being refused for its size.
  # (64-bit targets have them already; there the C library would only rename the calls.)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_compile_definitions(_FILE_OFFSET_BITS=64)
  endif()
endif()

# The release's Linux archives: programs that need no program interpreter and no shared
# library, so they run on any Linux of their architecture. Position-independent (so still
# loaded at a random address) where the C library can start such a program by itself.
option(TARNWICK_STATIC "Link the programs statically" OFF)
if(TARNWICK_STATIC AND TARNWICK_GNU_LIKE AND NOT WIN32 AND NOT APPLE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fPIE)
  set(CMAKE_REQUIRED_LINK_OPTIONS -static-pie)
  check_cxx_source_compiles("int main() { return 0; }" TARNWICK_HAS_STATIC_PIE)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(TARNWICK_HAS_STATIC_PIE)
    set(CMAKE_CXX_LINK_OPTIONS_PIE -fPIE -static-pie)
  else()
    set(CMAKE_POSITION_INDEPENDENT_CODE OFF)
    add_link_options(-static)
  endif()
endif()

# The packager's flags, last: after the build type's flags (CMake takes CMAKE_CXX_FLAGS_<TYPE>
# for any type, None and other types of a packager's own included), or alone without a type.
if(CMAKE_CONFIGURATION_TYPES)
  set(tarnwick_configs ${CMAKE_CONFIGURATION_TYPES})
else()
  set(tarnwick_configs ${CMAKE_BUILD_TYPE})
endif()
foreach(config IN LISTS tarnwick_configs)
  string(TOUPPER "${config}" config)
  string(APPEND CMAKE_CXX_FLAGS_${config} " ${tarnwick_packager_cxx_flags}")
endforeach()
if(NOT tarnwick_configs)
  set(CMAKE_CXX_FLAGS "${CMAKE_CXX_FLAGS} ${tarnwick_packager_cxx_flags}")
endif()
