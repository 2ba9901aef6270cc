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

using livetest::kStartLimit;
using livetest::kStopLimit;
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

// A second player for the full server: the sample main script under another
// name.
constexpr const char* kHolderScript = R"(import console
import ZozoZadav


def Init(text):
    console.SetUserName("holder")
    ZozoZadav.Init(text)
    for name, value in vars(ZozoZadav).items():
        if callable(value) and name[:1].isupper() and name not in globals():
            globals()[name] = value
)";

// The passwords of the password tests.
constexpr const char* kServerPassword = "quill-harbour-73";
constexpr const char* kWrongPassword = "quill-harbour-37";

// The test's main script for the menu and the password window: the sample
// main script does what a player sees, and this one plays the player's keys
// through the client's own SDL queue (as the keyboard's would come), clicks
// buttons as their listener hears them and reports each step once its
// outcome shows. "menu:HOST" joins and goes through the menu of the game;
// "password:HOST" joins a server that asks for a password and types into
// its window; "watch:HOST" joins with the configuration's password and
// waits with the window open; "connect:HOST" only joins.
constexpr const char* kMenuScript = R"(import ctypes
import sys

import Net
import o2ds
import ZozoZadav

SDL_WINDOWEVENT, SDL_KEYDOWN, SDL_KEYUP, SDL_TEXTINPUT = 0x200, 0x300, 0x301, 0x303
SDL_WINDOWEVENT_FOCUS_GAINED = 12
SCANCODES = {"Escape": 41, "Return": 40, "F10": 67}
RIGHT = "quill-harbour-73"
sdl = ctypes.CDLL("libSDL2-2.0.so.0")
sdl.SDL_GetWindowFromID.restype = ctypes.c_void_p
window = 0
host = ""
steps = []
acted = False
waited = 0
asked = []


def Push(kind, detail=0, scancode=0, text=b""):
    # SDL_Event: type, time stamp, window id, then the window event's kind
    # or the key's state and the key's scan code, or the typed text.
    event = (ctypes.c_uint32 * 14)()
    event[0], event[2], event[3], event[4] = kind, window, detail, scancode
    if text:
        ctypes.memmove(ctypes.addressof(event) + 12, text, len(text))
    if sdl.SDL_PushEvent(event) != 1:
        sys.stderr.write("JoinTest: SDL_PushEvent failed\n")


def Press(key):
    Push(SDL_KEYDOWN, 1, SCANCODES[key])
    Push(SDL_KEYUP, 0, SCANCODES[key])


def Type(text):
    for at in range(0, len(text), 31):
        Push(SDL_TEXTINPUT, text=text[at:at + 31])


def Click(name):
    ZozoZadav.clicks.OnClick(o2ds.I2DWindow(name).ID, o2ds.MOUSEBTN_L)


def Shown(name):
    return bool(o2ds.Is2DWindowVisible(name))


def Text(name):
    return o2ds.Get2DWindowText(name)


def Step(label, action, done):
    steps.append((label, action, done))


def InGame():
    return ZozoZadav.game is not None and not Shown(ZozoZadav.MENU)


def MenuSteps():
    Step("in the game", None, InGame)
    Step("Escape: the menu of the game",
         lambda: Press("Escape"), lambda: Shown("mainmenu") and Shown("resume") and Shown("leave") and not Shown("play"))
    Step("Escape: back in the game", lambda: Press("Escape"), InGame)
    Step("F10: the menu", lambda: Press("F10"), lambda: Shown("mainmenu"))
    Step("F10: back in the game", lambda: Press("F10"), InGame)
    Step("Escape: the menu again", lambda: Press("Escape"), lambda: Shown("mainmenu"))
    Step("Back to the game", lambda: Click("resume"), InGame)
    Step("Escape: the menu once more", lambda: Press("Escape"), lambda: Shown("mainmenu"))
    Step("Leave the game", lambda: Click("leave"),
         lambda: not Net.IsOnline() and Shown("mainmenu") and Shown("play") and not Shown("resume"))
    Step("F10 outside a game: hidden", lambda: Press("F10"), lambda: not Shown("mainmenu"))
    Step("F10 outside a game: shown", lambda: Press("F10"), lambda: Shown("mainmenu"))
    Step("Escape at the menu outside a game", lambda: Press("Escape"), lambda: False)


