# tarnwick_add_include(<include> <source>): adds the custom command that writes <include>
# from <source> with tarnwick::tarnwick. A relative <include> is taken under the current
# binary folder, a relative <source> under the current source folder. The command depends
# on the source and on the tool, and lists the include as its output, so that any target
# can depend on it. The tool writes a temporary file beside the include, which replaces it
# only when the tool succeeds and the bytes differ (tarnwickDump.cmake): after a failed dump
# the include is absent or the last good one, and the next build runs the dump again; an
# unchanged include keeps its time stamp, so nothing that uses it is compiled again. An
# empty source stops the build with a message naming it.

# Global, since a project that adds this tree as a part calls the function from elsewhere.
set_property(GLOBAL PROPERTY TARNWICK_DUMP_SCRIPT "${CMAKE_CURRENT_LIST_DIR}/tarnwickDump.cmake")

function(tarnwick_add_include include source)
  if(NOT TARGET tarnwick::tarnwick)
    message(FATAL_ERROR "tarnwick_add_include: there is no tarnwick::tarnwick target; "
                        "use find_package(tarnwick) or add tarnwick's source tree first")
  endif()
  get_filename_component(include "${include}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_filename_component(source "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(name "${include}" NAME)
  get_property(script GLOBAL PROPERTY TARNWICK_DUMP_SCRIPT)
  add_custom_command(
    OUTPUT "${include}"
    COMMAND "${CMAKE_COMMAND}" "-DTOOL=$<TARGET_FILE:tarnwick::tarnwick>" "-DSOURCE=${source}"
            "-DINCLUDE=${include}" -P "${script}"
    DEPENDS "${source}" tarnwick::tarnwick "$<TARGET_FILE:tarnwick::tarnwick>" "${script}"
    COMMENT "Dumping ${source} to ${name}"
    VERBATIM)
endfunction()
