// Particles: colour and opacity from the curves, texture frames, the flat
// quad's vertices, mesh particles and their scene objects, and splitting on
// contact with its sound.
#include "effects/testing/EffectsTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

using namespace effectstest;
using namespace ParticleSystem;

namespace {

// Used as the view matrix in every render call here, so positions reach the renderer unchanged and
// a particle's z is what meets the depth argument: z 50 against a depth of 50 is not drawn,
// against 51 it is.
const base::_SMatrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

// m_Emitter holds the only emitter, so each Emitter call destroys the one an earlier call
// returned, and that earlier reference must not be used afterwards.
class Particle : public CEffectsTest
{
protected:
	// A billboard emitter of the template, made without the manager.
	CParticleEmitter& Emitter(const std::function<void(gdb::T_EMITTERTEMPLATE&)>& fill)
	{
		// Every call names its template "curves"; Billboards runs before the test's fill, so the
		// fill can override any field Billboards set.
		const gdb::PropertyId id = EmitterTemplate("curves", [&](gdb::T_EMITTERTEMPLATE& t) {
			Billboards(t, 0.0f);
			fill(t);
		});
		m_Emitter = std::make_unique<CParticleEmitter>();
		EXPECT_TRUE(m_Emitter->create(SEmitterDesc{id, {}, {1, 0, 0}, nullptr, 1, 1, 1, false}));
		return *m_Emitter;
	}
	// Every other field stays zero. A light of all ones leaves the colour unscaled, while
	// 0xFF808080 scales each colour byte by 128/255, truncated: 0x9F becomes 0x4F, 0x8F becomes
	// 0x47 and 0x7F becomes 0x3F.
	static SParticleEnv Env(uint32_t options, uint32_t light = 0xFFFFFFFFu)
	{
		SParticleEnv env = {};
		env.colourOptions = options;
		env.lightColour = light;
		env.killRadiusSq = kNoPhysicsKillRadiusSq;
		return env;
	}
	// life equals totalLife, so a particle starts at normalised age 0; one update of 1.0 on a life
	// of 2 brings it to age 0.5, the age the colour table is given at.
	static SParticleSpawn Spawn(float life, float size = 1.0f)
	{
		SParticleSpawn s = {};
		s.life = s.totalLife = life;
		s.baseSize = s.size = size;
		s.colour = 0xFFFFFFFFu;
		return s;
	}

	std::unique_ptr<CParticleEmitter> m_Emitter;
};

}  // namespace

TEST_F(Particle, ColourAndOpacityOverTheNormalisedAge)
{
	struct SRow
	{
		const char* name;
		uint32_t options;
		float alpha;       // the alpha curve's value
		uint32_t light;
		uint32_t colour;   // at age 0.5
	};
	const SRow rows[] = {
	    {"alpha curve", kColourOptionAlpha, 0.5f, 0xFFFFFFFFu, 0x7FFFFFFFu},
	    {"alpha 1.5 is 255", kColourOptionAlpha, 1.5f, 0xFFFFFFFFu, 0xFFFFFFFFu},
	    {"negative alpha is 0", kColourOptionAlpha, -2.0f, 0xFFFFFFFFu, 0x00FFFFFFu},
	    // The colour line alone leaves alpha 0.
	    {"colour alone", kColourOptionColour, 1.0f, 0xFFFFFFFFu, 0x009F8F7Fu},
	    {"colour under a light", kColourOptionColour | kColourOptionAlpha, 1.0f, 0xFF808080u, 0xFF4F473Fu},
	    {"neither", 0, 1.0f, 0xFFFFFFFFu, 0xFFFFFFFFu},
	};
	for (const SRow& row : rows) {
		CParticleEmitter& e = Emitter([&](gdb::T_EMITTERTEMPLATE& t) {
			// Both points of the alpha curve carry row.alpha, so the curve is flat. At age 0.5,
			// 0.5 x 255 = 127.5 truncates to 0x7F, 1.5 clamps to 0xFF and -2 clamps to 0.
			Curve(t.m_sPAlpha, {0.0f, row.alpha, 1.0f, row.alpha});
			t.m_sPColor.count = 1;
			t.m_sPColor.values[0] = {1.0f, 0x00402000u};
		});
		CBillBoardParticle p;
		ASSERT_TRUE(p.init(Spawn(2.0f), &e));
		float distanceSq = 0.0f;
		// update returns true while the particle lives, and it must still be alive at half its
		// life for its colour to be read.
		ASSERT_TRUE(p.update(1.0f, Env(row.options, row.light), distanceSq)) << row.name;
		EXPECT_EQ(p.colour, row.colour) << row.name << std::hex << " " << p.colour;
	}
}

