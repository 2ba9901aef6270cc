// The vehicle body, wheels and axles, and the wheeled vehicle: channels and
// the drivetrain, the hull layout, wheel motors, the car that drives, shifts
// and stops on provider ground, the skid-steered model, interpolation and the
// refused builds.
#include "OdeExtension/CMCWheeledVehicle.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Wheel description handed to SetupWheels: it supplies one fixed sizes record and keeps the first
// word passed to OnWheelsPlaced, so a test can check that SetupWheels called back with the value
// it was given (7 in Car).
class CSizes : public IMCWheelDescription
{
public:
	void OnWheelsPlaced(uintptr_t word, uintptr_t, uintptr_t) override { placed = word; }
	void GetSizes(const SMCWheelSizes** out) override { *out = &sizes; }

	// The third value is the wheel diameter, which BadDataIsReportedAndBuildsNothing overwrites
	// per row; with 0.7 the wheels sit 0.35 below the chassis origin and, with 1.5, 0.75 to either
	// side, as SetupWheelsPlacesFourWheelsAndStartsTheEngine expects.
	SMCWheelSizes sizes = {0, 1.5f, 0.7f, 4.0f};
	uintptr_t placed = 0;
};

class VehicleTest : public WorldTest
{
protected:
	void SetUp() override
	{
		WorldTest::SetUp();
		// 120 m of ground around the origin.
		m_Ground.cells = 60;
		m_Ground.cellSize = 2;
		m_Ground.origin = -60;
	}

	// A car (or a skid-steered vehicle) set up but not built.
	CMCWheeledVehicle* Car(IMCWorld* world, bool complex = false)
	{
		// Interface 15 is the wheeled-vehicle interface; it is cast down to the concrete class so
		// the tests can reach Data, Drivetrain and the axles.
		IMCBody* body = world->CreateBody(CMCWheeledVehicle::kClassNumber);
		auto* car = static_cast<CMCWheeledVehicle*>(static_cast<IMCWheeledVehicle*>(body->QueryInterface(15)));
		SMCVehicleData* d = nullptr;
		car->GetData(&d);
		const float size[3] = {1.6f, 0.6f, 4.0f};
		car->SetChassisSize(size);
		d->totalMass = 1000;
		d->maxSteerAngle = 0.5f;
		// Every hull part is switched on so a built car has hull geometry; the bare car in
		// TheWheeledVehicleAnswersItsInterfacesAndAxles clears them again before building.
		std::fill(std::begin(d->partEnabled), std::end(d->partEnabled), uint8_t{1});
		car->SetComplexWheels(complex);
		// The car passes itself as the second argument, and 7 is the word that
		// CSizes::OnWheelsPlaced records.
		car->SetupWheels(&m_Sizes, car, 7, nullptr);
		return car;
	}

	// Interface 11 is the control-channel set: channel 2 steers, 3 is throttle and 4 brakes in the
	// tests below.
	static CMCBodyControls* Controls(IMCBody* body)
	{
		return static_cast<CMCBodyControls*>(body->QueryInterface(11));
	}

	// Magnitude of the chassis body's linear velocity; only valid after Build, since
	// GetChassisBody is null before it.
	static float Speed(CMCWheeledVehicle* car)
	{
		const dReal* v = dBodyGetLinearVel(car->GetChassisBody()->GetBody());
		return static_cast<float>(std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]));
	}

	// 0.125 is a power of two, so the float sum is exact and Run(world, 1.5f) takes exactly 12
	// steps, Run(world, 6.0f) exactly 48.
	static void Run(IMCWorld* world, float seconds)
	{
		for (float t = 0; t < seconds; t += 0.125f)
			world->Step(0.125f, nullptr);
	}

	CSizes m_Sizes;
	// Box friction of 2500 N.
	static dSurfaceParameters Tyre()
	{
		// Zero-initialised, so every surface field other than mu is 0.
		dSurfaceParameters s = {};
		s.mu = 2500;
		return s;
	}
	dSurfaceParameters m_Tyre = Tyre();
};

}  // namespace