def Asked(count):
    return lambda: len(asked) == count and Shown("passworddlg") and not Shown("mainmenu")


def PasswordSteps():
    Step("asked", None, Asked(1))
    Step(lambda: "typed %d characters" % len(Text("passwordinput")),
         lambda: Type(b"\x01\x1b" + b"x" * 300), lambda: len(Text("passwordinput")) == 63)
    Step("a wrong password: asked again", lambda: Press("Return"), Asked(2))
    Step(lambda: "an empty password: " + Text("passwordtext"), lambda: Press("Return"),
         lambda: Text("passwordtext").startswith("The password is empty"))
    Step(lambda: "control bytes: " + Text("passwordtext"),
         lambda: (o2ds.Set2DWindowText("passwordinput", "ab\x07cd"), Press("Return")),
         lambda: Text("passwordtext").startswith("A password holds no control"))
    Step("Escape: cancelled", lambda: Press("Escape"), lambda: not Shown("passworddlg") and Shown("mainmenu"))
    Step("asked after a join without a password", lambda: ZozoZadav.Join(host), Asked(3))
    Step("the right password: in the game", lambda: (Type(RIGHT.encode()), Press("Return")), InGame)


def WatchSteps():
    # The window watches a server once it has answered there.
    Step("asked, the server answers", None, lambda: Asked(1)() and ZozoZadav.asking["heard"] is not None)
    Step(lambda: "the window closed: " + Text("statustext"), None,
         lambda: not Shown("passworddlg") and Shown("mainmenu"))


def Init(text):
    global window, host
    mode, _colon, host = text.partition(":")
    ZozoZadav.Init("connect:" + host)
    for name, value in vars(ZozoZadav).items():
        if callable(value) and name[:1].isupper() and name not in globals():
            globals()[name] = value
    ask = ZozoZadav.AskPassword

    def Counted(server, why):
        asked.append(why)
        sys.stderr.write("JoinTest: asked %d: %s\n" % (len(asked), why))
        ask(server, why)
    ZozoZadav.AskPassword = Counted
    window = next((i for i in range(1, 64) if sdl.SDL_GetWindowFromID(i)), 0)
    sys.stderr.write("JoinTest: window %d\n" % window)
    Push(SDL_WINDOWEVENT, SDL_WINDOWEVENT_FOCUS_GAINED)
    {"menu": MenuSteps, "password": PasswordSteps, "watch": WatchSteps}.get(mode, lambda: None)()


def GameLogicExecuted(time):
    global acted, waited
    ZozoZadav.GameLogicExecuted(time)
    if not steps:
        return
    label, action, done = steps[0]
    if not acted:
        acted, waited = True, 0
        if action:
            action()
    elif done():
        steps.pop(0)
        acted = False
        sys.stderr.write("JoinTest: %s\n" % (label() if callable(label) else label))
    else:
        waited += 1
        if waited == 400:
            sys.stderr.write("JoinTest: stuck at %s\n" % (label() if callable(label) else label))
            del steps[:]


def ShutDown():
    ZozoZadav.ShutDown()
)";

