# One static library per folder of src/, pellistrad_<folder>, built from the
# folder's sources (picked up by glob) and linking the folders of the rank
# below it, which carry the lower ranks in turn (cmake/layers.txt). The
# aggregate pellistrad_lib is everything but the entry point.
#
# Static libraries alone do not stop an upward use: the linker resolves it
# whenever the higher folder's object happens to be on the line. So each
# folder's library is also linked whole, every object of it, into a small
# executable against the folders below it alone (pellistrad_layer_<folder>,
# built with everything else): a symbol of a higher folder, or of a folder of
# the same rank, is then an undefined reference and the build fails.

file(STRINGS ${CMAKE_SOURCE_DIR}/cmake/layers.txt _ranks REGEX "^[a-z]")
set(PELLISTRAD_FOLDERS "")
set(_below "")
foreach(_rank IN LISTS _ranks)
  string(REGEX REPLACE "[ \t]+" ";" _rank "${_rank}")
  set(_this "")
  foreach(_folder IN LISTS _rank)
    file(GLOB_RECURSE _sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${_folder}/*.cpp)
    list(FILTER _sources EXCLUDE REGEX "/src/run/pellistrad\\.cpp$")
    if(NOT _sources)
      message(FATAL_ERROR "src/${_folder} (cmake/layers.txt) has no .cpp file")
    endif()
    add_library(pellistrad_${_folder} STATIC ${_sources})
    target_link_libraries(pellistrad_${_folder} PUBLIC ${_below})
    list(APPEND _this pellistrad_${_folder})
    list(APPEND PELLISTRAD_FOLDERS ${_folder})
  endforeach()
  set(_below ${_this})
endforeach()
target_include_directories(pellistrad_platform PUBLIC ${CMAKE_SOURCE_DIR}/src)

# A new folder needs its place in the layers.
file(GLOB _entries CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_SOURCE_DIR}/src
     ${CMAKE_SOURCE_DIR}/src/*)
foreach(_entry IN LISTS _entries)
  if(IS_DIRECTORY ${CMAKE_SOURCE_DIR}/src/${_entry} AND NOT _entry IN_LIST PELLISTRAD_FOLDERS)
    message(FATAL_ERROR "src/${_entry} has no layer: add it to cmake/layers.txt")
  elseif(_entry MATCHES "\\.cpp$")
    message(FATAL_ERROR "src/${_entry} belongs in a folder of src/")
  endif()
endforeach()

add_library(pellistrad_lib INTERFACE)
target_link_libraries(pellistrad_lib INTERFACE ${_below})

set(_main ${CMAKE_BINARY_DIR}/layer_check_main.cpp)
file(CONFIGURE OUTPUT ${_main} CONTENT "int main() { return 0; }\n")
foreach(_folder IN LISTS PELLISTRAD_FOLDERS)
  add_executable(pellistrad_layer_${_folder} ${_main})
  target_link_libraries(pellistrad_layer_${_folder} PRIVATE
                        "$<LINK_LIBRARY:WHOLE_ARCHIVE,pellistrad_${_folder}>")
  # Only the link matters: its output carries no debug information.
  target_link_options(pellistrad_layer_${_folder} PRIVATE -Wl,--strip-debug)
  set_target_properties(pellistrad_layer_${_folder} PROPERTIES
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/layer_check)
endforeach()