TEST_F(VehicleTest, TheVehicleBodyAnswersItsInterfacesAndGuardsItsChannels)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = world->CreateBody(CMCVehicleBody::kClassNumber);
	ASSERT_NE(body, nullptr);
	auto* vehicle = static_cast<IMCVehicle*>(body->QueryInterface(13));
	ASSERT_NE(vehicle, nullptr);
	// Interface 14 is null until GetDrivetrain is first called, then returns that same drivetrain:
	// the drivetrain is made on demand.
	EXPECT_EQ(body->QueryInterface(14), nullptr);
	IMCDrivetrain* drivetrain = vehicle->GetDrivetrain();
	EXPECT_EQ(body->QueryInterface(14), drivetrain);
	EXPECT_EQ(vehicle->GetDrivetrain(), drivetrain);
	EXPECT_EQ(std::string(Controls(body)->GetName()), "vehicle");

	// Engine off: throttle and channel 12 are refused.
	EXPECT_FALSE(Controls(body)->SetChannel(3, 100));
	EXPECT_FALSE(Controls(body)->SetChannel(12, 100));
	EXPECT_EQ(Controls(body)->GetChannel(3), 0);
	EXPECT_TRUE(Controls(body)->SetChannel(2, 100));
	// A channel is stored as value / 127, so 100 reads back as about 0.787.
	EXPECT_FLOAT_EQ(Controls(body)->GetChannel(2), 100.0f / 127);
	drivetrain->SetRunning(true);
	// Throttle is accepted once the drivetrain runs.
	EXPECT_TRUE(Controls(body)->SetChannel(3, 100));

	EXPECT_EQ(vehicle->GetSmoothedChannel(4), 0);
	// Frame points exist for indices 0 to 13; 14, -1 and 20 give null, and SetFramePoint returns
	// the stored point.
	EXPECT_EQ(vehicle->GetFramePoint(14), nullptr);
	EXPECT_EQ(vehicle->GetFramePoint(-1), nullptr);
	const float p[3] = {1, 2, 3};
	EXPECT_EQ(vehicle->SetFramePoint(20, p), nullptr);
	EXPECT_EQ(vehicle->SetFramePoint(13, p), vehicle->GetFramePoint(13));
	EXPECT_EQ(vehicle->GetFramePoint(SMCVehicleFrame::FORWARD)[2], -1.0f);
	// No main rigid body: nothing to stabilise.
	vehicle->Stabilise(0, 1, 1);
	// The vehicle body has no rigid body yet, so Stabilise above must cope with that.
	EXPECT_EQ(vehicle->GetChassisBody(), nullptr);
	world->DestroyBody(body);
}

