// The network client on a detached transport against a raw server written
// from the wire format (tests/RawPeer.h plays the server's host): the
// connection sequence, the host texts, the refused challenge, keep-alives,
// creations, disconnect reasons, LAN replies, the clock's time-out and what
// a hostile server cannot do.
#include "net/service/tests/ClientTestUtil.h"

#include <cstring>
#include <memory>

using namespace clienttest;

TEST_F(NetClientRaw, HostTextsOfTheConnectCommand)
{
	struct SCase
	{
		const char* text;
		bool usage;
		const char* host;
		uint16_t port;
	};
	m_pEnv->m_Config.port = 21000;
	const SCase cases[] = {
	    {"", true, "", 0},          {":", true, "", 0},         {"h:", true, "", 0},
	    {"h:x", true, "", 0},       {":20000", true, "", 0},    {"h:99999", true, "", 0},
	    {"127.0.0.1:20001", false, "127.0.0.1", 20001}, {"10.0.0.1", false, "10.0.0.1", 21000},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.text);
		m_pConsole->ClearView();
		client->Connect(c.text, 1, "");
		EXPECT_EQ(ConsoleText().find("Usage: connect hostname[:port]") != std::string::npos, c.usage) << ConsoleText();
		if (!c.usage) {
			EXPECT_STREQ(client->GetServerAddress().name, c.host);
			EXPECT_EQ(client->GetServerAddress().port, c.port);
		}
	}
	// A long host text is cut to 99 characters; one that does not resolve
	// reaches the scripts as a failed connection, its quotes as text.
	const std::string longHost = "10.0.0.1" + std::string(200, '\'');
	client->Connect(longHost.c_str(), 1, "");
	EXPECT_EQ(strlen(client->GetServerAddress().name), 99u);
	EXPECT_EQ(Calls("OnConnectFailed"), "[(\"" + longHost.substr(0, 99) + "\", 21000)]");
	EXPECT_STREQ(client->GetLoginName(), "anna");
}

TEST_F(NetClientRaw, ASecondConnectSendsADisconnectFirst)
{
	LogIn();
	EXPECT_TRUE(base::blGlobal.bIsOnline);
	EXPECT_EQ(Sent(14), 0u);
	client->Connect("10.0.0.1:20000", 1, "");
	link.Deliver({m_pRaw.get()});
	ASSERT_EQ(Sent(14), 1u);
	EXPECT_EQ(Raw().Commands(14)[0].size(), 3u);  // no reason
	EXPECT_FALSE(base::blGlobal.bIsOnline);
}

TEST_F(NetClientRaw, ThePhasesInOrderAndTheTypedConnectCall)
{
	LogIn(1, "maps/x'); import os; ('\n.map");
	EXPECT_EQ(Calls("OnConnect"), "[(\"maps/x'); import os; ('\\n.map\", (1, 2, 3))]");
	EXPECT_EQ(Calls("CmdChallengeAckOK"), "[(0,)]");
	Synchronise();
	EXPECT_EQ(Calls("OnSynchPhase"), "[(10, 'synch: authorization complete'), (10, 'synch: Resources complete'), "
	                                 "(20, 'synch: Clock complete'), (30, 'synch: AOI complete'), "
	                                 "(30, 'synch: Connection established')]");
	EXPECT_TRUE(base::blGlobal.bIsInGame);
	// The client's checkpoints: 10 after the login, 30 after the clock, 40.
	std::vector<int> phases;
	for (const Bytes& c : Raw().Commands(12))
		phases.push_back(c.size() > 3 ? c[3] : -1);
	EXPECT_EQ(phases, (std::vector<int>{10, 30, 40}));
	// A login reply now is refused by the gate and changes nothing.
	Raw().Send(InitAck("maps/other.map"), true);
	Step();
	EXPECT_STREQ(client->GetMapFile(), "maps/x'); import os; ('\n.map");
}

TEST_F(NetClientRaw, AForeignLoginReplyStops)
{
	Connect();
	Raw().Send(ChallengeAck(INIT_OK), false);
	Step();
	nettest::CLogWatch log;
	Bytes ack = InitAck("maps/foreign.map");
	CCommand command;
	ASSERT_TRUE(command.InitFromBuffer(ack.data(), static_cast<int>(ack.size()), 2));
	client->CmdInitAck(&command);
	EXPECT_TRUE(log.Saw("CmdInitAck: illegal cid 2, should be 1"));
	EXPECT_EQ(client->GetPhase(), synchPhaseLogin);
	EXPECT_FALSE(client->GetServerRecord()->IsLoggedIn());
	EXPECT_STREQ(client->GetMapFile(), "");
	EXPECT_EQ(Calls("OnConnect"), "[]");
	EXPECT_FALSE(base::blGlobal.bIsOnline);
}

