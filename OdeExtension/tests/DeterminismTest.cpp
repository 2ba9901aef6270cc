// The same scene steps to the same numbers: 50 bodies, four cars and two
// flyers on provider ground, stepped 600 times, hash the state of every ODE
// body to one value, in every build.
#include "OdeExtension/CMCFlyerBody.h"
#include "OdeExtension/CMCWheeledVehicle.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kBodies = 50;
constexpr int kCars = 4;
constexpr int kSteps = 600;
// The seed is set again at the start of each run, so both runs draw the same random numbers.
constexpr unsigned kSeed = 31;
// FNV-1a of the scene below; a change of the physics changes it (update it
// then, after checking why). The two compilers make different (each stable)
// floating-point code of the same sources, so each has its value.
#if defined(__clang__)
constexpr uint64_t kSceneHash = 0x7447a54745c08f9eull;
#else
constexpr uint64_t kSceneHash = 0x8a993da8a35228c7ull;
#endif

// Gives every car the same fixed wheel sizes and ignores the placement callback.
class CWheelSizes : public IMCWheelDescription
{
public:
	void OnWheelsPlaced(uintptr_t, uintptr_t, uintptr_t) override {}
	void GetSizes(const SMCWheelSizes** out) override { *out = &sizes; }

	SMCWheelSizes sizes = {0, 1.4f, 0.6f, 3.5f};
};

// 64-bit FNV-1a over the raw bytes of the dReal values: each byte is xored in, then multiplied by
// the FNV prime. Any bit difference, even in the last place, changes the hash.
void Hash(uint64_t& h, const dReal* values, int n)
{
	const auto* bytes = reinterpret_cast<const unsigned char*>(values);
	for (size_t i = 0; i < n * sizeof(dReal); ++i) {
		h ^= bytes[i];
		h *= 0x100000001b3ull;
	}
}

class DeterminismTest : public WorldTest
{
protected:
	// Draws from rand(), so the scene depends only on the srand call in RunScene.
	float Random(float lo, float hi) { return lo + (hi - lo) * static_cast<float>(rand()) / static_cast<float>(RAND_MAX); }

	uint64_t RunScene()
	{
		srand(kSeed);
		// 40 cells of size 1 from -20 give ground wide enough for the bodies placed within ±3 and
		// the cars at ±5.
		m_Ground.cells = 40;
		m_Ground.cellSize = 1;
		m_Ground.origin = -20;
		IMCWorld* world = MakeWorld(true);
		for (int i = 0; i < kBodies; ++i) {
			IMCBody* body = SimpleBody(world);
			const float x = Random(-3, 3), y = Random(0.5f, 6), z = Random(-3, 3);
			if (i % 2 == 0)
				Add(body, Sphere(Random(0.1f, 0.4f), Random(1, 20)), x, y, z);
			else
				Add(body, Box(Random(0.2f, 0.6f), Random(0.2f, 0.6f), Random(0.2f, 0.6f), Random(1, 20)), x, y, z);
		}
		dSurfaceParameters tyre = {};
		tyre.mu = 2500;
		for (int c = 0; c < kCars; ++c) {
			auto* car = static_cast<CMCWheeledVehicle*>(
			    static_cast<IMCWheeledVehicle*>(world->CreateBody(CMCWheeledVehicle::kClassNumber)->QueryInterface(15)));
			const float size[3] = {1.5f, 0.5f, 3.5f};
			car->SetChassisSize(size);
			car->Data().totalMass = 800;
			car->Data().maxSteerAngle = 0.5f;
			std::fill(std::begin(car->Data().partEnabled), std::end(car->Data().partEnabled), uint8_t{1});
			// Only car 3 uses complex wheels, so both wheel kinds are stepped.
			car->SetComplexWheels(c == 3);
			car->SetupWheels(&m_Sizes, car, 0, nullptr);
			// The cars sit on the four corners: c = 0 at (-5, 5), 1 at (5, 5), 2 at (-5, -5), 3 at
			// (5, -5) in x and z.
			const float at[3] = {c % 2 ? 5.0f : -5.0f, 0.75f, c < 2 ? 5.0f : -5.0f};
			car->Build(at, 0, 0);
			car->SetWheelSurface(&tyre);
			// Channel 3 gets 60, 80, 100 and 120 for the four cars, and channel 2 alternates -40
			// and 40.
			car->SetChannel(3, 60 + 20 * c);
			car->SetChannel(2, c % 2 ? 40 : -40);
		}
		for (int f = 0; f < 2; ++f) {
			auto* flyer = static_cast<CMCFlyerBody*>(world->CreateBody(CMCFlyerBody::kClassNumber));
			flyer->Data().chassisSize[0] = 2, flyer->Data().chassisSize[1] = 1, flyer->Data().chassisSize[2] = 4;
			flyer->Data().totalMass = 100;
			const float max[3] = {10, 10, 30}, ref[3] = {10, 5, 20};
			for (int m = 0; m < SMCFlightState::kModels; ++m)
				flyer->SetModelSpeeds(m, max, ref);
			// One flyer of each model, placed at heights 8 and 11.
			flyer->SetFlightModel(f == 0 ? CMCFlyerBody::MODEL_AEROPLANE : CMCFlyerBody::MODEL_HOVER);
			flyer->BuildBody();
			flyer->SetPosition(std::array<float, 3>{0, 8.0f + 3 * f, 8}.data());
			flyer->SetChannel(8, 127);
			flyer->SetChannel(12, 90);
			flyer->SetChannel(7, 30);
			flyer->SetChannel(11, 20);
		}
		// 600 steps of 1/32 s, 18.75 s of simulated time.
		for (int s = 0; s < kSteps; ++s)
			world->Step(1.0f / 32, nullptr);

		// The FNV-1a 64-bit offset basis.
		uint64_t h = 0xcbf29ce484222325ull;
		for (int b = 0; b < world->GetBodyCount(); ++b) {
			IMCBody* body = world->GetBody(b);
			for (int r = 0; r < body->GetRigidBodyCount(); ++r)
				if (const dBodyID rb = body->GetRigidBodyODEBody(r)) {
					Hash(h, dBodyGetPosition(rb), 3);
					Hash(h, dBodyGetQuaternion(rb), 4);
					Hash(h, dBodyGetLinearVel(rb), 3);
					Hash(h, dBodyGetAngularVel(rb), 3);
				}
		}
		// The world and the collision spheres are released, so the second run starts from the same
		// empty state.
		m_pUniverse->DestroyWorld(world);
		m_pList->ReleaseAll();
		return h;
	}

	CWheelSizes m_Sizes;
};

}  // namespace

TEST_F(DeterminismTest, TheSceneHashesToOneValue)
{
	const uint64_t first = RunScene();
	const uint64_t second = RunScene();
	// Two runs in one process must agree with each other, and with the stored value for this
	// compiler.
	EXPECT_EQ(first, second);
	EXPECT_EQ(first, kSceneHash) << std::hex << "0x" << first;
}
