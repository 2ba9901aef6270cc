// The flyer body: its interfaces, the refused builds, the thrust, the
// aeroplane model on and off the ground, the hover force, the helicopter
// torques, auto altitude and the ceiling.
#include "OdeExtension/CMCFlyerBody.h"
#include "OdeExtension/MCVector.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <ode/rotation.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace {

class FlyerTest : public WorldTest
{
protected:
	// The mass of every flyer made by Flyer; the expected forces below scale with it.
	static constexpr float kMass = 100;

	// A flyer of model, its tables filled, not built.
	CMCFlyerBody* Flyer(IMCWorld* world, int model)
	{
		// Sets a 2 × 1 × 4 chassis, the total mass, and maximum (10, 10, 30) and reference (10, 5,
		// 20) speeds for every model, then selects the model. BuildBody is left to the test so it
		// can change the data first.
		auto* flyer = static_cast<CMCFlyerBody*>(world->CreateBody(CMCFlyerBody::kClassNumber));
		SMCVehicleData* d = nullptr;
		flyer->GetData(&d);
		d->chassisSize[0] = 2, d->chassisSize[1] = 1, d->chassisSize[2] = 4;
		d->totalMass = kMass;
		const float max[3] = {10, 10, 30}, ref[3] = {10, 5, 20};
		for (int m = 0; m < SMCFlightState::kModels; ++m)
			flyer->SetModelSpeeds(m, max, ref);
		flyer->SetFlightModel(model);
		return flyer;
	}

	// Upcasts the flyer to its channel base, where SetChannel is called.
	static CMCBodyControls* Controls(CMCFlyerBody* flyer) { return flyer; }

	static void SetVelocity(CMCFlyerBody* flyer, float x, float y, float z)
	{
		// Sets the chassis velocity directly, so it needs a built chassis.
		dBodySetLinearVel(flyer->GetChassisBody()->GetBody(), x, y, z);
	}
};

}  // namespace

TEST_F(FlyerTest, InterfacesAndTheThrustCurve)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = world->CreateBody(24);
	ASSERT_NE(body, nullptr);
	// Ids 18 and 24 give the same pointer.
	EXPECT_EQ(body->QueryInterface(18), body->QueryInterface(24));
	ASSERT_NE(body->QueryInterface(18), nullptr);
	auto* flyer = static_cast<IMCFlyer*>(body->QueryInterface(18));
	EXPECT_EQ(flyer->GetAeroControl() != nullptr, true);
	EXPECT_NE(body->QueryInterface(13), nullptr);
	// Before Build there is no chassis and no chassis velocity. Model indices 6 and 9 and extra
	// part 4 are out of range and give null or 0.
	EXPECT_EQ(flyer->GetChassisBody(), nullptr);
	EXPECT_EQ(static_cast<IMCVehicle*>(body->QueryInterface(13))->GetChassisVelocity(), nullptr);
	EXPECT_EQ(flyer->GetModelReferenceSpeeds(6), nullptr);
	EXPECT_EQ(flyer->GetModelMaxSpeedZ(9), 0);
	EXPECT_EQ(flyer->GetExtraPart(4), nullptr);
	float yaw = 1, pitch = 0, roll = 0;
	// yaw starts at 1 so the test can see it overwritten with 0.
	flyer->GetAttitudeLimits(&yaw, &pitch, &roll);
	EXPECT_EQ(yaw, 0);
	EXPECT_EQ(pitch, 0.3141593f);
	// The flyer's flags and the channel object's are two words.
	auto* controls = static_cast<CMCBodyControls*>(body->QueryInterface(11));
	ASSERT_NE(controls, nullptr);
	// SetFlagBits writes the channel object's word, while SetFlags and ClearFlags write only the
	// flyer's. Clearing 2 from 6 leaves 4, and HasFlags(6) then fails because it needs every bit;
	// the controls keep 1.
	controls->SetFlagBits(1);
	flyer->SetFlags(6);
	EXPECT_EQ(flyer->GetFlags(), 6u);
	EXPECT_TRUE(flyer->HasFlags(2));
	flyer->ClearFlags(2);
	EXPECT_FALSE(flyer->HasFlags(6));
	EXPECT_EQ(flyer->GetFlags(), 4u);
	EXPECT_EQ(controls->GetFlags(), 1u);
	// Nothing to fly before Build.
	body->Step(1.0f / 32);
	// Stepping and updating an unbuilt flyer must simply return, since there is no chassis yet.
	body->Update(1.0f / 32);

	// The curve maps 0.5 to 0.3125 and keeps the endpoints −1 and 1.
	EXPECT_FLOAT_EQ(CMCFlyerBody::ThrustCurve(0.5f), 0.3125f);
	EXPECT_FLOAT_EQ(CMCFlyerBody::ThrustCurve(-1), -1);
	EXPECT_FLOAT_EQ(CMCFlyerBody::ThrustCurve(1), 1);
}

