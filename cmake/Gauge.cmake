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
              ${PROJECT_SOURCE_DIR}/gaugeRuntime/linkage.cpp
              ${PROJECT_SOURCE_DIR}/gaugeRuntime/memory.cpp)
  # No C runtime: the entry point is our DllMain, which returns 1 and does
  # nothing else. The module then imports only what its own code calls.
  target_link_libraries(${name} PRIVATE gaugeRuntime kernel32 gcc)
  target_link_options(${name} PRIVATE -nostartfiles -nostdlib -Wl,-e,_DllMain@12)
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
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/tools/check-static-init.sh ${CMAKE_OBJDUMP} $<TARGET_OBJECTS:${name}>
    COMMAND_EXPAND_LISTS VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
endfunction()

# The memory functions must not be turned back into calls of themselves.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../gaugeRuntime/memory.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")
