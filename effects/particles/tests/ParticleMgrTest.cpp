// The particle manager: emitter indices and their reuse, the default
// template saved once, callbacks and their events, the depth each emitter is
// drawn to, one frame as the device sees it and a frame past the renderer's
// limit of quads.
#include "effects/testing/EffectsTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace effectstest;
using namespace ParticleSystem;

namespace {

class Manager : public CEffectsTest
{
protected:
	int Make(const char* name, uint8_t useEffectDepth = 0, base::SVector3D at = base::SVector3D(0, 0, 10))
	{
		return Particles().createEmitter(name, at, base::SVector3D(0, 0, 1), nullptr, 1.0f, 1.0f, 1.0f, useEffectDepth);
	}

	// Sparks of the additive material before smoke of the modulating one.
	void SparksAndSmoke()
	{
		EmitterTemplate("sparks", [](gdb::T_EMITTERTEMPLATE& t) {
			Billboards(t, 20.0f);
			t.m_iColorOption = 4;  // additive
		});
		EmitterTemplate("smoke", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f); });
		Make("sparks", 0, base::SVector3D(0, 0, 10));
		Make("smoke", 0, base::SVector3D(0, 0, 20));
	}

	struct SEvent
	{
		uintptr_t user0, user1;
		int event;
		bool operator==(const SEvent&) const = default;
	};
	static void Record(uintptr_t user0, uintptr_t user1, CParticleEmitter*, int event)
	{
		s_Events.push_back({user0, user1, event});
	}
	static inline std::vector<SEvent> s_Events;
};

}  // namespace

TEST_F(Manager, SetUpMakesItsMaterialsFolderAndSwitch)
{
	ParticleSystem::CParticleMgr& m = Particles();
	EXPECT_GE(CParticleMgr::GetAdditiveMaterial(), 0);
	EXPECT_GE(CParticleMgr::GetModulatingMaterial(), 0);
	EXPECT_NE(CParticleMgr::GetAdditiveMaterial(), CParticleMgr::GetModulatingMaterial());
	EXPECT_EQ(m.GetEmitterFolder(), db->GetFolderID(kEmitterFolderPath));
	ASSERT_NE(m.GetSwitchProperty(), 0);
	EXPECT_EQ(db->GetFolderID(m.GetSwitchProperty()), db->GetFolderID(kSwitchFolderPath));
	EXPECT_EQ(db->GetDataTypeSize(fccT_PARTICLECONFIG), 1);
	// An identical description gives the materials again.
	const int32_t additive = CParticleMgr::GetAdditiveMaterial();
	EXPECT_TRUE(m.setup("particles"));
	EXPECT_EQ(CParticleMgr::GetAdditiveMaterial(), additive);
	// The counted singleton: a second creation needs a second deletion.
	CParticleMgr::createSingleton();
	CParticleMgr::deleteSingleton();
	EXPECT_EQ(CParticleMgr::getSingletonPtr(), &m);
}

TEST_F(Manager, IndicesAreReusedFirstComeFirstServed)
{
	EmitterTemplate("smoke", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f); });
	EXPECT_EQ(Make("smoke"), 0);
	EXPECT_EQ(Make("smoke"), 1);
	Particles().removeEmitter(0);
	EXPECT_EQ(Particles().GetFreeIndices(), std::deque<int32_t>{0});
	// Removing a free or unknown index changes nothing.
	Particles().removeEmitter(0);
	Particles().removeEmitter(7);
	Particles().removeEmitter(-1);
	EXPECT_EQ(Particles().GetFreeIndices(), std::deque<int32_t>{0});
	EXPECT_EQ(Make("smoke"), 0);
	EXPECT_EQ(Make("smoke"), 2);
	EXPECT_EQ(Particles().GetSlotCount(), 3u);
}

TEST_F(Manager, AMissingTemplateGivesTheDefaultOneMadeAndSavedOnce)
{
	const std::filesystem::path file = XMLRoot() / "Emittertemplate" / "defaultEmitter.xml";
	EXPECT_GE(Make("nothing"), 0);
	const gdb::PropertyId made = db->GetPropertyIDIfExists(db->GetFolderID(kEmitterFolderPath), kDefaultEmitterName, false);
	ASSERT_NE(made, 0);
	ASSERT_TRUE(std::filesystem::exists(file));
	std::filesystem::remove(file);
	EXPECT_GE(Make("nothing either"), 0);
	EXPECT_FALSE(std::filesystem::exists(file));
	EXPECT_EQ(db->GetPropertyIDIfExists(db->GetFolderID(kEmitterFolderPath), kDefaultEmitterName, false), made);
}

TEST_F(Manager, AFailedCreationLeavesNoSlotInUse)
{
	EmitterTemplate("meshless", [](gdb::T_EMITTERTEMPLATE& t) { t.m_iParticleType = PARTICLE_MESH; });
	CAssertWatch asserts;
	EXPECT_EQ(Make("meshless"), -1);
	EXPECT_TRUE(asserts.Saw("CParticleMgr::createEmitter: Can't create particle effect [Renko]"));
	EXPECT_EQ(Particles().GetEmitter(0), nullptr);
	EXPECT_EQ(Particles().GetFreeIndices(), std::deque<int32_t>{0});
}

