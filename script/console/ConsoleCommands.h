// The console's own commands and a helper of the console's files; for these
// files only.
#pragma once

#include "base/InstanceMill.h"
#include "script/Console.h"

namespace script {

// The registered component of an id as T, with one reference; null (no
// report) when none is registered or it is no T.
template <class T>
T* QueryComponent(base::EINTERFACEID id, const char* requester)
{
	return base::QueryRegistered<T>(id, requester);
}

}  // namespace script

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
