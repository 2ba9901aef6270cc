// The sample rules of the content (content/Scripts/Rules.py) over the real
// game-logic object and item manager: the authority's records, its supply
// crates and the entry points.
#include "game/logic/tests/GameLogicTestUtil.h"
#include "base/EventSystem.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemScene.h"
#include "net/service/ScriptEntryPoints.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

class CRulesTest : public gametest::CGameLogicTest
{
protected:
	void SetUp() override
	{
		gametest::CGameLogicTest::SetUp();
		const gdb::PropertyId server =
		    Make<gdb::T_SERVERCONFIG>(Folder("\\Config"), "ServerConfig", gdb::fccT_SERVERCONFIG,
		                              [](gdb::T_SERVERCONFIG& s) {
			                              snprintf(s.gamemap, sizeof s.gamemap, "%s", "hill");
			                              snprintf(s.gamemode, sizeof s.gamemode, "%s", "conquest");
		                              });
		ASSERT_NE(server, 0);
		const char* source = getenv("KQ_SOURCE_DIR");
		ASSERT_NE(source, nullptr);
		m_bSavedAuthority = base::blGlobal.bIsAuthority;
		// The item manager with the content's crate, before the host starts.
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, &m_Events);
		CObjectDataBase::CreateSingleton();
		std::string crate = std::string(source) + "/content/ObjectDataBase/SupplyCrate.xml";
		std::replace(crate.begin(), crate.end(), '/', '\\');
		m_pCrate = new rsc::CXMLFile(crate.c_str(), true);
		ASSERT_TRUE(m_pCrate->ReadXML(nullptr));
		ASSERT_TRUE(CObjectDataBase::m_pSingleton->LoadDefinitionFile("SupplyCrate", m_pCrate));
		CItemMgr::createSingleton();
		Start();
		std::ifstream file(std::string(source) + "/content/Scripts/Rules.py");
		std::stringstream text;
		text << file.rdbuf();
		ASSERT_FALSE(text.str().empty());
		m_pRules = Load("Rules.py", text.str());
		ASSERT_NE(m_pRules, nullptr);
		Scripts().SetMainScript(m_pRules);
	}
	void TearDown() override
	{
		Scripts().SetMainScript(nullptr);
		if (CItemMgr::m_pSingleton)
			CItemMgr::m_pSingleton->ClearAllItems();
		CItemMgr::deleteSingleton();
		if (m_pCrate)
			m_pCrate->Release();
		CObjectDataBase::DeleteSingleton();
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
		base::blGlobal.bIsAuthority = m_bSavedAuthority;
		gametest::CGameLogicTest::TearDown();
	}
	gdb::PropertyId Property(const char* folder, const char* name)
	{
		return m_pDb->GetPropertyIDIfExists(m_pDb->GetFolderID(folder), name, true);
	}

	// The item's world position, within the network form's step.
	static bool At(gdb::PropertyId pid, double x, double y, double z)
	{
		IItemInterface* item = CItemMgr::m_pSingleton->GetItemObject(pid);
		base::SDVector3D at{};
		return item && item->GetWorldPosition(at) && std::fabs(at.x - x) < 0.01 && std::fabs(at.y - y) < 0.01 &&
		       std::fabs(at.z - z) < 0.01;
	}

	CScript* m_pRules = nullptr;
	events::CEventSystem m_Events;
	rsc::CXMLFile* m_pCrate = nullptr;
	bool m_bSavedAuthority = false;
};

