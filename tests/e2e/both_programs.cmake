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

# Copies into work what a run of the example reads: its project files, the
# files they name after EXTERN, and the settings, column and batch-switch
# files. Whatever a user's runs left in the example folder stays behind.
function(copy_example_inputs example work)
  file(GLOB projects "${example}/*.vxp")
  set(inputs ${projects})
  foreach(fixed vxl_run.vxs ssdefs.txt glbstreams.txt)
    if(EXISTS "${example}/${fixed}")
      list(APPEND inputs "${example}/${fixed}")
    endif()
  endforeach()
  foreach(project IN LISTS projects)
    file(STRINGS "${project}" lines REGEX "EXTERN")
    foreach(line IN LISTS lines)
      if(line MATCHES "EXTERN[ \t]*\"([^\"]+)\"" AND NOT IS_ABSOLUTE "${CMAKE_MATCH_1}"
         AND EXISTS "${example}/${CMAKE_MATCH_1}")
        list(APPEND inputs "${example}/${CMAKE_MATCH_1}")
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES inputs)
  foreach(input IN LISTS inputs)
    file(RELATIVE_PATH name "${example}" "${input}")
    get_filename_component(folder "${work}/${name}" DIRECTORY)
    file(COPY "${input}" DESTINATION "${folder}")
  endforeach()
endfunction()

# Runs the example's projects as a pipeline calls the program
#   pellistrad <the .vxp> out.txt 0 1 run_silent
# in SCRATCH_DIR/<name>/<bits>, a fresh folder holding the example's inputs.
# The exit code goes to out_rc, what the run printed to out_text.
function(run_example example name bits projects out_rc out_text)
  set(work "${SCRATCH_DIR}/${name}/${bits}")
  file(REMOVE_RECURSE "${work}")
  file(MAKE_DIRECTORY "${work}")
  copy_example_inputs("${example}" "${work}")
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
