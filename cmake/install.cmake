# What `cmake --install` puts under the prefix: the tool, its manual page (made from the
# tables in doc/exit-status.md), the Pascal unit that loads an embedded library, and the
# copyright and changelog files a distribution expects.
include(GNUInstallDirs)
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

install(TARGETS tarnwick EXPORT tarnwickTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set(TARNWICK_PASCAL_INSTALL_DIR ${CMAKE_INSTALL_DATADIR}/tarnwick/pascal)
# Everything in pascal/ is the unit's: its source, its platform halves and what Lazarus reads.
install(DIRECTORY pascal/ DESTINATION ${TARNWICK_PASCAL_INSTALL_DIR}
  FILES_MATCHING PATTERN "*.pas" PATTERN "*.inc" PATTERN "*.lpk")

# The CMake package: find_package(tarnwick CONFIG) gives tarnwick::tarnwick and
# tarnwick_add_include() and tarnwick_add_unit(), and TARNWICK_PASCAL_DIR, relative to
# wherever the prefix ends up.
include(CMakePackageConfigHelpers)
set(TARNWICK_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/tarnwick)
install(EXPORT tarnwickTargets NAMESPACE tarnwick:: DESTINATION ${TARNWICK_CMAKE_DIR})
configure_package_config_file(cmake/tarnwickConfig.cmake.in ${PROJECT_BINARY_DIR}/tarnwickConfig.cmake
  INSTALL_DESTINATION ${TARNWICK_CMAKE_DIR} PATH_VARS TARNWICK_PASCAL_INSTALL_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/tarnwickConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tarnwickConfig.cmake ${PROJECT_BINARY_DIR}/tarnwickConfigVersion.cmake
              cmake/tarnwickAddInclude.cmake cmake/tarnwickAddUnit.cmake cmake/tarnwickDump.cmake
        DESTINATION ${TARNWICK_CMAKE_DIR})

set(TARNWICK_MANPAGE ${CMAKE_CURRENT_BINARY_DIR}/tarnwick.1)
add_custom_command(
  OUTPUT ${TARNWICK_MANPAGE}
  COMMAND ${CMAKE_COMMAND} -DTABLES=${PROJECT_SOURCE_DIR}/doc/exit-status.md
          -DTEMPLATE=${PROJECT_SOURCE_DIR}/doc/tarnwick.1.in -DOUTPUT=${TARNWICK_MANPAGE}
          -DVERSION=${PROJECT_VERSION} -DDATE=${TARNWICK_DATE} -P ${PROJECT_SOURCE_DIR}/doc/manpage.cmake
  DEPENDS doc/exit-status.md doc/tarnwick.1.in doc/manpage.cmake
  VERBATIM)
set(installed_docs ${TARNWICK_MANPAGE})

# Compressed as Debian wants them: maximum compression, no name or time in the header.
find_program(TARNWICK_GZIP gzip)
mark_as_advanced(TARNWICK_GZIP)
function(tarnwick_gzip input output)
  add_custom_command(
    OUTPUT ${output}
    COMMAND sh -c "\"$1\" -9nc <\"$2\" >\"$3\"" sh ${TARNWICK_GZIP} ${input} ${output}
    DEPENDS ${input}
    VERBATIM)
endfunction()

if(TARNWICK_GZIP AND NOT WIN32)
  tarnwick_gzip(${TARNWICK_MANPAGE} ${TARNWICK_MANPAGE}.gz)
  tarnwick_gzip(${PROJECT_SOURCE_DIR}/doc/changelog ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  list(APPEND installed_docs ${TARNWICK_MANPAGE}.gz ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz)
  install(FILES ${TARNWICK_MANPAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/changelog.gz DESTINATION ${CMAKE_INSTALL_DOCDIR})
else()
  install(FILES ${TARNWICK_MANPAGE} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/changelog DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
add_custom_target(tarnwick_docs ALL DEPENDS ${installed_docs})
install(FILES doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
