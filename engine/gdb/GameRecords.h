// The native records of the compound data types the game database registers
// at construction (GameTypes.def): packed, byte for byte the layout of the
// property data, so a property's data can be read and written as its record.
// Members that name objects of other subsystems are 32-bit handles into the
// owning subsystem's THandleTable (HandleTable.h). Members of packed records
// are read and written by value; do not bind references to them.
#pragma once

#include "engine/gdb/GdbTypes.h"

#include <cstdint>

namespace gdb {

// Element types of record members, by their registered base-type names.
using INT8 = int8_t;
using INT16 = int16_t;
using INT32 = int32_t;
using INT64 = int64_t;
using UINT8 = uint8_t;
using UINT16 = uint16_t;
using UINT32 = uint32_t;
using UINT64 = uint64_t;
using REAL32 = float;
using REAL64 = double;
using ASTRING = char;
using PROPERTYID = PropertyId;
using FOLDERID = int32_t;
using HANDLE32 = uint32_t;

static_assert(sizeof(REAL32) == 4 && sizeof(REAL64) == 8 && sizeof(FOLDERID) == 4 && sizeof(PROPERTYID) == 4);

template <class T, int N> struct TRecordMember { using Type = T[N]; };
template <class T> struct TRecordMember<T, 1> { using Type = T; };

#pragma pack(push, 1)
#define GDB_TYPE(name, code, size) struct name {
#define GDB_MEMBER(member, type, count, access, detail) TRecordMember<type, count>::Type member;
#define GDB_MEMBER_NAMED(member, text, type, count, access, detail) TRecordMember<type, count>::Type member;
#define GDB_HANDLE(member, type, count, access, detail) TRecordMember<HANDLE32, count>::Type member;
#define GDB_END(name) };
#include "engine/gdb/GameTypes.def"
#undef GDB_TYPE
#undef GDB_MEMBER
#undef GDB_MEMBER_NAMED
#undef GDB_HANDLE
#undef GDB_END
#pragma pack(pop)

// The code of every record type: fccT_CAMERA is "camP" and so on.
#define GDB_TYPE(name, code, size) constexpr EGDB_DATATYPEFCC fcc##name = MakeFCC(code); \
	static_assert(sizeof(name) == size, "packed size of " #name);
#define GDB_MEMBER(member, type, count, access, detail)
#define GDB_MEMBER_NAMED(member, text, type, count, access, detail)
#define GDB_HANDLE(member, type, count, access, detail)
#define GDB_END(name)
#include "engine/gdb/GameTypes.def"
#undef GDB_TYPE
#undef GDB_MEMBER
#undef GDB_MEMBER_NAMED
#undef GDB_HANDLE
#undef GDB_END

constexpr EGDB_DATATYPEFCC fccPLUGIN = fccT_PLUGIN;

}  // namespace gdb
