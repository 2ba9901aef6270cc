// Data types of the game database and member paths.
//
// A data type is a base type (a number, a character, an id) or a compound
// record whose members are base or compound types, each with an element
// count. Records are packed: a member's offset is the sum of size x count of
// the members before it. Types are registered once in the database's one
// CDataTypeList and found by four-character code, by name or by dense index
// (their position in registration order, which also indexes the event-handler
// lists).
//
// A member path such as "Position.y" or "m_sPEData[3].m_szName" addresses one
// member, one element of an array member, or a member of a nested record. A
// path resolves only inside the record: an index at or past the member's count,
// a name that is not a member, a path over 255 characters or 15 components
// resolve to nothing.
#pragma once

#include "base/String.h"
#include "base/Array.h"
#include "base/IDToIndex.h"
#include "engine/gdb/GdbTypes.h"

namespace gdb {

class CDataTypeList;

constexpr int kTypeNameChars = 39;         // type and member names
constexpr int kMemberPathChars = 255;
constexpr int kMemberPathComponents = 15;
constexpr int kDebugValueChars = 127;      // one value of a debug text
constexpr int kTypeListCapacity = 16;

// One data type, or one member of a compound type (a member is a record of
// the same class whose code, index and size are those of its element type).
class CDataType
{
public:
	// One component of a parsed member path.
	struct SPropertySection
	{
		char name[kTypeNameChars + 1];
		int index;
		bool hasIndex;
	};

	explicit CDataType(CDataTypeList* list);
	~CDataType();
	CDataType(const CDataType&) = delete;
	CDataType& operator=(const CDataType&) = delete;

	// Appends a member whose element type is the registered type typeName.
	// An unknown type, a name over 39 characters or a count below 1 is
	// reported and the member is not added (false).
	bool AddProperty(CDataTypeList* list, const char* typeName, const char* memberName, int count,
	                 EMemberAccessLevel access, int detailLevel);

	// Resolves path against the record at data: the member's address, or null
	// (and a zeroed pointer, offset and size in ref) when it does not resolve.
	void* Get(const char* path, SDataRef* ref, char* data) const;

	// Appends a one-line text of the record's members, starting at offset into
	// data; offset advances past every member.
	void CreateDebugString(unsigned char* data, int& offset, base::CString& out) const;

	const char* GetName() const { return m_Name; }
	int GetCount() const { return m_iCount; }
	EGDB_DATATYPEFCC GetFCC() const { return m_FCC; }
	int GetIndex() const { return m_iIndex; }
	const CDataType* GetElementType() const { return m_pElementType; }
	// Base and compound types: the type's size; members: one element's size.
	int GetSize() const { return m_iSize; }
	EMemberAccessLevel GetAccessLevel() const { return m_Access; }
	int GetDetailLevel() const { return m_iDetailLevel; }
	const base::TArray<CDataType*>& GetMembers() const { return m_Members; }
	unsigned GetMemberCount() const { return m_Members.GetSize(); }
	const CDataType* GetMember(unsigned i) const { return m_Members[i]; }
	// The member of that name (case-insensitive), null when none.
	const CDataType* FindMember(const char* name) const;

private:
	friend class CDataTypeList;

	[[maybe_unused]] CDataTypeList* m_pList;
	EMemberAccessLevel m_Access = gdbAccessShared;
	int m_iDetailLevel = kLodPlainUnlock;
	char m_Name[kTypeNameChars + 1] = {};
	int m_iCount = 1;
	EGDB_DATATYPEFCC m_FCC = fccNONE;
	int m_iIndex = -1;
	const CDataType* m_pElementType = nullptr;
	int m_iSize = 0;
	base::TArray<CDataType*> m_Members{kTypeListCapacity};
};

// The registered data types, in registration order, with the code -> dense
// index table.
class CDataTypeList : public base::CIDToIndex
{
public:
	CDataTypeList();
	~CDataTypeList();
	CDataTypeList(const CDataTypeList&) = delete;
	CDataTypeList& operator=(const CDataTypeList&) = delete;

	// Registers a base type; null when the code is taken or the name too long.
	CDataType* AddBaseType(const char* name, int size, EGDB_DATATYPEFCC code);
	// Registers a compound type of size 0, which its members then fill; a code
	// that is already registered is reported and nothing is added (null).
	CDataType* AddDataType(const char* name, EGDB_DATATYPEFCC code);

	CDataType* GetDataType(int index) const;
	CDataType* GetDataType(EGDB_DATATYPEFCC code) const;
	// First type of that name, compared without case; null when none.
	CDataType* GetDataType(const char* name) const;
	int GetDataTypeCount() const { return static_cast<int>(m_Types.GetSize()); }

private:
	CDataType* Add(const char* name, int size, EGDB_DATATYPEFCC code, const char* caller);

	base::TArray<CDataType*> m_Types{kTypeListCapacity};
};

}  // namespace gdb
