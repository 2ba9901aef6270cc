# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Werror -fno-strict-aliasing)

# A unity build compiles a target's sources in batches, one translation unit
# a batch: the headers they share are read and their templates instantiated
# once a batch, not once a file, which more than halves the build's processor
# time. Files that set compile options of their own are compiled alone, as
# CMake does. g++ warns of a type with a base in an anonymous namespace
# unless it is in the main file, which an included source never is.
if(KQ_UNITY)
  set(CMAKE_UNITY_BUILD ON)
  set(CMAKE_UNITY_BUILD_BATCH_SIZE 16)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    add_compile_options(-Wno-subobject-linkage)
  endif()
endif()

# Every build type carries debug information: the crash log, the exception
# report and the call stacks of ERROR log lines name functions and source
# lines and describe variables from it. It does not change the code; a
# packager strips it into a separate file as usual.
add_compile_options(-g)

# g++ 12 reports -Wrestrict, -Wstringop-overflow, -Wstringop-overread and
# -Warray-bounds inside libstdc++ when it inlines std::string's operator+,
# std::copy into a std::vector and std::vector::insert at -O3 (e.g.
# "accessing 9223372036854775810 or more bytes ... may overlap", "offset 2 is
# out of the bounds [0, 2]", "reading 1 or more bytes from a region of size 0"
# in __builtin_memmove), where no overlap, overflow or overread can happen.
# These four are silenced for g++ 12 only; every other warning stays an error,
# and clang still reports the ones it knows.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options(-Wno-restrict -Wno-stringop-overflow -Wno-stringop-overread -Wno-array-bounds)
endif()

if(KQ_SANITIZE)
  # -O1 keeps the sanitizer run fast; the pooled allocator passes every block
  # straight to malloc so that ASan sees each one.
  add_compile_options(-O1 -g -fno-omit-frame-pointer
                      -fsanitize=address,undefined -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_compile_definitions(HEAPWARDEN_PASSTHROUGH=1)
endif()

if(KQ_TSAN)
  # ThreadSanitizer for the code with threads of its own; the pooled
  # allocator passes every block to malloc, as in the other sanitizer build.
  add_compile_options(-O1 -g -fno-omit-frame-pointer -fsanitize=thread)
  add_link_options(-fsanitize=thread)
  add_compile_definitions(HEAPWARDEN_PASSTHROUGH=1)
endif()

# kq_sanitizer_defaults(): in the sanitizer build, every program the build
# makes (the launchers, the tools, the test programs and the children they
# start, the fuzz targets, the build's own helpers) carries the runtime's
# defaults of SanitizerDefaults.cpp, so that a program run by hand, by CTest,
# by a test or as a fuzzer runs alike. Called once, after every folder is
# added; the source is compiled once for all of them.
function(kq_sanitizer_defaults)
  if(NOT KQ_SANITIZE)
    return()
  endif()
  add_library(kq_sanitizer_defaults OBJECT ${CMAKE_SOURCE_DIR}/cmake/SanitizerDefaults.cpp)
  set_target_properties(kq_sanitizer_defaults PROPERTIES UNITY_BUILD OFF)
  set(dirs ${CMAKE_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target ${targets})
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:kq_sanitizer_defaults>)
      endif()
    endforeach()
  endwhile()
endfunction()
