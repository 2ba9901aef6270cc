# The layering check, run as a test:
#   cmake -DSOURCE_DIR=<tree> -P cmake/CheckLayering.cmake
# Includes run one way, floor by floor. A file may include the files of its
# own folder and of the floors below its own; folders of one floor include
# one another only where KQ_SIDEWAYS below says so (the engine core and
# MotionCore never). Tests may besides start the engine through the start-up,
# and a service's tests may set up any service. Fails with the offending
# lines.

# The floors from the bottom up. A folder is named by its top folder (every
# folder below it belongs to it), or by a deeper path where one folder holds
# two floors: engine/ is the engine core less engine/startup/.
set(KQ_FLOORS PLATFORM LIBRARIES CORE SERVICES STARTUP PROGRAMS HARNESSES)
set(KQ_FLOOR_PLATFORM platform)                   # our layers over the system
set(KQ_FLOOR_LIBRARIES base bundlo)               # the base library, pack archives
set(KQ_FLOOR_CORE engine OdeExtension)            # the engine core, MotionCore
set(KQ_FLOOR_SERVICES render input ui script terrain game net sound effects)
set(KQ_FLOOR_STARTUP engine/startup)              # makes, runs and closes the services
set(KQ_FLOOR_PROGRAMS launcher tools)
set(KQ_FLOOR_HARNESSES bench fuzz)

# The sideways uses between services: "FROM TO...", where FROM is the
# including folder or a folder below it, and each TO a service or a header;
# "*" is any service.
set(KQ_SIDEWAYS
    # Services register their console commands on the game console and their
    # script modules with the script host.
    "* script/Console.h script/ScriptSystem.h"
    # The script modules over other services ("Brell2D", "default", "Sound",
    # "o2ds", "BrellInput") and the console's game, network and interface commands.
    "script/modules render sound ui input"
    "script/console game net ui"
    # The sound listener follows the scene offset.
    "sound render"
    # Terrain works in scene coordinates (the scene offset) and breaks scene
    # frames in the local physics, draws its collision lines through the
    # vector system and filters its modifications by the network service's
    # areas of interest.
    "terrain render effects net"
    # The scene holds the terrain service it draws and queries.
    "render/scene terrain"
    # The user interface draws through the 3D device, takes the input and
    # plays its window sounds; effects draw into the scene and the interface and play sounds.
    "ui render input sound"
    "effects render ui sound"
    # The game logic ticks the network service, reads its player records,
    # draws its tick time through the 3D device and stands positions on the
    # terrain of the open map.
    "game net render terrain"
    # The local physics logs its statistics on the game's fixed-step ticker.
    "terrain/physics game/items/FixedStepTicker.h"
    # Particle emitters with rigid particles simulate them in local worlds.
    "effects/particles terrain/physics/LocalPhysics.h"
    # Items play their sound effects and drop and fall sounds and take their
    # input controllers; the free camera is steered by one.
    "game/items sound/SoundSystem.h sound/SoundObject.h input/BrellInput.h"
    "game/camera input/BrellInput.h"
    # Votes play the poll sounds.
    "game/logic sound/SoundSystem.h"
    # The vector system lays rectangles on the terrain and picks the terrain
    # point the camera looks at with the terrain's collision object.
    "effects/vector terrain/tem/TerrainModifier.h terrain/col/TerrainCollisionObject.h terrain/col/Contact.h"
    # Decals lie on the collision objects' triangles, found by the collision
    # grid's line test, and follow the terrain's modifications.
    "effects/decals terrain/col terrain/tem/TerrainModifier.h terrain/tem/Modifications.h terrain/tmf/Modification.h"
    # The chat plays its chat sounds; the module "Net" takes scene positions
    # (the scene offset), and the script host's table of "Net" is over the
    # network service's script operations.
    "net/service sound/SoundSystem.h render/scene/Brell3D.h"
    "script/modules net/service/NetModule.h"
    # The script host's table of "Item" is over the item system's script functions.
    "script/modules game/items/ItemModule.h"
    # The reticle's target marker follows its ray through the collision grid.
    "effects/hud terrain/col"
    # The script module "Reticle" over the reticle's functions.
    "script/modules effects/hud/Reticle.h")

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "CheckLayering: SOURCE_DIR is not set")
endif()

# Every folder with its floor, the longest first, so that the first folder a
# path starts with is its own.
set(folders "")
foreach(floor ${KQ_FLOORS})
  foreach(folder ${KQ_FLOOR_${floor}})
    string(LENGTH "${folder}" length)
    math(EXPR key "1000 - ${length}")
    list(APPEND folders "${key}|${folder}|${floor}")
  endforeach()
endforeach()
list(SORT folders)

