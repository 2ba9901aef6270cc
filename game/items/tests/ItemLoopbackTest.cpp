// Items between two processes on loopback: this test is the client, the
// program of tests/peer/ the server (ItemPeer.h). The server's items build
// their objects here with the server's pose bytes; a client's use goes as a
// request to the server, which executes it, and the event runs the On
// operation and the script hook once on each peer; a use request that
// names another player's unit is refused on the server; the server's item
// filters reach the client's folder. An item the test
// soldier picks up moves with it and is listed by it here; dropped, it lies
// in world form on both peers.
#include "game/items/tests/ItemTestUtil.h"
#include "base/Logging.h"
#include "game/items/tests/TestSoldier.h"
#include "game/items/tests/peer/ItemPeer.h"
#include "net/service/tests/ClientTestUtil.h"

#include "platform/os/testing/PipedChild.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <thread>

namespace {

// Long enough for loaded cores; the test ends far earlier when all goes.
constexpr auto kPatience = std::chrono::seconds(40);

size_t Count(const std::string& text, const std::string& line)
{
	size_t n = 0;
	for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + line.size()))
		++n;
	return n;
}

// This process's warnings, errors and checks of the log ring since the last
// call, for failure reports.
std::string ClientWarnings()
{
	static uint32_t seen = 0;
	std::string text;
	logging.MutexOn();
	const uint32_t end = base::osGlobal.LogCount;
	const uint32_t ring = static_cast<uint32_t>(base::kRecentLines);
	for (uint32_t i = std::max(seen, end > ring ? end - ring : 0); i != end; ++i) {
		const std::string line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		if (line.find("[WARN]") != std::string::npos || line.find("[ERROR]") != std::string::npos ||
		    line.find("[BCHECK]") != std::string::npos)
			text += "client: " + line;
	}
	seen = end;
	logging.MutexOff();
	return text;
}

// Whether the item's world position here is the one given, within the
// world form's step.
bool At(const IItemInterface* item, double x, double y, double z)
{
	base::SDVector3D at{};
	return item->GetWorldPosition(at) && std::fabs(at.x - x) < 0.01 && std::fabs(at.y - y) < 0.01 &&
	       std::fabs(at.z - z) < 0.01;
}

class ItemLoopback : public clienttest::CClientTest
{
protected:
	void SetUp() override
	{
		SetUpClient(false);
		m_bSavedAuthority = base::blGlobal.bIsAuthority;
		base::blGlobal.bIsAuthority = false;
		ASSERT_EQ(Exec(m_pMain, (std::string("WRITE_HOOKS = False\n") + itempeer::kHookRules).c_str()), "");
		itemtest::Journal().clear();
		CObjectDataBase::CreateSingleton();
		CItemMgr::createSingleton();
		m_pMgr = CItemMgr::m_pSingleton;
		m_pMgr->RegisterItemObjectCreator("Peer", &itemtest::CreateProbe);
		m_pMgr->RegisterItemObjectCreator("Soldier", &itemtest::CreateSoldier);
		ASSERT_TRUE(itempeer::LoadDefinitions(m_Files)) << m_Asserts.LastLine();
	}
	void TearDown() override
	{
		if (client)
			client->Disconnect(true);
		if (m_pMgr)
			m_pMgr->ClearAllItems();
		CItemMgr::deleteSingleton();
		for (rsc::CXMLFile* file : m_Files)
			file->Release();
		CObjectDataBase::DeleteSingleton();
		base::blGlobal.bIsAuthority = m_bSavedAuthority;
		CClientTest::TearDown();
	}

