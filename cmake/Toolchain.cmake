# Compiler settings shared by every target of the project.

find_program(CCACHE_PROGRAM ccache)
if(CCACHE_PROGRAM)
  set(CMAKE_C_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${CCACHE_PROGRAM})
endif()

add_compile_options(-Wall -Wextra -Werror -fno-strict-aliasing)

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
