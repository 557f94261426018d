# Renders the fixture with the host value that makes one of its value
# callbacks crash, alone, on a panel and in a batch, and requires each to
# exit with 1, name the callback and the address, and write no picture.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULE=<faultygauge.gau> -DWORK=<dir> -P expect_render_fault.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/batch.txt "gauge ${WORK}/batch.png ${MODULE} 39=nan\n")
set(cases
  "${MODULE} --out ${WORK}/alone.png --set 39=nan"
  "--panel ${WORK}/panel.png --set 39=nan ${MODULE}"
  "--batch ${WORK}/batch.txt")
foreach(case IN LISTS cases)
  separate_arguments(args UNIX_COMMAND "${case}")
  execute_process(COMMAND ${RUN} ${BENCH} render ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(expected "cannot use this module or file: faultygauge element [0-9]+ \\(needle\\) value_callback crashed: [^\n]* at faultygauge\\.gau\\+0x[0-9a-f]+")
  if(NOT rc EQUAL 1 OR NOT err MATCHES "${expected}")
    message(FATAL_ERROR "render ${case}\nexited with ${rc}:\n${out}${err}")
  endif()
endforeach()
file(GLOB written ${WORK}/*.png)
if(written)
  message(FATAL_ERROR "a render whose module crashed wrote ${written}")
endif()