	// Starts the server program and logs in; true once the client is in the
	// game with every item and its player is made.
	void Join()
	{
		ASSERT_TRUE(m_Server.Start(os::testing::SiblingProgram("item_peer"), {}, true));
		const uint16_t port = m_Server.ReadPort(kPatience);
		ASSERT_NE(port, 0) << m_Server.Text();
		client->Connect(("127.0.0.1:" + std::to_string(port)).c_str(), 1, "");
		ASSERT_TRUE(RunUntil([&] {
			return client->GetPhase() == synchPhaseInGame && CItemMgr::GetOwnInteractProperty() != 0 &&
			       m_pMgr->GetItemCount() == static_cast<int>(std::size(itempeer::kItems)) && ServerSaid("player 1");
		})) << "phase " << client->GetPhase() << " items " << m_pMgr->GetItemCount() << "\n"
		    << m_Server.Text() << ClientWarnings();
	}
	void Leave()
	{
		client->Disconnect(true);
		ASSERT_TRUE(m_Server.Write("quit\n"));
		EXPECT_EQ(m_Server.Wait(), 0) << m_Server.Text();
	}

	template <class TDone>
	bool RunUntil(TDone&& done)
	{
		return CClientTest::RunUntil(done, kPatience, [this] { m_Server.Read(0); });
	}
	bool ServerSaid(const std::string& line) const { return m_Server.Text().find(line + "\n") != std::string::npos; }
	// The server's id and pose of an item it made.
	bool ServerItem(const char* name, unsigned& id, std::string& pose) const
	{
		const size_t at = m_Server.Text().find(std::string("item ") + name + " ");
		char text[64] = {};
		return at != std::string::npos &&
		       sscanf(m_Server.Text().c_str() + at + 6 + strlen(name), "%x %63s", &id, text) == 2 && (pose = text, true);
	}
	// The rest of the server's last line that starts with the words given.
	std::string ServerLast(const std::string& words) const
	{
		const std::string& text = m_Server.Text();
		const size_t at = text.rfind(words + " ");
		if (at == std::string::npos || (at != 0 && text[at - 1] != '\n'))
			return "";
		const size_t from = at + words.size() + 1;
		return text.substr(from, text.find('\n', from) - from);
	}
	gdb::PropertyId ClientItem(const char* name) const
	{
		return m_pDb->GetPropertyIDIfExists(m_pMgr->GetItemsFolder(), name, false);
	}

	os::testing::CPipedChild m_Server;
	CItemMgr* m_pMgr = nullptr;
	std::vector<rsc::CXMLFile*> m_Files;
	CAssertWatch m_Asserts;

private:
	bool m_bSavedAuthority = false;
};

}  // namespace

