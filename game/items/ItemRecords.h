// The item system's record types: a client's request record ("itia"), an
// item's state ("item") and an item filter ("iflt"). Each is packed (no
// alignment), described once by its member table below, and registered by
// the item manager, which checks the registered size against the record's.
//
// Records arrive from peers: every id inside one may name nothing, a
// property of another type or, unmapped, any local property; check what an
// id names before using it (ItemRecordOf, ItemKeyOf).
#pragma once

#include "engine/gdb/GameRecords.h"

#include <cstddef>
#include <cstdint>

namespace gdb {
class CDataType;
}

// member, element type, count, access level, detail level.
#define KQ_T_ITEM_INTERACT_MEMBERS(X)        \
	X(event_trigger, UINT8, 1, 1, 7)         \
	X(event, INT8, 1, 1, 7)                  \
	X(item, PROPERTYID, 1, 1, 7)             \
	X(UserID, PROPERTYID, 1, 1, 7)           \
	X(OwnerID, PROPERTYID, 1, 1, 7)          \
	X(uservector_0, T_VECTOR3D, 1, 1, 7)     \
	X(uservector_1, T_VECTOR3D, 1, 1, 7)     \
	X(uservector_2, T_VECTOR3D, 1, 1, 7)     \
	X(uservector_3, T_VECTOR3D, 1, 1, 7)     \
	X(Orientation, T_QUATERNION, 1, 1, 7)    \
	X(UserValue_0, INT32, 1, 1, 7)           \
	X(UserValueIdx, UINT8, 1, 1, 7)

#define KQ_T_ITEM_MEMBERS(X)                  \
	X(ODBKeyID, PROPERTYID, 1, 3, 7)          \
	X(NetPosition, INT8, 12, 3, 7)            \
	X(NetOrientation, INT8, 5, 3, 7)          \
	X(Owner, PROPERTYID, 1, 3, 7)             \
	X(PreviousOwner, PROPERTYID, 1, 3, 7)     \
	X(UserID, PROPERTYID, 1, 3, 7)            \
	X(PreviousUserID, PROPERTYID, 1, 3, 7)    \
	X(UserVector_0, T_VECTOR3D, 1, 3, 7)      \
	X(UserVector_1, T_VECTOR3D, 1, 3, 7)      \
	X(UserVector_2, T_VECTOR3D, 1, 3, 7)      \
	X(UserVector_3, T_VECTOR3D, 1, 3, 7)      \
	X(UserOrientation, T_QUATERNION, 1, 3, 7) \
	X(UserValue_0, INT32, 1, 3, 7)            \
	X(UserValue_1, INT32, 1, 3, 7)            \
	X(UserValue_2, INT32, 1, 3, 7)            \
	X(OwnerType, UINT8, 1, 3, 7)              \
	X(Event, UINT8, 1, 3, 7)                  \
	X(EventTrigger, UINT8, 1, 3, 7)           \
	X(Visible, UINT8, 1, 3, 7)                \
	X(Physics, UINT8, 1, 3, 7)                \
	X(Flags, UINT8, 1, 3, 7)                  \
	X(SGPID, PROPERTYID, 1, 2, 8)             \
	X(Sphere, REAL32, 1, 2, 8)                \
	X(ClEventTrigger, UINT8, 1, 2, 8)         \
	X(attachedObjectID, INT16, 1, 3, 7)       \
	X(itemHash, UINT32, 1, 3, 7)

#define KQ_T_ITEM_FILTER_MEMBERS(X) X(flags, UINT8, 1, 3, 7)

#define KQ_ITEM_RECORD_FIELD(member, type, count, access, detail) gdb::TRecordMember<gdb::type, count>::Type member;
#pragma pack(push, 1)
struct T_ITEM_INTERACT
{
	KQ_T_ITEM_INTERACT_MEMBERS(KQ_ITEM_RECORD_FIELD)
};
namespace gdb {
struct T_ITEM
{
	KQ_T_ITEM_MEMBERS(KQ_ITEM_RECORD_FIELD)
};
}  // namespace gdb
struct T_ITEM_FILTER
{
	KQ_T_ITEM_FILTER_MEMBERS(KQ_ITEM_RECORD_FIELD)
};
#pragma pack(pop)
#undef KQ_ITEM_RECORD_FIELD

constexpr int kItemInteractBytes = 83;
constexpr int kItemBytes = 134;
constexpr int kItemFilterBytes = 1;
static_assert(sizeof(T_ITEM_INTERACT) == kItemInteractBytes && sizeof(gdb::T_ITEM) == kItemBytes &&
              sizeof(T_ITEM_FILTER) == kItemFilterBytes);
static_assert(offsetof(T_ITEM_INTERACT, uservector_0) == 14 && offsetof(T_ITEM_INTERACT, Orientation) == 62 &&
              offsetof(T_ITEM_INTERACT, UserValueIdx) == 82);
static_assert(offsetof(gdb::T_ITEM, Owner) == 21 && offsetof(gdb::T_ITEM, UserOrientation) == 85 &&
              offsetof(gdb::T_ITEM, SGPID) == 119 && offsetof(gdb::T_ITEM, attachedObjectID) == 128 &&
              offsetof(gdb::T_ITEM, itemHash) == 130);

constexpr gdb::EGDB_DATATYPEFCC fccT_ITEM_INTERACT = gdb::MakeFCC("itia");
constexpr gdb::EGDB_DATATYPEFCC fccT_ITEM = gdb::MakeFCC("item");
constexpr gdb::EGDB_DATATYPEFCC fccT_ITEM_FILTER = gdb::MakeFCC("iflt");

// The root folder of the items and of the interaction properties.
constexpr const char* kItemsFolderName = "Items";
constexpr const char* kItemFiltersFolderPath = "\\Item Filters";
constexpr const char* kItemInteractFolderName = "ItemInteract";
constexpr const char* kItemsFolderPath = "\\Items";
constexpr const char* kItemInteractFolderPath = "\\ItemInteract";
// The request event that is never executed.
constexpr int8_t kNoItemRequest = -1;

namespace game {

// Register each type (once; a registered code is looked up), checking the
// registered size against the record's.
gdb::CDataType* RegisterItemInteractType();
gdb::CDataType* RegisterItemType();
gdb::CDataType* RegisterItemFilterType();

// The record of an "item" property, null when the id names nothing or a
// property of another type.
const gdb::T_ITEM* ItemRecordOf(gdb::PropertyId id);
// The definition key of an item record when it is an "odbk" key with an
// "Item" section; 0 otherwise.
long ItemKeyOf(const gdb::T_ITEM* item);

}  // namespace game
