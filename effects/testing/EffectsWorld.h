// The headless world the effects' fuzz targets and benchmarks start from:
// logging off, the game database, the event system (object 30), a device
// (the recording device, or the null device over the fake window
// back-end), the recording scene, and the game configuration record as
// blGlobal.pConfig with the frame time (0 leaves it); PlaceModel puts a model
// in the scene. Made once per process and kept to its end; a program sets the
// record's fields and makes its managers after. Main thread only.
#pragma once

#include "base/EventSystem.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/testing/RecordingDevice.h"
#include "effects/testing/RecordingScene.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"

#include <cstdint>

namespace effectstest {

enum class EWorldDevice
{
	Recording,  // CRecordingDevice, kept in device
	Null,       // the null device, as the benchmarks time it
};

struct SEffectsWorld
{
	SEffectsWorld(EWorldDevice kind, bool recordingBillboards, uint32_t frameMs)
	{
		config.lognoconsole = 1;
		config.lognofile = 1;
		base::pFrameworkConfig = &config;
		if (kind == EWorldDevice::Null) {
			win::Startup(win::EBackEnd::Fake);
			base::blGlobal.bNullDevice = true;
			S2DInit init = {640, 480, 32, 1, 0, 0, "bench"};
			IBrell3DHal::CreateSingleton(&init);
		}
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, events::CreateEventSystem());
		if (kind == EWorldDevice::Recording)
			device = new CRecordingDevice();
		scene = new CRecordingScene(recordingBillboards);
		base::blGlobal.pConfig = &gameConfig;
		if (frameMs)
			base::blGlobal.TCs = frameMs;
	}
	SEffectsWorld(const SEffectsWorld&) = delete;
	SEffectsWorld& operator=(const SEffectsWorld&) = delete;

	// A scene object of "\scenegraph\scene" (simulation 1, at depth z) whose
	// mesh, a property of the same name in "\scenegraph\Data\Mesh", holds the
	// model (the database takes its own reference; the caller's is released).
	gdb::PropertyId PlaceModel(const char* name, base::IBCom* model, double z = 0.0)
	{
		const gdb::PropertyId mesh =
		    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), name, gdb::fccT_EFFECTCONFIG, 1);
		db->SetObject(mesh, model);
		model->Release();
		const gdb::PropertyId object =
		    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), name, gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(object, nullptr, nullptr, 0));
		record->MeshID = mesh;
		record->SimulationObjectPtr = 1;
		record->Position.z = z;
		db->Unlock(object);
		return object;
	}

	base::CFrameworkConfig config;
	gdb::T_CONFIG gameConfig = {};
	gdb::IGameDataBase* db = nullptr;
	CRecordingDevice* device = nullptr;  // Recording only
	CRecordingScene* scene = nullptr;
};

}  // namespace effectstest
