# Compiles KELVO.EXE for DOS with the system's g++ in its 16-bit mode
# (-m16, from g++-multilib), against a run-time of our own (dos/):
#   cmake -B build-dos --toolchain cmake/dos.cmake && cmake --build build-dos
set(CMAKE_SYSTEM_NAME DOS)
set(CMAKE_SYSTEM_PROCESSOR i386)
set(CMAKE_CXX_COMPILER g++)

# No exceptions, run-time types, unwind tables, stack checks or position
# independence: nothing the run-time would have to support. The stack is
# kept 4-byte aligned, as the start-up code leaves it.
set(CMAKE_CXX_FLAGS_INIT "-m16 -march=i386 -fno-exceptions -fno-rtti -fno-pic \
-fno-asynchronous-unwind-tables -fno-unwind-tables -fno-threadsafe-statics \
-fno-stack-protector -fno-stack-clash-protection -fcf-protection=none \
-mpreferred-stack-boundary=2 -ffunction-sections -fdata-sections -U_FORTIFY_SOURCE")
# Small code whatever the build type: the program, its data, heap and stack
# share 64 KiB. Cached here, before the compiler's defaults can be.
foreach(config DEBUG RELEASE RELWITHDEBINFO MINSIZEREL)
  set(CMAKE_CXX_FLAGS_${config} "-Os" CACHE STRING "Flags for the ${config} build type")
endforeach()
set(CMAKE_EXE_LINKER_FLAGS_INIT "-nostdlib -static -no-pie -Wl,--gc-sections -Wl,--build-id=none")

# Nothing links without the run-time, so the compiler checks build libraries.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