TEST_F(NetClientRaw, RefusedChallengesAreShownAndRepeated)
{
	struct SCase
	{
		uint8_t code;
		uint32_t value;
		const char* text;
	};
	const SCase cases[] = {
	    {ERROR_DUPLICATE_CONNECT, 0, "cannot connect, unknown reason"},
	    {ERROR_SERVER_FULL, 16, "server full with 16 players"},
	    {ERROR_UNSUPPORTED_VERSION, 99, "wrong network protocol, we have 100 but server has 99"},
	    {ERROR_LOGIN_FAILED, 0, "login failed"},
	};
	Connect();
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.text);
		m_pConsole->ClearView();
		Raw().Send(ChallengeAck(c.code, c.value, 7), false);
		Step();
		EXPECT_NE(ConsoleText().find(c.text), std::string::npos) << ConsoleText();
		EXPECT_FALSE(client->IsChallengeAcknowledged());
	}
	EXPECT_EQ(Eval(m_pMain, "named('CmdChallengeAckFail')[0]"), "(1, 'cannot connect, unknown reason', 7)");
	// Challenged again every three seconds.
	const size_t before = Sent(5);
	for (int i = 0; i < 48; ++i)
		Step();
	EXPECT_EQ(Sent(5), before + 1);
	// A wrong cookie is a malicious server.
	Raw().Send(ChallengeAck(INIT_OK, 0, 0, 0x12345678), false);
	Step();
	EXPECT_NE(ConsoleText().find("malicious server"), std::string::npos);
	EXPECT_FALSE(client->IsChallengeAcknowledged());
}

TEST_F(NetClientRaw, LateKeepAlivesDropTheConnection)
{
	struct SCase
	{
		const char* name;
		int check;
		std::vector<bool> late;
		bool dropped;
	};
	const SCase cases[] = {
	    {"five late", 1, {true, true, true, true, true}, true},
	    {"four late and a timely one", 1, {true, true, true, true, false}, false},
	    {"check flag 0", 0, {true, true, true, true, true, true}, false},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		LogIn(c.check);
		EXPECT_EQ(client->IsBadConnectionCheckOff(), c.check == 0);
		for (bool late : c.late) {
			Raw().Send(KeepAlive(base::blGlobal.GameTimeLogic - (late ? 4500 : 100)), false);
			Step();
		}
		EXPECT_EQ(client->GetServerRecord() == nullptr, c.dropped);
		EXPECT_EQ(Calls("OnDisconnect").find("(9, 'Bad connection')") != std::string::npos, c.dropped);
		// The drop sends its notice.
		EXPECT_EQ(Sent(14) != 0, c.dropped);
		Reconnectable();
	}
}

TEST_F(NetClientRaw, DisconnectReasonsAreLocalisedTexts)
{
	struct SCase
	{
		Bytes body;
		const char* call;
	};
	const SCase cases[] = {
	    {{9}, "(9, 'unknown reason')"},
	    {{5}, "(5, 'you are banned')"},
	    {{7}, "(7, 'No reason')"},
	    {{}, "(11, 'No reason')"},
	    {{200}, "(200, 'unknown reason')"},
	    {{0}, "(0, '')"},  // a key the table does not hold
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.call);
		LogIn();
		Raw().Send(Command(14, c.body), true);
		Step();
		EXPECT_EQ(client->GetServerRecord(), nullptr);
		EXPECT_TRUE(client->IsDisconnected());
		EXPECT_EQ(Eval(m_pMain, "named('OnDisconnect')[-1]"), c.call);
		EXPECT_FALSE(base::blGlobal.bIsOnline);
		Reconnectable();
	}
}

TEST_F(NetClientRaw, TheClockTimesOut)
{
	m_pEnv->m_Config.synchtimeout = 10;
	LogIn();
	Raw().Send(Checkpoint(), true);
	Step();
	ASSERT_EQ(client->GetPhase(), synchPhaseClock);
	client->GetServerRecord()->SetPingForTests(0);
	// Replies that never settle: the server's steps jump about.
	uint32_t serverTime = 50000;
	for (int i = 0; i < 200 && client->GetServerRecord(); ++i) {
		const std::vector<Bytes> requests = Raw().Commands(13);
		ASSERT_FALSE(requests.empty());
		serverTime += (i % 2) ? 1000 : 10;
		Raw().Send(ClockReply(Word(requests.back(), 3), serverTime), true);
		Step();
	}
	EXPECT_EQ(client->GetServerRecord(), nullptr);
	EXPECT_NE(Calls("OnSynchPhase").find("(20, 'Cannot establish connection: synch timeout')"), std::string::npos);
	EXPECT_EQ(Calls("SinglePlayerMode"), "[()]");
	// It took the configured ten seconds of game time.
	EXPECT_GE(base::blGlobal.GameTime, 1000u + 10000u);
}

