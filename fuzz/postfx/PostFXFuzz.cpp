// Takes the input as "PostFX.xml": the object database reads it, a new
// post-effect manager loads every effect it defines, switches each on and
// runs one game tick and one frame of the passes in the scene driver's
// order on the recording device, with one scene object offered. No frame
// may leave rendering redirected.
#include "effects/postfx/PostFX.h"
#include "effects/testing/DefinitionInput.h"
#include "effects/testing/EffectsWorld.h"
#include "effects/testing/FakeModel.h"
#include "effects/testing/RecordingSoundSystem.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition)
{
	if (!condition)
		abort();
}

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Recording, true, 0)
	{
		sound = new effectstest::CRecordingSoundSystem();
		sound->SetKey("hum", 3);
		base::blGlobal.RangeXInv = 1.0f / 1.5f;
		base::osGlobal.WindowWidth = 640;
		base::osGlobal.WindowHeight = 480;
		model = new effectstest::CFakeModel();
		object = PlaceModel("object", model);  // the mesh property holds it
	}
	effectstest::CRecordingSoundSystem* sound = nullptr;
	effectstest::CFakeModel* model = nullptr;
	gdb::PropertyId object = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	{
		const effectstest::CDefinitionInput input(kPostFXRootKey, data, size);
		CPostFX fx;
		world.model->object.drawn.clear();
		for (const std::string& name : input.Names())
			fx.SetFXActive(fx.FindOrLoadFX(name.c_str()), true);
		base::blGlobal.GameTimeLogic += 64;
		base::blGlobal.GameTime += 16;
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(const_cast<void*>(world.db->GetPropertyData(world.object, nullptr)));
		fx.Update();
		fx.RenderOffscreenTargets();
		fx.ClearVisibleObjects();
		world.device->BeginScene();
		fx.BeginBackBufferTargets();
		fx.AddVisibleObject(SVisibleObject{world.object, record, 1.0f});
		fx.RenderVisibleObjects();
		fx.EndBackBufferTargets();
		Require(!fx.IsRedirected());
		fx.RenderOverlayQuads();
		world.device->EndScene();
		fx.DeactivateAll();
	}
	world.device->ClearCalls();
	world.sound->ClearCalls();
	return 0;
}
