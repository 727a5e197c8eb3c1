# The DOS run-time and the link into an MZ executable, for the build that
# cmake/dos.cmake sets up.

# Start-up, int 21h, standard streams and formatting, the heap and what the
# compiler and the C++ library headers call for.
add_library(kelvo_dos_runtime OBJECT
  ${CMAKE_CURRENT_LIST_DIR}/start.cpp ${CMAKE_CURRENT_LIST_DIR}/int21.cpp
  ${CMAKE_CURRENT_LIST_DIR}/stdio.cpp ${CMAKE_CURRENT_LIST_DIR}/format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/heap.cpp
  ${CMAKE_CURRENT_LIST_DIR}/string.cpp ${CMAKE_CURRENT_LIST_DIR}/cxx.cpp
  ${CMAKE_CURRENT_LIST_DIR}/divide.cpp)
target_include_directories(kelvo_dos_runtime PUBLIC ${PROJECT_SOURCE_DIR})
# The run-time's own loops must not be turned into calls of memset and memcpy,
# which it defines.
target_compile_options(kelvo_dos_runtime PRIVATE
  -ffreestanding -fno-builtin -fno-tree-loop-distribute-patterns)

find_program(OBJCOPY_PROGRAM objcopy REQUIRED)
set(kelvo_dos_script ${CMAKE_CURRENT_LIST_DIR}/kelvo.ld)

# kelvo_dos_executable(TARGET NAME): links TARGET by the linker script into
# one segment and writes it out as the DOS program NAME in this build's top
# directory.
function(kelvo_dos_executable target name)
  set_target_properties(${target} PROPERTIES SUFFIX .elf LINK_DEPENDS ${kelvo_dos_script})
  target_link_options(${target} PRIVATE -Wl,-T,${kelvo_dos_script})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${OBJCOPY_PROGRAM} -O binary $<TARGET_FILE:${target}> ${PROJECT_BINARY_DIR}/${name}
    VERBATIM)
endfunction()
