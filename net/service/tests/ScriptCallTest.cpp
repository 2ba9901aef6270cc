// Calls of the game scripts: typed arguments reach the function as values,
// whatever they hold, and the log line shows them as Python shows them.
#include "net/service/Protocol.h"
#include "net/service/ScriptEntryPoints.h"
#include "net/service/tests/ServiceTestUtil.h"
#include "script/tests/ScriptTestUtil.h"

using servicetest::CLogWatch;
using servicetest::CTestService;

// The table expects the same text whether or not the format has outer parentheses. "()" and a null
// format give an empty argument list. With count 1, the second "s" of "(ss)" has no argument and
// shows as "?".
TEST(ScriptCallText, ArgumentsAsReprs)
{
	// The quote and the newline in the first argument come out escaped as a Python repr writes
	// them: \' and \n.
	const SScriptArg area[] = {SScriptArg("map'x\n"), SScriptArg(int32_t{1}), SScriptArg(int64_t{-2}),
	                           SScriptArg(uint32_t{3})};
	// Each row holds a format, how many entries of area it may use, and the text expected back.
	struct { const char* format; int count; const char* text; } rows[] = {
		{"(s(lli))", 4, "OnConnect('map\\'x\\n', (1, -2, 3))"},
		{"s(lli)", 4, "OnConnect('map\\'x\\n', (1, -2, 3))"},
		{"()", 0, "OnConnect()"},
		{nullptr, 0, "OnConnect()"},
		{"(sk)", 2, "OnConnect('map\\'x\\n', 1)"},
		{"(ss)", 1, "OnConnect('map\\'x\\n', ?)"},
	};
	for (const auto& r : rows)
		EXPECT_STREQ(FormatScriptCall("OnConnect", r.format, area, r.count).c_str(), r.text) << r.text;
	// A control byte comes out as \x01 and a backslash is doubled. A null string comes out as None
	// and the double 2.5 as 2.5.
	const SScriptArg control[] = {SScriptArg("\x01\\"), SScriptArg(static_cast<const char*>(nullptr)), SScriptArg(2.5)};
	EXPECT_STREQ(FormatScriptCall("f", "szd", control, 3).c_str(), "f('\\x01\\\\', None, 2.5)");
}

class ScriptCall : public scripttest::CScriptTest
{
protected:
	// The interpreter started with the source as the main script.
	CScript* StartMain(const char* source)
	{
		// The interpreter is started before the script is loaded. The main script is set only if
		// loading succeeded, so a null return lets the tests stop at ASSERT_NE.
		Start();
		CScript* main = Load("NetMain.py", source);
		if (main)
			Scripts().SetMainScript(main);
		return main;
	}
};

TEST_F(ScriptCall, TheFunctionGetsValuesNotSource)
{
	CScript* main = StartMain("calls = []\n"
	                          "def OnConnect(name, area):\n"
	                          "    calls.append((name, area))\n"
	                          "def OnSynchStep(client, step):\n"
	                          "    return step + client\n");
	ASSERT_NE(main, nullptr);
	// The service is built without a parent and ended with Release at the end of the test.
	CTestService* service = new CTestService(nullptr);
	CLogWatch log;
	// If this string were pasted into a line of source, its quotes would close the string and run
	// os.system. The Eval below checks that it arrived as one string value.
	const char* hostile = "x'); import os; os.system('echo owned'); ('";
	service->CallScript("OnConnect", "(s(lli))", hostile, int32_t{1}, int32_t{2}, int32_t{3});
	EXPECT_EQ(Eval(main, "calls"), "[(\"x'); import os; os.system('echo owned'); ('\", (1, 2, 3))]");
	// In the log line the quotes inside the argument are escaped, so the line still reads as one
	// call.
	EXPECT_TRUE(log.Saw("python call: \"OnConnect('x\\'); import os; os.system(\\'echo owned\\'); (\\'', (1, 2, 3))\""));
	int64_t next = 0;
	// With the "li" format, client 4 and step 10 reach OnSynchStep, which returns step + client =
	// 14 into next.
	EXPECT_TRUE(service->CallScriptForInt(next, "OnSynchStep", "li", int32_t{4}, int32_t{10}));
	EXPECT_EQ(next, 14);
	// A function the script does not have, or no main script: no result.
	EXPECT_FALSE(service->CallScriptForInt(next, "OnMissing", "()"));
	// Once the main script is cleared, neither call reaches the script. CallScriptForInt fails and
	// calls keeps its single entry.
	Scripts().SetMainScript(nullptr);
	service->CallScript("OnConnect", "(s(lli))", "m", int32_t{1}, int32_t{2}, int32_t{3});
	EXPECT_FALSE(service->CallScriptForInt(next, "OnSynchStep", "li", int32_t{4}, int32_t{10}));
	EXPECT_EQ(Eval(main, "len(calls)"), "1");
	service->Release();
}

