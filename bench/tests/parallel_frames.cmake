# Renders the first seconds of the scripted flight twice, one file after
# another (--jobs 1) and on several threads (--jobs 6), and requires the
# same files, byte for byte; then that a frame that cannot be written gives
# exit code 1 and a message, not a hang.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DSCRIPT=<flight> -DOUT=<dir> -DMODULES=<a;b;...> -P parallel_frames.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT})
# The flight's first 20 seconds: run-up and the start of the take-off roll.
file(STRINGS ${SCRIPT} lines)
set(short "")
foreach(line IN LISTS lines)
  if(line MATCHES "^t=([0-9]+)" AND CMAKE_MATCH_1 LESS 20)
    string(APPEND short "${line}\n")
  endif()
endforeach()
string(APPEND short "t=20 end\n")
file(WRITE ${OUT}/flight.txt "${short}")

foreach(jobs 1 6)
  execute_process(
    COMMAND ${RUN} ${BENCH} render --frames ${OUT}/flight.txt --out-dir ${OUT}/jobs${jobs} --fps 2 --jobs ${jobs} ${MODULES}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "render --jobs ${jobs} exited with ${rc}: ${err}")
  endif()
endforeach()
file(GLOB serial RELATIVE ${OUT}/jobs1 ${OUT}/jobs1/*.png)
file(GLOB parallel RELATIVE ${OUT}/jobs6 ${OUT}/jobs6/*.png)
list(LENGTH serial count)
if(NOT count EQUAL 41 OR NOT serial STREQUAL parallel)
  message(FATAL_ERROR "expected frame-0000.png to frame-0040.png both ways, got ${count} and ${parallel}")
endif()
foreach(frame IN LISTS serial)
  file(SHA256 ${OUT}/jobs1/${frame} a)
  file(SHA256 ${OUT}/jobs6/${frame} b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${frame} differs between --jobs 1 and --jobs 6")
  endif()
endforeach()

# A directory where frame 3 should go: that frame cannot be written, and
# render says so and exits with 1 instead of waiting for it.
file(MAKE_DIRECTORY ${OUT}/blocked/frame-0003.png)
execute_process(
  COMMAND ${RUN} ${BENCH} render --frames ${OUT}/flight.txt --out-dir ${OUT}/blocked --fps 2 --jobs 6 ${MODULES}
  RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot write [^\n]*frame-0003.png")
  message(FATAL_ERROR "render with an unwritable frame exited with ${rc}: ${err}")
endif()
