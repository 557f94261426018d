# The release folder as build steps, each with its inputs declared, so that
# `cmake --build BUILD --target dist` (build.sh) redoes only what changed:
#
#   the modules and gauges.json      copied from the build
#   <gauge>-<state>.png, per gauge   one `render --batch` of that gauge's previews
#   panel.png, panel.json            the panel sheet, and where each gauge lies on it
#   facts, per gauge                 what inspect tells of it (datasheets.py --observe)
#   <gauge>.md, index.md             the datasheets, from the facts
#   flight.webp                      the scripted flight on the panel, animated
#   bench/, workbench/, documents    staged beside the modules (README, CHANGES,
#                                    LICENSE, THIRD-PARTY-NOTICES)
#   SHA256SUMS, the archive          of all of the above, and the archive's own checksum
#
# A change to one gauge's module redraws that gauge's previews and reads its
# facts again, then the sheet, the datasheets, the flight and the archive
# that hold it; a change to the bench redraws every picture. Nothing else
# runs. The gauge manifest (BUILD/modules/gauges.json) says what there is.

set(GAUGE_DIST_DIR ${PROJECT_SOURCE_DIR}/dist CACHE PATH "the release folder build.sh fills")
set(GAUGE_TOKENS ${PROJECT_SOURCE_DIR}/bench/tokens.json CACHE FILEPATH
    "the token table the datasheets name variables from")

# Runs tools/gauge_manifest.py QUERY on the manifest; its lines into `out`.
function(_release_manifest_lines query out)
  execute_process(COMMAND python3 ${PROJECT_SOURCE_DIR}/tools/gauge_manifest.py ${query}
                          ${CMAKE_BINARY_DIR}/modules/gauges.json
                  OUTPUT_VARIABLE text RESULT_VARIABLE failed OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(failed)
    message(FATAL_ERROR "the gauge manifest cannot be read for the release steps")
  endif()
  string(REPLACE ";" "\\;" text "${text}")
  string(REPLACE "\n" ";" lines "${text}")
  set(${out} "${lines}" PARENT_SCOPE)
endfunction()

# The modules and the manifest, copied with their dates, so that a module
# built again with the same bytes still counts as changed but an untouched
# one never does.
function(_release_copies dist gauges)
  foreach(gauge IN LISTS gauges)
    add_custom_command(OUTPUT ${dist}/${gauge}.gau
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
      COMMAND cp -p $<TARGET_FILE:${gauge}> ${dist}/${gauge}.gau
      DEPENDS ${gauge} VERBATIM)
  endforeach()
  add_custom_command(OUTPUT ${dist}/gauges.json
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}
    COMMAND cp -p ${CMAKE_BINARY_DIR}/modules/gauges.json ${dist}/gauges.json
    DEPENDS ${CMAKE_BINARY_DIR}/modules/gauges.json VERBATIM)
endfunction()

# One `render --batch` per gauge for its previews, and one for the sheet.
# Each batch file is rewritten only when its lines change.
function(_release_pictures dist work gauges bench out_pictures)
  _release_manifest_lines(previews previews)
  set(pictures)
  foreach(gauge IN LISTS gauges)
    set(lines "")
    set(outputs)
    foreach(line IN LISTS previews)
      string(REPLACE "\t" ";" fields "${line}")
      list(POP_FRONT fields name state)
      if(NOT name STREQUAL gauge)
        continue()
      endif()
      list(JOIN fields " " values)
      string(APPEND lines "gauge ${dist}/preview/${gauge}-${state}.png ${dist}/${gauge}.gau ${values}\n")
      list(APPEND outputs ${dist}/preview/${gauge}-${state}.png)
    endforeach()
    if(NOT outputs)
      continue()
    endif()
    file(CONFIGURE OUTPUT ${work}/${gauge}.previews CONTENT "${lines}")
    add_custom_command(OUTPUT ${outputs}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dist}/preview
      COMMAND ${bench} render --batch ${work}/${gauge}.previews
      DEPENDS gaugebench ${dist}/${gauge}.gau ${work}/${gauge}.previews
      COMMENT "Drawing the previews of ${gauge}" VERBATIM)
    list(APPEND pictures ${outputs})
  endforeach()
  _release_manifest_lines(panel panel)
  list(POP_FRONT panel state)
  string(REPLACE "\t" " " state "${state}")
  set(modules)
  foreach(gauge IN LISTS panel)
    list(APPEND modules ${dist}/${gauge}.gau)
  endforeach()
  list(JOIN modules " " words)
  # The batch line stands for what the sheet is drawn from; the sheet is
  # drawn with its places, which the bench takes from the layout it drew.
  file(CONFIGURE OUTPUT ${work}/panel.batch CONTENT "panel ${dist}/panel.png ${words} ${state}\n")
  string(REPLACE " " ";" assignments "${state}")
  set(sets)
  foreach(assignment IN LISTS assignments)
    if(assignment)
      list(APPEND sets --set ${assignment})
    endif()
  endforeach()
  add_custom_command(OUTPUT ${dist}/panel.png ${dist}/panel.json
    COMMAND ${bench} render --panel ${dist}/panel.png --places ${dist}/panel.json ${sets} ${modules}
    DEPENDS gaugebench ${modules} ${work}/panel.batch
    COMMENT "Drawing the panel sheet and its places" VERBATIM)
  list(APPEND pictures ${dist}/panel.png ${dist}/panel.json)
  set(${out_pictures} ${pictures} PARENT_SCOPE)
