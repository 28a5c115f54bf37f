# Run by the command tarnwick_add_include() adds:
#   cmake -DTOOL=... -DSOURCE=... -DINCLUDE=... -P tarnwickDump.cmake
# The tool writes INCLUDE.partial, which becomes INCLUDE only when the tool succeeds; after
# a failure it is removed, and the include is left as it was: absent, or the last good one.
get_filename_component(folder "${INCLUDE}" DIRECTORY)
file(MAKE_DIRECTORY "${folder}")
set(partial "${INCLUDE}.partial")
file(REMOVE "${partial}")
execute_process(COMMAND "${TOOL}" "${SOURCE}" "${partial}" RESULT_VARIABLE status OUTPUT_VARIABLE output)
if(NOT status EQUAL 0)
  file(REMOVE "${partial}")
  string(STRIP "${output}" output)
  message(FATAL_ERROR "tarnwick could not dump ${SOURCE} (exit status ${status}): ${output}")
endif()
file(RENAME "${partial}" "${INCLUDE}")