TEST_F(CRulesTest, TheAuthorityMakesTheGameStateTeamsRatesAndMainRecords)
{
	ASSERT_EQ(Exec(m_pRules, "SetUpGame()"), "");
	const gdb::PropertyId state = Property("\\GameLogic", "GameState");
	ASSERT_NE(state, 0);
	EXPECT_EQ(m_pLogic->GetGameStateID(), state);
	char map[128], mode[128];
	ASSERT_TRUE(game::CopyGameStateNames(state, map, mode));
	EXPECT_STREQ(map, "hill");
	EXPECT_STREQ(mode, "conquest");
	EXPECT_EQ(+Data<T_GAMESTATE>(state).gamemap_gamearea_half_edge, 1024);

	const gdb::PropertyId team1 = Property("\\Teams", "Team1");
	const gdb::PropertyId team2 = Property("\\Teams", "Team2");
	ASSERT_NE(team1, 0);
	ASSERT_NE(team2, 0);
	EXPECT_EQ(+Data<T_TEAM>(team2).id, 2);
	// The rates are mirrored into "\Config", where the rules read them.
	ASSERT_NE(base::blGlobal.idLocalAccounting, 0);
	ASSERT_NE(base::blGlobal.idLocalScoring, 0);
	EXPECT_EQ(+Data<T_ACCOUNTING>(base::blGlobal.idLocalAccounting).kill, 300);
	EXPECT_EQ(+Data<T_SCORING>(base::blGlobal.idLocalScoring).kill, 1);

	// Players enter through the server's entry points and fill the teams.
	const gdb::PropertyId first = MakePlayer(1, "one", 0);
	const gdb::PropertyId second = MakePlayer(2, "two", 0);
	net::ScriptOnSynchAOI(1);
	net::ScriptOnGameStart(2);
	EXPECT_EQ(m_pLogic->CountTeamMembers(team1), 1);
	EXPECT_EQ(m_pLogic->CountTeamMembers(team2), 1);
	const gdb::PropertyId main = Data<T_PLAYER>(first).gamemain;
	ASSERT_NE(main, 0);
	EXPECT_EQ(+Data<T_GAMEMAIN>(main).cid, 1);
	EXPECT_NE(+Data<T_PLAYER>(second).gamemain, 0);
	ASSERT_EQ(Exec(m_pRules, "OnKill(1, 2)"), "");
	EXPECT_EQ(+Data<T_GAMEMAIN>(main).score, 1);
	EXPECT_EQ(+Data<T_GAMEMAIN>(main).kills, 1);
	EXPECT_EQ(+Data<T_GAMEMAIN>(main).cash, 800 + 300);
	net::ScriptMapRestart();
	EXPECT_EQ(+Data<T_GAMEMAIN>(main).score, 0);
	EXPECT_EQ(+Data<T_GAMESTATE>(state).gamestate_trigger, 1);

	// The synchronisation steps end; a departure takes the main record.
	int64_t next = 0;
	EXPECT_TRUE(net::ScriptOnSynchStep(1, 0, next));
	EXPECT_EQ(next, 1);
	EXPECT_TRUE(net::ScriptOnSynchStep(1, 2, next));
	EXPECT_EQ(next, -1);
	net::ScriptOnDisconnect(1);
	EXPECT_FALSE(m_pDb->PropertyExists(main));
	// "Net" is the server's module; a small stand-in gives the page its ban
	// list and portal status, with a name that must come out escaped.
	EXPECT_EQ(Exec(m_pRules, "import sys, types\n"
	                         "net = types.ModuleType('Net')\n"
	                         "net.GetBannedPlayers = lambda: ['<b>x</b>']\n"
	                         "net.PortalStatus = lambda: 'LAN-only server'\n"
	                         "sys.modules['Net'] = net"),
	          "");
	base::CString page;
	EXPECT_TRUE(net::ScriptCreateAdminHTML("", "http://h/", page));
	const std::string text = page.c_str();
	EXPECT_NE(text.find("<h1>Rules</h1><p>1 players in the game</p>"), std::string::npos) << text;
	EXPECT_NE(text.find("<li>&lt;b&gt;x&lt;/b&gt;</li>"), std::string::npos) << text;
	EXPECT_EQ(text.find("<b>x"), std::string::npos) << text;
	EXPECT_NE(text.find("<a href=\"http://h/logout\">"), std::string::npos) << text;
}

