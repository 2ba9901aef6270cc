// Worlds: whole fixed steps out of elapsed time, the falling body, the
// physics-step switch, sub-steps, bounds and the bodies a world owns.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCWorld.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>

namespace {

struct SStepRow
{
	float first;         // dt of a first Step, 0 for none
	float dt;
	int steps;
	float consumed;
	float accumulator;
};

// Lowers every sub-step suggestion to a fixed time.
class CSuggestingListener : public IMCBodyListener
{
public:
	void OnPreStep(IMCBody*, float) override {}
	void OnStep(IMCBody*, float dt) override { steps.push_back(dt); }
	void OnPostStep(IMCBody*, float) override {}
	void OnUpdate(IMCBody*, float) override {}

	std::vector<float> steps;
};

}  // namespace

TEST_F(WorldTest, StepTakesWholeStepsAndKeepsTheRest)
{
	const SStepRow rows[] = {
	    {0, 0.03125f, 0, 0, 0.03125f},          // equal to the step: no step yet
	    {0.03125f, 0.03125f, 1, 0.03125f, 0.03125f},
	    {0, 0.1f, 3, 0.09375f, 0.00625f},
	    {0, 1.0f, 31, 0.96875f, 0.03125f},
	    {1.0f, 1.0f, 32, 1.0f, 0.03125f},
	    {0, 0, 0, -1, 0},
	    {0, -0.5f, 0, -1, 0},
	};
	for (const SStepRow& row : rows) {
		auto* world = static_cast<CMCWorld*>(MakeWorld(false));
		if (row.first > 0)
			world->Step(row.first, nullptr);
		float consumed = -1;
		EXPECT_EQ(world->PendingStepCount(row.dt), row.steps) << row.dt;
		EXPECT_EQ(world->Step(row.dt, &consumed), row.steps) << row.dt;
		EXPECT_NEAR(consumed, row.consumed, 1e-6) << row.dt;
		EXPECT_NEAR(world->GetAccumulator(), row.accumulator, 1e-6) << row.dt;
		m_pUniverse->DestroyWorld(world);
	}
}

TEST_F(WorldTest, FrequencyAndStepSize)
{
	auto* world = static_cast<CMCWorld*>(MakeWorld(false));
	world->SetFrequency(0);
	EXPECT_EQ(world->GetStepSize(), 0.03125f);
	world->SetFrequency(64);
	EXPECT_EQ(world->GetStepSize(), 1.0f / 64);
	world->SetStepSize(-1);  // refused: ODE cannot step backwards
	EXPECT_EQ(world->GetStepSize(), 1.0f / 64);
	world->SetFrequency(32);
	EXPECT_EQ(world->GetStepSize(), 0.03125f);
	EXPECT_EQ(world->GetFrequency(), 32.0f);
}

TEST_F(WorldTest, FallingBodyWithoutProviderPassesThroughAPlane)
{
	IMCWorld* world = MakeWorld(false, m_pUniverse->GetGravityConstant(2));
	world->CreatePlaneGeometry(0, 1, 0, 99, false, nullptr);
	CMCRigidBody* rb = Add(SimpleBody(world), Sphere(0.5f, 1), 0, 100, 0);
	ASSERT_NE(rb, nullptr);
	EXPECT_EQ(world->Step(1.0f, nullptr), 31);
	EXPECT_NEAR(Height(rb), 95.24988f, 1e-4);
	EXPECT_NEAR(dBodyGetLinearVel(rb->GetBody())[1], -9.50024, 1e-4);
	EXPECT_EQ(world->GetCollisionSource(), nullptr);

	// With the integration step switched off nothing moves; bodies still act.
	m_pUniverse->ClearFlagBitsB(MCFLAGB_PHYSICSSTEP);
	const float before = Height(rb);
	CSuggestingListener listener;
	world->GetBody(0)->SetBodyListener(&listener);
	EXPECT_EQ(world->Step(0.5f, nullptr), 16);
	EXPECT_EQ(Height(rb), before);
	EXPECT_EQ(listener.steps.size(), 16u);
	world->GetBody(0)->SetBodyListener(nullptr);
}

