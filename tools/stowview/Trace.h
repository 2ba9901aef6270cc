// Developer traces of the tool: written to the debugger output only while a
// debugger watches the process, so that a build's error output stays clean.
#pragma once

#include "platform/os/Os.h"

#include <string>

namespace stowview {

inline void Trace(const std::string& text)
{
	if (os::DebuggerAttached())
		os::DebugOutput(text.c_str());
}

}  // namespace stowview
