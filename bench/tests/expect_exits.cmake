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
# Inputs that are not what they claim: an endless device, a pipe nobody
# writes, a file far beyond the script limit, a number with a NUL in it.
execute_process(COMMAND mkfifo ${WORK}/fifo.txt)
execute_process(COMMAND truncate -s 5M ${WORK}/huge.txt)
execute_process(COMMAND printf "t=0 set 61=1\\0005\\n" OUTPUT_FILE ${WORK}/nul.txt)
file(WRITE ${WORK}/file.txt "a file, not a folder\n")
# File names beyond ASCII, for modules, scripts and output alike.
file(COPY_FILE ${MODULE} "${WORK}/späed.gau")
file(COPY_FILE ${WORK}/short.txt "${WORK}/flüg.txt")
# Module lists for a command line that would be too long for Windows.
file(WRITE ${WORK}/modules.txt "# two modules\n${MODULE}\r\n\n${WORK}/späed.gau\n")
file(MAKE_DIRECTORY ${WORK}/no-modules)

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
  "1|render --frames /dev/zero --out-dir ${WORK}/frames-zero ${MODULE}"
  "1|render --frames ${WORK}/fifo.txt --out-dir ${WORK}/frames-fifo ${MODULE}"
  "1|render --frames ${WORK}/huge.txt --out-dir ${WORK}/frames-huge ${MODULE}"
  "1|render --frames ${WORK} --out-dir ${WORK}/frames-folder ${MODULE}"
  "1|render --frames ${WORK}/nul.txt --out-dir ${WORK}/frames-nul ${MODULE}"
  "1|render --batch /dev/zero"
  "1|bench ${MODULE} --script ${WORK}/huge.txt --no-draw"
  "1|render ${MODULE} --out /dev/full"
  "1|render ${MODULE} --out ${WORK}/file.txt/x.png"
  "1|render --panel /dev/full ${MODULE}"
  "0|render ${WORK}/späed.gau --out ${WORK}/bild-ä.png"
  "0|render --frames ${WORK}/flüg.txt --out-dir ${WORK}/frames-ü ${WORK}/späed.gau"
  "1|render --panel ${WORK}/list-missing.png @${WORK}/missing.txt"
  "1|render --panel ${WORK}/list-empty.png ${WORK}/no-modules"
  "0|render --panel ${WORK}/list.png @${WORK}/modules.txt"
  "0|render --panel ${WORK}/folder.png ${module_dir}"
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
# What cannot reach its file fails, standard output included.
execute_process(COMMAND ${RUN} ${BENCH} inspect --json ${MODULE} OUTPUT_FILE /dev/full ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT err MATCHES "cannot write the standard output")
  message(FATAL_ERROR "inspect into a full disk exited with ${rc}:\n${err}")
endif()
foreach(folder frames-nan frames-inf frames-missing frames-zero frames-fifo frames-huge frames-folder frames-nul)
  if(EXISTS ${WORK}/${folder})
    message(FATAL_ERROR "a failed render --frames made ${WORK}/${folder}")
  endif()
endforeach()
foreach(made frames/frame-0001.png bild-ä.png frames-ü/frame-0001.png list.png folder.png)
  if(NOT EXISTS "${WORK}/${made}")
    message(FATAL_ERROR "render wrote no ${made}")
  endif()
endforeach()
