/*
 * Tests the game-logic object on the fixture from GameLogicTestUtil.h. They cover the record types
 * Start registers and the offsets of their members, and keeping a main type that was registered
 * earlier. They also cover the order of work in one tick, following the game-state record and
 * passing its event on to "\Votes", the game-area edge and clamping, mirroring accounting and
 * scoring into "\Config", team counts and player inactivity, and the bounded copy of map and mode
 * names. The tick tests place a probe record in each folder. Its handler writes to the same
 * journal as CJournalNetwork, so the visited folders and the network calls show up in one ordered
 * list.
 */
#include "game/logic/tests/GameLogicTestUtil.h"

#include "base/tests/AssertWatch.h"
#include "game/logic/ServerStatus.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using gametest::CGameLogicTest;

// A record type of its own whose handler notes which folder got event 7.
constexpr gdb::EGDB_DATATYPEFCC fccT_TICKPROBE = gdb::MakeFCC("tprb");
// One member is enough, since the probe's data is never read, only its events.
const SRecordMemberRow kProbeMembers[] = {{"INT32", "value", 1, 2, 8}};

// The user pointer given to RegisterEventHandler; both pointers are borrowed from the fixture, so
// the probe must not outlive the test that registers it.
struct SProbe
{
	std::vector<std::string>* journal;
	gdb::IGameDataBase* db;
};

// Journals each kGameLogicEvent under the folder's full name as the database spells it, not as the
// path the test used; any other event is ignored.
void ProbeEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long)
{
	auto* probe = static_cast<SProbe*>(user);
	if (static_cast<int>(event) == kGameLogicEvent)
		probe->journal->push_back("event 7 " +
		                          std::string(probe->db->GetFullFolderName(probe->db->GetFolderID(id)).c_str()));
}

// For each row, a property of the type is made in "\Probe" and the named member is locked
// silently; the distance from the record start is the member's offset, so T_GAMEMAIN's "active" at
// 152 begins at the last of its 153 bytes.
TEST_F(CGameLogicTest, StartRegistersTheRecordTypesWithTheirSizesAndMembers)
{
	struct SRow
	{
		gdb::EGDB_DATATYPEFCC fcc;
		int size;
		const char* member;
		int offset;
	};
	const SRow rows[] = {
		{fccT_GAMESTATE, 985, "gamemodename", 10},         {fccT_GAMESTATE, 985, "gamemap_mapname", 397},
		{fccT_GAMESTATE, 985, "gamemap_gamearea_x", 717},  {fccT_GAMESTATE, 985, "gamemap_picfilename", 857},
		{fccT_TEAM, 89, "commanderId", 21},                {fccT_TEAM, 89, "teamLogoName", 57},
		{fccT_ACCOUNTING, 96, "round_survived", 92},       {fccT_SCORING, 96, "target_detroyed", 76},
		{fccT_GAMEMAIN, 153, "unit", 21},                  {fccT_GAMEMAIN, 153, "reserved", 25},
		{fccT_GAMEMAIN, 153, "active", 152},
	};
	for (const SRow& row : rows) {
		EXPECT_EQ(m_pDb->GetDataTypeSize(row.fcc), row.size) << row.member;
		const gdb::PropertyId id = m_pDb->CreateProperty(Folder("\\Probe"), row.member, row.fcc, 1);
		gdb::SDataRef ref{};
		auto* base = static_cast<const uint8_t*>(m_pDb->GetPropertyData(id, nullptr));
		auto* member = static_cast<uint8_t*>(m_pDb->Lock(id, row.member, &ref, gdb::kLockSilent));
		ASSERT_NE(member, nullptr) << row.member;
		EXPECT_EQ(member - base, row.offset) << row.member;
		// Pairs the silent lock, so no handler runs for the probe records.
		m_pDb->UnlockWithoutEvents(id);
	}
	// The rules' records replicate; the rates never leave the process.
	const gdb::CDataType* rates = m_pDb->GetDataTypeList()->GetDataType(fccT_ACCOUNTING);
	ASSERT_NE(rates, nullptr);
	EXPECT_EQ(m_pNetwork->GetPropertyHandler(fccT_GAMESTATE), static_cast<INetPropertyHandler*>(m_pLogic));
	ASSERT_NE(m_pNetwork->GetPropertyHandler(fccT_TEAM), nullptr);
	EXPECT_EQ(m_pNetwork->GetPropertyHandler(fccT_TEAM)->ValidateCreate(3, 1), 1);
	EXPECT_EQ(m_pLogic->ValidateDelete(3, 1), 1);
	EXPECT_EQ(m_pLogic->ComputeLOD(1, 3), 0);
}

