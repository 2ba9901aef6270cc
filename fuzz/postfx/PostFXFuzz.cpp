// Takes the input as "PostFX.xml": the object database reads it, a new
// post-effect manager loads every effect it defines, switches each on and
// runs one game tick and one frame of the passes in the scene driver's
// order on the recording device, with one scene object offered. No frame
// may leave rendering redirected.
#include "effects/postfx/PostFX.h"
#include "effects/testing/EffectsWorld.h"
#include "effects/testing/RecordingSoundSystem.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

void Require(bool condition)
{
	if (!condition)
		abort();
}

// A loaded model's engine object: answers the base interface with itself.
class CModel : public base::IBCom
{
public:
	void QueryInterface(unsigned int id, void** out) const override
	{
		if (out)
			*out = id == kPostFXBaseInterface ? const_cast<CModel*>(this) : nullptr;
	}
};

class CScene : public IPostFXScene
{
public:
	void RenderImmediate(void*, float, gdb::T_SGP3DOBJECT*, bool) override {}
	void RefreshImpostors() override {}
};

struct SWorld : effectstest::SEffectsWorld
{
	SWorld() : SEffectsWorld(effectstest::EWorldDevice::Recording, true, 0)
	{
		sound = new effectstest::CRecordingSoundSystem();
		sound->SetKey("hum", 3);
		base::blGlobal.RangeXInv = 1.0f / 1.5f;
		base::osGlobal.WindowWidth = 640;
		base::osGlobal.WindowHeight = 480;
		const gdb::PropertyId mesh = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), "model",
		                                                gdb::fccT_EFFECTCONFIG, 1);
		auto* model = new CModel();
		db->SetObject(mesh, model);
		model->Release();
		object = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), "object", gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(object, nullptr, nullptr, 0));
		record->MeshID = mesh;
		record->SimulationObjectPtr = 1;
		db->Unlock(object);
	}
	effectstest::CRecordingSoundSystem* sound = nullptr;
	CScene sceneSide;
	gdb::PropertyId object = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	CObjectDataBase::CreateSingleton();
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	auto* file = new rsc::CXMLFile();
	file->Write(data, static_cast<int>(size));
	if (file->ReadXML())
		odb->LoadDefinitionFile(kPostFXRootKey, file);
	file->Release();
	{
		CPostFX fx;
		fx.SetScene(&world.sceneSide);
		std::vector<long> keys;
		odb->GetSubKeys(odb->OpenKey(kPostFXRootKey), keys, nullptr);
		for (long key : keys) {
			const char* path = odb->GetKeyName(key);
			const char* name = path ? strrchr(path, '\\') : nullptr;
			const int index = name ? fx.FindOrLoadFX(name + 1) : -1;
			fx.SetFXActive(index, true);
		}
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
	world.db->ClearFolder(odb->GetObjectsFolderID());
	CObjectDataBase::DeleteSingleton();
	world.device->ClearCalls();
	world.sound->ClearCalls();
	return 0;
}
