// Bodies of real physics worlds on the terrain: a sphere on the sample map
// and in a crater a record digs, and the parts of a frame explosion.
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "terrain/physics/LocalPhysics.h"
#include "terrain/physics/FrameExplosion.h"
#include "terrain/physics/tests/PhysicsFixtures.h"
#include "terrain/tests/PhysicsWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr float kStep = 1.0f / 32.0f;

float Height(CMCRigidBody* body) { return static_cast<float>(body->GetPosition()[1]); }

float Speed(CMCRigidBody* body, float direction[3])
{
	const dReal* v = dBodyGetLinearVel(body->GetBody());
	const float speed = static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
	for (int i = 0; i < 3; ++i)
		direction[i] = speed > 0 ? static_cast<float>(v[i]) / speed : 0.0f;
	return speed;
}

class CSampleMapWorld : public CPhysicsWorld
{
protected:
	void SetUp() override
	{
		CPhysicsWorld::SetUp();
		const char* source = getenv("KQ_SOURCE_DIR");
		ASSERT_NE(source, nullptr);
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", source);
		ASSERT_TRUE(m_pService->openMap("hill"));
	}
};

using SampleMap = CSampleMapWorld;

}  // namespace

TEST_F(SampleMap, ASphereRestsOnTheGroundAndSinksIntoACraterARecordDigs)
{
	EXPECT_EQ(m_pService->getMapWidth(), 64u);
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	const float ground = m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(8.3f, 0.0f, 8.2f), nullptr);
	EXPECT_NEAR(ground, 10.0f, 0.01f);
	EXPECT_GT(m_pService->getGridTerrainHeightAt(32, 32, 0), 17.9f);  // the top of the hill

	CMCLocalWorld local("sphere");
	local.CreateMCWorld(nullptr);
	local.SetEnablePhysics(true);
	ASSERT_NE(local.GetMCWorld(), nullptr);
	ASSERT_NE(local.GetMCSimpleBody(), nullptr);
	_SGeometryParameter sphere = {};
	sphere.kind = MCGEOM_SPHERE;
	sphere.radius = 0.5f;
	sphere.mass = 1.0f;
	CMCRigidBody* body = local.GetMCBody()->CreateRigidBody(sphere, base::SVector3D(8.3f, 11.5f, 8.2f), nullptr);
	ASSERT_NE(body, nullptr);
	for (int i = 0; i < 4 * 32; ++i)
		local.Step(kStep);
	EXPECT_NEAR(Height(body), ground + 0.5f, 0.05f);
	EXPECT_NE(local.GetMCWorld()->GetCollisionSource(), nullptr);

	// A record lowers the ground by 2 within 3 samples of (8, 8): the sphere
	// follows it down.
	m_pService->AddModification(0, 0, new CCraterModification(8, 8, 3, 200));
	EXPECT_NEAR(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(8.3f, 0.0f, 8.2f), nullptr),
	            ground - 2.0f, 0.01f);
	for (int i = 0; i < 6 * 32; ++i)
		local.Step(kStep);
	EXPECT_NEAR(Height(body), ground - 2.0f + 0.5f, 0.05f);
}

namespace {

// A contact filter that keeps what it is asked.
class CWatchingFilter : public IMCContactFilter
{
public:
	bool AcceptContact(const _STriangleInfo*, dContactGeom* contact) override
	{
		accepted.push_back(*contact);
		return true;
	}
	bool DescribeContact(const _STriangleInfo*, uint32_t*, uint32_t*) override { return true; }
	bool FilterContact(dGeomID, dGeomID, SMCPairRecord*, int, dContact*) override
	{
		++filtered;
		return true;
	}

	std::vector<dContactGeom> accepted;
	int filtered = 0;
};

}  // namespace

using FlatGround = CPhysicsWorld;

