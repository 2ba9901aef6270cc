/*
 * Builds and takes down the shared state of the driver golden tests. SetUp runs in order: the
 * device test, then the configuration globals, the renderer and database singletons and the scene
 * folders. Next comes the BeforeDriver hook, and last the recording services and the driver.
 * TearDown undoes these steps in roughly reverse order and puts back the globals saved at
 * construction. The helpers write records through Change's lock and unlock, and DrawnFrame runs
 * one driver pass and compares the result with a golden image.
 */
#include "render/scene/tests/DriverGoldenFixture.h"

#include "render/device/MaterialManager.h"
#include "render/device/TextureManager.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/Brell3D.h"
#include "render/scene/tests/XFileFixtures.h"

#include <cstdio>

namespace scenedriver {

void DriverGoldenTest::SetUp()
{
	DeviceTest::SetUp();
	// Everything below uses the device d, so a fatal failure in its setup ends SetUp here.
	if (HasFatalFailure())
		return;
	d->EndScene();  // the driver draws whole frames
	config.GameObjectRenderDepth = 1000;
	config.TerrainObjectRenderDepth = 1000;
	// The fixture's own record becomes the global configuration; TearDown restores the saved
	// pointer.
	base::blGlobal.pConfig = &config;
	base::pFrameworkConfig = nullptr;  // models load at once; the screen is the device's
	base::blGlobal.bIsServer = false;
	IBrell3D::CreateSingleton();
	gdb::IGameDataBase::CreateSingleton();
	db = gdb::IGameDataBase::m_pSingleton;
	meshes = db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
	scene = db->CreateFolderBranch("\\scenegraph\\scene");
	// Camera looks for its record in this folder.
	db->CreateFolderBranch("\\SceneGraph\\");
	// Runs once the renderer and database exist but before the driver, so a subclass can put in
	// place what the driver takes over.
	BeforeDriver();
	if (HasFatalFailure())
		return;
	services = std::make_unique<CRecordingServices>(journal);
	driver = std::make_unique<CSceneGraphParser>(services.get());
	// Gives the driver the mesh folder as its data folder 1.
	driver->SetDataFolder(1, meshes);
}

void DriverGoldenTest::TearDown()
{
	// Suns go first, while the database that owns their records still exists.
	for (gdb::PropertyId sun : m_Suns)
		db->DeleteProperty(sun, true);  // gives the device light back
	// The driver goes before the database and renderer singletons. DeviceTest::TearDown comes
	// last, mirroring SetUp's first step.
	driver.reset();
	gdb::IGameDataBase::DeleteSingleton();
	IBrell3D::DeleteSingleton();
	m_Files.ReleaseAll();
	base::blGlobal.bIsServer = m_bSavedServer;
	base::pFrameworkConfig = m_pSavedFramework;
	base::blGlobal.pConfig = m_pSavedConfig;
	DeviceTest::TearDown();
}

gdb::PropertyId DriverGoldenTest::AddMeshRecord(const char* name, IBrell3DObject* model)
{
	const gdb::PropertyId id = db->CreateProperty(meshes, name, gdb::fccT_SGPMESH, 1);
	db->SetObject(id, model);
	return id;
}

gdb::PropertyId DriverGoldenTest::AddModel(const char* name, const std::string& body)
{
	IBrellMaterialManager* materials = nullptr;
	IBrell3D::m_pSingleton->GetMaterialManager(&materials, 0);
	auto* model = new IBrell3DObject();
	// The file is the shared templates followed by the body, written to disk under name.
	const std::string text = std::string(xfixture::kTemplates) + body;
	auto* file = new base::CStdFile(devicetest::WriteFile(name, std::vector<uint8_t>(text.begin(), text.end())).c_str());
	model->Load(file, materials);
	file->Release();
	const gdb::PropertyId id = AddMeshRecord(name, model);
	// The record now holds its own reference, so the fixture drops the one from new.
	model->Release();
	return id;
}

void DriverGoldenTest::AddTexture(const char* name, uint32_t a, uint32_t b)
{
	imagefiles::STga t;
	t.width = t.height = 2;
	// In the 2 x 2 grid the order a, b, b, a puts a on one diagonal and b on the other.
	t.pixels = imagefiles::Bgra({a, b, b, a});
	STextureDesc desc = {103, TP_MANAGED, 0, 0, 1, 0, {}};
	std::snprintf(desc.name, sizeof desc.name, "%s", name);
	IBrellTextureManager::m_pSingleton->AddTexture(name, &desc,
	                                               m_Files.Open(std::string(name) + ".tga", imagefiles::Tga(t)));
}

gdb::PropertyId DriverGoldenTest::Place(gdb::PropertyId mesh, double x, double z, float turn, uint16_t flags)
{
	// Names run copy0, copy1, and so on from the count in placed, so they stay unique within a
	// test.
	const std::string name = "copy" + std::to_string(placed.size());
	const gdb::PropertyId id = db->CreateProperty(scene, name.c_str(), gdb::fccT_SGP3DOBJECT, 1);
	Change<gdb::T_SGP3DOBJECT>(id, [&](gdb::T_SGP3DOBJECT& r) {
		r.MeshID = mesh;
		r.flags = flags;
		r.Scale = {1, 1, 1};
		r.Rotation = {0, turn, 0, 2.0f};
		r.Position = {x, 0, z};
	});
	placed.push_back(id);
	return id;
}

void DriverGoldenTest::Camera(gdb::T_QUATERNION rotation, gdb::T_REAL64_VECTOR3D position)
{
	gdb::PropertyId id = db->GetPropertyIDIfExists("\\SceneGraph\\The_cam");
	// Later calls find the existing record and only rewrite its rotation and position.
	if (id == 0)
		id = db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
	Change<gdb::T_CAMERA>(id, [&](gdb::T_CAMERA& c) {
		c.Rotation = rotation;
		c.Position = position;
	});
}

gdb::PropertyId DriverGoldenTest::Sun(uint32_t diffuse, uint32_t ambient, gdb::T_VECTOR3D direction)
{
	const gdb::PropertyId id = db->CreateProperty(scene, ("sun" + std::to_string(m_Suns.size())).c_str(),
	                                              gdb::fccT_LIGHT, 1);
	m_Suns.push_back(id);
	// This empty lock and unlock is the light's first unlock, so the unlock inside Change below is
	// the one that sets the device light.
	db->Lock(id, nullptr, nullptr, 0);
	db->Unlock(id);
	Change<gdb::T_LIGHT>(id, [&](gdb::T_LIGHT& l) {
		l.Type = 3;
		l.Diffuse = diffuse;
		l.Ambient = ambient;
		l.Direction = direction;
		l.Enable = 1;
	});
	return id;
}

::testing::AssertionResult DriverGoldenTest::DrawnFrame(const char* golden)
{
	// One pass of the driver is presented before the device image is matched against the golden in
	// kGoldens.
	driver->Run(0, 0);
	d->Present(nullptr, nullptr);
	return devicetest::MatchesGolden(golden, kGoldens);
}

}  // namespace scenedriver