// A quiet call writes no "python call" log line, and a missing function raises no report. An
// exception in the function is still reported with its message.
TEST_F(ScriptCall, TheQuietFormLogsOnlyAFailure)
{
	CScript* main = StartMain("ticks = []\n"
	                          "def GameLogicExecuted(time):\n"
	                          "    ticks.append(time)\n"
	                          "def Broken(time):\n"
	                          "    raise ValueError('tick %d' % time)\n");
	ASSERT_NE(main, nullptr);
	CTestService* service = new CTestService(nullptr);
	CLogWatch log;
	CAssertWatch reports;
	// 4000000000 does not fit an int32. The "k" format passes it unsigned, and the script stores
	// it unchanged.
	service->CallScriptQuietly("GameLogicExecuted", "(k)", uint32_t{4000000000u});
	service->CallScriptQuietly("Missing", "(k)", uint32_t{1});
	EXPECT_EQ(Eval(main, "ticks"), "[4000000000]");
	EXPECT_FALSE(log.Saw("python call")) << log.All();
	EXPECT_EQ(reports.Raised(), 0u);
	service->CallScriptQuietly("Broken", "(k)", uint32_t{7});
	EXPECT_TRUE(reports.Contains("ValueError: tick 7")) << reports.Last();
	// After the main script is cleared, this call does not append 5 to ticks.
	Scripts().SetMainScript(nullptr);
	service->CallScriptQuietly("GameLogicExecuted", "(k)", uint32_t{5});
	EXPECT_EQ(Eval(main, "ticks"), "[4000000000]");
	service->Release();
}

// The rules' entry points: the forms the callers rely on, each value of its
// own type, and no name from outside that is not a plain public one.
constexpr const char* kRules = R"(
calls = []

def OnSynchStep(client, step):
    calls.append(("step", client, step))
    return client if step == 0 else step + 1

def GameLogicExecuted(time):
    calls.append(("executed", type(time).__name__, time))

def OnConnect(mapfile, area):
    calls.append(("connect", mapfile, area))

def CmdChallengeAckFail(code, text, number):
    calls.append(("fail", code, text, number))

def OnConnectFailed(host, port):
    calls.append(("failed", host, port))

def OnServerInfoReply(info):
    calls.append(("info", sorted(info.items())))

def CreateAdminHTML(path, base):
    return "<p>%s at %s</p>" % (path, base)

def Status(argument):
    return "status " + argument

def _hidden(argument):
    calls.append(("hidden",))
    return "no"
)";