endfunction()

# Each gauge's facts read by a step of its own, then every page from them.
function(_release_datasheets dist work gauges bench_env out_pages)
  set(script ${PROJECT_SOURCE_DIR}/tools/release/datasheets.py)
  set(facts)
  set(pages ${dist}/index.md)
  set(modules)
  foreach(gauge IN LISTS gauges)
    add_custom_command(OUTPUT ${work}/facts/${gauge}.json
      COMMAND ${bench_env} /usr/bin/python3 ${script} ${dist} --facts ${work}/facts --observe ${gauge}
      DEPENDS gaugebench ${dist}/${gauge}.gau ${dist}/gauges.json ${script}
      COMMENT "Reading the facts of ${gauge}" VERBATIM)
    list(APPEND facts ${work}/facts/${gauge}.json)
    list(APPEND pages ${dist}/${gauge}.md)
    list(APPEND modules ${dist}/${gauge}.gau)
  endforeach()
  set(areas ${PROJECT_SOURCE_DIR}/workbench/events.json)
  add_custom_command(OUTPUT ${pages}
    COMMAND /usr/bin/python3 ${script} ${dist} --release ${PROJECT_VERSION} --tokens ${GAUGE_TOKENS}
            --areas ${areas} --facts ${work}/facts
    DEPENDS ${facts} ${modules} ${dist}/gauges.json ${dist}/panel.json ${GAUGE_TOKENS} ${areas} ${script}
            ${work}/release-files
    COMMENT "Writing the datasheets" VERBATIM)
  set(${out_pages} ${pages} PARENT_SCOPE)
endfunction()

# The scripted flight on the panel, in panel order from its cruise state,
# one frame every four seconds of flight.
function(_release_flight dist work bench)
  set(flight ${PROJECT_SOURCE_DIR}/bench/flights/short-flight.txt)
  _release_manifest_lines(panel panel)
  list(POP_FRONT panel state)
  string(REPLACE "\t" ";" state "${state}")
  set(sets)
  foreach(assignment IN LISTS state)
    list(APPEND sets --set ${assignment})
  endforeach()
  set(modules)
  foreach(gauge IN LISTS panel)
    list(APPEND modules ${dist}/${gauge}.gau)
  endforeach()
  add_custom_command(OUTPUT ${dist}/flight.webp
    COMMAND rm -rf ${work}/flight
    COMMAND ${bench} render --frames ${flight} --out-dir ${work}/flight --fps 0.25 ${sets} ${modules}
    COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/tools/release/release.py flight ${work}/flight ${dist}/flight.webp
    COMMAND rm -rf ${work}/flight
    DEPENDS gaugebench ${modules} ${flight} ${PROJECT_SOURCE_DIR}/tools/release/release.py ${work}/release-files
    COMMENT "Animating the flight" VERBATIM)
endfunction()

