# Helpers for the builds for other platforms that the native build makes
# and tests where their tools are installed.

# kelvo_cross_tests(PREFIX BUILD TESTS PROGRAM): has ctest read the tests
# that the build in BUILD registers in its directory TESTS; until that is
# built, one failing test says that PROGRAM is not built yet.
function(kelvo_cross_tests prefix build tests program)
  set(include_file ${PROJECT_BINARY_DIR}/${prefix}-tests.cmake)
  file(WRITE ${include_file} "
if(EXISTS \"${build}/${tests}/CTestTestfile.cmake\")
  include(\"${build}/${tests}/CTestTestfile.cmake\")
else()
  add_test(${prefix}.NOT_BUILT \"${CMAKE_COMMAND}\" -E echo \"${program} is not built yet\")
  set_tests_properties(${prefix}.NOT_BUILT PROPERTIES WILL_FAIL TRUE)
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
