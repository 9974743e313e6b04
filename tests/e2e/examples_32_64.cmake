# Runs every example project (each folder under EXAMPLES_DIR, found when the
# test runs) with the 64-bit and the 32-bit program, each in a fresh copy of
# the folder, as a pipeline calls it:
#   pellistrad <the .vxp> out.txt 0 1 run_silent
# Both runs must succeed and write the same bytes: a header line and one
# statistics line, each complete.
#
#   cmake -DPROGRAM_64=... -DPROGRAM_32=... [-DEMULATOR=qemu-i386]
#         -DEXAMPLES_DIR=... -DSCRATCH_DIR=... -P examples_32_64.cmake

include("${CMAKE_CURRENT_LIST_DIR}/both_programs.cmake")
require_both_programs(600
  "build both deliverables first (the 64-bit one with the README's test command, or name it "
  "with -DPELLISTRAD_64BIT_PROGRAM=... when configuring the 32-bit build)")

file(GLOB entries LIST_DIRECTORIES true "${EXAMPLES_DIR}/*")
list(SORT entries)
set(examples "")
foreach(entry IN LISTS entries)
  if(IS_DIRECTORY "${entry}")
    list(APPEND examples "${entry}")
  endif()
endforeach()
if(NOT examples)
  message(FATAL_ERROR "No example project under ${EXAMPLES_DIR}")
endif()

# Number of line breaks in text, and whether it ends with one.
function(count_lines text out_count out_complete)
  string(REGEX MATCHALL "\n" breaks "${text}")
  list(LENGTH breaks n)
  string(LENGTH "${text}" len)
  set(complete FALSE)
  if(len GREATER 0)
    math(EXPR last "${len} - 1")
    string(SUBSTRING "${text}" ${last} 1 tail)
    if(tail STREQUAL "\n")
      set(complete TRUE)
    endif()
  endif()
  set(${out_count} ${n} PARENT_SCOPE)
  set(${out_complete} ${complete} PARENT_SCOPE)
endfunction()

set(failures "")
foreach(example IN LISTS examples)
  get_filename_component(name "${example}" NAME)
  file(GLOB projects RELATIVE "${example}" "${example}/*.vxp")
  list(LENGTH projects nprojects)
  if(NOT nprojects EQUAL 1)
    string(APPEND failures "${name}: ${nprojects} project files (*.vxp), one expected\n")
    continue()
  endif()

  set(ok TRUE)
  foreach(bits 64 32)
    set(work "${SCRATCH_DIR}/${name}/${bits}")
    run_example("${example}" "${name}" ${bits} "${projects}" rc out)
    if(NOT rc STREQUAL "0")
      string(APPEND failures "${name}: the ${bits}-bit run ended with ${rc}\n${out}\n")
      set(ok FALSE)
      continue()
    endif()
    if(NOT EXISTS "${work}/out.txt")
      string(APPEND failures "${name}: the ${bits}-bit run wrote no out.txt\n")
      set(ok FALSE)
      continue()
    endif()
    file(READ "${work}/out.txt" table_${bits})
    count_lines("${table_${bits}}" lines complete)
    if(NOT lines EQUAL 2 OR NOT complete)
      string(APPEND failures
           "${name}: the ${bits}-bit table holds ${lines} line breaks (complete: ${complete}), "
           "a header and a statistics line expected:\n${table_${bits}}\n")
      set(ok FALSE)
    endif()
  endforeach()
  if(NOT ok)
    continue()
  endif()

  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files
                          "${SCRATCH_DIR}/${name}/64/out.txt" "${SCRATCH_DIR}/${name}/32/out.txt"
                  RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    string(APPEND failures
         "${name}: the tables differ\n64-bit:\n${table_64}32-bit:\n${table_32}\n")
  else()
    message(STATUS "${name}: same table from both programs")
  endif()
endforeach()

if(failures)
  message(FATAL_ERROR "${failures}")
endif()