// A network namespace of the test's own with its loopback up and the limited
// broadcast address routed to it, so that a LAN search stays inside; removed
// at the end. Needs root, iproute2 and nsenter (util-linux).
class CNamespace
{
public:
	CNamespace() : m_Name("kqjoin" + std::to_string(getpid()))
	{
		if (geteuid() != 0 || system("ip -V >/dev/null 2>&1") != 0)
			return;
		Run("ip netns del " + m_Name + " 2>/dev/null");
		if (!Run("ip netns add " + m_Name))
			return;
		// nsenter enters the network namespace alone: "ip -n" also makes a
		// mount namespace and mounts /sys in it, which a chroot refuses.
		const std::string inside = "nsenter --net=" + Path() + " ip ";
		m_bMade = Run(inside + "link set lo up") && Run(inside + "route add 255.255.255.255/32 dev lo src 127.0.0.1");
		if (!m_bMade)
			Run("ip netns del " + m_Name);  // a namespace half set up is not left behind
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
		std::ofstream(bin / "python" / "holder.py") << kHolderScript;
		std::ofstream(bin / "python" / "menutest.py") << kMenuScript;
	}
	void TearDown() override
	{
		if (!HasFailure())
			fs::remove_all(m_Root);
	}

	// The server up with its port open; settings: more lines of its
	// section.
	std::unique_ptr<CProgram> StartServer(const std::string& netns = "", const std::string& settings = "")
	{
		if (!settings.empty())
			std::ofstream(m_Root / "bin" / "Config" / "Server.ini", std::ios::app) << settings;
		auto server = std::make_unique<CProgram>(m_Root, "KorvathQuarrowServer",
		                                         std::vector<std::string>{"-user:server", "-ignoreregistrypath"},
		                                         m_Root / "server.log", netns);
		EXPECT_TRUE(server->Start());
		EXPECT_TRUE(server->WaitFor("python: Server: Init(", kStartLimit)) << server->Log();
		return server;
	}
	// script: the test's main script; joinPassword: the client's
	// configuration's "joinpassword" (none when empty). On the null device
	// unless told to draw: then on the OpenGL device, in a window on SDL's
	// offscreen display.
	std::unique_ptr<CProgram> StartClient(const std::string& init, const std::string& netns = "",
	                                      const std::string& script = "jointest", const std::string& joinPassword = "",
	                                      bool draw = false)
	{
		// Read by the client (the server has read its settings by now).
		std::ofstream(m_Root / "bin" / "Config" / "User.ini")
		    << "[default]\n" << (joinPassword.empty() ? "" : "joinpassword=" + joinPassword + "\n");
		std::vector<std::string> words{"-user:" + script, "-nulldevice", "-ignoreregistrypath", "-init:" + init};
		if (draw)
			words.erase(words.begin() + 1);
		auto client = std::make_unique<CProgram>(m_Root, "KorvathQuarrow", words, m_Root / (script + ".log"), netns);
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
	std::unique_ptr<CProgram> client = StartClient("connect:" + host, "", "jointest", "", true);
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
// brings the menu back (a wrong password, or a LAN server marked
// "(password)", the password window instead), and the client still closes
// cleanly. In a network namespace of its own, where a name lookup cannot
// leave the machine. The server has a password, which the clients'
// configuration gives but for one, and room for one player, whom a second
// player holds for the last row.
TEST_F(TwoPrograms, AJoinThatCannotSucceedSaysWhyAndTheMenuComesBack)
{
	CNamespace lan;
	if (!lan.Made())
		GTEST_SKIP() << "the refused joins run in a network namespace of their own: run as root with iproute2 (ip)";
	// The test script's player name is on the server's ban list.
	std::ofstream(m_Root / "bin" / "Config" / "bans.txt") << "joiner\n";
	std::unique_ptr<CProgram> server =
	    StartServer(lan.Path(), std::string("serverpassword=") + kServerPassword + "\nmaxclients=1\n");
	const std::string game = "127.0.0.1:" + std::to_string(m_Port);
	// Nothing listens there inside the namespace.
	const std::string silent = "127.0.0.1:" + std::to_string(m_Port == 65535 ? 1024 : m_Port + 1);
	const struct
	{
		std::string init, line;
		const char* password;
		const char* window;  // the one shown at the end
		bool full;           // the one place taken first
	} rows[] = {
	    {"connect:no.such.host.invalid", "python: Client: Cannot reach no.such.host.invalid:", kServerPassword,
	     "mainmenu", false},
	    {"connect:127.0.0.1:99999", "python: Client: Cannot join '127.0.0.1:99999': give a host and", kServerPassword,
	     "mainmenu", false},
	    {"connect:127.0.0.1:", "python: Client: Cannot join '127.0.0.1:': give a host and", kServerPassword,
	     "mainmenu", false},
	    {"connect:" + silent, "python: Client: Cannot join " + silent + ": the server does not answer",
	     kServerPassword, "mainmenu", false},
	    {"connect:" + game, "python: Client: Cannot join " + game + ": banned from this server", kServerPassword,
	     "mainmenu", false},
	    {"connect:" + game, "python: Client: " + game + " refused the join: not authorised (wrong password)",
	     kWrongPassword, "passworddlg", false},
	    // The LAN search's only answer is marked "(password)": asked before a join.
	    {"lan", " asks for a password", kServerPassword, "passworddlg", false},
	    {"connect:" + game, "python: Client: " + game + " refused the join: the server is full", kServerPassword,
	     "mainmenu", true},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.init + " " + row.window);
		std::unique_ptr<CProgram> holder;
		if (row.full) {
			holder = StartClient("connect:" + game, lan.Path(), "holder", kServerPassword);
			ASSERT_TRUE(holder->WaitFor("python: Client: joined " + game + " as ", kStartLimit)) << holder->Log();
		}
		std::unique_ptr<CProgram> client = StartClient(row.init, lan.Path(), "jointest", row.password);
		ASSERT_TRUE(client->WaitFor(row.line, kStartLimit)) << client->Log();
		// The menu is back (or never left, for a host text that is no host),
		// or the password window asks.
		const std::string log = client->Log();
		const size_t shown = log.rfind(std::string("C2DApp::SetModalWindow( ") + row.window + " )");
		const size_t hidden = log.rfind(std::string("C2DApp::RemoveModalWindow( ") + row.window + " )");
		EXPECT_TRUE(shown != std::string::npos && (hidden == std::string::npos || hidden < shown)) << log;
		EXPECT_EQ(log.find("python: Client: In the game"), std::string::npos);
		EXPECT_EQ(client->Stop(kStopLimit), 0) << client->Log();
		if (holder) {
			EXPECT_EQ(holder->Stop(kStopLimit), 0) << holder->Log();
		}
	}
	EXPECT_TRUE(server->WaitFor("is banned, disconnecting")) << server->Log();
	// One login with a wrong password: the LAN's answer was not joined.
	const std::string log = server->Log();
	EXPECT_NE(log.find("failed, wrong password"), std::string::npos) << log;
	EXPECT_EQ(log.find("failed, wrong password"), log.rfind("failed, wrong password")) << log;
	EXPECT_EQ(server->Stop(kStopLimit), 0) << server->Log();
}

// The steps of the menu test's script ("JoinTest: ..." lines) in their
// order, none stuck.
void ExpectSteps(CProgram& client, const std::vector<std::string>& steps)
{
	for (const std::string& step : steps)
		ASSERT_TRUE(client.WaitFor("python: JoinTest: " + step, kStartLimit)) << step << "\n" << client.Log();
	const std::string log = client.Log();
	EXPECT_EQ(log.find("python: JoinTest: stuck at "), std::string::npos) << log;
	size_t at = 0;
	for (const std::string& step : steps) {
		const size_t found = log.find("python: JoinTest: " + step, at);
		EXPECT_NE(found, std::string::npos) << step << " out of order";
		at = found == std::string::npos ? at : found;
	}
}

// The menu of a game, with the player's keys: Escape brings it and goes
// back to the game, as "Back to the game" does; F10 hides and shows it, in
// a game and outside one; "Leave the game" leaves (the server's rules hear
// of it) and the client runs on, at the menu, where Escape quits.
TEST_F(TwoPrograms, TheMenuOfAGameGoesBackToItLeavesItAndToggles)
{
	std::unique_ptr<CProgram> server = StartServer();
	const std::string host = "127.0.0.1:" + std::to_string(m_Port);
	std::unique_ptr<CProgram> client = StartClient("menu:" + host, "", "menutest");
	ExpectSteps(*client, {"in the game", "Escape: the menu of the game", "Escape: back in the game", "F10: the menu",
	                      "F10: back in the game", "Escape: the menu again", "Back to the game",
	                      "Escape: the menu once more", "Leave the game"});
	EXPECT_TRUE(server->WaitFor("python call: \"OnDisconnect(")) << server->Log();
	ExpectSteps(*client, {"F10 outside a game: hidden", "F10 outside a game: shown"});
	EXPECT_EQ(client->WaitForEnd(kStopLimit), 0) << client->Log();
	const std::string log = client->Log();
	EXPECT_NE(log.find("python: Client: Left the game on " + host), std::string::npos) << log;
	EXPECT_LT(log.find("python: JoinTest: F10 outside a game: shown"), log.find("python: Client: quit"));
	EXPECT_NE(log.find("all done"), std::string::npos);
	EXPECT_EQ(server->Stop(kStopLimit), 0) << server->Log();
}

// A server with a password: the client that has none is asked for it in
// its window, where control bytes and what goes past a login's 63
// characters are not taken, a wrong password is refused and asked for
// again, an empty one or one with control bytes is refused by the window,
// Escape cancels, and the right one joins. The configuration's
// "joinpassword" joins when right and is asked again when wrong; a server
// that goes away while its window is open closes the window. No log shows
// a password.
TEST_F(TwoPrograms, AServerWithAPasswordAdmitsTheRightOneOnly)
{
	std::unique_ptr<CProgram> server = StartServer("", std::string("serverpassword=") + kServerPassword + "\n");
	const std::string host = "127.0.0.1:" + std::to_string(m_Port);
	const std::string refused = host + " refused the join: not authorised (wrong password)";
	std::vector<std::string> logs;

	std::unique_ptr<CProgram> typing = StartClient("password:" + host, "", "menutest");
	ExpectSteps(*typing, {"asked 1: " + refused, "typed 63 characters", "asked 2: " + refused,
	                      "a wrong password: asked again", "an empty password: The password is empty",
	                      "control bytes: A password holds no control characters", "Escape: cancelled",
	                      "asked 3: " + refused, "asked after a join without a password",
	                      "the right password: in the game"});
	EXPECT_EQ(typing->Stop(kStopLimit), 0) << typing->Log();
	logs.push_back(typing->Log());

	std::unique_ptr<CProgram> configured = StartClient("connect:" + host, "", "menutest", kServerPassword);
	EXPECT_TRUE(configured->WaitFor("python: Client: joined " + host + " as ", kStartLimit)) << configured->Log();
	EXPECT_EQ(configured->Stop(kStopLimit), 0) << configured->Log();
	logs.push_back(configured->Log());

	std::unique_ptr<CProgram> wrong = StartClient("watch:" + host, "", "menutest", kWrongPassword);
	ExpectSteps(*wrong, {"asked 1: " + refused, "asked, the server answers"});
	EXPECT_EQ(server->Stop(kStopLimit), 0) << server->Log();
	ExpectSteps(*wrong, {"the window closed: " + host + " went away while the client asked for its password"});
	EXPECT_EQ(wrong->Stop(kStopLimit), 0) << wrong->Log();
	logs.push_back(wrong->Log());

	logs.push_back(server->Log());
	size_t failed = 0;
	for (size_t at = logs.back().find("failed, wrong password"); at != std::string::npos;
	     at = logs.back().find("failed, wrong password", at + 1))
		++failed;
	EXPECT_EQ(failed, 4u) << logs.back();
	for (const std::string& log : logs)
		for (const std::string& secret : {std::string(kServerPassword), std::string(kWrongPassword), std::string(63, 'x')})
			EXPECT_EQ(log.find(secret), std::string::npos) << secret << " shown in\n" << log;
}

}  // namespace
