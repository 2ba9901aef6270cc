/*
 * Checks how the item record types are registered in the game database and how their network
 * property handlers answer, on the fixture's authority. The first test compares each record type's
 * size, and the offset of one named member per row, against a table. It then checks the access and
 * detail levels of two item members. The second test drives the item, interact and filter handlers
 * through creation, deletion, update rate, level of detail and request validation, with the
 * fixture's network fake supplying area-of-interest and control-level answers.
 */
#include "game/items/tests/ItemTestUtil.h"

namespace {

using itemtest::CItemTest;

// The offset of a registered member: the sizes of the members before it.
int OffsetOf(const gdb::CDataType* type, const char* member)
{
	// Offsets are summed in registration order with no padding, so the table's offsets assume
	// members packed back to back; a member with size 4 and count 3 ahead of the target adds 12.
	int offset = 0;
	for (unsigned i = 0; i < type->GetMemberCount(); ++i) {
		const gdb::CDataType* m = type->GetMember(i);
		if (strcmp(m->GetName(), member) == 0)
			return offset;
		// Each member spans size times count, so an array member moves the offset past all of its
		// elements.
		offset += m->GetSize() * m->GetCount();
	}
	// -1 marks a name that no member has, which fails the comparison with that name streamed
	// beside it.
	return -1;
}

TEST_F(CItemTest, RecordTypesRegisterWithTheirSizesAndOffsets)
{
	gdb::CDataTypeList* list = m_pDb->GetDataTypeList();
	struct SRow
	{
		gdb::EGDB_DATATYPEFCC fcc;
		int size;
		const char* member;
		int offset;
	} rows[] = {
	    {fccT_ITEM_INTERACT, 83, "Orientation", 62}, {fccT_ITEM_INTERACT, 83, "UserValueIdx", 82},
	    {fccT_ITEM, 134, "attachedObjectID", 128},   {fccT_ITEM, 134, "itemHash", 130},
	    {fccT_ITEM, 134, "ClEventTrigger", 127},     {fccT_ITEM_FILTER, 1, "flags", 0},
	};
	for (const SRow& row : rows) {
		const gdb::CDataType* type = list->GetDataType(row.fcc);
		ASSERT_NE(type, nullptr);
		EXPECT_EQ(type->GetSize(), row.size);
		// The streamed name tells which row failed, since one type appears in several rows.
		EXPECT_EQ(OffsetOf(type, row.member), row.offset) << row.member;
	}
	const gdb::CDataType* item = list->GetDataType(fccT_ITEM);
	const gdb::CDataType* sgp = item->FindMember("SGPID");
	EXPECT_EQ(sgp->GetAccessLevel(), gdb::gdbAccessLocal);
	EXPECT_EQ(sgp->GetDetailLevel(), 8);
	EXPECT_EQ(item->FindMember("Owner")->GetDetailLevel(), 7);
}

TEST_F(CItemTest, HandlersAnswerPerTypeAndNoClientMakesOrDeletes)
{
	INetPropertyHandler* item = m_pNetwork->GetPropertyHandler(fccT_ITEM);
	INetPropertyHandler* interact = m_pNetwork->GetPropertyHandler(fccT_ITEM_INTERACT);
	INetPropertyHandler* filter = m_pNetwork->GetPropertyHandler(fccT_ITEM_FILTER);
	ASSERT_TRUE(item && interact && filter);
	for (INetPropertyHandler* handler : {item, interact, filter}) {
		// Client 3 may neither create nor delete a record of any of the three types, and none of
		// them asks for periodic updates.
		EXPECT_EQ(handler->ValidateCreate(3, m_pMgr->GetItemsFolder()), 1);
		EXPECT_EQ(handler->ValidateDelete(3, 0), 1);
		EXPECT_EQ(handler->GetUpdateRate(0), 0);
	}
	// An id with no engine object gets level 7 without the network service being asked.
	EXPECT_EQ(item->ComputeLOD(0x12345, 3), 7);  // no engine object
	const int32_t crate = Create();
	// The fake hands back this answer to the area-of-interest question, so the item's level comes
	// from the service, and the service is asked with radius 1.
	m_pNetwork->SetAOIAnswer(2);
	EXPECT_EQ(item->ComputeLOD(crate, 3), 2);
	EXPECT_EQ(m_pNetwork->GetLastAOIQuestion().radius, 1.0f);
	// The interact handler passes through the fake's control level, which is always 4.
	EXPECT_EQ(interact->ComputeLOD(crate, 3), 4);  // the client's control level
	EXPECT_EQ(filter->ComputeLOD(crate, 3), 0);
	T_ITEM_INTERACT idle{};
	idle.event = kNoItemRequest;
	idle.item = 0x777;
	// A record whose event is kNoItemRequest validates to 0 even though 0x777 names no item.
	EXPECT_EQ(interact->ValidatePropertyData({0x1, &idle, 3}), 0);
}

}  // namespace