TEST_F(CGameLogicTest, AMainTypeTheRulesBroughtIsKept)
{
	// The logic object and the database are rebuilt empty, so the test can register its own
	// T_GAMEMAIN before a new logic object starts.
	delete m_pLogic;
	gdb::IGameDataBase::DeleteSingleton();
	gdb::IGameDataBase::CreateSingleton();
	m_pDb = gdb::IGameDataBase::m_pSingleton;
	const SRecordMemberRow own[] = {{"INT32", "score", 1, 3, 7}, {"INT32", "cid", 1, 3, 7}};
	ASSERT_NE(RegisterRecordType("T_OWNMAIN", fccT_GAMEMAIN, own, 2), nullptr);
	CAssertWatch asserts;
	m_pLogic = static_cast<CGameLogicParser*>(static_cast<base::IBCom*>(CreateGameLogicParser()));
	m_pLogic->Start();
	// 8 is the size of the test's two INT32 members, so Start kept that type instead of the
	// 153-byte one, and the watch shows it raised no assert doing so.
	EXPECT_EQ(m_pDb->GetDataTypeSize(fccT_GAMEMAIN), 8);
	EXPECT_EQ(asserts.Raised(), 0u);
}

TEST_F(CGameLogicTest, ATickRunsTheScreenTheNetworkAndTheEventInItsOrder)
{
	ASSERT_NE(RegisterRecordType("T_TICKPROBE", fccT_TICKPROBE, kProbeMembers, 1), nullptr);
	SProbe probe{&m_Journal, m_pDb};
	m_pDb->RegisterEventHandler(fccT_TICKPROBE, &probe, &ProbeEvent);
	// "\scenegraph\scene" has no line in the expected journal, so the tick sends the event only to
	// the other folders, and in its own order, not the order of creation.
	for (const char* path : {"\\scenegraph\\scene", "\\GameLogic\\Shots", "\\gamelogic", "\\gametickers", "\\Items",
	                         "\\TargetManager", "\\Waypoints", "\\PlugIns", "\\RefillStations"})
		m_pDb->CreateProperty(Folder(path), "probe", fccT_TICKPROBE, 1);

	// The first kStatusRefreshTicks - 1 ticks bring the counter up to the status refresh, and the
	// journal and device calls are cleared, so only the observed tick's GetTraffic, events and
	// DebugText are compared; 640 travels into every network call.
	base::blGlobal.bIsServer = true;
	for (int i = 0; i < kStatusRefreshTicks - 1; ++i)
		m_pLogic->Tick();
	m_Journal.clear();
	m_pDevice->ClearCalls();
	base::blGlobal.GameTimeLogic = 640;
	m_pLogic->Tick();
	const std::vector<std::string> expected = {
		"GetTraffic",  // the status screen, every fifth tick
		"ProcessIncoming 640",
		"event 7 \\gametickers",
		"event 7 \\TargetManager",
		"event 7 \\Waypoints",
		"event 7 \\GameLogic",  // "\\gamelogic": paths are matched without regard to case
		"event 7 \\GameLogic\\Shots",
		"event 7 \\Items",
		"event 7 \\PlugIns",
		"event 7 \\RefillStations",
		"Update 640",
		"OnGameLogicExecuted 640",
	};
	EXPECT_EQ(m_Journal, expected);
	EXPECT_EQ(m_pDevice->CallsOf("DebugText"), std::vector<std::string>{"DebugText 400 0 gameTimeLogic:     640"});

	// Switched off, or before the game has started: the network only.
	for (int off = 0; off < 2; ++off) {
		// When off is 0, the record switches the event off while the game has started; when off is
		// 1, the event is on but the game has not started; both leave only the three network
		// calls.
		m_Record.NoGameLogicEvent = off == 0;
		base::blGlobal.bGameStartFinished = off == 0;
		m_Journal.clear();
		m_pLogic->Tick();
		EXPECT_EQ(m_Journal, (std::vector<std::string>{"ProcessIncoming 640", "Update 640", "OnGameLogicExecuted 640"}))
		    << off;
	}
}

