// The item system's call into the game rules: a function of the main
// script (the rules are scripts of the content's group "Scripts"), called
// with typed values (never a statement built from text), so nothing a peer
// or a player sends can change what runs. The network client's, server's and
// administration server's entry points are in net/service/ScriptEntryPoints.h.
//
// A missing main script or function, or a call that raises (reported by
// the script host), changes nothing for the caller. Ids travel as 32-bit
// signed integers: an id from 0x80000000 on is negative in the script.
// Main thread only.
#pragma once

#include "engine/gdb/GdbTypes.h"

namespace game {

// "Items.<script>.DispatchEvent" (event, x, y, z, item); a script name of
// anything but letters, digits and underscores calls nothing.
void ScriptDispatchItemEvent(const char* script, int event, double x, double y, double z, gdb::PropertyId item);

}  // namespace game
