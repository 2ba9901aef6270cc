// The body base in motion: posing the whole body, mass totals, the Euler
// helpers, the look-ahead prediction, the bounding sphere, the earliest impact
// and following the motion state.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCWorld.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>
#include <vector>

namespace {

// A generic body that counts its look-aheads.
class CPredictingBody : public CMCBody
{
public:
	explicit CPredictingBody(IMCWorld* world) : CMCBody(world) {}

	void OnLookAhead() override
	{
		++lookAheads;
		predictingThen = IsPredicting();
	}

	int lookAheads = 0;
	int predictingThen = 0;
};

// Moves a body's root while a prediction runs.
class CMovingListener : public IMCBodyListener
{
public:
	void OnPreStep(IMCBody* body, float) override
	{
		if (body->IsPredicting() || mover->IsPredicting())
			body->GetRigidBody(0)->SetPosition(0, 50, 0);
	}
	void OnStep(IMCBody*, float) override {}
	void OnPostStep(IMCBody*, float) override {}
	void OnUpdate(IMCBody*, float) override {}

	IMCBody* mover = nullptr;
};

// A quaternion (w first) of angle about a unit axis.
void AxisAngle(float x, float y, float z, float angle, float q[4])
{
	q[0] = std::cos(angle / 2);
	q[1] = x * std::sin(angle / 2);
	q[2] = y * std::sin(angle / 2);
	q[3] = z * std::sin(angle / 2);
}

void ExpectAt(CMCRigidBody* rb, float x, float y, float z)
{
	const dReal* p = dBodyGetPosition(rb->GetBody());
	EXPECT_NEAR(p[0], x, 1e-5);
	EXPECT_NEAR(p[1], y, 1e-5);
	EXPECT_NEAR(p[2], z, 1e-5);
}

}  // namespace

TEST_F(WorldTest, SetTransformMovesTheMembersInTheRootsFrame)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* root = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	CMCRigidBody* member = Add(body, Sphere(0.5f, 1), 1, 0, 0);
	float quarter[4];
	AxisAngle(0, 1, 0, 1.5707964f, quarter);  // x turns to -z
	const float at[3] = {10, 0, 0};
	body->SetTransform(quarter, at, true);
	ExpectAt(root, 10, 0, 0);
	ExpectAt(member, 10, 0, -1);
	EXPECT_NEAR(member->GetMemberOffset()[0], 1, 1e-6);
	float q[4];
	member->GetQuaternion(q);
	for (int i = 0; i < 4; ++i)
		EXPECT_NEAR(q[i], quarter[i], 1e-6) << i;

	// Without rotating the members they keep their orientation but not
	// their place.
	const float back[3] = {0, 0, 0};
	const float identity[4] = {1, 0, 0, 0};
	body->SetTransform(identity, back, false);
	ExpectAt(member, 1, 0, 0);
	member->GetQuaternion(q);
	EXPECT_NEAR(q[0], quarter[0], 1e-6);

	// The matrix form in layout 0.
	float m[16];
	root->GetTransform(m, 0);
	m[12] = 3;
	body->SetTransformMatrix(m, true, 0);
	ExpectAt(root, 3, 0, 0);
	ExpectAt(member, 4, 0, 0);
	member->GetQuaternion(q);
	EXPECT_NEAR(q[0], 1, 1e-6);

	// SetPosition moves everything by the root's displacement.
	body->SetTransform(quarter, back, true);
	const float there[3] = {5, 5, 5};
	body->SetPosition(there);
	ExpectAt(root, 5, 5, 5);
	ExpectAt(member, 5, 5, 4);
	root->GetQuaternion(q);
	EXPECT_NEAR(q[0], quarter[0], 1e-6);

	// A quaternion ODE cannot normalise leaves the orientation.
	const float none[4] = {0, 0, 0, 0};
	body->SetTransform(none, there, true);
	root->GetQuaternion(q);
	EXPECT_NEAR(q[0], quarter[0], 1e-6);
}

TEST_F(WorldTest, UpdateMassTotalsTheRigidBodies)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* root = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	Add(body, Sphere(0.5f, 3), 4, 0, 0);
	float quarter[4];
	AxisAngle(0, 1, 0, 1.5707964f, quarter);
	root->SetQuaternion(quarter);
	body->UpdateMass();
	EXPECT_FLOAT_EQ(body->GetMass(), 4);
	EXPECT_FLOAT_EQ(body->GetInverseMass(), 0.25f);
	// (3, 0, 0) in the world is (0, 0, 3) in the turned root's frame.
	const float* centre = body->GetLocalCentreOfMass();
	EXPECT_NEAR(centre[0], 0, 1e-5);
	EXPECT_NEAR(centre[2], 3, 1e-5);
	EXPECT_NEAR(root->GetRestOrientation()[0], quarter[0], 1e-6);

	// No rigid bodies: no mass, an infinite inverse, the centre kept.
	IMCBody* empty = world->CreateBody(CMCBody::kClassNumber);
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->QueryInterface(MCIID_SIMPLEBODY), nullptr);
	empty->UpdateMass();
	EXPECT_EQ(empty->GetMass(), 0);
	EXPECT_TRUE(std::isinf(empty->GetInverseMass()));
	EXPECT_EQ(empty->GetLocalCentreOfMass()[0], 0);
}

