# `bench` with a module that breaks the calling convention beside a good
# one: the faulty one is named on standard error with exit code 1, and the
# good one is still measured. Then modules that take their child down, one
# alone (smashedstack) and one only when loaded again, as the host's frames
# load it (reloadexits): each gets its own line, and the good one is still
# measured and drawn.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DFAULTY=<.gau> -DGOOD=<.gau> -DDIR=<entry fixtures>
#         -P expect_bench_faults.cmake
get_filename_component(good ${GOOD} NAME_WE)
set(measured "\n${good} +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+x +[0-9.]+ +[0-9.]+x +[0-9.]+ +[0-9.]+x +[0-9.]+ +[0-9.]+x")
execute_process(COMMAND ${RUN} ${BENCH} bench ${FAULTY} ${GOOD} --frames 3 --no-draw
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exited with ${rc}, not 1:\n${out}${err}")
endif()
if(NOT err MATCHES "cannot use this module or file: faultygauge could not be measured: faultygauge element [0-9]+")
  message(FATAL_ERROR "did not name the faulty module's call:\n${err}")
endif()
if(NOT out MATCHES "${measured}")
  message(FATAL_ERROR "did not measure ${good} beside it:\n${out}")
endif()

execute_process(COMMAND ${RUN} ${BENCH} bench ${DIR}/smashedstack.gau ${DIR}/reloadexits.gau ${GOOD} --frames 3
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
string(REGEX REPLACE "\\+0x[0-9a-f]+" "+0x..." err "${err}")
string(REGEX REPLACE "exit code 0x[0-9a-f]+" "exit code ..." err "${err}")
set(prefix "gaugebench: cannot use this module or file: ")
set(expected "${prefix}smashedstack: element 1 (needle) value_callback at +0x...: the process ended inside it (exit code ...)
${prefix}reloadexits: process attach: the process ended inside it (exit code ...)
")
if(NOT rc EQUAL 1 OR NOT err STREQUAL expected)
  message(FATAL_ERROR "exited with ${rc} and said\n${err}\ninstead of\n${expected}")
endif()
foreach(line "\nsmashedstack +not measured: smashedstack: element 1" "\nreloadexits +not measured: reloadexits: process attach"
             "${measured}" "\n${good} +[0-9]+x[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+ ")
  if(NOT out MATCHES "${line}")
    message(FATAL_ERROR "no line matching ${line} in\n${out}")
  endif()
endforeach()
