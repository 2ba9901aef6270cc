// The fixture of the scene graph driver's golden tests on the OpenGL device:
// a configuration record in place (objects drawn to 1000 m), the renderer,
// the game database with the scene's folders and a driver over recording
// services, which draws whole frames; models, textures, placed copies, the
// camera and sun lights added through records. Everything a test adds goes
// with it, the suns' device lights too, so the tests also pass one after
// another in one process.
#pragma once

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/ImageHelper.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/RecordingServices.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace scenedriver {

using scenetest::kGoldens;

class DriverGoldenTest : public devicetest::DeviceTest
{
protected:
	// Config may be set before: the renderer reads parts of it when it is made.
	void SetUp() override;
	void TearDown() override;
	// What must be in place before the driver is made (an object database it
	// takes over, a resource system); the renderer and database are made.
	virtual void BeforeDriver() {}

	// A mesh record holding the loaded model (the record takes a reference).
	gdb::PropertyId AddMeshRecord(const char* name, IBrell3DObject* model);
	// The mesh record of a model file of the .x body (after the templates).
	gdb::PropertyId AddModel(const char* name, const std::string& body);
	// A 2 x 2 texture of two colours on its diagonals.
	void AddTexture(const char* name, uint32_t a, uint32_t b);
	template <class T, class F>
	void Change(gdb::PropertyId id, F&& change)
	{
		auto* record = static_cast<T*>(db->Lock(id, nullptr, nullptr, 0));
		change(*record);
		db->Unlock(id);
	}
	// A copy of the mesh standing at (x, 0, z), turned about y; kept in placed.
	gdb::PropertyId Place(gdb::PropertyId mesh, double x, double z, float turn = 0.0f, uint16_t flags = 0);
	// The camera record "The_cam", made at its first call.
	void Camera(gdb::T_QUATERNION rotation, gdb::T_REAL64_VECTOR3D position);
	// A directional light record, switched on: its first unlock takes a
	// device light, the second sets it.
	gdb::PropertyId Sun(uint32_t diffuse, uint32_t ambient, gdb::T_VECTOR3D direction);
	// A frame of the driver, presented and compared with the golden image.
	::testing::AssertionResult DrawnFrame(const char* golden);

	ImageHelper images;  // registered before the renderer makes its texture manager
	gdb::T_CONFIG config = {};
	gdb::IGameDataBase* db = nullptr;
	gdb::FolderId meshes = 0, scene = 0;
	TJournal journal;
	std::unique_ptr<CRecordingServices> services;
	std::unique_ptr<CSceneGraphParser> driver;
	std::vector<gdb::PropertyId> placed;

private:
	void* m_pSavedConfig = base::blGlobal.pConfig;
	base::CFrameworkConfig* m_pSavedFramework = base::pFrameworkConfig;
	bool m_bSavedServer = base::blGlobal.bIsServer;
	std::vector<gdb::PropertyId> m_Suns;
	devicetest::CTestFiles m_Files;
};

}  // namespace scenedriver