// The message system's listener as the server's network service is: it lets
// the message system delete on its own only what is on the network.
class CServerListener : public gdb::IMsgSysListener
{
public:
	void OnDeleteProperty(gdb::PropertyId) override {}
	bool CanDeleteProperty(gdb::PropertyId id) override
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		return db && db->IsPropertyNetworkable(id);
	}
	void OnLockProperty(gdb::PropertyId) override {}
	void OnUnlockProperty(gdb::PropertyId, long) override {}
};

// Players come and go for as long as the server runs; the main record of
// each one who left goes too, on the server as well.
TEST_F(CRulesTest, MainRecordsOfPlayersWhoLeftGoWithThem)
{
	ASSERT_EQ(Exec(m_pRules, "SetUpGame()"), "");
	CServerListener listener;
	m_pMsgSys->SetListener(&listener);
	auto freeSlots = [this] {
		gdb::IGameDataBase::SGameDataBaseStats stats{};
		m_pDb->GetStats(stats);
		return stats.freeSlots;
	};
	const int before = freeSlots();
	for (int32_t client = 1; client <= 24; ++client) {
		SCOPED_TRACE(client);
		const gdb::PropertyId player = MakePlayer(client % 5 + 1, "guest", 0);
		net::ScriptOnSynchAOI(client % 5 + 1);
		const gdb::PropertyId main = Data<T_PLAYER>(player).gamemain;
		ASSERT_NE(main, 0);
		net::ScriptOnDisconnect(client % 5 + 1);
		EXPECT_FALSE(m_pDb->PropertyExists(main));
		m_pMsgSys->DeleteProperty(player, true);
	}
	m_pMsgSys->SetListener(nullptr);
	EXPECT_EQ(freeSlots(), before);
	const base::TArray<gdb::PropertyId>* mains = m_pDb->GetPropertyList(m_pDb->GetFolderID("\\GameLogic\\Mains"));
	ASSERT_NE(mains, nullptr);
	EXPECT_EQ(mains->GetSize(), 0u);
}

TEST_F(CRulesTest, TheAuthorityPlacesACrateForEachTeamAndANewRoundPutsThemBackOrMakesThemAnew)
{
	base::blGlobal.bIsAuthority = true;
	ASSERT_EQ(Exec(m_pRules, "SetUpGame()"), "");
	CItemMgr& items = *CItemMgr::m_pSingleton;
	ASSERT_EQ(items.GetItemCount(), 2) << Scripts().GetPythonOutput();
	const gdb::PropertyId first = m_pDb->GetPropertyIDIfExists(items.GetItemsFolder(), "SupplyCrate1", false);
	const gdb::PropertyId second = m_pDb->GetPropertyIDIfExists(items.GetItemsFolder(), "SupplyCrate2", false);
	ASSERT_TRUE(At(first, 23.0, 0.0, 61.0));
	ASSERT_TRUE(At(second, 37.0, 0.0, 61.0));
	// Their creation reached the crate's script, Items.SupplyCrate.
	EXPECT_EQ(Eval(m_pRules, ("crateEvents[" + std::to_string(first) + "]").c_str()), "(1, (23.0, 0.0, 61.0))");
	EXPECT_EQ(Eval(m_pRules, ("crateEvents[" + std::to_string(second) + "]").c_str()), "(1, (37.0, 0.0, 61.0))");

	// One crate is carried off; the new round (the engine's call of the
	// rules) brings it back and leaves the other where it stands.
	const base::SVector3D offset = game::SceneOffset();
	base::SQuaternion q;
	items.GetItemObject(first)->SetNetworkPosition(
	    base::SVector3D(60.0f - offset.x, 10.0f - offset.y, 32.0f - offset.z), q);
	ASSERT_TRUE(At(first, 60.0, 10.0, 32.0));
	net::ScriptMapRestart();
	EXPECT_TRUE(At(first, 23.0, 0.0, 61.0));
	EXPECT_TRUE(At(second, 37.0, 0.0, 61.0));
	EXPECT_EQ(Eval(m_pRules, "ReturnCrates()"), "0");

	// A crate put back expires like any item left lying; the next round
	// makes it anew at its place.
	items.deleteItem(first);
	ASSERT_FALSE(m_pDb->PropertyExists(first));
	net::ScriptMapRestart();
	ASSERT_EQ(items.GetItemCount(), 2) << Scripts().GetPythonOutput();
	const gdb::PropertyId remade = m_pDb->GetPropertyIDIfExists(items.GetItemsFolder(), "SupplyCrate1", false);
	EXPECT_TRUE(At(remade, 23.0, 0.0, 61.0));
	EXPECT_EQ(Eval(m_pRules, "ReturnCrates()"), "0");
}

