// Player records: the type, the creation, the searches by name and for the
// local player, the server's guard on names and the console commands "users"
// and "forgivetk".
#include "net/service/tests/ServiceTestUtil.h"
#include "script/Console.h"

#include <algorithm>

using servicetest::CDatabaseTest;
using servicetest::CLogWatch;
using servicetest::CTestService;
using SMemberRow = SRecordMemberRow;

namespace {

// Main records of the game rules' kind, and one too short to hold a link.
constexpr gdb::EGDB_DATATYPEFCC fccSHORTMAIN = gdb::MakeFCC("smai");
constexpr SMemberRow kMainMembers[] = {{"UINT8", "bytes", 64, 1, 7}};
constexpr SMemberRow kShortMainMembers[] = {{"UINT8", "bytes", 20, 1, 7}};

// Each test gets a fresh fixture, so the database, both record types, the console and the service
// are built anew and none of them carry state from an earlier test.
class Players : public CDatabaseTest
{
protected:
	// The base set-up comes first because the record types and the service use m_pDb. The console
	// is registered under IID_GAMECONSOLE before the service registers its commands, and Run()
	// later looks those commands up in this same member console.
	void SetUp() override
	{
		CDatabaseTest::SetUp();
		RegisterRecordType("T_MAIN", fccGAMEMAIN, kMainMembers, 1);
		RegisterRecordType("T_SHORTMAIN", fccSHORTMAIN, kShortMainMembers, 1);
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, &console);
		service = new CTestService(nullptr);
		service->RegisterConsoleCommands();
	}
	// The console registration is cleared before the fixture and its member console go away. The
	// base tear-down runs last, after the service has been stopped and released.
	void TearDown() override
	{
		service->Stop();
		service->Release();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		CDatabaseTest::TearDown();
	}

	// The control mode is what separates the players that GetLocalPlayer and GetLocalHumanPlayer
	// consider: pass local = false to create one that both searches skip.
	gdb::PropertyId Player(int32_t client, const char* name, bool local = true)
	{
		const gdb::PropertyId id = service->CreatePlayerProperty(client, name);
		m_pDb->SetPropertyControlMode(id, local ? gdb::gdbControlLocal : gdb::gdbControlRemote);
		return id;
	}
	// A main record with the client id at 16 and the link at 21.
	gdb::PropertyId Main(uint32_t client, gdb::PropertyId link, gdb::EGDB_DATATYPEFCC code = fccGAMEMAIN)
	{
		// The counter gives each main record its own name ("main 1", "main 2", ...) because
		// NewProperty is called once per record.
		const std::string name = "main " + std::to_string(++m_iMains);
		const gdb::PropertyId id = NewProperty(name.c_str(), code);
		int size = 0;
		// The database reports the record's byte size. The cast lets the fixture write straight
		// into the stored record.
		auto* bytes = static_cast<uint8_t*>(const_cast<void*>(m_pDb->GetPropertyData(id, &size)));
		// The two writes are guarded separately. The client id needs bytes 16 to 19 and the link
		// needs 21 to 24, so a 20-byte record of the short type gets the id but keeps no link.
		if (size >= 20)
			memcpy(bytes + kMainRecordClientId, &client, 4);
		if (size >= 25)
			memcpy(bytes + kMainRecordLink, &link, 4);
		return id;
	}
	// Links the player to its main record through the gamemain field. GetLocalHumanPlayer and
	// "users" follow this field.
	void SetMain(gdb::PropertyId player, gdb::PropertyId main) { Data<T_PLAYER>(player).gamemain = main; }
	// Runs a console command as the console would.
	void Run(const char* name)
	{
		void* context = nullptr;
		ConsoleCommandHandler handler = console.GetCommand(name, &context);
		ASSERT_NE(handler, nullptr) << name;
		handler(nullptr, context);
	}
	// Joins the stripped text of every console line with newlines, so that tests can search the
	// output with find.
	std::string Printed() const
	{
		std::string all;
		for (const SConsoleLine& line : console.GetLines())
			all += std::string(line.stripped.c_str()) + "\n";
		return all;
	}

	CGameConsole console;
	CTestService* service = nullptr;
	int m_iMains = 0;
};

}  // namespace

