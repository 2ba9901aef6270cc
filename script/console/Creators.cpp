// The object factory's creation of the console components (ids 11 to 13).
#include "script/Console.h"

#include "base/InstanceMill.h"

#include <new>

namespace script {

base::IBComInterface* CreateGameConsole()
{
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
	return static_cast<CGameConsole*>(console);
}

base::IBComInterface* CreateXMLParser()
{
	return new (std::nothrow) CXMLParser();
}

CGameConsole* QueryConsole(unsigned id)
{
	const auto interfaceId = static_cast<base::EINTERFACEID>(id);
	if ((id != base::IID_GAMECONSOLE && id != base::IID_KILLMESSAGECONSOLE) ||
	    !base::InstanceMill.BComInterfaceExists(interfaceId))
		return nullptr;
	void* object = nullptr;
	base::InstanceMill.BComQueryInterface(interfaceId, &object, "console");
	auto* registered = static_cast<base::IBComInterface*>(object);
	CGameConsole* console = dynamic_cast<CGameConsole*>(registered);
	if (!console && registered)
		registered->Release();
	return console;
}

}  // namespace script
