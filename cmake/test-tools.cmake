# The tools the tests run beyond the build's own. A test whose tool is
# missing is reported skipped, and its name says why, as CTest shows no
# output of a skipped test.

# kelvo_skipped_test(PREFIX REASON): one test, reported as skipped, named
# "PREFIX skipped, REASON".
function(kelvo_skipped_test prefix reason)
  message(STATUS "${prefix} tests skipped: ${reason}")
  set(skipped "${prefix} skipped, ${reason}")
  add_test(NAME "${skipped}" COMMAND sh -c "echo \"$1\"; exit 77" - "${skipped}")
  set_tests_properties("${skipped}" PROPERTIES SKIP_RETURN_CODE 77)
endfunction()

# The package that brings a tool, where it is not named after the tool.
set(kelvo_package_of_setfattr attr)
set(kelvo_package_of_fusermount3 fuse3)
set(kelvo_package_of_mkntfs ntfs-3g)
set(kelvo_package_of_ntfs-3g ntfs-3g)
set(kelvo_package_of_munged munge)
foreach(tool slurmctld slurmd srun sbatch sinfo)
  set(kelvo_package_of_${tool} slurm-wlm)
endforeach()

# kelvo_missing_tools(VAR TOOL...): sets VAR to the tools not found, each
# with its package where that has another name, joined by "and"; to
# nothing when all are found.
function(kelvo_missing_tools var)
  set(missing)
  foreach(tool ${ARGN})
    # Where the tests look: on the PATH, and for mkfs.fat in sbin.
    find_program(KELVO_TOOL_${tool} ${tool} PATHS /usr/sbin /sbin NO_CMAKE_SYSTEM_PATH)
    if(NOT KELVO_TOOL_${tool})
      if(DEFINED kelvo_package_of_${tool})
        list(APPEND missing "${tool} (${kelvo_package_of_${tool}})")
      else()
        list(APPEND missing ${tool})
      endif()
    endif()
  endforeach()
  list(JOIN missing " and " missing)
  set(${var} "${missing}" PARENT_SCOPE)
endfunction()
