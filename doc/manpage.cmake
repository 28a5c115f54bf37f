# Makes the manual page from its template, filling in the exit status and failure location
# tables from doc/exit-status.md, where they are kept once for both.
#   cmake -DTABLES=... -DTEMPLATE=... -DOUTPUT=... -DVERSION=... -P manpage.cmake
file(READ "${TABLES}" tables)
# A semicolon would split a CMake list: carry it through the rows under another name.
string(REPLACE ";" "<semicolon>" tables "${tables}")

# The rows of the table between <!-- NAME:begin --> and <!-- NAME:end -->, as .TP entries.
function(table_as_roff name result)
  string(REGEX MATCH "<!-- ${name}:begin -->(.*)<!-- ${name}:end -->" block "${tables}")
  if(NOT block)
    message(FATAL_ERROR "${TABLES} has no table marked ${name}")
  endif()
  string(REPLACE "\n" ";" lines "${CMAKE_MATCH_1}")
  set(roff "")
  set(row 0)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\\| *([^|]*[^| ]) *\\| *([^|]*[^| ]) *\\|$")
      continue()
    endif()
    math(EXPR row "${row} + 1")
    if(row LESS_EQUAL 2)  # the heading and the rule under it
      continue()
    endif()
    set(term "${CMAKE_MATCH_1}")
    set(text "${CMAKE_MATCH_2}")
    foreach(part term text)
      string(REPLACE "\\" "\\e" ${part} "${${part}}")
      string(REGEX REPLACE "`([^`]*)`" "\\\\fB\\1\\\\fR" ${part} "${${part}}")
    endforeach()
    string(REPLACE "<semicolon>" ";" text "${text}")
    string(APPEND roff ".TP 12\n.B ${term}\n${text}\n")
  endforeach()
  set(${result} "${roff}" PARENT_SCOPE)
endfunction()

table_as_roff(exit-status EXIT_STATUS)
table_as_roff(failure-locations LOCATIONS)
string(REGEX REPLACE "\n$" "" EXIT_STATUS "${EXIT_STATUS}")
string(REGEX REPLACE "\n$" "" LOCATIONS "${LOCATIONS}")
set(TARNWICK_VERSION "${VERSION}")
set(TARNWICK_DATE "${DATE}")
configure_file("${TEMPLATE}" "${OUTPUT}" @ONLY)
