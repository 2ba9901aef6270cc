// Shared inside the crash layer: the debug-information session over libdw.
#pragma once

#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <cstdint>

namespace dbg {

// The size of a memory page.
inline constexpr uintptr_t kPageBytes = 4096;

// Takes the UTC offset for SafeLocalTime (outside a handler).
void CacheUtcOffset();

// Creates the session and reports the loaded modules (outside a handler, so
// that a crash finds most of the work done).
void PrepareDebugSession();
// The session's module that holds an address; modules loaded since the last
// report are reported first. Null when no module holds it.
Dwfl_Module* SessionModule(uintptr_t address);

// The compile unit holding an address, with the module's bias; also in
// modules without an address-range table (clang leaves it out).
Dwarf_Die* CompileUnitAt(Dwfl_Module* module, uintptr_t address, Dwarf_Addr* bias);

// Opens the pipe that SafeRead copies through.
bool PrepareSafeRead();

}  // namespace dbg
