# gauge_geometry(<gauge target> <geometry.json>)
#
# A gauge's geometry is written once, in its folder's geometry.json. The art
# script reads the JSON itself; this turns it into geometry.h (constexpr
# values, see tools/build/geometry-header.py) in the build tree for the records and
# the tests. The header sits in an interface library, <target>_geometry, that
# the module links here and that add_gauge_test links for the gauge's test.
find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(gauge_geometry target json)
  get_filename_component(json ${json} ABSOLUTE)
  set(dir ${CMAKE_BINARY_DIR}/generated/${target}/geometry)
  set(header ${dir}/geometry.h)
  add_custom_command(OUTPUT ${header}
    COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/tools/build/geometry-header.py ${json} ${header}
    DEPENDS ${json} ${PROJECT_SOURCE_DIR}/tools/build/geometry-header.py
    COMMENT "Generating the geometry of ${target}"
    VERBATIM)
  add_custom_target(${target}_geometry_header DEPENDS ${header})
  add_library(${target}_geometry INTERFACE)
  target_include_directories(${target}_geometry INTERFACE ${dir})
  add_dependencies(${target}_geometry ${target}_geometry_header)
  target_link_libraries(${target} PRIVATE ${target}_geometry)
endfunction()
