// The rigid body: overrides, the guard against positions that are not
// numbers, contact counting, ground damping, poses and saved states.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <ode/rotation.h>

#include <cmath>
#include <limits>

namespace {

// Each test gets a world, a body and one rigid body with a Sphere(0.5f, 2) geometry created at (1,
// 2, 3). It also keeps the ODE body behind it, so tests can set and read state directly through
// ODE.
class RigidBodyTest : public WorldTest
{
protected:
	void SetUp() override
	{
		WorldTest::SetUp();
		m_pWorld = MakeWorld(false, 0);
		m_pBody = SimpleBody(m_pWorld);
		m_pRigidBody = Add(m_pBody, Sphere(0.5f, 2), 1, 2, 3);
		m_Body = m_pRigidBody->GetBody();
	}

	IMCWorld* m_pWorld = nullptr;
	IMCBody* m_pBody = nullptr;
	CMCRigidBody* m_pRigidBody = nullptr;
	dBodyID m_Body = nullptr;
};

// This contact's normal points along +y, the up axis in these tests, and every other field is
// zero.
dContact UpContact()
{
	dContact c = {};
	c.geom.normal[1] = 1;
	return c;
}

}  // namespace

TEST_F(RigidBodyTest, AnOverrideIsAppliedOnce)
{
	const float v[4] = {1, 2, 3, 0};
	SMCRigidBodyOverride* o = m_pRigidBody->SetOverride(MCOVERRIDE_LINEAR_VELOCITY, v, nullptr);
	ASSERT_NE(o, nullptr);
	EXPECT_TRUE(o->active);
	EXPECT_EQ(o->owner, m_pRigidBody);
	m_pRigidBody->Update(0.01f);
	EXPECT_EQ(dBodyGetLinearVel(m_Body)[2], 3);
	dBodySetLinearVel(m_Body, 0, 0, 0);
	// After the velocity is zeroed by hand, the next Update leaves it at 0, so an override without
	// repeat is used once.
	m_pRigidBody->Update(0.01f);
	EXPECT_EQ(dBodyGetLinearVel(m_Body)[2], 0);

	// Both values null: inactive, never applied.
	EXPECT_FALSE(m_pRigidBody->SetOverride(MCOVERRIDE_POSITION, nullptr, nullptr)->active);
	m_pRigidBody->Update(0.01f);
	EXPECT_EQ(dBodyGetPosition(m_Body)[0], 1);
	// Index 6 is refused with nullptr. The write count of 2 covers the linear velocity and the
	// inactive position, so a refused call is not counted.
	EXPECT_EQ(m_pRigidBody->SetOverride(6, v, nullptr), nullptr);
	EXPECT_EQ(m_pRigidBody->GetOverrideWrites(), 2);

	// A scale repeats while its repeat flag is on.
	dBodySetAngularVel(m_Body, 1, 1, 1);
	const float half[4] = {0.5f, 0.5f, 0.5f, 0};
	// With repeat set, each Update applies the scale again: 1 × 0.5 × 0.5 = 0.25 after two steps.
	m_pRigidBody->SetOverride(MCOVERRIDE_SCALE_ANGULAR, half, nullptr)->repeat = 1;
	m_pRigidBody->Update(0.01f);
	m_pRigidBody->Update(0.01f);
	EXPECT_EQ(dBodyGetAngularVel(m_Body)[0], 0.25);
}

TEST_F(RigidBodyTest, APositionThatIsNoNumberGoesBackToTheLastValidOne)
{
	const double nan = std::numeric_limits<double>::quiet_NaN();
	// Before any guard check the creation position is the way back.
	dBodySetPosition(m_Body, nan, 0, 0);
	dBodySetLinearVel(m_Body, 5, 5, 5);
	// The guard's message goes to standard output, so it is captured here.
	testing::internal::CaptureStdout();
	m_pRigidBody->SaveLastPosition();
	EXPECT_NE(testing::internal::GetCapturedStdout().find("SaveLastPosition() an illegal number"), std::string::npos);
	// The guard puts back the creation position (1, 2, 3) and zeroes the linear velocity that was
	// 5.
	EXPECT_EQ(dBodyGetPosition(m_Body)[0], 1);
	EXPECT_EQ(dBodyGetPosition(m_Body)[2], 3);
	EXPECT_EQ(dBodyGetLinearVel(m_Body)[0], 0);

	// The way back lags one check behind the newest valid position.
	m_pRigidBody->SaveLastPosition();
	dBodySetPosition(m_Body, 4, 0, 0);
	m_pRigidBody->SaveLastPosition();
	dBodySetPosition(m_Body, 5, 0, 0);
	m_pRigidBody->SaveLastPosition();
	// After checks at (1, 2, 3), (4, 0, 0) and (5, 0, 0), the way back is 4, the position at the
	// check before the newest.
	EXPECT_EQ(m_pRigidBody->GetLastValidPosition()[0], 4);

	// Velocities that are no numbers become 0 in the step.
	dBodySetLinearVel(m_Body, nan, 1, 1);
	dBodySetAngularVel(m_Body, 1, nan, 1);
	m_pRigidBody->Update(0.01f);
	// Both components checked were 1, not NaN, so Update zeroes the whole vector that holds a NaN
	// and not just the bad component.
	EXPECT_EQ(dBodyGetLinearVel(m_Body)[1], 0);
	EXPECT_EQ(dBodyGetAngularVel(m_Body)[0], 0);
}

