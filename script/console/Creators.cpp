// The object factory's creation of the console components (ids 11 to 13).
#include "script/console/ConsoleCommands.h"

#include <new>

namespace script {

base::IBComInterface* CreateGameConsole()
{
	// Allocation failure returns null and skips InitInstance.
	CGameConsole* console = new (std::nothrow) CGameConsole();
	if (console)
		console->InitInstance();
	return console;
}

base::IBComInterface* CreateKillMessageConsole()
{
	CKillMessageConsole* console = new (std::nothrow) CKillMessageConsole();
	if (console)
		console->InitInstance();
	// The interface pointer is taken through the CGameConsole base.
	return static_cast<CGameConsole*>(console);
}

base::IBComInterface* CreateXMLParser()
{
	return new (std::nothrow) CXMLParser();
}

CGameConsole* QueryConsole(unsigned id)
{
	// Ids other than the two console ids return null without any query. A console that is found
	// carries one reference for the caller.
	if (id != base::IID_GAMECONSOLE && id != base::IID_KILLMESSAGECONSOLE)
		return nullptr;
	return QueryComponent<CGameConsole>(static_cast<base::EINTERFACEID>(id), "console");
}

}  // namespace script