TEST_F(ItemLoopback, ServerItemsReplicateAndClientRequestsRunOnBothPeers)
{
	ASSERT_NO_FATAL_FAILURE(Join());

	// Each item built its object here from the server's record: the same
	// pose bytes, the same world position, the definition found through the
	// matched key.
	for (const itempeer::SPeerItem& made : itempeer::kItems) {
		SCOPED_TRACE(made.name);
		unsigned serverId = 0;
		std::string serverPose;
		ASSERT_TRUE(ServerItem(made.name, serverId, serverPose)) << m_Server.Text();
		const gdb::PropertyId pid = ClientItem(made.name);
		ASSERT_NE(game::ItemRecordOf(pid), nullptr);
		EXPECT_EQ(itempeer::PoseHex(*game::ItemRecordOf(pid)), serverPose);
		IItemInterface* item = m_pMgr->GetItemObject(pid);
		ASSERT_NE(dynamic_cast<CDefaultItem*>(item), nullptr);
		base::SDVector3D at{};
		ASSERT_TRUE(item->GetWorldPosition(at));
		EXPECT_EQ(at.x, made.position[0]);
		EXPECT_EQ(at.y, made.position[1]);
		EXPECT_EQ(at.z, made.position[2]);
	}
	const gdb::PropertyId crate = ClientItem("crate");
	auto* probe = dynamic_cast<itemtest::CProbeItem*>(m_pMgr->GetItemObject(crate));
	ASSERT_NE(probe, nullptr);
	EXPECT_EQ(std::string(probe->GetScriptName()), "Crate");
	EXPECT_EQ(Eval(m_pMain, "[h[0] for h in hooks]"), "[1]");  // the creation's hook
	EXPECT_TRUE(ServerSaid("hook 1 crate")) << m_Server.Text();

	// The server's item filters are here in the matched folder (in the
	// order they came).
	const auto filters = [&] {
		std::vector<std::string> names;
		base::TArray<gdb::PropertyId> ids;
		m_pDb->GetPropertyListCopy(m_pMgr->GetItemFilterFolder(), ids);
		for (const gdb::PropertyId id : ids)
			if (m_pDb->GetPropertyFCC(id) == fccT_ITEM_FILTER)
				names.emplace_back(m_pDb->GetPropertyName(id));
		std::sort(names.begin(), names.end());
		return names;
	};
	ASSERT_TRUE(RunUntil([&] { return filters().size() == std::size(itempeer::kFilters); })) << m_Server.Text();
	EXPECT_EQ(filters(), (std::vector<std::string>{"Crate", "Gun"}));

	// A use request for another player's unit is refused and logged on the
	// server; the crate's OnUseRequest does not run there.
	unsigned theirs = 0, mine = 0, crateId = 0;
	std::string pose;
	ASSERT_TRUE(ServerItem("theirunit", theirs, pose));
	ASSERT_TRUE(ServerItem("myunit", mine, pose));
	ASSERT_TRUE(ServerItem("crate", crateId, pose));
	probe->FireUseRequest(ClientItem("theirunit"));
	char refused[160];
	snprintf(refused, sizeof refused, "item request 4 for item %x refused: the user is not the sender's", crateId);
	ASSERT_TRUE(RunUntil([&] { return m_Server.Text().find(refused) != std::string::npos; })) << m_Server.Text();

	// The sender's own unit goes through: the server's crate hears it.
	probe->FireUseRequest(ClientItem("myunit"));
	char accepted[64];
	snprintf(accepted, sizeof accepted, "on crate OnUseRequest %x trigger 0", mine);
	ASSERT_TRUE(RunUntil([&] { return ServerSaid(accepted); })) << m_Server.Text();
	EXPECT_EQ(Count(m_Server.Text(), "OnUseRequest"), 1u) << m_Server.Text();

	// The client's use: a request without user (a client may not choose
	// it; both assertions say so), executed by the server with the item's
	// user, then the event on both peers.
	itemtest::Journal().clear();
	m_Asserts.Reset();
	probe->FireUse(ClientItem("myunit"));
	EXPECT_TRUE(m_Asserts.Saw("DefaultItem::FireUse() Client is not allowed to call this function directly!"));
	EXPECT_TRUE(m_Asserts.Saw("You have no authority to fire this event from a client"));
	ASSERT_TRUE(RunUntil([&] {
		return ServerSaid("on crate OnUse 0 0 trigger 1") && ServerSaid("hook 5 crate") &&
		       Eval(m_pMain, "[h[0] for h in hooks]") == "[1, 5]";
	})) << m_Server.Text() << Eval(m_pMain, "hooks");
	EXPECT_EQ(game::ItemRecordOf(crate)->EventTrigger, 1);
	EXPECT_EQ(Eval(m_pMain, "hooks[1]"), "(5, 100.5, 37.25, 2049.75)");

	// Once: a few more round trips bring nothing more on either peer.
	for (int i = 0; i < 3; ++i) {
		const uint32_t until = base::blGlobal.GameTimeLogic + 4 * servicepeer::kLogicTickMs;
		ASSERT_TRUE(RunUntil([&] { return base::blGlobal.GameTimeLogic >= until; }));
	}
	EXPECT_EQ(itemtest::Journal(), std::vector<std::string>{"OnUse 0 0"});
	EXPECT_EQ(Eval(m_pMain, "[h[0] for h in hooks]"), "[1, 5]");
	EXPECT_EQ(Count(m_Server.Text(), "on crate OnUse "), 2u) << m_Server.Text();  // creation and event
	EXPECT_EQ(Count(m_Server.Text(), "hook 5 crate\n"), 1u) << m_Server.Text();
	EXPECT_EQ(Count(m_Server.Text(), "refused "), 1u) << m_Server.Text();

	Leave();
}

