/*
 * Tests what an item's use requests and owner changes do to its record, to the users told through
 * the shared Journal, and to the clients' areas of interest. CAOINetwork stands in as the network
 * service, with client 3 as its only client, and logs every leave and enter call. CUseTest makes
 * two soldiers, a "Plain" item and a filter property bound to m_Plain, then empties the Journal so
 * each test sees only its own calls. TearDown unbinds m_Plain before the base fixture tears the
 * database down.
 */
#include "game/items/tests/ItemOwnerTestUtil.h"

namespace {

using itemtest::COwnerTest;
using itemtest::Journal;

// Records what the item network service asks of the clients.
class CAOINetwork : public itemtest::CItemNetwork
{
public:
	CAOINetwork() : CItemNetwork(true) { m_Clients.Add(3); }
	const base::TArray<int32_t>* GetIdArray() override { return &m_Clients; }
	void LeaveAOI(gdb::PropertyId id, int32_t client) override
	{
		left.push_back({id, client});
		// Dropping the pair from aoi keeps the map in step with what the service was told to
		// remove.
		aoi.erase({id, client});
	}
	void EnterAOI(gdb::PropertyId id, int32_t client, int) override { entered.push_back({id, client}); }
	std::vector<std::pair<gdb::PropertyId, int32_t>> left, entered;

private:
	base::TArray<int32_t> m_Clients;
};

class CUseTest : public COwnerTest
{
protected:
	void SetUp() override
	{
		COwnerTest::SetUp();
		first = NewSoldier();
		second = NewSoldier();
		item = Create("Plain");
		plain = m_pDb->CreateProperty(m_pDb->GetFolderID(kItemsFolderPath), "plain user", fccT_ITEM_FILTER, 1);
		m_pDb->SetObject(plain, &m_Plain);
		// Emptied here because setup itself journals calls.
		Journal().clear();
	}
	void TearDown() override
	{
		// Unbound first, so the database never holds a pointer to m_Plain after the fixture ends.
		m_pDb->SetObject(plain, nullptr);
		COwnerTest::TearDown();
	}
	std::string Id(int32_t id) { return std::to_string(id); }

