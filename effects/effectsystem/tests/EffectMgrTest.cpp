// The effect manager: handles and slots, group limits, the particle levels
// of detail, the console command "effects", event handlers and the
// statistics window.
#include "effects/testing/EffectsTest.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace effectstest;
using namespace EffectSystem;

namespace {

// Three levels for the LOD tests. Level 0 sets group 3 to 0 and has no key for group 4, so both
// fall-back paths run. Level 1 asks for a depth of 5000 and sets all five groups to 20. Level 2
// has no fParticleRate, so applying it fails.
constexpr const char* kLevels =
    "<ParticleLOD>\n"
    "  <LOD0 sLODName=\"low\" fRenderDepth=\"300\" fParticleRate=\"0.25\" bUsePhysics=\"0\" iSizeLimitGroup0=\"2\""
    " iSizeLimitGroup1=\"3\" iSizeLimitGroup2=\"4\" iSizeLimitGroup3=\"0\"/>\n"
    "  <LOD1 sLODName=\"high\" fRenderDepth=\"5000\" fParticleRate=\"1\" bUsePhysics=\"1\" iSizeLimitGroup0=\"20\""
    " iSizeLimitGroup1=\"20\" iSizeLimitGroup2=\"20\" iSizeLimitGroup3=\"20\" iSizeLimitGroup4=\"20\"/>\n"
    "  <LOD2 sLODName=\"broken\" fRenderDepth=\"100\" bUsePhysics=\"1\"/>\n"
    "</ParticleLOD>\n";

// Each of the fixture's two templates holds one sound entry with a start time of 100, far past the
// frames these tests run, so their effects never end by themselves. "group1" is put in group 1
// through m_iLOD; "free" has m_iLOD -1 and belongs to no group.
class Manager : public CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		EffectTemplate("group1", [](gdb::T_EFFECTTEMPLATE& t) {
			t.m_iLOD = 1;
			SoundEntry(t, "bang", 100.0f, 0, false);
		});
		EffectTemplate("free", [](gdb::T_EFFECTTEMPLATE& t) {
			t.m_iLOD = -1;
			SoundEntry(t, "bang", 100.0f, 0, false);
		});
	}
	// Returns the effect's handle, with the slot index in the upper 16 bits (slot 1 gives 1 << 16
	// = 65536), or -1 when creation fails.
	int32_t Make(const char* name) { return Effects().createEffect(name, base::SVector3D(0, 0, 0), base::SVector3D(0, 1, 0)); }
	// Copies the whole settings block, changes one group's limit and writes it back, so the other
	// settings keep their values.
	void Limit(int group, int32_t limit)
	{
		SParticleSettings s = *Effects().getParticleSettings();
		s.iSizeLimitGroup[group] = limit;
		Effects().setParticleSettings(s);
	}
	// The user value is the address of an events vector given at registration. Each call appends
	// the reported handle and event.
	static void OnEffect(uintptr_t user, int32_t handle, int event)
	{
		reinterpret_cast<std::vector<std::pair<int32_t, int>>*>(user)->push_back({handle, event});
	}
	// Returns a copy of the group's slot queue, oldest first, so the tests can compare it by
	// value.
	std::deque<uint16_t> Group(int g) { return Effects().GetGroup(g); }
};

}  // namespace

TEST_F(Manager, SetUpMakesTheParticleManagerTheFolderAndTheSwitch)
{
	CEffectMgr& m = Effects();
	EXPECT_STREQ(m.getName(), "CEffectMgr");
	EXPECT_NE(ParticleSystem::CParticleMgr::getSingletonPtr(), nullptr);
	EXPECT_EQ(m.GetEffectFolder(), db->GetFolderID(kEffectFolderPath));
	// The switch property resolves to the terrain folder.
	EXPECT_EQ(db->GetFolderID(m.GetSwitchProperty()), db->GetFolderID("\\SceneGraph\\Scene\\Terrain"));
	// Until a level of detail is applied: limits of 10, physics on, the
	// terrain objects' depth.
	const SParticleSettings& s = *m.getParticleSettings();
	for (int g = 0; g < kSizeLimitGroups; ++g)
		EXPECT_EQ(s.iSizeLimitGroup[g], kDefaultGroupLimit);
	EXPECT_EQ(s.bUsePhysics, 1);
	EXPECT_FLOAT_EQ(s.fParticleRate, 1.0f);
	// 1500 is the same terrain render depth that later caps a level's fRenderDepth.
	EXPECT_FLOAT_EQ(s.fRenderDepth, 1500.0f);
	// The manager's end releases the particle manager it made.
	CEffectMgr::deleteSingleton();
	// The singleton pointer being null shows deleteSingleton also tore down the particle manager.
	EXPECT_EQ(ParticleSystem::CParticleMgr::getSingletonPtr(), nullptr);
}

