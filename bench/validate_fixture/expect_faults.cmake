# Runs `validate` on the fault fixtures and requires that it survives the
# crash and the trap call among them, fails with exit code 1, and that every
# rule of the rule library fails with the fault written for it below.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULES=<a.gau;b.gau;...> -DMANIFEST=<gauges.json>
#         -DRULES=<gaugeHost/rules/rules.cpp> -P expect_faults.cmake
cmake_policy(SET CMP0057 NEW)
execute_process(
  COMMAND ${RUN} ${BENCH} validate ${MODULES} --rounds 30 --cycles 3 --manifest ${MANIFEST}
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
message("${out}${err}")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "validate exited with ${rc}, not 1")
endif()

# rule id | a fault it must report (a regular expression)
set(expected
  "module.loads|cannot use .*notamodule\\.gau: the file is too small to be a module"
  "exports.linkage-and-import-table|names the library \"faultygauge\\.gau\", not \"brokengauge\\.gau\""
  "imports.system-libraries|imports (PSAPI|psapi)\\.(DLL|dll)"
  "records.fixed-words|GaugeHeader name is \"faultygauge\", not the file name \"brokengauge\""
  "records.pointers-inside-image|mouse area 1 callback \\(0x10\\) is not code inside the image"
  "chain.ends-root-first|the root is a needle, not a static image"
  "bitmaps.standard-format|element 0 \\(static image\\) bitmap 256 is missing"
  "scale.counts-within-tables|element 1 \\(needle\\) scale table has 1 point"
  "mouse.list-shape|the entry before the end is not kind 3"
  "calls.entry-and-module-functions|module_init, module_deinit or the entry point changed \\.data\\+"
  "service.stack-balanced|service code 10 called host slot"
  "values.survive-any-input|element 1 \\(needle\\) value_callback crashed: access violation writing 0x00000000 at faultygauge\\.gau\\+0x"
  "values.survive-any-input|element 5 \\(needle\\) value_callback called host table slot 5 \\(byte offset 20\\), which a module must never use at faultygauge\\.gau\\+0x"
  "values.stack-balanced|element 2 \\(needle\\) value_callback left 4 bytes of its arguments on the stack"
  "values.flag-conventions|element 3 \\(needle\\) value_callback changed the image_flags of element 1 \\(needle\\)"
  "values.flag-conventions|element 3 \\(needle\\) value_callback did not set bit 2"
  "values.text-in-buffer|element 6 \\(string\\) value_callback left no NUL inside the 256-byte buffer"
  "values.text-in-buffer|element 6 \\(string\\) value_callback wrote outside the text buffer"
  "values.write-own-element|element 4 \\(needle\\) value_callback wrote \\.data\\+"
  "values.no-host-calls|element 6 \\(string\\) value_callback sent event 0x10100"
  "values.selected-icons-exist|element 7 \\(icon\\) value selects image 1, but bitmap 257 is missing"
  "mouse.click-sends-one-event|mouse area 1 returned 1, not 0"
  "mouse.click-sends-one-event|mouse area 1 made 2 host calls, not one sendEvent"
  "service.other-codes-inert|service code 7 changed \\.data\\+"
  "sound.binds-library|makes no library call at initialisation: its sound binding is missing"
  "sound.no-binding|calls library functions at initialisation, though it has no sound binding"
  "sound.no-binding-no-library-calls|called a library function, though it has no sound binding"
  "sound.present|after shutdown it holds [0-9]+ references, not 0"
  "sound.absent|released a library it never had"
  "sound.appearing-later|once the library could be loaded it holds [0-9]+ references, not 1"
  "sound.without-terminate|after shutdown it holds [0-9]+ references, not 0"
  "sound.held-by-another-after-init|took a reference of its own on a library it found loaded"
  "sound.held-by-another-before-init|still holds [0-9]+ references after shutdown"
  "life.load-cycles|a cycle left the sound library loaded"
  "life.relocated|moved, result [0-9]+ was 1 instead of 0"
  "together.one-reference-each|faultygauge holds [0-9]+ references after initialisation, not 1"
  "together.library-lifetime|the sound library stays loaded after every module has shut down"
  "together.terminate-each|faultygauge called TerminateSounds 0 times at its shutdown, not 1"
  "together.same-results|faultygauge differs from its run alone")

set(covered)
foreach(row IN LISTS expected)
  string(FIND "${row}" "|" bar)
  string(SUBSTRING "${row}" 0 ${bar} id)
  math(EXPR start "${bar} + 1")
  string(SUBSTRING "${row}" ${start} -1 fault)
  string(REPLACE "." "\\." id_pattern "${id}")
  # The rule's FAIL line, then its indented faults, one of which must match.
  if(NOT out MATCHES "FAIL  [^\n]* \\[${id_pattern}\\]\n(          [^\n]*\n)*          [^\n]*${fault}")
    message(FATAL_ERROR "rule ${id} did not report: ${fault}")
  endif()
  list(APPEND covered ${id})
endforeach()

# Every rule of the library has its fault here.
file(STRINGS ${RULES} rule_lines REGEX "^ *{\"[a-z]+\\.[a-z-]+\",")
foreach(line IN LISTS rule_lines)
  string(REGEX MATCH "\"[a-z]+\\.[a-z-]+\"" quoted "${line}")
  string(REPLACE "\"" "" id "${quoted}")
  if(NOT id IN_LIST covered)
    message(FATAL_ERROR "rule ${id} has no fault in the fixture")
  endif()
endforeach()
if(NOT out MATCHES "\n[0-9]+ passed, [1-9][0-9]* failed\n")
  message(FATAL_ERROR "validate did not end with its count")
endif()