TEST_F(VehicleTest, TheHullLayout)
{
	IMCWorld* world = MakeWorld(false);
	auto* body = static_cast<CMCVehicleBody*>(world->CreateBody(CMCVehicleBody::kClassNumber));
	SMCVehicleData& d = body->Data();
	d.chassisSize[0] = 2, d.chassisSize[1] = 1, d.chassisSize[2] = 4;
	// With only the chassis size set, one part (3) is laid out as a single box of the chassis
	// size, centred and unrotated.
	body->LayoutHull(-1.5f, 1.5f);
	EXPECT_FALSE(d.partEnabled[0] || d.partEnabled[1] || d.partEnabled[2] || d.partEnabled[5]);
	EXPECT_TRUE(d.partEnabled[3]);
	EXPECT_EQ(d.partSize[3][0], 2);
	EXPECT_EQ(d.partSize[3][1], 1);
	EXPECT_EQ(d.partSize[3][2], 4);
	EXPECT_EQ(d.partPosition[3][2], 0);
	EXPECT_EQ(d.partOrientation[3][0], 1);

	// A slope factor of 1 comes back as 0.8, and the slope height then comes out as 0.8 for this
	// unit-high chassis.
	d.slopeFactors[0] = 1.0f;
	for (uint8_t& on : d.partEnabled)
		on = 1;
	body->LayoutHull(-1.5f, 1.5f);
	EXPECT_EQ(d.slopeFactors[0], 0.8f);
	EXPECT_FLOAT_EQ(d.slopeHeights[0], 0.8f);
	EXPECT_TRUE(d.partEnabled[0]);
	for (int i = 0; i < SMCVehicleData::kParts; ++i)
		for (float s : d.partSize[i])
			EXPECT_TRUE(std::isfinite(s)) << i;

	// A sloped hull without wheels is laid out as if its wheels sat at the
	// chassis ends.
	d.slopeFactors[0] = 0.5f, d.slopeFactors[1] = 0.3f;
	std::fill(std::begin(d.partEnabled), std::end(d.partEnabled), uint8_t{1});
	body->LayoutHull(-2.0f, 2.0f);
	// Snapshot of the layout for wheels at the chassis ends (z = ±2 for a 4 m chassis), compared
	// against the kNoWheels layout below.
	const SMCVehicleData ends = d;
	std::fill(std::begin(d.partEnabled), std::end(d.partEnabled), uint8_t{1});
	body->LayoutHull(CMCVehicleBody::kNoWheels, -CMCVehicleBody::kNoWheels);
	for (int i = 0; i < SMCVehicleData::kParts; ++i) {
		for (int k = 0; k < 3; ++k) {
			EXPECT_TRUE(std::isfinite(d.partSize[i][k])) << i;
			EXPECT_FLOAT_EQ(d.partSize[i][k], ends.partSize[i][k]) << i;
			EXPECT_FLOAT_EQ(d.partPosition[i][k], ends.partPosition[i][k]) << i;
		}
		EXPECT_EQ(d.partEnabled[i], ends.partEnabled[i]) << i;
	}
	EXPECT_TRUE(d.partEnabled[0] && d.partEnabled[1] && d.partEnabled[3]);
	EXPECT_FLOAT_EQ(d.partSize[3][2], 4) << "the hull spans the chassis";
	world->DestroyBody(static_cast<IMCBody*>(body));
}

