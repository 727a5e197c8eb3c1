# The Windows build inside the native one: where mingw-w64 and Wine are
# installed, kelvo.exe is cross-compiled into build/win32 and its tests, which
# run it under Wine, join this build's tests. Elsewhere one test reports that
# they were skipped, and why.
find_program(MINGW_CXX x86_64-w64-mingw32-g++-posix)
find_program(WINE_PROGRAM wine)

set(windows_missing)
if(NOT MINGW_CXX)
  list(APPEND windows_missing "x86_64-w64-mingw32-g++-posix (g++-mingw-w64-x86-64-posix)")
endif()
if(NOT WINE_PROGRAM)
  list(APPEND windows_missing "wine (wine wine64)")
endif()

if(windows_missing)
  list(JOIN windows_missing " and " windows_missing)
  kelvo_skipped_test(win32 "${windows_missing} not found")
  return()
endif()

# The failing trees of the Windows suites are served by the native treefs.
if(TARGET treefs)
  set(windows_treefs $<TARGET_FILE:treefs>)
else()
  set(windows_treefs missing)
endif()

include(ExternalProject)
set(windows_build ${PROJECT_BINARY_DIR}/win32)
ExternalProject_Add(kelvo_win32
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${windows_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/mingw-w64.cmake
    -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    -DBUILD_TESTING=ON
    -DKELVO_NATIVE_PROGRAM=$<TARGET_FILE:kelvo>
    -DKELVO_TREEFS=${windows_treefs}
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The Windows build registers its own tests; ctest reads them from there.
kelvo_cross_tests(win32 ${windows_build} tests/win32 kelvo.exe)
