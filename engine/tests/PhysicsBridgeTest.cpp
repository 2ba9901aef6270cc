// The physics bridge (universe start and stop, log sink, the console command
// "mc") and the singleton accessors of the collision grid, the scene graph
// parser and the blending manager.
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/PhysicsBridge.h"
#include "engine/Singletons.h"
#include "engine/gdb/GameRecords.h"
#include "engine/standins/Effects.h"
#include "engine/standins/Journal.h"
#include "engine/standins/Script.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A T_CONFIG record in blGlobal.pConfig, a started universe and a game
// console registered as id 11 with "mc" on it.
class PhysicsBridge : public ::testing::Test
{
protected:
	void SetUp() override
	{
		standins::MCUniverse().Reset();
		memset(&m_Config, 0, sizeof m_Config);
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &m_Config;
		base::blGlobal.bRenderCollision = false;
		StartMCUniverse();
		m_pConsole = new CGameConsole();
		m_pConsole->InitInstance();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
	}

	void TearDown() override
	{
		// The registration is cleared before Release, so the mill is not left holding the released
		// console.
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		base::blGlobal.pConfig = m_pSavedConfig;
		base::blGlobal.bRenderCollision = false;
		standins::MCUniverse().Reset();
	}

	// MC_Command touches nothing while this switch is clear, as the rows with flip false show.
	void SetFlip(bool on) { m_Config.bFlipMouseButton = on ? 1 : 0; }

	gdb::T_CONFIG m_Config;
	void* m_pSavedConfig = nullptr;
	CGameConsole* m_pConsole = nullptr;
};

}  // namespace

TEST_F(PhysicsBridge, StartConfiguresTheUniverseAndStopShutsItDown)
{
	standins::CMCUniverse& universe = standins::MCUniverse();
	EXPECT_EQ(physics::GetMCUniverseInternal(), &universe);
	EXPECT_EQ(universe.GetOutput(), GetMCLogSink());
	// Expected create radii indexed by list number, 0 to 3.
	const float radii[] = {5.0f, 7.0f, 7.0f, 1.5f};
	for (int list = 0; list < IMCUniverse::kCollisionSphereLists; ++list)
		EXPECT_FLOAT_EQ(universe.GetCollisionSphereList(list)->GetCreateMaxRadius(), radii[list]) << list;

	// Lists are set in the order 3, 0, 1, 2.
	standins::Journal().clear();
	// Starting again must fetch each list once, which makes four journal entries.
	StartMCUniverse();
	std::string lists;
	for (const std::string& call : standins::Journal())
		if (call == "IMCUniverse::GetCollisionSphereList")
			lists += "x";
	EXPECT_EQ(lists, "xxxx");

	standins::Journal().clear();
	// Stopping issues only Shutdown; it leaves the internal pointer unchanged.
	StopMCUniverse();
	ASSERT_EQ(standins::Journal().size(), 1u);
	EXPECT_EQ(standins::Journal()[0], "IMCUniverse::Shutdown");
	EXPECT_EQ(physics::GetMCUniverseInternal(), &universe);  // the pointer stays
}

TEST_F(PhysicsBridge, LogSinkLogsTheTextItselfNotAsAFormat)
{
	// A configuration that keeps log lines in the ring and off the console.
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.AddLogInfosToCrashLog = 1;
	base::CFrameworkConfig* saved = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;
	const uint32_t before = base::osGlobal.LogCount;
	// The text holds "%s" and a trailing "%", so any use of it as a format string would change or
	// break it.
	GetMCLogSink()->Write("body %s at 100%");
	// Restored before the assertions, so a failing ASSERT that returns early cannot leave the
	// local configuration installed.
	base::pFrameworkConfig = saved;
	ASSERT_EQ(base::osGlobal.LogCount, before + 1);
	// The log ring is indexed by the count modulo kRecentLines.
	const std::string line = base::osGlobal.LogLines[(base::osGlobal.LogCount - 1) % base::kRecentLines].c_str();
	EXPECT_NE(line.find("body %s at 100%"), std::string::npos) << line;
}