TEST_F(VehicleTest, WheelsOnTheirAxle)
{
	IMCWorld* world = MakeWorld(false);
	CMCAxle axle;
	// No position: no wheel.
	EXPECT_EQ(axle.AddWheel(nullptr, 1), nullptr);
	const float at[3] = {1, 0, 0};
	CMCWheelJoint* first = axle.AddWheel(at, 0.4f);
	CMCWheelJoint* second = axle.AddWheel(at, 0.4f);
	// An axle holds two wheels; a further AddWheel gives back the second one rather than a new
	// wheel.
	EXPECT_EQ(axle.AddWheel(at, 0.4f), second);
	EXPECT_EQ(axle.GetWheelCount(), 2u);
	EXPECT_EQ(first->GetAxle(), &axle);
	EXPECT_EQ(first->GetSuspensionERP(), 0.8f);
	EXPECT_EQ(first->GetSuspensionCFM(), 0.0004f);
	EXPECT_EQ(first->GetMass(), 100.0f);
	EXPECT_EQ(first->GetSteerAngle(), 0);
	// Before Create there is no joint, so SetMotor does nothing; the ERP set next is kept and
	// applied when the joint is made.
	first->SetMotor(1, 1);  // no joint: nothing
	first->SetSuspensionERP(0.5f);

	IMCBody* vehicle = world->CreateBody(CMCVehicleBody::kClassNumber);
	CMCRigidBody* chassis = nullptr;
	vehicle->AddRigidBody(&chassis);
	const float origin[3] = {0, 2, 0};
	// The wheel body lands at the wheel position (x = 1), as checked below.
	ASSERT_NE(first->Create(vehicle, chassis, origin), nullptr);
	ASSERT_NE(first->GetJoint(), nullptr);
	EXPECT_FLOAT_EQ(static_cast<float>(dJointGetHinge2Param(first->GetJoint(), dParamSuspensionERP)), 0.5f);
	// Not steerable: the steering is locked.
	EXPECT_EQ(dJointGetHinge2Param(first->GetJoint(), dParamLoStop), 0);
	EXPECT_EQ(dJointGetHinge2Param(first->GetJoint(), dParamHiStop), 0);
	EXPECT_EQ(dBodyGetPosition(first->GetODEBody())[0], 1);
	EXPECT_EQ(first->QueryInterface(17), first);
	EXPECT_EQ(first->QueryInterface(2), first->GetRigidBody());
	EXPECT_EQ(first->QueryInterface(9), vehicle);
	EXPECT_EQ(first->QueryInterface(3), nullptr);

	// The motor velocity and force before SetMotor, which RestoreMotor must bring back exactly.
	const dReal vel0 = dJointGetHinge2Param(first->GetJoint(), dParamVel2);
	const dReal fmax0 = dJointGetHinge2Param(first->GetJoint(), dParamFMax2);
	first->SetMotor(500, 10);
	EXPECT_EQ(dJointGetHinge2Param(first->GetJoint(), dParamFMax2), 500);
	first->RestoreMotor();
	EXPECT_EQ(dJointGetHinge2Param(first->GetJoint(), dParamVel2), vel0);
	EXPECT_EQ(dJointGetHinge2Param(first->GetJoint(), dParamFMax2), fmax0);

	// Only spin components above +100 are dropped.
	dBodySetAngularVel(first->GetODEBody(), 150, -150, 50);
	first->Update(0.01f);
	const dReal* w = dBodyGetAngularVel(first->GetODEBody());
	EXPECT_EQ(w[0], 0);
	EXPECT_EQ(w[1], -150);
	EXPECT_EQ(w[2], 50);

	// A wheel without a size is reported and builds nothing.
	CMCAxle flat;
	const float none[3] = {0, 0, 0};
	CMCWheelJoint* bad = flat.AddWheel(none, 0);
	EXPECT_EQ(bad->Create(vehicle, chassis, origin), nullptr);
	EXPECT_EQ(bad->GetJoint(), nullptr);
	// The failure is reported through the test output under the method's name.
	EXPECT_TRUE(m_Output.Saw("CMCWheelJoint::Create"));
	world->DestroyBody(vehicle);
}

