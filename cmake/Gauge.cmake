# add_gauge(<name> TITLE <instrument> SOURCES <files...> RESOURCES <rc file> [DEFINITIONS <defs...>]
#           [NO_SOUND_BINDING]
#           [PREVIEW <state> [<token>=<value>...]]...
#           [PANEL <place> [<token>=<value>...]]
#           [CALLBACK_EXCEPTION elementKind=<kind> marksFlags=<bool> sendsEvents=<bool>
#                               writesLevelToken=<token>]...
#           [NEEDLE_SWEEP <needle> <degrees>]...)
#
# Builds <name>.gau: a 32-bit DLL exporting exactly Linkage (ordinal 1) and
# ImportTable (ordinal 2), carrying the gauge's bitmaps and a version
# resource, importing only system DLLs.
#
# The other options are what the rest of the project knows of the gauge; they
# go into the gauge manifest (write_gauge_manifest below):
#   TITLE               the instrument the gauge is, as its datasheet names it
#                       ("airspeed indicator"): letters, digits, blanks and
#                       , . : ( ) / + ' -
#   NO_SOUND_BINDING    the module does without the sound library.
#   PREVIEW             one rendered state, <name>-<state>.png, with the host
#                       values it is drawn at (token decimal, value a number).
#   PANEL               the gauge's place in the panel sheet (1-based) and its
#                       part of the sheet's cruise state.
#   CALLBACK_EXCEPTION  a deliberate departure from the value-callback
#                       conventions, by the kind of element it applies to.
#   NEEDLE_SWEEP        the arc in degrees (positive clockwise) that the
#                       <needle>th needle (0-based, chain order) sweeps from its
#                       lowest to its highest value: the face is drawn for it.
set(GAUGE_TEMPLATES ${CMAKE_CURRENT_LIST_DIR})

function(add_gauge name)
  _gauge_parse(${name} ${ARGN})
  if(TARGET ${name})
    message(FATAL_ERROR "add_gauge(${name}): a gauge or target of that name already exists")
  endif()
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
    COMMAND ${PROJECT_SOURCE_DIR}/tools/build/check-static-init.sh ${CMAKE_OBJDUMP} $<TARGET_OBJECTS:${name}>
    COMMAND_EXPAND_LISTS VERBATIM)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MODULES ${name})
  _gauge_record(${name})
endfunction()

# The memory functions must not be turned back into calls of themselves.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/../gaugeRuntime/memory.cpp PROPERTIES
  COMPILE_OPTIONS "-fno-builtin;-fno-tree-loop-distribute-patterns")

# ------------------------------------------------------------ the declarations

set(_GAUGE_LIST_KEYWORDS SOURCES DEFINITIONS)
set(_GAUGE_GROUP_KEYWORDS PREVIEW PANEL CALLBACK_EXCEPTION NEEDLE_SWEEP)
set(_GAUGE_ELEMENT_KINDS staticImage needle string slider icon movingImage sprite)
set(_GAUGE_NUMBER_REGEX "^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$")
set(_GAUGE_TOKEN_REGEX "^(0|[1-9][0-9]*)$")
# Nothing that JSON or Markdown would have to escape.
set(_GAUGE_TITLE_REGEX "^[A-Za-z0-9][A-Za-z0-9 ,.:()/+'-]*$")

