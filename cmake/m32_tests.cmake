# Tests of the 32-bit build. GoogleTest is built from its sources with the
# same -m32 flags as the program (the system's library is 64-bit). Where this
# machine cannot execute 32-bit programs, every test runs through the
# emulator: CTest prefixes the test commands and the test discovery with it,
# and the tests that start the program get a small script that starts it
# through the emulator too.

set(PELLISTRAD_GTEST_SOURCE_DIR "/usr/src/googletest/googletest" CACHE PATH
    "GoogleTest sources built for the 32-bit tests")
if(NOT EXISTS "${PELLISTRAD_GTEST_SOURCE_DIR}/CMakeLists.txt")
  message(FATAL_ERROR "The 32-bit tests need the GoogleTest sources in "
          "${PELLISTRAD_GTEST_SOURCE_DIR} (Debian: apt-get install googletest), "
          "or -DPELLISTRAD_TESTS=OFF")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory("${PELLISTRAD_GTEST_SOURCE_DIR}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
# Not our code: its warnings must not stop a -Werror build.
target_compile_options(gtest PRIVATE -w)
target_compile_options(gtest_main PRIVATE -w)
if(NOT TARGET GTest::gtest)  # older sources make no aliases
  add_library(GTest::gtest ALIAS gtest)
  add_library(GTest::gtest_main ALIAS gtest_main)
endif()

find_program(PELLISTRAD_QEMU_I386 qemu-i386)
set(PELLISTRAD_M32_EMULATOR "${PELLISTRAD_QEMU_I386}" CACHE STRING
    "Command that runs a 32-bit program here; empty where they run natively")
if(PELLISTRAD_M32_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${PELLISTRAD_M32_EMULATOR}")
  # The tests quote the program's path as one word: the emulator goes into
  # a script of its own.
  set(_quoted "")
  foreach(_word IN LISTS PELLISTRAD_M32_EMULATOR)
    string(REPLACE "'" "'\\''" _word "${_word}")
    string(APPEND _quoted "'${_word}' ")
  endforeach()
  set(PELLISTRAD_TEST_PROGRAM "${CMAKE_BINARY_DIR}/pellistrad_32bit_emulated")
  file(GENERATE OUTPUT "${PELLISTRAD_TEST_PROGRAM}"
       CONTENT "#!/bin/sh\nexec ${_quoted}'$<TARGET_FILE:pellistrad>' \"$@\"\n"
       FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                        WORLD_READ WORLD_EXECUTE)
else()
  message(STATUS "No emulator for 32-bit programs: the 32-bit tests run natively")
endif()

# Every example project run by both deliverables must give the same table.
# (A list would not survive as one test argument: "|" joins its words.)
string(REPLACE ";" "|" _emulator "${PELLISTRAD_M32_EMULATOR}")
set(PELLISTRAD_64BIT_PROGRAM "${CMAKE_SOURCE_DIR}/build/pellistrad" CACHE FILEPATH
    "The 64-bit program whose tables the 32-bit one must reproduce")
add_test(NAME e2e.ExamplesSameIn32And64Bit
         COMMAND "${CMAKE_COMMAND}"
                 "-DPROGRAM_64=${PELLISTRAD_64BIT_PROGRAM}"
                 "-DPROGRAM_32=$<TARGET_FILE:pellistrad>"
                 "-DEMULATOR=${_emulator}"
                 "-DEXAMPLES_DIR=${CMAKE_SOURCE_DIR}/examples"
                 "-DSCRATCH_DIR=${CMAKE_BINARY_DIR}/e2e_examples"
                 -P "${CMAKE_SOURCE_DIR}/tests/e2e/examples_32_64.cmake")
set_tests_properties(e2e.ExamplesSameIn32And64Bit PROPERTIES TIMEOUT 1800)

# The replaying programs of both builds (constant clock seed) must write the
# same files, permutation and bootstrap results included.
get_filename_component(_dir64 "${PELLISTRAD_64BIT_PROGRAM}" DIRECTORY)
set(PELLISTRAD_64BIT_SEEDED_PROGRAM "${_dir64}/pellistrad_seeded" CACHE FILEPATH
    "The 64-bit replaying program whose files the 32-bit one must reproduce")
add_test(NAME e2e.SeededFilesSameIn32And64Bit
         COMMAND "${CMAKE_COMMAND}"
                 "-DPROGRAM_64=${PELLISTRAD_64BIT_SEEDED_PROGRAM}"
                 "-DPROGRAM_32=$<TARGET_FILE:pellistrad_seeded>"
                 "-DEMULATOR=${_emulator}"
                 "-DEXAMPLES_DIR=${CMAKE_SOURCE_DIR}/examples"
                 "-DSCRATCH_DIR=${CMAKE_BINARY_DIR}/e2e_seeded"
                 -P "${CMAKE_SOURCE_DIR}/tests/e2e/seeded_32_64.cmake")
set_tests_properties(e2e.SeededFilesSameIn32And64Bit PROPERTIES TIMEOUT 1800)
