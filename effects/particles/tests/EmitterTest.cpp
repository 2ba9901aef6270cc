// Particle emitters: emission in bursts and over curves, the pool of 200 and
// the spawn queue, frozen time out of view, inactive emitters, the kill
// radius, stopping and restarting, and templates from mods.
#include "effects/testing/EffectsTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>

using namespace effectstest;
using namespace ParticleSystem;

namespace {

class Emitters : public CEffectsTest
{
protected:
	// An emitter of the manager at the origin looking along x.
	CParticleEmitter* Make(const char* name, SEmitterTransform* transform = nullptr)
	{
		const int index = Particles().createEmitter(name, base::SVector3D(0, 0, 0), base::SVector3D(1, 0, 0), transform,
		                                            1.0f, 1.0f, 1.0f, 0);
		return index < 0 ? nullptr : Particles().GetEmitter(index);
	}
	// A burst: the transform's emission factor holds the count's bits.
	static void Burst(SEmitterTransform& t, uint32_t count)
	{
		t.burstMode = 1;
		memcpy(&t.emitFactor, &count, sizeof count);
	}
	// A transform that outlives the manager (which goes after the test).
	SEmitterTransform& Transform()
	{
		SEmitterTransform& t = m_Transforms.emplace_back();
		t.direction = base::SVector3D(1, 0, 0);
		t.emitFactor = t.sizeFactor = t.timeFactor = 1.0f;
		return t;
	}

	std::deque<SEmitterTransform> m_Transforms;
};

}  // namespace

TEST_F(Emitters, ABurstOfTenAtTheNextVisibleUpdateThenNone)
{
	EmitterTemplate("burst", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 0.0f); });
	SEmitterTransform& transform = Transform();
	Burst(transform, 10);
	CParticleEmitter* e = Make("burst", &transform);
	ASSERT_NE(e, nullptr);
	EXPECT_EQ(transform.refCount, 1);
	Frame();
	EXPECT_EQ(e->GetLiveCount(), 10);
	uint32_t left = 1;
	memcpy(&left, &transform.emitFactor, sizeof left);
	EXPECT_EQ(left, 0u);
	Frame(3);
	EXPECT_EQ(e->GetLiveCount(), 10);
	Particles().removeEmitter(0);
	EXPECT_EQ(transform.refCount, 0);
}

TEST_F(Emitters, EmissionFollowsTheRateAndPausesWhileTheSizeCurveGivesNothing)
{
	// 10 per second; the size curve ends at 0.45 s (its value holds for the
	// frame that began before that).
	EmitterTemplate("short", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 10.0f);
		Curve(t.m_sESize, {0.0f, 1.0f, 0.45f, 1.0f});
	});
	CParticleEmitter* e = Make("short");
	ASSERT_NE(e, nullptr);
	Frame(5);
	EXPECT_EQ(e->GetLiveCount(), 5);
	Frame(10);
	// The size curve gave 0 from 0.6 s on: no more, while the rate is still 10.
	EXPECT_EQ(e->GetLiveCount(), 5);
	EXPECT_NEAR(e->GetAge(), 1.5f, 1e-4f);
}

TEST_F(Emitters, OutOfViewTwoSecondsThenAgedAndEmittedInOneStep)
{
	EmitterTemplate("rate", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f); });
	CParticleEmitter* e = Make("rate");
	ASSERT_NE(e, nullptr);
	Frame();
	ASSERT_EQ(e->GetLiveCount(), 1);
	const base::SVector3D before = e->GetParticle(0)->position;
	bool visible = false;
	scene->SetVisibility([&](const base::SVector3D&, const base::SVector3D&) { return visible; });
	Frame(20);
	EXPECT_NEAR(e->GetAge(), 0.1f, 1e-5f);
	EXPECT_EQ(e->GetLiveCount(), 1);
	EXPECT_EQ(e->GetParticle(0)->position, before);
	visible = true;
	Frame();
	EXPECT_NEAR(e->GetAge(), 2.2f, 1e-4f);
	EXPECT_EQ(e->GetLiveCount(), 1 + 21);
	EXPECT_NEAR(e->GetParticle(0)->life, 10.0f - 2.1f, 1e-4f);
}

TEST_F(Emitters, TwoHundredLiveAndTheSpawnQueueKeepsItsOrder)
{
	EmitterTemplate("many", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 0.0f); });
	SEmitterTransform& transform = Transform();
	Burst(transform, 250);
	CParticleEmitter* e = Make("many", &transform);
	ASSERT_NE(e, nullptr);
	Frame();
	EXPECT_EQ(e->GetLiveCount(), kMaxParticles);
	EXPECT_EQ(e->GetAllocatedCount(), kMaxParticles);
	SParticleSpawn spawn = {};
	spawn.life = spawn.totalLife = 5.0f;
	for (int i = 0; i < 3; ++i) {
		spawn.position = base::SVector3D(0.5f * static_cast<float>(i + 1), 0, 0);
		e->addSpawnRequest(spawn);
	}
	EXPECT_FALSE(e->emit(spawn));
	Frame();
	EXPECT_EQ(e->GetSpawnRequestCount(), 3u);
	// One place at a time: the queue goes in in its order, into kept objects.
	for (int i = 0; i < 3; ++i) {
		e->GetParticle(kMaxParticles - 1)->life = 0.0f;
		Frame();
		ASSERT_EQ(e->GetLiveCount(), kMaxParticles);
		EXPECT_EQ(e->GetSpawnRequestCount(), static_cast<size_t>(2 - i));
		EXPECT_FLOAT_EQ(e->GetParticle(kMaxParticles - 1)->position.x, 0.5f * static_cast<float>(i + 1)) << i;
	}
	EXPECT_EQ(e->GetAllocatedCount(), kMaxParticles);
}

