# `bench` with a module that breaks the calling convention beside a good
# one: the faulty one is named on standard error with exit code 1, and the
# good one is still measured.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DFAULTY=<.gau> -DGOOD=<.gau> -P expect_bench_faults.cmake
get_filename_component(good ${GOOD} NAME_WE)
execute_process(COMMAND ${RUN} ${BENCH} bench ${FAULTY} ${GOOD} --frames 3 --no-draw
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "exited with ${rc}, not 1:\n${out}${err}")
endif()
if(NOT err MATCHES "cannot use this module or file: faultygauge could not be measured: faultygauge element [0-9]+")
  message(FATAL_ERROR "did not name the faulty module's call:\n${err}")
endif()
if(NOT out MATCHES "\n${good} +[0-9]+ +[0-9.]+ +[0-9.]+ +[0-9.]+x +[0-9.]+ +[0-9.]+x +[0-9.]+ +[0-9.]+x +[0-9.]+ +[0-9.]+x")
  message(FATAL_ERROR "did not measure ${good} beside it:\n${out}")
endif()
