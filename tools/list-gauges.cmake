# Prints every module that the gauge folders declare, one a line as
# "NAME PLACE" (its place in the panel sheet), without configuring the build:
#   cmake -DROOT=<tree> -P tools/list-gauges.cmake
# Each gauge folder's CMakeLists.txt is read with add_gauge standing in for
# the real one, so names that a folder composes (the engine gauges) come out
# as the build would make them.
function(add_gauge name)
  list(FIND ARGN PANEL at)
  set(place 0)
  if(at GREATER_EQUAL 0)
    math(EXPR at "${at} + 1")
    list(GET ARGN ${at} place)
  endif()
  message(NOTICE "${name} ${place}")
endfunction()
# The rest of what a gauge folder may call does nothing here.
function(gauge_geometry)
endfunction()
file(GLOB lists ${ROOT}/*/CMakeLists.txt)
list(SORT lists)
foreach(list_file IN LISTS lists)
  file(STRINGS ${list_file} calls REGEX "^[ \t]*add_gauge[ \t]*\\(")
  if(calls)
    get_filename_component(CMAKE_CURRENT_SOURCE_DIR ${list_file} DIRECTORY)
    include(${list_file})
  endif()
endforeach()
