# Run by the commands tarnwick_add_include() and tarnwick_add_unit() add, and on its own as
# any build's pre-build command (relative paths are then taken under the current folder):
#   cmake [-DTOOL=...] -DSOURCE=... -DINCLUDE=... -P tarnwickDump.cmake
# TOOL is tarnwick, found on PATH, unless given.
# An empty source stops the build here, since its include would declare array[1..0], which
# Pascal compilers reject far from the cause; the include is left as it was, so every build
# stops again until the source has content. Otherwise the tool writes a temporary file,
# INCLUDE.partial-XXXXXXXX. After a failure it is removed and the include is left as it was:
# absent, or the last good one. After a success it replaces the include only when their
# bytes differ, so that an unchanged include keeps its time stamp and fpc does not compile
# its data again. The temporary name is this run's own: the Makefile generator runs the
# command once in each target that lists the include, and those may run at the same time.
# fpc records each include's time stamp, to the second (to two seconds on Windows), and
# compiles again only when it differs: a new include that would have the old one's stamp
# waits for the next two-second step and takes that time, never one in the future.
if(NOT DEFINED TOOL OR TOOL STREQUAL "")
  set(TOOL tarnwick)
endif()
if(EXISTS "${SOURCE}" AND NOT IS_DIRECTORY "${SOURCE}")
  file(SIZE "${SOURCE}" size)
  if(size EQUAL 0)
    message(FATAL_ERROR "tarnwick: ${SOURCE} is empty; its include would declare array[1..0], "
                        "which Pascal compilers reject. Give the file content to build.")
  endif()
endif()
get_filename_component(folder "${INCLUDE}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
string(RANDOM LENGTH 8 suffix)
set(partial "${INCLUDE}.partial-${suffix}")
execute_process(COMMAND "${TOOL}" "${SOURCE}" "${partial}" RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${partial}")
  if(NOT status MATCHES "^[0-9]+$")  # not run at all: CMake's reason instead of a status
    message(FATAL_ERROR "tarnwick could not dump ${SOURCE}: the tool \"${TOOL}\" did not run (${status})")
  endif()
  string(STRIP "${output}" output)
  message(FATAL_ERROR "tarnwick could not dump ${SOURCE} (exit status ${status}): ${output}")
endif()
set(differs 1)
if(EXISTS "${INCLUDE}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${partial}" "${INCLUDE}" RESULT_VARIABLE differs)
endif()
if(differs)
  if(EXISTS "${INCLUDE}")
    file(TIMESTAMP "${INCLUDE}" old "%s" UTC)
    math(EXPR old "${old} / 2")
    while(1)
      file(TOUCH_NOCREATE "${partial}")
      file(TIMESTAMP "${partial}" new "%s" UTC)
      math(EXPR new "${new} / 2")
      if(NOT new EQUAL old)
        break()
      endif()
      execute_process(COMMAND "${CMAKE_COMMAND}" -E sleep 0.25)
    endwhile()
  endif()
  file(RENAME "${partial}" "${INCLUDE}")
else()
  file(REMOVE "${partial}")
endif()