TEST_F(RigidBodyTest, BouncesCountFirstContactsAfterAStepWithout)
{
	dContact up = UpContact();
	// The first argument is the count kept, so 1 + 2 gives 3. Both calls come before any step with
	// contacts, so each adds a bounce.
	m_pRigidBody->AddContacts(1, 1, &up);
	m_pRigidBody->AddContacts(2, 2, &up);  // same step: counts again
	EXPECT_EQ(m_pRigidBody->GetContactInfo()->bounceCount, 2u);
	EXPECT_EQ(m_pRigidBody->GetContactCount(), 3);
	EXPECT_TRUE(m_pRigidBody->HasContact());
	m_pRigidBody->Update(0.01f);
	// Update moves this step's count to the previous count and starts the next step at 0.
	EXPECT_EQ(m_pRigidBody->GetPreviousContactCount(), 3);
	EXPECT_EQ(m_pRigidBody->GetContactCount(), 0);
	m_pRigidBody->AddContacts(1, 1, &up);  // after a step with contacts
	// The step before had 3 contacts, so this contact is no bounce.
	EXPECT_EQ(m_pRigidBody->GetContactInfo()->bounceCount, 2u);
	m_pRigidBody->Update(0.01f);
	m_pRigidBody->Update(0.01f);
	m_pRigidBody->AddContacts(0, 1, &up);  // nothing kept
	// With 0 contacts kept, the call adds no bounce even after steps without contacts, and it sets
	// no ground damping.
	EXPECT_EQ(m_pRigidBody->GetContactInfo()->bounceCount, 2u);
	EXPECT_FALSE(m_pRigidBody->GetContactInfo()->groundDamping);
}

// The expected x velocity after a step is vx × (1 − 5 dt), so k = 5 dt. A dt of 0.2 gives k = 1,
// and 0.01 gives 0.05, which turns 3 into 2.85. A body left with no horizontal and no upward
// motion is put to sleep and its ODE body disabled.
TEST_F(RigidBodyTest, GroundDampingPutsTheBodyToSleep)
{
	struct SRow
	{
		float dt;
		float vx, vy;
		bool sleeps;
	};
	const SRow rows[] = {
	    {0.2f, 3, 0, true},     // k = 1: all horizontal motion goes
	    {0.01f, 0, -2, true},   // nothing horizontal, nothing upwards
	    {0.01f, 3, 0, false},   // k = 0.05
	};
	for (const SRow& row : rows) {
		// Each row uses a fresh rigid body and deletes it afterwards, so rows share no contact or
		// sleep state.
		CMCRigidBody* rb = Add(m_pBody, Sphere(0.5f, 1), 0, 0, 0);
		rb->SetGroundDampingAllowed(true);
		dContact up = UpContact();
		// Ground damping must be allowed first; then one upward contact switches it on.
		rb->AddContacts(1, 1, &up);
		ASSERT_TRUE(rb->GetContactInfo()->groundDamping);
		dBodySetLinearVel(rb->GetBody(), row.vx, row.vy, 0);
		rb->Update(row.dt);
		EXPECT_EQ(!rb->IsActive(), row.sleeps) << row.dt << " " << row.vx;
		if (!row.sleeps)
			EXPECT_NEAR(dBodyGetLinearVel(rb->GetBody())[0], row.vx * (1 - 5 * row.dt), 1e-6);
		else
			EXPECT_FALSE(dBodyIsEnabled(rb->GetBody()));
		EXPECT_TRUE(m_pBody->DeleteRigidBody(rb));
	}
}

