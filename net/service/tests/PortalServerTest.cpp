// The portal client: user-name matching, the status text, login and
// reconnects, the event queue and the admission of portal users, first on a
// recording portal library, then on the real library with the portal service
// on loopback.
#include "engine/gdb/GameDataBase.h"
#include "net/service/PortalServer.h"
#include "net/service/tests/ServerFixture.h"
#include "platform/hostlink/testing/PortalService.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using rawpeer::Bytes;
using rawpeer::CRawPeer;

// A portal library that records the server's calls and is in the state the
// test sets.
class CFakeHostlink : public portal::IHostlink
{
public:
	std::string GenerateLogin(const char*) override { return "korvath-gen"; }
	std::string GeneratePassword() override { return "generated-pw"; }
	void SetEventSink(portal::IHostlinkEvents* events) override { sink = events; }
	bool Initialise(const char*, const char*, int flag, const char*, const char*) override
	{
		return flag == 1 ? initialiseFromDirectory : true;
	}
	bool Connect(const char*, const char*, const char*, const char*, const char* address,
	             const portal::SServerConfig& config) override
	{
		++connects;
		lastAddress = address;
		held = config;
		return acceptConnect;
	}
	int LogOff() override
	{
		++logOffs;
		state = 0;
		return 0;
	}
	portal::SConnectionInfo GetConnectionInfo() override
	{
		portal::SConnectionInfo info;
		snprintf(info.address, sizeof info.address, "%s", "192.0.2.7:20000");
		return info;
	}
	portal::SServerConfig GetServerConfig() override { return held; }
	void UpdateServerConfig(const portal::SServerConfig& config) override
	{
		++configUpdates;
		held = config;
	}
	void UpdateStatus(const char* status) override
	{
		statuses.emplace_back(status);
		held.SetStatus(status);
	}
	void UserConnected(const char* user) override { calls.push_back(std::string("on ") + user); }
	void UserDisconnected(const char* user) override { calls.push_back(std::string("off ") + user); }
	void UserJoinReply(const char* user, const char* cookie, bool allowed) override
	{
		calls.push_back(std::string("reply ") + user + " " + cookie + " " + (allowed ? "1" : "0"));
	}
	int GetState() override { return state; }

	portal::IHostlinkEvents* sink = nullptr;
	int state = 0;
	bool initialiseFromDirectory = true;
	bool acceptConnect = true;
	int connects = 0, logOffs = 0, configUpdates = 0;
	std::string lastAddress;
	portal::SServerConfig held;
	std::vector<std::string> statuses, calls;
};

// A portal server (not LAN-only) on the recording library.
class PortalServer : public servicetest::FrameworkServer
{
protected:
	void BeforeServer() override
	{
		m_Env.m_Config.serverlanonly = 0;
		m_Env.m_Config.serverip = "?";
		m_pPortalLibrary = &library;
		Server().maxclients = 16;
		snprintf(Server().gamemode, sizeof Server().gamemode, "%s", "M");
		snprintf(Server().gamemap, sizeof Server().gamemap, "%s", "G");
		snprintf(Data<servicetest::T_TESTSTATE>(m_Logic.state).gamemap_mapname, 64, "%s", "MN");
		Server().portalReconnectTimeout = 10000;
		// The ticker is a 32-bit property.
		if (!m_pDb->GetDataTypeList()->GetDataType(gdb::fccUINT32))
			m_pDb->GetDataTypeList()->AddBaseType("UINT32", 4, gdb::fccUINT32);
	}
	CPortalServer& Portal() { return server->GetPortal(); }
	// Logs in and reports the states up to registered.
	void Register()
	{
		Portal().Login();
		for (int state : {1, 2, 3}) {
			library.state = state;
			library.sink->OnStatus(state, 0);
		}
		Step({});
	}
	// A join request from the portal, answered by the server in the next step.
	void JoinRequest(const std::string& user, const std::string& cookie, std::vector<CRawPeer*> peers = {})
	{
		library.sink->OnUserJoinRequest(user.c_str(), cookie.c_str());
		Step(peers);
	}
	// The disconnect reason the peer got, -1 when none, 0x100 when admitted.
	int Outcome(CRawPeer& peer)
	{
		Step({&peer});
		if (!peer.Commands(14).empty())
			return peer.Commands(14)[0].back();
		return peer.Commands(8).empty() ? -1 : 0x100;
	}
	void Tick()
	{
		m_pDb->FireEvent(static_cast<gdb::EgdbEvent>(7), m_pDb->GetPropertyIDIfExists("\\gametickers\\PortalStatusTicker"), 0);
	}