// Checks the T_PLAYER type layout (its size, 20 members, and shared access to name) and that the
// service handles T_PLAYER properties itself.
TEST_F(Players, TheTypeAndTheRecord)
{
	const gdb::CDataType* type = m_pDb->GetDataTypeList()->GetDataType(fccT_PLAYER);
	ASSERT_NE(type, nullptr);
	EXPECT_EQ(type->GetSize(), kPlayerRecordBytes);
	EXPECT_EQ(type->GetMemberCount(), 20u);
	EXPECT_EQ(type->FindMember("name")->GetAccessLevel(), gdb::gdbAccessShared);
	EXPECT_EQ(service->GetPropertyHandler(fccT_PLAYER), static_cast<INetPropertyHandler*>(service));

	// Clearing the call log first leaves only the calls made by the two creations below.
	service->calls.clear();
	// Client 0 with a null name gets the defaults "(unnamed)", ping 0 and netstateIngame. Client 7
	// below gets kUnmeasuredPing and netstateConnecting instead.
	const gdb::PropertyId offline = service->CreatePlayerProperty(0, nullptr);
	EXPECT_STREQ(m_pDb->GetPropertyName(offline), "Player 0");
	EXPECT_EQ(m_pDb->GetFolderID(offline), service->GetPlayersFolder());
	const T_PLAYER& local = Data<T_PLAYER>(offline);
	EXPECT_STREQ(local.name, "(unnamed)");
	EXPECT_EQ(+local.ping, 0);
	EXPECT_EQ(+local.netstate, netstateIngame);
	EXPECT_EQ(+local.cid, 0);
	const gdb::PropertyId remote = service->CreatePlayerProperty(7, "Bob");
	EXPECT_STREQ(m_pDb->GetPropertyName(remote), "Player 7");
	EXPECT_EQ(+Data<T_PLAYER>(remote).ping, kUnmeasuredPing);
	EXPECT_EQ(+Data<T_PLAYER>(remote).netstate, netstateConnecting);
	// Every event of a player reaches HandleGameEvent; each record is replicated for its client.
	const std::string o = CTestService::Hex(offline), r = CTestService::Hex(remote);
	// Each creation logs game events 2 and then 1, followed by AddNetProperty with the player's
	// client id (0, then 7).
	EXPECT_EQ(service->calls, (std::vector<std::string>{"HandleGameEvent 2 " + o, "HandleGameEvent 1 " + o,
	                                                     "AddNetProperty " + o + " 0", "HandleGameEvent 2 " + r,
	                                                     "HandleGameEvent 1 " + r, "AddNetProperty " + r + " 7"}));
	// A second service finds the folder.
	CTestService second(nullptr);
	EXPECT_EQ(second.GetPlayersFolder(), service->GetPlayersFolder());
	second.Stop();
}

// Both "Alice" and "ALICE" match "alice", and the later one (client 3) wins. Once it is deleted,
// the earlier one is found again. A name that matches no player gives 0.
TEST_F(Players, FindByNameIgnoresCaseAndTakesTheLast)
{
	const gdb::PropertyId first = Player(1, "Alice");
	Player(2, "Bob");
	const gdb::PropertyId again = Player(3, "ALICE");
	EXPECT_EQ(service->FindPlayerByName("alice"), again);
	m_pDb->DeleteProperty(again, true);
	EXPECT_EQ(service->FindPlayerByName("aLiCe"), first);
	EXPECT_EQ(service->FindPlayerByName("Carol"), 0);
	// A name that fills the record without its NUL still compares.
	memset(Data<T_PLAYER>(first).name, 'x', sizeof(T_PLAYER::name));
	EXPECT_EQ(service->FindPlayerByName(std::string(kPlayerNameChars, 'X').c_str()), first);
}

TEST_F(Players, TheLocalPlayers)
{
	// Nobody local: both 0, and "forgivetk" says nothing.
	Player(1, "remote", false);
	service->AddClient(kServerHostId, servicetest::SIDE_CLIENT);
	EXPECT_EQ(service->GetLocalPlayer(), 0);
	EXPECT_EQ(service->GetLocalHumanPlayer(), 0);
	Run("forgivetk");
	EXPECT_EQ(Printed().find("Forgiving"), std::string::npos);

	// The busy record gets a 1 at kLinkedRecordWord. The idle record keeps that word at zero, and
	// that zero is what GetLocalHumanPlayer looks for through a main record's link.
	const gdb::PropertyId busy = NewProperty("busy", fccGAMEMAIN);
	uint32_t word = 1;
	memcpy(static_cast<uint8_t*>(const_cast<void*>(m_pDb->GetPropertyData(busy, nullptr))) + kLinkedRecordWord, &word, 4);
	const gdb::PropertyId idle = NewProperty("idle", fccGAMEMAIN);
	// withoutMain is local and created first, yet GetLocalPlayer below returns linkedBusy.
	const gdb::PropertyId withoutMain = Player(2, "no main");
	const gdb::PropertyId linkedBusy = Player(3, "busy");
	SetMain(linkedBusy, Main(3, busy));
	EXPECT_EQ(service->GetLocalPlayer(), linkedBusy);
	EXPECT_EQ(service->GetLocalHumanPlayer(), 0);  // no main record; the other's link is busy
	const gdb::PropertyId linkedIdle = Player(4, "idle");
	SetMain(linkedIdle, Main(4, idle));
	EXPECT_EQ(service->GetLocalHumanPlayer(), linkedIdle);
	const gdb::PropertyId unlinked = Player(5, "unlinked");
	// 0x00700007 names no property. ReadRecordWord gives 0 for such an id (see the last test), so
	// this player also counts as human, and being later, it is the one returned.
	SetMain(unlinked, Main(5, 0x00700007));  // names no property
	EXPECT_EQ(service->GetLocalHumanPlayer(), unlinked);
	const gdb::PropertyId shortMain = Player(6, "short");
	// Main() skips the link on this 20-byte record, so no busy record is reached through it, and
	// this latest player is returned.
	SetMain(shortMain, Main(6, busy, fccSHORTMAIN));  // too short to hold the link
	EXPECT_EQ(service->GetLocalHumanPlayer(), shortMain);
	(void)withoutMain;

	// "forgivetk" raises the local player's trigger through the message system.
	m_pDb->SetPropertyNetworkable(shortMain);
	service->calls.clear();
	Run("forgivetk");
	EXPECT_EQ(+Data<T_PLAYER>(shortMain).forgive_trigger, 1);
	EXPECT_NE(Printed().find("Forgiving last teamkill"), std::string::npos);
	EXPECT_NE(std::find(service->calls.begin(), service->calls.end(),
	                    "SendPropertyUpdate " + CTestService::Hex(shortMain) + " 0 0 0"),
	          service->calls.end());
}