TEST_F(RigidBodyTest, ActivateSavesAndRestoresTheSleepState)
{
	// Activate returns whether the state changed, so calling it on a body that is already active
	// gives false.
	EXPECT_FALSE(m_pRigidBody->Activate(true));
	dBodySetLinearVel(m_Body, 1, 0, 0);
	EXPECT_TRUE(m_pRigidBody->Activate(false));
	IMCGeometry* g = static_cast<IMCGeometry*>(dGeomGetData(m_pRigidBody->Geometry()));
	EXPECT_FALSE(g->IsActive());
	// While asleep, Update does not wake the body, even with a large velocity set.
	dBodySetLinearVel(m_Body, 9, 9, 9);
	m_pRigidBody->Update(0.01f);
	EXPECT_FALSE(dBodyIsEnabled(m_Body));
	// Waking through the owning body gives true once and false when already awake. The geometry
	// becomes active again, and the velocity saved on sleeping, (1, 0, 0), replaces the (9, 9, 9)
	// set while asleep.
	EXPECT_TRUE(m_pBody->SetActive(true));
	EXPECT_FALSE(m_pBody->SetActive(true));
	EXPECT_TRUE(g->IsActive());
	EXPECT_EQ(dBodyGetLinearVel(m_Body)[0], 1);
	EXPECT_EQ(dBodyGetLinearVel(m_Body)[1], 0);
}

// Layout 0 keeps the translation in elements 12 to 14 and layout 1 keeps it in 3, 7 and 11, with
// the rotation transposed between them. ODE's row 1, column 0 is r[4] because each ODE row holds
// four values, and it lands at element 1 or 4.
TEST_F(RigidBodyTest, TransformsRoundTripInBothLayouts)
{
	dMatrix3 r;
	dRFromEulerAngles(r, 0.3, -0.7, 1.1);
	dBodySetRotation(m_Body, r);
	for (int layout = 0; layout < 2; ++layout) {
		float m[16], again[16];
		m_pRigidBody->GetTransform(m, layout);
		EXPECT_EQ(m[15], 1);
		EXPECT_EQ(m[layout == 0 ? 12 : 3], 1);
		EXPECT_EQ(m[layout == 0 ? 14 : 11], 3);
		EXPECT_EQ(m[layout == 0 ? 3 : 12], 0);
		EXPECT_FLOAT_EQ(m[layout == 0 ? 1 : 4], static_cast<float>(r[4]));  // row 1, column 0
		m_pRigidBody->SetTransform(m, layout);
		m_pRigidBody->GetTransform(again, layout);
		for (int i = 0; i < 16; ++i)
			EXPECT_NEAR(again[i], m[i], 1e-6) << layout << " " << i;
	}
	float untouched[16] = {};
	// Any other layout writes nothing, so element 15 keeps its 0.
	m_pRigidBody->GetTransform(untouched, 2);
	EXPECT_EQ(untouched[15], 0);
}

