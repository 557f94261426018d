# add_gauge(<name> SOURCES <files...> RESOURCES <rc file> [DEFINITIONS <defs...>])
#
# Builds <name>.gau: a 32-bit DLL exporting exactly Linkage (ordinal 1) and
# ImportTable (ordinal 2), carrying the gauge's bitmaps and a version
# resource, importing only system DLLs.
set(GAUGE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

function(add_gauge name)
  cmake_parse_arguments(G "" "RESOURCES" "SOURCES;DEFINITIONS" ${ARGN})
  set(gen ${CMAKE_BINARY_DIR}/generated/${name})
  set(GAUGE_NAME ${name})
  configure_file(${GAUGE_TEMPLATES}/module.def.in ${gen}/${name}.def @ONLY)
  configure_file(${GAUGE_TEMPLATES}/version.rc.in ${gen}/version.rc @ONLY)

  add_library(${name} MODULE ${G_SOURCES} ${G_RESOURCES} ${gen}/version.rc
              ${PROJECT_SOURCE_DIR}/gaugeRuntime/linkage.cpp)
  target_link_libraries(${name} PRIVATE gaugeRuntime)
  target_compile_definitions(${name} PRIVATE ${G_DEFINITIONS})
  get_filename_component(rc_dir ${G_RESOURCES} DIRECTORY)
  target_include_directories(${name} PRIVATE ${rc_dir})
  # windres does not report the bitmaps it reads: redraws must rebuild.
  file(GLOB art CONFIGURE_DEPENDS ${rc_dir}/art/*.bmp)
  set_source_files_properties(${G_RESOURCES} PROPERTIES OBJECT_DEPENDS "${art}")
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".gau"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  target_link_options(${name} PRIVATE ${gen}/${name}.def)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${gen}/${name}.def)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
endfunction()
