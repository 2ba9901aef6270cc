/*
 * Builds one member table for each of the three item record types from the header's member lists
 * and registers those types with the game database. It also resolves item ids to their records and
 * to their definition keys. Register hands back a type already registered for the code without
 * checking its size again. A new registration has its size compared with the packed struct's, and
 * a mismatch is reported. ItemRecordOf and ItemKeyOf give null or 0 when an id or key does not
 * check out.
 */
#include "game/items/ItemRecords.h"

#include "base/Assert.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/odb/ObjectDataBase.h"
#include "net/service/Players.h"

namespace game {
namespace {

// Each member list entry becomes a row holding the stringified type and member name plus its
// numbers; for example, X(NetPosition, INT8, 12, 3, 7) gives {"INT8", "NetPosition", 12, 3, 7}.
#define KQ_ITEM_RECORD_ROW(member, type, count, access, detail) {#type, #member, count, access, detail},
const SRecordMemberRow kItemInteractMembers[] = {KQ_T_ITEM_INTERACT_MEMBERS(KQ_ITEM_RECORD_ROW)};
const SRecordMemberRow kItemMembers[] = {KQ_T_ITEM_MEMBERS(KQ_ITEM_RECORD_ROW)};
const SRecordMemberRow kItemFilterMembers[] = {KQ_T_ITEM_FILTER_MEMBERS(KQ_ITEM_RECORD_ROW)};
#undef KQ_ITEM_RECORD_ROW

template <size_t N>
gdb::CDataType* Register(const char* name, gdb::EGDB_DATATYPEFCC code, const SRecordMemberRow (&rows)[N],
                         int expected)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	gdb::CDataTypeList* list = db ? db->GetDataTypeList() : nullptr;
	// Without a database the list is null, and a registration is still attempted.
	if (list && list->GetDataType(code))
		return list->GetDataType(code);
	gdb::CDataType* type = RegisterRecordType(name, code, rows, static_cast<int>(N));
	if (type)
		base::BrellAssert(type->GetSize() != expected, "%s different size %d != %d", name, type->GetSize(), expected);
	return type;
}

}  // namespace

gdb::CDataType* RegisterItemInteractType()
{
	return Register("T_ITEM_INTERACT", fccT_ITEM_INTERACT, kItemInteractMembers, kItemInteractBytes);
}

gdb::CDataType* RegisterItemType() { return Register("T_ITEM", fccT_ITEM, kItemMembers, kItemBytes); }

gdb::CDataType* RegisterItemFilterType()
{
	return Register("T_ITEM_FILTER", fccT_ITEM_FILTER, kItemFilterMembers, kItemFilterBytes);
}

const gdb::T_ITEM* ItemRecordOf(gdb::PropertyId id)
{
	return gdb::RecordOfType<gdb::T_ITEM>(gdb::IGameDataBase::m_pSingleton, id, fccT_ITEM);
}

long ItemKeyOf(const gdb::T_ITEM* item)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	if (!item || !db || !odb)
		return 0;
	const gdb::PropertyId key = item->ODBKeyID;
	// The key must be nonzero, be valid in the object database and own an Item section, so a key
	// with only a Vehicle section gives 0.
	if (!key || !odb->IsValidKey(key) || !odb->OpenSubKey(key, "Item"))
		return 0;
	return key;
}

}  // namespace game
