# The DOS build inside the native one: where g++ can compile for 16-bit x86
# (with g++-multilib's 32-bit headers) and DOSBox, mtools and mkfs.fat are
# installed, KELVO.EXE is built into build/dos and its tests, which run it
# under DOSBox on FAT disk images, join this build's tests. Elsewhere one
# test reports that they were skipped, and why.
find_program(DOS_GXX g++)
find_program(DOSBOX_PROGRAM dosbox)
find_program(MCOPY_PROGRAM mcopy)
find_program(MKFS_FAT_PROGRAM mkfs.fat PATHS /usr/sbin /sbin)

set(dos_missing)
if(DOS_GXX)
  set(probe ${PROJECT_BINARY_DIR}/dos-probe.cpp)
  file(WRITE ${probe} "#include <cstdio>\n#include <string>\n")
  execute_process(COMMAND ${DOS_GXX} -m16 -std=c++20 -fsyntax-only ${probe}
    RESULT_VARIABLE probe_status OUTPUT_QUIET ERROR_QUIET)
  if(NOT probe_status EQUAL 0)
    list(APPEND dos_missing "g++ -m16 headers (g++-multilib)")
  endif()
else()
  list(APPEND dos_missing "g++ (g++ g++-multilib)")
endif()
if(NOT DOSBOX_PROGRAM)
  list(APPEND dos_missing "dosbox (dosbox)")
endif()
if(NOT MCOPY_PROGRAM)
  list(APPEND dos_missing "mcopy (mtools)")
endif()
if(NOT MKFS_FAT_PROGRAM)
  list(APPEND dos_missing "mkfs.fat (dosfstools)")
endif()

if(dos_missing)
  list(JOIN dos_missing " and " dos_missing)
  kelvo_skipped_test(dos "${dos_missing} not found")
  return()
endif()

include(ExternalProject)
set(dos_build ${PROJECT_BINARY_DIR}/dos)
ExternalProject_Add(kelvo_dos
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${dos_build}
  CMAKE_ARGS
    -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/dos.cmake
    -DBUILD_TESTING=ON
    -DKELVO_STANDIN_PROGRAM=$<TARGET_FILE:kelvo-dos>
  INSTALL_COMMAND ""
  BUILD_ALWAYS ON)

# The DOS build registers its own tests; ctest reads them from there.
kelvo_cross_tests(dos ${dos_build} tests/dos KELVO.EXE)
