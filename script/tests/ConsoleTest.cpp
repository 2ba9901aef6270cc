// The game console: typed lines, the rcon forms and their masks, the chat
// guard, command lines, kept lines and the view, the player name and the
// kill-message view.
#include "script/tests/ConsoleTestUtil.h"

#include "net/service/testing/NetworkFake.h"

#include "engine/gdb/DataType.h"
#include "platform/os/Registry.h"

#include <fstream>
#include <iterator>

namespace {

using consoletest::CConsoleTest;
using consoletest::SChatSend;
namespace fs = std::filesystem;

// Each call of the command "probe": its arguments ("(null)" for none).
std::vector<std::string> g_Probes;
void Probe(const char* arguments, void*) { g_Probes.emplace_back(arguments ? arguments : "(null)"); }

TEST_F(CConsoleTest, TypedLines)
{
	m_pConsole->SetCommand("probe", Probe, nullptr);
	struct SRow
	{
		const char* line;
		int mode;
		const char* lines;    // the console's new lines, stripped
		const char* probe;    // what "probe" received, or null
		SChatSend chat;       // what was sent; kind "" for nothing
	};
	const SRow rows[] = {
		{"/probe a b", 0, "/probe a b\n", "a b", {}},
		{"  !PROBE  ", 0, "!PROBE\n", "(null)", {}},
		// The name ends at a space: a tab is part of it.
		{"/probe\tx", 0, "/probe\tx\n** Unknown Command. 'probe\tx' **\n", nullptr, {}},
		{"!hi there!", 0, "", nullptr, {"global", "!hi there!", 0}},
		{"/a/b", 0, "", nullptr, {"global", "/a/b", 0}},
		{"team line", 1, "", nullptr, {"team", "team line", 0}},
		{"   ", 0, "", nullptr, {"global", "", 0}},
		{"< script >", 0, "", nullptr, {"global", " script ", 0}},
		{"a<script>b", 0, "", nullptr, {"global", "a_script_b", 0}},
		{"x <<script>> y", 0, "", nullptr, {"global", "x _script_ y", 0}},
		{"rcon kick", 0, "Syntax Error!\n", nullptr, {}},
		{"!rcon", 0, "!rcon\n** Unknown Command. 'rcon' **\n", nullptr, {}},
		{"!rcon localpassword", 0, "Syntax Error!\n", nullptr, {}},
		{"!rcon kick bob", 0, "!rcon **** kick bob\n** Unknown Command. 'rcon **** kick bob' **\n", nullptr, {}},
		// A later "!" made the line chat, the password with it: always a command.
		{"!rcon say hi!", 0, "!rcon **** say hi!\n** Unknown Command. 'rcon **** say hi!' **\n", nullptr, {}},
	};
	for (const SRow& row : rows) {
		m_pConsole->ClearView();
		m_pChat->sends.clear();
		g_Probes.clear();
		consoletest::g_NowMs += 20000.0;
		const uint32_t mark = LogMark();
		m_pConsole->ProcessInput(row.line, row.mode);
		EXPECT_EQ(Lines(), row.lines) << row.line;
		EXPECT_EQ(g_Probes, row.probe ? std::vector<std::string>{row.probe} : std::vector<std::string>{}) << row.line;
		const std::vector<SChatSend> chat = row.chat.kind.empty() ? std::vector<SChatSend>{} : std::vector{row.chat};
		EXPECT_EQ(m_pChat->sends, chat) << row.line;
		EXPECT_EQ(AllOutput(mark).find("Sekr3tPw"), std::string::npos) << row.line;
	}
}

TEST_F(CConsoleTest, TheRconPasswordShowsNowhereAndChangesWithoutALogLine)
{
	// What the command would be given holds the password; nothing shown does.
	static std::string received;
	m_pConsole->SetCommand("rcon", [](const char* arguments, void* context) {
		received = arguments ? arguments : "";
		static_cast<CGameConsole*>(context)->Printf("rcon got %s\n", arguments);
	}, m_pConsole);
	uint32_t mark = LogMark();
	m_pConsole->ProcessInput("!rcon kick bob", 0);
	EXPECT_EQ(received, "Sekr3tPw kick bob");
	EXPECT_EQ(Lines(), "!rcon **** kick bob\nrcon got **** kick bob\n");
	std::string all = AllOutput(mark);
	EXPECT_EQ(all.find("Sekr3tPw"), std::string::npos) << all;
	EXPECT_NE(all.find("exec command '!rcon **** kick bob'"), std::string::npos) << all;

	m_pConsole->ClearView();
	mark = LogMark();
	m_pConsole->ProcessInput("!rcon localpassword N3wSecret", 0);
	EXPECT_STREQ(m_Config.rconpassword.c_str(), "N3wSecret");
	EXPECT_EQ(Lines(), "Password Changed!\n");
	m_pConsole->ProcessInput("!rcon status", 0);
	EXPECT_EQ(received, "N3wSecret status");
	all = AllOutput(mark);
	EXPECT_EQ(all.find("N3wSecret"), std::string::npos) << all;
	EXPECT_EQ(m_pChat->sends.size(), 0u);
}

TEST_F(CConsoleTest, ChatGuardTimeline)
{
	struct SStep
	{
		double seconds;
		const char* line;
		int mode;
		bool sent;
		bool message;  // "Chat disabled for 15 seconds due to abuse!"
	};
	const SStep steps[] = {
		{15.0, "hello", 0, true, false},
		{15.5, "other", 0, false, true},   // a second line within 1 s: penalty
		{17.0, "third", 0, false, true},   // within 15 s of the penalty: dropped, the penalty stays
		{17.5, "fourth", 0, false, true},  // within 1 s of the last attempt: a new penalty
		{32.4, "fifth", 0, false, true},   // within 15 s of the new penalty
		{34.0, "sixth", 0, true, false},
		{37.0, "sixth", 0, false, true},   // the same line 3 s later: penalty
		{53.0, "x", 0, true, false},
		{59.0, "x", 0, true, false},       // the same line 6 s later
		{61.0, "y", 0, true, false},       // another line 2 s later
		{62.5, "z", 2, true, false},       // mode 2 tests only repeats
		{63.0, "y", 2, false, false},      // the same line within 5 s: dropped silently
		{67.0, "y", 2, true, false},
		{73.0, "y", 2, true, false},       // repeats after 5 s go out every time
		{79.0, "y", 2, true, false},
	};
	// At start-up and after 50 days: single-precision seconds would not
	// tell these times apart.
	for (const double offset : {0.0, 50.0 * 86400.0}) {
		m_pConsole->Release();
		m_pConsole = NewConsole();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
		for (const SStep& step : steps) {
			consoletest::g_NowMs = (offset + step.seconds) * 1000.0;
			m_pChat->sends.clear();
			m_pConsole->ClearView();
			m_pConsole->ProcessInput(step.line, step.mode);
			EXPECT_EQ(m_pChat->sends.size(), step.sent ? 1u : 0u) << step.seconds << " " << step.line;
			EXPECT_EQ(Lines(), step.message ? "Chat disabled for 15 seconds due to abuse!\n" : "")
			    << step.seconds << " " << step.line;
		}
	}
}

TEST_F(CConsoleTest, CommandLines)
{
	m_pConsole->SetCommand("Probe", Probe, nullptr);
	static CGameConsole* s_pConsole = m_pConsole;
	m_pConsole->SetCommand("nest", [](const char*, void*) { s_pConsole->ExecCommand("/probe inner"); }, nullptr);
	const std::string longName(kCommandNameChars, 'n');
	m_pConsole->SetCommand(longName.c_str(), Probe, nullptr);
	m_pConsole->SetCommand("gone", nullptr, nullptr);
	struct SRow
	{
		std::string line;
		const char* probe;
		std::string lines;
	};
	const SRow rows[] = {
		{"/PROBE a", "a", ""},
		{"!probe", "(null)", ""},
		{"/probe ", "", ""},
		{"/probe one\ntwo", "one", ""},
		{"/probe\nx", "(null)", ""},
		{"probe a", nullptr, ""},  // no command sign
		{"/nest", nullptr, ""},    // a command from inside a command is skipped
		{"/gone x", nullptr, "** Unknown Command. 'gone x' **\n"},
		{"/nothing", nullptr, "** Unknown Command. 'nothing' **\n"},
		{"/" + longName + " z", "z", ""},
		// One more character names another command, never the one it starts with.
		{"/" + longName + "n z", nullptr, "** Unknown Command. '" + longName + "n z' **\n"},
	};
	for (const SRow& row : rows) {
		g_Probes.clear();
		m_pConsole->ClearView();
		CAssertWatch watch;
		const uint32_t mark = LogMark();
		m_pConsole->ExecCommand(row.line.c_str());
		EXPECT_EQ(g_Probes, row.probe ? std::vector<std::string>{row.probe} : std::vector<std::string>{}) << row.line;
		EXPECT_EQ(Lines(), row.lines) << row.line;
		EXPECT_FALSE(m_pConsole->IsInCommand());
		if (row.line == "/nest") {
			EXPECT_NE(LogSince(mark).find("CGameConsole::ExecCommand( /probe inner ) skipped, m_bInCommand == true"),
			          std::string::npos);
		}
	}
	// The unknown-command line is colour 2 behind the system colour.
	m_pConsole->ExecCommand("/nothing");
	EXPECT_STREQ(m_pConsole->GetLines().back().text.c_str(), "^C^2** Unknown Command. 'nothing' **");
	// A console that is not initialised runs nothing.
	CGameConsole* fresh = new CGameConsole();
	fresh->SetCommand("probe", Probe, nullptr);
	g_Probes.clear();
	fresh->ExecCommand("/probe");
	EXPECT_TRUE(g_Probes.empty());
	fresh->Release();
}

TEST_F(CConsoleTest, LinesViewAndScrolling)
{
	for (int i = 1; i <= 51; ++i)
		m_pConsole->Print(("line " + std::to_string(i) + "\n").c_str(), 1);
	ASSERT_EQ(m_pConsole->GetLines().size(), 50u);
	EXPECT_STREQ(m_pConsole->GetLines().front().stripped.c_str(), "line 2");  // the 51st line dropped the oldest
	EXPECT_STREQ(m_pConsole->GetLines().back().text.c_str(), "^Cline 51");
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 44);
	m_pConsole->RenderView();
	EXPECT_EQ(m_View.text, "^5^Cline 46\n^5^Cline 47\n^5^Cline 48\n^5^Cline 49\n^5^Cline 50\n^5^Cline 51\n");
	EXPECT_EQ(m_View.font, m_pConsole->GetFontCode());
	m_pConsole->RenderView();
	EXPECT_EQ(m_View.updates, 1);  // unchanged: not pushed again
	m_pConsole->Scroll(1);
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 44);
	m_pConsole->Scroll(-1);
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 41);
	for (int i = 0; i < 20; ++i)
		m_pConsole->Scroll(-1);
	EXPECT_EQ(m_pConsole->GetScrollPosition(), 0);
	m_View.shown = false;
	m_pConsole->Print("hidden", 3);  // a hidden view keeps its lines
	EXPECT_STREQ(m_pConsole->GetLines().back().text.c_str(), "^6hidden");
	m_View.shown = true;

	// Colour codes: "^" with a hexadecimal digit, "?" or "x"; other text stays.
	m_pConsole->ClearView();
	m_pConsole->Output("^1red^? ^xplain ^g|cons| ^", 0);
	m_pConsole->Output("\n", 0);
	m_pConsole->Output("after", 0);
	EXPECT_EQ(Lines(), "red plain ^g|cons| ^\n\nafter\n");
	m_pConsole->UpdateView();
	EXPECT_STREQ(m_pConsole->GetViewText().c_str(), "^5^1red^? ^xplain ^g|cons| ^\n");  // stops at the empty line
	m_pConsole->SetMaxLines(2);
	EXPECT_EQ(Lines(), "\nafter\n");

	base::CString name;
	m_pConsole->FormatChatName(name, "Bob", 12, 1);
	EXPECT_STREQ(name.c_str(), "^C(Bob)^? ");
	m_pConsole->FormatChatName(name, "Bob", 3, 0);
	EXPECT_STREQ(name.c_str(), "^3Bob^? ");
	m_pConsole->FormatChatName(name, "Bob", 0, 1);
	EXPECT_STREQ(name.c_str(), "Bob ");

	// A dedicated server also logs what it prints; a closing engine prints nothing.
	base::blGlobal.bIsServer = true;
	uint32_t mark = LogMark();
	m_pConsole->Print("server line", 1);
	EXPECT_NE(LogSince(mark).find("console: server line"), std::string::npos);
	base::blGlobal.bIsServer = false;
	base::blGlobal.bClosing = true;
	CAssertWatch watch;
	m_pConsole->Printf("late %d", 1);
	base::blGlobal.bClosing = false;
	EXPECT_EQ(watch.Last(), "Trying to print Text while closing\nText: late 1");
	EXPECT_STRNE(m_pConsole->GetLines().back().stripped.c_str(), "late 1");
}