TEST_F(PhysicsBridge, LaunchMCRegistersTheCommandOrAssertsWithoutConsole)
{
	LaunchMC();
	void* context = nullptr;
	EXPECT_EQ(m_pConsole->FindCommand("mc", &context), &MC_Command);
	EXPECT_EQ(context, m_pConsole);
	// A count of 1 means LaunchMC released the reference it got when it looked the console up.
	EXPECT_EQ(m_pConsole->GetRefCnt(), 1);  // the query's reference was released

	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	CAssertWatch watch;
	LaunchMC();
	EXPECT_GE(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "LaunchMC() Could not obtain pointer to game console.");
	// The console is registered again so the fixture's state matches what TearDown expects.
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
}

TEST_F(PhysicsBridge, MCCommandWords)
{
	struct SRow
	{
		const char* line;
		bool flip;
		int physicsAnswer;
		bool before;
		bool after;
		bool usage;
	};
	// The line goes to the physics library first, and the bridge parses "render coll" itself only
	// when the library answers nonzero. Words match without regard to case, "render.coll" works
	// like "render coll", and extra words are ignored. An integer of exactly 1 sets
	// bRenderCollision, other integers such as 0 or 2 clear it, and "x" leaves it as it was. Too
	// few words print the usage line, but only while the switch is set.
	const SRow rows[] = {
	    {"/mc render coll 1", true, 1, false, true, false},
	    {"/mc render.coll 1", true, 1, false, true, false},
	    {"/mc RENDER Coll 1", true, 1, false, true, false},
	    {"/mc render coll 2", true, 1, true, false, false},
	    {"/mc render coll 0", true, 1, true, false, false},
	    {"/mc render coll 1", false, 1, false, false, false},  // switch not set in this frame
	    {"/mc render coll 1", true, 0, false, false, false},   // the physics library took it
	    {"/mc render coll x", true, 1, true, true, false},     // no integer: unchanged
	    {"/mc render coll 1x", true, 1, false, false, false},
	    {"/mc render coll 99999999999", true, 1, false, false, false},
	    {"/mc render box 1", true, 1, false, false, false},
	    {"/mc render coll 1 a b c d e", true, 1, false, true, false},
	    {"/mc render", true, 1, false, false, true},
	    {"/mc render coll", true, 1, false, false, true},
	    {"/mc", true, 1, false, false, true},
	    {"/mc render", false, 1, false, false, false},
	};
	LaunchMC();
	for (const SRow& row : rows) {
		SetFlip(row.flip);
		standins::MCUniverse().SetCommandResult(row.physicsAnswer);
		base::blGlobal.bRenderCollision = row.before;
		// Sizes are taken before the row, so only this row's output and forwarded commands are
		// compared.
		const size_t printed = m_pConsole->GetOutput().size();
		const size_t commands = standins::MCUniverse().GetCommands().size();
		EXPECT_TRUE(m_pConsole->ExecCommand(row.line)) << row.line;
		EXPECT_EQ(base::blGlobal.bRenderCollision, row.after) << row.line;
		const std::string output = m_pConsole->GetOutput().substr(printed);
		EXPECT_EQ(output, row.usage ? "usage: set property values\n" : "") << row.line;
		// The whole argument text goes to the physics library, after "mc ".
		if (row.flip) {
			ASSERT_EQ(standins::MCUniverse().GetCommands().size(), commands + 1) << row.line;
			// The forwarded text is "mc " plus whatever follows "/mc "; for "/mc" alone (length 3)
			// that is just "mc ".
			EXPECT_EQ(standins::MCUniverse().GetCommands().back(), std::string("mc ") + (strlen(row.line) > 4 ? row.line + 4 : ""))
			    << row.line;
		} else {
			EXPECT_EQ(standins::MCUniverse().GetCommands().size(), commands) << row.line;
		}
	}
}

TEST_F(PhysicsBridge, MCCommandWithoutConfigurationDoesNothing)
{
	// Without a configuration MC_Command returns before it forwards anything or touches the flag.
	base::blGlobal.pConfig = nullptr;
	MC_Command("render coll 1", m_pConsole);
	EXPECT_FALSE(base::blGlobal.bRenderCollision);
	EXPECT_TRUE(standins::MCUniverse().GetCommands().empty());
	SetFlip(true);
	base::blGlobal.pConfig = &m_Config;
	// With the switch set, null words are still forwarded, as the empty argument "mc ".
	MC_Command(nullptr, nullptr);  // no words and no console to print on
	EXPECT_EQ(standins::MCUniverse().GetCommands().back(), "mc ");
}

