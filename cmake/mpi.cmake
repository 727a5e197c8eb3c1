# kelvo-mpi: the program with its walk spread over the ranks of an MPI job
# (mpi/), where Open MPI is found (libopenmpi-dev) and the build walks in
# threads, whose pool each rank walks with. Without the tests it is built
# only when asked for by name (cmake --build build --target kelvo-mpi), so
# that a plain build stays kelvo alone; with them it is built for them.
# kelvo_mpi_left_out says why it is not built, for the tests' skip. The
# sanitizer builds build it too: its tests there leave out what Open MPI
# itself leaks and its transport's lock order (tests/openmpi-*.supp).
set(kelvo_mpi_left_out)
if(NOT "${kelvo_trees}" MATCHES "walk_pool")
  set(kelvo_mpi_left_out "this build does not walk in threads")
else()
  set(MPI_DETERMINE_LIBRARY_VERSION TRUE)
  set(MPI_CXX_SKIP_MPICXX TRUE)  # the C interface only
  find_package(MPI COMPONENTS CXX QUIET)
  if(NOT MPI_CXX_FOUND OR NOT MPI_CXX_LIBRARY_VERSION_STRING MATCHES "Open MPI")
    set(kelvo_mpi_left_out "Open MPI (libopenmpi-dev) not found")
  endif()
endif()

if(kelvo_mpi_left_out)
  message(STATUS "kelvo-mpi left out: ${kelvo_mpi_left_out}")
else()
  # The walk in threads, shared: mpi/spread.cpp is its walk_trees here.
  set(kelvo_mpi_trees ${kelvo_trees})
  list(REMOVE_ITEM kelvo_mpi_trees fs/walk_alone.cpp)
  list(APPEND kelvo_mpi_trees fs/walk_shared.cpp fs/walk_sum.cpp)
  kelvo_program(kelvo-mpi 4096 ${kelvo_name_capacity} ${kelvo_binding} ${kelvo_mpi_trees} ${kelvo_terminal}
    posix/stack.cpp mpi/job.cpp mpi/wire.cpp mpi/same_start.cpp mpi/spread.cpp mpi/main.cpp)
  target_link_libraries(kelvo-mpi PRIVATE MPI::MPI_CXX Threads::Threads)
  if(NOT BUILD_TESTING)
    set_target_properties(kelvo-mpi PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endif()
