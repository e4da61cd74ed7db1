# Builds the Debian package of the build tree BUILD_DIR into OUTPUT_DIR and
# unpacks it there for the package tests:
#   cmake -DBUILD_DIR=<tree> -DOUTPUT_DIR=<dir> -P BuildPackage.cmake
# cpack reads the tree's own CPackConfig.cmake, but stages the files by
# running the tree's install script instead of building its "preinstall"
# target: nothing is compiled or linked while other tests run from the tree.
# Results: OUTPUT_DIR/quarzelsrv_*.deb, OUTPUT_DIR/root (dpkg-deb -x) and
# OUTPUT_DIR/control (dpkg-deb -e).
foreach(var BUILD_DIR OUTPUT_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(
  COMMAND cpack --config ${BUILD_DIR}/CPackConfig.cmake -B ${OUTPUT_DIR}
    -D CPACK_INSTALL_CMAKE_PROJECTS=
    -D CPACK_INSTALL_SCRIPTS=${BUILD_DIR}/cmake_install.cmake -D CPACK_INSTALL_PREFIX=/
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cpack failed (${result})")
endif()
file(REMOVE_RECURSE ${OUTPUT_DIR}/_CPack_Packages)

file(GLOB packages ${OUTPUT_DIR}/quarzelsrv_*.deb)
list(LENGTH packages count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "expected one package in ${OUTPUT_DIR}, found: ${packages}")
endif()
foreach(step "-x;root" "-e;control")
  list(GET step 0 option)
  list(GET step 1 folder)
  execute_process(COMMAND dpkg-deb ${option} ${packages} ${OUTPUT_DIR}/${folder} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "dpkg-deb ${option} failed (${result})")
  endif()
endforeach()
