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

if(PELLISTRAD_TESTS AND NOT PELLISTRAD_M32)
  # The 64-bit program's pages; the 32-bit one writes the same files (the
  # examples are compared across both). Skipped (77) where chromium is not installed; CI installs it.
  add_test(NAME BrowserPages.ExampleRun
    COMMAND ${CMAKE_SOURCE_DIR}/tests/browser/run_example.sh
            $<TARGET_FILE:pellistrad> $<TARGET_FILE_DIR:pellistrad>
            ${CMAKE_SOURCE_DIR}/examples/basic)
  set_tests_properties(BrowserPages.ExampleRun PROPERTIES SKIP_RETURN_CODE 77 TIMEOUT 300)
endif()
