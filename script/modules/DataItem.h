// DataItem: the Python value that mirrors one game-database data type, with
// its members, element counts and packed byte layout. A base-type item holds
// count elements in a buffer of its own; a compound item holds one child per
// member (or, for count 2 and more, one child per element). The leaves in
// tree order, element size x count bytes each, are the type's packed record.
//
// Items are made only by the module "DI" (and by MsgSys.Lock's caller); the
// type pointers name types of the game database's type list. Limits: at most
// kMaxDataItemCount elements per item and kMaxDataItemNodes items per tree.
#pragma once

#include "script/ScriptInternal.h"

#include "engine/gdb/GdbTypes.h"

namespace gdb {
class CDataType;
}

namespace script {

constexpr int kMaxDataItemCount = 65536;
constexpr int kMaxDataItemNodes = 65536;
constexpr int kAttributeNameChars = 47;

struct SDataItemObject;

struct SDataItemAttribute
{
	SDataItemObject* child;  // one reference
	char name[kAttributeNameChars + 1];
};

struct SDataItemObject
{
	PyObject_HEAD
	const gdb::CDataType* type;
	unsigned char* data;   // base types: element size x count bytes (pooled)
	int32_t count;
	base::TArray<SDataItemAttribute>* attributes;  // compound types
};

bool CreateDataItemType();
void ReleaseDataItemType();

bool IsDataItem(PyObject* object);
bool IsBaseCode(gdb::EGDB_DATATYPEFCC code);
// A new tree for the type; null with an error pending.
SDataItemObject* NewDataItem(const gdb::CDataType* type, int count);
// The bytes of the item's leaves.
int DataItemSize(const SDataItemObject* item);
// Copies size bytes (DataItemSize) between the record and the leaves.
void CopyIntoDataItem(SDataItemObject* item, const unsigned char*& source);
void CopyFromDataItem(const SDataItemObject* item, unsigned char*& target);
// The item's data-type name.
const char* DataItemTypeName(const SDataItemObject* item);

// The type of MsgSys.Lock's buffers (MsgSysModule.cpp).
bool CreateDataBufferType();
void ReleaseDataBufferType();

}  // namespace script