TEST_F(CConsoleTest, NativeFilterAndFont)
{
	m_pConsole->SetNativeFilter([](base::CString& out, const base::CString& text) {
		out = (std::string("<") + text.c_str() + ">").c_str();
	});
	m_pConsole->Output("x", 0);
	EXPECT_EQ(Lines(), "<x>\n");
	m_pConsole->ClearAll();
	m_pConsole->Output("y", 0);
	EXPECT_EQ(Lines(), "y\n");

	struct SRow
	{
		const char* font;
		const char* code;
		const char* prefix;
		bool warned;
	};
	const SRow rows[] = {
		{"|cons|^5", "cons", "^5", false},
		{"|bigf|^3", "bigf", "^3", false},
		{"abcdefgh", "cons", "^5", true},
		{"|bigf|^33", "cons", "^5", false},  // not 8 characters: the defaults
	};
	for (const SRow& row : rows) {
		m_Config.ConsoleDefaultFont = row.font;
		CAssertWatch watch;
		CGameConsole* console = NewConsole();
		const uint32_t code = console->GetFontCode();
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(&code), 4), row.code) << row.font;
		EXPECT_STREQ(console->GetLinePrefix().c_str(), row.prefix) << row.font;
		EXPECT_EQ(watch.Contains("Invalid font value for ConsoleDefaultFont"), row.warned) << row.font;
		console->Release();
	}
}