// Only players with a main record and a client id other than (uint32_t)-1 are listed, in creation
// order. The id column is three characters wide and right-aligned: "  4 Alice", " 12 Bob".
TEST_F(Players, UsersListsPlayersWithAMainRecord)
{
	SetMain(Player(1, "Alice"), Main(4, 0));
	Player(2, "No main record");
	SetMain(Player(3, "Invalid id"), Main(static_cast<uint32_t>(-1), 0));
	SetMain(Player(5, "Bob"), Main(12, 0));
	Run("users");
	const std::string printed = Printed();
	EXPECT_NE(printed.find(" ID Playername\n------------------------\n  4 Alice\n 12 Bob\n"), std::string::npos)
	    << printed;
	EXPECT_EQ(printed.find("No main record"), std::string::npos);
	EXPECT_EQ(printed.find("Invalid id"), std::string::npos);
}

// With bIsServer set, client 3 may change other fields (votecmd here) and the call returns 0. Only
// a change of name returns 1, and the warning leaves out the requested name.
TEST_F(Players, TheServerKeepsTheNameOfAPlayer)
{
	const gdb::PropertyId id = Player(3, "Alice");
	T_PLAYER incoming = Data<T_PLAYER>(id);
	incoming.votecmd = 2;
	base::blGlobal.bIsServer = true;
	EXPECT_EQ(service->ValidatePropertyData({id, &incoming, 3}), 0);
	// Bytes after the name's NUL are no change.
	incoming.name[30] = 'z';
	EXPECT_EQ(service->ValidatePropertyData({id, &incoming, 3}), 0);
	CLogWatch log;
	strcpy(incoming.name, "Admin");
	EXPECT_EQ(service->ValidatePropertyData({id, &incoming, 3}), 1);
	EXPECT_TRUE(log.SawWarning("client 3: may not rename player"));
	EXPECT_EQ(log.All().find("Admin"), std::string::npos);
	// Restored by hand. EXPECT failures do not leave the test, so this line runs even after a
	// failed check.
	base::blGlobal.bIsServer = false;
}

// A plain TEST without the fixture, so it creates and deletes the database singleton itself.
TEST(PlayerRecords, WordsAreReadOnlyInsideTheRecord)
{
	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::FolderId folder = db->CreateFolder(0, "F");
	const gdb::PropertyId id = db->CreateProperty(folder, "w", gdb::fccINT32, 3);  // 12 bytes
	int32_t* words = static_cast<int32_t*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
	words[0] = 1, words[1] = 2, words[2] = 3;
	// The property holds 12 bytes. Offsets 0 and 8 read the first and third words. Offset 9 would
	// run to byte 13, and 12, -1 and 0x7FFFFFFF fall outside, so each of those reads 0.
	struct { int offset; uint32_t word; } rows[] = {{0, 1}, {8, 3}, {9, 0}, {12, 0}, {-1, 0}, {0x7FFFFFFF, 0}};
	for (const auto& r : rows)
		EXPECT_EQ(ReadRecordWord(id, r.offset), r.word) << r.offset;
	// Id 0 and an id that names no property both read as 0.
	EXPECT_EQ(ReadRecordWord(0, 0), 0u);
	EXPECT_EQ(ReadRecordWord(0x00700007, 0), 0u);
	gdb::IGameDataBase::DeleteSingleton();
}