# Sets G_TITLE, G_SOURCES, G_RESOURCES, G_DEFINITIONS, G_NO_SOUND_BINDING and one JSON
# fragment list per group keyword in the caller. PREVIEW, CALLBACK_EXCEPTION
# and NEEDLE_SWEEP may be given more than once, each time one group.
macro(_gauge_parse name)
  if(NOT "${name}" MATCHES "^[a-z][a-z0-9_]*$")
    message(FATAL_ERROR "add_gauge: '${name}' is not a gauge name (lower-case letters, digits, _)")
  endif()
  foreach(var TITLE SOURCES RESOURCES DEFINITIONS NO_SOUND_BINDING PREVIEWS PREVIEW_STATES PANEL PANEL_PLACE
              PANEL_SET EXCEPTIONS SWEEPS)
    set(G_${var})
  endforeach()
  set(_keyword "")
  set(_group "")
  foreach(_arg IN ITEMS ${ARGN} _GAUGE_END)
    if(_arg IN_LIST _GAUGE_GROUP_KEYWORDS OR _arg IN_LIST _GAUGE_LIST_KEYWORDS
       OR _arg STREQUAL "RESOURCES" OR _arg STREQUAL "TITLE" OR _arg STREQUAL "NO_SOUND_BINDING"
       OR _arg STREQUAL "_GAUGE_END")
      if(_keyword IN_LIST _GAUGE_GROUP_KEYWORDS)
        _gauge_group(${name} ${_keyword} ${_group})
      endif()
      set(_keyword ${_arg})
      set(_group "")
      if(_arg STREQUAL "NO_SOUND_BINDING")
        set(G_NO_SOUND_BINDING TRUE)
      endif()
    elseif(_keyword IN_LIST _GAUGE_LIST_KEYWORDS)
      list(APPEND G_${_keyword} ${_arg})
    elseif(_keyword STREQUAL "RESOURCES" AND NOT G_RESOURCES)
      set(G_RESOURCES ${_arg})
    elseif(_keyword STREQUAL "TITLE" AND NOT G_TITLE)
      set(G_TITLE "${_arg}")
    elseif(_keyword IN_LIST _GAUGE_GROUP_KEYWORDS)
      list(APPEND _group ${_arg})
    else()
      message(FATAL_ERROR "add_gauge(${name}): unexpected '${_arg}'")
    endif()
  endforeach()
  if(NOT G_SOURCES OR NOT G_RESOURCES)
    message(FATAL_ERROR "add_gauge(${name}): SOURCES and RESOURCES are required")
  endif()
  if(NOT G_TITLE MATCHES "${_GAUGE_TITLE_REGEX}")
    message(FATAL_ERROR "add_gauge(${name}): TITLE \"<instrument>\" is required, in letters, digits, "
                        "blanks and , . : ( ) / + ' - (got '${G_TITLE}')")
  endif()
endmacro()

# "token=value ..." as a JSON object; each token once.
function(_gauge_values_json gauge what out)
  set(json "")
  set(seen "")
  foreach(assignment IN LISTS ARGN)
    string(REGEX REPLACE "=.*" "" token "${assignment}")
    string(REGEX REPLACE "^[^=]*=" "" value "${assignment}")
    if(NOT assignment MATCHES "=" OR NOT token MATCHES "${_GAUGE_TOKEN_REGEX}"
       OR NOT value MATCHES "${_GAUGE_NUMBER_REGEX}")
      message(FATAL_ERROR "add_gauge(${gauge}) ${what}: '${assignment}' is not TOKEN=VALUE "
                          "(token decimal, value a number)")
    endif()
    if(token IN_LIST seen)
      message(FATAL_ERROR "add_gauge(${gauge}) ${what}: token ${token} is set twice")
    endif()
    list(APPEND seen ${token})
    if(json)
      string(APPEND json ", ")
    endif()
    string(APPEND json "\"${token}\": ${value}")
  endforeach()
  set(${out} "{${json}}" PARENT_SCOPE)
endfunction()

function(_gauge_group gauge keyword)
  set(args ${ARGN})
  if(keyword STREQUAL "PREVIEW")
    list(POP_FRONT args state)
    if(NOT state MATCHES "^[A-Za-z0-9][A-Za-z0-9._-]*$")
      message(FATAL_ERROR "add_gauge(${gauge}) PREVIEW: '${state}' is not a state name "
                          "(letters, digits, '.', '_', '-')")
    endif()
    foreach(earlier IN LISTS G_PREVIEW_STATES)
      if(earlier STREQUAL state)
        message(FATAL_ERROR "add_gauge(${gauge}): PREVIEW ${state} is given twice")
      endif()
    endforeach()
    _gauge_values_json(${gauge} "PREVIEW ${state}" values ${args})
    set(G_PREVIEW_STATES ${G_PREVIEW_STATES} ${state} PARENT_SCOPE)
    set(G_PREVIEWS ${G_PREVIEWS} "{\"state\": \"${state}\", \"set\": ${values}}" PARENT_SCOPE)
  elseif(keyword STREQUAL "PANEL")
    list(POP_FRONT args place)
    if(G_PANEL OR NOT place MATCHES "^[1-9][0-9]*$")
      message(FATAL_ERROR "add_gauge(${gauge}): PANEL takes one place (1, 2, ...) and is given once")
    endif()
    _gauge_values_json(${gauge} "PANEL" values ${args})
    set(G_PANEL "{\"place\": ${place}, \"set\": ${values}}" PARENT_SCOPE)
    set(G_PANEL_PLACE ${place} PARENT_SCOPE)
    set(G_PANEL_SET ${args} PARENT_SCOPE)
  elseif(keyword STREQUAL "CALLBACK_EXCEPTION")
    _gauge_exception_json(${gauge} json ${args})
    set(G_EXCEPTIONS ${G_EXCEPTIONS} "${json}" PARENT_SCOPE)
  elseif(keyword STREQUAL "NEEDLE_SWEEP")
    list(LENGTH args count)
    if(NOT count EQUAL 2 OR NOT args MATCHES "^(0|[1-9][0-9]*);-?[0-9]+(\\.[0-9]+)?$")
      message(FATAL_ERROR "add_gauge(${gauge}): NEEDLE_SWEEP takes a needle index and an arc in degrees")
    endif()
    list(JOIN args " " sweep)
    set(G_SWEEPS ${G_SWEEPS} "${gauge} ${sweep}" PARENT_SCOPE)
  endif()