TEST_F(WorldTest, EulerAnglesFromAxesQuaternionsAndBodies)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	struct SRow
	{
		float axis[3];
		float angle;
		float pitch, yaw, roll;
	};
	const SRow rows[] = {
	    {{0, 1, 0}, 0, 0, 0, 0},
	    {{0, 1, 0}, 1.5707964f, 0, 4.712389f, 0},  // facing +x
	    {{1, 0, 0}, 0.5235988f, 0.5235988f, 0, 0},  // nose down by 30 degrees
	    {{0, 0, 1}, 0.5235988f, 0, 0, 0.5235988f},  // rolled by 30 degrees
	    {{1, 0, 0}, 3.1415927f, 3.1415927f, 3.1415927f, 3.1415927f},  // upside down
	};
	for (const SRow& row : rows) {
		float q[4], angles[3] = {-1, -1, -1};
		AxisAngle(row.axis[0], row.axis[1], row.axis[2], row.angle, q);
		EXPECT_TRUE(body->GetEulerFromQuaternion(q, angles));
		// acos near 1 turns float rounding into about 1e-3.
		EXPECT_NEAR(angles[0], row.pitch, 1e-3) << row.angle;
		EXPECT_NEAR(angles[1], row.yaw, 1e-3) << row.angle;
		EXPECT_NEAR(angles[2], row.roll, 1e-3) << row.angle;
	}
	const float right[3] = {1, 0, 0}, up[3] = {0, 1, 0}, forward[3] = {0, 0, 1};
	float angles[3] = {-1, -1, -1};
	EXPECT_TRUE(body->GetEulerFromAxes(right, up, forward, angles));
	EXPECT_EQ(angles[0], 0);
	EXPECT_EQ(angles[1], 0);
	EXPECT_EQ(angles[2], 0);

	CMCRigidBody* rb = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	float q[4];
	AxisAngle(0, 1, 0, 1.5707964f, q);
	rb->SetQuaternion(q);
	EXPECT_TRUE(body->GetEulerFromBody(rb->GetBody(), angles));
	EXPECT_NEAR(angles[1], 4.712389f, 1e-4);
	EXPECT_FALSE(body->GetEulerFromBody(nullptr, angles));
}

TEST_F(WorldTest, LookAheadRunsOnOnePeriodAndPutsTheWholeWorldBack)
{
	IMCWorld* world = MakeWorld(false);
	world->SetWorldValue(1000);
	auto* predicting = new CPredictingBody(world);
	CMCRigidBody* own = Add(predicting, Sphere(0.5f, 1), 0, 100, 0);
	IMCBody* other = SimpleBody(world);
	CMCRigidBody* bystander = Add(other, Sphere(0.5f, 1), 5, 100, 0);
	dBodySetLinearVel(bystander->GetBody(), 1, 0, 0);

	predicting->SetLookAhead(0.5f, 0.5f);
	EXPECT_FLOAT_EQ(predicting->GetPathStep(), 0.05f);
	// Not enabled: the timer only starts over.
	predicting->Update(0.5f);
	EXPECT_EQ(predicting->lookAheads, 0);

	predicting->SetEnabled(true);
	std::vector<int> seen;
	for (int i = 0; i < 4; ++i) {
		predicting->Update(0.25f);
		seen.push_back(predicting->lookAheads);
		// The prediction moved the world 16 steps ahead and back again.
		ExpectAt(bystander, 5, 100, 0);
		ExpectAt(own, 0, 100, 0);
		EXPECT_EQ(dBodyGetLinearVel(bystander->GetBody())[1], 0);
	}
	EXPECT_EQ(seen, (std::vector<int>{0, 1, 1, 2}));
	EXPECT_EQ(predicting->predictingThen, 1);
	EXPECT_EQ(predicting->IsPredicting(), 0);
	EXPECT_EQ(predicting->GetCurrentState()->timeMs, 1500u);  // 16 steps of 31.25 ms
	EXPECT_EQ(static_cast<CMCWorld*>(world)->GetAccumulator(), 0);

	// Updates of a second complete two periods: no prediction.
	for (int i = 0; i < 3; ++i)
		predicting->Update(1.0f);
	EXPECT_EQ(predicting->lookAheads, 2);

	// Looking 0 s ahead still saves, restores and stamps.
	CMovingListener listener;
	listener.mover = predicting;
	other->SetBodyListener(&listener);
	world->SetWorldValue(2000);
	predicting->SetLookAhead(0, 0.5f);
	predicting->Update(0.5f);
	EXPECT_EQ(predicting->lookAheads, 3);
	EXPECT_EQ(predicting->GetCurrentState()->timeMs, 2000u);
	ExpectAt(bystander, 5, 100, 0);
	other->SetBodyListener(nullptr);
	predicting->Delete();
}