TEST_F(RigidBodyTest, CheckpointsBringTheWholeStateBack)
{
	dBodySetLinearVel(m_Body, 1, 2, 3);
	dBodySetAngularVel(m_Body, 4, 5, 6);
	dBodyAddForce(m_Body, 7, 8, 9);
	dBodySetAutoDisableFlag(m_Body, 1);
	dBodySetAutoDisableSteps(m_Body, 17);
	dBodySetFiniteRotationMode(m_Body, 1);
	dBodySetFiniteRotationAxis(m_Body, 0, 1, 0);
	dContact up = UpContact();
	m_pRigidBody->AddContacts(2, 2, &up);
	SMCRigidBodyState saved = {};
	m_pRigidBody->SaveState(&saved);
	m_pRigidBody->SaveCheckpoint();

	// The step and the changes after it alter position, velocities, auto-disable steps, rotation
	// mode and mass, all of which the checkpoint must undo.
	m_pWorld->Step(0.25f, nullptr);
	dBodySetAutoDisableSteps(m_Body, 3);
	dBodySetFiniteRotationMode(m_Body, 0);
	dMass light;
	dMassSetSphereTotal(&light, 0.1, 0.5);
	dBodySetMass(m_Body, &light);
	m_pRigidBody->RestoreCheckpoint();

	SMCRigidBodyState back = {};
	m_pRigidBody->SaveState(&back);
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(back.position[i], saved.position[i]);
		EXPECT_EQ(back.linearVelocity[i], saved.linearVelocity[i]);
		EXPECT_EQ(back.angularVelocity[i], saved.angularVelocity[i]);
		EXPECT_EQ(back.force[i], saved.force[i]);
		EXPECT_EQ(back.torque[i], saved.torque[i]);
		EXPECT_EQ(back.finiteRotationAxis[i], saved.finiteRotationAxis[i]);
	}
	for (int i = 0; i < 4; ++i)
		EXPECT_EQ(back.quaternion[i], saved.quaternion[i]);
	EXPECT_EQ(back.enabled, saved.enabled);
	EXPECT_EQ(back.autoDisable, 1);
	EXPECT_EQ(back.autoDisableSteps, 17);
	EXPECT_EQ(back.finiteRotationMode, 1);
	EXPECT_EQ(back.mass.mass, saved.mass.mass);
	EXPECT_EQ(back.active, 1);
	EXPECT_EQ(dBodyGetPosition(m_Body)[1], 2);
	// The force added before the checkpoint comes back too, as does the creation height 2.
	EXPECT_EQ(dBodyGetForce(m_Body)[2], 9);
	// The checkpoint's count is the live one; a state saved apart keeps its
	// own.
	EXPECT_EQ(m_pRigidBody->GetContactCount(), 0);
	m_pRigidBody->RestoreState(&saved);
	// RestoreState takes the contact count from the state: 2, from the AddContacts call before
	// saving.
	EXPECT_EQ(m_pRigidBody->GetContactCount(), 2);
	dMass mass;
	dBodyGetMass(m_Body, &mass);
	// The mass that was set to 0.1 is back at 2.
	EXPECT_FLOAT_EQ(static_cast<float>(mass.mass), 2);
	// The body is still in its world.
	EXPECT_EQ(dBodyGetWorld(m_Body), m_pWorld->GetODEWorld());

	// A state never saved restores nothing.
	CMCRigidBody* fresh = Add(m_pBody, Sphere(0.5f, 1), 0, 5, 0);
	fresh->RestoreCheckpoint();
	EXPECT_EQ(dBodyGetPosition(fresh->GetBody())[1], 5);
	EXPECT_TRUE(fresh->IsActive());
}

TEST_F(RigidBodyTest, SweepTestReportsTheTimeToAnObstacle)
{
	float t = -1;
	dContact hits[4];
	m_pRigidBody->SetSweepEnabled(true);
	// Standing still moves less than the threshold.
	EXPECT_EQ(m_pRigidBody->SweepTest(m_pWorld, 1, hits, 4, &t), 0);
	m_pWorld->CreateBoxGeometry(1, 1, 1, false, nullptr)->SetPosition(1, 2, 6);
	dBodySetLinearVel(m_Body, 0, 0, 10);
	// Moving at 10 along z towards the box at z = 6 gives one hit, with its time written to t and
	// its contact to the array of 4.
	ASSERT_EQ(m_pRigidBody->SweepTest(m_pWorld, 1, hits, 4, &t), 1);
	EXPECT_FLOAT_EQ(t, 0.5f * 0.5f / 10);
	EXPECT_NEAR(hits[0].geom.depth, 10 - 2.5, 1e-5);
	// With sweeping off, no hits are reported even while moving.
	m_pRigidBody->SetSweepEnabled(false);
	EXPECT_EQ(m_pRigidBody->SweepTest(m_pWorld, 1, hits, 4, &t), 0);
}

TEST(PositionTrailTest, KeepsTheNewestPoints)
{
	CMCPositionTrail trail;
	trail.AddPoint(1, 1, 1);
	// A point equal to the last one is not added again.
	trail.AddPoint(1, 1, 1);
	EXPECT_EQ(trail.Count(), 1);
	for (int i = 0; i < 200; ++i)
		trail.AddPoint(static_cast<float>(i), 0, 0);
	EXPECT_EQ(trail.Count(), CMCPositionTrail::kDefaultMaxPoints);
	// Only the newest kDefaultMaxPoints stay, so the oldest kept point is 200 − kDefaultMaxPoints
	// from the loop, and the first (1, 1, 1) is gone.
	EXPECT_EQ(trail.GetPoint(0)[0], 200 - CMCPositionTrail::kDefaultMaxPoints);
	trail.SetMaxPoints(2);
	// Shrinking to 2 keeps the newest two, so index 1 is 199 and index 2 lies past the end.
	EXPECT_EQ(trail.GetPoint(1)[0], 199);
	EXPECT_EQ(trail.GetPoint(2), nullptr);
	trail.Clear();
	EXPECT_EQ(trail.Count(), 0);
}