	CFakeHostlink library;
};

constexpr int kAdmitted = 0x100;

TEST(PortalUserNames, MatchOnTheWholeNameBeforeTheAt)
{
	const struct
	{
		const char *a, *b;
		bool match;
	} kRows[] = {
	    {"bob@realm", "bob", true},     {"bob@realm", "BOB", true},      {"BOB@realm", "bob@REALM", true},
	    {"bob@realm", "b", false},      {"bob@realm", "", false},        {"bob@realm", "bobby", false},
	    {"bob@realm", "bob@other", true}, {"bob", "bob", true},          {"bob", "bo", false},
	    {"@realm", "", false},          {"@realm", "@realm", false},     {"", "", false},
	};
	for (const auto& row : kRows) {
		EXPECT_EQ(CPortalServer::MatchPortalUserName(row.a, row.b), row.match) << row.a << " / " << row.b;
		EXPECT_EQ(CPortalServer::MatchPortalUserName(row.b, row.a), row.match) << row.b << " / " << row.a;
	}
}

TEST_F(PortalServer, TheStatusTextAndItsCutAtAnEntry)
{
	EXPECT_EQ(Portal().BuildStatusString(), "type=M/map=G/players=0/max=16/name=MN/teams=[]/details=[]");
	const gdb::PropertyId player = server->CreatePlayerProperty(3, "anna");
	ASSERT_NE(player, 0);
	server->CreatePlayerProperty(kNoClientId, "nobody");  // not a client: neither counted nor listed
	snprintf(Data<T_PLAYER>(player).name, sizeof(T_PLAYER::name), "%s", "o'ne\\il\x01");
	EXPECT_EQ(Portal().BuildStatusString(),
	          "type=M/map=G/players=1/max=16/name=MN/teams=[]/details=[{name:'o\\'ne\\\\il\\x01',team:0,ping:999,"
	          "k:0,d:0,cash:0,score:0}]");

	// Teams without a record type read as zeros; enough of them overflow.
	const gdb::FolderId teams = m_pDb->CreateFolder(0, "Teams");
	for (int i = 0; i < 100; ++i)
		m_pDb->CreateProperty(teams, ("team-with-a-rather-long-name-" + std::to_string(i)).c_str(), gdb::fccT_SERVERCONFIG, 1);
	nettest::CLogWatch log;
	const std::string status = Portal().BuildStatusString();
	EXPECT_LE(status.size(), portal::kMaxStatusBytes);
	EXPECT_TRUE(log.SawWarning("information will be truncated"));
	const size_t details = status.find("/details=[");
	ASSERT_NE(details, std::string::npos);
	EXPECT_EQ(status.substr(details - 2, 2), "}]");  // the teams list closes after a whole entry
	EXPECT_EQ(status.back(), ']');
}

TEST_F(PortalServer, LoginGeneratesOnceThenReRegisters)
{
	nettest::CLogWatch log;
	Portal().Login();
	EXPECT_TRUE(log.Saw("portal: Using portalid 'korvath-gen' (new)"));
	EXPECT_FALSE(log.Saw("generated-pw"));
	EXPECT_STREQ(Server().portalid, "korvath-gen");
	EXPECT_STREQ(Server().portalpw, "generated-pw");
	EXPECT_EQ(library.connects, 1);
	EXPECT_EQ(library.lastAddress, "?:20000");
	EXPECT_EQ(library.held.GetStatus(), "type=M/map=G/players=0/max=16/name=MN/teams=[]/details=[]");
	Portal().Login();
	EXPECT_TRUE(log.Saw("portal: Using portalid 'korvath-gen' (re-registering)"));
	library.initialiseFromDirectory = false;
	Portal().Login();
	EXPECT_TRUE(log.SawWarning("Trying for local .ini file"));
	EXPECT_EQ(library.connects, 3);
}

