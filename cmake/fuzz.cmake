# Fuzz build: everything compiled with the address and undefined-behaviour
# sanitizers. Where the compiler has libFuzzer (clang), the code also carries
# its coverage instrumentation and the targets link libFuzzer; elsewhere the
# targets get the seeded mutation loop of fuzz/driver.cpp. The targets
# themselves are made in fuzz/CMakeLists.txt.

set(PELLISTRAD_FUZZ_ENGINE "" CACHE STRING
    "libfuzzer or loop; empty: libfuzzer where the compiler has it")
if(NOT PELLISTRAD_FUZZ_ENGINE)
  include(CheckCXXSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=fuzzer)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=fuzzer)
  check_cxx_source_compiles(
    "#include <cstddef>\nextern \"C\" int LLVMFuzzerTestOneInput(const unsigned char*, std::size_t) { return 0; }"
    PELLISTRAD_HAVE_LIBFUZZER)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(PELLISTRAD_HAVE_LIBFUZZER)
    set(PELLISTRAD_FUZZ_ENGINE libfuzzer)
  else()
    set(PELLISTRAD_FUZZ_ENGINE loop)
  endif()
endif()
message(STATUS "Fuzz engine: ${PELLISTRAD_FUZZ_ENGINE}")

add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer)
add_link_options(-fsanitize=address,undefined)
if(PELLISTRAD_FUZZ_ENGINE STREQUAL "libfuzzer")
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# The fuzz passes are tests, also in a build without the unit tests.
enable_testing()
