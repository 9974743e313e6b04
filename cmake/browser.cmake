# The tree-menu library that the result pages load, copied beside the
# program at every build (the pages look for it in the run's working
# directory; see the README), and the browser check of the pages of an
# example run.
set(PELLISTRAD_TREEMENU_FILES
  ${CMAKE_SOURCE_DIR}/share/treemenu/ftiens4.js
  ${CMAKE_SOURCE_DIR}/share/treemenu/ua.js
  ${CMAKE_SOURCE_DIR}/share/treemenu/ftie4style.css)
add_custom_target(pellistrad_treemenu ALL
  COMMAND ${CMAKE_COMMAND} -E copy_if_different ${PELLISTRAD_TREEMENU_FILES}
          $<TARGET_FILE_DIR:pellistrad>
  DEPENDS ${PELLISTRAD_TREEMENU_FILES}
  VERBATIM)

if(PELLISTRAD_TESTS)
  # The example run is a program of its own: keep its main out of the unit
  # tests, which take every source under tests/.
  get_target_property(PELLISTRAD_UNIT_TEST_SOURCES pellistrad_tests SOURCES)
  list(FILTER PELLISTRAD_UNIT_TEST_SOURCES EXCLUDE REGEX "/tests/browser/")
  set_property(TARGET pellistrad_tests PROPERTY SOURCES ${PELLISTRAD_UNIT_TEST_SOURCES})

  add_executable(pellistrad_example_run ${CMAKE_SOURCE_DIR}/tests/browser/example_run.cpp)
  target_link_libraries(pellistrad_example_run PRIVATE pellistrad_lib)
  add_dependencies(pellistrad_example_run pellistrad_treemenu)

  # Skipped (77) where chromium is not installed; CI installs it.
  add_test(NAME BrowserPages.ExampleRun
    COMMAND ${CMAKE_SOURCE_DIR}/tests/browser/run_example.sh
            $<TARGET_FILE:pellistrad_example_run> $<TARGET_FILE_DIR:pellistrad>)
  set_tests_properties(BrowserPages.ExampleRun PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