// A sphere at rest on flat ground near where several terrain triangles meet:
// the provider's filter is asked about each triangle's own contact, which
// lies on its triangle, off the sphere's centre line; the merged contact
// holds the sphere on that line, so it stays where it is and does not spin;
// terrain pairs never reach FilterContact.
TEST_F(FlatGround, ASphereAtRestWhereTrianglesMeetDoesNotSpin)
{
	SMapLayout layout;
	layout.width = layout.height = 64;
	ASSERT_TRUE(OpenMap(layout));
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	const float x = 8.05f, z = 8.1f;
	const float ground = m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(x, 0.0f, z), nullptr);
	ASSERT_NEAR(ground, 10.0f, 1e-4f);
	CWatchingFilter filter;
	Provider().SetContactFilter(static_cast<IMCContactFilter*>(&filter));
	CMCLocalWorld local("sphere");
	local.CreateMCWorld(nullptr);
	local.SetEnablePhysics(true);
	// Local worlds leave the provider's questions out; this one asks them.
	local.GetMCWorld()->SetActive(true);
	local.GetMCWorld()->SetTrimeshCallback(local.GetMCWorld()->GetDefaultTrimeshCallback());
	ASSERT_NE(local.GetMCSimpleBody(), nullptr);
	_SGeometryParameter sphere = {};
	sphere.kind = MCGEOM_SPHERE;
	sphere.radius = 0.5f;
	sphere.mass = 1.0f;
	CMCRigidBody* body = local.GetMCBody()->CreateRigidBody(sphere, base::SVector3D(x, ground + 0.6f, z), nullptr);
	ASSERT_NE(body, nullptr);
	size_t mostInAStep = 0;
	for (int i = 0; i < 4 * 32; ++i) {
		const size_t before = filter.accepted.size();
		local.Step(kStep);
		mostInAStep = std::max(mostInAStep, filter.accepted.size() - before);
	}
	Provider().SetContactFilter(nullptr);

	EXPECT_GE(mostInAStep, 2u) << "the sphere touches several triangles";
	bool offTheLine = false;
	for (const dContactGeom& contact : filter.accepted) {
		EXPECT_NEAR(contact.pos[1], ground, 0.05) << "each triangle's contact lies on its triangle";
		offTheLine = offTheLine || std::fabs(contact.pos[0] - x) > 0.01 || std::fabs(contact.pos[2] - z) > 0.01;
	}
	EXPECT_TRUE(offTheLine) << "a triangle's own contact off the centre line";
	EXPECT_EQ(filter.filtered, 0);
	EXPECT_NEAR(Height(body), ground + 0.5f, 0.05f);
	const dReal* spin = dBodyGetAngularVel(body->GetBody());
	EXPECT_LT(std::sqrt(spin[0] * spin[0] + spin[1] * spin[1] + spin[2] * spin[2]), 1e-3);
	EXPECT_NEAR(body->GetPosition()[0], x, 1e-3);
	EXPECT_NEAR(body->GetPosition()[2], z, 1e-3);
}

namespace {

using physicstest::MakeModel;
using physicstest::TModel;

class CExplosionWorld : public CSampleMapWorld
{
protected:
	void SetUp() override
	{
		CSampleMapWorld::SetUp();
		CMCLocalSystem::CreateSingleton();
		std::srand(7);
	}
	void TearDown() override
	{
		CMCLocalSystem::DeleteSingleton();
		CSampleMapWorld::TearDown();
	}
};

using FrameExplosion = CExplosionWorld;

}  // namespace

TEST_F(FrameExplosion, SixtyFourPartsFlyAwayFromTheCentreAtTheirSpeed)
{
	CMCFrameExplosion explosion;
	EXPECT_EQ(explosion.GetMCSimpleBody(), nullptr);  // no world yet
	TModel model = MakeModel(65, [](int i) {
		const float angle = 0.1f * float(i);
		return base::SVector3D(8.0f + std::cos(angle), 11.0f, 8.0f + std::sin(angle));
	});
	explosion.SetBaseFrame(model.get());
	explosion.SetInstanceID(0);
	explosion.SetExplosionCenter(base::SVector3D(8.0f, 11.0f, 8.0f));
	explosion.SetMinParticleSpeed(10.0f);
	explosion.SetMaxParticleSpeed(10.0f);
	explosion.CreateDefaultWorld();
	ASSERT_NE(explosion.GetMCWorld(), nullptr);
	ASSERT_NE(explosion.GetLocalWorld(), nullptr);
	EXPECT_TRUE(explosion.GetLocalWorld()->IsEnablePhysics());
	IMCSimpleBody* simple = explosion.GetMCSimpleBody();
	ASSERT_NE(simple, nullptr);
	EXPECT_EQ(explosion.GetMCSimpleBody(), simple);

	std::vector<CMCRigidBody*> parts;
	for (uint32_t i = 0; i < model->GetChildCount(); ++i)
		parts.push_back(explosion.CreateRigidBodyFromFrame(model->GetChild(i), 1.0f, nullptr));
	EXPECT_EQ(parts[64], nullptr);
	EXPECT_EQ(explosion.GetPartCount(), 64u);
	EXPECT_EQ(explosion.GetBodyCount(), 64u);
	for (int i = 0; i < 64; ++i) {
		ASSERT_NE(parts[i], nullptr) << i;
		float direction[3];
		EXPECT_NEAR(Speed(parts[i], direction), 10.0f, 1e-4f) << i;
		const float angle = 0.1f * float(i);
		EXPECT_NEAR(direction[0], std::cos(angle), 1e-4f) << i;
		EXPECT_NEAR(direction[1], 0.0f, 1e-4f) << i;
		EXPECT_NEAR(direction[2], std::sin(angle), 1e-4f) << i;
		EXPECT_TRUE(explosion.GetPartInstance(i)->m_bAbsolute);
	}

	// A copy takes the settings, not the world or the parts; deleting it
	// leaves the original's world alone.
	{
		CMCFrameExplosion copy(explosion);
		EXPECT_EQ(copy.GetMCWorld(), nullptr);
		EXPECT_EQ(copy.GetPartCount(), 0u);
		EXPECT_EQ(copy.GetMaxParticleSpeed(), 10.0f);
		EXPECT_EQ(copy.GetBaseFrame(), model.get());
	}
	EXPECT_EQ(CMCLocalSystem::m_pSingleton->GetWorldCount(), 1u);
	explosion.SetOpacity(0.25f);
	EXPECT_EQ(explosion.GetPartInstance(63)->m_fBaseTFactor, 0.25f);
	explosion.Destroy();
	EXPECT_EQ(CMCLocalSystem::m_pSingleton->GetWorldCount(), 0u);
	EXPECT_EQ(explosion.GetPartCount(), 0u);
}

