// 500 spheres and boxes dropped onto a ground of 64 x 64 cells (two triangles
// each) and stepped at 32 Hz for two seconds: once through a MotionCore world
// (the ground comes from a provider into a collision sphere's mesh buffer),
// once through ODE alone (the same ground as a trimesh in the space,
// dSpaceCollide, contact joints, dWorldStep) with the same surfaces, world
// settings, space kind and contact cap. One iteration is the whole drop;
// items are steps. MotionCore merges each sphere's contacts with the ground
// into one unless the world is told otherwise (argument 0). "step" is the
// time of one step, "faults" the minor page faults of one drop's steps.
// Both build their ground untimed: ODE its trimesh data, the MotionCore row
// the collision sphere its provider fills, in one step of a world that is
// not timed; every timed world finds the sphere again (it is released at
// the end).
#include "bench/motioncore/BenchScene.h"
#include "bench/motioncore/BenchStats.h"

#include <benchmark/benchmark.h>

namespace {

using namespace bench;

constexpr int kSteps = 64;  // two seconds

CBenchProvider s_Provider;

void BM_MotionCore_Drop(benchmark::State& state)
{
	IMCUniverse* universe = GetMCUniverse();
	IMCCollisionSphereList* list = universe->GetCollisionSphereList(kSphereList);
	list->SetCreateMaxRadius(100);
	int64_t contacts = 0;
	double faults = 0;
	// One untimed step of a world like the timed ones makes the ground sphere
	// they all find again.
	IMCWorld* warm = MakeWorld(universe, &s_Provider);
	AddBodies(warm->CreateBody(10));
	warm->DoSteps(1, true, true);
	universe->DestroyWorld(warm);
	for (auto _ : state) {
		state.PauseTiming();
		IMCWorld* world = MakeWorld(universe, &s_Provider);
		// Argument 0: every sphere-triangle contact stays, as in ODE alone.
		world->SetCombineSphereContacts(state.range(0) != 0);
		AddBodies(world->CreateBody(10));
		state.ResumeTiming();
		const double before = MinorFaults();
		for (int step = 0; step < kSteps; ++step) {
			world->DoSteps(1, true, true);
			contacts += static_cast<int64_t>(world->GetBody(0)->GetStepContactSum());
		}
		faults += MinorFaults() - before;
		state.PauseTiming();
		universe->DestroyWorld(world);
		state.ResumeTiming();
	}
	list->ReleaseAll();
	state.SetItemsProcessed(state.iterations() * kSteps);
	CountSteps(state, kSteps);
	state.counters["contacts"] =
	    benchmark::Counter(static_cast<double>(contacts) / static_cast<double>(state.iterations() * kSteps));
	state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

void BM_RawODE_Drop(benchmark::State& state)
{
	GetMCUniverse();  // opens ODE for this thread
	const dTriMeshDataID data = RawGround();
	SRawScene scene = {};
	scene.surface = Surface();
	double faults = 0;
	for (auto _ : state) {
		state.PauseTiming();
		const dSpaceID space = StartRawScene(scene, data);
		AddRawBodies(scene.world, space);
		state.ResumeTiming();
		const double before = MinorFaults();
		for (int step = 0; step < kSteps; ++step) {
			StepRawScene(scene, space);
		}
		faults += MinorFaults() - before;
		state.PauseTiming();
		EndRawScene(scene, space);
		state.ResumeTiming();
	}
	dGeomTriMeshDataDestroy(data);
	state.SetItemsProcessed(state.iterations() * kSteps);
	CountSteps(state, kSteps);
	state.counters["contacts"] =
	    benchmark::Counter(static_cast<double>(scene.contacts) / static_cast<double>(state.iterations() * kSteps));
	state.counters["faults"] = benchmark::Counter(faults, benchmark::Counter::kAvgIterations);
}

}  // namespace

BENCHMARK(BM_MotionCore_Drop)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
BENCHMARK(BM_RawODE_Drop)->Unit(benchmark::kMillisecond)->ComputeStatistics("min", Fastest);