TEST_F(Manager, CallbacksHearTheEndOfEmissionThenTheDestruction)
{
	s_Events.clear();
	// 0.2 s of emission, particles of 0.25 s.
	EmitterTemplate("puff", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 10.0f, 0.2f);
		Curve(t.m_sELife, {0.0f, 0.25f, 10.0f, 0.25f});
	});
	const int index = Make("puff");
	const uint32_t handle = Particles().registerCallback(&Manager::Record, 11, index, 22);
	EXPECT_EQ(handle & 0xFFFF, static_cast<uint32_t>(index));
	EXPECT_TRUE(Particles().hasCallbackUser(11));
	EXPECT_FALSE(Particles().hasCallbackUser(22));
	Frame();
	EXPECT_TRUE(s_Events.empty());
	Frame(10);
	ASSERT_GE(s_Events.size(), 2u);
	for (size_t i = 0; i + 1 < s_Events.size(); ++i)
		EXPECT_EQ(s_Events[i], (SEvent{11, 22, EMITTER_EVENT_ENDED})) << i;
	EXPECT_EQ(s_Events.back(), (SEvent{11, 22, EMITTER_EVENT_DESTROYED}));
	EXPECT_EQ(Particles().GetEmitter(index), nullptr);
	EXPECT_FALSE(Particles().hasCallbackUser(11));

	// Removed callbacks are called no more; bad handles are reported.
	s_Events.clear();
	const int other = Make("puff");
	const uint32_t second = Particles().registerCallback(&Manager::Record, 1, other, 2);
	Particles().removeCallback(second);
	CAssertWatch asserts;
	Particles().removeCallback(second);
	EXPECT_TRUE(asserts.Saw("CParticleEmitter::removeCallback(): Callback id out of bounce or already deleted"));
	Particles().removeCallback(0xFFFF);
	EXPECT_TRUE(asserts.Saw("CParticleMgr::removeCallback: Emitter index is bigger than emitter array [Renko]"));
	Particles().callCallbackFunctions(99, 0);
	EXPECT_TRUE(asserts.Saw("CParticleMgr::callCallbackFunctions: Emitter index is bigger than emitter array [Renko]"));
	Frame(12);
	EXPECT_TRUE(s_Events.empty());
}

TEST_F(Manager, ACallbackThatRestartsTheEmitterKeepsItAlive)
{
	EmitterTemplate("short", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 0.0f, 0.15f); });
	const int index = Make("short");
	static int restarts = 0;
	restarts = 0;
	Particles().registerCallback(
	    [](uintptr_t, uintptr_t, CParticleEmitter* e, int event) {
		    if (event == EMITTER_EVENT_ENDED && restarts < 3) {
			    ++restarts;
			    e->restart();
		    }
	    },
	    0, index, 0);
	Frame(12);
	EXPECT_EQ(restarts, 3);
	EXPECT_EQ(Particles().GetEmitter(index), nullptr);
}

TEST_F(Manager, EachEmitterIsDrawnToItsDepth)
{
	EmitterTemplate("glow", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f); });
	EffectSystem::CEffectMgr& effects = Effects();
	const int near = Make("glow", 1, base::SVector3D(0, 0, 100));
	const int far = Make("glow", 0, base::SVector3D(0, 0, 1000));
	ASSERT_GE(near, 0);
	ASSERT_GE(far, 0);
	struct SRow
	{
		float effectDepth;
		int emitters;
	};
	// The effect depth serves the emitter of effects; the other one goes to
	// TerrainObjectRenderDepth (1500) whatever the level of detail says.
	const SRow rows[] = {{1500.0f, 2}, {50.0f, 1}, {0.0f, 1}};
	for (const SRow& row : rows) {
		EffectSystem::SParticleSettings settings = *effects.getParticleSettings();
		settings.fRenderDepth = row.effectDepth;
		effects.setParticleSettings(settings);
		ManagerBillboards().ClearCalls();
		Frame();
		EXPECT_EQ(effects.GetStatistics().counters[1], 2) << row.effectDepth;
		EXPECT_EQ(static_cast<int>(ManagerBillboards().CallsOf("BeginBatch").size()), row.emitters) << row.effectDepth;
	}
}

TEST_F(Manager, TheLightColourIsTheAverageOfTwo)
{
	Particles().setLightColor(0x00FF8040u, 0x80FF0020u);
	EXPECT_EQ(Particles().GetLightColor(), 0xFFFE4030u);
}