TEST_F(CConsoleTest, PlayerNameStoreAndRecord)
{
	// A player record of the name field's layout, the local human player's.
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	gdb::CDataTypeList* types = database->GetDataTypeList();
	gdb::CDataType* type = types->AddDataType("T_TESTPLAYER", gdb::MakeFCC("tply"));
	ASSERT_NE(type, nullptr);
	type->AddProperty(types, "INT32", "cid", 1, gdb::gdbAccessShared, 7);
	type->AddProperty(types, "ASTRING", "name", 40, gdb::gdbAccessShared, 7);
	const gdb::FolderId players = database->CreateFolder(0, "Players");
	const gdb::PropertyId local = database->CreateProperty(players, "Player 1", gdb::MakeFCC("tply"), 1);
	struct CNetwork : netfake::CNetworkFake
	{
		CNetwork() : CNetworkFake(false) {}
		gdb::FolderId GetPlayersFolder() override { return folder; }
		gdb::PropertyId GetLocalHumanPlayer() override { return player; }
		gdb::FolderId folder = 0;
		gdb::PropertyId player = 0;
	};
	auto* network = new CNetwork();
	network->folder = players;
	network->player = local;
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, network);

	// Without a registry key: the login name or one of the five.
	EXPECT_FALSE(std::string(m_pConsole->GetUserName()).empty());
	EXPECT_FALSE(fs::exists(m_ConfigHome / "Software"));  // the key is never created

	const fs::path key = m_ConfigHome / "Software/Brellhaus/Korvath/Name";
	fs::create_directories(key);
	std::ofstream(key / "Registry.ini") << "[Values]\n@=Alice\n";
	CGameConsole* console = NewConsole();
	EXPECT_STREQ(console->GetUserName(), "Alice");

	struct SRow
	{
		const char* given;
		const char* stored;
	};
	const SRow rows[] = {
		{"^1Bob|TAG| Smith", "Bob"},
		{"  |x|Carl|y|  ", "Carl"},
		{"Dan|open", "Danopen"},
		{"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "ABCDEFGHIJKLMNOPQRSTUVWX"},
		{"   ", "ABCDEFGHIJKLMNOPQRSTUVWX"},  // nothing left: the name stays
	};
	for (const SRow& row : rows) {
		console->SetUserName(row.given);
		EXPECT_STREQ(console->GetUserName(), row.stored) << row.given;
		char text[64] = "";
		EXPECT_TRUE(os::RegQueryString(kPlayerNameKey, kPlayerNameValue, text, sizeof text));
		EXPECT_STREQ(text, row.stored) << row.given;
		int size = 0;
		const char* data = static_cast<const char*>(database->GetPropertyData(local, &size));
		EXPECT_STREQ(data + 4, row.stored) << row.given;
	}
	console->AllowNameChanges(false);
	console->SetUserName("Eve");
	EXPECT_STREQ(console->GetUserName(), "ABCDEFGHIJKLMNOPQRSTUVWX");
	EXPECT_STREQ(console->GetLines().back().stripped.c_str(), "** Name changes are currently disabled! **");
	console->Release();

	// "tell": the last player of the folder whose name starts with the prefix.
	const gdb::PropertyId other = database->CreateProperty(players, "Player 2", gdb::MakeFCC("tply"), 1);
	const gdb::PropertyId third = database->CreateProperty(players, "Player 3", gdb::MakeFCC("tply"), 1);
	for (const auto& [id, name] : {std::pair{other, "Albert"}, std::pair{third, "Zed"}}) {
		gdb::SDataRef ref{};
		char* field = static_cast<char*>(database->Lock(id, "name", &ref, 0));
		ASSERT_NE(field, nullptr);
		snprintf(field, static_cast<size_t>(ref.count), "%s", name);
		database->Unlock(id);
	}
	struct STell
	{
		const char* line;
		std::vector<SChatSend> sends;
	};
	const STell tells[] = {
		{"/tell al hello there", {{"private", "hello there", other}}},
		{"/t ABCD  hi", {{"private", "hi", local}}},
		{"/tell zedd x", {}},   // longer than the name
		{"/tell nobody x", {}},
		{"/tell al", {}},       // no message
	};
	for (const STell& tell : tells) {
		m_pChat->sends.clear();
		m_pConsole->ExecCommand(tell.line);
		EXPECT_EQ(m_pChat->sends, tell.sends) << tell.line;
	}
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
	network->Release();
}