TEST_F(VehicleTest, TheWheeledVehicleAnswersItsInterfacesAndAxles)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = world->CreateBody(CMCWheeledVehicle::kClassNumber);
	auto* car = static_cast<CMCWheeledVehicle*>(static_cast<IMCWheeledVehicle*>(body->QueryInterface(15)));
	ASSERT_NE(car, nullptr);
	EXPECT_EQ(body->QueryInterface(14), static_cast<IMCDrivetrain*>(&car->Drivetrain()));
	EXPECT_EQ(body->QueryInterface(16), static_cast<IMCWheelDrive*>(&car->Drivetrain()));
	EXPECT_EQ(body->QueryInterface(13), static_cast<IMCVehicle*>(car));
	EXPECT_EQ(car->GetBody(), body);
	EXPECT_FALSE(body->GetFlagDefaultOn());
	// Axles are fixed at four: GetAxle returns the same object each time and an index out of range
	// gives null without growing the count.
	EXPECT_EQ(car->GetAxle(3), car->GetAxle(3));
	EXPECT_EQ(car->GetAxleCount(), 4u);
	EXPECT_EQ(car->GetAxle(16), nullptr);
	EXPECT_EQ(car->GetAxleCount(), 4u);
	EXPECT_EQ(car->GetEndAxle(2), nullptr);

	// No steering range: the radius helpers give infinity and 0, not 1/0.
	EXPECT_EQ(car->GetTurnRadiusForInput(0), static_cast<float>(dInfinity));
	EXPECT_EQ(car->GetTurnRadiusForInput(50), static_cast<float>(dInfinity));
	EXPECT_EQ(car->GetInputForRadius(10), 0);
	EXPECT_EQ(car->GetSteerAngleForRadius(0), 0);

	// The record starts zeroed but for the chassis size and the lower-hull
	// factors: no hull part is enabled, so a car built so has no hull.
	const SMCVehicleData& d = car->Data();
	// Chassis size defaults are non-zero even though nothing else is set.
	EXPECT_EQ(d.chassisSize[0], 0.25f);
	EXPECT_EQ(d.chassisSize[2], 0.37f);
	EXPECT_EQ(d.lowerHullFactors[1], 1.0f);
	EXPECT_EQ(d.flags, 0u);
	EXPECT_EQ(d.slopeFactors[0], 0);
	for (uint8_t on : d.partEnabled)
		EXPECT_EQ(on, 0);
	world->DestroyBody(body);

	CMCWheeledVehicle* bare = Car(world);
	std::fill(std::begin(bare->Data().partEnabled), std::end(bare->Data().partEnabled), uint8_t{0});
	const float at[3] = {0, 1, 0};
	// A build with all hull parts off still makes a chassis body but no chassis geometry.
	bare->Build(at, 0, 0);
	ASSERT_NE(bare->GetChassisBody(), nullptr);
	EXPECT_EQ(bare->GetChassisGeometry(), nullptr);
	EXPECT_EQ(bare->GetHullGeomCount(), 0);
}

TEST_F(VehicleTest, SetupWheelsPlacesFourWheelsAndStartsTheEngine)
{
	IMCWorld* world = MakeWorld(false);
	CMCWheeledVehicle* car = Car(world);
	// SetupWheels passed the 7 from Car back to the description.
	EXPECT_EQ(m_Sizes.placed, 7u);
	EXPECT_TRUE(car->Drivetrain().IsRunning());
	CMCAxle* front = car->GetAxle(0);
	EXPECT_TRUE(front->IsSteered());
	EXPECT_FALSE(car->GetAxle(1)->IsSteered());
	// One radius below the chassis origin.
	EXPECT_FLOAT_EQ(front->GetWheel(0)->GetPosition()[1], -0.35f);
	EXPECT_FLOAT_EQ(front->GetWheel(0)->GetPosition()[2], 0.35f - 1.2f);
	EXPECT_FLOAT_EQ(car->GetAxle(1)->GetWheel(1)->GetPosition()[0], 0.75f);
	EXPECT_EQ(front->GetWheel(1)->GetMass(), 1.0f);

	const float at[3] = {0, 1, 0};
	car->Build(at, 0, 0);
	ASSERT_TRUE(car->IsBuilt());
	EXPECT_EQ(car->GetWheelTotal(), 4u);
	EXPECT_EQ(car->GetWheelActive(), 4u);
	// Wheelbase is the distance between axles: 2 × (1.2 − 0.35) = 1.7.
	EXPECT_FLOAT_EQ(car->GetWheelbase(), 2 * (1.2f - 0.35f));
	EXPECT_FLOAT_EQ(car->Drivetrain().GetWheelRadius(), 3.5f);
	EXPECT_NE(car->GetChassisGeometry(), nullptr);
	// The steering stop is 1.1 × maxSteerAngle: 1.1 × 0.5 = 0.55.
	EXPECT_EQ(dJointGetHinge2Param(front->GetWheel(0)->GetJoint(), dParamHiStop), 1.1f * 0.5f);
	EXPECT_EQ(car->GetTurnRadiusForInput(0), static_cast<float>(dInfinity));
	// Full lock gives radius = wheelbase / sin(angle): 1.7 / sin(0.5) ≈ 3.546; negative input
	// steers the full angle.
	EXPECT_NEAR(car->GetTurnRadiusForInput(-127), 1.7f / std::sin(0.5f), 1e-4);
	// Half the steering angle maps to -63, about half of -127.
	EXPECT_EQ(car->GetInputForRadius(1.7f / std::sin(0.25f)), -63);
	// A second build changes nothing.
	const int bodies = car->GetRigidBodyCount();
	car->Build(at, 0, 0);
	EXPECT_EQ(car->GetRigidBodyCount(), bodies);
}