TEST_F(Manager, HandlesCarryTheIndexAndMissingTemplatesGiveTheDefaultOne)
{
	// A fresh manager hands out slots in order: 0 << 16 for the first effect and 1 << 16 for the
	// second.
	EXPECT_EQ(Make("group1"), 0 << 16);
	EXPECT_EQ(Make("free"), 1 << 16);
	// "defaultEffect" is made (and saved) once: it has no entries, so no
	// effect comes of it.
	CAssertWatch asserts;
	// An unknown name falls back to "defaultEffect", which is created and written out as XML.
	// Because that template has no entries, createEffect still returns -1 and asserts.
	EXPECT_EQ(Make("no such effect"), -1);
	EXPECT_TRUE(asserts.Contains("EffectSystem::CEffectMgr::createEffect: Could not create effect (Line: "));
	EXPECT_TRUE(std::filesystem::exists(XMLRoot() / "Effecttemplate" / "defaultEffect.xml"));
	Effects().removeEffect(0);
	EXPECT_EQ(Effects().GetFreeIndices(), (std::deque<uint16_t>{2, 0}));
	// Removing a free or unknown effect does nothing more.
	Effects().removeEffect(0);
	asserts.Reset();
	// Slot 40 was never made, so removal only asserts.
	Effects().removeEffect(40 << 16);
	EXPECT_TRUE(asserts.Contains("Can't remove effect,which does not exist"));
	EXPECT_EQ(Effects().GetFreeIndices(), (std::deque<uint16_t>{2, 0}));
	EXPECT_EQ(Make("free"), 2 << 16);
}

TEST_F(Manager, AGroupLimitEndsTheOldestEffectOfTheGroup)
{
	Limit(1, 2);
	std::vector<std::pair<int32_t, int>> events;
	int32_t handles[3];
	for (int32_t& h : handles) {
		h = Make("group1");
		Effects().registerEventHandler(reinterpret_cast<uintptr_t>(&events), h, &Manager::OnEffect);
	}
	// The third creation found group 1 at its limit of 2 and ended the oldest member, slot 0. Its
	// handler was told of the end before the slot was freed.
	EXPECT_EQ(events, (std::vector<std::pair<int32_t, int>>{{handles[0], kEffectEventEnded}}));
	// The group queue keeps creation order: the surviving slots 1 and 2.
	EXPECT_EQ(Group(1), (std::deque<uint16_t>{1, 2}));
	EXPECT_EQ(Effects().GetEffect(0), nullptr);
	// Effects of no group are never ended so.
	for (int i = 0; i < 5; ++i)
		Make("free");
	// Five more ungrouped effects end nothing, so the single earlier event stays the only one.
	EXPECT_EQ(events.size(), 1u);
}

TEST_F(Manager, EachCreationEndsAtMostOneEffectOfItsGroup)
{
	for (int i = 0; i < 10; ++i)
		Make("group1");
	// The default limit of 10 still admits all ten.
	EXPECT_EQ(Group(1).size(), 10u);
	Limit(1, 2);
	Make("group1");
	// Lowering the limit to 2 does not cut the group down. The next creation ends only the oldest
	// member (slot 0) and adds itself, so the size stays 10.
	EXPECT_EQ(Group(1).size(), 10u);
	EXPECT_EQ(Group(1).front(), 1);
	EXPECT_EQ(Effects().GetEffect(0), nullptr);
}

TEST_F(Manager, The65536thEffectIsRefused)
{
	for (uint32_t i = 0; i < kMaxEffectSlots; ++i)
		ASSERT_EQ(Make("free"), static_cast<int32_t>(i << 16));
	CAssertWatch asserts;
	EXPECT_EQ(Make("free"), -1);
	EXPECT_TRUE(asserts.Contains("Too much effects are running, system can't handle so much effects"));
	// A slot freed is taken again.
	Effects().removeEffect(static_cast<int32_t>(77u << 16));
	// Slot 77 is then the only free index, so the next creation must take it.
	EXPECT_EQ(Make("free"), static_cast<int32_t>(77u << 16));
}

