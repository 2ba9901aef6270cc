// Call-stack walks of the running thread, symbolised with function, file and
// line. The walk is unwound with libunwind and symbolised from the modules'
// debug information with libdw; nothing of either leaks into this header.
//
// Thread safety: LogStackWalk may be called from any thread; symbolisation is
// serialised internally. Not async-signal-safe (the crash handler has its own
// walk).
#pragma once

#include <cstdint>

#define STACKWALK_API __attribute__((visibility("default")))

namespace base {

constexpr int kCallStackFunctionChars = 64;
constexpr int kCallStackFileChars = 128;

struct SCallStack
{
	char    Function[kCallStackFunctionChars];
	char    File[kCallStackFileChars];
	int32_t Line;
};

STACKWALK_API void InitStackWalk();
STACKWALK_API void ShutDownStackWalk();
// Reloads the module list after libraries were loaded or unloaded.
STACKWALK_API void UpdateModules();

// Fills up to count entries with the caller's stack, innermost first (the
// caller of LogStackWalk is entry 0). Entries past the end of the stack keep
// what the caller put in them; an entry whose function name is empty ends the
// list. Frames without line information get an empty file name.
STACKWALK_API void LogStackWalk(SCallStack* entries, int count);

// Symbolises one code address into an entry; false when the address lies in
// no known module. isReturnAddress looks up the call instruction before it.
STACKWALK_API bool SymbolizeAddress(uintptr_t address, bool isReturnAddress, SCallStack& entry);

}  // namespace base
