// The implementation of gdb::IGameDataBase (GameDataBase.h).
#pragma once

#include "base/Array.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/Property.h"

#include <memory>

namespace gdb {

// Number of handler lists that m_Handlers holds.
constexpr int kHandlerLists = 256;
constexpr uint32_t kHandlerListCapacity = 16;
// For example, type index 3 at position 12 gives handler id 3012.
constexpr int kHandlersPerType = 1000;     // handler id = type index x 1000 + position
// Number of records in m_PathCache.
constexpr int kFolderPathCacheEntries = 16;
// Longer paths cannot be stored in a cache record, whose buffer holds this many characters plus
// the terminator.
constexpr int kFolderPathChars = 127;      // a cache entry's path
constexpr int kFolderPathParts = 32;
constexpr int kFolderBranchChars = 259;
constexpr int kTraceFrames = 16;
constexpr uint32_t kPlugInListCapacity = 16;

class CGameDataBase : public IGameDataBase
{
public:
	// One registered callback, with the user pointer it is called with and its handler id.
	struct SEventHandler
	{
		EventCallback callback;
		void* user;
		int id;  // -1: a free record
	};

	CGameDataBase();
	~CGameDataBase() override;
	CGameDataBase(const CGameDataBase&) = delete;
	CGameDataBase& operator=(const CGameDataBase&) = delete;

	void QueryInterface(unsigned int id, void** out) const override;
	void GetStats(SGameDataBaseStats& stats) override;
	PropertyId CreatePropertyClone(FolderId folder, const char* name, PropertyId source, STypeID* type,
	                               EControlMode mode) override;
	PropertyId CreatePropertyClone(const char* folderPath, const char* name, PropertyId source, STypeID* type,
	                               EControlMode mode) override;
	FolderId CreateFolder(FolderId parent, const char* name) override;
	FolderId CreateFolderBranch(const char* path) override;
	bool DeleteProperty(PropertyId id, bool fire) override;
	bool DeleteFolder(FolderId folder) override;
	bool FolderExists(FolderId folder) override;
	bool PropertyExists(FolderId folder, const char* name) override;
	bool PropertyExists(PropertyId id) override;
	PropertyId CreateProperty(FolderId folder, const char* name, EGDB_DATATYPEFCC fcc, int count) override;
	uint32_t GetPropertyFCC(PropertyId id) override;
	PropertyId CreatePropertyWithFixedID(PropertyId id, FolderId folder, const char* name, EGDB_DATATYPEFCC fcc,
	                                     int count) override;
	PropertyId CreatePropertyWithFixedID(FolderId folder, const char* name, EGDB_DATATYPEFCC fcc,
	                                     int count) override;
	EControlMode GetPropertyControlMode(PropertyId id) override;
	void SetPropertyControlMode(PropertyId id, EControlMode mode) override;
	bool IsPropertyNetworkable(PropertyId id) override;
	void SetPropertyNetworkable(PropertyId id) override;
	void CompressPropertyHistory(PropertyId id, uint32_t time) override;
	void* Lock(PropertyId id, const char* member, SDataRef* ref, int flags) override;
	void Unlock(PropertyId id, uint32_t time, int lod) override;
	void Unlock(PropertyId id) override;
	void UnlockWithoutEvents(PropertyId id) override;
	void FireUnlockEvents(PropertyId id) override;
	void SetProperty(PropertyId id, const void* data) override;
	uint8_t GetPropertyLockFlags(PropertyId id) override;
	bool IsPropertyLocked(PropertyId id) override;
	uint32_t GetRecentUnreliableTimeStamp(PropertyId id) override;
	int GetRecentLOD(PropertyId id) override;
	int RegisterEventHandler(EGDB_DATATYPEFCC fcc, void* user, EventCallback callback) override;
	void UnregisterEventHandler(int handlerId) override;
	int FireEvent(EgdbEvent event, PropertyId id, long param) override;
	void Link(PropertyId from, PropertyId to) override;
	CDataTypeList* GetDataTypeList() override { return &m_DataTypes; }
	int GetDataTypeSize(EGDB_DATATYPEFCC fcc) override;
	CDataType* GetDataType(PropertyId id) override;
	int GetPropertySize(PropertyId id) override;
	const char* GetPropertyName(PropertyId id) override;
	CFolder* GetFolder(FolderId folder) override;
	const char* GetFolderName(FolderId folder) override;
	base::CString GetFullFolderName(FolderId folder) override;
	base::IBCom* GetObject(PropertyId id) override;
	void SetObject(PropertyId id, base::IBCom* object) override;
	PropertyId GetPropertyID(const char* path) override;
	PropertyId GetPropertyID(FolderId folder, const char* name) override;
	PropertyId GetPropertyIDIfExists(const char* path) override;
	PropertyId GetPropertyIDIfExists(FolderId folder, const char* name, bool caseSensitive) override;
	FolderId GetFolderID(FolderId parent, const char* name) override;
	FolderId GetFolderID(PropertyId id) override;
	FolderId GetFolderID(const char* path) override;
	FolderId GetParentFolder(FolderId folder) override;
	const void* GetPropertySnapshotPtr(PropertyId id) override;
	void SnapshotPropertyData(PropertyId id) override;
	base::TArray<PropertyId>* GetPropertyList(FolderId folder) override;
	void GetPropertyListCopy(FolderId folder, base::TArray<PropertyId>& out) override;
	void GetSubFoldersRecursive(base::TArray<FolderId>& out, FolderId folder) override;
	base::TArray<FolderId>* GetSubFolders(FolderId folder) override;
	void ReleasePlugIns() override;
	void FireEventInFolder(FolderId folder, EgdbEvent event) override;
	void ClearFolder(FolderId folder) override;
	void ClearFolderReversely(FolderId folder) override;
	void DumpProperty(PropertyId, char*, char*) override {}
	void DumpFolder(FolderId, char*, char*) override {}
	int FindNextSubfolder(FolderId folder, int index, base::CString& name, int& id) override;
	void SetPropertyFromPeer(PropertyId id) override;
	bool IsPropertyFromPeer(PropertyId id) override;
	const void* GetPropertyData(PropertyId id, int* size) override;
	uint64_t GetFolderCreations() override;

