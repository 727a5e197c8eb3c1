# Installation and packages, built by `cmake --build build --target package`.
# POSIX systems: the program, its manual page, the copyright file and the
# changelog, laid out as Debian wants them, packed as a .deb (where
# dpkg-shlibdeps can find its dependencies) and a .tar.gz of the same tree.
# kelvo-mpi, where the build builds it, the same in a .deb of its own, and
# in the .tar.gz beside kelvo; `cmake --install` installs it wherever it was
# built. Windows: kelvo.exe with a text on its Windows use and the licence,
# as a .zip.

# Who answers for the packages, set when configuring: the placeholder
# serves builds for one's own use.
set(KELVO_MAINTAINER "The KELVO developers <kelvo@example.org>"
  CACHE STRING "Maintainer named in the packages, as NAME <ADDRESS>")
set(kelvo_doc ${PROJECT_BINARY_DIR}/doc)

# kelvo_gzip(SOURCE NAME): makes doc/NAME.gz from SOURCE at build time,
# compressed at maximum and without a name or time stamp in its header, so
# that the package comes out the same on every build.
function(kelvo_gzip source name)
  find_program(GZIP_PROGRAM gzip REQUIRED)
  add_custom_command(OUTPUT ${kelvo_doc}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${kelvo_doc}/${name}
    COMMAND ${GZIP_PROGRAM} -9nf ${kelvo_doc}/${name}
    DEPENDS ${source} VERBATIM)
endfunction()

# kelvo_windows_text(SOURCE NAME): makes doc/NAME from SOURCE with Windows
# line ends.
function(kelvo_windows_text source name)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/windows-text.cmake)
  add_custom_command(OUTPUT ${kelvo_doc}/${name}
    COMMAND ${CMAKE_COMMAND} -DINPUT=${source} -DOUTPUT=${kelvo_doc}/${name} -P ${script}
    DEPENDS ${source} ${script} VERBATIM)
endfunction()

# The copyright file in Debian's machine-readable format, its notice and
# terms taken from LICENSE so that they are written in one place only.
function(kelvo_debian_copyright output)
  file(READ ${PROJECT_SOURCE_DIR}/LICENSE licence)
  string(REGEX MATCH "Copyright \\(c\\) ([^\n]+)\n\n(.*)" _ "${licence}")
  set(kelvo_copyright ${CMAKE_MATCH_1})
  string(STRIP "${CMAKE_MATCH_2}" terms)
  string(REPLACE "\n\n" "\n.\n" terms "${terms}")
  string(REPLACE "\n" "\n " kelvo_licence_terms " ${terms}")
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright.in ${output} @ONLY)
endfunction()