TEST_F(FrameExplosion, APartFreezesThreeSecondsAfterItsFirstBounce)
{
	CMCFrameExplosion explosion;
	// One part below the centre: it is thrown down onto the ground.
	TModel model = MakeModel(1, [](int) { return base::SVector3D(8.0f, 10.6f, 8.0f); });
	explosion.SetBaseFrame(model.get());
	explosion.SetInstanceID(0);
	explosion.SetExplosionCenter(base::SVector3D(8.0f, 12.0f, 8.0f));
	explosion.SetMinParticleSpeed(0.5f);
	explosion.SetMaxParticleSpeed(0.5f);
	explosion.CreateDefaultWorld();
	CMCRigidBody* part = explosion.CreateRigidBodyFromFrame(model->GetChild(0), 1.0f, nullptr);
	ASSERT_NE(part, nullptr);
	CMCLocalWorld* local = explosion.GetLocalWorld();

	float time = 0.0f, bounced = -1.0f, frozen = -1.0f;
	for (int i = 0; i < 8 * 32 && frozen < 0.0f; ++i) {
		local->Step(kStep);
		time += kStep;
		explosion.Render();
		if (bounced < 0.0f && part->GetTimer()->GetLimit() == CMCFrameExplosion::kFreezeSeconds)
			bounced = time;
		if (!part->IsActive())
			frozen = time;
		// Until then the frame follows the body: its reference position
		// lands on the body's position.
		if (frozen < 0.0f) {
			base::SVector3D origin(8.0f, 10.6f, 8.0f);
			base::CBrell3DMath::VectorMatrixMultiply(origin, explosion.GetPartInstance(0)->m_CombinedMatrix);
			EXPECT_NEAR(origin.y, Height(part), 1e-3f);
			EXPECT_NEAR(origin.x, static_cast<float>(part->GetPosition()[0]), 1e-3f);
		}
	}
	ASSERT_GT(bounced, 0.0f);
	ASSERT_GT(frozen, 0.0f);
	// The bounce's own step may count towards the three seconds.
	EXPECT_GE(frozen - bounced, 3.0f - kStep - 1e-4f);
	EXPECT_LT(frozen - bounced, 3.0f + 2 * kStep);
	// On the ground: its centre between half its edge and half its diagonal
	// above it.
	EXPECT_GT(Height(part), 10.0f + 0.2f - 0.05f);
	EXPECT_LT(Height(part), 10.0f + 0.35f);
	EXPECT_EQ(part->GetContactInfo()->bounceCount >= 1, true);
	// Switched off through the body's own Activate: already off, and on again
	// it takes the state it was switched off in.
	const float frozenAt = Height(part);
	EXPECT_FALSE(part->Activate(false));
	dBodySetPosition(part->GetBody(), 8.0f, 30.0f, 8.0f);
	EXPECT_TRUE(part->Activate(true));
	EXPECT_EQ(Height(part), frozenAt);
}

TEST_F(FrameExplosion, APartThatNeverBouncesIsNotFrozen)
{
	CMCFrameExplosion explosion;
	TModel model = MakeModel(1, [](int) { return base::SVector3D(8.0f, 14.0f, 8.0f); });
	explosion.SetBaseFrame(model.get());
	explosion.SetInstanceID(0);
	explosion.SetExplosionCenter(base::SVector3D(8.0f, 13.0f, 8.0f));  // thrown up
	explosion.CreateDefaultWorld();
	CMCRigidBody* part = explosion.CreateRigidBodyFromFrame(model->GetChild(0), 1.0f, nullptr);
	ASSERT_NE(part, nullptr);
	for (int i = 0; i < 32; ++i) {
		explosion.GetLocalWorld()->Step(kStep);
		explosion.Render();
	}
	EXPECT_TRUE(part->IsActive());
	EXPECT_LT(part->GetTimer()->GetLimit(), 0.0f);
	EXPECT_EQ(part->GetContactInfo()->bounceCount, 0u);
}
