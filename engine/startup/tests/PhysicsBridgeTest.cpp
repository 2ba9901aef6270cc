// The physics bridge (universe start and stop, log sink, the console command
// "mc") and the singleton accessors of the collision grid, the scene graph
// parser and the blending manager.
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "engine/startup/PhysicsBridge.h"
#include "engine/startup/Singletons.h"
#include "engine/gdb/GameRecords.h"
#include "script/Console.h"
#include "terrain/physics/LocalPhysics.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A T_CONFIG record in blGlobal.pConfig, a started universe and a game
// console registered as id 11 with "mc" on it.
class PhysicsBridge : public ::testing::Test
{
protected:
	// Points blGlobal.pConfig at a zeroed record, starts the universe and records its flag word A,
	// keeping the previous pointer and flags so TearDown can put both back. The console gets
	// InitInstance before it is registered under IID_GAMECONSOLE, because LaunchMC looks it up
	// there.
	void SetUp() override
	{
		// Zeroing leaves bFlipMouseButton at 0, so "mc" does nothing until a test calls
		// SetFlip(true).
		memset(&m_Config, 0, sizeof m_Config);
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &m_Config;
		base::blGlobal.bRenderCollision = false;
		StartMCUniverse();
		// Read after StartMCUniverse, so TearDown restores the flags as the start left them,
		// whatever SetFlagsA and "render bodies" wrote during the test.
		m_uSavedFlagsA = GetMCUniverse()->GetFlagsA();
		m_pConsole = new CGameConsole();
		m_pConsole->InitInstance();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
	}

	void TearDown() override
	{
		// The console is unregistered before Release so the mill is not left pointing at a
		// released object.
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		base::blGlobal.pConfig = m_pSavedConfig;
		base::blGlobal.bRenderCollision = false;
		GetMCUniverse()->SetFlagsA(m_uSavedFlagsA);
	}

	// The command rows use bFlipMouseButton as the switch that lets "mc" act at all.
	void SetFlip(bool on) { m_Config.bFlipMouseButton = on ? 1 : 0; }

	// blGlobal.pConfig points at this record during each test, so it lives in the fixture and
	// outlives every command.
	gdb::T_CONFIG m_Config;
	void* m_pSavedConfig = nullptr;
	uint32_t m_uSavedFlagsA = 0;
	CGameConsole* m_pConsole = nullptr;
};

}  // namespace

TEST_F(PhysicsBridge, StartConfiguresTheUniverseAndStopShutsItDown)
{
	IMCUniverse* universe = GetMCUniverse();
	EXPECT_EQ(physics::GetMCUniverseInternal(), universe);
	EXPECT_EQ(universe->GetOutput(), GetMCLogSink());
	// Four entries, one create radius per collision sphere list, in list index order.
	const float radii[] = {5.0f, 7.0f, 7.0f, 1.5f};
	for (int list = 0; list < IMCUniverse::kCollisionSphereLists; ++list)
		EXPECT_FLOAT_EQ(universe->GetCollisionSphereList(list)->GetCreateMaxRadius(), radii[list]) << list;

	// A world is created so the stop has something to remove, and the world count can then be seen
	// dropping to 0.
	IMCWorld* world = universe->CreateWorld();
	ASSERT_NE(world, nullptr);
	StopMCUniverse();
	EXPECT_EQ(universe->GetWorldCount(), 0);
	EXPECT_EQ(universe->GetCollisionSphereList(0), nullptr);
	// Stopping keeps the internal pointer, so the restart below reopens the same object with the
	// same radii.
	EXPECT_EQ(physics::GetMCUniverseInternal(), universe);  // the pointer stays

	// A second start opens the universe again with the radii.
	StartMCUniverse();
	EXPECT_EQ(physics::GetMCUniverseInternal(), universe);
	for (int list = 0; list < IMCUniverse::kCollisionSphereLists; ++list)
		EXPECT_FLOAT_EQ(universe->GetCollisionSphereList(list)->GetCreateMaxRadius(), radii[list]) << list;
}

