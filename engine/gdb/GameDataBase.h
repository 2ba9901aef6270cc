// The game database: the one process-wide store of game state.
//
// Typed properties (records of a registered data type, DataType.h) live in a
// tree of named folders. A property id carries a 12-bit generation beside its
// 20-bit slot, so the id of a deleted property never reaches the property that
// later takes the slot: every operation that takes an id first checks that the
// slot holds a property with exactly that id, and treats any other id as not
// found. Normal slots are 1..0xF7FFF, handed out from the top down; the 32768
// slots from 0xF8000 are fixed slots for ids that must agree between peers.
//
// Code changes a property by Lock (which gives a pointer into its data),
// writing, and Unlock with a time stamp and detail level; the unlock fires the
// handlers registered for the property's data type, in registration order
// (event 2 "initialised" before event 1 "changed" on the first unlock). A lock
// with flag 1 is silent: no time stamp and no events. Events follow links
// between properties; a link cycle is cut where it returns to a property that
// is already being notified.
//
// Deleting a folder deletes what it holds: its sub-folders and its properties,
// each property with event 8 first.
//
// Everything belongs to the main thread; there are no locks.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "base/String.h"
#include "engine/gdb/GdbTypes.h"

namespace gdb {

class CDataType;
class CDataTypeList;
class CFolder;

constexpr unsigned kGameDataBaseInterfaceId = 26;

// Bits of a property's lock-flag byte.
constexpr uint8_t kLockLocked = 0x80;
constexpr uint8_t kLockNotInitialised = 0x40;
constexpr uint8_t kLockNetworkable = 0x20;
constexpr uint8_t kLockEventsRunning = 0x04;
constexpr uint8_t kLockSilent = 0x01;    // also the Lock flag that asks for it

struct STypeID
{
	EGDB_DATATYPEFCC fcc;
};

class IGameDataBase : public base::IBCom
{
public:
	struct SGameDataBaseStats
	{
		int freeSlots;  // free normal slots
	};

	// Interface id 26 gives the database itself, without a reference.
	void QueryInterface(unsigned int id, void** out) const override = 0;
	~IGameDataBase() override;

