# Installation of the kit: each program into bin/ and its manual page into
# share/man/man1/, by `cmake --install` (and `make install`), and the same files
# packed into one Debian package by `cpack` (and `make package`). A program whose
# target is not part of this build is left out, with its page.
include(GNUInstallDirs)

set(TPKIT_PROGRAMS upeek unitsrc blocksum rcstrings notehtml rtfmend)
foreach(program IN LISTS TPKIT_PROGRAMS)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT kit)
    install(FILES ${PROJECT_SOURCE_DIR}/man/${program}.1
            DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT kit)
  endif()
endforeach()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tpkit)
set(CPACK_PACKAGE_VERSION 0.1.0)
set(CPACK_PACKAGE_CONTACT "tpkit developers")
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