TEST_F(PortalServer, StatusChangesUpdatesAndTheReconnectAfterALoss)
{
	Register();
	EXPECT_STREQ(Portal().GetStatusText(), "Registered (new login). IP: 192.0.2.7:20000");
	EXPECT_STREQ(server->GetPortalStatus(), "Registered (new login). IP: 192.0.2.7:20000");
	// A delta below the least counts as the least.
	m_Env.m_Config.portalUpdateDelta = 1000;
	library.held.SetStatus("stale");
	Tick();
	nettest::g_Now += 30000;
	Tick();
	EXPECT_TRUE(library.statuses.empty() || library.statuses.size() == 1u);
	const size_t before = library.statuses.size();
	nettest::g_Now += 61000;
	library.held.SetStatus("stale");
	Tick();
	EXPECT_EQ(library.statuses.size(), before + 1);
	// A player's leaving updates it at once.
	library.held.SetStatus("stale");
	server->HandleGameEvent(gdb::gdbEventDeleting, 0);
	EXPECT_EQ(library.statuses.size(), before + 2);

	// Lost: the countdown starts on a tick and reconnects once it ran out.
	library.state = 0;
	library.sink->OnStatus(0, portal::ERROR_LOST);
	Step({});
	EXPECT_STREQ(Portal().GetStatusText(), "Disconnected. Code: 4");
	const int connects = library.connects;
	Tick();
	nettest::g_Now += 9000;
	Tick();
	EXPECT_EQ(library.connects, connects);
	nettest::g_Now += 1001;
	Tick();
	EXPECT_EQ(library.connects, connects + 1);

	// After a log-off nothing reconnects.
	Portal().LogOff();
	for (int i = 0; i < 4; ++i) {
		nettest::g_Now += 20000;
		Tick();
	}
	EXPECT_EQ(library.connects, connects + 1);
}

TEST_F(PortalServer, AnEventQueuedDuringADrainWaitsForTheNextOne)
{
	Portal().StampDrainTime();
	library.sink = &Portal();
	Portal().OnStatus(1, 0);
	EXPECT_EQ(Portal().PopEvent(), nullptr);
	Portal().StampDrainTime();
	auto event = Portal().PopEvent();
	ASSERT_NE(event, nullptr);
	EXPECT_EQ(event->kind, SPortalEvent::KIND_STATUS);
	EXPECT_EQ(Portal().PopEvent(), nullptr);
}

TEST_F(PortalServer, OnlyAPortalAdmittedUserWithItsFreshCookieGetsIn)
{
	Register();
	// Without a join nobody; a name without "@" or a banned one is refused.
	CRawPeer stranger = Peer(5001);
	Admit(stranger, "eve", "anything");
	EXPECT_EQ(Outcome(stranger), drUnauthorised);
	JoinRequest("nobody", "c0");
	EXPECT_EQ(library.calls.back(), "reply nobody c0 0");

	const std::string cookie = "00112233445566778899aabbccddeeff";
	JoinRequest("bob@realm", cookie);
	EXPECT_EQ(library.calls.back(), "reply bob@realm " + cookie + " 1");
	const struct
	{
		const char* name;
		std::string password;
		int outcome;
	} kRows[] = {
	    {"b", cookie, drUnauthorised},                                   // not the whole name
	    {"bob", "00112233445566778899aabbccddeefe", drUnauthorised},     // a wrong cookie
	    {"bob", "", drUnauthorised},                                     // none at all
	};
	uint16_t port = 5100;
	for (const auto& row : kRows) {
		CRawPeer peer = Peer(port++);
		Admit(peer, row.name, row.password);
		EXPECT_EQ(Outcome(peer), row.outcome) << row.name << " " << row.password;
	}
	// The refused guesses left the cookie: its owner still gets in with it.
	CRawPeer bob = Peer(5200);
	const int32_t client = Admit(bob, "BOB", cookie);
	EXPECT_EQ(Outcome(bob), kAdmitted);
	EXPECT_EQ(library.calls.back(), "on bob@realm");
	Synchronise(bob, client);
	// The login it admitted spent it.
	CRawPeer replay = Peer(5203);
	nettest::CLogWatch log;
	Admit(replay, "bob", cookie);
	EXPECT_EQ(Outcome(replay), drUnauthorised);
	EXPECT_TRUE(log.Saw("'bob' has no join cookie"));

	// The same user again, with a fresh cookie of its own: the name is taken.
	JoinRequest("bob@realm", "ffeeddccbbaa99887766554433221100", {&bob});
	CRawPeer twin = Peer(5201);
	Admit(twin, "bob", "ffeeddccbbaa99887766554433221100");
	EXPECT_EQ(Outcome(twin), drConflict);

	// A cookie older than its lifetime is refused.
	JoinRequest("carl@realm", cookie, {&bob});
	nettest::g_Now += CPortalServer::kCookieLifetimeMs + 1;
	CRawPeer carl = Peer(5202);
	bob.Send(rawpeer::Command(17, {0, 0, 0, 0}), false);
	Admit(carl, "carl", cookie);
	EXPECT_EQ(Outcome(carl), drUnauthorised);

	// Leaving ends the admission: a new join is needed.
	bob.Send(rawpeer::Command(14, {}), true);
	Step({&bob});
	EXPECT_EQ(library.calls.back(), "off bob@realm");
	EXPECT_TRUE(std::find(Portal().GetAuthorisedUsers().begin(), Portal().GetAuthorisedUsers().end(), "bob@realm") ==
	            Portal().GetAuthorisedUsers().end());
}

