// Hands each input, as one text, to the universe's ExecuteCommand, the way
// the console's "mc" command does with what a player typed.
#include "OdeExtension/MCUniverse.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	// The universe echoes every token to standard output.
	if (!freopen("/dev/null", "w", stdout))
		return 0;
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static IMCCommandTarget* target =
	    static_cast<IMCCommandTarget*>(GetMCUniverse()->QueryInterface(IMCUniverse::kCommandTargetId));
	const std::string text(reinterpret_cast<const char*>(data), size);
	const int result = target->ExecuteCommand(text.c_str(), 0);
	if (result != 0 && result != 1)
		__builtin_trap();
	return 0;
}
