# Installation and packages: the program and its manual page, as a .deb and a
# .tar.gz on Linux and a .zip on Windows.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/runavg.1.in ${PROJECT_BINARY_DIR}/runavg.1 @ONLY)

install(TARGETS runavg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

set(CPACK_PACKAGE_NAME runavg)
set(CPACK_PACKAGE_VENDOR "The runavg developers")
set(CPACK_PACKAGE_CONTACT "The runavg developers <runavg@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "judge each number against the running average of those before it")
set(CPACK_PACKAGE_DESCRIPTION
    "runavg reads whole numbers from standard input until it reads -1 and, from the second
number on, writes A when a number is greater than the average of all the numbers before it,
truncated toward zero, and B when it is not. The arithmetic is exact for any input.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/README-windows.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  install(FILES ${PROJECT_BINARY_DIR}/runavg.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  find_program(RUNAVG_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(RUNAVG_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    message(WARNING "dpkg-shlibdeps not found (package dpkg-dev): the .deb will list no dependencies")
  endif()
endif()

include(CPack)
