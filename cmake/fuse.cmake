# The FUSE file systems of the benchmark and the tests, built where libfuse3
# is installed (libfuse3-dev and pkg-config); kelvo needs neither.
find_package(PkgConfig QUIET)
if(PKG_CONFIG_FOUND)
  pkg_check_modules(FUSE3 QUIET IMPORTED_TARGET fuse3)
endif()
if(NOT FUSE3_FOUND)
  message(STATUS "libfuse3 not found (pkg-config fuse3): the benchmark's slow file "
    "system and the tests on FUSE file systems are left out")
endif()

# kelvo_fuse_tool(NAME SOURCE): a FUSE file system; like the shims, it is
# built without the sanitizers, which watch kelvo and not its fixtures.
function(kelvo_fuse_tool name source)
  add_executable(${name} ${source} ${PROJECT_SOURCE_DIR}/tests/fuse/serve.cpp)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE PkgConfig::FUSE3 Threads::Threads)
  target_compile_options(${name} PRIVATE -fno-sanitize=all)
  target_link_options(${name} PRIVATE -fno-sanitize=all)
endfunction()