# kelvo_install_program(TARGET COMPONENT): TARGET's program, its manual
# page and its copyright and changelog, as COMPONENT, where the program was
# built. A stripped install (the packages' own) also drops the sections
# that Debian's stripping drops: the compiler's name and the old-style notes.
function(kelvo_install_program target component)
  set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${target}")
  set(to "\${CMAKE_INSTALL_PREFIX}")
  install(TARGETS ${target} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT ${component} OPTIONAL)
  install(CODE "
    if(EXISTS \"$<TARGET_FILE:${target}>\")
      if(CMAKE_INSTALL_DO_STRIP)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
          \"${installed}\" COMMAND_ERROR_IS_FATAL ANY)
      endif()
      file(INSTALL DESTINATION \"${to}/${CMAKE_INSTALL_MANDIR}/man1\" TYPE FILE
        FILES \"${kelvo_doc}/${target}.1.gz\")
      file(INSTALL DESTINATION \"${to}/${CMAKE_INSTALL_DATADIR}/doc/${target}\" TYPE FILE
        FILES \"${kelvo_doc}/copyright\" \"${kelvo_doc}/changelog.gz\")
    endif()" COMPONENT ${component})
endfunction()

# The Debian changelog must name the version being packaged.
function(kelvo_check_changelog)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog top LIMIT_COUNT 1)
  if(NOT top MATCHES "^kelvo \\(${PROJECT_VERSION}\\) ")
    message(WARNING "packaging/changelog does not begin with an entry "
      "for version ${PROJECT_VERSION}")
  endif()
endfunction()

if(WIN32)
  # The zip's text is its own: the manual page tells Linux facts.
  set(windows_docs ${kelvo_doc}/kelvo.txt ${kelvo_doc}/LICENSE.txt)
  kelvo_windows_text(${PROJECT_SOURCE_DIR}/packaging/windows.txt kelvo.txt)
  kelvo_windows_text(${PROJECT_SOURCE_DIR}/LICENSE LICENSE.txt)
  add_custom_target(kelvo_doc ALL DEPENDS ${windows_docs})
  install(TARGETS kelvo RUNTIME DESTINATION .)
  install(FILES ${windows_docs} DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  set(programs kelvo)
  if(TARGET kelvo-mpi)
    list(APPEND programs kelvo-mpi)
  endif()
  foreach(program ${programs})
    kelvo_gzip(${PROJECT_SOURCE_DIR}/${program}.1 ${program}.1)
    list(APPEND manuals ${kelvo_doc}/${program}.1.gz)
  endforeach()
  kelvo_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
  kelvo_debian_copyright(${kelvo_doc}/copyright)
  kelvo_check_changelog()
  add_custom_target(kelvo_doc ALL DEPENDS ${manuals} ${kelvo_doc}/changelog.gz)
  # A program built by name comes with what installs beside it.
  foreach(program ${programs})
    add_dependencies(${program} kelvo_doc)
  endforeach()
  kelvo_install_program(kelvo kelvo)
  # kelvo-mpi is packaged where the build builds it (the test build, or
  # -DKELVO_MPI=ON), since the package target builds only what the build
  # does; installed wherever it was built.
  set(CPACK_COMPONENTS_ALL kelvo)
  if(TARGET kelvo-mpi)
    kelvo_install_program(kelvo-mpi mpi)
    get_target_property(mpi_left_out kelvo-mpi EXCLUDE_FROM_ALL)
    if(NOT mpi_left_out)
      list(APPEND CPACK_COMPONENTS_ALL mpi)
    endif()
  endif()
  find_program(DPKG_SHLIBDEPS_PROGRAM dpkg-shlibdeps)
  if(DPKG_SHLIBDEPS_PROGRAM)
    set(CPACK_GENERATOR DEB TGZ)
  else()
    message(STATUS "dpkg-shlibdeps not found: no Debian package")
    set(CPACK_GENERATOR TGZ)
  endif()
endif()

set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The KELVO developers")
set(CPACK_PACKAGE_CONTACT ${KELVO_MAINTAINER})
# Each package's description is its own, its first line the summary; none
# is set for all, which CPack would put before each.
set(CPACK_PACKAGE_DESCRIPTION [[
bytes in and below the current directory, by subdirectory
kelvo adds up the sizes of the files in and below the current directory
and prints a table with one row for the directory's own files and one row
for each immediate subdirectory: its byte total, digits grouped by commas,
and its share of the grand total in percent.

Sizes are the lengths the directory entries record, not the space allocated
for them. Symbolic links are never followed. There are no options.]])
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE
  GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_LIST_DIR}/cpack-options.cmake)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# A package a component, the .tar.gz one of both; kelvo-mpi's built from
# the same source as kelvo's.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_KELVO_PACKAGE_NAME kelvo)
set(CPACK_DEBIAN_KELVO_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_DEBIAN_MPI_PACKAGE_NAME kelvo-mpi)
set(CPACK_DEBIAN_MPI_PACKAGE_SOURCE kelvo)
set(CPACK_DEBIAN_MPI_DESCRIPTION [[
kelvo's report, its walk spread over the ranks of an MPI job
kelvo-mpi prints what kelvo prints, byte for byte, with its status: the
bytes in and below the current directory, by immediate subdirectory. Its
walk is spread over the ranks of an MPI job (Open MPI, started by mpirun
or by Slurm's srun --mpi=pmix), each rank a client of the file system on
a host of its own.

It is for trees on parallel and network file systems that many hosts
mount, where one client gets only so many answers a second.]])

include(CPack)