TEST_F(CRulesTest, EveryEntryPointIsThere)
{
	for (const char* name : {"OnSynchStep", "OnSynchAOI", "OnGameStart", "OnDisconnect", "MapRestart",
	                         "SendChallenge", "CmdChallengeAckOK", "CmdChallengeAckFail", "OnPreConnect",
	                         "OnPreConnectFail", "OnConnect", "OnSynchPhase", "SinglePlayerMode", "GameLogicExecuted",
	                         "OnConnectFailed", "OnServerInfoReply", "CreateAdminHTML"})
		EXPECT_TRUE(m_pRules->HasFunction(name)) << name;
	// The item system's: Items.<sScript>.DispatchEvent, for the crate's script.
	EXPECT_EQ(Eval(m_pRules, "callable(Items.SupplyCrate.DispatchEvent)"), "True");
	EXPECT_EQ(Exec(m_pRules, "Items.SupplyCrate.DispatchEvent(5, 1.0, 2.0, 3.0, 77)"), "");
	EXPECT_EQ(Eval(m_pRules, "crateEvents[77]"), "(5, (1.0, 2.0, 3.0))");
	// The client's forms run without the authority's records.
	net::ScriptOnGameStart();
	net::ScriptOnDisconnect(3, "kicked");
	net::ScriptOnConnect("hill.hmap", 0, 0, 1024);
	net::ScriptGameLogicExecuted(64);
	net::ScriptCmdChallengeAckFail(2, "full", 0);
	EXPECT_EQ(Scripts().GetPythonOutput(), std::string("Rules: login refused (2)\n"));
}

// The camera hook hands a camera nobody has placed to the free camera, once
// per record, and leaves other modes alone.
TEST_F(CRulesTest, TheCameraHookHandsAnUnplacedCameraToTheFreeCamera)
{
	EXPECT_EQ(Exec(m_pRules, "Camera.Execute(1, 100)"), "");  // no camera yet
	const auto camera = [&](int32_t mode) {
		return Make<gdb::T_CAMERA>(Folder("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA,
		                           [mode](gdb::T_CAMERA& c) { c.Mode = mode; });
	};
	const gdb::PropertyId first = camera(0);
	ASSERT_EQ(Exec(m_pRules, "Camera.Execute(2, 116)"), "");
	EXPECT_EQ(+Data<gdb::T_CAMERA>(first).Mode, 1);
	Data<gdb::T_CAMERA>(first).Mode = 0;
	ASSERT_EQ(Exec(m_pRules, "Camera.Execute(3, 132)"), "");
	EXPECT_EQ(+Data<gdb::T_CAMERA>(first).Mode, 0);
	m_pDb->DeleteProperty(first, true);
	const gdb::PropertyId second = camera(3);
	ASSERT_EQ(Exec(m_pRules, "Camera.Execute(4, 148)"), "");
	EXPECT_EQ(+Data<gdb::T_CAMERA>(second).Mode, 3);
}

}  // namespace