# The bench, the stand-ins and the workbench beside the modules, then the
# checksums and the archive of everything.
function(_release_archive dist work release_files)
  set(release ${PROJECT_SOURCE_DIR}/tools/release/release.py)
  set(workbench)
  foreach(pattern IN ITEMS *.mjs *.cmd events.json package.json package-lock.json lib/* page/*)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/workbench/${pattern})
    list(APPEND workbench ${found})
  endforeach()
  add_custom_command(OUTPUT ${work}/staged
    COMMAND ${PROJECT_SOURCE_DIR}/tools/build/workbench-deps.sh
    COMMAND /usr/bin/python3 ${release} stage ${dist} ${CMAKE_BINARY_DIR} ${GAUGE_TOKENS} ${PROJECT_VERSION}
    COMMAND ${CMAKE_COMMAND} -E touch ${work}/staged
    DEPENDS gaugebench GaugeSound_full GaugeSound_noterminate ${GAUGE_TOKENS} ${release}
            ${PROJECT_SOURCE_DIR}/bench/flights/short-flight.txt ${PROJECT_SOURCE_DIR}/tools/release/docs/README.md
            ${PROJECT_SOURCE_DIR}/tools/release/docs/CHANGES.md ${PROJECT_SOURCE_DIR}/LICENSE
            ${PROJECT_SOURCE_DIR}/tools/release/notices.json ${workbench}
    COMMENT "Staging the bench and the workbench" VERBATIM)
  add_custom_command(OUTPUT ${dist}/SHA256SUMS
    COMMAND /usr/bin/python3 ${release} checksums ${dist}
    DEPENDS ${work}/staged ${release_files} ${work}/release-files ${release}
    COMMENT "Writing the checksums" VERBATIM)
  # The archive's entries are dated by the last commit: a new commit makes it again.
  add_custom_target(release_date
    COMMAND ${PROJECT_SOURCE_DIR}/tools/build/release-date.sh ${PROJECT_SOURCE_DIR} ${work}/release-date
    BYPRODUCTS ${work}/release-date VERBATIM)
  set(archive ${dist}/panelgauges-${PROJECT_VERSION}.zip)
  add_custom_command(OUTPUT ${archive} ${archive}.sha256
    COMMAND /usr/bin/python3 ${release} archive ${dist} ${PROJECT_VERSION}
    DEPENDS ${dist}/SHA256SUMS ${work}/release-date release_date
    COMMENT "Writing the archive" VERBATIM)
  set(release_archive ${archive} PARENT_SCOPE)
endfunction()

# The release holds exactly the gauges of the manifest: a module, picture or
# datasheet of a gauge (or a preview state) since removed goes, and so does
# the archive of an earlier version, which would sit beside this one.
function(_release_prune dist expected)
  file(GLOB present ${dist}/*.gau ${dist}/*.md ${dist}/preview/*.png ${dist}/panelgauges-*.zip ${dist}/panelgauges-*.zip.sha256)
  set(archive ${dist}/panelgauges-${PROJECT_VERSION}.zip)
  list(APPEND expected ${archive} ${archive}.sha256)
  list(REMOVE_ITEM present ${dist}/README.md ${dist}/CHANGES.md)  # staged with the bench
  foreach(file IN LISTS present)
    if(NOT file IN_LIST expected)
      file(REMOVE ${file})
    endif()
  endforeach()
endfunction()

# add_release(<gauge modules...>): the `dist` target.
function(add_release)
  set(dist ${GAUGE_DIST_DIR})
  set(work ${CMAKE_BINARY_DIR}/release)
  string(FIND "${dist}${CMAKE_BINARY_DIR}" " " blank)
  if(NOT blank EQUAL -1)
    message(WARNING "no dist target: the release folder and the build folder must not contain blanks")
    return()
  endif()
  file(MAKE_DIRECTORY ${dist}/preview ${work})
  set(bench_env env WINEPREFIX=${CMAKE_BINARY_DIR}/wineprefix GAUGEBENCH_EXE=$<TARGET_FILE:gaugebench>)
  set(bench ${bench_env} ${PROJECT_SOURCE_DIR}/tools/gaugebench)
  set(gauges ${ARGN})
  _release_copies(${dist} "${gauges}")
  _release_pictures(${dist} ${work} "${gauges}" "${bench}" pictures)
  set(outputs ${dist}/gauges.json ${pictures})
  foreach(gauge IN LISTS gauges)
    list(APPEND outputs ${dist}/${gauge}.gau)
  endforeach()
  if(NOT EXISTS ${GAUGE_TOKENS})
    # The release folder is left as it was.
    add_custom_target(dist
      COMMAND ${CMAKE_COMMAND} -E echo "no token table at ${GAUGE_TOKENS} (GAUGE_TOKENS names one): no release"
      COMMAND false VERBATIM)
    return()
  endif()
  set(pages ${dist}/index.md)
  foreach(gauge IN LISTS gauges)
    list(APPEND pages ${dist}/${gauge}.md)
  endforeach()
  _release_prune(${dist} "${outputs};${pages}")
  # Which files the release holds: when a gauge comes or goes, the steps
  # over all of them run again.
  list(JOIN outputs "\n" listed)
  file(CONFIGURE OUTPUT ${work}/release-files CONTENT "${listed}\n")
  _release_datasheets(${dist} ${work} "${gauges}" "${bench_env}" pages)
  _release_flight(${dist} ${work} "${bench}")
  _release_archive(${dist} ${work} "${outputs};${pages};${dist}/flight.webp")
  add_custom_target(dist DEPENDS ${outputs} ${pages} ${dist}/flight.webp ${dist}/SHA256SUMS ${release_archive}
                                 ${release_archive}.sha256)
endfunction()