TEST_F(VehicleTest, ACarDrivesShiftsUpAndBrakesToRest)
{
	IMCWorld* world = MakeWorld(true);
	CMCWheeledVehicle* car = Car(world);
	// Starting at z = 50 with forward as -z, ending below 40 means at least 10 m driven.
	const float at[3] = {0, 0.8f, 50};
	car->Build(at, 0, 0);
	ASSERT_TRUE(car->IsBuilt());
	car->SetWheelSurface(&m_Tyre);
	// Settling for 12 steps so all four wheels rest on the ground before driving.
	Run(world, 1.5f);
	EXPECT_EQ(car->GetWheelsInContact(), 4u);
	EXPECT_LT(Speed(car), 0.2f);

	CMCBodyControls* controls = Controls(car);
	EXPECT_TRUE(controls->SetChannel(3, 127));
	Run(world, 6.0f);
	// ODE returns a pointer into the body, so p still shows the position after the later runs.
	const dReal* p = dBodyGetPosition(car->GetChassisBody()->GetBody());
	EXPECT_LT(p[2], 40);  // forward is -z
	EXPECT_GT(Speed(car), 2.0f);
	EXPECT_GE(car->Drivetrain().GetGearInUse(), 2);
	EXPECT_GT(car->Drivetrain().GetRPM(), 800);

	controls->SetChannel(3, 0);
	// Throttle released and channel 4 (brake) at full.
	controls->SetChannel(4, 127);
	Run(world, 6.0f);
	EXPECT_LT(Speed(car), 0.1f);
	EXPECT_NEAR(p[1], 0.8f, 0.3f);  // still on its wheels
}

TEST_F(VehicleTest, BadDataIsReportedAndBuildsNothing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const struct
	{
		const char* what;
		float width, mass, steer, diameter;
	} rows[] = {
	    {"width 0", 0, 1000, 0.5f, 0.7f},      {"width NaN", nan, 1000, 0.5f, 0.7f},
	    {"mass 0", 1.6f, 0, 0.5f, 0.7f},       {"mass NaN", 1.6f, nan, 0.5f, 0.7f},
	    {"no steering", 1.6f, 1000, 0, 0.7f},  {"wheel 0", 1.6f, 1000, 0.5f, 0},
	    {"wheel NaN", 1.6f, 1000, 0.5f, nan},
	};
	IMCWorld* world = MakeWorld(false);
	for (const auto& row : rows) {
		m_Sizes.sizes.wheelDiameter = row.diameter;
		CMCWheeledVehicle* car = Car(world);
		car->Data().chassisSize[0] = row.width;
		car->Data().totalMass = row.mass;
		car->Data().maxSteerAngle = row.steer;
		// Output and report limits are cleared each row so Saw finds this row's report.
		m_Output.lines.clear();
		MCReportResetLimits();
		const float at[3] = {0, 1, 0};
		car->Build(at, 0, 0);
		EXPECT_FALSE(car->IsBuilt()) << row.what;
		EXPECT_EQ(car->GetRigidBodyCount(), 0) << row.what;
		EXPECT_TRUE(m_Output.Saw("CMCWheeledVehicle::Build()")) << row.what;
		// BuildTwoBody is refused on the same bad data too.
		car->BuildTwoBody(at);
		EXPECT_EQ(car->GetRigidBodyCount(), 0) << row.what;
		// Each car is destroyed before the next row so rigid-body counts start at zero.
		world->DestroyBody(car);
	}
}

