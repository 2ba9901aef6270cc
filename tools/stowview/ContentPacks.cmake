# The build step content_packs: copies content/ as Content/ into a staging
# game folder, with the files the build drew (GENERATED, optional) over it,
# packs it with Stowview and puts korvath1.pak beside bin/, where the engine
# mounts its packs. Any failure fails the build.
#   cmake -DSTOWVIEW=... -DCONTENT=... [-DGENERATED=...] -DSTAGING=... -DOUTPUT=... -P ContentPacks.cmake
foreach(var STOWVIEW CONTENT STAGING OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "content_packs: ${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGING})
file(MAKE_DIRECTORY ${STAGING}/Content)
file(COPY ${CONTENT}/ DESTINATION ${STAGING}/Content)
if(GENERATED AND IS_DIRECTORY ${GENERATED})
  file(COPY ${GENERATED}/ DESTINATION ${STAGING}/Content)
endif()

execute_process(COMMAND ${STOWVIEW} -nogui -compress -gamepath:${STAGING}
                RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "content_packs: Stowview failed (${result}):\n${errors}${output}")
endif()
file(COPY_FILE ${STAGING}/korvath1.pak ${OUTPUT} RESULT copied)
if(NOT copied EQUAL 0)
  message(FATAL_ERROR "content_packs: ${copied}")
endif()