TEST_F(Emitters, ParticlesBeyondThreeUnitsDieWithoutAPhysicsWorld)
{
	EmitterTemplate("fast", [](gdb::T_EMITTERTEMPLATE& t) {
		Billboards(t, 0.0f);
		t.m_fStartForce = 10.0f;  // one unit per frame
		t.m_fMaxRadius = 100.0f;  // a physics world's radius; not this one's
	});
	SEmitterTransform& transform = Transform();
	Burst(transform, 1);
	CParticleEmitter* e = Make("fast", &transform);
	ASSERT_NE(e, nullptr);
	EXPECT_FLOAT_EQ(e->GetKillRadiusSq(), kNoPhysicsKillRadiusSq);
	Frame(4);
	ASSERT_EQ(e->GetLiveCount(), 1);
	EXPECT_NEAR(e->GetParticle(0)->position.x, 3.0f, 1e-4f);
	Frame();  // at 3 units: still in; moves to 4
	EXPECT_EQ(e->GetLiveCount(), 1);
	Frame();  // at 4 units: out, with 9.4 s of life left
	EXPECT_EQ(e->GetLiveCount(), 0);
}

TEST_F(Emitters, StopRestartAndTheEndOfATemplate)
{
	const gdb::PropertyId id = EmitterTemplate("life", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 10.0f, 1.0f); });
	CParticleEmitter* e = Make("life");
	ASSERT_NE(e, nullptr);
	Frame(2);
	EXPECT_EQ(e->getState(), EMITTER_RUNNING);
	e->stop();
	EXPECT_FLOAT_EQ(e->GetAge(), 1.0f);
	EXPECT_EQ(e->getState(), EMITTER_ENDING);
	e->restart();
	EXPECT_EQ(e->getState(), EMITTER_RUNNING);
	EXPECT_EQ(e->update(0xFFFFFFFF), EMITTER_RUNNING);
	// A template that disappears ends its emitters.
	db->DeleteProperty(id, true);
	EXPECT_EQ(e->update(0xFFFFFFFF), EMITTER_FINISHED);
}

TEST_F(Emitters, ARequestWithoutPhysicsForAPhysicsTemplateIsInactive)
{
	struct SRow
	{
		const char* name;
		uint8_t kind;
		uint8_t usePhysic;
		float lifeTime;
		bool active;
		int state;
	};
	const SRow rows[] = {
	    {"physics", PARTICLE_BILLBOARD, 1, 5.0f, false, EMITTER_RUNNING},
	    {"physics, no life", PARTICLE_BILLBOARD, 1, 0.0f, false, EMITTER_FINISHED},
	    {"mesh", PARTICLE_MESH, 0, 5.0f, false, EMITTER_RUNNING},
	    {"optional physics", PARTICLE_BILLBOARD, 2, 5.0f, true, EMITTER_RUNNING},
	};
	for (const SRow& row : rows) {
		const gdb::PropertyId id = EmitterTemplate(row.name, [&](gdb::T_EMITTERTEMPLATE& t) {
			Billboards(t, 100.0f, row.lifeTime);
			t.m_iParticleType = row.kind;
			t.m_iUsePhysic = row.usePhysic;
			snprintf(t.ParticleMesh, sizeof t.ParticleMesh, "rock");
		});
		CParticleEmitter e;
		const SEmitterDesc desc = {id, {0, 0, 0}, {1, 0, 0}, nullptr, 1.0f, 1.0f, 1.0f, false};
		ASSERT_TRUE(e.create(desc)) << row.name;
		EXPECT_EQ(e.IsActive(), row.active) << row.name;
		for (int i = 0; i < 5; ++i)
			EXPECT_EQ(e.update(0xFFFFFFFF), row.state) << row.name;
		EXPECT_EQ(e.GetLiveCount(), row.active ? 50 : 0) << row.name;
		EXPECT_FLOAT_EQ(e.GetAge(), row.active ? 0.5f : 0.0f) << row.name;
	}
}

