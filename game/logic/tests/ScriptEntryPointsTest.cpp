/*
 * Checks that game::ScriptDispatchItemEvent forwards an item event to Items.<name>.DispatchEvent
 * in the main script, and only for a name that resolves there. The rules source below records
 * every call it gets, so each test only has to compare the recorded list.
 */
#include "game/logic/ScriptEntryPoints.h"
#include "script/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The rules give Items one class, Door, whose DispatchEvent appends its arguments to the
// module-level calls list.
constexpr const char* kRules = R"(
calls = []

class Door:
    @staticmethod
    def DispatchEvent(event, x, y, z, item):
        calls.append(("door", event, x, y, z, item))

class Items:
    pass

Items.Door = Door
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
	// A NaN coordinate arrives as nan in Python. The id 0x80000001 arrives as -2147483647, so the
	// id reaches the script as a signed 32-bit value.
	game::ScriptDispatchItemEvent("Door", 3, 1.5, nan, -2.0, static_cast<gdb::PropertyId>(0x80000001u));
	// An injected statement, a dotted path, the empty name, a dunder name and an unknown class
	// must each reach no handler.
	for (const char* name : {"x;import os", "Door.DispatchEvent", "", "__class__", "Nobody"})
		game::ScriptDispatchItemEvent(name, 1, 0, 0, 0, 1);
	EXPECT_EQ(Calls(), "[('door', 3, 1.5, nan, -2.0, -2147483647)]");
}

TEST_F(CScriptEntryPointsTest, AMissingScriptChangesNothing)
{
	Scripts().SetMainScript(nullptr);
	game::ScriptDispatchItemEvent("Door", 3, 0, 0, 0, 1);
	EXPECT_EQ(Calls(), "[]");
}

}  // namespace