TEST_F(WorldTest, SubStepsAreBoundedWhenAnImpactIsNear)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = SimpleBody(world);
	// A body about to hit a box in its way suggests a tiny sub-step.
	AddSweepingSphere(world, body);
	CSuggestingListener listener;
	body->SetBodyListener(&listener);
	world->DoSteps(1, true, true);
	// The suggestion is 0.05 / 1000 s: 625 rounds of it would be needed, 64
	// equal ones are taken.
	ASSERT_EQ(listener.steps.size(), static_cast<size_t>(IMCWorld::kMaxSubSteps));
	for (float h : listener.steps)
		EXPECT_FLOAT_EQ(h, 0.03125f / IMCWorld::kMaxSubSteps);
	body->SetBodyListener(nullptr);
}

TEST_F(WorldTest, BoundsMergeAndTheMaximumRadius)
{
	IMCWorld* world = MakeWorld(false);
	const SMCSphere start = {{0, 0, 0, 0}, 2};
	world->SetSphere(&start);
	const SMCSphere inside = {{0.5f, 0, 0, 0}, 1};
	world->MergeSphere(&inside);
	float centre[3], radius;
	world->GetSphere(centre, &radius);
	EXPECT_EQ(radius, 2);
	EXPECT_EQ(centre[0], 0);
	const SMCSphere apart = {{4, 0, 0, 0}, 1};
	world->MergeSphere(&apart);
	world->GetSphere(centre, &radius);
	EXPECT_FLOAT_EQ(centre[0], 2);
	EXPECT_FLOAT_EQ(radius, 4);

	// No body and no fixed sphere: the sphere stays.
	world->UpdateBounds(0);
	world->GetSphere(centre, &radius);
	EXPECT_FLOAT_EQ(radius, 4);

	// A body of radius 10 is taken under a maximum of 10, one of 10.5 is not.
	world->SetMaxBoundingRadius(10);
	IMCBody* body = SimpleBody(world);
	CMCRigidBody* rb = Add(body, Sphere(10, 1), 5, 0, 0);
	world->UpdateBounds(0);
	world->GetSphere(centre, &radius);
	EXPECT_FLOAT_EQ(radius, 10);
	EXPECT_FLOAT_EQ(centre[0], 5);
	body->DeleteRigidBody(rb);
	Add(body, Sphere(10.5f, 1), -5, 0, 0);
	world->UpdateBounds(0);
	world->GetSphere(centre, &radius);
	EXPECT_FLOAT_EQ(radius, 10);
	EXPECT_FLOAT_EQ(centre[0], 5);
}

TEST_F(WorldTest, FollowFirstBodyFixesTheSphereAtItsFirstCentre)
{
	IMCWorld* world = MakeWorld(false, 0);
	CMCRigidBody* rb = Add(SimpleBody(world), Sphere(0.5f, 1), 3, 4, 5);
	world->SetFollowFirstBody(true, 5);
	world->UpdateBounds(0);
	float centre[3], radius;
	world->GetSphere(centre, &radius);
	EXPECT_EQ(centre[0], 3);
	EXPECT_EQ(centre[1], 4);
	EXPECT_EQ(centre[2], 5);
	EXPECT_EQ(radius, 5);
	dBodySetPosition(rb->GetBody(), 30, 40, 50);
	world->UpdateBounds(0);
	world->GetSphere(centre, &radius);
	EXPECT_EQ(centre[0], 3);
	EXPECT_EQ(radius, 5);

	// Unset, the bodies are asked again.
	world->SetFixedSphere(nullptr, 0);
	world->SetFollowFirstBody(false, -1);
	world->UpdateBounds(0);
	world->GetSphere(centre, &radius);
	EXPECT_EQ(centre[0], 30);
	EXPECT_EQ(radius, 0.5f);
}

