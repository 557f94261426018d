# The native bench: the bench for Linux x86-64 built with the host's g++,
# modules run in the emulated x86 machine (gaugeHost/emulated) instead of
# Wine. Configured by the cross build (add_native_build, CMakeLists.txt)
# into native/ of its build, from the same CMakeLists.txt files as the
# Windows bench; each picks its Windows or its native files by WIN32.
#   GAUGE_CROSS_BUILD_DIR  the cross build, whose stand-in sound libraries
#                          the native bench loads into the machine
set(CMAKE_CXX_STANDARD 20)
set(CMAKE_CXX_STANDARD_REQUIRED ON)
set(CMAKE_CXX_EXTENSIONS OFF)
if(NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE RelWithDebInfo)
endif()
# The bench's code as in the Windows build: no exceptions but where a file
# asks for them, no RTTI.
add_compile_options(
  $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions>
  $<$<COMPILE_LANGUAGE:CXX>:-fno-rtti>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wall>
  $<$<COMPILE_LANGUAGE:C,CXX>:-Wextra>
  $<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>)
# A module's addresses are host addresses too (the machine's memory is
# mapped at the same numbers, below 4 GiB): nothing of the bench itself may
# lie there, so it is a position-independent executable, loaded high.
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_link_options(-pie)

option(GAUGE_BUILD_TESTS "Build the native bench's own tests" ON)

# The emulated machine, the host layer and the rules on it, and the
# FreeType text (nativeText); its own tests are built by its own project
# (add_native_build emulated_native).
add_subdirectory(gaugeHost/emulated EXCLUDE_FROM_ALL)

add_subdirectory(bench)

# The bench looks for its stand-in sound libraries beside itself, as the
# Windows bench does: the cross build's.
if(GAUGE_CROSS_BUILD_DIR)
  file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  file(CREATE_LINK ${GAUGE_CROSS_BUILD_DIR}/bench/sound ${CMAKE_BINARY_DIR}/bench/sound SYMBOLIC)
endif()
