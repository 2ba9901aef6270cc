/*
 * Tests how item events pass through CItemMgr and the items. On the authority, each Fire call runs
 * the matching On operation, stores its fields in the item record and advances EventTrigger. A
 * client instead writes requests into its own interaction property, and the authority runs what it
 * reads there. The tests also cover a use request passing to a new user once the old user's
 * property is gone, dropping events for missing items, the server's validation of requests by
 * reason code, and the interaction property made for each player. Journal lists the On operations
 * called; Record reads an item's record.
 */
#include "game/items/tests/ItemTestUtil.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

using itemtest::CItemTest;
using itemtest::CProbeItem;
using itemtest::Journal;

const base::SVector3D kV(1.5f, 2.5f, 3.5f);

TEST_F(CItemTest, EveryEventCallsItsOnOperationAndStoresItsFields)
{
	const int32_t pid = Create();
	const int32_t user = Create("Plain");
	IItemInterface* item = m_pMgr->FindObject(pid);
	const SItemActionInfo action{kV, base::SVector3D(4, 5, 6)};
	// The drop's second vector is the position read back from NetPosition; its third becomes
	// UserVector_1.
	SItemPhysicsInfo drop{base::SQuaternion(), base::SVector3D(10, 2, 20), base::SVector3D(0, 1, 0),
	                      base::SVector3D(0, 0, 1)};
	struct SRow
	{
		const char* name;
		std::function<void()> fire;
		std::vector<std::string> on;
		std::function<bool(const gdb::T_ITEM&)> stored;
	} rows[] = {
	    {"idle", [&] { item->FireIdle(); }, {"OnIdle"}, [](const gdb::T_ITEM& r) { return r.Event == 0; }},
	    {"animate", [&] { item->FireAnimate(); }, {"OnAnimate"}, nullptr},
	    {"use request", [&] { item->FireUseRequest(user); }, {"OnUseRequest " + std::to_string(user)}, nullptr},
	    {"use", [&] { item->FireUse(user); }, {"OnUse " + std::to_string(user) + " 0"},
	     [&](const gdb::T_ITEM& r) { return r.UserID == user && r.PreviousUserID == 0; }},
	    {"reload", [&] { item->FireReload(); }, {"OnReload"}, nullptr},
	    {"action", [&] { item->FireAction(IItemInterface::eActionStart, &action); }, {"OnAction 0"},
	     [](const gdb::T_ITEM& r) { return r.UserVector_1.x == 1.5f && r.UserVector_2.z == 6.0f; }},
	    {"action hold", [&] { item->FireAction(IItemInterface::eActionHold, &action); }, {}, nullptr},
	    {"alt end", [&] { item->FireActionAlt(IItemInterface::eActionEnd, nullptr); }, {"OnActionAlt 1"}, nullptr},
	    {"max", [&] { item->FireMax(); }, {"OnMax"}, nullptr},
	    {"user vector", [&] { item->FireSetUserVector(2, kV); }, {"OnSetUserVector"},
	     [](const gdb::T_ITEM& r) { return r.UserVector_2.y == 2.5f; }},
	    {"user value", [&] { item->FireSetUserValue(1, 99); }, {"OnSetUserValue"},
	     [](const gdb::T_ITEM& r) { return r.UserValue_1 == 99; }},
	    {"user value 3", [&] { item->FireSetUserValue(3, 99); }, {}, nullptr},
	    {"vector mask", [&] { item->FireSetUserVectorN(nullptr, &kV, nullptr, nullptr); }, {"OnSetUserVector"},
	     [](const gdb::T_ITEM& r) { return r.UserVector_1.x == 1.5f && r.UserVector_3.x == 0.0f; }},
	    {"hide", [&] { item->FireHide(); }, {"OnHide"}, [](const gdb::T_ITEM& r) { return r.Visible == 0; }},
	    {"show", [&] { item->FireShow(); }, {"OnShow"}, [](const gdb::T_ITEM& r) { return r.Visible == 1; }},
	    {"drop", [&] { item->FireDrop(drop); }, {"OnDrop"},
	     [](const gdb::T_ITEM& r) {
		     double p[3];
		     game::ReadNetPosition(r.NetPosition, true, p);
		     return r.Physics == 1 && p[0] == 10.0 && p[2] == 20.0 && r.UserVector_1.y == 1.0f;
	     }},
	    {"physics stop", [&] { item->SetNetworkPosition(base::SVector3D(7, 1, 8), base::SQuaternion()); },
	     {"OnPhysicsDisable"}, [](const gdb::T_ITEM& r) { return r.Physics == 0; }},
	};
	// Each row clears the journal, fires, and compares the On operations called. EventTrigger
	// advances by one for every row that called one, except the use request, which leaves it. The
	// rows for action hold and user value 3 call nothing. The vector-mask row sets only the second
	// pointer, so UserVector_1 takes kV and UserVector_3 stays 0. The physics stop comes from
	// SetNetworkPosition and clears the Physics flag set by the drop row.
	for (const SRow& row : rows) {
		Journal().clear();
		const uint8_t trigger = Record(pid).EventTrigger;
		row.fire();
		EXPECT_EQ(Journal(), row.on) << row.name;
		const bool written = !row.on.empty() && std::string(row.name) != "use request";
		EXPECT_EQ(+Record(pid).EventTrigger, static_cast<uint8_t>(trigger + (written ? 1 : 0))) << row.name;
		if (row.stored) {
			EXPECT_TRUE(row.stored(Record(pid))) << row.name;
		}
	}
	// The script heard every written event but the physics stop.
	EXPECT_EQ(Eval(m_pRules, "[c[0] for c in calls]"), "[1, 0, 3, 5, 6, 7, 10, 11, 13, 14, 18, 17, 16, 15]");
}