namespace {

// The renderer and the geometry drawer write one log, so that the order of
// their calls shows.
class CRenderLog : public IMCRenderer, public IMCGeometryDrawer
{
public:
	// Each logging call appends one line in a fixed format: position, size, radius and hex colour.
	// The test's expected strings must match these formats exactly.
	void DrawLine(const float*, const float*, uint32_t) override { log.push_back("line"); }
	void MarkPoint(const float* at, float size, uint32_t colour) override
	{
		char text[96];
		snprintf(text, sizeof text, "point %.1f %.1f %.1f size %.2f %08x", at[0], at[1], at[2], size, colour);
		log.emplace_back(text);
	}
	void DrawTextLine(const char*, uint32_t, uint32_t) override {}
	void AddTextPosition(int, int, const char*, uint32_t) override {}
	void DrawSphere(const float*, float radius, uint32_t colour, int) override
	{
		char text[64];
		snprintf(text, sizeof text, "sphere %.2f %08x", radius, colour);
		log.emplace_back(text);
	}
	// DrawTriangle returns false and logs nothing.
	bool DrawTriangle(const float*, const float*, const float*, uint32_t, const _STriangleInfo*) override
	{
		return false;
	}
	void DrawGeometry(const _SGeometryParameter*, IMCGeometry*) override {}
	void DrawGeom(dGeomID, uint32_t colour, uintptr_t, uintptr_t) override
	{
		char text[32];
		snprintf(text, sizeof text, "geom %08x", colour);
		log.emplace_back(text);
	}

	std::vector<std::string> log;
};

}  // namespace

// Render: the world's geometries, then a mark and a sphere per rigid body
// through the flyer's own user word, then the world's ghosts.
TEST_F(FlyerTest, RenderMarksItsBodiesBetweenTheWorldsGeometriesAndGhosts)
{
	IMCWorld* world = MakeWorld(false, 0);
	// A second world with a simple space and ghosts enabled, which receives the box's ghost.
	IMCWorld* other = m_pUniverse->CreateWorld();
	other->GetGeometryList()->CreateSpace(IMCGeometryList::kSimpleSpace);
	other->EnableGhosts(true);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_AEROPLANE);
	flyer->BuildBody();
	ASSERT_NE(flyer->GetChassisBody(), nullptr);
	dBodySetPosition(flyer->GetChassisBody()->GetBody(), 1, 2, 3);
	// Counted before the box is added, so the loop below visits only the flyer's geometries.
	const int transforms = world->GetGeometryCount();
	// A ghosted box of the flyer's world with its ghost in the other world.
	IMCGeometry* box = world->GetGeometryList()->CreateBox(world->GetSpace(), 1, 1, 1);
	box->SetGhosted(true);
	box->DistributeGhost(other);

	CRenderLog universeRenderer, own, drawer;
	// The universe renderer goes into the universe object's user data. The host word and the
	// flyer's user data both point to own, so both kinds of call land in one log in order.
	m_pUniverse->GetObject()->SetUserData(static_cast<IMCRenderer*>(&universeRenderer));
	m_pUniverse->SetHostWord(static_cast<IMCGeometryDrawer*>(&own));
	flyer->GetObject()->SetUserData(static_cast<IMCRenderer*>(&own));
	flyer->Render();
	// These pointers refer to stack objects, so they are cleared before the objects go out of
	// scope.
	m_pUniverse->SetHostWord(nullptr);
	m_pUniverse->GetObject()->SetUserData(nullptr);

	EXPECT_TRUE(universeRenderer.log.empty());
	std::vector<std::string> expected;
	// The outer geometries: the flyer's five transforms.
	for (int i = 0; i < transforms; ++i)
		if (IMCGeometry* g = world->GetGeometry(i); !g->GetDescription()->outerTransform)
			expected.push_back(g->IsGhosted() ? "geom ff9b00ff" : "geom ffff00ff");
	// Only geometries without an outer transform are drawn, five for the flyer; ghosted geometries
	// get a different colour from plain ones.
	EXPECT_EQ(expected.size(), 5u);
	expected.push_back("geom ff9b00ff");  // the box
	// The mark sits at the chassis position (1, 2, 3) with size 1, followed by a sphere of radius
	// 0.1. Both come between the world's geometries and the ghost.
	expected.push_back("point 1.0 2.0 3.0 size 1.00 ffff0000");
	expected.push_back("sphere 0.10 ffff0000");
	expected.push_back("geom ff00ff00");  // the box's ghost
	EXPECT_EQ(own.log, expected);

	// Without a renderer of its own the flyer marks nothing.
	flyer->GetObject()->SetUserData(nullptr);
	m_pUniverse->SetHostWord(static_cast<IMCGeometryDrawer*>(&drawer));
	flyer->Render();
	m_pUniverse->SetHostWord(nullptr);
	// Without its own renderer the flyer still draws the geometries and the ghost, but not the
	// mark and the sphere: two lines fewer.
	EXPECT_EQ(drawer.log.size(), expected.size() - 2);
}