TEST_F(CGameLogicTest, AFolderMadeAgainStillTicksAndAnotherFolderWithItsOldIdDoesNot)
{
	ASSERT_NE(RegisterRecordType("T_TICKPROBE", fccT_TICKPROBE, kProbeMembers, 1), nullptr);
	SProbe probe{&m_Journal, m_pDb};
	m_pDb->RegisterEventHandler(fccT_TICKPROBE, &probe, &ProbeEvent);
	gdb::FolderId tickers = Folder("\\gametickers");
	m_pDb->CreateProperty(tickers, "probe", fccT_TICKPROBE, 1);
	m_pLogic->Tick();
	// Entry 0 is ProcessIncoming, so entry 1 is the first event of the tick.
	EXPECT_EQ(m_Journal[1], "event 7 \\gametickers");

	// The folder goes; another one takes its id; the tickers come back.
	m_pDb->DeleteFolder(tickers);
	const gdb::FolderId other = m_pDb->CreateFolder(0, "Elsewhere");
	// The test depends on the freed id going to the next folder, so it checks that instead of
	// assuming it.
	EXPECT_EQ(other, tickers);
	m_pDb->CreateProperty(other, "probe", fccT_TICKPROBE, 1);
	const gdb::FolderId again = Folder("\\gametickers");
	m_pDb->CreateProperty(again, "probe", fccT_TICKPROBE, 1);
	m_Journal.clear();
	m_pLogic->Tick();
	// Only the remade "\gametickers" gets the event and "Elsewhere" does not; the time is 0
	// because SetUp reset it, and with only two ticks run no status refresh has come yet.
	EXPECT_EQ(m_Journal, (std::vector<std::string>{"ProcessIncoming 0", "event 7 \\gametickers", "Update 0",
	                                               "OnGameLogicExecuted 0"}));
}

TEST_F(CGameLogicTest, TheGameStateRecordIsFollowedAndForwardsTheEventToTheVotes)
{
	EXPECT_EQ(m_pLogic->GetGameStateID(), 0);
	EXPECT_EQ(m_pLogic->GetGameState(), 0);
	const gdb::PropertyId state = MakeGameState(0, 0, 100);
	EXPECT_EQ(m_pLogic->GetGameStateID(), state);
	// No event follows this direct write, yet the getter sees -3, so it reads the record at each
	// call.
	Data<T_GAMESTATE>(state).gamestate = -3;
	EXPECT_EQ(m_pLogic->GetGameState(), -3);

	ASSERT_NE(RegisterRecordType("T_TICKPROBE", fccT_TICKPROBE, kProbeMembers, 1), nullptr);
	SProbe probe{&m_Journal, m_pDb};
	m_pDb->RegisterEventHandler(fccT_TICKPROBE, &probe, &ProbeEvent);
	// The first fire finds no "\Votes" and must not create one; the single journal line comes from
	// the second fire, after the probe exists.
	m_pDb->FireEvent(static_cast<gdb::EgdbEvent>(kGameLogicEvent), state, 0);  // no "\Votes": nothing
	m_pDb->CreateProperty(Folder("\\Votes"), "probe", fccT_TICKPROBE, 1);
	m_pDb->FireEvent(static_cast<gdb::EgdbEvent>(kGameLogicEvent), state, 0);
	EXPECT_EQ(m_Journal, std::vector<std::string>{"event 7 \\Votes"});

	// Deleting the record through the message system sets the followed id back to 0.
	m_pMsgSys->DeleteProperty(state, true);
	EXPECT_EQ(m_pLogic->GetGameStateID(), 0);
}