TEST_F(CItemTest, AnItemWhoseUserIsGoneTakesANewUser)
{
	const int32_t pid = Create("Plain");
	const int32_t first = Create("Plain");
	const int32_t second = Create("Plain");
	IItemInterface* item = m_pMgr->FindObject(pid);
	// A use request takes the item only when it has no user or its user's property no longer
	// exists. The second request fails until first's property is deleted.
	item->OnUseRequest(first);
	ASSERT_EQ(+Record(pid).UserID, first);
	item->OnUseRequest(second);
	EXPECT_EQ(+Record(pid).UserID, first) << "the item is in use";
	m_pMgr->GetMessageSystem()->DeleteProperty(first, false);
	ASSERT_FALSE(m_pDb->PropertyExists(first));
	item->OnUseRequest(second);
	EXPECT_EQ(+Record(pid).UserID, second) << "its user is gone";
}

TEST_F(CItemTest, EventsForMissingItemsAreDropped)
{
	m_Asserts.Reset();
	// An unknown id calls nothing. Id 0 also raises an assert naming the invalid property id.
	m_pMgr->sendEvent(0x4321, IItemEvent::eOnIdle, nullptr);
	EXPECT_TRUE(Journal().empty());
	m_pMgr->sendEvent(0, IItemEvent::eOnIdle, nullptr);
	EXPECT_NE(m_Asserts.Last().find("invalid propertyid"), std::string::npos);
}

// A client: requests go into its own interaction property.
class CItemClientTest : public CItemTest
{
protected:
	void SetUp() override
	{
		CItemTest::SetUp();
		// The item is created before the process becomes an offline client. The property
		// ItemInteract 1 in the interaction folder is what GetOwnInteractProperty must find, as
		// the first client test checks.
		m_Item = Create();
		base::blGlobal.bIsAuthority = false;
		base::blGlobal.bIsServer = false;
		base::blGlobal.bIsOnline = false;
		const gdb::FolderId folder = m_pDb->GetFolderID(kItemInteractFolderPath);
		m_Own = m_pMgr->GetMessageSystem()->CreateProperty(folder, "ItemInteract 1", fccT_ITEM_INTERACT, 1);
		m_pMgr->GetMessageSystem()->Lock(m_Own, nullptr, nullptr, 0);
		m_pMgr->GetMessageSystem()->Unlock(m_Own, 0);
	}
	const T_ITEM_INTERACT& Request() { return *static_cast<const T_ITEM_INTERACT*>(m_pDb->GetPropertyData(m_Own, nullptr)); }

	int32_t m_Item = 0;
	gdb::PropertyId m_Own = 0;
};