TEST_F(PortalServer, APortalServerThatNeverRegisteredAdmitsNobody)
{
	Portal().Login();  // the service never answers: the state stays 0
	JoinRequest("bob@realm", "00112233445566778899aabbccddeeff");
	EXPECT_TRUE(library.calls.empty());  // no reply outside state 3
	CRawPeer bob = Peer(5001);
	Admit(bob, "bob", "00112233445566778899aabbccddeeff");
	EXPECT_EQ(Outcome(bob), drUnauthorised);
}

// The real library against the portal service.
class PortalService : public servicetest::FrameworkServer
{
protected:
	void BeforeServer() override
	{
		ASSERT_NE(service.Start(), 0);
		ASSERT_TRUE(service.AddUser("bob@realm", "bobpw"));
		service.WriteIni();
		memcpy(m_SavedRoot, base::blGlobal.InstallDirectory0, sizeof m_SavedRoot);
		snprintf(base::blGlobal.InstallDirectory0, sizeof m_SavedRoot, "%s", service.Folder().c_str());
		m_Env.m_Config.serverlanonly = 0;
		m_pLink.reset(portal::CreateHostlink());
		m_pPortalLibrary = m_pLink.get();
	}
	void TearDown() override
	{
		FrameworkServer::TearDown();
		memcpy(base::blGlobal.InstallDirectory0, m_SavedRoot, sizeof m_SavedRoot);
	}
	// Steps until the condition holds, at most about 15 s of real time.
	template <class TCondition>
	bool StepUntil(TCondition condition, std::vector<CRawPeer*> peers = {})
	{
		for (int i = 0; i < 1500 && !condition(); ++i) {
			Step(peers);
			usleep(10000);
		}
		return condition();
	}

	portaltest::CPortalService service{"server"};
	std::unique_ptr<portal::IHostlink> m_pLink;
	char m_SavedRoot[sizeof base::blGlobal.InstallDirectory0] = {};
};

TEST_F(PortalService, APlayerTheServiceLetInLogsInAndOneWithoutTheCookieCannot)
{
	server->GetPortal().Login();
	ASSERT_TRUE(StepUntil([&] { return m_pLink->GetState() == portal::STATE_REGISTERED; }));
	ASSERT_TRUE(StepUntil([&] { return std::string(server->GetPortalStatus()).rfind("Registered (new login)", 0) == 0; }));

	portaltest::CPortalPlayer player;
	ASSERT_TRUE(player.Open(service.Port()));
	std::vector<std::string> fields;
	player.Send("SIGNIN", {"bob@realm", "bobpw"});
	ASSERT_TRUE(player.Expect("SIGNEDIN", fields));
	EXPECT_STREQ(server->GetPortalStatus(), "Registered (new login). IP: 127.0.0.1:20000");
	player.Send("JOIN", {"127.0.0.1:20000"});
	// The server answers the join in its frames.
	std::string cookie;
	ASSERT_TRUE(StepUntil([&] {
		std::string verb;
		if (player.Read(verb, fields, 0) && verb == "JOINED" && fields.size() == 2)
			cookie = fields[1];
		else if (!verb.empty())
			ADD_FAILURE() << verb << " " << (fields.empty() ? "" : fields.back());
		return !cookie.empty();
	}));
	CRawPeer bob = Peer(5001);
	Admit(bob, "bob", cookie);
	Step({&bob});
	EXPECT_TRUE(bob.Commands(14).empty());
	EXPECT_EQ(bob.Commands(8).size(), 1u);

	CRawPeer eve = Peer(5002);
	Admit(eve, "bob", "00000000000000000000000000000000");
	Step({&eve});
	ASSERT_EQ(eve.Commands(14).size(), 1u);
	EXPECT_NE(eve.Commands(14)[0].back(), 0);

	service.Stop();
	ASSERT_TRUE(StepUntil([&] { return m_pLink->GetState() == portal::STATE_DISCONNECTED; }, {&bob}));
}

}  // namespace
