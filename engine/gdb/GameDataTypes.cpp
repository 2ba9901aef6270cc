/*
 * Builds two tables by expanding GameTypes.def twice with different macro sets. kMembers is a flat
 * list of every compound type's members, with a null entry closing each type. kTypes holds each
 * type's name, code and packed native size. RegisterGameDataTypes walks both tables in step, so
 * each type in kTypes must meet its own run of members in the same order. After a type is
 * registered, its size is compared with its native record for the types listed in kSizeChecks.
 */
#include "engine/gdb/GameDataTypes.h"

#include "engine/App.h"
#include "engine/gdb/GameRecords.h"

#include <cstring>

namespace gdb {

namespace {

// One entry per GDB_MEMBER, GDB_MEMBER_NAMED or GDB_HANDLE line; type is the element type written
// in the .def, as text, and name is the member name or the given text.
struct SMemberDesc
{
	const char* type;       // 0 ends a type's members
	const char* name;
	int count;
	EMemberAccessLevel access;
	int detail;
};

struct STypeDesc
{
	const char* name;
	EGDB_DATATYPEFCC code;
	// sizeof of the packed record that GameRecords.h generates from the same .def line.
	int nativeSize;
};

#define GDB_TYPE(name, code, size)
#define GDB_MEMBER(member, type, count, access, detail) {#type, #member, count, EMemberAccessLevel(access), detail},
#define GDB_MEMBER_NAMED(member, text, type, count, access, detail) {#type, text, count, EMemberAccessLevel(access), detail},
#define GDB_HANDLE(member, type, count, access, detail) {#type, #member, count, EMemberAccessLevel(access), detail},
#define GDB_END(name) {nullptr, nullptr, 0, gdbAccessShared, 0},
const SMemberDesc kMembers[] = {
#include "engine/gdb/GameTypes.def"
};
#undef GDB_TYPE
#undef GDB_MEMBER
#undef GDB_MEMBER_NAMED
#undef GDB_HANDLE
#undef GDB_END

#define GDB_TYPE(name, code, size) {#name, fcc##name, static_cast<int>(sizeof(name))},
#define GDB_MEMBER(member, type, count, access, detail)
#define GDB_MEMBER_NAMED(member, text, type, count, access, detail)
#define GDB_HANDLE(member, type, count, access, detail)
#define GDB_END(name)
const STypeDesc kTypes[] = {
#include "engine/gdb/GameTypes.def"
};
#undef GDB_TYPE
#undef GDB_MEMBER
#undef GDB_MEMBER_NAMED
#undef GDB_HANDLE
#undef GDB_END

// The records whose registered size is compared with the native record.
struct SSizeCheck
{
	const char* name;
	const char* message;
	// When true the message gets the native size first, then the registered one; otherwise the
	// registered size comes first.
	bool nativeFirst;
};
const SSizeCheck kSizeChecks[] = {
	{"T_MODIFICATIONS", "T_MODIFICATIONS different size %d != %d", false},
	{"T_STATES", "T_STATES different size %d != %d", false},
	{"T_STATICMESHPOOL", "T_STATICMESHPOOL different size %d != %d", false},
	{"T_SOUNDCONFIG", "sizeof( T_SOUNDCONFIG ) differs from gdb datatype [%d != %d]", true},
	{"T_CONFIG", "T_CONFIG different size %d != %d", false},
	{"T_SERVERCONFIG", "T_SERVERCONFIG different size %d != %d", false},
	{"T_WEATHERSTATE", "T_WEATHERSTATE different size %d != %d", false},
	{"T_WEATHER", "T_WEATHER different size %d != %d", false},
	{"T_ODBKEY", "T_ODBKEY different size %d != %d", false},
};

// Only types named in kSizeChecks are checked. For example, T_CONFIG registered at 100 bytes
// against a native 104 reports "T_CONFIG different size 100 != 104".
void CheckSize(const STypeDesc& desc, int registered)
{
	for (const SSizeCheck& check : kSizeChecks) {
		if (strcmp(check.name, desc.name) != 0)
			continue;
		if (registered != desc.nativeSize) {
			if (check.nativeFirst)
				app.BrellAssert(1, check.message, desc.nativeSize, registered);
			else
				app.BrellAssert(1, check.message, registered, desc.nativeSize);
		}
		// Applies even when the sizes agree: a T_SERVERCONFIG of 1200 bytes or more is always
		// reported.
		if (strcmp(desc.name, "T_SERVERCONFIG") == 0 && registered >= kServerConfigNetworkLimit)
			app.BrellAssert(1, "T_SERVERCONFIG warning (ST): size %d might exceed network limits!", registered);
	}
}

}  // namespace

// The call order gives the indexes 0..12; ASTRING is registered at one byte, the size of a single
// char.
void AddDefaultDataTypes(CDataTypeList& list)
{
	list.AddBaseType("INT8", 1, fccINT8);
	list.AddBaseType("INT16", 2, fccINT16);
	list.AddBaseType("INT32", 4, fccINT32);
	list.AddBaseType("INT64", 8, fccINT64);
	list.AddBaseType("UINT8", 1, fccUINT8);
	list.AddBaseType("UINT16", 2, fccUINT16);
	list.AddBaseType("UINT32", 4, fccUINT32);
	list.AddBaseType("UINT64", 8, fccUINT64);
	list.AddBaseType("REAL32", 4, fccREAL32);
	list.AddBaseType("REAL64", 8, fccREAL64);
	list.AddBaseType("ASTRING", 1, fccASTRING);
	list.AddBaseType("PROPERTYID", 4, fccPROPERTYID);
	list.AddBaseType("FOLDERID", 4, fccFOLDERID);
}

void RegisterGameDataTypes(CDataTypeList& list)
{
	const SMemberDesc* member = kMembers;
	for (const STypeDesc& desc : kTypes) {
		CDataType* type = list.AddDataType(desc.name, desc.code);
		// Members are consumed even when AddDataType returned null, so the cursor still reaches
		// the next type's first member.
		for (; member->type; ++member)
			if (type)
				type->AddProperty(&list, member->type, member->name, member->count, member->access, member->detail);
		++member;  // past the end marker of this type
		// No size check for a type that could not be added.
		if (type)
			CheckSize(desc, type->GetSize());
	}
}

}  // namespace gdb
