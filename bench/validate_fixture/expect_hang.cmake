# Runs the fixture with the host value that makes one of its value callbacks
# loop forever, and requires that the watchdog ends the run: exit code 1 and
# a message naming the call.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULE=<faultygauge.gau> -DOUT=<png> -P expect_hang.cmake
execute_process(
  COMMAND ${RUN} ${BENCH} render ${MODULE} --out ${OUT} --set 39=4242
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "render exited with ${rc}, not 1")
endif()
if(NOT err MATCHES "faultygauge element 5 \\(needle\\) value_callback did not return within [0-9]+ s")
  message(FATAL_ERROR "the hang was not reported")
endif()