TEST_F(FlyerTest, BadRecordsAreReportedAndBuildNothing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	// Each row spoils one value: a zero or NaN mass or width, a zero reference speed along z, or a
	// zero response time along z.
	const struct
	{
		const char* what;
		float mass, width, reference, response;
	} rows[] = {
	    {"mass 0", 0, 2, 20, 3},          {"mass NaN", nan, 2, 20, 3},      {"width 0", kMass, 0, 20, 3},
	    {"width NaN", kMass, nan, 20, 3}, {"reference 0", kMass, 2, 0, 3},  {"response 0", kMass, 2, 20, 0},
	};
	IMCWorld* world = MakeWorld(false);
	for (const auto& row : rows) {
		CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_AEROPLANE);
		flyer->Data().totalMass = row.mass;
		flyer->Data().chassisSize[0] = row.width;
		const float max[3] = {10, 10, 30}, ref[3] = {10, 5, row.reference}, times[3] = {3, 3, row.response};
		// Model 0 is the secondary model that sizes the other build's thrust.
		for (int model : {0, 1})
			flyer->SetModelSpeeds(model, max, ref);
		flyer->SetModelResponseTimes(1, times);
		m_Output.lines.clear();
		// The report limits are reset for each row so that every row's report reaches the output.
		MCReportResetLimits();
		flyer->BuildBody();
		EXPECT_EQ(flyer->GetChassisBody(), nullptr) << row.what;
		EXPECT_TRUE(m_Output.Saw("CMCFlyerBody::Build()")) << row.what;
		// Building through IMCFlyer also makes no rigid body.
		static_cast<IMCFlyer*>(flyer)->Build();
		EXPECT_EQ(flyer->GetRigidBodyCount(), 0) << row.what;
		// Each flyer is destroyed before the next row.
		world->DestroyBody(flyer);
	}
}

TEST_F(FlyerTest, TheThrustIsSizedFromTheReferenceSpeed)
{
	IMCWorld* world = MakeWorld(false);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_AEROPLANE);
	flyer->BuildBody();
	ASSERT_NE(flyer->GetChassisBody(), nullptr);
	// With mass 100, reference speed 20 and response time 3 along z, the forward thrust is −100 ×
	// 20 / 3 ≈ −666.7.
	const SMCFlightState& s = flyer->State();
	// a = m R.z / d.z; the forward thrust is -a.
	EXPECT_NEAR(s.thrust[2], -kMass * 20 / 3, 1e-2);
	EXPECT_GT(s.thrustScale, 0);
	// The cruise speed is the z maximum 30, and the aero rate along z is 1 over the response time
	// 3.
	EXPECT_EQ(flyer->GetCruiseSpeed(), 30);
	EXPECT_NE(flyer->GetMainGearSurface(0), nullptr);
	EXPECT_EQ(flyer->GetHullGeomCount(), 2);
	EXPECT_FLOAT_EQ(flyer->GetAeroControl()->GetRate(AERO_Z), 1.0f / 3);
	// Built once.
	flyer->BuildBody();
	// A second BuildBody keeps the single rigid body.
	EXPECT_EQ(flyer->GetRigidBodyCount(), 1);

	// A model flown without drag along z has no thrust scale: 0, reported.
	CMCFlyerBody* flat = Flyer(world, CMCFlyerBody::MODEL_AEROPLANE);
	// A drag coefficient of 0 along z leaves nothing to size the thrust with: the scale is 0, the
	// thrust stays finite, and "no thrust scale" is reported.
	flat->Airframe().SetDragCoefficients(0.5f, 0.9f, 0);
	m_Output.lines.clear();
	MCReportResetLimits();
	flat->BuildBody();
	EXPECT_EQ(flat->State().thrustScale, 0);
	EXPECT_TRUE(std::isfinite(flat->State().thrust[1]));
	EXPECT_TRUE(m_Output.Saw("no thrust scale"));
}

