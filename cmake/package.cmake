# `cpack -G DEB`: the Debian package of the tool. dpkg-shlibdeps computes Depends from the
# binary, the binary is stripped, directories are 0755 whatever the umask, and every time
# stamp is SOURCE_DATE_EPOCH, by default the last commit's time (package_time.cmake.in).
set(CPACK_PACKAGE_NAME tarnwick)
set(CPACK_PACKAGE_VENDOR "the tarnwick authors")
set(CPACK_PACKAGE_CONTACT "tarnwick maintainers <tarnwick@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "write a file's bytes as a Pascal typed constant array")
# One string, not a list: each line of it becomes one line of the Description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
"tarnwick writes any file as a Pascal include that declares its bytes as
the typed constant DumpData, so that a Pascal program can carry the file
inside itself, a DLL embedded as data for instance. The text is the same
for the same file on every run, and every failure has its own exit status.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A cross build's package is for its target (cmake/linux-*.cmake), not for this machine.
if(TARNWICK_DEBIAN_ARCHITECTURE)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARNWICK_DEBIAN_ARCHITECTURE})
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
set(CPACK_SOURCE_GENERATOR "")
configure_file(cmake/package_time.cmake.in ${PROJECT_BINARY_DIR}/package_time.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package_time.cmake)
include(CPack)
