// The 500 spheres and boxes and 32 four-wheeled cars driving on the ground at
// 32 Hz for two seconds: once through a MotionCore world (class-15 vehicles
// with the simple wheel model, the drivetrain and the control smoothers), once
// through ODE alone with the same bodies, hinge-2 wheel joints with the same
// suspension, stops and motors, and contacts of the same surface. One
// iteration is the whole drive; "step" is the time of one step.
#include "OdeExtension/MCBodyControls.h"
#include "OdeExtension/MCVehicle.h"
#include "bench/motioncore/BenchScene.h"
#include "bench/motioncore/BenchStats.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iterator>

namespace {

using namespace bench;

constexpr int kCars = 32;
constexpr int kCarSteps = 64;
constexpr float kChassis[3] = {1.5f, 0.5f, 3.5f};
constexpr float kCarMass = 800;
constexpr float kMaxSteer = 0.5f;
constexpr float kTrack = 1.4f;
constexpr float kWheelDiameter = 0.6f;
constexpr float kThrottle = 100.0f / 127;
constexpr float kSteer = 30.0f / 127;
// What the simple model gives a wheel in first gear at full drive.
constexpr float kMotorSpeed = 8.0f;
constexpr float kMotorTorque = 150.0f;

// Car c: two rows of 16 behind the dropped bodies, facing them.
void PlaceCar(int c, float* at)
{
	at[0] = 4 + 3.8f * static_cast<float>(c % 16);
	at[1] = 0.9f;
	at[2] = c < 16 ? 56.0f : 61.0f;
}

// Wheel w of a car in the chassis frame: front pair steered.
void WheelAt(int w, float* at)
{
	const float r = kWheelDiameter / 2;
	at[0] = (w % 2 ? 0.5f : -0.5f) * kTrack;
	at[1] = -r;
	at[2] = w < 2 ? r - 0.3f * kChassis[2] : 0.3f * kChassis[2] - r;
}

class CSizes : public IMCWheelDescription
{
public:
	void OnWheelsPlaced(uintptr_t, uintptr_t, uintptr_t) override {}
	void GetSizes(const SMCWheelSizes** out) override { *out = &m_Sizes; }

private:
	SMCWheelSizes m_Sizes = {0, kTrack, kWheelDiameter, kChassis[2]};
};

CBenchProvider s_VehicleProvider;
CSizes s_Sizes;

void BM_MotionCore_Cars(benchmark::State& state)
{
	IMCUniverse* universe = GetMCUniverse();
	IMCCollisionSphereList* list = universe->GetCollisionSphereList(kSphereList);
	list->SetCreateMaxRadius(100);
	const dSurfaceParameters surface = Surface();
	for (auto _ : state) {
		state.PauseTiming();
		IMCWorld* world = MakeWorld(universe, &s_VehicleProvider);
		AddBodies(world->CreateBody(10));
		for (int c = 0; c < kCars; ++c) {
			IMCBody* body = world->CreateBody(15);
			auto* car = static_cast<IMCWheeledVehicle*>(body->QueryInterface(15));
			auto* vehicle = static_cast<IMCVehicle*>(body->QueryInterface(13));
			car->SetChassisSize(kChassis);
			SMCVehicleData* data = nullptr;
			vehicle->GetData(&data);
			data->totalMass = kCarMass;
			data->maxSteerAngle = kMaxSteer;
			std::fill(std::begin(data->partEnabled), std::end(data->partEnabled), uint8_t{1});
			car->SetupWheels(&s_Sizes, car, 0, nullptr);
			float at[3];
			PlaceCar(c, at);
			vehicle->Build(at, 0, 0);
			car->SetWheelSurface(&surface);
			auto* controls = static_cast<CMCBodyControls*>(body->QueryInterface(11));
			controls->SetChannel(3, 100);
			controls->SetChannel(2, 30);
		}
		state.ResumeTiming();
		for (int step = 0; step < kCarSteps; ++step)
			world->DoSteps(1, true, true);
		state.PauseTiming();
		universe->DestroyWorld(world);
		list->ReleaseAll();
		state.ResumeTiming();
	}
	CountSteps(state, kCarSteps);
}

struct SRawCar
{
	dBodyID chassis;
	dJointID wheels[4];
};

void BM_RawODE_Cars(benchmark::State& state)
{
	GetMCUniverse();  // opens ODE for this thread
	const dTriMeshDataID data = RawGround();
	SRawScene scene = {};
	scene.surface = Surface();
	scene.skipJoined = true;
	SRawCar cars[kCars];
	for (auto _ : state) {
		state.PauseTiming();
		const dSpaceID space = StartRawScene(scene, data);
		AddRawBodies(scene.world, space);
		for (int c = 0; c < kCars; ++c) {
			float at[3];
			PlaceCar(c, at);
			SRawCar& car = cars[c];
			car.chassis = dBodyCreate(scene.world);
			dMass mass;
			dMassSetBoxTotal(&mass, kCarMass, kChassis[0], kChassis[1], kChassis[2]);
			dBodySetMass(car.chassis, &mass);
			dBodySetPosition(car.chassis, at[0], at[1], at[2]);
			dGeomSetBody(dCreateBox(space, kChassis[0], kChassis[1], kChassis[2]), car.chassis);
			for (int w = 0; w < 4; ++w) {
				float p[3];
				WheelAt(w, p);
				const dBodyID wheel = dBodyCreate(scene.world);
				dMassSetSphere(&mass, 0.1, kWheelDiameter / 2);
				dMassAdjust(&mass, 1);
				dBodySetMass(wheel, &mass);
				dBodySetPosition(wheel, at[0] + p[0], at[1] + p[1], at[2] + p[2]);
				dGeomSetBody(dCreateSphere(space, kWheelDiameter / 2), wheel);
				const dJointID joint = dJointCreateHinge2(scene.world, nullptr);
				dJointAttach(joint, car.chassis, wheel);
				dJointSetHinge2Anchor(joint, at[0] + p[0], at[1] + p[1], at[2] + p[2]);
				const dReal up[3] = {0, 1, 0}, side[3] = {1, 0, 0};
				dJointSetHinge2Axes(joint, up, side);
				dJointSetHinge2Param(joint, dParamSuspensionERP, 0.8);
				dJointSetHinge2Param(joint, dParamSuspensionCFM, 0.0004);
				dJointSetHinge2Param(joint, dParamBounce, 0.01);
				const bool steered = w < 2;
				dJointSetHinge2Param(joint, dParamLoStop, steered ? -1.1 * kMaxSteer : 0);
				dJointSetHinge2Param(joint, dParamHiStop, steered ? 1.1 * kMaxSteer : 0);
				if (steered) {
					dJointSetHinge2Param(joint, dParamFMax, 500);
					dJointSetHinge2Param(joint, dParamFudgeFactor, 0.1);
				}
				car.wheels[w] = joint;
			}
		}
		state.ResumeTiming();
		for (int step = 0; step < kCarSteps; ++step) {
			for (SRawCar& car : cars)
				for (int w = 0; w < 4; ++w) {
					const dJointID joint = car.wheels[w];
					const dReal target = w < 2 ? kSteer * kMaxSteer : 0;
					dJointSetHinge2Param(joint, dParamVel, (target - dJointGetHinge2Angle1(joint)) * 10);
					dJointSetHinge2Param(joint, dParamVel2, kMotorSpeed * kThrottle);
					dJointSetHinge2Param(joint, dParamFMax2, w < 2 ? kMotorTorque : 0.1);
				}
			StepRawScene(scene, space);
		}
		state.PauseTiming();
		EndRawScene(scene, space);
		state.ResumeTiming();
	}
	dGeomTriMeshDataDestroy(data);
	CountSteps(state, kCarSteps);
}

}  // namespace

BENCHMARK(BM_MotionCore_Cars)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_RawODE_Cars)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