TEST_F(Manager, EventHandlersOnlyOnLiveEffects)
{
	std::vector<std::pair<int32_t, int>> events;
	int32_t h = Make("free");
	// Two copies of the handle, because each registration rewrites the variable it is given.
	int32_t first = h, second = h;
	ParticleSystem::SEmitterTransform* t1 =
	    Effects().registerEventHandler(reinterpret_cast<uintptr_t>(&events), first, &Manager::OnEffect);
	ParticleSystem::SEmitterTransform* t2 =
	    Effects().registerEventHandler(reinterpret_cast<uintptr_t>(&events), second, &Manager::OnEffect);
	ASSERT_NE(t1, nullptr);
	// Both registrations return the same transform record, the effect's own.
	EXPECT_EQ(t1, t2);
	EXPECT_EQ(t1, Effects().GetEffect(0)->getTransform());
	EXPECT_EQ(first, 0);
	// Each registration gets its own number (0, then 1), and the callback later reports that
	// number.
	EXPECT_EQ(second, 1);
	Effects().unregisterEventHandler(first);
	Effects().removeEffect(h);
	// The handler registered through first was removed, so only the one numbered 1 hears of the
	// end.
	EXPECT_EQ(events, (std::vector<std::pair<int32_t, int>>{{1, kEffectEventEnded}}));

	// The freed slot takes no handler: the next effect made there would get it.
	CAssertWatch asserts;
	// A separate copy, because a registration rewrites its argument and h is still needed for the
	// reuse check below.
	int32_t stale = h;
	EXPECT_EQ(Effects().registerEventHandler(reinterpret_cast<uintptr_t>(&events), stale, &Manager::OnEffect), nullptr);
	EXPECT_TRUE(asserts.Contains("Try to register event handler for a non valid effect entry!"));
	// Slot 9 was never made, which is a different failure from a freed slot.
	int32_t beyond = 9 << 16;
	EXPECT_EQ(Effects().registerEventHandler(reinterpret_cast<uintptr_t>(&events), beyond, &Manager::OnEffect), nullptr);
	EXPECT_TRUE(asserts.Contains("Can't register event handler for this effect, not a valid ID"));
	Effects().unregisterEventHandler(h);
	EXPECT_TRUE(asserts.Contains("Try to unregister event handler from a invalid effect!"));
	Effects().unregisterEventHandler(beyond);
	EXPECT_TRUE(asserts.Contains("Can't unregister event handler, because effect id is invalid!"));
	const int32_t next = Make("free");
	// The freed slot 0 is handed out again with the same handle.
	ASSERT_EQ(next, h);
	Effects().removeEffect(next);
	// Removing the new effect adds no event, so no handler from the old effect carried over to it.
	EXPECT_EQ(events.size(), 1u);

	// A handler that removes its own effect is told once.
	events.clear();
	// The callback must convert to a plain function pointer, so the lambda cannot capture. A
	// static reaches the vector instead.
	static std::vector<std::pair<int32_t, int>>* s_pEvents = nullptr;
	s_pEvents = &events;
	int32_t self = Make("free");
	Effects().registerEventHandler(0, self, [](uintptr_t, int32_t handle, int event) {
		s_pEvents->push_back({handle, event});
		EffectSystem::CEffectMgr::getSingletonPtr()->removeEffect(handle);
	});
	// The handler calls removeEffect on its own effect during the end notification.
	Effects().removeEffect(self);
	// The nested removal neither sends a second event nor frees the slot twice.
	EXPECT_EQ(events.size(), 1u);
	EXPECT_EQ(Effects().GetFreeIndices().size(), 1u);
}

