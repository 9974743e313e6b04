# Runs every example project (each folder under EXAMPLES_DIR) with the 64-bit
# and the 32-bit replaying programs (constant clock seed), each in a fresh
# copy of the folder, and compares every file the two runs write: the
# tables, the batch files, the result document, its pages and the log. Only
# what depends on the moment or the place of the run is set aside first:
# clock times, durations, process ids in file names and the run folder.
#
#   cmake -DPROGRAM_64=... -DPROGRAM_32=... [-DEMULATOR=qemu-i386]
#         -DEXAMPLES_DIR=... -DSCRATCH_DIR=... -P seeded_32_64.cmake

include("${CMAKE_CURRENT_LIST_DIR}/both_programs.cmake")
require_both_programs(900 "build both replaying programs first")

file(GLOB entries LIST_DIRECTORIES true "${EXAMPLES_DIR}/*")
list(SORT entries)

set(failures "")
foreach(example IN LISTS entries)
  if(NOT IS_DIRECTORY "${example}")
    continue()
  endif()
  get_filename_component(name "${example}" NAME)
  file(GLOB projects RELATIVE "${example}" "${example}/*.vxp")
  set(ok TRUE)
  foreach(bits 64 32)
    set(work "${SCRATCH_DIR}/${name}/${bits}")
    run_example("${example}" "${name}" ${bits} "${projects}" rc out)
    if(NOT rc STREQUAL "0")
      string(APPEND failures "${name}: the ${bits}-bit run ended with ${rc}\n${out}\n")
      set(ok FALSE)
    endif()
    file(GLOB_RECURSE written_${bits} RELATIVE "${work}" "${work}/*")
    list(FILTER written_${bits} EXCLUDE REGEX "^vxl_run_[0-9]+\\.txt$")
    list(SORT written_${bits})
  endforeach()
  if(NOT ok)
    continue()
  endif()
  if(NOT written_64 STREQUAL written_32)
    string(APPEND failures "${name}: the runs wrote other files\n64-bit: ${written_64}\n"
           "32-bit: ${written_32}\n")
    continue()
  endif()
  set(differing "")
  foreach(file IN LISTS written_64)
    normalised("${SCRATCH_DIR}/${name}/64/${file}" "${SCRATCH_DIR}/${name}/64" text64)
    normalised("${SCRATCH_DIR}/${name}/32/${file}" "${SCRATCH_DIR}/${name}/32" text32)
    if(NOT text64 STREQUAL text32)
      list(APPEND differing "${file}")
    endif()
  endforeach()
  if(differing)
    string(APPEND failures "${name}: the runs wrote different ${differing}\n")
  else()
    list(LENGTH written_64 n)
    message(STATUS "${name}: the same ${n} files from both programs")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
