// What the effect managers share: registered components fetched
// from the object factory, their console switch, and their one-byte switch
// property in "\SceneGraph\Scene\Terrain". Main thread only.
#pragma once

#include "base/Assert.h"
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "base/String.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "script/Console.h"

namespace managers {

constexpr const char* kSwitchFolder = "\\SceneGraph\\Scene\\Terrain";

// The registered component of the id as T, with the reference taken (null
// when there is none).
template <class T>
T* Registered(base::EINTERFACEID id, const char* requester, base::IBComInterface*& reference)
{
	return base::QueryRegistered<T>(id, requester, &reference);
}

// The event system (object 30) with a reference, or null.
inline events::CEventSystem* FetchEventSystem(const char* requester)
{
	return base::QueryRegistered<events::CEventSystem>(base::IID_EVENTSYSTEM, requester);
}

// Registers the console command; the console's reference, null without one.
inline base::IBComInterface* RegisterConsoleCommand(const char* requester, const char* name,
                                                    ConsoleCommandHandler handler, void* context)
{
	base::IBComInterface* reference = nullptr;
	if (auto* console = Registered<CGameConsole>(base::IID_GAMECONSOLE, requester, reference))
		console->SetCommand(name, handler, context);
	return reference;
}

inline void UnregisterConsoleCommand(base::IBComInterface*& reference, const char* name)
{
	if (!reference)
		return;
	if (auto* console = dynamic_cast<CGameConsole*>(reference))
		console->SetCommand(name, nullptr, nullptr);
	reference->Release();
	reference = nullptr;
}

// "on" (any case) or a text starting with '1' switches on, "off" or '0' off;
// false for anything else, an empty or missing text included.
inline bool ParseSwitch(const char* arguments, bool& on)
{
	if (!arguments || !*arguments)
		return false;
	const base::CString text(arguments);
	if (text.compareIgnoreCase("on") == 0 || arguments[0] == '1')
		on = true;
	else if (text.compareIgnoreCase("off") == 0 || arguments[0] == '0')
		on = false;
	else
		return false;
	return true;
}

// Registers the one-byte switch type (member and property both named
// switchName) and makes its property unless the kept id still exists; the
// property id, 0 when none can be made.
inline gdb::PropertyId MakeSwitch(gdb::IGameDataBase* db, gdb::EGDB_DATATYPEFCC code, const char* typeName,
                                  const char* switchName, gdb::PropertyId kept)
{
	gdb::CDataTypeList* types = db->GetDataTypeList();
	gdb::CDataType* type = types ? types->GetDataType(code) : nullptr;
	if (types && !type) {
		type = types->AddDataType(typeName, code);
		if (type)
			type->AddProperty(types, "UINT8", switchName, 1, gdb::gdbAccessLocal, 8);
	}
	if (type)
		base::BrellAssert(type->GetSize() != 1, "%s different size %d != %d", typeName, type->GetSize(), 1);
	if (kept && db->PropertyExists(kept))
		return kept;
	const gdb::FolderId folder = db->CreateFolderBranch(kSwitchFolder);
	return folder ? db->CreateProperty(folder, switchName, code, 1) : 0;
}

inline void WriteSwitch(gdb::IGameDataBase* db, gdb::PropertyId id, bool on)
{
	if (!id || !db->PropertyExists(id))
		return;
	if (auto* value = static_cast<uint8_t*>(db->Lock(id, nullptr, nullptr, 0))) {
		*value = on ? 1 : 0;
		db->Unlock(id);
	}
}

}  // namespace managers