TEST_F(Particle, TheTextureFrameRunsAlongU)
{
	struct SRow
	{
		uint32_t frames;
		float x, width, y;
		float life;   // of 10
		float tu, tv;
	};
	// Frames step along u from texRect x by the width: a full life of 10 gives frame 0 (u 0), and
	// an empty life gives the last of 4 frames (0 + 3 x 0.25 = 0.75).
	const SRow rows[] = {
	    // trunc((1 - 0.51) x 4) = 1.
	    {4, 0.0f, 0.25f, 0.0f, 5.0f, 0.25f, 0.0f},
	    {4, 0.0f, 0.25f, 0.0f, 10.0f, 0.0f, 0.0f},
	    {4, 0.0f, 0.25f, 0.0f, 0.0f, 0.75f, 0.0f},
	    // Past the right edge the frames go on one row lower.
	    {8, 0.5f, 0.25f, 0.0f, 2.0f, 0.0f, 2.0f},
	};
	for (const SRow& row : rows) {
		CBillBoardParticle p;
		p.init(Spawn(10.0f), nullptr);
		p.life = row.life;
		p.frames = row.frames;
		p.texRect[0] = row.x;
		p.texRect[1] = row.y;
		p.texRect[2] = row.width;
		p.texRect[3] = 0.5f;
		p.position = base::SVector3D(0, 0, 10);
		CRecordingBillboardRenderer renderer;
		renderer.BeginBatch(1, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
		p.render(&kIdentity, nullptr, 100.0f, 0.0f, &renderer);
		ASSERT_EQ(renderer.Faces().size(), 1u) << row.frames << " " << row.life;
		EXPECT_NEAR(renderer.Faces()[0].v[0].u, row.tu, 1e-5f) << row.frames << " " << row.life;
		EXPECT_NEAR(renderer.Faces()[0].v[0].v, row.tv, 1e-5f) << row.frames << " " << row.life;
		// Vertex 2 is the opposite corner, at u plus the frame width and v plus the rect height of
		// 0.5.
		EXPECT_NEAR(renderer.Faces()[0].v[2].u, row.tu + row.width, 1e-5f);
		EXPECT_NEAR(renderer.Faces()[0].v[2].v, row.tv + 0.5f, 1e-5f);
	}
}

TEST_F(Particle, BillboardsBeyondTheDepthAreNotDrawnAndTurnWithTheirSpin)
{
	CBillBoardParticle p;
	p.init(Spawn(10.0f, 2.0f), nullptr);
	p.position = base::SVector3D(1, 2, 50);
	p.spin = base::SVector3D(2.0f, 0, 0);
	p.texRect[2] = p.texRect[3] = 1.0f;
	CRecordingBillboardRenderer renderer;
	renderer.BeginBatch(1, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
	// With spin.x 2, the 0.5 argument gives the rotation of 1 checked below (2 x 0.5).
	p.render(&kIdentity, nullptr, 50.0f, 0.5f, &renderer);
	EXPECT_TRUE(renderer.Faces().empty());
	p.render(&kIdentity, nullptr, 51.0f, 0.5f, &renderer);
	EXPECT_FLOAT_EQ(p.rotation, 1.0f);
	ASSERT_EQ(renderer.CallsOf("RenderBillboard").size(), 1u);
	// The record carries the position unchanged, the size 2 and white colour from Spawn, and the
	// full texture rect.
	EXPECT_EQ(renderer.CallsOf("RenderBillboard")[0],
	          "RenderBillboard 50.000 (1.000 2.000 50.000) 1.000 2.000 (0.000 0.000 1.000 1.000) ffffffff");
}

// A recording renderer whose depth has no row: particles ask it point by point.
class CPointDepthRenderer : public CRecordingBillboardRenderer
{
public:
	// With no row available, RenderPool takes its per-point path, and the pool test holds that
	// path to the same output as the row path.
	bool GetDepthRow(base::SVector4D&) override { return false; }
};

TEST_F(Particle, APoolOfBillboardsDrawsAsEachParticleDrawnAlone)
{
	// More than one run of quads; every fifth beyond the depth, every third
	// spinning, frames along the atlas.
	const auto pool = [](std::vector<std::unique_ptr<CBillBoardParticle>>& owned) {
		std::vector<IParticle*> out;
		// The particles at i = 0, 5, ..., 145 are the 30 placed at z 80, beyond the depth of 50,
		// so 150 - 30 = 120 faces are expected.
		for (int i = 0; i < 150; ++i) {
			auto p = std::make_unique<CBillBoardParticle>();
			p->init(Spawn(10.0f, 0.5f + 0.01f * static_cast<float>(i)), nullptr);
			// Life runs from 10 down to 10 - 0.05 x 149 = 2.55, so the particles cover different
			// atlas frames; the low colour byte i tells the faces apart.
			p->life = 10.0f - 0.05f * static_cast<float>(i);
			p->frames = 4;
			p->texRect[2] = 0.25f;
			p->texRect[3] = 0.5f;
			p->position = base::SVector3D(0.1f * static_cast<float>(i), 1.0f, i % 5 == 0 ? 80.0f : 40.0f);
			p->spin = base::SVector3D(i % 3 == 0 ? 1.5f : 0.0f, 0, 0);
			p->colour = 0xFF000000u | static_cast<uint32_t>(i);
			out.push_back(p.get());
			owned.push_back(std::move(p));
		}
		return out;
	};
	// Rendering changes rotation, so each run gets a fresh pool. singleOwned keeps the particles
	// drawn one by one so their rotations can be compared after each pooled run.
	std::vector<std::unique_ptr<CBillBoardParticle>> singleOwned;
	const std::vector<IParticle*> single = pool(singleOwned);
	CRecordingBillboardRenderer alone;
	alone.BeginBatch(1, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
	for (IParticle* p : single)
		p->render(&kIdentity, nullptr, 50.0f, 0.25f, &alone);
	alone.EndBatch();
	ASSERT_EQ(alone.Faces().size(), 120u);

	CRecordingBillboardRenderer rowDepth;
	CPointDepthRenderer pointDepth;
	for (CRecordingBillboardRenderer* renderer : {&rowDepth, static_cast<CRecordingBillboardRenderer*>(&pointDepth)}) {
		std::vector<std::unique_ptr<CBillBoardParticle>> owned;
		const std::vector<IParticle*> batched = pool(owned);
		renderer->BeginBatch(1, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
		CBillBoardParticle::RenderPool(batched.data(), static_cast<int>(batched.size()), &kIdentity, 50.0f, 0.25f,
		                               renderer);
		renderer->EndBatch();
		EXPECT_EQ(renderer->Calls(), alone.Calls());
		ASSERT_EQ(renderer->Faces().size(), alone.Faces().size());
		// memcmp requires the faces to match byte for byte, not merely within a tolerance.
		EXPECT_EQ(std::memcmp(renderer->Faces().data(), alone.Faces().data(), alone.Faces().size_bytes()), 0);
		for (size_t i = 0; i < batched.size(); ++i)
			EXPECT_EQ(static_cast<CBillBoardParticle*>(batched[i])->rotation, singleOwned[i]->rotation) << i;
	}
}

TEST_F(Particle, AFlatParticleLiesOnTheHorizontalPlane)
{
	CFlatBillBoardParticle p;
	p.init(Spawn(10.0f, 0.5f), nullptr);
	p.frames = 1;
	p.texRect[2] = 0.25f;
	p.texRect[3] = 0.5f;
	p.position = base::SVector3D(1, 2, 3);
	p.colour = 0x80112233u;
	CRecordingBillboardRenderer renderer;
	renderer.BeginBatch(1, nullptr, IBrellBillboardRenderer::EBillboardFaceType_Quad);
	p.render(&kIdentity, nullptr, 100.0f, 0.0f, &renderer);
	ASSERT_EQ(renderer.Faces().size(), 1u);
	const auto& v = renderer.Faces()[0].v;
	// With position (1, 2, 3) and size 0.5, the corners lie at x 1 ± 0.5 and z 3 ± 0.5, in the
	// order (-,-), (-,+), (+,+), (+,-). y stays at 2, u spans the width 0.25, v spans the height
	// 0.5, and the colour passes through untouched.
	const float expected[4][4] = {
	    {0.5f, 2.5f, 0.0f, 0.0f}, {0.5f, 3.5f, 0.0f, 0.5f}, {1.5f, 3.5f, 0.25f, 0.5f}, {1.5f, 2.5f, 0.25f, 0.0f}};
	for (int i = 0; i < 4; ++i) {
		EXPECT_FLOAT_EQ(v[i].x, expected[i][0]) << i;
		EXPECT_FLOAT_EQ(v[i].y, 2.0f) << i;
		EXPECT_FLOAT_EQ(v[i].z, expected[i][1]) << i;
		EXPECT_FLOAT_EQ(v[i].u, expected[i][2]) << i;
		EXPECT_FLOAT_EQ(v[i].v, expected[i][3]) << i;
		EXPECT_EQ(v[i].colour, 0x80112233u) << i;
	}
}

TEST_F(Particle, AMeshParticleShowsItsSceneObjectAndDeletesItWhenItLeaves)
{
	const gdb::FolderId meshes = db->CreateFolderBranch(kMeshFolderPath);
	db->CreateFolderBranch(kSceneFolderPath);
	// Only "rock" is made under the mesh folder, so create with "pebble" finds no mesh, asserts
	// and returns false.
	const gdb::PropertyId mesh = db->CreateProperty(meshes, "rock", gdb::fccT_RSC, 1);
	CParticleEmitter& e = Emitter([](gdb::T_EMITTERTEMPLATE&) {});
	C3DParticle p;
	CAssertWatch asserts;
	EXPECT_FALSE(p.create(Spawn(5.0f), "pebble", nullptr, &e));
	EXPECT_TRUE(asserts.Saw("C3DParticle::create(): Cannot find mesh pebble"));

	SParticleSpawn spawn = Spawn(5.0f, 0.02f);
	spawn.position = base::SVector3D(1, 0, 0);
	spawn.velocity = base::SVector3D(10, 0, 0);
	// The scene offset is added to the record's position, so local x 1 becomes 101. Each update of
	// 0.1 at velocity 10 then moves it one unit, from 101 to 102.
	scene->SetSceneOffset(base::SVector3D(100, 0, 0));
	ASSERT_TRUE(p.create(spawn, "rock", nullptr, &e));
	const gdb::PropertyId object = p.GetSceneObject();
	ASSERT_NE(object, 0);
	EXPECT_STREQ(db->GetPropertyName(object), "3DParticle");
	// Reads the property data anew on each call, so later checks see what update wrote.
	auto record = [&] { return *static_cast<const gdb::T_SGP3DOBJECT*>(db->GetPropertyData(object, nullptr)); };
	EXPECT_EQ(record().MeshID, mesh);
	EXPECT_EQ(record().flags & kParticleObjectFlag, kParticleObjectFlag);
	EXPECT_DOUBLE_EQ(record().Position.x, 101.0);
	EXPECT_FLOAT_EQ(record().Scale.x, 2.0f);  // size over the extent of 0.01

	float distanceSq = 0.0f;
	EXPECT_TRUE(p.update(0.1f, Env(kColourOptionAlpha), distanceSq));
	EXPECT_DOUBLE_EQ(record().Position.x, 102.0);
	EXPECT_FLOAT_EQ(record().opacity, 0.0f);  // no alpha curve
	EXPECT_TRUE(p.update(0.1f, Env(0), distanceSq));
	// At 3 units it is still in; beyond, the object goes in the same update.
	EXPECT_TRUE(p.update(0.1f, Env(0), distanceSq));
	EXPECT_TRUE(db->PropertyExists(object));
	// The fourth update is the first to return false; within it the scene object is deleted and
	// the particle's id is reset to 0.
	EXPECT_FALSE(p.update(0.1f, Env(0), distanceSq));
	EXPECT_FALSE(db->PropertyExists(object));
	EXPECT_EQ(p.GetSceneObject(), 0);
}

TEST_F(Particle, ASplitMakesAtMostItsCountOfChildrenEachWithOneSplitFewer)
{
	CParticleEmitter& e = Emitter([](gdb::T_EMITTERTEMPLATE& t) { snprintf(t.Sound, sizeof t.Sound, "crash"); });
	// Four contacts at x 0 to 3, each with the normal +y.
	dContact contacts[4] = {};
	for (int i = 0; i < 4; ++i) {
		contacts[i].geom.pos[0] = static_cast<dReal>(i);
		contacts[i].geom.normal[1] = 1.0;
	}
	// A seed whose first number is the largest: (32767 x 4) / 32767 would be 4.
	uint32_t seed = 0;
	for (;; ++seed) {
		base::SeedEngineRand(seed);
		if (base::EngineRand() == base::kEngineRandMax)
			break;
	}
	struct SRow
	{
		uint16_t splitCount;
		int contacts;
		int previous;
		size_t children;
		bool sound;
	};
	const SRow rows[] = {
	    {3, 4, 0, 3, true},  // 4 would not end: at most 3
	    {3, 2, 0, 2, true},  // at most the contacts
	    {3, 2, 1, 2, false}, // a contact that goes on makes no sound
	    {0, 2, 0, 0, true},  // no splits left: the particle lives on
	};
	for (const SRow& row : rows) {
		CBillBoardParticle p;
		p.init(Spawn(4.0f, 3.0f), &e);
		p.life = 1.5f;
		p.velocity = base::SVector3D(3, 0, 4);
		p.splitCount = row.splitCount;
		p.position = base::SVector3D(7, 8, 9);
		sound->ClearCalls();
		// The emitter's spawn queue grows across rows, so each row counts only the requests it
		// added.
		const size_t queued = e.GetSpawnRequestCount();
		// Reseeding on every row gives each row the same, largest, first random number.
		base::SeedEngineRand(seed);
		p.OnContact(nullptr, row.previous, row.contacts, contacts);
		EXPECT_EQ(e.GetSpawnRequestCount() - queued, row.children) << row.splitCount << " " << row.contacts;
		// One sound is played per contact event; a previous count above 0 plays none. The prefix
		// check covers the template's sound "crash" and the parent's position 7 8 9.
		EXPECT_EQ(sound->Calls().size(), row.sound ? 1u : 0u);
		if (row.sound) {
			EXPECT_EQ(sound->Calls()[0].rfind("Play3DByName crash 7 8 9", 0), 0u) << sound->Calls()[0];
		}
		// A split ends the parent by setting its life to 0; with no splits left, its life stays at
		// 1.5.
		EXPECT_FLOAT_EQ(p.life, row.splitCount ? 0.0f : 1.5f);
	}
	// The children of the second row: at the contacts, along their normals at
	// the parent's speed, twice its remaining life, a share of its size.
	e.update(0xFFFFFFFF);
	ASSERT_GE(e.GetLiveCount(), 5);
	// Index 3 follows the first row's three children. It sits at contact 0 (x 0), moves along +y
	// at |(3, 0, 4)| = 5, and has a total life of 2 x 1.5 = 3.
	const IParticle* child = e.GetParticle(3);
	EXPECT_EQ(child->splitCount, 1);
	EXPECT_FLOAT_EQ(child->position.x, 0.0f);
	EXPECT_FLOAT_EQ(child->velocity.y, 5.0f);
	EXPECT_FLOAT_EQ(child->totalLife, 3.0f);
	EXPECT_GE(child->baseSize, 1.0f);
	EXPECT_LE(child->baseSize, 2.0f);
}
