// The two programs together, as a person runs them: the built dedicated
// server and the built client in one scratch copy of the build's layout,
// on a game port and an administration port of their own. The client runs
// the sample main script (the menu, the join, the status lines) through a
// small main script of the test's that reports what it sees in the log:
// the supply crate the server's rules placed, as the client's game
// database holds it, and a chat line it types as a player does. Every
// process is killed when the test ends or fails; each wait has its limit.
#include "net/service/tests/LiveServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace std::chrono_literals;
using CProgram = livetest::CLiveProgram;

// A start on a loaded machine or in the sanitizer build takes long; no wait
// goes beyond these.
constexpr auto kStartLimit = 180s;
constexpr auto kStopLimit = 60s;
constexpr const char* kChatLine = "hello from the join test";  // as the script below says it

// The test's main script: the sample main script does everything a player
// sees; this one makes its entry points its own, and once in the game
// reports the first supply crate of the server's rules and says a line, as
// typed on the console's input line.
constexpr const char* kJoinScript = R"(import sys

import Item
import MsgSys
import console
import o2ds
import ZozoZadav

CRATE = "SupplyCrate1"
reported = False


def Init(text):
    # The player's name, which one test's server has banned.
    console.SetUserName("joiner")
    ZozoZadav.Init("" if text == "lan" else text)
    # The sample's entry points, and the rules' it ran, are this script's.
    for name, value in vars(ZozoZadav).items():
        if callable(value) and name[:1].isupper() and name not in globals():
            globals()[name] = value
    if text == "lan":
        # A click on the button "Join LAN game", as its listener hears it.
        ZozoZadav.clicks.OnClick(o2ds.I2DWindow("play").ID, o2ds.MOUSEBTN_L)


def GameLogicExecuted(time):
    global reported
    ZozoZadav.GameLogicExecuted(time)
    if ZozoZadav.initText == "quit" and not reported:
        # A click on the button "Quit".
        reported = True
        ZozoZadav.clicks.OnClick(o2ds.I2DWindow("quit").ID, o2ds.MOUSEBTN_L)
    items = MsgSys.GetFolderID("\\Items")
    crate = MsgSys.GetPropertyID(items, CRATE) if items else 0
    if reported or not crate or not MsgSys.PropertyExists(crate):
        return
    x, y, z = Item.GetPosition(crate)
    kind = Item.GetType(crate)[0]
    if not kind:
        return
    reported = True
    sys.stderr.write("JoinTest: crate %s at %.1f %.1f %.1f type %s\n" % (CRATE, x, y, z, kind))
    o2ds.PushLine("hello from the join test")


def ShutDown():
    ZozoZadav.ShutDown()
)";

// A network namespace of the test's own with its loopback up and the limited
// broadcast address routed to it, so that a LAN search stays inside; removed
// at the end. Needs root and iproute2.
class CNamespace
{
public:
	CNamespace() : m_Name("kqjoin" + std::to_string(getpid()))
	{
		if (geteuid() != 0 || system("ip -V >/dev/null 2>&1") != 0)
			return;
		Run("ip netns del " + m_Name + " 2>/dev/null");
		m_bMade = Run("ip netns add " + m_Name) && Run("ip -n " + m_Name + " link set lo up") &&
		          Run("ip -n " + m_Name + " route add 255.255.255.255/32 dev lo src 127.0.0.1");
	}
	~CNamespace()
	{
		if (m_bMade)
			Run("ip netns del " + m_Name);
	}
	CNamespace(const CNamespace&) = delete;
	CNamespace& operator=(const CNamespace&) = delete;
	bool Made() const { return m_bMade; }
	std::string Path() const { return "/run/netns/" + m_Name; }

private:
	static bool Run(const std::string& command) { return system(command.c_str()) == 0; }
	std::string m_Name;
	bool m_bMade = false;
};