endfunction()

# CALLBACK_EXCEPTION's four facts, each spelled out.
function(_gauge_exception_json gauge out)
  list(JOIN _GAUGE_ELEMENT_KINDS "|" kinds)
  set(usage "CALLBACK_EXCEPTION takes elementKind=<${kinds}> marksFlags=<true|false> sendsEvents=<true|false> writesLevelToken=<token>, each once")
  list(LENGTH ARGN count)
  if(NOT count EQUAL 4)
    message(FATAL_ERROR "add_gauge(${gauge}): ${usage}")
  endif()
  foreach(fact IN LISTS ARGN)
    if(NOT fact MATCHES "^(elementKind|marksFlags|sendsEvents|writesLevelToken)=(.*)$")
      message(FATAL_ERROR "add_gauge(${gauge}): ${usage}")
    endif()
    if(DEFINED fact_${CMAKE_MATCH_1})
      message(FATAL_ERROR "add_gauge(${gauge}): ${usage}")
    endif()
    set(fact_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
  endforeach()
  if(NOT fact_elementKind IN_LIST _GAUGE_ELEMENT_KINDS OR NOT fact_marksFlags MATCHES "^(true|false)$"
     OR NOT fact_sendsEvents MATCHES "^(true|false)$"
     OR NOT fact_writesLevelToken MATCHES "${_GAUGE_TOKEN_REGEX}")
    message(FATAL_ERROR "add_gauge(${gauge}): ${usage}")
  endif()
  set(${out} "{\"elementKind\": \"${fact_elementKind}\", \"marksFlags\": ${fact_marksFlags}, \"sendsEvents\": ${fact_sendsEvents}, \"writesLevelToken\": ${fact_writesLevelToken}}" PARENT_SCOPE)
endfunction()

# Keeps the gauge's manifest entry and its needle sweeps for the end of the
# configure step.
macro(_gauge_record name)
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  if(G_NO_SOUND_BINDING)
    set(sound false)
  else()
    set(sound true)
  endif()
  if(NOT G_PANEL)
    message(FATAL_ERROR "add_gauge(${name}): PANEL <place> is required: every gauge has its place in the panel sheet")
  endif()
  list(JOIN G_EXCEPTIONS ", " exceptions)
  list(JOIN G_PREVIEWS ",\n        " previews)
  if(previews)
    set(previews "\n        ${previews}\n      ")
  endif()
  set(entry "    {\n      \"name\": \"${name}\",\n      \"title\": \"${G_TITLE}\",\n"
            "      \"folder\": \"${folder}\",\n"
            "      \"module\": \"${name}.gau\",\n      \"soundBinding\": ${sound},\n"
            "      \"callbackExceptions\": [${exceptions}],\n"
            "      \"previews\": [${previews}],\n      \"panel\": ${G_PANEL}\n    }")
  list(JOIN entry "" entry)
  set_property(GLOBAL APPEND PROPERTY GAUGE_MANIFEST_ENTRIES "${entry}")
  set_property(GLOBAL APPEND PROPERTY GAUGE_PANEL_PLACES "${G_PANEL_PLACE}:${name}")
  foreach(assignment IN LISTS G_PANEL_SET)
    set_property(GLOBAL APPEND PROPERTY GAUGE_PANEL_VALUES "${assignment}:${name}")
  endforeach()
  set_property(GLOBAL APPEND PROPERTY GAUGE_NEEDLE_SWEEPS ${G_SWEEPS})
endmacro()

# write_gauge_manifest(): every gauge declared so far, in the manifest that
# tests, the bench, the previews and CI read (build/modules/gauges.json).
# The panel sheet has one state and one gauge per place: a token that two
# gauges set to different values, or a place taken twice, is an error.
function(write_gauge_manifest)
  get_property(places GLOBAL PROPERTY GAUGE_PANEL_PLACES)
  set(taken "")
  foreach(entry IN LISTS places)
    string(REGEX MATCH "^([0-9]+):(.*)$" _ "${entry}")
    set(place ${CMAKE_MATCH_1})
    set(gauge ${CMAKE_MATCH_2})
    foreach(other IN LISTS taken)
      if(other MATCHES "^${place}:(.*)$")
        message(FATAL_ERROR "PANEL place ${place} is taken by both ${CMAKE_MATCH_1} and ${gauge}")
      endif()
    endforeach()
    list(APPEND taken ${entry})
  endforeach()
  get_property(values GLOBAL PROPERTY GAUGE_PANEL_VALUES)
  foreach(entry IN LISTS values)
    string(REGEX MATCH "^([0-9]+)=([^:]*):(.*)$" _ "${entry}")
    set(token ${CMAKE_MATCH_1})
    set(value ${CMAKE_MATCH_2})
    set(gauge ${CMAKE_MATCH_3})
    if(DEFINED panel_${token} AND NOT panel_${token} STREQUAL value)
      message(FATAL_ERROR "PANEL: token ${token} is ${panel_${token}} for ${panel_${token}_by} "
                          "but ${value} for ${gauge}; the panel sheet has one state")
    endif()
    set(panel_${token} ${value})
    set(panel_${token}_by ${gauge})
  endforeach()
  get_property(entries GLOBAL PROPERTY GAUGE_MANIFEST_ENTRIES)
  list(JOIN entries ",\n" gauges)
  set(manifest "{\n  \"gauges\": [\n${gauges}\n  ]\n}\n")
  string(JSON count ERROR_VARIABLE problem LENGTH "${manifest}" gauges)
  if(problem)
    message(FATAL_ERROR "the gauge manifest came out malformed: ${problem}")
  endif()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/modules/gauges.json CONTENT "${manifest}" @ONLY)
