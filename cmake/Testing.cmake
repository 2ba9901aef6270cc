# kq_add_tests(NAME SOURCES ... LIBS ... [LEAKS KIND...] [LOCK NAME] [SHARDS N]
#              [SECONDS S] [OWN_PCH] [FULL_DEBUG_INFO]): one GoogleTest program
# per folder, with the test environment of TestEnvironment.cpp; LEAKS as for
# kq_leak_suppressions; LOCK a resource its tests hold one at a time; SECONDS
# about how long the program runs, where that is long (CTest starts the
# longest first, so that they do not end a parallel run alone); SHARDS and
# OWN_PCH and FULL_DEBUG_INFO as below.
include(CTest)
find_package(GTest REQUIRED)

# The test programs' own sources carry line tables only (-g1): their call
# stacks and the sanitizers' reports still name functions and source lines,
# and at -O3 they compile in about a third less time than with full debug
# information. The libraries and programs they test keep full debug
# information (Toolchain.cmake), and so does a test program that reads its
# own variables and types (FULL_DEBUG_INFO: the crash layer's tests);
# KQ_TEST_FULL_DEBUG_INFO gives it to every test program, for a debugger.
set(KQ_TEST_OPTIONS -g1)
if(KQ_TEST_FULL_DEBUG_INFO)
  set(KQ_TEST_OPTIONS)
endif()
# The test programs' own sources are optimised less than the code they test,
# which keeps its level (-O3 in a Release build): in the AddressSanitizer
# build not at all, which halves their compile while the sanitizers check them
# no less; elsewhere at -O1, which takes about 40 % less time than -O3 for a
# batch of test sources and still optimises the library templates they
# instantiate.
if(KQ_SANITIZE)
  list(APPEND KQ_TEST_OPTIONS -O0)
else()
  list(APPEND KQ_TEST_OPTIONS -O1)
endif()

# Every test program reads GoogleTest and the common standard headers from
# one precompiled header: parsing gtest.h alone costs about two seconds of
# each test source's compile. A program whose compile options differ from
# the shared header's (-fPIC, say) fails to build with -Winvalid-pch; it
# takes OWN_PCH and precompiles its own.
set(KQ_TEST_PCH_HEADERS
    <gtest/gtest.h> <algorithm> <cmath> <cstdint> <cstdio> <cstdlib> <cstring>
    <filesystem> <fstream> <functional> <map> <memory> <set> <sstream> <string>
    <thread> <vector>)
# The header's owner is a program of its own, so that it is compiled as the
# test programs are (-fPIE, not a library's -fPIC).
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/kq_test_pch.cpp
     CONTENT "// Owns the shared precompiled header of the test programs.\nint main() { return 0; }\n")
add_executable(kq_test_pch ${CMAKE_BINARY_DIR}/kq_test_pch.cpp)
target_link_libraries(kq_test_pch PRIVATE GTest::gtest)
target_compile_options(kq_test_pch PRIVATE ${KQ_TEST_OPTIONS})
set_target_properties(kq_test_pch PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/CMakeFiles)
target_precompile_headers(kq_test_pch PRIVATE ${KQ_TEST_PCH_HEADERS})

function(kq_add_tests name)
  cmake_parse_arguments(T "OWN_PCH;FULL_DEBUG_INFO" "LOCK;SHARDS;SECONDS" "SOURCES;LIBS;LEAKS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/TestEnvironment.cpp)
  # The source tree for a program run by hand from any folder (CTest sets
  # KQ_SOURCE_DIR itself); kept out of the precompiled header, whose macros
  # it would change.
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/cmake/TestEnvironment.cpp TARGET_DIRECTORY ${name}
               PROPERTY COMPILE_DEFINITIONS KQ_TEST_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/cmake/TestEnvironment.cpp TARGET_DIRECTORY ${name}
               PROPERTY SKIP_PRECOMPILE_HEADERS ON)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(options ${KQ_TEST_OPTIONS})
  if(T_FULL_DEBUG_INFO)
    list(REMOVE_ITEM options -g1)
    set(T_OWN_PCH ON)  # the shared header was compiled with -g1
  endif()
  target_compile_options(${name} PRIVATE ${options})
  if(T_OWN_PCH)
    target_precompile_headers(${name} PRIVATE ${KQ_TEST_PCH_HEADERS})
  else()
    target_precompile_headers(${name} REUSE_FROM kq_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  # LOCK names a resource (a fixed port, say) that no two tests holding it
  # use at once.
  set(properties)
  if(T_LOCK)
    set(properties RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_SECONDS)
    list(APPEND properties COST ${T_SECONDS})
  endif()
  # CTest runs the program as one process, or as SHARDS processes that each
  # run every SHARDS-th case (GoogleTest's sharding), named NAME/INDEX: one
  # start of the program and its libraries for all its cases. The output
  # names every case as it starts ("[ RUN      ]"), so a failing or crashing
  # case is named in what --output-on-failure shows.
  if(NOT T_SHARDS)
    set(T_SHARDS 1)
  endif()
  math(EXPR last "${T_SHARDS} - 1")
  foreach(shard RANGE ${last})
    set(test ${name})
    if(T_SHARDS GREATER 1)
      set(test ${name}/${shard})
    endif()
    add_test(NAME ${test} COMMAND ${name} --gtest_color=no
             WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
    set_tests_properties(${test} PROPERTIES
        ENVIRONMENT "KQ_SOURCE_DIR=${CMAKE_SOURCE_DIR};GTEST_TOTAL_SHARDS=${T_SHARDS};GTEST_SHARD_INDEX=${shard}"
        ${properties})
  endforeach()
  if(T_LEAKS)
    kq_leak_suppressions(${name} ${T_LEAKS})
  endif()
endfunction()

# kq_leak_suppressions(TARGET KIND...): the leak check of the program TARGET
# leaves out what the named libraries keep of their own until the process
# ends, so that a plain ctest run of a sanitizer build passes: python (the
# embedded interpreter, for every program that starts it), gl (the OpenGL
# driver stack, for every program that makes a context). The lists are in
# cmake/LeakSuppressions.cpp.
function(kq_leak_suppressions target)
  target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/LeakSuppressions.cpp)
  foreach(kind ${ARGN})
    string(TOUPPER ${kind} kind)
    target_compile_definitions(${target} PRIVATE KQ_LEAKS_${kind})
  endforeach()
endfunction()
