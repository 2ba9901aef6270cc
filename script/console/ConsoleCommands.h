// The console's own commands, for the console's files only.
#pragma once

#include "script/Console.h"

// The handlers reach the console's state; each takes the arguments (null when
// there are none) and its context, the console unless noted.
struct SConsoleCommands
{
	static constexpr int kDeveloperCommandCount = 15;

	// Registers the base commands, the developer set by the developer flag,
	// "fps", "tell" and "t".
	static void Register(CGameConsole& console);
	// Turns the developer set on or off: off keeps the names, without handlers.
	static void SetDeveloperSet(CGameConsole& console, bool on);
	// The hidden switch: not in the table, found by its phrase.
	static void DeveloperSwitch(const char* arguments, void* context);
	// "mouse2D", which keeps its argument in the console.
	static void Mouse2D(const char* arguments, void* context);
};
