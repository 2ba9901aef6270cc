/*
 * Holds the per-id records of the game database. Alloc binds a property to a registered data type
 * and gives it a zeroed pooled buffer of count elements; the destructor returns that buffer, and
 * any copy SnapshotData made, to the same pool. Unlock clears the lock bit and, unless the lock
 * was silent, records the time and LOD of the change. Folders keep their sub-folder and property
 * ids in ordered lists.
 */
#include "engine/gdb/Property.h"

#include "engine/App.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstring>

namespace gdb {

namespace {

constexpr int64_t kMaxPropertyBytes = 64 * 1024 * 1024;

void CopyName(char* out, const char* name, int limit)
{
	// strnlen stops at limit, so at most limit characters are copied and out must hold limit + 1
	// bytes; a null name gives an empty string.
	const size_t n = name ? strnlen(name, limit) : 0;
	memcpy(out, name ? name : "", n);
	out[n] = 0;
}

}  // namespace

CProperty::CProperty(PropertyId id, FolderId folder, const char* name)
	: m_LockFlags(kLockNotInitialised), m_Id(id), m_Folder(folder)
{
	// A longer name is reported but still accepted, cut to 63 characters.
	if (name && strlen(name) > static_cast<size_t>(kPropertyNameChars))
		app.BrellAssert(1, ".\\Property: property name too long: \"%s\"", name);
	CopyName(m_Name, name, kPropertyNameChars);
}

CProperty::~CProperty()
{
	if (m_pData)
		memory::MemMemory.FreePooled(m_pData);
	if (m_pSnapshot)
		memory::MemMemory.FreePooled(m_pSnapshot);
}

void* CProperty::Alloc(CDataTypeList& types, EGDB_DATATYPEFCC fcc, int count)
{
	const int index = types.GetIndex(fcc);
	if (index < 0) {
		app.BrellAssert(1, "CProperty::Alloc: cannot find fcc %08x for property %x", static_cast<unsigned>(fcc),
		                static_cast<unsigned>(m_Id));
		return nullptr;
	}
	const CDataType* type = types.GetDataType(index);
	// Computed in 64 bits so a large count cannot overflow before the check; a 4-byte type with
	// count 20,000,000 gives 80,000,000 bytes, over the 67,108,864 limit, and is refused.
	const int64_t bytes = static_cast<int64_t>(type->GetSize()) * count;
	if (count < 1 || bytes > kMaxPropertyBytes) {
		app.BrellAssert(1, "CProperty::Alloc: element count %d of fcc %08x refused for property %x", count,
		                static_cast<unsigned>(fcc), static_cast<unsigned>(m_Id));
		return nullptr;
	}
	// Fields change only after both checks pass, so a refused call leaves the earlier type and
	// count in place.
	m_FCC = fcc;
	m_iTypeIndex = index;
	m_pType = type;
	m_iCount = count;
	// A zero-size type still asks for one byte, so the request is never for zero bytes.
	m_pData = static_cast<unsigned char*>(memory::MemMemory.CAllocPooled(static_cast<unsigned>(bytes ? bytes : 1)));
	return m_pData;
}

int CProperty::CalcTotalSize() const { return m_pType ? m_pType->GetSize() * m_iCount : 0; }

void CProperty::Unlock(uint32_t time, int lod)
{
	// Unlocking a property that is not locked is reported, and the unlock still goes on.
	if (!(m_LockFlags & kLockLocked))
		app.BrellAssert(1, "Property %x not locked", static_cast<unsigned>(m_Id));
	m_LockFlags &= ~kLockLocked;
	// A silent lock clears both bits and leaves the recent time and LOD untouched.
	if (m_LockFlags & kLockSilent) {
		m_LockFlags &= ~kLockSilent;
		return;
	}
	if (!IsUnrecordedLOD(lod)) {
		m_uRecentTime = time;
		m_iRecentLOD = lod;
	}
}

void CProperty::SnapshotData()
{
	const int size = CalcTotalSize();
	if (!m_pData || size <= 0)
		return;
	if (!m_pSnapshot)
		m_pSnapshot = static_cast<unsigned char*>(memory::MemMemory.AllocPooled(static_cast<unsigned>(size), 0));
	if (m_pSnapshot)
		memcpy(m_pSnapshot, m_pData, size);
}

bool CProperty::IsInitialized() const { return !(m_LockFlags & kLockNotInitialised); }

CFolder::CFolder(FolderId parent, FolderId id, const char* name) : m_Id(id), m_Parent(parent)
{
	if (name && strlen(name) > static_cast<size_t>(kFolderNameChars))
		app.BrellAssert(1, ".\\Folder: folder name too long: \"%s\"", name);
	CopyName(m_Name, name, kFolderNameChars);
	// Both lists keep their creation order when an entry is removed.
	m_SubFolders.SetDeletionMode(base::TArray<FolderId>::ARRAY_DELETE_ORDERED);
	m_Properties.SetDeletionMode(base::TArray<PropertyId>::ARRAY_DELETE_ORDERED);
}

}  // namespace gdb