TEST_F(CGameLogicTest, TheGameAreaEdgeIsOutsideAndClampingStandsOnTheGround)
{
	struct SGround : IGameAreaGround
	{
		double GetGroundHeight(double x, double z) override { return x + z / 100.0; }
	} ground;
	m_pLogic->SetGround(&ground);
	// With no game-state record there is no area, so even a far point is neither outside nor
	// moved.
	double nowhere[3] = {1e9, 5, 1e9};
	EXPECT_FALSE(m_pLogic->IsOutsideGameArea(nowhere));
	EXPECT_FALSE(m_pLogic->ClampToGameArea(nowhere));
	EXPECT_EQ(nowhere[0], 1e9);

	MakeGameState(1000, -500, 100);
	m_Server.hardborder = 10.0f;
	struct SRow
	{
		double in[3];
		bool outside;
		bool moved;
		double out[3];
	};
	// The area is centred at (1000, -500) with half edge 100 and a hard border of 10, and the
	// ground is x + z/100. So 1111 is clamped to 1110 and gets y = 1110 - 5 = 1105, and (850,
	// -1000) becomes (890, -610) with y = 890 - 6.1 = 883.9.
	const SRow rows[] = {
		{{1000, 7, -500}, false, false, {1000, 7, -500}},
		{{900, 7, -500}, true, false, {900, 7, -500}},       // on the edge: outside
		{{1100, 7, -599.5}, true, false, {1100, 7, -599.5}},
		{{1105, 7, -500}, true, false, {1105, 7, -500}},     // within the hard border
		{{1111, 7, -500}, true, true, {1110, 1105, -500}},   // y from the ground
		{{850, 7, -1000}, true, true, {890, 883.9, -610}},
	};
	for (const SRow& row : rows) {
		double position[3] = {row.in[0], row.in[1], row.in[2]};
		EXPECT_EQ(m_pLogic->IsOutsideGameArea(position), row.outside) << row.in[0] << " " << row.in[2];
		EXPECT_EQ(m_pLogic->ClampToGameArea(position), row.moved) << row.in[0] << " " << row.in[2];
		for (int i = 0; i < 3; ++i)
			EXPECT_DOUBLE_EQ(position[i], row.out[i]) << row.in[0] << " " << row.in[2] << " axis " << i;
	}
}

TEST_F(CGameLogicTest, AccountingAndScoringAreMirroredIntoTheConfigFolder)
{
	const gdb::FolderId rules = Folder("\\GameLogic\\Rules");
	for (const gdb::EGDB_DATATYPEFCC fcc : {fccT_ACCOUNTING, fccT_SCORING}) {
		// This is a reference to the global id, so after the copy is deleted it reads 0.
		int32_t& copy = fcc == fccT_ACCOUNTING ? base::blGlobal.idLocalAccounting : base::blGlobal.idLocalScoring;
		const gdb::PropertyId sent = Make<T_ACCOUNTING>(rules, fcc == fccT_ACCOUNTING ? "cash" : "points", fcc,
		                                                [](T_ACCOUNTING& r) { r.kill = 100; });
		ASSERT_NE(copy, 0);
		EXPECT_EQ(m_pDb->GetFolderID(copy), m_pDb->GetFolderID("\\Config"));
		EXPECT_EQ(Data<T_ACCOUNTING>(copy).kill, 100);
		// Locking and unlocking through the message system fires the change that refreshes the
		// copy.
		static_cast<T_ACCOUNTING*>(m_pMsgSys->Lock(sent, nullptr, nullptr, 0))->round_won = 7;
		m_pMsgSys->Unlock(sent, 0);
		EXPECT_EQ(Data<T_ACCOUNTING>(copy).round_won, 7);
		// A second record elsewhere overwrites the one copy.
		Make<T_ACCOUNTING>(Folder("\\Other"), "x", fcc, [](T_ACCOUNTING& r) { r.kill = 5; });
		EXPECT_EQ(Data<T_ACCOUNTING>(copy).kill, 5);
		m_pMsgSys->DeleteProperty(copy, true);
		EXPECT_EQ(copy, 0);
	}
}