TEST_F(ScriptCall, EntryPointsKeepTheirTypes)
{
	CScript* main = StartMain(kRules);
	ASSERT_NE(main, nullptr);
	CLogWatch log;
	// An id from 0x80000000 is negative in the script and comes back unchanged.
	const auto id = static_cast<int32_t>(0x80000001u);
	int64_t next = 0;
	EXPECT_TRUE(net::ScriptOnSynchStep(id, 0, next));
	EXPECT_EQ(static_cast<uint32_t>(next), 0x80000001u);
	// At a nonzero step the script returns step + 1, here 2 + 1 = 3.
	EXPECT_TRUE(net::ScriptOnSynchStep(5, 2, next));
	EXPECT_EQ(next, 3);
	net::ScriptGameLogicExecuted(4000000000u);
	// The three coordinates reach the script as one tuple (-100, 200, 500). The backslash in the
	// path is doubled again in the repr of calls.
	net::ScriptOnConnect("maps\\hill", -100, 200, 500);
	net::ScriptCmdChallengeAckFail(7, "refused", 2);
	net::ScriptOnConnectFailed("example.org", 12345);
	// The struct is zero-initialized, so the fields left unset show as empty strings and version 0
	// in the sorted items.
	SServerInfoCommand info{};
	snprintf(info.name, sizeof info.name, "%s", "hill");
	info.players = 3;
	info.maxPlayers = 16;
	info.passwordProtected = 1;
	net::ScriptOnServerInfoReply(info, "10.0.0.1");
	EXPECT_EQ(Eval(main, "calls[:6]"),
	          "[('step', -2147483647, 0), ('step', 5, 2), ('executed', 'int', 4000000000), "
	          "('connect', 'maps\\\\hill', (-100, 200, 500)), ('fail', 7, 'refused', 2), "
	          "('failed', 'example.org', 12345)]");
	EXPECT_EQ(Eval(main, "calls[6]"),
	          "('info', [('gametype', ''), ('ip', '10.0.0.1'), ('map', ''), ('mapname', ''), ('maxplayers', 16), "
	          "('name', 'hill'), ('players', 3), ('protected', 1), ('version', 0)])");
	// Logged as the service logs its calls, but the call made every tick.
	EXPECT_TRUE(log.Saw("python call: \"OnConnectFailed('example.org', 12345)\"")) << log.All();
	// GameLogicExecuted runs every tick and leaves no log line.
	EXPECT_FALSE(log.Saw("GameLogicExecuted")) << log.All();

	base::CString text;
	EXPECT_TRUE(net::ScriptCreateAdminHTML("players", "http://host/", text));
	EXPECT_STREQ(text.c_str(), "<p>players at http://host/</p>");
	EXPECT_TRUE(net::ScriptCallCgi("Status", "all", text));
	EXPECT_STREQ(text.c_str(), "status all");
	// A leading underscore, a dot, a semicolon, an unknown name and an empty name are each
	// refused. The check at the next line confirms that _hidden never ran.
	for (const char* refused : {"_hidden", "os.system", "Status;x", "Missing", ""})
		EXPECT_FALSE(net::ScriptCallCgi(refused, "x", text)) << refused;
	EXPECT_EQ(Eval(main, "len([c for c in calls if c[0] == 'hidden'])"), "0");
}

TEST_F(ScriptCall, EntryPointsWithoutTheirFunctionOrScriptChangeNothing)
{
	CScript* main = StartMain(kRules);
	ASSERT_NE(main, nullptr);
	// With OnSynchStep removed, the entry point returns false, and the caller takes that as the
	// end of the phase.
	Exec(main, "del OnSynchStep");
	int64_t next = 0;
	EXPECT_FALSE(net::ScriptOnSynchStep(1, 0, next));  // the caller ends the phase
	Scripts().SetMainScript(nullptr);
	EXPECT_FALSE(net::ScriptOnSynchStep(1, 0, next));
	net::ScriptGameLogicExecuted(1);
	net::ScriptOnGameStart();
	net::ScriptOnDisconnect(3, "bye");
	base::CString text;
	EXPECT_FALSE(net::ScriptCreateAdminHTML("a", "b", text));
	// calls stays empty: none of the calls made after the function or the main script was removed
	// reached the script.
	EXPECT_EQ(Eval(main, "calls"), "[]");
}

TEST(ScriptNames, PlainNamesOnly)
{
	// Letters, digits and underscores pass. Empty, null, dotted, spaced, semicolon and non-ASCII
	// names fail.
	const struct { const char* name; bool plain; } rows[] = {
		{"Door", true}, {"_x9", true}, {"", false}, {nullptr, false}, {"a.b", false}, {"a b", false},
		{"x;import os", false}, {"\xC3\xA9", false},
	};
	for (const auto& r : rows)
		EXPECT_EQ(net::IsPlainScriptName(r.name), r.plain) << (r.name ? r.name : "null");
	// A name of 127 characters is accepted and one of 128 is refused.
	EXPECT_TRUE(net::IsPlainScriptName(std::string(127, 'a').c_str()));
	EXPECT_FALSE(net::IsPlainScriptName(std::string(128, 'a').c_str()));
}