TEST_F(NetClientRaw, CreationsOfAServer)
{
	LogIn();
	Synchronise();
	auto creation = [](uint32_t id, uint16_t folder, const std::string& name, uint32_t fcc, uint32_t count,
	                   uint8_t control) {
		Bytes b;
		Put32(b, id);
		Put16(b, folder);
		for (uint8_t byte : {5, 0x80, 7, 0, 0, 0})  // the data: value 7
			b.push_back(byte);
		PutText(b, name);
		b.push_back(static_cast<uint8_t>(count));
		Put32(b, fcc);
		Put32(b, 0);
		Put16(b, 100);
		b.push_back(control);
		return Command(1, b);
	};
	const auto probe = static_cast<uint32_t>(servicepeer::fccT_PROBE);
	// A creation for a fixed id makes that id here and maps nothing.
	const uint32_t fixed = 0x1F8010u;
	Raw().Send(creation(fixed, static_cast<uint16_t>(m_SharedFolder), "fixed", probe, 1, 1), true);
	Step();
	ASSERT_TRUE(m_pDb->PropertyExists(static_cast<gdb::PropertyId>(fixed)));
	EXPECT_STREQ(m_pDb->GetPropertyName(static_cast<gdb::PropertyId>(fixed)), "fixed");
	EXPECT_EQ(client->GetServerRecord()->GetMapping().GetOwnProperty(static_cast<gdb::PropertyId>(fixed)), 0);
	EXPECT_TRUE(m_pDb->IsPropertyFromPeer(static_cast<gdb::PropertyId>(fixed)));
	EXPECT_EQ(static_cast<const servicepeer::T_PROBE*>(m_pDb->GetPropertyData(static_cast<gdb::PropertyId>(fixed), nullptr))
	              ->value,
	          7);
	// An ordinary creation is mapped, marked and controlled as the server says.
	Raw().Send(creation(0x1234, static_cast<uint16_t>(m_SharedFolder), "mine", probe, 1, 1), true);
	Step();
	const gdb::PropertyId mine = m_pDb->GetPropertyIDIfExists(m_SharedFolder, "mine", true);
	ASSERT_NE(mine, 0);
	EXPECT_EQ(client->GetServerRecord()->GetMapping().GetOwnProperty(0x1234), mine);
	EXPECT_TRUE(m_pDb->IsPropertyFromPeer(mine));
	EXPECT_TRUE(client->IsLocallyControlled(mine));
	// What a hostile server cannot make: bad names, unknown types, huge
	// counts, folders that do not exist.
	struct SBad
	{
		const char* name;
		uint16_t folder;
		uint32_t fcc;
		uint32_t count;
	};
	const SBad bad[] = {
	    {"a\\b", static_cast<uint16_t>(m_SharedFolder), probe, 1},
	    {"", static_cast<uint16_t>(m_SharedFolder), probe, 1},
	    {"type", static_cast<uint16_t>(m_SharedFolder), 0x41414141u, 1},
	    {"count", static_cast<uint16_t>(m_SharedFolder), probe, 100},
	    {"nowhere", 0x7777, probe, 1},
	};
	for (const SBad& b : bad) {
		SCOPED_TRACE(b.name);
		Raw().Send(creation(0x2000, b.folder, b.name, b.fcc, b.count, 0), true);
		Step();
		EXPECT_EQ(client->GetServerRecord()->GetMapping().GetOwnProperty(0x2000), 0);
	}
	// A fixed slot without a generation, or one taken, is no id to make.
	for (uint32_t id : {0xF8020u, fixed}) {
		Raw().Send(creation(id, static_cast<uint16_t>(m_SharedFolder), "again", probe, 1, 1), true);
		Step();
	}
	EXPECT_EQ(m_pDb->GetPropertyIDIfExists(m_SharedFolder, "again", true), 0);
	EXPECT_NE(client->GetServerRecord(), nullptr);
}

TEST_F(NetClientRaw, ServerInfoReplies)
{
	auto reply = [](const Bytes& body) {
		Bytes c = Command(15, body);
		auto* command = new CCommand();
		command->InitFromBuffer(c.data(), static_cast<int>(c.size()), 0);
		command->SetBroadcastSender(0x0A000009u, 20000);
		return std::unique_ptr<CCommand>(command);
	};
	// Type 1: the players are logged, no script hears of it.
	Bytes players{1};
	PutText(players, "anna");
	Put16(players, 30);
	Put16(players, 5);
	nettest::CLogWatch log;
	client->CmdServerInfoReply(reply(players).get());
	EXPECT_TRUE(log.Saw("player \"anna\" ping 30 time 5min"));
	EXPECT_EQ(Calls("OnServerInfoReply"), "[]");
	// Type 0 with only its required fields: the rest are defaults.
	Bytes basic{0};
	PutText(basic, "srv'\n");
	basic.push_back(3);
	client->CmdServerInfoReply(reply(basic).get());
	EXPECT_EQ(Eval(m_pMain, "[named('OnServerInfoReply')[0][0][k] for k in ('name', 'ip', 'players', 'map')]"),
	          "[\"srv'\\n\", '10.0.0.9', 3, '?\?\?']");
	// Malformed fields and unknown types reach no script.
	for (const Bytes& body : {Bytes{0}, Bytes{0, 'x'}, Bytes{9}, Bytes{}}) {
		client->CmdServerInfoReply(reply(body).get());
	}
	EXPECT_EQ(Eval(m_pMain, "len(named('OnServerInfoReply'))"), "1");
}
