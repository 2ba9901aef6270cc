// The records behind the game database's ids: one CProperty per property and
// one CFolder per folder. Only the database creates and destroys them.
#pragma once

#include "base/Array.h"
#include "base/Com.h"
#include "engine/gdb/GdbTypes.h"

namespace gdb {

class CDataType;
class CDataTypeList;

constexpr int kPropertyNameChars = 63;
constexpr int kFolderNameChars = 31;
constexpr uint32_t kLinkListCapacity = 16;

class CProperty : public base::IBCom
{
public:
	CProperty(PropertyId id, FolderId folder, const char* name);
	~CProperty() override;

	// Binds the property to its type and allocates count zero-filled elements;
	// the data, or null (reported) for an unknown code, a count below 1 or a
	// size beyond the allocator.
	void* Alloc(CDataTypeList& types, EGDB_DATATYPEFCC fcc, int count);
	int CalcTotalSize() const;
	// Ends the lock (see the lock-flag bits in GameDataBase.h).
	void Unlock(uint32_t time, int lod);
	void SnapshotData();
	void CompressPropertyHistory(uint32_t time) { m_uRecentTime = time; }
	bool IsInitialized() const;

	uint32_t m_uRecentTime = 0;
	unsigned char* m_pData = nullptr;
	unsigned char* m_pSnapshot = nullptr;
	base::IBCom* m_pObject = nullptr;
	EControlMode m_ControlMode = gdbControlLocal;
	int m_iRecentLOD = 0;
	base::TArray<PropertyId> m_Links{kLinkListCapacity};
	base::TArray<PropertyId> m_Backlinks{kLinkListCapacity};
	EGDB_DATATYPEFCC m_FCC = fccNONE;
	int m_iTypeIndex = -1;
	const CDataType* m_pType = nullptr;
	uint8_t m_LockFlags;
	PropertyId m_Id;
	FolderId m_Folder;
	char m_Name[kPropertyNameChars + 1] = {};
	int m_iCount = 0;
	bool m_bFromPeer = false;
	bool m_bDeleting = false;  // its deletion event is running
};

class CFolder : public base::IBCom
{
public:
	CFolder(FolderId parent, FolderId id, const char* name);

	FolderId GetID() const { return m_Id; }
	FolderId GetParent() const { return m_Parent; }
	const char* GetName() const { return m_Name; }
	base::TArray<FolderId>& GetSubFolders() { return m_SubFolders; }
	base::TArray<PropertyId>& GetProperties() { return m_Properties; }

	FolderId m_Id;
	FolderId m_Parent;
	base::TArray<FolderId> m_SubFolders;
	char m_Name[kFolderNameChars + 1] = {};
	base::TArray<PropertyId> m_Properties;
	uint32_t m_uCursor = 0;
};

}  // namespace gdb