	// The text after / before the last backslash ("" when there is none).
	static base::CString GetLastComponent(const char* path);
	static base::CString GetParentComponent(const char* path);

	void DisposeProperty(PropertyId id, bool bySlot);
	void DisposeFolder(FolderId folder);

	// The handler of "plug" properties: loads a plug-in library when its
	// property is initialised and unloads it when the property is deleted.
	static void EventHandler_fccPLUGIN(EgdbEvent event, void* user, PropertyId id, long param);

	// Loaded plug-in modules, in load order (a module stays after unloading).
	const base::TArray<void*>& GetPlugInModules() const { return m_PlugInModules; }

private:
	// One record of m_Entries, holding a property, its id, its data and its type index.
	struct SEntry
	{
		CProperty* property;
		PropertyId id;
		unsigned char* data;
		int typeIndex;
	};
	// One cached folder path with its FolderId and a stamp.
	struct SPathCacheEntry
	{
		char path[kFolderPathChars + 1];
		FolderId id;
		uint32_t stamp;
	};

	PropertyId AllocateProperty(PropertyId id, FolderId folder, const char* name, EGDB_DATATYPEFCC fcc, int count);
	FolderId CreateFolderID();
	void ReleaseFolderID(FolderId folder);
	CProperty* Find(PropertyId id) const;
	void ClearPathCache();
	void RemoveFolderRecord(FolderId folder);
	void CollectSubFolders(base::TArray<FolderId>& out, FolderId folder);
	void UnlockWithoutEvents(PropertyId id, uint32_t time, int lod);
	void Trace(CProperty* property, const char* what);
	bool IsTraced(PropertyId id) const;
	void FireEventAlongLinks(EgdbEvent event, PropertyId id, long param, base::TArray<PropertyId>* path);
	void OnPlugInInitialised(PropertyId id);
	void OnPlugInDeleted(PropertyId id);

	// Starts with room for kPlugInListCapacity modules.
	base::TArray<void*> m_PlugInModules{kPlugInListCapacity};
	// Folder ids that have been released and can be handed out again.
	base::TStack<FolderId> m_FreeFolders;
	// Property slots that have been released and can be handed out again.
	base::TStack<PropertyId> m_FreeSlots;
	base::TArray<unsigned short> m_Generations;
	// An array of handler lists, each of them a TArray of SEventHandler records.
	std::unique_ptr<base::TArray<SEventHandler>[]> m_Handlers;
	SPathCacheEntry m_PathCache[kFolderPathCacheEntries] = {};
	// A counter kept beside the path cache.
	uint32_t m_uPathUse = 0;
	CDataTypeList m_DataTypes;
	std::unique_ptr<CFolder*[]> m_Folders;
	struct SFreeBlock
	{
		// The deleter that frees the m_Entries block.
		void operator()(void* block) const;
	};
	// 0x100000 entries: taken zeroed from the system, so untouched pages cost nothing.
	std::unique_ptr<SEntry[], SFreeBlock> m_Entries;
	int m_iFolderCount = 0;
	uint32_t m_uFixedHint = kFirstFixedSlot;  // no free fixed slot lies below it
};

}  // namespace gdb
