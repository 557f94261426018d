# `inspect --json --set ...` runs one whole frame at the values given and
# reports the events it sent: for landcue, whose rules send from its value
# callback, each rule's events in order, and nothing when no rule holds.
# It also names the module's version, 1.0 in every module whatever the release.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULE=<landcue.gau> -DVERSION=<x.y.z>
#         -P expect_frame_events.cmake
set(rule1 "60=0 556=-1 614=5 103=1 112=1 115=1")
set(rule2 "60=1 61=120 103=1 112=1 329=16001")
set(rule3 "626=96 326=16301")
# values | events in decimal, in the order sent
set(cases
  "|"
  "${rule1}|65891 65604"
  "${rule2}|65791 66064 65860 66094"
  "${rule3}|66065"
  "${rule2} 626=96 326=16301|65791 66064 65860 66094 66065"
  "${rule1} 614=9.1442|"
  "60=0.5 556=-1 614=5 103=1 112=1 115=1 626=96 326=16301|66065")
foreach(case IN LISTS cases)
  string(REGEX MATCH "^([^|]*)[|](.*)$" _ "${case}")
  set(values "${CMAKE_MATCH_1}")
  set(expected "${CMAKE_MATCH_2}")
  separate_arguments(values UNIX_COMMAND "${values}")
  set(args)
  foreach(assignment IN LISTS values)
    list(APPEND args --set ${assignment})
  endforeach()
  execute_process(COMMAND ${RUN} ${BENCH} inspect ${MODULE} --json ${args}
                  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "inspect --set ${values} exited with ${rc}:\n${err}")
  endif()
  string(JSON count LENGTH "${out}" frame events)
  set(sent)
  if(count GREATER 0)
    math(EXPR last "${count} - 1")
    foreach(i RANGE ${last})
      string(JSON event GET "${out}" frame events ${i})
      list(APPEND sent ${event})
    endforeach()
  endif()
  list(JOIN sent " " sent)
  if(NOT sent STREQUAL expected)
    message(FATAL_ERROR "inspect --set ${values}: the frame sent [${sent}], not [${expected}]")
  endif()
endforeach()
string(JSON shown GET "${out}" file_version)
if(NOT shown STREQUAL VERSION)
  message(FATAL_ERROR "inspect shows version ${shown}, not the modules' ${VERSION}")
endif()