TEST_F(ItemLoopback, AnItemTheSoldierPicksUpMovesWithItAndLiesInWorldFormOnceDropped)
{
	ASSERT_NO_FATAL_FAILURE(Join());
	const gdb::PropertyId gun = ClientItem("gun");
	const gdb::PropertyId soldier = ClientItem("soldier");
	auto* carrier = dynamic_cast<itemtest::CTestSoldier*>(m_pMgr->GetItemObject(soldier));
	IItemInterface* item = m_pMgr->GetItemObject(gun);
	ASSERT_NE(carrier, nullptr);
	ASSERT_NE(item, nullptr);
	itemtest::Journal().clear();
	char hex[16];
	snprintf(hex, sizeof hex, "%x ", static_cast<unsigned>(soldier));
	const std::string ownedBySoldier = hex;

	// Picked up at attachment 2: the offset keeps the gun where it lay, the
	// same bytes on both peers, and the soldier here lists it.
	ASSERT_TRUE(m_Server.Write("take gun soldier 2\n"));
	ASSERT_TRUE(RunUntil([&] {
		return ServerSaid("carries soldier gun") && game::ItemRecordOf(gun)->Owner == soldier && carrier->Contains(gun);
	})) << m_Server.Text() << ClientWarnings();
	const gdb::T_ITEM& record = *game::ItemRecordOf(gun);
	EXPECT_EQ(ServerLast("pose gun"), ownedBySoldier + itempeer::PoseHex(record));
	EXPECT_EQ(+record.attachedObjectID, 2);
	ASSERT_EQ(carrier->GetItemCount(), 1u);
	EXPECT_EQ(carrier->GetItemInterface(0), item);
	EXPECT_TRUE(At(item, 100.0, 37.25, 2050.25));

	// The soldier stops elsewhere on the server: here it follows, and the
	// gun with it.
	ASSERT_TRUE(m_Server.Write("move soldier 101.5 37.25 2051.75\n"));
	ASSERT_TRUE(RunUntil([&] { return At(carrier, 101.5, 37.25, 2051.75); })) << m_Server.Text() << ClientWarnings();
	EXPECT_TRUE(At(item, 102.0, 37.25, 2052.25));

	// Dropped: the record holds the world form, the same bytes on both
	// peers, the soldier lists it no more and walks on without it.
	ASSERT_TRUE(m_Server.Write("drop gun\n"));
	ASSERT_TRUE(RunUntil([&] { return ServerSaid("carries soldier") && record.Owner == 0 && !carrier->Contains(gun); }))
	    << m_Server.Text() << ClientWarnings();
	EXPECT_EQ(ServerLast("pose gun"), "0 " + itempeer::PoseHex(record));
	EXPECT_EQ(+record.PreviousOwner, soldier);
	double world[3];
	game::ReadNetPosition(record.NetPosition, true, world);
	EXPECT_NEAR(world[0], 102.0, 0.01);
	EXPECT_NEAR(world[1], 37.25, 0.01);
	EXPECT_NEAR(world[2], 2052.25, 0.01);
	EXPECT_EQ(carrier->GetItemCount(), 0u);
	ASSERT_TRUE(m_Server.Write("move soldier 99.5 37.25 2049.75\n"));
	ASSERT_TRUE(RunUntil([&] { return At(carrier, 99.5, 37.25, 2049.75); })) << m_Server.Text() << ClientWarnings();
	EXPECT_TRUE(At(item, 102.0, 37.25, 2052.25));
	EXPECT_EQ(ServerLast("pose gun"), "0 " + itempeer::PoseHex(record));

	// The soldier here was told once of each change.
	const std::string become = "become " + std::to_string(soldier) + " " + std::to_string(gun);
	const std::string resign = "resign " + std::to_string(soldier) + " " + std::to_string(gun);
	EXPECT_EQ(std::count(itemtest::Journal().begin(), itemtest::Journal().end(), become), 1);
	EXPECT_EQ(std::count(itemtest::Journal().begin(), itemtest::Journal().end(), resign), 1);
	Leave();
}
