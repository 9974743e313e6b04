# What the comparisons of the 64-bit and the 32-bit program share: their
# variables, checked, and the run of one example in a fresh copy of its
# folder. EMULATOR, when given, starts the 32-bit program ("|" between its
# words).

macro(require_both_programs default_timeout)
  foreach(var PROGRAM_64 PROGRAM_32 EXAMPLES_DIR SCRATCH_DIR)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "${var} is not set")
    endif()
  endforeach()
  string(REPLACE "|" ";" emulator "${EMULATOR}")
  if(NOT DEFINED RUN_TIMEOUT)
    set(RUN_TIMEOUT ${default_timeout})
  endif()
  foreach(program "${PROGRAM_64}" "${PROGRAM_32}")
    if(NOT EXISTS "${program}")
      string(JOIN "" hint ${ARGN})
      message(FATAL_ERROR "No program ${program}: ${hint}")
    endif()
  endforeach()
endmacro()

# Runs the example's projects as a pipeline calls the program
#   pellistrad <the .vxp> out.txt 0 1 run_silent
# in SCRATCH_DIR/<name>/<bits>, a copy of the folder without what an earlier
# run left there. The exit code goes to out_rc, what the run printed to
# out_text.
function(run_example example name bits projects out_rc out_text)
  set(work "${SCRATCH_DIR}/${name}/${bits}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  file(COPY "${example}/" DESTINATION "${work}"
       PATTERN "out.txt" EXCLUDE
       PATTERN "*.res" EXCLUDE
       PATTERN "*.sum" EXCLUDE
       PATTERN "vxl_run_*.txt" EXCLUDE
       PATTERN "randseed.txt" EXCLUDE
       PATTERN "glob_res.xl" EXCLUDE)
  if(bits EQUAL 64)
    set(command "${PROGRAM_64}")
  else()
    set(command ${emulator} "${PROGRAM_32}")
  endif()
  execute_process(COMMAND ${command} ${projects} out.txt 0 1 run_silent
                  WORKING_DIRECTORY "${work}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT ${RUN_TIMEOUT})
  set(${out_rc} "${rc}" PARENT_SCOPE)
  set(${out_text} "${out}${err}" PARENT_SCOPE)
endfunction()

# The text of a written file with the moment and place of its run set aside.
function(normalised path work out_text)
  file(READ "${path}" text)
  string(REPLACE "${work}" "<work>" text "${text}")
  string(REGEX REPLACE "p[0-9]+_" "p#_" text "${text}")
  string(REGEX REPLACE "[0-9]+ ?ms([^A-Za-z]|$)" "# ms\\1" text "${text}")
  string(REGEX REPLACE "[0-9]+h [0-9]+m [0-9]+s" "<duration>" text "${text}")
  string(REGEX REPLACE "[0-9][0-9]/[0-9][0-9]/[0-9][0-9] at [0-9][0-9]:[0-9][0-9]:[0-9][0-9]"
         "<date>" text "${text}")
  string(REGEX REPLACE "[0-9][0-9]_[0-9][0-9]_[0-9][0-9]at[0-9][0-9]_[0-9][0-9]_[0-9][0-9]"
         "<stamp>" text "${text}")
  set(${out_text} "${text}" PARENT_SCOPE)
endfunction()
