#include "game/logic/ScriptEntryPoints.h"
#include "script/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr const char* kRules = R"(
calls = []

class Door:
    @staticmethod
    def DispatchEvent(event, x, y, z, item):
        calls.append(("door", event, x, y, z, item))

class Items:
    pass

Items.Door = Door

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

def CreateAdminHTML(path, base):
    return "<p>%s at %s</p>" % (path, base)

def Status(argument):
    return "status " + argument

def _hidden(argument):
    calls.append(("hidden",))
    return "no"
)";

class CScriptEntryPointsTest : public scripttest::CScriptTest
{
protected:
	void SetUp() override
	{
		scripttest::CScriptTest::SetUp();
		Start();
		m_pRules = Load("Rules.py", kRules);
		ASSERT_NE(m_pRules, nullptr);
		Scripts().SetMainScript(m_pRules);
	}
	void TearDown() override
	{
		Scripts().SetMainScript(nullptr);
		scripttest::CScriptTest::TearDown();
	}
	std::string Calls() { return Eval(m_pRules, "calls"); }

	CScript* m_pRules = nullptr;
};

TEST_F(CScriptEntryPointsTest, ItemEventsReachTheNamedScriptOnly)
{
	const double nan = std::nan("");
	game::ScriptDispatchItemEvent("Door", 3, 1.5, nan, -2.0, static_cast<gdb::PropertyId>(0x80000001u));
	for (const char* name : {"x;import os", "Door.DispatchEvent", "", "__class__", "Nobody"})
		game::ScriptDispatchItemEvent(name, 1, 0, 0, 0, 1);
	EXPECT_EQ(Calls(), "[('door', 3, 1.5, nan, -2.0, -2147483647)]");
}

TEST_F(CScriptEntryPointsTest, ResultsAndArgumentsKeepTheirTypes)
{
	// An id from 0x80000000 is negative in the script and comes back unchanged.
	const auto id = static_cast<int32_t>(0x80000001u);
	EXPECT_EQ(static_cast<uint32_t>(game::ScriptOnSynchStep(id, 0)), 0x80000001u);
	EXPECT_EQ(game::ScriptOnSynchStep(5, 2), 3);
	game::ScriptGameLogicExecuted(4000000000u);
	game::ScriptOnConnect("maps\\hill", -100, 200, 500);
	game::ScriptCmdChallengeAckFail(7, "refused, and more", 7, 2);
	game::ScriptOnConnectFailed("example.org", 12345);
	EXPECT_EQ(Calls(), "[('step', -2147483647, 0), ('step', 5, 2), ('executed', 'int', 4000000000), "
	                   "('connect', 'maps\\\\hill', (-100, 200, 500)), ('fail', 7, 'refused', 2), "
	                   "('failed', 'example.org', 12345)]");

	base::CString text;
	EXPECT_TRUE(game::ScriptCreateAdminHTML("players", "http://host/", text));
	EXPECT_STREQ(text.c_str(), "<p>players at http://host/</p>");
	EXPECT_TRUE(game::ScriptCallCgi("Status", "all", text));
	EXPECT_STREQ(text.c_str(), "status all");
	for (const char* refused : {"_hidden", "os.system", "Status;x", "Missing"})
		EXPECT_FALSE(game::ScriptCallCgi(refused, "x", text)) << refused;
	EXPECT_EQ(Eval(m_pRules, "len([c for c in calls if c[0] == 'hidden'])"), "0");
}

TEST_F(CScriptEntryPointsTest, MissingFunctionsAndAMissingScriptChangeNothing)
{
	Exec(m_pRules, "del OnSynchStep");
	EXPECT_EQ(game::ScriptOnSynchStep(1, 0), -1);  // the phase ends
	Scripts().SetMainScript(nullptr);
	game::ScriptGameLogicExecuted(1);
	game::ScriptOnGameStart();
	game::ScriptOnDisconnect(3, "bye");
	base::CString text;
	EXPECT_FALSE(game::ScriptCreateAdminHTML("a", "b", text));
	EXPECT_EQ(Calls(), "[]");
}

}  // namespace