TEST_F(Manager, ParticleLevelsOfDetail)
{
	CEffectMgr& m = Effects();
	CAssertWatch asserts;
	// The ParticleLOD definition is not loaded yet, so no level can be applied and the name comes
	// back null.
	EXPECT_EQ(m.setParticleLOD(kParticleLODObject, 0), nullptr);
	EXPECT_TRUE(asserts.Contains("EffectSystem::CEffectMgr::setParticleLOD: Can't find file to read particle lods"));
	ASSERT_TRUE(LoadDefinition("ParticleLOD", kLevels));
	asserts.Reset();
	// A level applied successfully returns its sLODName.
	ASSERT_STREQ(m.setParticleLOD(kParticleLODObject, 0), "low");
	const SParticleSettings& s = *m.getParticleSettings();
	EXPECT_FLOAT_EQ(s.fRenderDepth, 300.0f);
	EXPECT_FLOAT_EQ(s.fParticleRate, 0.25f);
	EXPECT_EQ(s.bUsePhysics, 0);
	// A limit of 0 and a missing one become 10.
	EXPECT_EQ(std::vector<int32_t>(s.iSizeLimitGroup, s.iSizeLimitGroup + kSizeLimitGroups),
	          (std::vector<int32_t>{2, 3, 4, 10, 10}));
	// Group 3's zero and group 4's missing key each raise their own assert.
	EXPECT_TRUE(asserts.Contains("Can't have zero group size limit"));
	EXPECT_TRUE(asserts.Contains("Can't read size limit group in particle lod file!"));
	// A level with a key missing, and one that is not there, change nothing.
	EXPECT_EQ(m.setParticleLOD(kParticleLODObject, 2), nullptr);
	// Level 2 fails on its missing fParticleRate. Level 7 does not exist.
	EXPECT_TRUE(asserts.Contains("Particle rate not defined"));
	EXPECT_EQ(m.setParticleLOD(kParticleLODObject, 7), nullptr);
	EXPECT_TRUE(asserts.Contains("No lod level defined "));
	// The failed calls left level 0's settings in place.
	EXPECT_FLOAT_EQ(s.fRenderDepth, 300.0f);
	std::vector<base::CString> names;
	// The count includes the broken level 2.
	EXPECT_EQ(m.getLODNameList(kParticleLODObject, names), 3);
	ASSERT_EQ(names.size(), 3u);
	EXPECT_STREQ(names[1].c_str(), "high");
	// The configuration's level is applied by the next frame, the render
	// depth no deeper than TerrainObjectRenderDepth.
	config.ParticleLOD = 1;
	Frame();
	EXPECT_EQ(m.GetLODLevel(), 1);
	// Level 1 asks for 5000, which is capped to the 1500 terrain depth.
	EXPECT_FLOAT_EQ(s.fRenderDepth, 1500.0f);
	// Group 4 is set by level 1, which does have the key.
	EXPECT_EQ(s.iSizeLimitGroup[4], 20);
}

TEST_F(Manager, TheContentsLevelsOfDetail)
{
	// KQ_SOURCE_DIR must point at the source tree so the shipped ParticleLOD.xml can be read.
	const char* source = getenv("KQ_SOURCE_DIR");
	ASSERT_NE(source, nullptr);
	std::ifstream in(std::string(source) + "/content/ObjectDataBase/ParticleLOD.xml");
	std::stringstream text;
	text << in.rdbuf();
	ASSERT_TRUE(LoadDefinition("ParticleLOD", text.str()));
	std::vector<base::CString> names;
	ASSERT_EQ(Effects().getLODNameList(kParticleLODObject, names), 3);
	CAssertWatch asserts;
	// Each of the shipped levels must apply with no assert; a failure prints the level number.
	for (int level = 0; level < 3; ++level)
		EXPECT_NE(Effects().setParticleLOD(kParticleLODObject, level), nullptr) << level;
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
}

