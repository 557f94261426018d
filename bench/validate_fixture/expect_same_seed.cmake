# Runs `validate` on the fault fixture twice with one seed and once with
# another: the same seed must print the same report, another seed another.
#   cmake -DRUN=<emulator> -DBENCH=<gaugebench.exe> -DMODULE=<faultygauge.gau> -P expect_same_seed.cmake
foreach(run first again other)
  set(seed 7)
  if(run STREQUAL "other")
    set(seed 8)
  endif()
  execute_process(COMMAND ${RUN} ${BENCH} validate ${MODULE} --rounds 20 --cycles 2 --seed ${seed}
                  OUTPUT_VARIABLE out_${run} RESULT_VARIABLE rc)
endforeach()
if(NOT out_first STREQUAL out_again)
  message(FATAL_ERROR "the same seed gave two reports:\n${out_first}\n---\n${out_again}")
endif()
if(out_first STREQUAL out_other)
  message(FATAL_ERROR "seeds 7 and 8 gave the same report")
endif()
