# Builds the kit's Debian package from a build folder into DEB_DIR, afresh:
#   cmake -DCPACK_COMMAND=cpack -DCONFIG=<build>/CPackConfig.cmake -DDEB_DIR=<dir> -P build_package.cmake
file(REMOVE_RECURSE ${DEB_DIR})
execute_process(COMMAND ${CPACK_COMMAND} -G DEB --config ${CONFIG} -B ${DEB_DIR}
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed: ${result}")
endif()
file(GLOB packages ${DEB_DIR}/*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${DEB_DIR}, found ${count}")
endif()
message(STATUS "built ${packages}")