TEST_F(CItemClientTest, FireOperationsWriteRequests)
{
	ASSERT_EQ(CItemMgr::GetOwnInteractProperty(), m_Own);
	IItemInterface* item = m_pMgr->FindObject(m_Item);
	Journal().clear();
	const SItemActionInfo action{kV, base::SVector3D(4, 5, 6)};
	// An action start writes the event, the item, index 16 and the action's second vector into
	// uservector_2. A drop writes index 1, the world position in uservector_0 and the orientation,
	// and advances event_trigger by one.
	item->FireAction(IItemInterface::eActionStart, &action);
	EXPECT_EQ(+Request().event, IItemEvent::eOnActionStart);
	EXPECT_EQ(+Request().item, m_Item);
	EXPECT_EQ(+Request().UserValueIdx, 16);
	EXPECT_EQ(+Request().uservector_2.y, 5.0f);
	const uint8_t trigger = Request().event_trigger;
	item->FireDrop({base::SQuaternion(0, 0, 0, 1), base::SVector3D(10, 2, 20), kV, kV});
	EXPECT_EQ(+Request().event_trigger, static_cast<uint8_t>(trigger + 1));
	EXPECT_EQ(+Request().UserValueIdx, 1);
	EXPECT_EQ(+Request().uservector_0.z, 20.0f);  // world position (scene offset 0 here)
	EXPECT_EQ(+Request().Orientation.w, 1.0f);
	m_Asserts.Reset();
	// A use is still written as a request, and raises at least one assert along the way.
	item->FireUse(5);
	EXPECT_EQ(+Request().event, IItemEvent::eOnUse);
	EXPECT_GE(m_Asserts.Raised(), 1u);
	// Nothing happened locally: the server executes requests.
	EXPECT_TRUE(Journal().empty());
	EXPECT_EQ(+Record(m_Item).Physics, 0);
}

TEST_F(CItemClientTest, TheAuthorityExecutesRequestsAndIgnoresTheRest)
{
	base::blGlobal.bIsAuthority = true;
	gdb::IMsgSys* msg = m_pMgr->GetMessageSystem();
	// Each request locks the property, advances event_trigger, fills it and unlocks it. The rows
	// expect the On operation to have run once request returns.
	auto request = [&](int8_t event, uint8_t index) {
		auto* r = static_cast<T_ITEM_INTERACT*>(msg->Lock(m_Own, nullptr, nullptr, 0));
		r->event_trigger = static_cast<uint8_t>(r->event_trigger + 1);
		r->event = event;
		r->item = m_Item;
		r->UserValueIdx = index;
		r->uservector_0 = {50.0f, 3.0f, 60.0f};
		r->uservector_1 = {1.0f, 0.0f, 0.0f};
		r->Orientation = {0.0f, 0.0f, 0.0f, 1.0f};
		r->UserValue_0 = 42;
		msg->Unlock(m_Own, 0);
	};
	struct SRow
	{
		int8_t event;
		uint8_t index;
		std::vector<std::string> on;
	} rows[] = {
	    {kNoItemRequest, 0, {}},
	    {IItemEvent::eOnActionEnd, 16, {"OnAction 1"}},
	    {IItemEvent::eOnActionEnd, 3, {"OnAction 1"}},
	    {IItemEvent::eOnSetUserValue, 2, {"OnSetUserValue"}},
	    {IItemEvent::eOnPhysicsEnable, 1, {"OnDrop"}},
	    {40, 0, {}},
	};
	for (const SRow& row : rows) {
		Journal().clear();
		m_Asserts.Reset();
		request(row.event, row.index);
		EXPECT_EQ(Journal(), row.on) << int(row.event);
		if (row.event == 40) {
			EXPECT_NE(m_Asserts.Last().find("unsupported event 40"), std::string::npos);
		}
	}
	// The set-user-value row, with index 2, stored 42 in UserValue_2. The physics-enable row took
	// its position from uservector_0 and its UserVector_1 from uservector_1.
	EXPECT_EQ(+Record(m_Item).UserValue_2, 42);
	double p[3];
	game::ReadNetPosition(Record(m_Item).NetPosition, true, p);
	EXPECT_EQ(p[0], 50.0);
	EXPECT_EQ(+Record(m_Item).UserVector_1.x, 1.0f);
}

