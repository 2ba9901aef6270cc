// A refused client request: not executed, yet the server's copy of the
// sender's request record takes it, so that the sender's next request,
// which carries only the members changed since, applies to what the sender
// holds.
#include "game/items/tests/ItemTestUtil.h"

#include <cstring>

namespace {

using itemtest::CItemTest;
using itemtest::Journal;

TEST_F(CItemTest, ARefusedRequestIsKeptButNotExecuted)
{
	const int32_t item = Create();
	const int32_t other = Create("Plain", 900.0, 10.0, 900.0);
	m_pNetwork->aoi.insert({item, 3});
	const gdb::PropertyId interact =
	    m_pDb->CreateProperty(m_pDb->GetFolderID(kItemInteractFolderPath), "ItemInteract 3", fccT_ITEM_INTERACT, 1);
	INetPropertyHandler* handler = m_pNetwork->GetPropertyHandler(fccT_ITEM_INTERACT);
	ASSERT_NE(handler, nullptr);
	Journal().clear();

	// A use for another's unit: refused, stored without a change event.
	T_ITEM_INTERACT request{};
	request.event_trigger = 1;
	request.event = IItemEvent::eOnUseRequest;
	request.item = item;
	request.UserID = other;
	EXPECT_EQ(handler->ValidatePropertyData({interact, &request, 3}), 4);
	EXPECT_EQ(memcmp(m_pDb->GetPropertyData(interact, nullptr), &request, sizeof request), 0);
	EXPECT_TRUE(Journal().empty());

	// A refusal for a property that is no request record writes nothing.
	const gdb::T_ITEM before = Record(item);
	EXPECT_EQ(handler->ValidatePropertyData({item, &request, 3}), 4);
	EXPECT_EQ(memcmp(&Record(item), &before, sizeof before), 0);
}

}  // namespace
