# One shard of the unit tests run in one process, in their own order.
#
#   cmake -DTESTS=<pellistrad_tests> -DEXCLUDE=<gtest patterns> -DSHARD=<k>
#         -DSHARDS=<n> -DLISTING=<scratch file> -P one_process_shard.cmake
#
# The tests left after EXCLUDE are dealt out by source file: the i-th file,
# in the order its tests run, goes to shard i modulo SHARDS (0-based). The
# tests of one file always share a process, so a test that leans on what an
# earlier one of its file left behind fails as it would in one process of
# them all. Dealt round rather than cut in runs: the files of the slowest
# tests stand next to each other and would fill one shard.

execute_process(COMMAND "${TESTS}" --gtest_list_tests "--gtest_filter=-${EXCLUDE}"
                        "--gtest_output=xml:${LISTING}"
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS "${LISTING}")
  message(FATAL_ERROR "${TESTS} --gtest_list_tests failed (${rc})")
endif()
file(STRINGS "${LISTING}" lines REGEX "<testsuite name=|<testcase name=")
file(REMOVE "${LISTING}")

set(files "")
set(filter "")
set(count 0)
foreach(line IN LISTS lines)
  if(line MATCHES "<testsuite name=\"([^\"]+)\"")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "<testcase name=\"([^\"]+)\" file=\"([^\"]+)\"")
    set(test "${suite}.${CMAKE_MATCH_1}")
    set(file "${CMAKE_MATCH_2}")
    math(EXPR count "${count} + 1")
    list(FIND files "${file}" index)
    if(index LESS 0)
      list(LENGTH files index)
      list(APPEND files "${file}")
    endif()
    math(EXPR shard_of "${index} % ${SHARDS}")
    if(shard_of EQUAL SHARD)
      list(APPEND filter "${test}")
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "${TESTS} lists no test")
endif()
if(NOT filter)
  message(STATUS "shard ${SHARD} of ${SHARDS}: no file of tests falls to it")
  return()
endif()
list(LENGTH filter n)
message(STATUS "shard ${SHARD} of ${SHARDS}: ${n} of ${count} tests")
string(REPLACE ";" ":" filter "${filter}")
execute_process(COMMAND "${TESTS}" --gtest_brief=1 "--gtest_filter=${filter}"
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "shard ${SHARD} of ${SHARDS} failed (${rc})")
endif()