TEST_F(WorldTest, BodiesAreCreatedByClassAndOwnedByTheWorld)
{
	IMCWorld* world = MakeWorld(false);
	const int bodies = Counters()->GetBodyCount();
	EXPECT_EQ(world->CreateBody(200), nullptr);  // no creator
	EXPECT_EQ(world->CreateBody(-1), nullptr);
	IMCBody* a = SimpleBody(world);
	IMCBody* b = SimpleBody(world);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(b->GetBodyId(), a->GetBodyId() + 1);
	EXPECT_EQ(world->GetBodyCount(), 2);
	EXPECT_EQ(world->GetBody(1), b);
	EXPECT_EQ(world->GetBody(2), nullptr);
	EXPECT_EQ(world->GetBody(-1), nullptr);
	EXPECT_EQ(Counters()->GetBodyCount(), bodies + 2);
	EXPECT_TRUE(world->DestroyBody(a));
	EXPECT_FALSE(world->DestroyBody(a));
	EXPECT_EQ(world->GetBodyCount(), 1);

	// AttachGeometry without a body gives the world its own simple body.
	CMCRigidBody* rb = nullptr;
	IMCGeometry* g = world->CreateSphereGeometry(1, true, nullptr, &rb);
	ASSERT_NE(rb, nullptr);
	EXPECT_EQ(dGeomGetBody(g->GetGeom()), rb->GetBody());
	EXPECT_EQ(world->GetBodyCount(), 2);
	EXPECT_EQ(g->GetBody(), world->GetBody(1));
	EXPECT_EQ(world->AttachGeometry(nullptr, nullptr), nullptr);

	world->Clear();
	EXPECT_EQ(world->GetBodyCount(), 0);
	EXPECT_EQ(world->GetGeometryCount(), 0);
	EXPECT_EQ(Counters()->GetBodyCount(), bodies);
}

TEST_F(WorldTest, ResetPutsRigidBodiesBackAndSummaryListsThem)
{
	IMCWorld* world = MakeWorld(false);
	CMCRigidBody* rb = Add(SimpleBody(world), Sphere(0.5f, 1), 0, 10, 0);
	world->Step(0.5f, nullptr);
	EXPECT_LT(Height(rb), 10);
	static_cast<IMCReset*>(world->QueryInterface(MCIID_RESET))->Reset();
	EXPECT_EQ(Height(rb), 10);
	EXPECT_EQ(dBodyGetLinearVel(rb->GetBody())[1], 0);

	world->Summary();
	EXPECT_TRUE(m_Output.Saw("body(0) RB-count(1)"));
	EXPECT_TRUE(m_Output.Saw("Pos(0.00, 10.00, 0.00)"));
	EXPECT_TRUE(m_Output.Saw("Summary: RB-count(1)"));
}

// The universe's reset (reached from its object: QueryInterface does not
// hand it out) resets every world, so both worlds' bodies start again.
TEST_F(WorldTest, UniverseResetPutsTheBodiesOfEveryWorldBack)
{
	IMCWorld* a = MakeWorld(false);
	IMCWorld* b = MakeWorld(false);
	CMCRigidBody* ra = Add(SimpleBody(a), Sphere(0.5f, 1), 0, 10, 0);
	CMCRigidBody* rb = Add(SimpleBody(b), Sphere(0.5f, 1), 3, 20, 0);
	m_pUniverse->StepAllWorlds(0.5f);
	ASSERT_LT(Height(ra), 10);
	ASSERT_LT(Height(rb), 20);

	EXPECT_EQ(m_pUniverse->QueryInterface(MCIID_RESET), nullptr);
	auto* reset = dynamic_cast<IMCReset*>(m_pUniverse->GetObject());
	ASSERT_NE(reset, nullptr);
	reset->Reset();
	EXPECT_EQ(Height(ra), 10);
	EXPECT_EQ(Height(rb), 20);
	EXPECT_EQ(dBodyGetPosition(rb->GetBody())[0], 3);
	EXPECT_EQ(dBodyGetLinearVel(ra->GetBody())[1], 0);
	EXPECT_EQ(dBodyGetLinearVel(rb->GetBody())[1], 0);
}

TEST_F(WorldTest, StepAllWorldsStepsEveryWorld)
{
	IMCWorld* a = MakeWorld(false);
	IMCWorld* b = MakeWorld(false);
	CMCRigidBody* ra = Add(SimpleBody(a), Sphere(0.5f, 1), 0, 10, 0);
	CMCRigidBody* rb = Add(SimpleBody(b), Sphere(0.5f, 1), 0, 10, 0);
	m_pUniverse->StepAllWorlds(0.25f);
	EXPECT_LT(Height(ra), 10);
	EXPECT_EQ(Height(ra), Height(rb));
}
