# Runs `validate` on the faulty fixture module and requires that it survives
# the crash and the trap call, fails with exit code 1, and names every fault
# the fixture carries.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULE=<faultygauge.gau> -P expect_faults.cmake
execute_process(
  COMMAND ${RUN} ${BENCH} validate ${MODULE} --rounds 30 --cycles 3
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "validate exited with ${rc}, not 1")
endif()
set(expected
  "FAIL  every bitmap an element draws[^\n]*\n[^\n]*element 0 \\(static image\\) bitmap 256 is missing"
  "FAIL  needle scale counts[^\n]*\n[^\n]*element 1 \\(needle\\) scale table has 1 point"
  "element 1 \\(needle\\) value_callback crashed: access violation writing 0x00000000 at faultygauge.gau"
  "element 5 \\(needle\\) value_callback called host table slot 5"
  "element 2 \\(needle\\) value_callback left 4 bytes of its arguments on the stack"
  "element 3 \\(needle\\) value_callback changed the image_flags of element 1 \\(needle\\)"
  "element 3 \\(needle\\) value_callback did not set bit 2"
  "element 6 \\(string\\) value_callback left no NUL inside the 256-byte buffer"
  "element 6 \\(string\\) value_callback wrote outside the text buffer"
  "element 4 \\(needle\\) value_callback wrote \\.data\\+"
  "mouse area 1 returned 1, not 0"
  "mouse area 1 made 2 host calls, not one sendEvent"
  "service code 7 changed \\.data\\+"
  "after shutdown it holds [0-9]+ references, not 0"
  "a cycle left the sound library loaded"
  "\n[0-9]+ passed, [1-9][0-9]* failed\n")
foreach(pattern IN LISTS expected)
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "validate did not report: ${pattern}")
  endif()
endforeach()
