# The Debian package: built with cpack from this build folder, unpacked and checked, and its
# program started once (tests/e2e/package_test.sh). cpack computes the package's dependencies
# with dpkg-shlibdeps, which takes a while on a busy machine.
add_test(NAME tst_package
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/e2e/package_test.sh ${CMAKE_BINARY_DIR} ${CMAKE_SOURCE_DIR})
set_tests_properties(tst_package PROPERTIES LABELS e2e TIMEOUT 900)
