// The network client against a server in a second process on loopback (the
// program of tests/peer/): the phases to the game, the server's settings and
// a property the client creates replicating both ways, the game-logic
// report, and the LAN search of a LAN server and of a portal server.
#include "net/service/tests/ClientTestUtil.h"

#include "platform/net/Net.h"
#include "platform/os/testing/PipedChild.h"

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

namespace {

// Long enough for loaded cores; the test ends far earlier when all goes.
constexpr auto kPatience = std::chrono::seconds(40);

// The server program as a child process, its standard input and output on
// pipes; killed and reaped when the test leaves early.
class CServerProcess
{
public:
	bool Start(const char* mode = nullptr)
	{
		std::vector<std::string> arguments;
		if (mode)
			arguments.emplace_back(mode);
		return m_Child.Start(os::testing::SiblingProgram("net_service_peer"), arguments, true);
	}
	void Order(const std::string& line)
	{
		if (!m_Child.Write(line + "\n"))
			ADD_FAILURE() << "cannot write to the server program";
	}
	// Takes what the program printed; whether a whole line holds text.
	bool Saw(const std::string& text)
	{
		m_Child.Read(0);
		return m_Child.Text().find(text + "\n") != std::string::npos;
	}
	uint16_t Port() { return m_Child.ReadPort(kPatience); }
	const std::string& Text() const { return m_Child.Text(); }
	// The exit status once the process has ended.
	int Wait() { return m_Child.Wait(); }

private:
	os::testing::CPipedChild m_Child;
};

class ClientServer : public clienttest::CClientTest
{
protected:
	void SetUp() override { SetUpClient(false); }

	template <class TDone>
	bool RunUntil(TDone&& done)
	{
		return CClientTest::RunUntil(done, kPatience, [] {});
	}
};

}  // namespace

TEST_F(ClientServer, PhasesToTheGameAndBothPropertyKindsReplicate)
{
	CServerProcess server;
	ASSERT_TRUE(server.Start());
	const uint16_t port = server.Port();
	ASSERT_NE(port, 0);

	client->Connect(("127.0.0.1:" + std::to_string(port)).c_str(), 1, "");
	ASSERT_NE(client->GetServerRecord(), nullptr);
	ASSERT_TRUE(RunUntil([&] { return client->GetPhase() == synchPhaseInGame; }))
	    << "phase " << client->GetPhase() << "\n" << server.Text();
	EXPECT_TRUE(base::blGlobal.bIsOnline);
	EXPECT_TRUE(base::blGlobal.bIsInGame);
	EXPECT_EQ(Calls("OnSynchPhase"), "[(10, 'synch: authorization complete'), (10, 'synch: Resources complete'), "
	                                 "(20, 'synch: Clock complete'), (30, 'synch: AOI complete'), "
	                                 "(30, 'synch: Connection established')]");
	// The map file goes to the script as a value: its quote and newline are text.
	EXPECT_EQ(Calls("OnConnect"), "[(\"maps/o'hill\\n.map\", (100, -200, 50))]");
	EXPECT_EQ(Calls("OnGameStart"), "[()]");

	// The server's configuration came with the game and its changes follow.
	const gdb::PropertyId config = m_pDb->GetPropertyIDIfExists("\\Config\\ServerConfig");
	ASSERT_NE(config, 0);
	EXPECT_TRUE(m_pDb->IsPropertyFromPeer(config));
	server.Order("timelimit 30");
	ASSERT_TRUE(RunUntil([&] {
		return static_cast<const gdb::T_SERVERCONFIG*>(m_pDb->GetPropertyData(config, nullptr))->timelimit == 30;
	}));
	EXPECT_NE(ConsoleText().find("Server setting timelimit is now 30\n"), std::string::npos) << ConsoleText();

	// A property the client makes and controls: created on the server, and
	// its changes arrive there.
	gdb::IMsgSys* messages = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_MSGSYS, reinterpret_cast<void**>(&messages), "test");
	ASSERT_NE(messages, nullptr);
	const gdb::PropertyId probe = messages->CreateProperty(m_SharedFolder, "probe", servicepeer::fccT_PROBE, 1);
	client->AddNetProperty(probe, 0, 0, 0, 0);
	// The creation leaves the property to the server until the game rules
	// of both sides hand it to its maker (the program does on its side).
	EXPECT_FALSE(client->IsLocallyControlled(probe));
	client->ControlProperty(probe, kLocalClientId);
	ASSERT_TRUE(RunUntil([&] { return server.Saw("made probe"); })) << server.Text();
	auto* data = static_cast<servicepeer::T_PROBE*>(messages->Lock(probe, nullptr, nullptr, 0));
	ASSERT_NE(data, nullptr);
	data->value = 42;
	messages->Unlock(probe, 0);
	EXPECT_TRUE(RunUntil([&] { return server.Saw("probe 42"); })) << server.Text();
	messages->Release();

	// The game logic's report: once a tick with the game-logic time.
	const std::string before = Eval(m_pMain, "len(named('GameLogicExecuted'))");
	const uint32_t from = base::blGlobal.GameTimeLogic;
	Tick(base::blGlobal.GameTimeLogic);
	EXPECT_EQ(Eval(m_pMain, "len(named('GameLogicExecuted'))"), std::to_string(std::stoi(before) + 1));
	EXPECT_EQ(Eval(m_pMain, "named('GameLogicExecuted')[-1]"), "(" + std::to_string(from) + ",)");

	client->Disconnect(true);
	EXPECT_FALSE(base::blGlobal.bIsOnline);
	server.Order("quit");
	EXPECT_EQ(server.Wait(), 0);
}

