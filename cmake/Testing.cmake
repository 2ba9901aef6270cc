# kq_add_tests(NAME SOURCES ... LIBS ...): one GoogleTest program per folder,
# with the test environment of TestEnvironment.cpp.
include(CTest)
find_package(GTest REQUIRED)
include(GoogleTest)

function(kq_add_tests name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES} ${CMAKE_SOURCE_DIR}/cmake/TestEnvironment.cpp)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests/bin)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/tests
                       PROPERTIES ENVIRONMENT "KQ_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()
