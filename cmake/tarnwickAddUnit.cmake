# tarnwick_add_unit(<UnitName> <source>): a Pascal unit that carries <source>, so that one
# program can embed several files although every include declares the same DumpData: the
# program uses the units and writes LogoData.DumpData, DriverData.DumpData. Under the current
# binary folder it writes <unitname>.pas (the name in lower case, which fpc finds on any file
# system), and adds the command that dumps <source> (relative: under the current source
# folder) into <unitname>.inc with tarnwick_add_include(). The unit's text is written here,
# while configuring, and only when it differs, so that its time stamp, which fpc compares,
# stays put. <UnitName> must be a Pascal identifier and no reserved word of Free Pascal or
# Delphi; anything else fails the configure, naming it.

# Reserved in some mode of Free Pascal (Turbo Pascal, Object Pascal and its own) or in Delphi.
set(TARNWICK_PASCAL_RESERVED_WORDS
  absolute and array as asm begin case class const constructor destructor dispinterface
  dispose div do downto else end except exit exports false file finalization finally for
  function goto if implementation in inherited initialization inline interface is label
  library mod new nil not object of on operator or out packed procedure program property
  raise record reintroduce repeat resourcestring self set shl shr string then threadvar to
  true try type unit until uses var while with xor)

function(tarnwick_add_unit unit_name source)
  if(NOT unit_name MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    message(FATAL_ERROR "tarnwick_add_unit: \"${unit_name}\" is not a Pascal identifier "
                        "(letters, digits and _, not starting with a digit)")
  endif()
  string(TOLOWER "${unit_name}" file_name)
  if(file_name IN_LIST TARNWICK_PASCAL_RESERVED_WORDS)
    message(FATAL_ERROR "tarnwick_add_unit: \"${unit_name}\" is a reserved word of Free Pascal "
                        "or Delphi and cannot name a unit")
  endif()
  set(text "unit ${unit_name};\ninterface\n{$I ${file_name}.inc}\nimplementation\nend.\n")
  set(unit_file "${CMAKE_CURRENT_BINARY_DIR}/${file_name}.pas")
  set(old_text "")
  if(EXISTS "${unit_file}")
    file(READ "${unit_file}" old_text)
  endif()
  if(NOT old_text STREQUAL text)
    file(WRITE "${unit_file}" "${text}")
  endif()
  tarnwick_add_include("${CMAKE_CURRENT_BINARY_DIR}/${file_name}.inc" "${source}")
endfunction()
