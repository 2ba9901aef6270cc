# The layering check, run as a test:
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckLayering.cmake
# The lower folders (base/, bundlo/, platform/) must include nothing of the
# engine core or of a subsystem above it. Fails with the offending lines.
set(KQ_LOWER_FOLDERS base bundlo platform)
set(KQ_UPPER_FOLDERS engine render input ui script OdeExtension terrain game net sound effects tools launcher)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR is not set")
endif()
list(JOIN KQ_UPPER_FOLDERS "|" upper)
# An include of "engine/...", <engine/...> or "../engine/..." (a folder of
# platform/ of the same name, such as platform/net/, is no match).
set(pattern "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\./)*(${upper})/")

set(violations "")
foreach(folder ${KQ_LOWER_FOLDERS})
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp ${SOURCE_DIR}/${folder}/*.inl
       ${SOURCE_DIR}/${folder}/*.c ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${file} lines REGEX "${pattern}")
    foreach(line ${lines})
      file(RELATIVE_PATH name ${SOURCE_DIR} ${file})
      string(STRIP "${line}" line)
      string(APPEND violations "  ${name}: ${line}\n")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "base/, bundlo/ and platform/ include folders above them:\n${violations}")
endif()
message(STATUS "layering holds: base/, bundlo/ and platform/ include nothing above them")
