# The gauges. Every top-level folder holding a gauge.json is a gauge folder;
# its gauge.json declares the folder's modules (title, sources, bitmaps,
# previews, panel place, needle sweeps, tests, ...). tools/gauge_manifest.py
# is the one reader and checker of those files: at configure time it checks
# them all, stopping with the file and the field at the first fault, and
# writes the gauge manifest (build/modules/gauges.json) and, for the code
# below, each module's build facts (build/generated/gauges.json).
#
# Each module <name>.gau is a 32-bit DLL exporting exactly Linkage (ordinal
# 1) and ImportTable (ordinal 2), carrying its bitmaps (a resource script
# generated from gauge.json, as is bitmaps.h with their ids for the records)
# and a version resource, importing only system DLLs.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(GAUGE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})
set(GAUGE_DECLARATIONS ${CMAKE_CURRENT_LIST_DIR}/../tools/gauge_manifest.py)

# The memory functions must not be turned back into calls of themselves.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../gaugeRuntime/memory.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")

# add_gauge_folders(): every module that the gauge folders declare, in folder
# name order and, within a folder, in the order declared.
function(add_gauge_folders)
  execute_process(
    COMMAND ${Python3_EXECUTABLE} ${GAUGE_DECLARATIONS} declare ${PROJECT_SOURCE_DIR} ${CMAKE_BINARY_DIR}
    RESULT_VARIABLE failed ERROR_VARIABLE problem)
  if(failed)
    string(STRIP "${problem}" problem)
    message(FATAL_ERROR "${problem}")
  endif()
  # Configure again when a declaration changes or a folder comes or goes.
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*)
  file(GLOB declarations CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*/gauge.json)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
               ${declarations} ${GAUGE_DECLARATIONS})
  file(READ ${CMAKE_BINARY_DIR}/generated/gauges.json GAUGE_DECLARED)
  string(JSON count LENGTH "${GAUGE_DECLARED}" gauges)
  if(count EQUAL 0)
    return()
  endif()
  # One build folder per gauge folder, holding its modules.
  math(EXPR last "${count} - 1")
  set(folders "")
  foreach(i RANGE ${last})
    string(JSON folder GET "${GAUGE_DECLARED}" gauges ${i} folder)
    if(NOT folder IN_LIST folders)
      list(APPEND folders ${folder})
    endif()
    list(APPEND modules_of_${folder} ${i})
  endforeach()
  foreach(folder IN LISTS folders)
    set(GAUGE_FOLDER_MODULES ${modules_of_${folder}})
    add_subdirectory(${GAUGE_TEMPLATES}/gauge-folder ${CMAKE_BINARY_DIR}/${folder})
  endforeach()
endfunction()

# The JSON list <key> of <json> as a CMake list.
function(_gauge_json_list json key out)
  string(JSON length LENGTH "${json}" ${key})
  set(items "")
  if(length GREATER 0)
    math(EXPR last "${length} - 1")
    foreach(i RANGE ${last})
      string(JSON item GET "${json}" ${key} ${i})
      list(APPEND items "${item}")
    endforeach()
  endif()
  set(${out} "${items}" PARENT_SCOPE)
endfunction()

# One module, its geometry and its tests, from its build facts.
function(_add_gauge facts)
  foreach(key name folder gaugeJson geometry)
    string(JSON ${key} GET "${facts}" ${key})
  endforeach()
  foreach(key sources definitions bitmapFiles tests drawnTests needleSweeps)
    _gauge_json_list("${facts}" ${key} ${key})
  endforeach()
  if(TARGET ${name})
    message(FATAL_ERROR "${folder}/gauge.json: a gauge or target named ${name} already exists")
  endif()
  set(gen ${CMAKE_BINARY_DIR}/generated/${name})
  _gauge_resources(${name} ${gaugeJson} ${gen} "${bitmapFiles}")
  set(GAUGE_NAME ${name})
  configure_file(${GAUGE_TEMPLATES}/module.def.in ${gen}/${name}.def @ONLY)
  configure_file(${GAUGE_TEMPLATES}/version.rc.in ${gen}/version.rc @ONLY)

  add_library(${name} MODULE ${sources} ${gen}/${name}.rc ${gen}/bitmaps/bitmaps.h ${gen}/version.rc
              ${PROJECT_SOURCE_DIR}/gaugeRuntime/linkage.cpp
              ${PROJECT_SOURCE_DIR}/gaugeRuntime/memory.cpp)
  # No C runtime: the entry point is our DllMain, which returns 1 and does
  # nothing else. The module then imports only what its own code calls.
  target_link_libraries(${name} PRIVATE gaugeRuntime kernel32 gcc)
  target_link_options(${name} PRIVATE -nostartfiles -nostdlib -Wl,-e,_DllMain@12)
  target_compile_definitions(${name} PRIVATE ${definitions})
  # The folder for the resource script's art/ files, the ids for the records.
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/${folder} ${gen}/bitmaps)
  set_target_properties(${name} PROPERTIES
    PREFIX "" SUFFIX ".gau"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/modules)
  target_link_options(${name} PRIVATE ${gen}/${name}.def)
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${gen}/${name}.def)
  add_custom_command(TARGET ${name} POST_BUILD
    COMMAND ${PROJECT_SOURCE_DIR}/tools/build/check-static-init.sh ${CMAKE_OBJDUMP} $<TARGET_OBJECTS:${name}>
    COMMAND_EXPAND_LISTS VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
  set_property(GLOBAL APPEND PROPERTY GAUGE_NEEDLE_SWEEPS ${needleSweeps})
  if(geometry)
    gauge_geometry(${name} ${geometry})
  endif()
  if(tests AND COMMAND add_gauge_test)
    add_gauge_test(${name} SOURCES ${tests} DRAWN ${drawnTests})
    # A source that tests several modules (the engine gauges') learns which.
    target_compile_definitions(${name}_test PRIVATE GAUGE_UNDER_TEST="${name}")
  endif()
endfunction()

# The module's resource script and bitmaps.h, made from its gauge.json at
# build time.
function(_gauge_resources name gauge_json gen bitmap_files)
  add_custom_command(OUTPUT ${gen}/${name}.rc ${gen}/bitmaps/bitmaps.h
    COMMAND Python3::Interpreter ${GAUGE_DECLARATIONS} resources ${gauge_json} ${name}
            ${gen}/${name}.rc ${gen}/bitmaps/bitmaps.h
    DEPENDS ${gauge_json} ${GAUGE_DECLARATIONS}
    COMMENT "Generating the resources of ${name}"
    VERBATIM)
  # windres does not report the bitmaps it reads: redraws must rebuild.
  set_source_files_properties(${gen}/${name}.rc PROPERTIES OBJECT_DEPENDS "${bitmap_files}")
endfunction()
