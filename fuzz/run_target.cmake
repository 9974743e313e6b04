# A short, seeded, bounded pass of one fuzz target: first every input that
# once failed, its seeds and the matching files of the example projects, then
# new inputs for SECONDS seconds from the fixed seed 1. Fails on any crash,
# hang, leak or sanitizer report; the input is kept in WORK.
#
#   cmake -DTARGET=... -DSEEDS=... -DREGRESSIONS=... -DEXAMPLES_DIR=...
#         -DEXAMPLE_PATTERNS=a|b -DWORK=... -DSECONDS=... -P run_target.cmake

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/new" "${WORK}/examples" "${WORK}/tmp")

# Example files keep their folder's name, so that equal names stay apart.
string(REPLACE "|" ";" patterns "${EXAMPLE_PATTERNS}")
foreach(pattern IN LISTS patterns)
  file(GLOB files "${EXAMPLES_DIR}/*/${pattern}")
  foreach(file IN LISTS files)
    get_filename_component(folder "${file}" DIRECTORY)
    get_filename_component(folder "${folder}" NAME)
    get_filename_component(leaf "${file}" NAME)
    configure_file("${file}" "${WORK}/examples/${folder}_${leaf}" COPYONLY)
  endforeach()
endforeach()

# libFuzzer adds what it finds to the first folder only.
set(folders "${WORK}/new")
foreach(dir "${REGRESSIONS}" "${SEEDS}" "${WORK}/examples")
  if(IS_DIRECTORY "${dir}")
    list(APPEND folders "${dir}")
  endif()
endforeach()

set(ENV{TMPDIR} "${WORK}/tmp")
execute_process(COMMAND "${TARGET}" -seed=1 -max_total_time=${SECONDS} -timeout=60
                        -rss_limit_mb=2560 -print_final_stats=1 "-artifact_prefix=${WORK}/"
                        ${folders}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  file(GLOB kept "${WORK}/crash-*" "${WORK}/timeout-*" "${WORK}/leak-*" "${WORK}/oom-*")
  message(FATAL_ERROR "${TARGET} failed (${rc}); kept inputs: ${kept}")
endif()
