// Takes the input as "IronSights.xml": the object database reads it, and
// each definition it holds is loaded into one iron sight, zoomed in and out
// and drawn for three frames on the recording device, with a locked target
// in view for its indicator. The solid and line buffers are never written
// past their ends.
#include "base/EventSystem.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/hud/IronSight.h"
#include "effects/testing/FakeModel.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/testing/RecordingScene.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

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

struct SWorld
{
	SWorld()
	{
		config.lognoconsole = 1;
		config.lognofile = 1;
		::base::pFrameworkConfig = &config;
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, events::CreateEventSystem());
		device = new effectstest::CRecordingDevice();
		scene = new effectstest::CRecordingScene();
		vectors = new C2DVectorSystem();
		base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
		gameConfig.RangeX = 1.5f;
		gameConfig.Render2DLines = 1;
		base::blGlobal.pConfig = &gameConfig;
		base::osGlobal.WindowWidth = 640;
		base::osGlobal.WindowHeight = 480;
		const gdb::PropertyId mesh = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), "model",
		                                                gdb::fccT_EFFECTCONFIG, 1);
		auto* model = new effectstest::CFakeModel();
		db->SetObject(mesh, model);
		model->Release();
		target = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), "target", gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(target, nullptr, nullptr, 0));
		record->MeshID = mesh;
		record->SimulationObjectPtr = 1;
		record->Position.z = 5.0;
		db->Unlock(target);
	}
	::base::CFrameworkConfig config;
	gdb::T_CONFIG gameConfig = {};
	gdb::IGameDataBase* db = nullptr;
	effectstest::CRecordingDevice* device = nullptr;
	effectstest::CRecordingScene* scene = nullptr;
	C2DVectorSystem* vectors = nullptr;
	CScene sceneSide;
	gdb::PropertyId target = 0;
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
		odb->LoadDefinitionFile(kIronSightRootKey, file);
	file->Release();
	{
		CIronSight sight(kIronSightDefaultFOV);
		sight.SetScene(&world.sceneSide);
		std::vector<long> keys;
		odb->GetSubKeys(odb->OpenKey(kIronSightRootKey), keys, nullptr);
		for (long key : keys) {
			const char* path = odb->GetKeyName(key);
			const char* name = path ? strrchr(path, '\\') : nullptr;
			if (!name || !sight.LoadDefinition(name + 1))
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
	world.db->ClearFolder(odb->GetObjectsFolderID());
	CObjectDataBase::DeleteSingleton();
	world.sceneSide.current = kIronSightDefaultFOV;
	return 0;
}