// The build's layout in a scratch folder with both programs, the ports of
// the test in the configuration both read, and the test's main script.
class TwoPrograms : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_Root = fs::temp_directory_path() / ("join_" + std::to_string(getpid()) + "_" +
		                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
		livetest::CopyLayout(m_Root, {"KorvathQuarrow", "KorvathQuarrowServer"});
		const fs::path bin = m_Root / "bin";
		m_Port = livetest::FreePort(SOCK_DGRAM);
		ASSERT_NE(m_Port, 0);
		const uint16_t web = livetest::FreePort(SOCK_STREAM);
		// Both programs read Config.ini; the server its own lines too.
		std::ofstream(bin / "Config" / "Config.ini")
		    << "[default]\nport=" << m_Port << "\nWWWPort=" << web << "\n";
		std::ofstream(bin / "Config" / "Server.ini") << "[server]\nlogfilter=NET\nport=" << m_Port
		                                             << "\nWWWPort=" << web << "\n";
		std::ofstream(bin / "python" / "jointest.py") << kJoinScript;
	}
	void TearDown() override
	{
		if (!HasFailure())
			fs::remove_all(m_Root);
	}

	// The server up with its port open.
	std::unique_ptr<CProgram> StartServer(const std::string& netns = "")
	{
		auto server = std::make_unique<CProgram>(m_Root, "KorvathQuarrowServer",
		                                         std::vector<std::string>{"-user:server", "-ignoreregistrypath"},
		                                         m_Root / "server.log", netns);
		EXPECT_TRUE(server->Start());
		EXPECT_TRUE(server->WaitFor("python: Server: Init(", kStartLimit)) << server->Log();
		return server;
	}
	// On the null device unless told to draw: then on the OpenGL device, in a
	// window on SDL's offscreen display.
	std::unique_ptr<CProgram> StartClient(const std::string& init, const std::string& netns = "", bool draw = false)
	{
		std::vector<std::string> words{"-user:jointest", "-nulldevice", "-ignoreregistrypath", "-init:" + init};
		if (draw)
			words.erase(words.begin() + 1);
		auto client = std::make_unique<CProgram>(m_Root, "KorvathQuarrow", words, m_Root / "client.log", netns);
		EXPECT_TRUE(client->Start());
		return client;
	}
	// The client in the game, the crate and the chat line seen, then both
	// stopped as Ctrl+C stops them.
	void PlayAndLeave(CProgram& server, CProgram& client, const std::string& host)
	{
		ASSERT_TRUE(client.WaitFor("python: Client: joined " + host + " as Player ", kStartLimit))
		    << client.Log() << "\n--- server\n" << server.Log();
		const std::string log = client.Log();
		// Phase 100: the client's last report, and the status lines of the way there.
		size_t at = 0;
		for (const char* line : {"python: Client: Authorization complete", "python: Client: Clock complete",
		                         "python call: \"OnSynchPhase(30, 'synch: Connection established')\"",
		                         "python call: \"OnGameStart()\"", "python: Client: In the game on "}) {
			const size_t found = log.find(line, at);
			EXPECT_NE(found, std::string::npos) << line;
			at = found == std::string::npos ? at : found;
		}
		// The rules' first crate, with the place the server gave it.
		ASSERT_TRUE(client.WaitFor("python: JoinTest: crate SupplyCrate1 at ")) << client.Log();
		EXPECT_TRUE(client.WaitFor("python: JoinTest: crate SupplyCrate1 at 23.0 0.0 61.0 type DefaultItem"))
		    << client.Log();
		EXPECT_TRUE(server.WaitFor(kChatLine)) << server.Log();
		// Ctrl+C at the client: it leaves, the server's rules hear of it.
		EXPECT_EQ(client.Stop(kStopLimit), 0) << client.Log();
		EXPECT_NE(client.Log().find("all done"), std::string::npos);
		EXPECT_TRUE(server.WaitFor("python call: \"OnDisconnect(")) << server.Log();
		EXPECT_EQ(server.Stop(kStopLimit), 0) << server.Log();
	}

	fs::path m_Root;
	uint16_t m_Port = 0;
};

TEST_F(TwoPrograms, TheClientJoinsTheServerNamedOnItsCommandLine)
{
	std::unique_ptr<CProgram> server = StartServer();
	const std::string host = "127.0.0.1:" + std::to_string(m_Port);
	std::unique_ptr<CProgram> client = StartClient("connect:" + host);
	PlayAndLeave(*server, *client, host);
}

// A client on its OpenGL device in the game (which made the reticle of the
// sample script), then closed, and the server after it: neither close logs a
// warning or an error, so the device goes last, with nothing of it left.
TEST_F(TwoPrograms, AClientThatDrawsAndItsServerCloseQuietlyAfterAGame)
{
	std::unique_ptr<CProgram> server = StartServer();
	const std::string host = "127.0.0.1:" + std::to_string(m_Port);
	std::unique_ptr<CProgram> client = StartClient("connect:" + host, "", true);
	PlayAndLeave(*server, *client, host);
	EXPECT_NE(client->Log().find("CBrell3DDirectX8: "), std::string::npos) << client->Log();  // not the null device
	for (const CProgram* program : {client.get(), server.get()}) {
		const std::string log = program->Log();
		const size_t close = log.find("quit signal received: closing");
		ASSERT_NE(close, std::string::npos) << log;
		for (const char* alarm : {" [WARN] ", " [ERROR] ", "[BCHECK]"})
			EXPECT_EQ(log.find(alarm, close), std::string::npos) << log.substr(close);
	}
}