TEST(SingletonAccessors, GettersAssertWhileMissingAndCreateOnce)
{
	struct SFamily
	{
		const char* message;
		void (*create)();
		void (*destroy)();
		const void* (*pointer)();
		const void* (*reference)();
		const void* (*current)();
	};
	// One row of function pointers per singleton type lets one loop check all three; current reads
	// m_pSingleton without going through the asserting getters.
	const SFamily families[] = {
	    {"CollisionGrid Singleton object does not exist", ICollisionGrid::CreateSingleton,
	     ICollisionGrid::DeleteSingleton, [] { return static_cast<const void*>(ICollisionGrid::GetSingletonPtr()); },
	     [] { return static_cast<const void*>(&ICollisionGrid::GetSingleton()); },
	     [] { return static_cast<const void*>(ICollisionGrid::m_pSingleton); }},
	    {"SceneGraphParser Singleton object does not exist", ISceneGraphParser::CreateSingleton,
	     ISceneGraphParser::DeleteSingleton,
	     [] { return static_cast<const void*>(ISceneGraphParser::GetSingletonPtr()); },
	     [] { return static_cast<const void*>(&ISceneGraphParser::GetSingleton()); },
	     [] { return static_cast<const void*>(ISceneGraphParser::m_pSingleton); }},
	    {"IBlendingMgr Singleton object does not exist", IBlendingMgr::CreateSingleton,
	     IBlendingMgr::DeleteSingleton, [] { return static_cast<const void*>(IBlendingMgr::GetSingletonPtr()); },
	     [] { return static_cast<const void*>(&IBlendingMgr::GetSingleton()); },
	     [] { return static_cast<const void*>(IBlendingMgr::m_pSingleton); }},
	};
	for (const SFamily& family : families) {
		ASSERT_EQ(family.current(), nullptr) << family.message;
		{
			CAssertWatch watch;
			// The pointer getter asserts once and returns null while no instance exists.
			EXPECT_EQ(family.pointer(), nullptr);
			EXPECT_EQ(watch.Raised(), 1u);
			EXPECT_EQ(watch.Last(), family.message);
			// The reference form asserts once per call too, and never hands
			// out a null reference.
			EXPECT_NE(family.reference(), nullptr);
			EXPECT_NE(family.reference(), nullptr);
			// One assert from the pointer call and one from each of the two reference calls.
			EXPECT_EQ(watch.Raised(), 3u);
		}
		family.create();
		const void* first = family.current();
		ASSERT_NE(first, nullptr) << family.message;
		// A second create keeps the first instance.
		family.create();
		EXPECT_EQ(family.current(), first) << family.message;
		// A fresh watch confirms that no getter asserts once an instance exists.
		CAssertWatch watch;
		EXPECT_EQ(family.pointer(), first);
		EXPECT_EQ(family.reference(), first);
		EXPECT_EQ(watch.Raised(), 0u);
		family.destroy();
		EXPECT_EQ(family.current(), nullptr) << family.message;
		family.destroy();  // a second delete does nothing
	}
}

TEST(SingletonAccessors, SceneGraphParserGetsItsPostEffectObject)
{
	// Creating the parser must construct it, then a CPostFX, then hand that object over through
	// SetPostFX, in this order; deleting it must end with the CPostFX destructor.
	standins::Journal().clear();
	ISceneGraphParser::CreateSingleton();
	ASSERT_NE(ISceneGraphParser::m_pSingleton, nullptr);
	EXPECT_NE(ISceneGraphParser::m_pSingleton->GetPostFX(), nullptr);
	const std::vector<std::string> expected = {"CSceneGraphParser::CSceneGraphParser", "CPostFX::CPostFX",
	                                           "ISceneGraphParser::SetPostFX"};
	EXPECT_EQ(standins::Journal(), expected);
	ISceneGraphParser::DeleteSingleton();
	EXPECT_EQ(standins::Journal().back(), "CPostFX::~CPostFX");
}