TEST_F(CItemTest, TheServerRefusesRequestsOutsideTheSendersReach)
{
	// The unit stands one unit from the item and the other unit far away. Player 3's game main
	// points to the unit, and the network maps slot 3 to that player.
	const int32_t item = Create("Crate", 100.0, 10.0, 100.0);
	const int32_t unit = Create("Plain", 100.0, 10.0, 101.0);
	const int32_t other = Create("Plain", 900.0, 10.0, 900.0);
	RegisterPlayerType();
	game::RegisterGameMainType();
	const gdb::FolderId players = m_pDb->CreateFolder(0, "Players");
	const gdb::PropertyId main = m_pDb->CreateProperty(players, "Main 3", fccT_GAMEMAIN, 1);
	static_cast<T_GAMEMAIN*>(const_cast<void*>(m_pDb->GetPropertyData(main, nullptr)))->unit = unit;
	const gdb::PropertyId player = m_pDb->CreateProperty(players, "Player 3", fccT_PLAYER, 1);
	static_cast<T_PLAYER*>(const_cast<void*>(m_pDb->GetPropertyData(player, nullptr)))->gamemain = main;
	m_pNetwork->players[3] = player;
	m_pNetwork->aoi.insert({item, 3});
	// Items in use by the sender's unit and by another.
	const int32_t ours = Create("Crate", 100.0, 10.0, 100.0), theirs = Create("Crate", 100.0, 10.0, 100.0);
	// The sender's area of interest holds item, ours and theirs, but not other, which is why the
	// item-unseen row gives reason 3.
	m_pNetwork->aoi.insert({ours, 3});
	m_pNetwork->aoi.insert({theirs, 3});
	const_cast<gdb::T_ITEM&>(Record(ours)).UserID = unit;
	const_cast<gdb::T_ITEM&>(Record(theirs)).UserID = other;
	INetPropertyHandler* handler = m_pNetwork->GetPropertyHandler(fccT_ITEM_INTERACT);
	const float nan = std::nanf("");
	struct SRow
	{
		const char* name;
		int8_t event;
		int32_t target;
		int32_t user;
		gdb::T_VECTOR3D at;
		int reason;
	} rows[] = {
	    {"use for its unit", IItemEvent::eOnUseRequest, item, unit, {}, 0},
	    {"use for its player", IItemEvent::eOnUseRequest, item, player, {}, 0},
	    {"use for nobody", IItemEvent::eOnUseRequest, item, 0, {}, 0},
	    {"use for another's unit", IItemEvent::eOnUseRequest, item, other, {}, 4},
	    {"release of its unit's use", IItemEvent::eOnUseRequest, ours, 0, {}, 0},
	    {"release of another's use", IItemEvent::eOnUseRequest, theirs, 0, {}, 4},
	    {"item unseen", IItemEvent::eOnIdle, other, 0, {}, 3},
	    {"no such item", IItemEvent::eOnIdle, 0x5555, 0, {}, 2},
	    {"the player's record as item", IItemEvent::eOnIdle, player, 0, {}, 2},
	    {"drop near", IItemEvent::eOnPhysicsEnable, item, 0, {101.0f, 10.0f, 99.0f}, 0},
	    {"drop far", IItemEvent::eOnPhysicsEnable, item, 0, {1000.0f, 10.0f, 99.0f}, 5},
	    {"drop NaN", IItemEvent::eOnPhysicsEnable, item, 0, {nan, 10.0f, 99.0f}, 5},
	    {"event out of range", 19, item, 0, {}, 6},
	};
	// Each request comes from slot 3. Reason 4 refuses using or releasing on behalf of another's
	// unit. Reason 2 marks an id that is not an item, the player's own record included. Reason 5
	// refuses a drop far from the item or at NaN. Reason 6 refuses event 19.
	for (const SRow& row : rows) {
		T_ITEM_INTERACT r{};
		r.event = row.event;
		r.item = row.target;
		r.UserID = row.user;
		r.uservector_0 = row.at;
		r.Orientation = {0, 0, 0, 1};
		EXPECT_EQ(handler->ValidatePropertyData({0x10, &r, 3}), row.reason) << row.name;
	}
}

TEST_F(CItemTest, PlayersGetAnInteractionPropertyOnTheServer)
{
	RegisterPlayerType();
	const gdb::FolderId players = m_pDb->CreateFolder(0, "Players");
	gdb::IMsgSys* msg = m_pMgr->GetMessageSystem();
	// Creating a player with cid 4 through the message system makes the server create ItemInteract
	// 4 in the interaction folder and store it in iteminteract. It is added to the network for 4
	// and made the last one controlled by 4. Deleting the player deletes it too.
	const gdb::PropertyId player = msg->CreateProperty(players, "Player 4", fccT_PLAYER, 1);
	static_cast<T_PLAYER*>(msg->Lock(player, nullptr, nullptr, 0))->cid = 4;
	msg->Unlock(player, 0);
	const gdb::PropertyId interact =
	    static_cast<const T_PLAYER*>(m_pDb->GetPropertyData(player, nullptr))->iteminteract;
	ASSERT_NE(interact, 0);
	EXPECT_STREQ(m_pDb->GetPropertyName(interact), "ItemInteract 4");
	EXPECT_EQ(m_pDb->GetFolderID(interact), m_pDb->GetFolderID(kItemInteractFolderPath));
	EXPECT_NE(std::find(m_pNetwork->added.begin(), m_pNetwork->added.end(), std::make_pair(interact, 4)),
	          m_pNetwork->added.end());
	EXPECT_EQ(m_pNetwork->controlled.back(), std::make_pair(interact, 4));
	msg->DeleteProperty(player, false);
	EXPECT_FALSE(m_pDb->PropertyExists(interact));
}

}  // namespace