	int32_t first = 0, second = 0, item = 0;
	gdb::PropertyId plain = 0;
	itemtest::CPlainUser m_Plain;
};

// The rows run in order on one item, and each starts from the state the row before left. The third
// row makes first the user, so the fourth, with first again, fires nothing. The fifth is refused
// because first still holds the item. The sixth releases it, leaving PreviousUserID at first.
TEST_F(CUseTest, UseRequestsOfTheAuthority)
{
	const std::string I = Id(item);
	struct SRow
	{
		int32_t user;
		int32_t userAfter, previousAfter;
		bool fired;
		unsigned asserts;
		std::vector<std::string> told;
	} rows[] = {
	    {0x7ffff0, 0, 0, false, 1, {}},                           // no such property
	    {0, 0, 0, false, 0, {}},                                  // release without user
	    {first, first, 0, true, 0, {"start " + Id(first) + " " + I}},
	    {first, first, 0, false, 0, {}},                          // the same user again
	    {second, first, 0, false, 0, {}},                         // another user holds it
	    {0, 0, first, true, 0, {"stop " + Id(first) + " " + I}},  // release
	    {static_cast<int32_t>(plain), static_cast<int32_t>(plain), 0, true, 0, {"start plain " + I}},
	};
	for (const SRow& row : rows) {
		// The row's index labels each failure.
		const int line = static_cast<int>(&row - rows);
		Journal().clear();
		m_Asserts.Reset();
		// A row has fired only if EventTrigger differs from this snapshot.
		const uint8_t trigger = Record(item).EventTrigger;
		Item(item)->FireUseRequest(row.user);
		// Unary + compares and prints the record's fields as plain numbers.
		EXPECT_EQ(+Record(item).UserID, row.userAfter) << line;
		EXPECT_EQ(+Record(item).PreviousUserID, row.previousAfter) << line;
		EXPECT_EQ(+Record(item).EventTrigger != trigger, row.fired) << line;
		EXPECT_EQ(m_Asserts.Raised(), row.asserts) << line;
		EXPECT_EQ(Journal(), row.told) << line;
	}
}

TEST_F(CUseTest, UsersAreToldInOrderAndOnlyWhenAlive)
{
	Item(item)->SetOwner(second, 0, nullptr, nullptr);
	Journal().clear();
	// The expected order is the old user stopping, then the new one starting, then the owner's
	// OnUse.
	Item(item)->OnUse(second, first);
	EXPECT_EQ(Journal(), (std::vector<std::string>{"stop " + Id(first) + " " + Id(item),
	                                               "start " + Id(second) + " " + Id(item),
	                                               "owner-use " + Id(item) + " " + Id(second) + " " + Id(first)}));
	// Ids of a record from a peer: gone, of no object, of an object that
	// uses nothing.
	Journal().clear();
	const gdb::PropertyId bare = m_pDb->CreateProperty(m_pDb->GetFolderID(kItemsFolderPath), "bare", fccT_ITEM, 1);
	Item(item)->SetOwner(0, -1, nullptr, nullptr);
	Journal().clear();
	// Neither a missing id nor an object without a user interface may add to the Journal.
	Item(item)->OnUse(0x7ffff0, static_cast<int32_t>(bare));
	Item(item)->OnUse(item, Create("Plain"));
	EXPECT_TRUE(Journal().empty());
}

TEST_F(CUseTest, TheServerKeepsAUserAndItsItemVisibleTogether)
{
	CAOINetwork network;
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, &network);
	// The test expects the user to leave client 3 because the item is not visible there.
	network.aoi = {{first, 3}};  // client 3 sees the user, not the item
	Item(item)->FireUseRequest(first);
	EXPECT_EQ(network.left, (std::vector<std::pair<gdb::PropertyId, int32_t>>{{first, 3}}));
	// Picking up: the new owner and the item.
	network.left.clear();
	network.aoi = {{item, 3}};
	Item(item)->SetOwner(second, 0, nullptr, nullptr);
	EXPECT_EQ(network.left, (std::vector<std::pair<gdb::PropertyId, int32_t>>{{item, 3}}));
	// A carried item is seen through its owner: nothing leaves.
	network.left.clear();
	network.aoi = {{second, 3}};
	Item(item)->FireUseRequest(0);
	Item(item)->FireUseRequest(second);
	EXPECT_TRUE(network.left.empty());
	// Restores the fixture's network before the local one goes out of scope.
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, m_pNetwork);
}

TEST_F(CUseTest, AnOwnerBringsWhatItCarriesAndTheirUsers)
{
	CAOINetwork network;
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, &network);
	const int32_t spare = Create("Plain");
	Item(item)->SetOwner(second, 0, nullptr, nullptr);
	Item(spare)->SetOwner(second, 0, nullptr, nullptr);
	Item(item)->FireUseRequest(first);
	network.left.clear();
	m_pMgr->OnEnterAOI(second, 3);
	using TCalls = std::vector<std::pair<gdb::PropertyId, int32_t>>;
	// Entering brings the owner's user first, then the carried items in list order; leaving takes
	// the items first and the user last.
	EXPECT_EQ(network.entered, (TCalls{{first, 3}, {item, 3}, {spare, 3}}));
	m_pMgr->OnLeaveAOI(second, 3);
	EXPECT_EQ(network.left, (TCalls{{item, 3}, {spare, 3}, {first, 3}}));
	// The user of an item that enters is told as well.
	Item(spare)->FireUseRequest(plain);
	Journal().clear();
	m_pMgr->OnEnterAOI(spare, 4);
	EXPECT_EQ(Journal(), (std::vector<std::string>{"aoi plain 4"}));
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, m_pNetwork);
}

}  // namespace