# The folder and floor of a path of the tree; empty when it is on no floor.
function(kq_folder_of path out_folder out_floor)
  set(${out_folder} "" PARENT_SCOPE)
  set(${out_floor} "" PARENT_SCOPE)
  foreach(entry ${folders})
    string(REPLACE "|" ";" fields "${entry}")
    list(GET fields 1 folder)
    list(GET fields 2 floor)
    string(FIND "${path}" "${folder}/" at)
    if(at EQUAL 0)
      set(${out_folder} "${folder}" PARENT_SCOPE)
      set(${out_floor} "${floor}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()

function(kq_starts_with text prefix out)
  string(FIND "${text}" "${prefix}" at)
  if(at EQUAL 0)
    set(${out} TRUE PARENT_SCOPE)
  else()
    set(${out} FALSE PARENT_SCOPE)
  endif()
endfunction()

# Whether the sideways list lets a file use an included path of a service.
function(kq_sideways_allowed file target target_folder out)
  set(${out} FALSE PARENT_SCOPE)
  foreach(entry ${KQ_SIDEWAYS})
    string(REPLACE " " ";" tos "${entry}")
    list(POP_FRONT tos from)
    if(from STREQUAL "*")
      set(from_ok TRUE)
    else()
      kq_starts_with("${file}" "${from}/" from_ok)
    endif()
    if(NOT from_ok)
      continue()
    endif()
    foreach(to ${tos})
      if(to STREQUAL "*" OR to STREQUAL target_folder)
        set(to_ok TRUE)
      else()
        kq_starts_with("${target}" "${to}" to_ok)
      endif()
      if(to_ok)
        set(${out} TRUE PARENT_SCOPE)
        return()
      endif()
    endforeach()
  endforeach()
endfunction()

list(FIND KQ_FLOORS STARTUP startup_rank)
# "x/y.h" and <../x/y.h> name files of the tree; <x/y.h> is a system header
# (<net/if.h> is no include of net/).
set(pattern "^[ \t]*#[ \t]*include[ \t]*(\"([^\"]+)\"|<(\\.\\./[^>]+)>)")
set(top_folders "")
foreach(entry ${folders})
  string(REPLACE "|" ";" fields "${entry}")
  list(GET fields 1 folder)
  string(REGEX REPLACE "/.*" "" top "${folder}")
  list(APPEND top_folders ${top})
endforeach()
list(REMOVE_DUPLICATES top_folders)

set(violations "")
foreach(top ${top_folders})
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       ${SOURCE_DIR}/${top}/*.h ${SOURCE_DIR}/${top}/*.hpp ${SOURCE_DIR}/${top}/*.inl
       ${SOURCE_DIR}/${top}/*.c ${SOURCE_DIR}/${top}/*.cc ${SOURCE_DIR}/${top}/*.cpp)
  foreach(path ${files})
    file(RELATIVE_PATH file ${SOURCE_DIR} ${path})
    kq_folder_of("${file}" file_folder file_floor)
    list(FIND KQ_FLOORS ${file_floor} file_rank)
    string(FIND "${file}" "/tests/" in_tests)
    file(STRINGS ${path} lines REGEX "${pattern}")
    foreach(line ${lines})
      string(REGEX MATCH "${pattern}" match "${line}")
      set(target "${CMAKE_MATCH_2}${CMAKE_MATCH_3}")
      # "../net/x.h" is read from the top of the tree, as the include path is.
      string(REGEX REPLACE "^(\\.\\./)+" "" target "${target}")
      kq_folder_of("${target}" target_folder target_floor)
      if(NOT target_folder)
        continue()  # a system header
      endif()
      list(FIND KQ_FLOORS ${target_floor} target_rank)
      if(target_folder STREQUAL file_folder OR target_rank LESS file_rank)
        continue()
      endif()
      # A test may start the engine as the start-up does; a service's test
      # may set up any service the code under test meets.
      if(in_tests GREATER_EQUAL 0 AND (target_rank EQUAL startup_rank OR
         (target_floor STREQUAL "SERVICES" AND file_floor STREQUAL "SERVICES")))
        continue()
      endif()
      if(target_rank EQUAL file_rank AND file_floor STREQUAL "SERVICES")
        kq_sideways_allowed("${file}" "${target}" "${target_folder}" allowed)
        if(allowed)
          continue()
        endif()
      endif()
      string(STRIP "${line}" line)
      string(TOLOWER "${file_floor}" from)
      string(TOLOWER "${target_floor}" to)
      string(APPEND violations "  ${file}: ${line}   (${from}: ${file_folder}/ -> ${to}: ${target_folder}/)\n")
    endforeach()
  endforeach()
endforeach()

if(violations)
  message(FATAL_ERROR "includes that run up or sideways across the floors:\n${violations}")
endif()
message(STATUS "layering holds: every include runs down the floors")
