# Runs the built bench with wrong arguments, unusable files and good ones,
# and requires each documented exit code: 0 done, 1 cannot use this module
# or file, 2 wrong arguments. A failed `render --frames` must leave no folder.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULE=<a shipped .gau> -DWORK=<scratch dir>
#         -P expect_exits.cmake
get_filename_component(module_dir ${MODULE} DIRECTORY)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/nan.txt "t=0 set 61=1\nt=nan set 61=2\n")
file(WRITE ${WORK}/inf-ramp.txt "t=0 ramp 61=1 over inf\n")
file(WRITE ${WORK}/short.txt "t=0 set 61=1\nt=1 end\n")

set(cases
  "2|validate ${MODULE} --rounds -1"
  "2|validate ${MODULE} --cycles -1"
  "2|validate ${MODULE} --rounds 4294967296"
  "2|bench ${MODULE} --frames -1"
  "2|bench ${MODULE} --frames 1e3"
  "2|bench ${MODULE} --fps 0"
  "2|render ${MODULE} --out ${WORK}/x.png --set 99999999999=1"
  "2|inspect"
  "2|frob"
  "1|inspect ${WORK}/missing.gau"
  "1|bench ${MODULE} --script ${WORK}/nan.txt --no-draw"
  "1|bench ${WORK}/missing.gau --frames 2 --no-draw"
  "1|render --frames ${WORK}/nan.txt --out-dir ${WORK}/frames-nan ${MODULE}"
  "1|render --frames ${WORK}/inf-ramp.txt --out-dir ${WORK}/frames-inf ${MODULE}"
  "1|render --frames ${WORK}/short.txt --out-dir ${WORK}/frames-missing ${WORK}/missing.gau"
  "0|--version"
  "0|inspect --help"
  "0|inspect ${module_dir}/navdis?.gau"
  "0|render --frames ${WORK}/short.txt --out-dir ${WORK}/frames ${MODULE}"
  "0|bench ${MODULE} --script ${WORK}/short.txt --fps 2 --frames 2")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 expected)
  list(GET parts 1 line)
  separate_arguments(args UNIX_COMMAND "${line}")
  execute_process(COMMAND ${RUN} ${BENCH} ${args} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL expected)
    message(FATAL_ERROR "gaugebench ${line}\nexited with ${rc}, not ${expected}:\n${out}${err}")
  endif()
  if(expected EQUAL 2 AND NOT err MATCHES "usage: gaugebench")
    message(FATAL_ERROR "gaugebench ${line}\ngave no usage message:\n${err}")
  endif()
  if(expected EQUAL 1 AND NOT err MATCHES "cannot use this module or file: ")
    message(FATAL_ERROR "gaugebench ${line}\ndid not say why it cannot go on:\n${err}")
  endif()
endforeach()
foreach(folder frames-nan frames-inf frames-missing)
  if(EXISTS ${WORK}/${folder})
    message(FATAL_ERROR "a failed render --frames made ${WORK}/${folder}")
  endif()
endforeach()
if(NOT EXISTS ${WORK}/frames/frame-0001.png)
  message(FATAL_ERROR "render --frames wrote no frames")
endif()
