# Installation and packages: the program and its manual page, with the
# copyright (the MIT licence) and changelog a Debian package must have, as a
# .deb and a .tar.gz on Linux; the program, its notes and the licence as a
# .zip on Windows.
include(GNUInstallDirs)

configure_file(${PROJECT_SOURCE_DIR}/doc/runavg.1.in ${PROJECT_BINARY_DIR}/runavg.1 @ONLY)

# On Windows the program and its notes sit side by side at the top of the .zip.
if(WIN32)
  install(TARGETS runavg RUNTIME DESTINATION .)
else()
  install(TARGETS runavg RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

set(CPACK_PACKAGE_NAME runavg)
set(CPACK_PACKAGE_VENDOR "The runavg developers")
set(CPACK_PACKAGE_CONTACT "The runavg developers <runavg@users.noreply.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "judge each number against the running average of those before it")
# Debian shows the description as it is: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION
    "runavg reads whole numbers from standard input until it reads -1 and, from
the second number on, writes A when a number is greater than the average of
all the numbers before it, truncated toward zero, and B when it is not. The
arithmetic is exact for any input.")
set(CPACK_PACKAGE_FILE_NAME "${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_STRIP_FILES ON)
# Directories in a package are rwxr-xr-x, whatever the umask.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/PackageDirectories.cmake)

if(WIN32)
  # Older versions of Notepad show a text with bare LF line ends as one line.
  configure_file(${PROJECT_SOURCE_DIR}/doc/README-windows.txt
                 ${PROJECT_BINARY_DIR}/README-windows.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_BINARY_DIR}/LICENSE.txt
                 @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${PROJECT_BINARY_DIR}/README-windows.txt ${PROJECT_BINARY_DIR}/LICENSE.txt
          DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  # The changelog is in Debian's format, whose latest entry names the version
  # the package gets.
  file(STRINGS ${PROJECT_SOURCE_DIR}/doc/changelog latest_entry LIMIT_COUNT 1)
  if(NOT latest_entry MATCHES "^runavg \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "doc/changelog begins with \"${latest_entry}\": "
                        "give version ${PROJECT_VERSION} an entry there")
  endif()

  # Debian wants the manual page and the changelog compressed by gzip -9n:
  # the smallest, with no name or time stamp, so that each build gives the
  # same bytes.
  find_program(RUNAVG_GZIP gzip REQUIRED)
  set(compressed)
  foreach(source IN ITEMS ${PROJECT_BINARY_DIR}/runavg.1 ${PROJECT_SOURCE_DIR}/doc/changelog)
    cmake_path(GET source FILENAME name)
    add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/${name}.gz
                       COMMAND ${RUNAVG_GZIP} -9n -c ${source} > ${PROJECT_BINARY_DIR}/${name}.gz
                       DEPENDS ${source}
                       VERBATIM)
    list(APPEND compressed ${PROJECT_BINARY_DIR}/${name}.gz)
  endforeach()
  add_custom_target(runavg_compressed_docs ALL DEPENDS ${compressed})

  install(FILES ${PROJECT_BINARY_DIR}/runavg.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/doc/copyright ${PROJECT_BINARY_DIR}/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DOCDIR})

  set(CPACK_GENERATOR DEB TGZ)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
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
