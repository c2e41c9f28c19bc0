# The libFuzzer targets of the readers of outside input (clang only; skipped without). CTest runs
# each for a short smoke time; `make fuzz` runs them for as long as it is told (scripts/fuzz).
# A build that instruments everything itself (make test-sanitize) leaves them out.
option(ORVANE_FUZZ "Build the fuzz targets (with clang) and their smoke tests" ON)
find_program(ORVANE_CLANGXX NAMES clang++ clang++-14)
set(ORVANE_FUZZ_TARGETS regfile discovery vesk lapi lapi_served cloud loopback)
# Seconds each target runs in the test suite: all of them together about two minutes.
set(ORVANE_FUZZ_SMOKE_SECONDS 20)
if(ORVANE_CLANGXX AND ORVANE_FUZZ)
  include(ExternalProject)
  ExternalProject_Add(fuzz_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/tests/fuzz
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS -DCMAKE_CXX_COMPILER=${ORVANE_CLANGXX} -DCMAKE_BUILD_TYPE=RelWithDebInfo
               -DORVANE_SOURCE_DIR=${CMAKE_SOURCE_DIR}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> -j2
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
  foreach(name ${ORVANE_FUZZ_TARGETS})
    add_test(NAME fuzz_${name}
      COMMAND ${CMAKE_SOURCE_DIR}/tests/fuzz/run-fuzz ${CMAKE_BINARY_DIR}/fuzz/fuzz_${name}
              ${CMAKE_BINARY_DIR}/fuzz/work/${name} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name}
              ${ORVANE_FUZZ_SMOKE_SECONDS})
    set_tests_properties(fuzz_${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  endforeach()
elseif(ORVANE_FUZZ)
  message(STATUS "clang++ not found: the fuzz tests of the readers of outside input are left out")
endif()
