// The join tests' extension library (bin/plugin/ItemProbe_PlugIn.so): on the
// dedicated server it gives the console the command "itempos NAME [X Y Z]",
// which moves the item NAME of "\Items" to the world position X Y Z as the
// rules' Item.SetPosition does, and prints where the server has it:
// "itempos: NAME at X Y Z". The tests run it through the administration
// server's console page. Elsewhere (a client started from the same folder)
// it does nothing.
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "game/items/ItemModule.h"
#include "script/Console.h"

#include <cstdio>

namespace {

constexpr const char* kCommand = "itempos";

CGameConsole* g_pConsole = nullptr;
base::IBComInterface* g_pConsoleRef = nullptr;

void ItemPosition(const char* arguments, void*)
{
	char name[64] = {};
	double at[3] = {};
	const int words = arguments ? sscanf(arguments, "%63s %lf %lf %lf", name, &at[0], &at[1], &at[2]) : 0;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId items = db && words >= 1 ? db->GetFolderID("\\Items") : 0;
	const gdb::PropertyId item = items ? db->GetPropertyIDIfExists(items, name, false) : 0;
	if (!item || (words != 1 && words != 4)) {
		g_pConsole->Printf("%s: usage: %s NAME [X Y Z] (NAME an item of \\Items)", kCommand, kCommand);
		return;
	}
	if (words == 4)
		itemmodule::SetPosition(item, at, itemmodule::GetOrientation(item));
	const base::SDVector3D p = itemmodule::GetPosition(item);
	g_pConsole->Printf("%s: %s at %.4f %.4f %.4f", kCommand, name, p.x, p.y, p.z);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void InitPythonExtension(base::CInstanceMill* objects)
{
	if (!base::blGlobal.bIsServer || !objects || !objects->BComInterfaceExists(base::IID_GAMECONSOLE))
		return;
	void* out = nullptr;
	objects->BComQueryInterface(base::IID_GAMECONSOLE, &out, "ItemProbe");
	g_pConsoleRef = static_cast<base::IBComInterface*>(out);
	g_pConsole = dynamic_cast<CGameConsole*>(g_pConsoleRef);
	if (g_pConsole)
		g_pConsole->SetCommand(kCommand, &ItemPosition, nullptr);
}

__attribute__((visibility("default"))) void FreePythonExtension()
{
	if (g_pConsole)
		g_pConsole->SetCommand(kCommand, nullptr, nullptr);
	if (g_pConsoleRef)
		g_pConsoleRef->Release();
	g_pConsole = nullptr;
	g_pConsoleRef = nullptr;
}

}  // extern "C"