TEST_F(Emitters, CreationFailures)
{
	CAssertWatch asserts;
	CParticleEmitter missing;
	EXPECT_FALSE(missing.create(SEmitterDesc{424242, {}, {1, 0, 0}, nullptr, 1, 1, 1, true}));
	EXPECT_TRUE(asserts.Saw("CParticleEmitter::create(): Can't get emitter template"));
	const gdb::PropertyId mesh = EmitterTemplate("meshless", [](gdb::T_EMITTERTEMPLATE& t) {
		t.m_iParticleType = PARTICLE_MESH;
	});
	CParticleEmitter meshless;
	EXPECT_FALSE(meshless.create(SEmitterDesc{mesh, {}, {1, 0, 0}, nullptr, 1, 1, 1, true}));
	EXPECT_TRUE(asserts.Saw("CParticleEmitter::create(): Can't find particle mesh"));
	// Physics asked for and allowed, but there is no local physics.
	const gdb::PropertyId physics = EmitterTemplate("physics", [](gdb::T_EMITTERTEMPLATE& t) { t.m_iUsePhysic = 1; });
	CParticleEmitter world;
	EXPECT_FALSE(world.create(SEmitterDesc{physics, {}, {1, 0, 0}, nullptr, 1, 1, 1, true}));
	EXPECT_TRUE(asserts.Saw("CParticleEmitter::create(): Can't create physic world for particle emitter"));
}

TEST_F(Emitters, NumbersFromModsThatAreNotFiniteOrNegativeCountAsNothing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
	struct SRow
	{
		const char* name;
		float rate;
		float life;
		float size;
		int live;
	};
	const SRow rows[] = {
	    {"nan rate", nan, 10.0f, 1.0f, 0},     {"negative rate", -50.0f, 10.0f, 1.0f, 0},
	    {"infinite rate", inf, 10.0f, 1.0f, 0}, {"huge rate", 3e38f, 10.0f, 1.0f, kMaxParticles},
	    {"nan size", 100.0f, 10.0f, nan, 0},   {"negative life", 100.0f, -1.0f, 1.0f, 10},
	};
	for (const SRow& row : rows) {
		const gdb::PropertyId id = EmitterTemplate(row.name, [&](gdb::T_EMITTERTEMPLATE& t) {
			Billboards(t, 0.0f);
			Curve(t.m_sEEmit, {0.0f, row.rate, 1000.0f, row.rate});
			Curve(t.m_sELife, {0.0f, row.life, 1000.0f, row.life});
			Curve(t.m_sESize, {0.0f, row.size, 1000.0f, row.size});
		});
		CParticleEmitter e;
		ASSERT_TRUE(e.create(SEmitterDesc{id, {}, {1, 0, 0}, nullptr, 1, 1, 1, false})) << row.name;
		e.update(0xFFFFFFFF);
		// A particle of life 0 counts as live at its birth.
		EXPECT_EQ(e.GetLiveCount(), row.live) << row.name;
	}
	// A burst count that fills far more than the pool.
	const gdb::PropertyId id = EmitterTemplate("burst", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 0.0f); });
	SEmitterTransform& transform = Transform();
	Burst(transform, 0xFFFFFFFFu);
	CParticleEmitter e;
	ASSERT_TRUE(e.create(SEmitterDesc{id, {}, {1, 0, 0}, &transform, 1, 1, 1, false}));
	e.update(0xFFFFFFFF);
	EXPECT_EQ(e.GetLiveCount(), kMaxParticles);
}

TEST_F(Emitters, AMovingEmitterFillsItsPathAndLocalSpaceCarriesItsParticles)
{
	EmitterTemplate("trail", [](gdb::T_EMITTERTEMPLATE& t) { Billboards(t, 40.0f); });
	SEmitterTransform& transform = Transform();
	CParticleEmitter* e = Make("trail", &transform);
	ASSERT_NE(e, nullptr);
	Frame();
	ASSERT_EQ(e->GetLiveCount(), 4);
	transform.position = base::SVector3D(0.8f, 0, 0);
	Frame();
	// Four new ones from the new position back along the path: 0.6 .. 0.
	ASSERT_EQ(e->GetLiveCount(), 8);
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(e->GetParticle(4 + i)->position.x, 0.8f - 0.2f * static_cast<float>(i + 1), 1e-5f) << i;
	// Standing still after the move: new particles all at the emitter, not
	// along the path of the frame before.
	Frame();
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(e->GetParticle(8 + i)->position.x, 0.8f, 1e-5f) << i;
	Frame();
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(e->GetParticle(12 + i)->position.x, 0.8f, 1e-5f) << i;
	// Moving again fills only the new path: 0.8 .. 1.0 in steps of 0.05.
	transform.position = base::SVector3D(1.0f, 0, 0);
	Frame();
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(e->GetParticle(16 + i)->position.x, 1.0f - 0.05f * static_cast<float>(i + 1), 1e-5f) << i;
	// In local space a move carries the live particles along.
	transform.localSpace = 1;
	const float first = e->GetParticle(0)->position.x;
	transform.position = base::SVector3D(1.5f, 0, 0);
	Frame();
	EXPECT_NEAR(e->GetParticle(0)->position.x, first + 0.5f, 1e-5f);
}
