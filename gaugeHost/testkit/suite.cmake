# The suite functions: a gauge folder's test program, and the suite every
# shipped module must pass. Both link the test kit (testhost).

# add_gauge_test(<gauge> SOURCES <files...>): a test program for one module,
# run by ctest under Wine.
# DRAWN names the gauge's tests of its drawn pictures: they need the bench's
# renderer, so the bench builds them into its render test (bench/tests).
function(add_gauge_test gauge)
  cmake_parse_arguments(T "" "" "SOURCES;DRAWN" ${ARGN})
  foreach(source IN LISTS T_DRAWN)
    get_filename_component(source ${source} ABSOLUTE)
    set_property(GLOBAL APPEND PROPERTY GAUGE_DRAWN_TESTS ${source})
  endforeach()
  set(target ${gauge}_test)
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE testhost GTest::gtest_main)
  add_dependencies(${target} ${gauge} GaugeSound_full GaugeSound_noterminate)
  # The gauge's geometry.h, when it has one (see gauge_geometry).
  if(TARGET ${gauge}_geometry)
    target_link_libraries(${target} PRIVATE ${gauge}_geometry)
  endif()
  add_test(NAME ${gauge} COMMAND ${target})
endfunction()

# add_module_suite(<modules...>): what every module must keep to, checked on
# every shipped module.
function(add_module_suite)
  list(JOIN ARGN "," names)
  add_executable(modules_test ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/every_module_test.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/sound_binding_test.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/checked_call_test.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/rules_test.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/bitmap_test.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/manifest_test.cpp
                              ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tests/untrusted_file_test.cpp)
  target_link_libraries(modules_test PRIVATE testhost GTest::gtest_main version)
  # The build's own list, for as long as no manifest lies beside the modules.
  target_compile_definitions(modules_test PRIVATE ALL_GAUGES="${names}")
  add_dependencies(modules_test ${ARGN} GaugeSound_full GaugeSound_noterminate)
  add_test(NAME every_module COMMAND modules_test)
endfunction()
