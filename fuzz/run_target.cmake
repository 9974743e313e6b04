# A short, seeded, bounded pass of one fuzz target: first every input that
# once failed, its seeds and the matching files of the example projects, then
# new inputs for SECONDS seconds from the fixed seed 1. Fails on any crash,
# hang, leak or sanitizer report; the input is kept in WORK.
#
#   cmake -DTARGET=... -DSEEDS=... -DREGRESSIONS=... -DEXAMPLES_DIR=...
#         -DEXAMPLE_PATTERNS=a|b [-DEXAMPLE_LETTER=ON] -DWORK=... -DSECONDS=...
#         [-DDICT=file] -P run_target.cmake
#
# With EXAMPLE_LETTER each example file is led by the letter of its folder
# among the example folders (those with a "vxl_run.vxs"), in sorted order:
# 'a' for the first.

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/new" "${WORK}/examples" "${WORK}/tmp")

# Example files keep their folder's name, so that equal names stay apart.
file(GLOB settings_files "${EXAMPLES_DIR}/*/vxl_run.vxs")
list(SORT settings_files)
set(example_folders "")
foreach(file IN LISTS settings_files)
  get_filename_component(folder "${file}" DIRECTORY)
  get_filename_component(folder "${folder}" NAME)
  list(APPEND example_folders "${folder}")
endforeach()
set(letters a b c d e f g h i j k l m n o p q r s t u v w x y z)
string(REPLACE "|" ";" patterns "${EXAMPLE_PATTERNS}")
foreach(pattern IN LISTS patterns)
  file(GLOB files "${EXAMPLES_DIR}/*/${pattern}")
  foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(folder "${folder}" NAME)
    get_filename_component(leaf "${file}" NAME)
    if(EXAMPLE_LETTER)
      list(FIND example_folders "${folder}" index)
      if(index LESS 0 OR index GREATER 25)
        continue()
      endif()
      list(GET letters ${index} letter)
      file(READ "${file}" text)
      file(WRITE "${WORK}/examples/${folder}_${leaf}" "${letter}${text}")
    else()
      configure_file("${file}" "${WORK}/examples/${folder}_${leaf}" COPYONLY)
    endif()
  endforeach()
endforeach()

# libFuzzer adds what it finds to the first folder only.
set(folders "${WORK}/new")
foreach(dir "${REGRESSIONS}" "${SEEDS}" "${WORK}/examples")
  if(IS_DIRECTORY "${dir}")
    list(APPEND folders "${dir}")
  endif()
endforeach()

set(dict_option "")
if(DICT)
  if(NOT EXISTS "${DICT}")
    message(FATAL_ERROR "no dictionary ${DICT}")
  endif()
  set(dict_option "-dict=${DICT}")
endif()

set(ENV{TMPDIR} "${WORK}/tmp")
execute_process(COMMAND "${TARGET}" -seed=1 ${dict_option} -max_total_time=${SECONDS} -timeout=60
                        -rss_limit_mb=2560 -print_final_stats=1 "-artifact_prefix=${WORK}/"
                        ${folders}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB kept "${WORK}/crash-*" "${WORK}/timeout-*" "${WORK}/leak-*" "${WORK}/oom-*")
  message(FATAL_ERROR "${TARGET} failed (${rc}); kept inputs: ${kept}")
endif()
