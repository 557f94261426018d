# Draws three pictures with one `render --batch` and each with a render of
# its own, and requires the same files byte for byte; a batch with a
# malformed line or a missing module exits with 1 and writes nothing.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DOUT=<dir> -DMODULE_DIR=<dir> -P batch_previews.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/batch ${OUT}/alone)
set(m ${MODULE_DIR})
file(WRITE ${OUT}/previews.txt
  "# two gauges and a panel\n"
  "gauge ${OUT}/batch/navdisc.png ${m}/navdisc.gau 81=90 854=45 40=60 107=120 39=200 41=-40 31=12.35\n"
  "gauge ${OUT}/batch/timepiece.png ${m}/timepiece.gau 3=10 4=42 5=30 336=3.5\n"
  "panel ${OUT}/batch/panel.png ${m}/horizonball.gau ${m}/landcue.gau ${m}/speeddial.gau 78=2 80=10 61=250\n")

function(run)
  execute_process(COMMAND ${RUN} ${BENCH} render ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(--batch ${OUT}/previews.txt)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "render --batch exited with ${rc}: ${err}")
endif()
run(${m}/navdisc.gau --out ${OUT}/alone/navdisc.png --set 81=90 --set 854=45 --set 40=60 --set 107=120
    --set 39=200 --set 41=-40 --set 31=12.35)
run(${m}/timepiece.gau --out ${OUT}/alone/timepiece.png --set 3=10 --set 4=42 --set 5=30 --set 336=3.5)
run(--panel ${OUT}/alone/panel.png --set 78=2 --set 80=10 --set 61=250 ${m}/horizonball.gau ${m}/landcue.gau
    ${m}/speeddial.gau)
foreach(picture navdisc timepiece panel)
  file(SHA256 ${OUT}/batch/${picture}.png a)
  file(SHA256 ${OUT}/alone/${picture}.png b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${picture}.png from the batch differs from the one drawn alone")
  endif()
endforeach()

foreach(bad "gauge ${OUT}/bad/a.png ${m}/navdisc.gau\ngauge ${OUT}/bad/b.png ${m}/navdisc.gau 81=north\n"
            "gauge ${OUT}/bad/a.png ${m}/navdisc.gau\ngauge ${OUT}/bad/b.png ${m}/nosuchgauge.gau\n")
  file(REMOVE_RECURSE ${OUT}/bad)
  file(MAKE_DIRECTORY ${OUT}/bad)
  file(WRITE ${OUT}/bad.txt "${bad}")
  run(--batch ${OUT}/bad.txt)
  file(GLOB written ${OUT}/bad/*)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "line 2" OR written)
    message(FATAL_ERROR "a bad batch exited with ${rc}, wrote '${written}': ${err}")
  endif()
endforeach()