TEST_F(VehicleTest, InvertedSteeringAndDrive)
{
	IMCWorld* world = MakeWorld(true);
	CMCWheeledVehicle* car = Car(world);
	const float at[3] = {0, 0.8f, 0};
	car->Build(at, 0, 0);
	car->SetWheelSurface(&m_Tyre);
	Run(world, 1.0f);
	CMCBodyControls* controls = Controls(car);
	controls->SetChannel(2, 127);
	controls->SetChannel(3, 127);
	Run(world, 0.25f);
	// Full steering input gives the full maxSteerAngle of 0.5 as target.
	EXPECT_FLOAT_EQ(car->GetSteeringTarget(), 0.5f);
	const float forward = static_cast<float>(dJointGetHinge2Param(car->GetAxle(0)->GetWheel(0)->GetJoint(), dParamVel2));
	EXPECT_GT(forward, 0);
	car->SetInvertSteering(true);
	car->SetInvertDrive(true);
	Run(world, 0.25f);
	// With inversion on, the same inputs give the opposite steering target and wheel velocity.
	EXPECT_FLOAT_EQ(car->GetSteeringTarget(), -0.5f);
	EXPECT_LT(dJointGetHinge2Param(car->GetAxle(0)->GetWheel(0)->GetJoint(), dParamVel2), 0);
}

TEST_F(VehicleTest, TheSkidSteeredModelHoldsStillAndTurnsOnTheSpot)
{
	IMCWorld* world = MakeWorld(true);
	// The complex setup makes three axles, none steered; turning comes from driving the sides
	// apart.
	CMCWheeledVehicle* car = Car(world, true);
	EXPECT_EQ(car->GetAxleCount(), 3u);
	EXPECT_FALSE(car->GetAxle(0)->IsSteered());
	const float at[3] = {0, 0.8f, 0};
	car->Build(at, 0, 0);
	ASSERT_TRUE(car->IsBuilt());
	EXPECT_EQ(car->GetEndAxleCount(), 2u);
	car->SetWheelSurface(&m_Tyre);
	// No input: the brake holds it.
	Run(world, 2.0f);
	EXPECT_GT(car->GetWheelsInContact(), 0u);
	EXPECT_LT(Speed(car), 0.1f);
	float side[2];
	// With no input both sides' wheel speeds are held at 0.
	car->GetSideWheelVelocity(side);
	EXPECT_EQ(side[0], 0);
	EXPECT_EQ(side[1], 0);

	const float steer = 64.0f / 127;
	Controls(car)->SetChannel(2, 64);
	world->Step(1.0f / 32, nullptr);
	// Top wheel speed is 1.1 × the shift-up wheel speed of the gear in use; each side then runs at
	// ±0.5 × steer × top.
	const float top = std::fabs(1.1f * car->Drivetrain().GetShiftUpWheelSpeed(car->Drivetrain().GetGearInUse(), false));
	car->GetSideWheelVelocity(side);
	EXPECT_NEAR(side[0], 0.5f * steer * top, 1e-3);
	EXPECT_NEAR(side[1], -0.5f * steer * top, 1e-3);
}