TEST_F(WorldTest, BoundingSphereKeepsLargeAndFastRigidBodiesOut)
{
	IMCWorld* world = MakeWorld(false, 0);
	struct SPart
	{
		float radius, x, vx;
	};
	struct SRow
	{
		std::vector<SPart> parts;
		float dt;
		float centre, radius;
	};
	const SRow rows[] = {
	    // A large one after the first is left out.
	    {{{1, 0, 0}, {25, 100, 0}}, 0.1f, 0, 1},
	    // As the first it sets the sphere, a small one is merged.
	    {{{25, 0, 0}, {1, 100, 0}}, 0.1f, 50, 75},
	    // A large one is not extrapolated, a small one is.
	    {{{25, 0, 10}}, 0.1f, 0, 25},
	    {{{1, 0, 10}}, 0.1f, 0.5f, 1.5f},
	    // Faster than 500 units per second: left out.
	    {{{1, 0, 600}}, 0.1f, 0, -1},
	};
	for (const SRow& row : rows) {
		IMCBody* body = SimpleBody(world);
		for (const SPart& part : row.parts) {
			CMCRigidBody* rb = Add(body, Sphere(part.radius, 1), part.x, 0, 0);
			dBodySetLinearVel(rb->GetBody(), part.vx, 0, 0);
		}
		body->UpdateBoundingSphere(row.dt);
		const SMCSphere* s = body->GetBoundingSphere();
		EXPECT_NEAR(s->radius, row.radius, 1e-5) << row.centre;
		if (row.radius > 0) {
			EXPECT_NEAR(s->centre[0], row.centre, 1e-5) << row.radius;
		}
		world->DestroyBody(body);
	}

	// None active: empty.
	IMCBody* body = SimpleBody(world);
	Add(body, Sphere(1, 1), 0, 0, 0);
	body->SetActive(false);
	body->UpdateBoundingSphere(0.1f);
	EXPECT_EQ(body->GetBoundingSphere()->radius, -1);
}

TEST_F(WorldTest, EarliestImpactOfASweepingBody)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* rb = AddSweepingSphere(world, body);
	float time = -1;
	body->SetSweepTestEnabled(false);
	body->GetEarliestImpactTime(0.03125f, &time);
	EXPECT_EQ(time, -1);  // the body's sweep test is off

	body->SetSweepTestEnabled(true);
	body->GetEarliestImpactTime(0.03125f, &time);
	EXPECT_FLOAT_EQ(time, 0.1f * 0.5f / 1000);  // half the sweep radius at the speed
	time = 1e-6f;
	body->GetEarliestImpactTime(0.03125f, &time);
	EXPECT_FLOAT_EQ(time, 1e-6f);  // an earlier one stays
	// Nothing in the way.
	dBodySetLinearVel(rb->GetBody(), 0, 0, -1000);
	time = -1;
	body->GetEarliestImpactTime(0.03125f, &time);
	EXPECT_EQ(time, -1);
}

TEST_F(WorldTest, UpdateModeOneFollowsTheMotionState)
{
	IMCWorld* world = MakeWorld(false, 0);
	world->SetWorldValue(1000);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* root = Add(body, Sphere(0.5f, 1), 0, 0, 0);
	CMCRigidBody* member = Add(body, Sphere(0.5f, 1), 0, 1, 0);
	dBodySetLinearVel(root->GetBody(), 1, 0, 0);
	body->SetUpdateMode(1);

	SMCBodyState current = {};
	body->ReadBodyState(root->GetBody(), &current);
	EXPECT_EQ(current.direction[0], 1);
	EXPECT_EQ(current.timeMs, 1000u);

	// A sample 10 ahead, due in a second.
	SMCBodyState sample = {};
	sample.position[0] = 10;
	sample.direction[0] = 1;
	sample.orientation[0] = 1;
	sample.timeMs = 2000;
	body->RecordMotionState(&sample);
	body->Update(0.5f);
	EXPECT_NEAR(dBodyGetPosition(root->GetBody())[0], 5, 0.01);
	EXPECT_NEAR(dBodyGetPosition(member->GetBody())[1], 1, 1e-5);
	body->Update(0.5f);
	ExpectAt(root, 10, 0, 0);
	ExpectAt(member, 10, 1, 0);
	// Past the end it waits.
	body->Update(0.5f);
	ExpectAt(root, 10, 0, 0);
	EXPECT_FALSE(body->GetMotionState()->IsUpdated());
}