	virtual void GetStats(SGameDataBaseStats& stats) = 0;
	virtual PropertyId CreatePropertyClone(FolderId folder, const char* name, PropertyId source, STypeID* type,
	                                       EControlMode mode) = 0;
	virtual PropertyId CreatePropertyClone(const char* folderPath, const char* name, PropertyId source,
	                                       STypeID* type, EControlMode mode) = 0;
	virtual FolderId CreateFolder(FolderId parent, const char* name) = 0;
	virtual FolderId CreateFolderBranch(const char* path) = 0;
	virtual bool DeleteProperty(PropertyId id, bool fire) = 0;
	virtual bool DeleteFolder(FolderId folder) = 0;
	virtual bool FolderExists(FolderId folder) = 0;
	virtual bool PropertyExists(FolderId folder, const char* name) = 0;
	virtual bool PropertyExists(PropertyId id) = 0;
	virtual PropertyId CreateProperty(FolderId folder, const char* name, EGDB_DATATYPEFCC fcc, int count) = 0;
	virtual uint32_t GetPropertyFCC(PropertyId id) = 0;
	virtual PropertyId CreatePropertyWithFixedID(PropertyId id, FolderId folder, const char* name,
	                                             EGDB_DATATYPEFCC fcc, int count) = 0;
	virtual PropertyId CreatePropertyWithFixedID(FolderId folder, const char* name, EGDB_DATATYPEFCC fcc,
	                                             int count) = 0;
	virtual EControlMode GetPropertyControlMode(PropertyId id) = 0;
	virtual void SetPropertyControlMode(PropertyId id, EControlMode mode) = 0;
	virtual bool IsPropertyNetworkable(PropertyId id) = 0;
	virtual void SetPropertyNetworkable(PropertyId id) = 0;
	virtual void CompressPropertyHistory(PropertyId id, uint32_t time) = 0;
	virtual void* Lock(PropertyId id, const char* member, SDataRef* ref, int flags) = 0;
	virtual void Unlock(PropertyId id, uint32_t time, int lod) = 0;
	virtual void Unlock(PropertyId id) = 0;
	virtual void UnlockWithoutEvents(PropertyId id) = 0;
	virtual void FireUnlockEvents(PropertyId id) = 0;
	virtual void SetProperty(PropertyId id, const void* data) = 0;
	virtual uint8_t GetPropertyLockFlags(PropertyId id) = 0;
	virtual bool IsPropertyLocked(PropertyId id) = 0;
	virtual uint32_t GetRecentUnreliableTimeStamp(PropertyId id) = 0;
	virtual int GetRecentLOD(PropertyId id) = 0;
	virtual int RegisterEventHandler(EGDB_DATATYPEFCC fcc, void* user, EventCallback callback) = 0;
	virtual void UnregisterEventHandler(int handlerId) = 0;
	virtual int FireEvent(EgdbEvent event, PropertyId id, long param) = 0;
	virtual void Link(PropertyId from, PropertyId to) = 0;
	virtual CDataTypeList* GetDataTypeList() = 0;
	virtual int GetDataTypeSize(EGDB_DATATYPEFCC fcc) = 0;
	virtual CDataType* GetDataType(PropertyId id) = 0;
	virtual int GetPropertySize(PropertyId id) = 0;
	virtual const char* GetPropertyName(PropertyId id) = 0;
	virtual CFolder* GetFolder(FolderId folder) = 0;
	virtual const char* GetFolderName(FolderId folder) = 0;
	virtual base::CString GetFullFolderName(FolderId folder) = 0;
	virtual base::IBCom* GetObject(PropertyId id) = 0;
	virtual void SetObject(PropertyId id, base::IBCom* object) = 0;
	virtual PropertyId GetPropertyID(const char* path) = 0;
	virtual PropertyId GetPropertyID(FolderId folder, const char* name) = 0;
	virtual PropertyId GetPropertyIDIfExists(const char* path) = 0;
	virtual PropertyId GetPropertyIDIfExists(FolderId folder, const char* name, bool caseSensitive) = 0;
	virtual FolderId GetFolderID(FolderId parent, const char* name) = 0;
	virtual FolderId GetFolderID(PropertyId id) = 0;
	virtual FolderId GetFolderID(const char* path) = 0;
	virtual FolderId GetParentFolder(FolderId folder) = 0;
	virtual const void* GetPropertySnapshotPtr(PropertyId id) = 0;
	virtual void SnapshotPropertyData(PropertyId id) = 0;
	virtual base::TArray<PropertyId>* GetPropertyList(FolderId folder) = 0;
	virtual void GetPropertyListCopy(FolderId folder, base::TArray<PropertyId>& out) = 0;
	virtual void GetSubFoldersRecursive(base::TArray<FolderId>& out, FolderId folder) = 0;
	virtual base::TArray<FolderId>* GetSubFolders(FolderId folder) = 0;
	virtual void ReleasePlugIns() = 0;
	virtual void FireEventInFolder(FolderId folder, EgdbEvent event) = 0;
	virtual void ClearFolder(FolderId folder) = 0;
	virtual void ClearFolderReversely(FolderId folder) = 0;
	virtual void DumpProperty(PropertyId id, char* a, char* b) = 0;
	virtual void DumpFolder(FolderId folder, char* a, char* b) = 0;
	virtual int FindNextSubfolder(FolderId folder, int index, base::CString& name, int& id) = 0;
	// Marks a property whose data came from a peer (the network service does
	// this for every copy it creates): such a property never makes this
	// process load a library. The id form of CreatePropertyWithFixedID marks
	// its property itself.
	virtual void SetPropertyFromPeer(PropertyId id) = 0;
	virtual bool IsPropertyFromPeer(PropertyId id) = 0;
	// The property's current data, to be read only and without a lock, and
	// its size in bytes; null (size 0) when the property does not exist.
	virtual const void* GetPropertyData(PropertyId id, int* size) = 0;
	// How many folders the databases of this process have made so far. A
	// folder id looked up by its path stays right while this stays the same:
	// no folder can have come to that path, nor a new folder to that id.
	virtual uint64_t GetFolderCreations() = 0;

	static IGameDataBase* m_pSingleton;
	static void CreateSingleton();
	static void DeleteSingleton();
	static IGameDataBase& GetSingleton();
	static IGameDataBase* GetSingletonPtr();
};

// The process's database; null while there is none.
inline IGameDataBase* Database() { return IGameDataBase::m_pSingleton; }

// A property's name; "" for one that does not exist or without a database.
inline const char* PropertyNameOf(PropertyId id)
{
	IGameDataBase* db = Database();
	const char* name = db ? db->GetPropertyName(id) : nullptr;
	return name ? name : "";
}

// The folder of the path by the id kept in cached (GdbTypes.h), looked up
// again only when a folder has been made since or the database is another
// one, so that a missing folder costs no search until one is made: after the
// folder was deleted and made again, or the database was made anew (its ids
// start over). 0 when db is null or there is no such folder.
FolderId CachedFolderID(IGameDataBase* db, SCachedFolder& cached, const char* path);

// The record of a property that exists, has the type and holds at least a
// whole T; null otherwise, so that an id from a peer or a script can be used
// without trusting it.
template <class T>
const T* RecordOfType(IGameDataBase* db, PropertyId id, uint32_t fcc)
{
	if (!db || !id || !db->PropertyExists(id) || db->GetPropertyFCC(id) != fcc)
		return nullptr;
	int size = 0;
	const void* data = db->GetPropertyData(id, &size);
	return data && size >= static_cast<int>(sizeof(T)) ? static_cast<const T*>(data) : nullptr;
}

}  // namespace gdb
