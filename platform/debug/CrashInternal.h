// Shared inside the crash layer: the debug-information session over libdw.
#pragma once

#include <cstdint>

typedef struct Dwfl Dwfl;
typedef struct Dwfl_Module Dwfl_Module;

namespace dbg {

// Takes the UTC offset for SafeLocalTime (outside a handler).
void CacheUtcOffset();

// Creates the session and reports the loaded modules (outside a handler, so
// that a crash finds most of the work done).
void PrepareDebugSession();
// The session's module that holds an address; modules loaded since the last
// report are reported first. Null when no module holds it.
Dwfl_Module* SessionModule(uintptr_t address);

// Opens the pipe that SafeRead copies through.
bool PrepareSafeRead();

}  // namespace dbg