TEST_F(PhysicsBridge, LogSinkLogsTheTextItselfNotAsAFormat)
{
	// A configuration that keeps log lines in the ring and off the console.
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.AddLogInfosToCrashLog = 1;
	base::CFrameworkConfig* saved = base::pFrameworkConfig;
	// The global config is swapped only around the Write and restored before the ASSERT, so a
	// failing assertion cannot leave this local config installed after it goes out of scope.
	base::pFrameworkConfig = &config;
	const uint32_t before = base::osGlobal.LogCount;
	GetMCLogSink()->Write("body %s at 100%");
	base::pFrameworkConfig = saved;
	ASSERT_EQ(base::osGlobal.LogCount, before + 1);
	// The ring is indexed by the count modulo kRecentLines. For example, if kRecentLines were 64
	// and LogCount were 65, the newest line would be in slot 0.
	const std::string line = base::osGlobal.LogLines[(base::osGlobal.LogCount - 1) % base::kRecentLines].c_str();
	EXPECT_NE(line.find("body %s at 100%"), std::string::npos) << line;
}

TEST_F(PhysicsBridge, LaunchMCRegistersTheCommandOrAssertsWithoutConsole)
{
	LaunchMC();
	void* context = nullptr;
	EXPECT_EQ(m_pConsole->GetCommand("mc", &context), &MC_Command);
	EXPECT_EQ(context, m_pConsole);
	EXPECT_EQ(m_pConsole->GetRefCnt(), 1);  // the query's reference was released

	// Unregistering makes the lookup fail, so LaunchMC takes its assert path. The registration is
	// restored afterwards so TearDown unregisters and releases the same console.
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	CAssertWatch watch;
	LaunchMC();
	// GE rather than EQ, so extra asserts raised on the failing path do not fail the test.
	EXPECT_GE(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "LaunchMC() Could not obtain pointer to game console.");
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
}

TEST_F(PhysicsBridge, MCCommandWords)
{
	// before is written into bRenderCollision ahead of the command, and after is the value it must
	// hold afterwards. usage says whether the console printed the usage line.
	struct SRow
	{
		const char* line;
		bool flip;
		bool before;
		bool after;
		bool usage;
		uint32_t flagsA;  // the universe's flag word A afterwards
	};
	// The bits that "render bodies 1" sets in flag word A.
	constexpr uint32_t kBodies = MCFLAGA_RENDER_BODIES | MCFLAGA_RENDER_GEOMETRIES;
	// With the switch set, "coll 1" turns false into true, "2" and "0" turn true into false, and
	// "x" leaves true as it was. "render.coll" and mixed case act like "render coll", and extra
	// words after the value are ignored. Lines that stop before a value print usage, but only
	// while the switch is set.
	const SRow rows[] = {
	    {"/mc render coll 1", true, false, true, false, 0},
	    {"/mc render.coll 1", true, false, true, false, 0},
	    {"/mc RENDER Coll 1", true, false, true, false, 0},
	    {"/mc render coll 2", true, true, false, false, 0},
	    {"/mc render coll 0", true, true, false, false, 0},
	    {"/mc render coll 1", false, false, false, false, 0},  // switch not set in this frame
	    {"/mc render bodies 1", true, false, false, false, kBodies},  // the physics library took it
	    {"/mc render bodies 1", false, false, false, false, 0},
	    {"/mc render coll x", true, true, true, false, 0},  // no integer: unchanged
	    {"/mc render coll 1x", true, false, false, false, 0},
	    {"/mc render coll 99999999999", true, false, false, false, 0},
	    {"/mc render box 1", true, false, false, false, 0},
	    {"/mc render coll 1 a b c d e", true, false, true, false, 0},
	    {"/mc render", true, false, false, true, 0},
	    {"/mc render coll", true, false, false, true, 0},
	    {"/mc", true, false, false, true, 0},
	    {"/mc render", false, false, false, false, 0},
	};
	LaunchMC();
	IMCUniverse* universe = GetMCUniverse();
	for (const SRow& row : rows) {
		SetFlip(row.flip);
		// Flag word A and bRenderCollision are reset on every row so one row's result cannot leak
		// into the next.
		universe->SetFlagsA(0);
		base::blGlobal.bRenderCollision = row.before;
		// Emptying the view means the output built from GetLines holds only this row's text.
		m_pConsole->ClearView();
		// The physics library echoes the words it was given.
		testing::internal::CaptureStdout();
		m_pConsole->ExecCommand(row.line);
		const std::string echoed = testing::internal::GetCapturedStdout();
		EXPECT_EQ(base::blGlobal.bRenderCollision, row.after) << row.line;
		EXPECT_EQ(universe->GetFlagsA(), row.flagsA) << row.line;
		std::string output;
		for (const SConsoleLine& line : m_pConsole->GetLines())
			output += std::string(line.stripped.c_str()) + "\n";
		// Each console line's stripped text ends with "\n", so the only accepted output is the
		// single usage line or nothing.
		EXPECT_EQ(output, row.usage ? "usage: set property values\n" : "") << row.line;
		// rfind at position 0 tests for a prefix. The echo starts with 'mc' exactly when the
		// switch is set, so rows with the switch off never reach the physics library.
		EXPECT_EQ(echoed.rfind("add token 'mc'\n", 0) == 0, row.flip) << row.line << ": " << echoed;
	}

	// The whole argument text goes to the physics library, after "mc ".
	SetFlip(true);
	testing::internal::CaptureStdout();
	m_pConsole->ExecCommand("/mc render.coll 1");
	// The dot splits words just as a space does: 'render' and 'coll' come through as separate
	// tokens.
	EXPECT_EQ(testing::internal::GetCapturedStdout(),
	          "add token 'mc'\nadd token 'render'\nadd token 'coll'\nadd token '1'\n");
}