TEST_F(TwoPrograms, TheClientFindsTheServerOnTheLanAndJoinsIt)
{
	CNamespace lan;
	if (!lan.Made())
		GTEST_SKIP() << "a LAN search needs a network namespace of its own: run as root with iproute2 (ip)";
	std::unique_ptr<CProgram> server = StartServer(lan.Path());
	std::unique_ptr<CProgram> client = StartClient("lan", lan.Path());
	ASSERT_TRUE(client->WaitFor("python: Client: LAN server ", kStartLimit)) << client->Log();
	const std::string log = client->Log();
	EXPECT_LT(log.find("python: Client: Searching the LAN for servers"), log.find("python: Client: LAN server "));
	const std::string line = log.substr(log.find("python: Client: LAN server "));
	EXPECT_NE(line.find(" at 127.0.0.1, map "), std::string::npos) << line.substr(0, line.find('\n'));
	EXPECT_NE(line.find(", players 0/"), std::string::npos) << line.substr(0, line.find('\n'));
	// The only answer is joined at once, on the game port of the configuration.
	PlayAndLeave(*server, *client, "127.0.0.1");
}

// The menu's "Quit" closes the client as the console's quit does: the
// close procedure runs and the program ends with status 0.
TEST_F(TwoPrograms, QuitClosesTheClient)
{
	std::unique_ptr<CProgram> client = StartClient("quit");
	ASSERT_TRUE(client->WaitFor("all done", kStartLimit)) << client->Log();
	const std::string log = client->Log();
	EXPECT_LT(log.find("python: Client: quit"), log.find("python: Client: ShutDown()"));
	EXPECT_EQ(client->Stop(kStopLimit), 0) << log;
}

// Joins that cannot succeed: each gives the player a line that says why and
// brings the menu back, and the client still closes cleanly. In a network
// namespace of its own, where a name lookup cannot leave the machine.
TEST_F(TwoPrograms, AJoinThatCannotSucceedSaysWhyAndTheMenuComesBack)
{
	CNamespace lan;
	if (!lan.Made())
		GTEST_SKIP() << "the refused joins run in a network namespace of their own: run as root with iproute2 (ip)";
	// The test script's player name is on the server's ban list.
	std::ofstream(m_Root / "bin" / "Config" / "bans.txt") << "joiner\n";
	std::unique_ptr<CProgram> server = StartServer(lan.Path());
	const std::string game = "127.0.0.1:" + std::to_string(m_Port);
	// Nothing listens there inside the namespace.
	const std::string silent = "127.0.0.1:" + std::to_string(m_Port == 65535 ? 1024 : m_Port + 1);
	const struct
	{
		std::string init, line;
	} rows[] = {
	    {"connect:no.such.host.invalid", "python: Client: Cannot reach no.such.host.invalid:"},
	    {"connect:127.0.0.1:99999", "python: Client: Cannot join '127.0.0.1:99999': give a host and"},
	    {"connect:127.0.0.1:", "python: Client: Cannot join '127.0.0.1:': give a host and"},
	    {"connect:" + silent, "python: Client: Cannot join " + silent + ": the server does not answer"},
	    {"connect:" + game, "python: Client: Cannot join " + game + ": banned from this server"},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.init);
		std::unique_ptr<CProgram> client = StartClient(row.init, lan.Path());
		ASSERT_TRUE(client->WaitFor(row.line, kStartLimit)) << client->Log();
		// The menu is back (or never left, for a host text that is no host).
		const std::string log = client->Log();
		const size_t shown = log.rfind("C2DApp::SetModalWindow( mainmenu )");
		const size_t hidden = log.rfind("C2DApp::RemoveModalWindow( mainmenu )");
		EXPECT_TRUE(shown != std::string::npos && (hidden == std::string::npos || hidden < shown)) << log;
		EXPECT_EQ(log.find("python: Client: In the game"), std::string::npos);
		EXPECT_EQ(client->Stop(kStopLimit), 0) << client->Log();
	}
	EXPECT_TRUE(server->WaitFor("is banned, disconnecting")) << server->Log();
	EXPECT_EQ(server->Stop(kStopLimit), 0) << server->Log();
}

}  // namespace