TEST_F(Manager, TheConsoleCommand)
{
	// The console is registered with the instance mill under the console id. It is unregistered
	// before its release at the end.
	auto* console = new CGameConsole();
	console->InitInstance();
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
	ASSERT_TRUE(LoadDefinition("ParticleLOD", kLevels));
	CEffectMgr& m = Effects();
	const SParticleSettings& s = *m.getParticleSettings();
	// One command line and the render depth and particle rate expected after it runs.
	struct SRow
	{
		const char* line;
		float depth, rate;
	};
	// The first "off" saves 1500 and sets 0. "On" or "1" brings 1500 back. "RenderDepth 5000"
	// leaves 1500. A rate of -1 or nan is ignored. "lod 0" applies level 0. An unknown word
	// changes nothing.
	const SRow rows[] = {
	    {"!effects off", 0.0f, 1.0f},
	    {"!effects OFF", 0.0f, 1.0f},  // twice: the first saved depth stays
	    {"!effects On", 1500.0f, 1.0f},
	    {"!effects 0", 0.0f, 1.0f},
	    {"!effects 1", 1500.0f, 1.0f},
	    {"!effects RenderDepth 5000", 1500.0f, 1.0f},
	    {"!effects RenderDepth 700", 700.0f, 1.0f},
	    {"!effects ParticleRate -1", 700.0f, 1.0f},
	    {"!effects ParticleRate nan", 700.0f, 1.0f},
	    {"!effects ParticleRate 0.5", 700.0f, 0.5f},
	    {"!effects renderdepth 20", 700.0f, 0.5f},  // the prefixes are case-sensitive
	    {"!effects lod 0", 300.0f, 0.25f},
	    {"!effects something", 300.0f, 0.25f},
	};
	for (const SRow& row : rows) {
		console->ExecCommand(row.line);
		EXPECT_FLOAT_EQ(s.fRenderDepth, row.depth) << row.line;
		EXPECT_FLOAT_EQ(s.fParticleRate, row.rate) << row.line;
	}
	// "lod" keeps the current level number: the configuration's level 0 is
	// not applied again.
	EXPECT_EQ(m.GetLODLevel(), -1);
	// A 400-character word passed straight to OnConsoleCommand leaves the depth at level 0's 300.
	m.OnConsoleCommand(("RenderDepth" + std::string(400, 'x') + " 10").c_str());
	EXPECT_FLOAT_EQ(s.fRenderDepth, 300.0f);
	CEffectMgr::deleteSingleton();
	// The command still reaches the console after the manager is deleted, with no manager left to
	// answer it.
	console->ExecCommand("!effects off");
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	console->Release();
}

// The interface's window "ParticleInfo" showing this text:
// engine/startup/tests/InterfaceWindowsTest.cpp.
TEST_F(Manager, TheStatisticsTextHasTheCounts)
{
	EmitterTemplate("glow", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f); });
	EffectTemplate("glow", [](gdb::T_EFFECTTEMPLATE& t) { EmitterEntry(t, "glow", 0.0f, -1, false); });
	Make("glow");
	Make("free");
	// One byte more than kStatisticsTextChars leaves room for the terminator.
	char all[kStatisticsTextChars + 1];
	Effects().GetStatisticsText(all, sizeof all);
	// Before any frame, the counters still read zero even though two effects exist.
	EXPECT_STREQ(all, "EffectCount = 0\nEmitterCount = 0\nParticleCount = 0\n");
	// The particle manager's counts of a frame follow the effect manager's update.
	Frame();
	Effects().GetStatisticsText(all, sizeof all);
	// Both effects count; only "glow" has an emitter, which has made one particle so far.
	EXPECT_STREQ(all, "EffectCount = 2\nEmitterCount = 1\nParticleCount = 1\n");
	Frame(2);
	Effects().GetStatisticsText(all, sizeof all);
	// The emitter keeps emitting, one particle per frame here, so after three frames there are 3.
	EXPECT_STREQ(all, "EffectCount = 2\nEmitterCount = 1\nParticleCount = 3\n");
	char text[8];
	Effects().GetStatisticsText(text, sizeof text);
	// An 8-byte buffer keeps 7 characters and the terminator.
	EXPECT_STREQ(text, "EffectC");
}

TEST_F(Manager, OnlyTheCloseMapEventIsExpected)
{
	CEffectMgr& m = Effects();
	void* object = nullptr;
	// The event system is fetched through the instance mill; the reference obtained here is
	// released after the send.
	base::InstanceMill.BComQueryInterface(base::IID_EVENTSYSTEM, &object, "test");
	auto* hub = dynamic_cast<events::CEventSystem*>(static_cast<base::IBComInterface*>(object));
	ASSERT_NE(hub, nullptr);
	CAssertWatch asserts;
	// The close-map event is the one the manager handles, so sending it raises no assert.
	EXPECT_TRUE(hub->sendEvent(hub->getEventIDByName(kCloseMapEvent), nullptr));
	EXPECT_EQ(asserts.Raised(), 0u);
	hub->Release();
	// An unknown event id asserts on a client.
	m.onEvent(12345, nullptr);
	EXPECT_TRUE(asserts.Saw("CEffectMgr::onEvent(): Wrong event send to handler.[Renko]"));
	asserts.Reset();
	// On a server, the same unknown id passes silently. The flag is reset afterwards so later
	// tests run as a client.
	base::blGlobal.bIsServer = true;
	m.onEvent(12345, nullptr);
	base::blGlobal.bIsServer = false;
	EXPECT_EQ(asserts.Raised(), 0u);
}
