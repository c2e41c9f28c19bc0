# libFuzzer run of the registration file readers for a bounded time (clang only; skipped without).
find_program(ORVANE_CLANGXX NAMES clang++ clang++-14)
if(ORVANE_CLANGXX)
  include(ExternalProject)
  ExternalProject_Add(fuzz_regfile_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ORVANE_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j2
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  add_test(NAME fuzz_regfile
    COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzz ${CMAKE_BINARY_DIR}/fuzz/fuzz_regfile
            ${CMAKE_BINARY_DIR}/fuzz/work ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus 60)
  set_tests_properties(fuzz_regfile PROPERTIES LABELS models TIMEOUT 300)
else()
  message(STATUS "clang++ not found: the fuzz test of the registration file readers is left out")
endif()