TEST_F(FlyerTest, WithTheEngineOffTheAeroplaneDragsAndTheHoverDoesNothing)
{
	IMCWorld* world = MakeWorld(false, 0);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_AEROPLANE);
	flyer->BuildBody();
	dSurfaceParameters* gear = flyer->GetMainGearSurface(0);
	// mu 0 and mu2 7 make the step's write visible, since after the step mu holds 7.
	gear->mu = 0;
	gear->mu2 = 7;
	flyer->GetAeroControl()->SetForceFactor(ACCELERATION_Z, 1);
	SetVelocity(flyer, 0, 0, -10);
	// Channel 8 is not set here, unlike the tests that set it to 127 before expecting thrust.
	// Thrust is therefore 0, and only drag acts, pushing along +z against the −10 motion.
	flyer->Step(1.0f / 32);
	EXPECT_EQ(flyer->GetThrustForce()[2], 0);
	EXPECT_GT(flyer->GetTotalForce()[2], 0);  // drag against the motion
	EXPECT_EQ(gear->mu, 7);

	flyer->SetFlightModel(CMCFlyerBody::MODEL_HOVER);
	// The force is cleared first, so anything present after the step would come from the hover
	// step, which adds none.
	dBodySetForce(flyer->GetChassisBody()->GetBody(), 0, 0, 0);
	flyer->Step(1.0f / 32);
	const dReal* f = dBodyGetForce(flyer->GetChassisBody()->GetBody());
	EXPECT_EQ(f[0], 0);
	EXPECT_EQ(f[1], 0);
	EXPECT_EQ(f[2], 0);
}

TEST_F(FlyerTest, OnTheGroundTheBrakeLeavesForwardMotionFree)
{
	// The ground is 20 cells of size 2, starting at −20.
	m_Ground.cells = 20;
	m_Ground.cellSize = 2;
	m_Ground.origin = -20;
	IMCWorld* world = MakeWorld(true);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_AEROPLANE);
	flyer->BuildBody();
	// Dropped from 1.2 and settled by one second of steps, the flyer rests on the ground, where
	// auto altitude is refused.
	dBodySetPosition(flyer->GetChassisBody()->GetBody(), 0, 1.2f, 0);
	for (int i = 0; i < 32; ++i)
		world->Step(1.0f / 32, nullptr);
	ASSERT_FALSE(flyer->IsAirborne());
	static_cast<IMCFlyer*>(flyer)->SetAutoAltitude(true);
	EXPECT_FALSE(flyer->GetAutoAltitude());

	// Channel 8 at 127 and a force factor of 0.5 give a forward thrust of h × tz.
	Controls(flyer)->SetChannel(8, 127);
	flyer->GetAeroControl()->SetForceFactor(ACCELERATION_Z, 0.5f);
	const float h = CMCFlyerBody::ThrustCurve(0.5f);
	const float tz = flyer->State().thrust[2];
	// The sideways speed 2 is braked by −100 × 2 = −200, while the forward −3 along z is left
	// unbraked.
	SetVelocity(flyer, 2, 0, -3);
	flyer->Step(1.0f / 32);
	const float* f = flyer->GetThrustForce();
	EXPECT_NEAR(f[0], -kMass * 2, 0.5f);
	EXPECT_NEAR(f[2], h * tz, 1e-2);  // forward: not braked
	// Moving backwards at +3, the brake subtracts 100 × 3 = 300 from the forward thrust.
	SetVelocity(flyer, 0, 0, 3);
	flyer->Step(1.0f / 32);
	EXPECT_NEAR(flyer->GetThrustForce()[2], h * tz - kMass * 3, 0.5f);
	// The friction of main gear 1 stays 0.
	EXPECT_EQ(flyer->GetMainGearSurface(1)->mu, 0);
}

