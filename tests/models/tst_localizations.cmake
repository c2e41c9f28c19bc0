# The generator tests run the catalogue generator with the CMake that builds the project.
target_compile_definitions(tst_localizations PRIVATE
  ORVANE_CMAKE_COMMAND="${CMAKE_COMMAND}"
  ORVANE_LOCALIZATION_GENERATOR="${CMAKE_SOURCE_DIR}/cmake/generate_localizations.cmake")
