// Takes the input as "IronSights.xml": the object database reads it, and
// each definition it holds is loaded into one iron sight, zoomed in and out
// and drawn for three frames on the recording device, with a locked target
// in view for its indicator. The solid and line buffers are never written
// past their ends.
#include "effects/hud/IronSight.h"
#include "effects/testing/DefinitionInput.h"
#include "effects/testing/EffectsWorld.h"
#include "effects/testing/FakeModel.h"
#include "effects/vector/VectorSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
	if (!condition)
		abort();
}

class CScene : public IIronSightScene
{
public:
	float GetCurrentFOV() override { return current; }
	void SetCurrentFOV(float degrees) override { current = degrees; }
	float GetDefaultFOV() override { return kIronSightDefaultFOV; }
	base::SVector3D GetCameraPosition() override { return base::SVector3D(0, 0, 0); }
	base::SVector3D GetCameraDirection() override { return base::SVector3D(0, 0, 1); }
	IPostFX* GetPostFX() override { return nullptr; }
	float current = kIronSightDefaultFOV;
};

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Recording, true, 0)
	{
		vectors = new C2DVectorSystem();
		base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
		gameConfig.RangeX = 1.5f;
		gameConfig.Render2DLines = 1;
		base::osGlobal.WindowWidth = 640;
		base::osGlobal.WindowHeight = 480;
		target = PlaceModel("target", new effectstest::CFakeModel(), 5.0);
	}
	C2DVectorSystem* vectors = nullptr;
	CScene sceneSide;
	gdb::PropertyId target = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	{
		const effectstest::CDefinitionInput input(kIronSightRootKey, data, size);
		CIronSight sight(kIronSightDefaultFOV);
		sight.SetScene(&world.sceneSide);
		for (const std::string& name : input.Names()) {
			if (!sight.LoadDefinition(name.c_str()))
				continue;
			Require(sight.SolidVerticesInUse() <= kIronSightSolidVertices);
			if (CTargetIndicator* indicator = sight.GetTargetIndicator())
				indicator->SetTarget(world.target);
			sight.SetZoom(true);
			sight.ZoomIn();
			for (int frame = 0; frame < 3; ++frame) {
				base::blGlobal.GameTime += 400;
				world.device->BeginScene();
				sight.Render();
				world.vectors->Render(1);
				world.device->EndScene();
				Require(sight.LineVerticesLastFrame() <= kIronSightLineVertices);
				world.device->ClearCalls();
			}
			sight.ZoomOut();
			sight.SetZoom(false);
		}
		sight.Clear();
	}
	world.sceneSide.current = kIronSightDefaultFOV;
	return 0;
}