TEST_F(FlyerTest, TheHoverForceHoldsWorldUpWhenTilted)
{
	IMCWorld* world = MakeWorld(false);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_HOVER);
	flyer->BuildBody();
	const dBodyID body = flyer->GetChassisBody()->GetBody();
	dQuaternion q;
	// Rotates the body 0.5 rad about the z axis.
	dQFromAxisAndAngle(q, 0, 0, 1, 0.5);
	dBodySetQuaternion(body, q);
	Controls(flyer)->SetChannel(8, 127);
	flyer->GetAeroControl()->SetForceFactor(ACCELERATION_Y, 0.5f);
	flyer->Step(1.0f / 32);
	// hoverForce is in body coordinates; converting it to world coordinates shows it points
	// straight up.
	const float* local = flyer->State().hoverForce;
	dVector3 world3;
	dBodyVectorToWorld(body, local[0], local[1], local[2], world3);
	// u.y = R.y 0.5 over 3 s, plus gravity, with the mass.
	EXPECT_NEAR(world3[0], 0, 1e-3);
	EXPECT_NEAR(world3[2], 0, 1e-3);
	// The reference y speed 5 times the factor 0.5 gives 2.5; adding gravity times the response
	// time 3 gives 29.42, so the force is 100 × (2.5 + 29.42) / 3 ≈ 1064.
	EXPECT_NEAR(world3[1], kMass * (2.5f + 9.8067f * 3) / 3, 1e-2);
	EXPECT_NE(local[0], 0);  // it is not along the body's own up
}

TEST_F(FlyerTest, HelicopterTorquesScaleLargeErrors)
{
	IMCWorld* world = MakeWorld(false, 0);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_HELICOPTER);
	flyer->BuildBody();
	const dBodyID body = flyer->GetChassisBody()->GetBody();
	const struct
	{
		float rateTarget, error;
	} rows[] = {{3.0f, 3.0f * 0.1591549f}, {0.8f, 0.8f}, {20.0f, 1.0f}};
	Controls(flyer)->SetChannel(11, 127);
	for (const auto& row : rows) {
		// Yaw 1.0 reaches row.rateTarget with this response time.
		flyer->State().responseTimes[0] = kMCTwoPi / row.rateTarget;
		dBodySetTorque(body, 0, 0, 0);
		flyer->HelicopterTorques(1.0f / 32);
		// The torque is mass × error. Target 3 gives about 100 × 0.477 ≈ 47.7, target 0.8 gives 80
		// unchanged, and target 20 is capped at an error of 1, giving 100.
		EXPECT_NEAR(dBodyGetTorque(body)[1], kMass * row.error, 1e-3) << row.rateTarget;
		EXPECT_NEAR(flyer->State().yawRateTarget, row.rateTarget, 1e-4);
	}
	// The roll target stops at the limit.
	flyer->State().rollTarget = 0.2f;
	// A roll target of 0.2 lies beyond the limit, and one call clamps it to rollLimit.
	flyer->HelicopterTorques(1.0f / 32);
	EXPECT_EQ(flyer->State().rollTarget, flyer->State().rollLimit);
}

TEST_F(FlyerTest, AutoAltitudeHoldsAndTheCeilingCaps)
{
	IMCWorld* world = MakeWorld(false);
	CMCFlyerBody* flyer = Flyer(world, CMCFlyerBody::MODEL_HOVER);
	flyer->BuildBody();
	const dBodyID body = flyer->GetChassisBody()->GetBody();
	// At height 5 the flyer counts as airborne, so auto altitude can be switched on.
	dBodySetPosition(body, 0, 5, 0);
	ASSERT_TRUE(flyer->IsAirborne());
	static_cast<IMCFlyer*>(flyer)->SetAutoAltitude(true);
	EXPECT_TRUE(flyer->GetAutoAltitude());
	for (int i = 0; i < 32; ++i)
		world->Step(1.0f / 32, nullptr);
	// After one second the height stays within 0.05 of 5 and the vertical velocity is exactly 0.
	EXPECT_NEAR(dBodyGetPosition(body)[1], 5, 0.05f);
	EXPECT_EQ(dBodyGetLinearVel(body)[1], 0);

	static_cast<IMCFlyer*>(flyer)->SetAutoAltitude(false);
	// With auto altitude off, a ceiling of 3 below the body means one step puts it at exactly 3
	// with vertical velocity 0.
	flyer->State().ceiling = 3;
	world->Step(1.0f / 32, nullptr);
	EXPECT_EQ(dBodyGetPosition(body)[1], 3);
	EXPECT_EQ(dBodyGetLinearVel(body)[1], 0);
}
