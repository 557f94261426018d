# Draws three pictures with one `render --batch` and each with a render of
# its own, and requires the same files byte for byte; a batch with a
# malformed line or a missing module exits with 1 and writes nothing. The
# modules are the first five of the gauge manifest.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DOUT=<dir> -DMANIFEST=<gauges.json> -P batch_previews.cmake
file(REMOVE_RECURSE ${OUT})
file(MAKE_DIRECTORY ${OUT}/batch ${OUT}/alone)
get_filename_component(m ${MANIFEST} DIRECTORY)
file(READ ${MANIFEST} manifest)
set(g)
foreach(i RANGE 4)
  string(JSON module GET "${manifest}" gauges ${i} module)
  list(APPEND g ${m}/${module})
endforeach()
list(GET g 0 g0)
list(GET g 1 g1)
list(GET g 2 g2)
list(GET g 3 g3)
list(GET g 4 g4)
set(first 81=90 854=45 40=60 107=120 39=200 41=-40 31=12.35)
set(second 3=10 4=42 5=30 336=3.5)
set(panel 78=2 80=10 61=250)
list(JOIN first " " first_words)
list(JOIN second " " second_words)
list(JOIN panel " " panel_words)
file(WRITE ${OUT}/previews.txt
  "# two gauges and a panel\n"
  "gauge ${OUT}/batch/first.png ${g0} ${first_words}\n"
  "gauge ${OUT}/batch/second.png ${g1} ${second_words}\n"
  "panel ${OUT}/batch/panel.png ${g2} ${g3} ${g4} ${panel_words}\n")

# --set for each TOKEN=VALUE of a list.
function(sets_of out)
  set(sets)
  foreach(assignment IN LISTS ARGN)
    list(APPEND sets --set ${assignment})
  endforeach()
  set(${out} ${sets} PARENT_SCOPE)
endfunction()

function(run)
  execute_process(COMMAND ${RUN} ${BENCH} render ${ARGN} RESULT_VARIABLE rc ERROR_VARIABLE err OUTPUT_QUIET)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

run(--batch ${OUT}/previews.txt)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "render --batch exited with ${rc}: ${err}")
endif()
sets_of(first_sets ${first})
sets_of(second_sets ${second})
sets_of(panel_sets ${panel})
run(${g0} --out ${OUT}/alone/first.png ${first_sets})
run(${g1} --out ${OUT}/alone/second.png ${second_sets})
run(--panel ${OUT}/alone/panel.png ${panel_sets} ${g2} ${g3} ${g4})
foreach(picture first second panel)
  file(SHA256 ${OUT}/batch/${picture}.png a)
  file(SHA256 ${OUT}/alone/${picture}.png b)
  if(NOT a STREQUAL b)
    message(FATAL_ERROR "${picture}.png from the batch differs from the one drawn alone")
  endif()
endforeach()

foreach(bad "gauge ${OUT}/bad/a.png ${g0}\ngauge ${OUT}/bad/b.png ${g0} 81=north\n"
            "gauge ${OUT}/bad/a.png ${g0}\ngauge ${OUT}/bad/b.png ${m}/nosuchgauge.gau\n")
  file(REMOVE_RECURSE ${OUT}/bad)
  file(MAKE_DIRECTORY ${OUT}/bad)
  file(WRITE ${OUT}/bad.txt "${bad}")
  run(--batch ${OUT}/bad.txt)
  file(GLOB written ${OUT}/bad/*)
  if(NOT rc EQUAL 1 OR NOT err MATCHES "line 2" OR written)
    message(FATAL_ERROR "a bad batch exited with ${rc}, wrote '${written}': ${err}")
  endif()
endforeach()
