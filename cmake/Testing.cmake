# kq_add_tests(NAME SOURCES ... LIBS ... [LEAKS KIND...] [LOCK NAME]): one GoogleTest
# program per folder, with the test environment of TestEnvironment.cpp; LEAKS
# as for kq_leak_suppressions; LOCK a resource its tests hold one at a time.
include(CTest)
find_package(GTest REQUIRED)
include(GoogleTest)

function(kq_add_tests name)
  cmake_parse_arguments(T "" "LOCK" "SOURCES;LIBS;LEAKS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/TestEnvironment.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  # LOCK names a resource (a fixed port, say) that no two tests holding it
  # use at once.
  set(lock)
  if(T_LOCK)
    set(lock RESOURCE_LOCK ${T_LOCK})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ENVIRONMENT "KQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}" ${lock})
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
