# The layering check (cmake/CheckLayering.cmake) as tests: over the tree, over
# a small tree of the uses it allows, and over small trees that each break the
# rule once, which it must refuse with the offending line.
set(KQ_CHECK_LAYERING ${CMAKE_SOURCE_DIR}/cmake/CheckLayering.cmake)
set(KQ_LAYERING_TREES ${CMAKE_BINARY_DIR}/layering)
file(REMOVE_RECURSE ${KQ_LAYERING_TREES})

add_test(NAME Layering.IncludesRunDownTheFloors
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -P ${KQ_CHECK_LAYERING})

# Rows: the file and the include line it holds. Every row is allowed.
set(KQ_LAYERING_ALLOWED
    "platform/net/Good.cpp|#include <net/if.h>"
    "platform/os/Good.cpp|#include \"platform/window/Window.h\""
    "base/Good.cpp|#include \"platform/os/Os.h\""
    "engine/gdb/Good.cpp|#include \"engine/App.h\""
    "engine/odb/Good.cpp|#include \"engine/PhysicsUniverse.h\""
    "sound/SoundModule.h|#include \"script/ScriptSystem.h\""
    "terrain/col/Good.cpp|#include \"OdeExtension/MCUniverse.h\""
    "terrain/tests/GoodTest.cpp|#include \"engine/startup/PhysicsBridge.h\""
    "script/tests/GoodTest.cpp|#include \"net/transport/UDP.h\""
    "engine/startup/Good.cpp|#include \"sound/SoundSystem.h\""
    "launcher/Good.cpp|#include \"engine/startup/EngineMain.h\""
    "fuzz/Good.cpp|#include \"engine/startup/Creators.h\"")
foreach(row ${KQ_LAYERING_ALLOWED})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 file)
  list(GET fields 1 line)
  file(APPEND ${KQ_LAYERING_TREES}/allowed/${file} "${line}\n")
endforeach()
add_test(NAME Layering.CheckAllowsTheNamedUses
         COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${KQ_LAYERING_TREES}/allowed -P ${KQ_CHECK_LAYERING})

# Rows: the test's name, the file and the include line that breaks the rule.
set(KQ_LAYERING_REFUSED
    "PlatformUsesAServiceAbove|platform/os/Bad.cpp|  #  include <../net/Socket.h>"
    "LibraryUsesMotionCore|base/Bad.cpp|#include \"OdeExtension/MCUniverse.h\""
    "CoreUsesAService|engine/gdb/Bad.cpp|#include \"sound/SoundSystem.h\""
    "CoreTestUsesAService|engine/odb/tests/BadTest.cpp|#include \"script/ScriptSystem.h\""
    "MotionCoreUsesTheCore|OdeExtension/Bad.cpp|#include \"engine/App.h\""
    "ServiceUsesTheStartUp|terrain/col/Bad.cpp|#include \"engine/startup/PhysicsBridge.h\""
    "ServiceUsesAnUnlistedService|input/Bad.cpp|#include \"net/transport/UDP.h\""
    "StartUpUsesALauncher|engine/startup/Bad.cpp|#include \"launcher/Launcher.h\"")
foreach(row ${KQ_LAYERING_REFUSED})
  string(REPLACE "|" ";" fields "${row}")
  list(GET fields 0 name)
  list(GET fields 1 file)
  list(GET fields 2 line)
  # The allowed tree with this one file more.
  file(COPY ${KQ_LAYERING_TREES}/allowed/ DESTINATION ${KQ_LAYERING_TREES}/${name})
  file(APPEND ${KQ_LAYERING_TREES}/${name}/${file} "${line}\n")
  string(STRIP "${line}" shown)
  add_test(NAME Layering.CheckRefuses.${name}
           COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${KQ_LAYERING_TREES}/${name} -P ${KQ_CHECK_LAYERING})
  set_tests_properties(Layering.CheckRefuses.${name} PROPERTIES
                       PASS_REGULAR_EXPRESSION " ${file}: ${shown}   \\(")
endforeach()