TEST_F(CGameLogicTest, TeamsAreCountedAndAPlayerIsInactiveAtEveryMissingLink)
{
	const gdb::FolderId teams = Folder("\\Teams");
	const gdb::PropertyId red = Make<T_TEAM>(teams, "Red", fccT_TEAM, [](T_TEAM& t) { t.id = 1; });
	const gdb::PropertyId blue = Make<T_TEAM>(teams, "Blue", fccT_TEAM, [](T_TEAM& t) { t.id = 2; });
	MakePlayer(1, "a", red);
	MakePlayer(2, "b", red);
	MakePlayer(3, "c", blue);
	EXPECT_EQ(m_pLogic->CountTeamMembers(red), 2);
	EXPECT_EQ(m_pLogic->CountTeamMembers(blue), 1);
	EXPECT_EQ(m_pLogic->CountTeamMembers(0), 0);

	// The unit's object: interface 6, and on it 56.
	struct SUnitState : IGameUnitState
	{
		int GetUnitState() override { return state; }
		int state = 1;
	};
	struct SUnit : base::IBCom
	{
		void QueryInterface(unsigned id, void** out) const override
		{
			*out = id == kUnitStateInterfaceId && hasState ? const_cast<SUnitState*>(&state) : nullptr;
		}
		SUnitState state;
		bool hasState = true;
	};
	struct SObject : base::IBCom
	{
		void QueryInterface(unsigned id, void** out) const override
		{
			*out = id == kUnitInterfaceId && hasUnit ? static_cast<base::IBComInterface*>(const_cast<SUnit*>(unit))
			                                         : nullptr;
		}
		SUnit* unit = nullptr;
		bool hasUnit = true;
	};
	auto* unit = new SUnit();
	auto* object = new SObject();
	object->unit = unit;
	const gdb::FolderId items = Folder("\\Items");
	const gdb::PropertyId owner = m_pDb->CreateProperty(items, "unit", fccT_TEAM, 1);
	m_pDb->SetObject(owner, object);
	const gdb::PropertyId main = Make<T_GAMEMAIN>(items, "main", fccT_GAMEMAIN, [&](T_GAMEMAIN& m) { m.unit = owner; });
	const gdb::PropertyId player = MakePlayer(4, "d", blue, main);

	EXPECT_FALSE(m_pLogic->IsPlayerInactive(player));
	unit->state.state = 0;
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(player));
	unit->state.state = 1;
	unit->hasState = false;
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(player));
	unit->hasState = true;
	object->hasUnit = false;
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(player));
	object->hasUnit = true;
	m_pDb->SetObject(owner, nullptr);
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(player));
	m_pDb->SetObject(owner, object);
	EXPECT_FALSE(m_pLogic->IsPlayerInactive(player));
	m_pDb->DeleteProperty(main, true);
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(player));
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(0));
	EXPECT_TRUE(m_pLogic->IsPlayerInactive(red));  // no player record
	// The object is detached before it is released, so the database keeps no pointer to freed
	// memory.
	m_pDb->SetObject(owner, nullptr);
	object->Release();
	unit->Release();
}

TEST_F(CGameLogicTest, TheMapAndModeCopyReadsOnlyACurrentRecordAndStopsAtItsMember)
{
	char map[128] = "before";
	char mode[128] = "before";
	EXPECT_FALSE(game::CopyGameStateNames(0, map, mode));
	const gdb::PropertyId state = MakeGameState(0, 0, 1, "hill", "conquest");
	ASSERT_TRUE(game::CopyGameStateNames(state, map, mode));
	EXPECT_STREQ(map, "hill");
	EXPECT_STREQ(mode, "conquest");

	// 128 bytes without their NUL: 127 of them are kept.
	memset(Data<T_GAMESTATE>(state).gamemap_mapname, 'm', 128);
	memset(Data<T_GAMESTATE>(state).gamemodename, 'g', 128);
	ASSERT_TRUE(game::CopyGameStateNames(state, map, mode));
	EXPECT_EQ(std::string(map), std::string(127, 'm'));
	EXPECT_EQ(std::string(mode), std::string(127, 'g'));

	// A stale id (the record is gone, its slot reused) copies nothing.
	m_pMsgSys->DeleteProperty(state, true);
	const gdb::PropertyId team = m_pDb->CreateProperty(Folder("\\Teams"), "t", fccT_TEAM, 1);
	EXPECT_NE(team, state);
	strcpy(map, "kept");
	EXPECT_FALSE(game::CopyGameStateNames(state, map, mode));
	EXPECT_FALSE(game::CopyGameStateNames(team, map, mode));
	EXPECT_STREQ(map, "kept");
}

}  // namespace