TEST_F(CConsoleTest, KillMessagesAge)
{
	auto* kills = static_cast<CKillMessageConsole*>(
	    static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateKillMessageConsole())));
	ASSERT_NE(kills->GetTicker(), nullptr);
	kills->Output("first", 0);
	for (int frame = 0; frame < 25; ++frame)
		kills->OnStep(1.0f);  // a long frame ages a line by at most 0.2 s
	kills->Output("second", 0);
	EXPECT_EQ(kills->GetLines().size(), 2u);
	EXPECT_NEAR(kills->GetLines()[0].age, 5.0f, 1e-4f);
	for (int frame = 0; frame < 30; ++frame)
		kills->OnStep(0.2f);
	ASSERT_EQ(kills->GetLines().size(), 1u);  // the first passed 10 s and went
	EXPECT_STREQ(kills->GetLines()[0].stripped.c_str(), "second");
	for (int frame = 0; frame < 50; ++frame)
		kills->OnStep(0.25f);
	EXPECT_TRUE(kills->GetLines().empty());
	// Four visible lines and no commands.
	for (int i = 0; i < 6; ++i)
		kills->Output(std::to_string(i).c_str(), 0);
	kills->UpdateView();
	EXPECT_STREQ(kills->GetViewText().c_str(), "^52\n^53\n^54\n^55\n");
	kills->ExecCommand("/quit");
	EXPECT_EQ(kills->GetCommandCount(), 0u);
	kills->Release();
}

}  // namespace