TEST_F(VehicleTest, InterpolationMovesOnlyPastItsDistance)
{
	// Zero gravity so the chassis stays where it was built until interpolation moves it.
	IMCWorld* world = MakeWorld(false, 0);
	CMCWheeledVehicle* car = Car(world);
	const float at[3] = {0, 1, 0};
	car->Build(at, 0, 0);
	SMCBodyState sample = {};
	sample.position[0] = 5;
	sample.orientation[0] = 1;
	sample.timeMs = 1000;
	car->RecordMotionState(&sample);
	car->GetMotionState()->Update(0.1f);
	ASSERT_TRUE(car->GetMotionState()->IsUpdated());
	const dReal* p = dBodyGetPosition(car->GetChassisBody()->GetBody());
	SMCInterpolationRecord& r = car->Interpolation();
	r.midpoint[0] = 3, r.midpoint[1] = 1, r.midpoint[2] = 0;
	// A distance of 0.015 does not move the chassis, 0.016 moves it onto the midpoint: the
	// threshold lies between.
	r.distance = 0.015f;
	car->ApplyInterpolation();
	EXPECT_EQ(p[0], 0);
	r.distance = 0.016f;
	car->ApplyInterpolation();
	EXPECT_FLOAT_EQ(static_cast<float>(p[0]), 3);
}

TEST_F(VehicleTest, RenderDrawsTheCarAndInModeZeroTheCurveToTheRecordedState)
{
	IMCWorld* world = MakeWorld(false, 0);
	CMCWheeledVehicle* car = Car(world);
	const float at[3] = {0, 1, 0};
	car->Build(at, 0, 0);
	CRecordingRenderer renderer, universeRenderer;
	// The car draws through its own user word, never the universe's.
	m_pUniverse->GetObject()->SetUserData(static_cast<IMCRenderer*>(&universeRenderer));
	m_pUniverse->SetFlagsA(MCFLAGA_RENDER_BODIES);
	car->Render();
	EXPECT_EQ(universeRenderer.points + universeRenderer.spheres, 0);
	m_pUniverse->SetFlagsA(0);
	car->GetObject()->SetUserData(static_cast<IMCRenderer*>(&renderer));
	car->Render();
	// Even with its own renderer, the car draws nothing until MCFLAGA_RENDER_BODIES is set.
	EXPECT_EQ(renderer.points + renderer.spheres, 0) << "drawn only while bodies are rendered";

	m_pUniverse->SetFlagsA(MCFLAGA_RENDER_BODIES);
	car->Render();
	EXPECT_EQ(renderer.points, 1) << "the chassis position";
	EXPECT_EQ(renderer.spheres, 4) << "the wheels";
	EXPECT_EQ(renderer.lines, 0) << "the recorded state is no newer than the chassis";

	// A recorded state ahead of the chassis: eleven points from the chassis
	// to it, each joined to the one before, once the body is enabled.
	SMCBodyState* recorded = car->GetCurrentState();
	recorded->position[0] = 4, recorded->position[1] = 1, recorded->position[2] = 0;
	recorded->direction[0] = 1;
	recorded->timeMs = 1000;
	renderer = CRecordingRenderer();
	car->Render();
	EXPECT_EQ(renderer.lines, 0) << "no curve for a disabled body";
	// The curve is drawn only for an enabled body.
	car->SetEnabled(true);
	renderer = CRecordingRenderer();
	car->Render();
	// One point for the chassis plus 11 along the curve, joined by 11 lines, the last point at the
	// recorded position.
	EXPECT_EQ(renderer.points, 1 + 11);
	EXPECT_EQ(renderer.lines, 11);
	EXPECT_EQ(renderer.lineColour, 0xffffff00u);
	EXPECT_FLOAT_EQ(renderer.lastPoint[0], 4);
	EXPECT_FLOAT_EQ(renderer.lastPoint[1], 1);
	EXPECT_FLOAT_EQ(renderer.lastPointSize, 0.025f);

	// A remote copy shows its interpolation target, midpoint and position.
	car->SetUpdateMode(1);
	renderer = CRecordingRenderer();
	car->Render();
	EXPECT_EQ(renderer.points, 1 + 3);
	EXPECT_EQ(renderer.lines, 0);

	// The universe's user word is cleared so the local renderer is not left installed after the
	// test.
	m_pUniverse->GetObject()->SetUserData(nullptr);
	m_pUniverse->SetFlagsA(0);
}