TEST_F(ClientServer, LanSearchFindsTheLanServerButNoPortalServer)
{
	CServerProcess lan, portal;
	ASSERT_TRUE(lan.Start());
	ASSERT_TRUE(portal.Start("portal"));
	const uint16_t lanPort = lan.Port(), portalPort = portal.Port();
	ASSERT_NE(lanPort, 0);
	ASSERT_NE(portalPort, 0);
	client->GetHost().SetBroadcastAddress(sock::kLoopbackAddress);  // platform/net/Net.h

	// The portal server is asked first and tells it ignored the request; a
	// request is repeated until the answer comes.
	m_pEnv->m_Config.port = portalPort;
	int requests = 0;
	ASSERT_TRUE(RunUntil([&] {
		if (requests++ % 50 == 0)
			client->ScanLAN();
		return portal.Saw("ignored");
	}));
	m_pEnv->m_Config.port = lanPort;
	requests = 0;
	ASSERT_TRUE(RunUntil([&] {
		if (requests++ % 50 == 0)
			client->ScanLAN();
		return Eval(m_pMain, "len(named('OnServerInfoReply'))") != "0";
	}));
	EXPECT_EQ(Eval(m_pMain, "named('OnServerInfoReply')[0][0]['name']"), "'lan peer'");
	EXPECT_EQ(Eval(m_pMain, "sorted(named('OnServerInfoReply')[0][0].keys())"),
	          "['gametype', 'ip', 'map', 'mapname', 'maxplayers', 'name', 'players', 'protected', 'version']");
	EXPECT_EQ(Eval(m_pMain, "[named('OnServerInfoReply')[0][0][k] for k in ('ip', 'mapname', 'maxplayers', "
	                        "'players', 'protected', 'version')]"),
	          "['127.0.0.1', 'Hill', 4, 0, 0, 100]");
	EXPECT_EQ(Eval(m_pMain, "set(c[0]['name'] for c in named('OnServerInfoReply'))"), "{'lan peer'}");
	lan.Order("quit");
	portal.Order("quit");
	EXPECT_EQ(lan.Wait(), 0);
	EXPECT_EQ(portal.Wait(), 0);
}

// The one server asked by its address answers as the LAN's do, with no
// broadcast sent; a text that names no server sends nothing.
TEST_F(ClientServer, AServerAskedByItsAddressAnswers)
{
	CServerProcess lan;
	ASSERT_TRUE(lan.Start());
	ASSERT_NE(lan.Port(), 0);
	client->GetHost().SetBroadcastAddress(0);  // a broadcast would reach nobody
	for (const char* text : {"", ":20000", "127.0.0.1:", "127.0.0.1:65536", "127.0.0.1:2x"})
		EXPECT_FALSE(client->QueryServer(text)) << text;
	const std::string host = "127.0.0.1:" + std::to_string(lan.Port());
	int requests = 0;
	ASSERT_TRUE(RunUntil([&] {
		if (requests++ % 50 == 0 && !client->QueryServer(host.c_str()))
			return true;  // nothing was sent: the check below fails
		return Eval(m_pMain, "len(named('OnServerInfoReply'))") != "0";
	}));
	EXPECT_EQ(Eval(m_pMain, "[named('OnServerInfoReply')[0][0][k] for k in ('name', 'ip', 'protected')]"),
	          "['lan peer', '127.0.0.1', 0]");
	lan.Order("quit");
	EXPECT_EQ(lan.Wait(), 0);
}
