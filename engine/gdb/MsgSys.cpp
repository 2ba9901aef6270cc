/*
 * Each operation fetches the database singleton and gives up when there is none, returning 0,
 * false or null. Otherwise it forwards the call to the database and tells the listener, if one is
 * set. Deletion runs the listener's veto, then the deleting event, then OnDeleteProperty, then the
 * database delete. Silent locks bypass the listener both on Lock and on Unlock.
 */
#include "engine/gdb/MsgSys.h"

#include "base/Array.h"
#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/GameDataBase.h"

#include <new>

using gdb::IGameDataBase;

namespace {

IGameDataBase* CheckedDatabase() { return IGameDataBase::GetSingletonPtr(); }

}  // namespace

// Only logs; the listener is not touched.
CMsgSys::~CMsgSys() { logging.Log(base::LOG_INFO, "msgsys destructor"); }

gdb::FolderId CMsgSys::CreateFolder(gdb::FolderId parent, const char* name)
{
	IGameDataBase* database = CheckedDatabase();
	if (!database)
		return 0;
	// Parent 0 means a top-level folder, so only a nonzero parent must exist.
	if (parent != 0 && !database->FolderExists(parent)) {
		logging.Log(base::LOG_NET | base::LOG_ERROR, "local parentfolder %x does not exist", static_cast<unsigned>(parent));
		return 0;
	}
	const gdb::FolderId folder = database->CreateFolder(parent, name);
	if (!folder)
		logging.Log(base::LOG_NET | base::LOG_ERROR, "CreateFolder: cannot create folder %x \"%s\"", 0u, name ? name : "");
	return folder;
}

gdb::PropertyId CMsgSys::CreateProperty(gdb::FolderId folder, const char* name, gdb::EGDB_DATATYPEFCC code, int count)
{
	IGameDataBase* database = CheckedDatabase();
	if (!database)
		return 0;
	// The server hands out fixed ids, which its clients take over unchanged.
	return base::blGlobal.bIsServer ? database->CreatePropertyWithFixedID(folder, name, code, count)
	                                : database->CreateProperty(folder, name, code, count);
}

bool CMsgSys::DeleteProperty(gdb::PropertyId id, bool force)
{
	IGameDataBase* database = CheckedDatabase();
	// Id 0 is never a property, so it is rejected before the database lookup.
	if (!database || id == 0 || !database->PropertyExists(id)) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "DeleteProperty: property %x does not exist", static_cast<unsigned>(id));
		return false;
	}
	logging.Log(base::LOG_NET | base::LOG_INFO, "delete property %x \"%s\"", static_cast<unsigned>(id),
	            database->GetPropertyName(id));
	// With no listener, the property goes straight to the database with true and no deleting
	// event.
	if (!m_pListener) {
		database->DeleteProperty(id, true);
		return true;
	}
	// A veto stops the deletion unless force is set, in which case it is only logged.
	if (!m_pListener->CanDeleteProperty(id)) {
		if (!force)
			return false;
		logging.Log(base::LOG_NET | base::LOG_INFO,
		            "could not delete property %x via MsgSys, enforcing deletion through GDB", static_cast<unsigned>(id));
	}
	// Handlers see the property still present, before the listener and the database delete it.
	database->FireEvent(gdb::gdbEventDeleting, id, 0);
	m_pListener->OnDeleteProperty(id);
	// A handler of the event may have taken the property already.
	if (database->PropertyExists(id))
		database->DeleteProperty(id, false);
	return true;
}

bool CMsgSys::DeleteFolder(gdb::FolderId folder)
{
	IGameDataBase* database = CheckedDatabase();
	if (!database || !database->FolderExists(folder))
		return false;
	// The properties go through the listener first, innermost folders first
	// and each folder's last property first; the database then removes the
	// folders (and whatever a handler put there meanwhile).
	base::TArray<gdb::FolderId> folders;
	// Subfolders are gathered first and the folder itself is appended last.
	database->GetSubFoldersRecursive(folders, folder);
	folders.Add(folder);
	for (uint32_t f = 0; f < folders.GetSize(); ++f) {
		base::TArray<gdb::PropertyId> ids;
		database->GetPropertyListCopy(folders[f], ids);
		// Counting down with i-- > 0 stops cleanly at index 0 and skips empty lists; a size of 3
		// visits 2, 1, 0.
		for (uint32_t i = ids.GetSize(); i-- > 0;)
			if (database->PropertyExists(ids[i]))
				DeleteProperty(ids[i], true);
	}
	// True also when a handler already removed the folder during the property deletions.
	return !database->FolderExists(folder) || database->DeleteFolder(folder);
}

// Covers only the folder's own properties, not its subfolders; without force, a vetoed property
// stays.
void CMsgSys::ClearFolder(gdb::FolderId folder, bool force)
{
	IGameDataBase* database = CheckedDatabase();
	if (!database)
		return;
	base::TArray<gdb::PropertyId> ids;
	database->GetPropertyListCopy(folder, ids);
	for (uint32_t i = ids.GetSize(); i-- > 0;)
		DeleteProperty(ids[i], force);
}

void* CMsgSys::Lock(gdb::PropertyId id, const char* member, gdb::SDataRef* ref, int flags)
{
	IGameDataBase* database = CheckedDatabase();
	if (!database)
		return nullptr;
	// The listener hears of the lock before the database takes it.
	if (m_pListener && !(flags & gdb::kLockSilent))
		m_pListener->OnLockProperty(id);
	return database->Lock(id, member, ref, flags);
}

void CMsgSys::Unlock(gdb::PropertyId id, long param)
{
	IGameDataBase* database = CheckedDatabase();
	if (!database)
		return;
	// The flags are read before the unlock, so the silent flag of the lock being ended decides
	// what follows.
	const uint8_t flags = database->GetPropertyLockFlags(id);
	database->UnlockWithoutEvents(id);
	if (flags & gdb::kLockSilent)
		return;
	if (m_pListener)
		m_pListener->OnUnlockProperty(id, param);
	// Unlock events fire after the listener has been told.
	database->FireUnlockEvents(id);
}

base::IBComInterface* CreateMsgSys()
{
	// Returns null if allocation fails, rather than throwing.
	return new (std::nothrow) CMsgSys();
}
