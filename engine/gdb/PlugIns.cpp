// Game-database plug-ins: the handler of "plug" properties.
#include "engine/gdb/CGameDataBase.h"

#include "base/Logging.h"
#include "engine/App.h"
#include "engine/gdb/PlugIn.h"
#include "platform/debug/StackWalk.h"
#include "platform/os/Library.h"
#include "platform/os/Os.h"

#include <cstring>
#include <string>

namespace gdb {

namespace {

constexpr int kPlugInNameChars = sizeof(T_PLUGIN::Filename);

// The Filename member as a terminated text, whatever the record holds.
void ReadName(const T_PLUGIN* record, char (&name)[kPlugInNameChars + 1])
{
	const size_t n = strnlen(record->Filename, kPlugInNameChars);
	memcpy(name, record->Filename, n);
	name[n] = 0;
}

// Reads the name under a silent lock, then locks the record again with flags
// for the caller, who unlocks it; null, with nothing locked, when there is
// no record.
T_PLUGIN* LockNamedRecord(CGameDataBase& database, PropertyId id, int flags, char (&name)[kPlugInNameChars + 1])
{
	const T_PLUGIN* record = static_cast<const T_PLUGIN*>(database.Lock(id, nullptr, nullptr, kLockSilent));
	if (!record)
		return nullptr;
	ReadName(record, name);
	database.Unlock(id);
	return static_cast<T_PLUGIN*>(database.Lock(id, nullptr, nullptr, flags));
}

std::string PlugInFolder()
{
	return os::ToPosixPath(CApp::CreatePathName(kPlugInFolder).c_str());
}

}  // namespace

void CGameDataBase::EventHandler_fccPLUGIN(EgdbEvent event, void* user, PropertyId id, long)
{
	CGameDataBase* database = static_cast<CGameDataBase*>(user);
	if (!database)
		return;
	if (event == gdbEventInitialised)
		database->OnPlugInInitialised(id);
	else if (event == gdbEventDeleting)
		database->OnPlugInDeleted(id);
}

void CGameDataBase::OnPlugInInitialised(PropertyId id)
{
	char name[kPlugInNameChars + 1];
	T_PLUGIN* record = LockNamedRecord(*this, id, 0, name);
	if (!record)
		return;
	const std::string file = std::string(name) + os::kPlugInSuffix;

	if (IsPropertyFromPeer(id)) {
		// Replicated from a peer: a peer never decides what this process runs.
		logging.Log(base::LOG_WARN, "PlugIn %s of a peer's property %08x not loaded", file.c_str(),
		            static_cast<unsigned>(id));
		record->ID = -1;
		Unlock(id);
		return;
	}
	if (!os::IsPlainLibraryName(name)) {
		logging.Log(base::LOG_WARN, "PlugIn name \"%s\" refused: only letters, digits and underscores are loaded", name);
		record->ID = -1;
		Unlock(id);
		return;
	}

	logging.Log(base::LOG_INFO, "Loading PlugIn %s", file.c_str());
	const char* error = nullptr;
	void* module = os::LoadPlugInLibrary(PlugInFolder().c_str(), name, &error);
	if (!module) {
		app.BrellAssert(1, "PlugIn %s not found", file.c_str());
		if (error)
			logging.Log(base::LOG_WARN, "PlugIn %s: %s", file.c_str(), error);
		record->ID = -1;
	} else {
		auto init = reinterpret_cast<PlugInInitProc>(os::GetLibrarySymbol(module, "Init"));
		auto initPlugin = reinterpret_cast<PlugInInitPluginProc>(os::GetLibrarySymbol(module, "InitPlugin"));
		if (!init && !initPlugin) {
			app.BrellAssert(1, "plugin initialize failed InitProc not found");
			// Nothing can reach the library again: it is not kept loaded.
			os::FreeLibrary(module);
			record->ID = -1;
		} else {
			record->ID = static_cast<int32_t>(m_PlugInModules.GetSize());
			m_PlugInModules.Add(module);
			SPlugInEntry entry{&base::InstanceMill, &base::blGlobal, record};
			if (init) {
				base::IBCom* object = init(&entry);
				if (object && Find(id))
					SetObject(id, object);
			} else {
				base::IBComInterface* wrapped = initPlugin(&entry);
				base::CBComPlugin* wrapper = new base::CBComPlugin(wrapped);
				if (Find(id))
					SetObject(id, wrapper);
				wrapper->Release();  // the property holds the one reference
			}
		}
	}
	if (Find(id))
		Unlock(id);
	base::UpdateModules();
}

void CGameDataBase::OnPlugInDeleted(PropertyId id)
{
	char name[kPlugInNameChars + 1];
	T_PLUGIN* record = LockNamedRecord(*this, id, kLockSilent, name);
	if (!record)
		return;
	const std::string file = std::string(name) + os::kPlugInSuffix;
	// Only a property that loaded its module here names one of ours: a copy
	// from a peer, or one never initialised, carries an ID of no meaning.
	CProperty* property = Find(id);
	const int32_t index = record->ID;
	const bool loadedHere = property->IsInitialized() && !property->m_bFromPeer && index >= 0 &&
	                        static_cast<uint32_t>(index) < m_PlugInModules.GetSize() && m_PlugInModules[index];
	if (loadedHere) {
		if (GetObject(id)) {
			logging.Log(base::LOG_INFO, "Releasing plug-in object from plug-in  %s", file.c_str());
			SetObject(id, nullptr);
		}
		logging.Log(base::LOG_INFO, "Unloading PlugIn %s", file.c_str());
		void* module = m_PlugInModules[index];
		if (auto freeProc = reinterpret_cast<PlugInFreeProc>(os::GetLibrarySymbol(module, "Free")))
			freeProc();
		os::FreeLibrary(module);
		m_PlugInModules[index] = nullptr;  // the position stays taken
	}
	if (Find(id))
		Unlock(id);
	base::UpdateModules();
}

void CGameDataBase::ReleasePlugIns() { ClearFolderReversely(GetFolderID("\\plugins")); }

}  // namespace gdb