endfunction()

# ------------------------------------------------------------ the gauge folders

# add_gauge_folders(): every top-level folder whose CMakeLists.txt calls
# add_gauge is a gauge folder and is added, in name order. A folder that
# looks like a gauge (an art script or a resource list) but declares none,
# or whose CMakeLists.txt calls add_gauge and yet adds no module, is an error:
# a gauge is never left out without a word.
function(add_gauge_folders)
  file(GLOB entries LIST_DIRECTORIES true CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/*)
  list(SORT entries)
  foreach(dir IN LISTS entries)
    if(NOT IS_DIRECTORY ${dir})
      continue()
    endif()
    get_filename_component(folder ${dir} NAME)
    set(declares FALSE)
    if(EXISTS ${dir}/CMakeLists.txt)
      file(STRINGS ${dir}/CMakeLists.txt calls REGEX "^[ \t]*add_gauge[ \t]*\\(")
      if(calls)
        set(declares TRUE)
      endif()
    endif()
    file(GLOB looks_like_gauge ${dir}/art/draw.py ${dir}/*.rc)
    if(NOT declares)
      if(looks_like_gauge)
        message(FATAL_ERROR "${folder}/ holds gauge files but its CMakeLists.txt declares no gauge "
                            "(add_gauge(...)); remove the folder or declare it")
      endif()
      continue()
    endif()
    get_property(before GLOBAL PROPERTY GAUGE_MODULES)
    add_subdirectory(${dir})
    get_property(after GLOBAL PROPERTY GAUGE_MODULES)
    if(before STREQUAL after)
      message(FATAL_ERROR "${folder}/CMakeLists.txt calls add_gauge but added no module")
    endif()
  endforeach()
endfunction()