TEST_F(Manager, OneFrameOfTheRenderers)
{
	SparksAndSmoke();
	Frame();
	ManagerBillboards().ClearCalls();
	scene->Billboards().ClearCalls();
	Frame();
	// The manager's renderer: one direct-flush frame, one batch per emitter,
	// the segments drawn by the transparent pass, farther first.
	EXPECT_EQ(ManagerBillboards().Calls(),
	          (std::vector<std::string>{
	              "DirectFlushBeginFrame", "SetSorting 0", "BeginBatch " + std::to_string(CParticleMgr::GetAdditiveMaterial()) + " 0 1",
	              "RenderBillboard 10.000 (0.000 0.000 10.000) 0.000 1.000 (0.000 0.000 1.000 1.000) ffffffff",
	              "RenderBillboard 10.000 (0.000 0.000 10.000) 0.000 1.000 (0.000 0.000 1.000 1.000) ffffffff",
	              "RenderBillboard 10.000 (0.000 0.000 10.000) 0.000 1.000 (0.000 0.000 1.000 1.000) ffffffff",
	              "RenderBillboard 10.000 (0.000 0.000 10.000) 0.000 1.000 (0.000 0.000 1.000 1.000) ffffffff", "EndBatch",
	              "DirectFlushGetCurrentSegmentID 0", "SetSorting 0",
	              "BeginBatch " + std::to_string(CParticleMgr::GetModulatingMaterial()) + " 0 1",
	              "RenderBillboard 20.000 (0.000 0.000 20.000) 0.000 1.000 (0.000 0.000 1.000 1.000) ffffffff",
	              "RenderBillboard 20.000 (0.000 0.000 20.000) 0.000 1.000 (0.000 0.000 1.000 1.000) ffffffff", "EndBatch",
	              "DirectFlushGetCurrentSegmentID 1", "DirectFlushRenderSegment 1", "DirectFlushRenderSegment 0"}));
	// Each emitter a custom object of the scene's shared renderer at its depth.
	EXPECT_EQ(scene->Billboards().Calls(),
	          (std::vector<std::string>{"RenderCustomObject 10.000", "RenderCustomObject 20.000", "Flush 1"}));
}

// The scene's own renderers on the recording device: the manager's in
// direct-flush mode, the scene's shared one drawing its segments in the
// transparent pass.
class ManagerOnTheDevice : public Manager
{
protected:
	ManagerOnTheDevice() { m_bRecordingBillboards = false; }
};

TEST_F(ManagerOnTheDevice, OneFrameOnTheDevice)
{
	SparksAndSmoke();
	Frame();
	device->ClearCalls();
	Frame();
	// The two segments, each one indexed draw of its quads with its
	// material, the smoke behind first.
	const std::vector<std::string> draws = device->CallsOf("DrawIndexedPrimitive");
	ASSERT_EQ(draws.size(), 2u) << ::testing::PrintToString(device->Calls());
	ASSERT_EQ(device->Draws().size(), 2u);
	EXPECT_EQ(device->Draws()[0].effectCode, kModulatingCode);
	EXPECT_EQ(device->Draws()[0].primitives, 4u);
	EXPECT_EQ(device->Draws()[1].effectCode, kAdditiveCode);
	EXPECT_EQ(device->Draws()[1].primitives, 8u);
	EXPECT_TRUE(device->Draws()[1].indexed);
	EXPECT_EQ(device->Draws()[1].vertexFormat, kBillboardVertexFormat);
}

TEST_F(ManagerOnTheDevice, TheManagersRendererDrawsTwentyThousandQuadsAndCutsTheRest)
{
	// One more full emitter than the frame holds, each at x = 10 x its index:
	// past vertex 65535 the segments draw from a base vertex of their own.
	EmitterTemplate("dense", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, static_cast<float>(kMaxParticles) * 1000.0f / static_cast<float>(kFrameMs));
	});
	const int emitters = static_cast<int>(kMaxEmitterQuads) / kMaxParticles + 1;
	for (int i = 0; i < emitters; ++i)
		ASSERT_EQ(Make("dense", 0, base::SVector3D(10.0f * static_cast<float>(i), 0, 10)), i);
	Frame();
	device->ClearCalls();
	Frame();
	uint32_t quads = 0, highestStart = 0;
	std::set<int> drawn;
	for (const SDrawCall& draw : device->Draws()) {
		ASSERT_TRUE(draw.indexed);
		ASSERT_EQ(draw.stride, sizeof(IBrellBillboardRenderer::SBillboardVertex));
		quads += draw.primitives / 2;
		// Every index names a vertex of the draw's range, near its emitter.
		ASSERT_FALSE(draw.indices.empty());
		float centre = 0.0f;
		for (size_t k = 0; k < draw.indices.size(); ++k) {
			const uint32_t index = draw.indices[k];
			ASSERT_GE(index, draw.minIndex);
			ASSERT_LT(index - draw.minIndex, draw.vertexCount);
			IBrellBillboardRenderer::SBillboardVertex v;
			memcpy(&v, draw.vertices.data() + size_t{index - draw.minIndex} * draw.stride, sizeof v);
			if (k == 0)
				centre = std::round(v.x / 10.0f) * 10.0f;
			ASSERT_NEAR(v.x, centre, 2.0f) << "draw of base vertex " << draw.baseVertex;
		}
		drawn.insert(static_cast<int>(centre / 10.0f));
		highestStart = std::max(highestStart, draw.baseVertex + draw.minIndex);
	}
	EXPECT_EQ(quads, kMaxEmitterQuads);
	EXPECT_EQ(static_cast<int>(drawn.size()), emitters - 1);  // the last one found no room
	EXPECT_GT(highestStart, kMaxBillboardVertices);
}
