# Installation of the kit: each program, stripped, into bin/ and its manual page,
# compressed as Debian keeps them (gzip -9n), into share/man/man1/, the copyright and
# the changelog into share/doc/tpkit/, by `cmake --install` (and `make install`), and
# the same files packed into one Debian package by `cpack` (and `make package`).
include(GNUInstallDirs)

# The kit's version, one for all programs: the one that `--version` shows.
file(STRINGS ${PROJECT_SOURCE_DIR}/platform/version.h version_line REGEX "kKitVersion = \"[^\"]*\"")
string(REGEX REPLACE ".*kKitVersion = \"([^\"]*)\".*" "\\1" TPKIT_VERSION "${version_line}")
set(TPKIT_MAINTAINER "tpkit developers <tpkit@example.org>")

option(TPKIT_INSTALL_STRIP "Strip the programs that are installed" ON)
if(TPKIT_INSTALL_STRIP)
  # Read by the install rules of the programs below, as `cmake --install --strip` sets it.
  install(CODE "set(CMAKE_INSTALL_DO_STRIP TRUE)" COMPONENT kit)
endif()

find_program(TPKIT_GZIP gzip REQUIRED)
set(TPKIT_PROGRAMS upeek unitsrc blocksum rcstrings notehtml rtfmend)
set(compressed_pages "")
foreach(program IN LISTS TPKIT_PROGRAMS)
  install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kit)
  set(page ${PROJECT_BINARY_DIR}/man/${program}.1.gz)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
    COMMAND ${TPKIT_GZIP} -9nc ${PROJECT_SOURCE_DIR}/man/${program}.1 > ${page}
    DEPENDS ${PROJECT_SOURCE_DIR}/man/${program}.1
    VERBATIM)
  list(APPEND compressed_pages ${page})
  install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kit)
endforeach()

configure_file(${CMAKE_CURRENT_LIST_DIR}/changelog.in ${PROJECT_BINARY_DIR}/doc/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/doc/changelog.gz
  COMMAND ${TPKIT_GZIP} -9nc ${PROJECT_BINARY_DIR}/doc/changelog > ${PROJECT_BINARY_DIR}/doc/changelog.gz
  DEPENDS ${PROJECT_BINARY_DIR}/doc/changelog
  VERBATIM)
add_custom_target(tpkit_install_files ALL DEPENDS ${compressed_pages} ${PROJECT_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/copyright ${PROJECT_BINARY_DIR}/doc/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT kit)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tpkit)
set(CPACK_PACKAGE_VERSION ${TPKIT_VERSION})
set(CPACK_PACKAGE_CONTACT "${TPKIT_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${TPKIT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "tools for Turbo Pascal 6.0 and Turbo Pascal for Windows code")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "upeek lists what a compiled unit (TPU9, alone or in TURBO.TPL / TPW.TPL) holds,\n\
blocksum totals the const and var blocks of its listing, rcstrings compiles\n\
message texts into a string-list resource file, notehtml turns release notes\n\
into an HTML page, and rtfmend repairs the Up-button footnotes of RTF help\n\
sources.")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
# Only the kit's own files go into the package, whatever else the build installs.
set(CPACK_INSTALL_CMAKE_PROJECTS "${PROJECT_BINARY_DIR};${PROJECT_NAME};kit;/")
# The dependencies come from the libraries the programs link, where the tool that
# reads them is there; otherwise from the C++ runtime they are built against.
find_program(TPKIT_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(TPKIT_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
include(CPack)