// With pConfig null, MC_Command returns before the physics library is called: nothing is echoed
// and the collision switch stays false.
TEST_F(PhysicsBridge, MCCommandWithoutConfigurationDoesNothing)
{
	base::blGlobal.pConfig = nullptr;
	testing::internal::CaptureStdout();
	MC_Command("render coll 1", m_pConsole);
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
	EXPECT_FALSE(base::blGlobal.bRenderCollision);
	// The switch is set before pConfig points back at m_Config, so it takes effect as soon as the
	// pointer is restored.
	SetFlip(true);
	base::blGlobal.pConfig = &m_Config;
	testing::internal::CaptureStdout();
	// With null words and a null console, only the command token 'mc' is echoed.
	MC_Command(nullptr, nullptr);  // no words and no console to print on
	EXPECT_EQ(testing::internal::GetCapturedStdout(), "add token 'mc'\n");
}

TEST(SingletonAccessors, GettersAssertWhileMissingAndCreateOnce)
{
	// pointer, reference and current read through GetSingletonPtr, GetSingleton and m_pSingleton.
	// current reads the member directly, so it can check state without raising an assert.
	struct SFamily
	{
		const char* message;
		void (*create)();
		void (*destroy)();
		const void* (*pointer)();
		const void* (*reference)();
		const void* (*current)();
	};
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
		// ASSERT stops the loop if an instance is already present, since every check after it
		// expects none.
		ASSERT_EQ(family.current(), nullptr) << family.message;
		{
			CAssertWatch watch;
			EXPECT_EQ(family.pointer(), nullptr);
			EXPECT_EQ(watch.Raised(), 1u);
			EXPECT_EQ(watch.Last(), family.message);
			// The reference form asserts once per call too, and never hands
			// out a null reference.
			EXPECT_NE(family.reference(), nullptr);
			EXPECT_NE(family.reference(), nullptr);
			// One assert from the pointer call plus one from each reference call makes 3.
			EXPECT_EQ(watch.Raised(), 3u);
		}
		family.create();
		const void* first = family.current();
		ASSERT_NE(first, nullptr) << family.message;
		family.create();
		// A second create keeps the first instance rather than replacing it.
		EXPECT_EQ(family.current(), first) << family.message;
		CAssertWatch watch;
		EXPECT_EQ(family.pointer(), first);
		EXPECT_EQ(family.reference(), first);
		// Once an instance exists, neither accessor asserts.
		EXPECT_EQ(watch.Raised(), 0u);
		family.destroy();
		EXPECT_EQ(family.current(), nullptr) << family.message;
		family.destroy();  // a second delete does nothing
	}
}

// Creating the parser also makes its post-effect object and the CMCLocalSystem singleton, and
// deleting the parser removes both.
TEST(SingletonAccessors, SceneGraphParserGetsItsPostEffectObject)
{
	ISceneGraphParser::CreateSingleton();
	ASSERT_NE(ISceneGraphParser::m_pSingleton, nullptr);
	EXPECT_NE(ISceneGraphParser::m_pSingleton->GetPostFX(), nullptr);
	EXPECT_NE(CMCLocalSystem::m_pSingleton, nullptr);  // the driver makes the local physics
	ISceneGraphParser::DeleteSingleton();
	EXPECT_EQ(ISceneGraphParser::m_pSingleton, nullptr);
	EXPECT_EQ(CMCLocalSystem::m_pSingleton, nullptr);
}
