/*
 * Registers the database's data types and resolves member paths against records laid out by them.
 * CDataTypeList owns every CDataType it adds, gives each its position in registration order as
 * index, and records code to index in its base::CIDToIndex base. AddProperty gives a compound type
 * member records; each is a CDataType owned by its parent that copies code, index and size from
 * its element type and grows the parent's size. Get turns a dotted path into a byte offset by
 * summing size × count of the members before each named one and descending into element types.
 * CreateDebugString walks the same packed layout in member order to print values through
 * DataToString.
 */
#include "engine/gdb/DataType.h"

#include "engine/App.h"
#include "engine/gdb/DataToString.h"
#include "platform/os/Os.h"

#include <cstdlib>
#include <cstring>

namespace gdb {

namespace {

// Null fails; 39 characters still fit the 40-byte name arrays together with their terminator.
bool NameFits(const char* name) { return name && strlen(name) <= static_cast<size_t>(kTypeNameChars); }

// Splits path into components; false when it is outside the limits.
bool ParsePath(const char* path, CDataType::SPropertySection* sections, int& count)
{
	// Checked before the copy, so the 256-byte copy holds the path and its terminator.
	const size_t length = strlen(path);
	if (length > static_cast<size_t>(kMemberPathChars))
		return false;
	char copy[kMemberPathChars + 1];
	memcpy(copy, path, length + 1);

	count = 0;
	char* part = copy;
	// Splits at dots, each part with an optional [n]: "m_sPEData[3].m_szName" gives m_sPEData with
	// index 3, then m_szName without one.
	for (;;) {
		char* dot = strchr(part, '.');
		if (dot)
			*dot = 0;
		// A component past the 15th fails, since the caller's array holds 15.
		if (count == kMemberPathComponents)
			return false;
		CDataType::SPropertySection& section = sections[count++];
		char* bracket = strchr(part, '[');
		section.hasIndex = bracket != nullptr;
		section.index = 0;
		if (bracket) {
			*bracket = 0;
			// atoi stops at the first non-digit, so the closing bracket and anything after it are
			// not read; the range check is left to Get.
			section.index = atoi(bracket + 1);
		}
		// The name is measured after the bracket is cut off.
		if (strlen(part) > static_cast<size_t>(kTypeNameChars))
			return false;
		strcpy(section.name, part);
		if (!dot)
			return true;
		part = dot + 1;
	}
}

// count and fcc keep whatever they held before.
void ClearRef(SDataRef& ref)
{
	ref.pData = nullptr;
	ref.offset = 0;
	ref.size = 0;
}

}  // namespace

CDataType::CDataType(CDataTypeList* list) : m_pList(list) {}

CDataType::~CDataType()
{
	// Member records belong to the record that added them.
	for (unsigned i = 0; i < m_Members.GetSize(); ++i)
		delete m_Members[i];
}

bool CDataType::AddProperty(CDataTypeList* list, const char* typeName, const char* memberName, int count,
                            EMemberAccessLevel access, int detailLevel)
{
	// The element type is looked up by name, without case.
	const CDataType* element = list ? list->GetDataType(typeName) : nullptr;
	if (!element) {
		app.BrellAssert(1, "PropertyType %s unknown", typeName ? typeName : "(null)");
		return false;
	}
	if (!NameFits(memberName) || count < 1) {
		app.BrellAssert(1, "CDataType::AddProperty: member \"%s\" of %s refused (name over %d characters or count %d)",
		                memberName ? memberName : "(null)", m_Name, kTypeNameChars, count);
		return false;
	}
	CDataType* member = new CDataType(list);
	strcpy(member->m_Name, memberName);
	member->m_iCount = count;
	member->m_pElementType = element;
	// A member carries its element type's code, index and size, so its m_iSize is the size of one
	// element.
	member->m_FCC = element->m_FCC;
	member->m_iIndex = element->m_iIndex;
	member->m_iSize = element->m_iSize;
	member->m_Access = access;
	member->m_iDetailLevel = detailLevel;
	m_Members.Add(member);
	// The parent grows by size × count: an INT32 member of size 4 with count 3 adds 12.
	m_iSize += element->m_iSize * count;
	return true;
}

const CDataType* CDataType::FindMember(const char* name) const
{
	for (unsigned i = 0; i < m_Members.GetSize(); ++i)
		if (os::StrICmp(m_Members[i]->m_Name, name) == 0)
			return m_Members[i];
	return nullptr;
}

void* CDataType::Get(const char* path, SDataRef* outRef, char* data) const
{
	SDataRef local;
	// The local ref lets callers pass null for outRef.
	SDataRef& ref = outRef ? *outRef : local;
	// An empty path names the whole value, all m_iCount elements of it.
	if (!path || !*path) {
		ref.pData = data;
		ref.count = m_iCount;
		ref.offset = 0;
		ref.size = m_iSize * m_iCount;
		ref.fcc = m_FCC;
		return data;
	}

	SPropertySection sections[kMemberPathComponents];
	int sectionCount = 0;
	if (!ParsePath(path, sections, sectionCount)) {
		ClearRef(ref);
		return nullptr;
	}

	const CDataType* type = this;
	const CDataType* member = nullptr;
	int offset = 0;
	for (int s = 0; s < sectionCount; ++s) {
		const SPropertySection& section = sections[s];
		member = nullptr;
		// Each member before the named one adds its size × count. With members a (INT32, count 2),
		// b (INT16) and c (a record of REAL32 x and y), "c.y" passes a and b for 8 + 2 = 10, then
		// x for 4, giving 14.
		for (unsigned i = 0; i < type->m_Members.GetSize(); ++i) {
			const CDataType* candidate = type->m_Members[i];
			if (os::StrICmp(candidate->m_Name, section.name) == 0) {
				member = candidate;
				break;
			}
			offset += candidate->m_iSize * candidate->m_iCount;
		}
		// An index must name an element of the member: anything else would
		// address memory outside the record.
		if (!member || section.index < 0 || section.index >= member->m_iCount) {
			ClearRef(ref);
			return nullptr;
		}
		// An index moves forward by whole elements; without one, the index is 0.
		offset += member->m_iSize * section.index;
		// Only a component with more after it descends; a base element type has no members, so any
		// further component finds nothing.
		if (s + 1 < sectionCount)
			type = member->m_pElementType;
	}

	const SPropertySection& last = sections[sectionCount - 1];
	// With an index the ref covers one element, without one the whole array.
	ref.count = last.hasIndex ? 1 : member->m_iCount;
	ref.fcc = member->m_FCC;
	ref.offset = offset;
	ref.size = member->m_iSize * ref.count;
	ref.pData = data + offset;
	return ref.pData;
}

void CDataType::CreateDebugString(unsigned char* data, int& offset, base::CString& out) const
{
	for (unsigned i = 0; i < m_Members.GetSize(); ++i) {
		const CDataType* member = m_Members[i];
		const CDataType* element = member->m_pElementType;
		// A compound member prints its first element in braces by recursion, which advances offset
		// by one element.
		if (element && element->GetMemberCount() > 0) {
			out += member->m_Name;
			out += " { ";
			element->CreateDebugString(data, offset, out);
			out += " } ";
			// The text shows the first element; the others are passed over.
			offset += member->m_iSize * (member->m_iCount - 1);
			continue;
		}
		out += member->m_Name;
		out += ":";
		if (member->m_iCount == 1) {
			// Fields in order: address, count 1, offset, one element's size, code.
			SDataRef ref{data + offset, 1, offset, member->m_iSize, member->m_FCC};
			char text[kDebugValueChars + 1] = {};
			// The result is ignored: on failure the text stays empty and only the name is written.
			DataToString(&ref, text, sizeof text);
			out += text;
			out += " ";
		} else {
			// Arrays of a base type show this marker in place of their values.
			out += ":Array not supported";
		}
		offset += member->m_iSize * member->m_iCount;
	}
}

CDataTypeList::CDataTypeList() {}

CDataTypeList::~CDataTypeList()
{
	// The list owns every type it added.
	for (unsigned i = 0; i < m_Types.GetSize(); ++i)
		delete m_Types[i];
}

CDataType* CDataTypeList::Add(const char* name, int size, EGDB_DATATYPEFCC code, const char* caller)
{
	// A code already in the index table is refused.
	if (GetIndex(code) >= 0) {
		app.BrellAssert(1, "gdb::CDataTypeList::%s[marlowe] DataType \"%s\" already exist!", caller, name ? name : "");
		return nullptr;
	}
	if (!NameFits(name)) {
		app.BrellAssert(1, "gdb::CDataTypeList::%s: name of data type %08x over %d characters", caller,
		                static_cast<unsigned>(code), kTypeNameChars);
		return nullptr;
	}
	CDataType* type = new CDataType(this);
	strcpy(type->m_Name, name);
	type->m_iSize = size;
	type->m_FCC = code;
	// The index is the position before adding, so the first type gets 0.
	type->m_iIndex = static_cast<int>(m_Types.GetSize());
	m_Types.Add(type);
	// Recorded so that GetDataType(code) finds the type through GetIndex.
	base::CIDToIndex::Add(code, type->m_iIndex);
	return type;
}

CDataType* CDataTypeList::AddBaseType(const char* name, int size, EGDB_DATATYPEFCC code)
{
	return Add(name, size, code, "AddBaseType");
}

CDataType* CDataTypeList::AddDataType(const char* name, EGDB_DATATYPEFCC code)
{
	return Add(name, 0, code, "AddDataType");
}

CDataType* CDataTypeList::GetDataType(int index) const
{
	// Negative indexes and indexes past the last type give null.
	if (index < 0 || static_cast<unsigned>(index) >= m_Types.GetSize())
		return nullptr;
	return m_Types[index];
}

CDataType* CDataTypeList::GetDataType(EGDB_DATATYPEFCC code) const
{
	return GetDataType(GetIndex(code));
}

CDataType* CDataTypeList::GetDataType(const char* name) const
{
	if (!name)
		return nullptr;
	// Linear search in registration order; the first match wins.
	for (unsigned i = 0; i < m_Types.GetSize(); ++i)
		if (os::StrICmp(m_Types[i]->m_Name, name) == 0)
			return m_Types[i];
	return nullptr;
}

}  // namespace gdb
