// Calls of the game scripts: typed arguments reach the function as values,
// whatever they hold, and the log line shows them as Python shows them.
#include "net/service/tests/ServiceTestUtil.h"
#include "script/tests/ScriptTestUtil.h"

using servicetest::CLogWatch;
using servicetest::CTestService;

TEST(ScriptCallText, ArgumentsAsReprs)
{
	const SScriptArg area[] = {SScriptArg("map'x\n"), SScriptArg(int32_t{1}), SScriptArg(int64_t{-2}),
	                           SScriptArg(uint32_t{3})};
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
	const SScriptArg control[] = {SScriptArg("\x01\\"), SScriptArg(static_cast<const char*>(nullptr)), SScriptArg(2.5)};
	EXPECT_STREQ(FormatScriptCall("f", "szd", control, 3).c_str(), "f('\\x01\\\\', None, 2.5)");
}

class ScriptCall : public scripttest::CScriptTest
{
protected:
	// The interpreter started with the source as the main script.
	CScript* StartMain(const char* source)
	{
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
	CTestService* service = new CTestService(nullptr);
	CLogWatch log;
	const char* hostile = "x'); import os; os.system('echo owned'); ('";
	service->CallScript("OnConnect", "(s(lli))", hostile, int32_t{1}, int32_t{2}, int32_t{3});
	EXPECT_EQ(Eval(main, "calls"), "[(\"x'); import os; os.system('echo owned'); ('\", (1, 2, 3))]");
	EXPECT_TRUE(log.Saw("python call: \"OnConnect('x\\'); import os; os.system(\\'echo owned\\'); (\\'', (1, 2, 3))\""));
	int64_t next = 0;
	EXPECT_TRUE(service->CallScriptForInt(next, "OnSynchStep", "li", int32_t{4}, int32_t{10}));
	EXPECT_EQ(next, 14);
	// A function the script does not have, or no main script: no result.
	EXPECT_FALSE(service->CallScriptForInt(next, "OnMissing", "()"));
	Scripts().SetMainScript(nullptr);
	service->CallScript("OnConnect", "(s(lli))", "m", int32_t{1}, int32_t{2}, int32_t{3});
	EXPECT_FALSE(service->CallScriptForInt(next, "OnSynchStep", "li", int32_t{4}, int32_t{10}));
	EXPECT_EQ(Eval(main, "len(calls)"), "1");
	service->Release();
}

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
	service->CallScriptQuietly("GameLogicExecuted", "(k)", uint32_t{4000000000u});
	service->CallScriptQuietly("Missing", "(k)", uint32_t{1});
	EXPECT_EQ(Eval(main, "ticks"), "[4000000000]");
	EXPECT_FALSE(log.Saw("python call")) << log.All();
	EXPECT_EQ(reports.Raised(), 0u);
	service->CallScriptQuietly("Broken", "(k)", uint32_t{7});
	EXPECT_TRUE(reports.Contains("ValueError: tick 7")) << reports.Last();
	Scripts().SetMainScript(nullptr);
	service->CallScriptQuietly("GameLogicExecuted", "(k)", uint32_t{5});
	EXPECT_EQ(Eval(main, "ticks"), "[4000000000]");
	service->Release();
}
