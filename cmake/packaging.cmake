# Installation and packages, built by `cmake --build build --target package`.
# POSIX systems: the program, its manual page, the copyright file and the
# changelog, laid out as Debian wants them, packed as a .deb (where
# dpkg-shlibdeps can find its dependencies) and a .tar.gz of the same tree.
# Windows: kelvo.exe with a text on its Windows use and the licence, as a .zip.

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
  kelvo_gzip(${PROJECT_SOURCE_DIR}/kelvo.1 kelvo.1)
  kelvo_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
  kelvo_debian_copyright(${kelvo_doc}/copyright)
  kelvo_check_changelog()
  add_custom_target(kelvo_doc ALL
    DEPENDS ${kelvo_doc}/kelvo.1.gz ${kelvo_doc}/changelog.gz)
  install(TARGETS kelvo RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  # A stripped install (the packages' own) also drops the sections that
  # Debian's stripping drops: the compiler's name and the old-style notes.
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment --remove-section=.note
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/kelvo\" COMMAND_ERROR_IS_FATAL ANY)
    endif()")
  install(FILES ${kelvo_doc}/kelvo.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${kelvo_doc}/copyright ${kelvo_doc}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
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
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "bytes in and below the current directory, by subdirectory")
set(CPACK_PACKAGE_DESCRIPTION [[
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

include(CPack)
