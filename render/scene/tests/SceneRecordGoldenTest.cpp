// Whole frames of the scene graph driver on the OpenGL device, compared with
// golden images (render/scene/tests/golden): a hundred copies of one model
// placed through their records, seen by the camera record in its three view
// modes (Euler angles, look-at, quaternion); copies lit by a light record,
// then with the light switched off through the record.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/device/ImageHelper.h"
#include "render/device/MaterialManager.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/RecordingServices.h"
#include "render/scene/tests/XFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using namespace devicetest;
using namespace xfixture;

namespace {

constexpr const char* kGoldens = "render/scene/tests/golden";

// A block 2 m wide and 3 m high standing on its origin, each corner's normal
// pointing away from its middle, drawn with the effect of the code.
std::string Block(const char* effect)
{
	std::vector<SV> v, n;
	for (int i = 0; i < 8; ++i) {
		const SV c = {i & 1 ? 1000.0f : -1000.0f, i & 2 ? 3000.0f : 0.0f, i & 4 ? 1000.0f : -1000.0f};
		v.push_back(c);
		const float len = std::sqrt(c.x * c.x + (c.y - 1500) * (c.y - 1500) + c.z * c.z);
		n.push_back({c.x / len, (c.y - 1500) / len, c.z / len});
	}
	const std::vector<std::vector<int>> faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 4, 6}, {0, 6, 2},
	                                             {1, 3, 7}, {1, 7, 5}, {2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4}};
	return Mesh(v, faces,
	            Normals(n) + "MaterialList { 1; MaterialV2 { \"block_fcc:" + effect +
	                "\"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; 1;0;0; 1; \"white\"; 0; } }\n");
}

// The block's vertices in the scene, their normals turned with them.
constexpr const char* kBlockVertex =
    "uniform mat4 World, ViewProj; out vec3 vNormal;\n"
    "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0)));\n"
    "  vNormal = (World * vec4(kqNormal, 0.0)).xyz; }";

class SceneRecordGolden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		d->EndScene();  // the driver draws whole frames
		config.RenderOpaqueMesh = 1;
		config.RenderXFile = 1;
		config.GameObjectRenderDepth = 1000;
		config.TerrainObjectRenderDepth = 1000;
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		m_pSavedFramework = base::pFrameworkConfig;
		base::pFrameworkConfig = nullptr;  // models load at once
		m_bSavedServer = base::blGlobal.bIsServer;
		base::blGlobal.bIsServer = false;
		IBrell3D::CreateSingleton();
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		meshes = db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
		scene = db->CreateFolderBranch("\\scenegraph\\scene");
		db->CreateFolderBranch("\\SceneGraph\\");
		services = std::make_unique<scenedriver::CRecordingServices>(journal);
		driver = std::make_unique<CSceneGraphParser>(services.get());
		driver->SetDataFolder(1, meshes);
		char folder[] = "/tmp/scenegolden_XXXXXX";
		m_Folder = mkdtemp(folder) ? folder : "/tmp";
	}
	void TearDown() override
	{
		driver.reset();
		gdb::IGameDataBase::DeleteSingleton();
		IBrell3D::DeleteSingleton();
		std::filesystem::remove_all(m_Folder);
		base::blGlobal.bIsServer = m_bSavedServer;
		base::pFrameworkConfig = m_pSavedFramework;
		base::blGlobal.pConfig = m_pSavedConfig;
		DeviceTest::TearDown();
	}

	// A mesh record holding the model of the text.
	gdb::PropertyId AddModel(const char* name, const std::string& body)
	{
		const std::string path = m_Folder + "/" + name;
		const std::string text = std::string(kTemplates) + body;
		if (FILE* f = std::fopen(path.c_str(), "wb")) {
			std::fwrite(text.data(), 1, text.size(), f);
			std::fclose(f);
		}
		IBrellMaterialManager* materials = nullptr;
		IBrell3D::m_pSingleton->GetMaterialManager(&materials, 0);
		auto* model = new IBrell3DObject();
		auto* file = new base::CStdFile(path.c_str());
		model->Load(file, materials);
		file->Release();
		const gdb::PropertyId id = db->CreateProperty(meshes, name, gdb::fccT_SGPMESH, 1);
		db->SetObject(id, model);
		model->Release();
		return id;
	}
	gdb::PropertyId Place(gdb::PropertyId mesh, double x, double z, float turn)
	{
		const std::string name = "copy" + std::to_string(m_iPlaced++);
		const gdb::PropertyId id = db->CreateProperty(scene, name.c_str(), gdb::fccT_SGP3DOBJECT, 1);
		auto* r = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		r->MeshID = mesh;
		r->Scale = {1, 1, 1};
		r->Rotation = {0, turn, 0, 2.0f};
		r->Position = {x, 0, z};
		db->Unlock(id);
		return id;
	}
	void Camera(gdb::T_QUATERNION rotation, gdb::T_REAL64_VECTOR3D position)
	{
		gdb::PropertyId id = db->GetPropertyIDIfExists("\\SceneGraph\\The_cam");
		if (id == 0)
			id = db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
		auto* camera = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
		camera->Rotation = rotation;
		camera->Position = position;
		db->Unlock(id);
	}

	ImageHelper images;  // registered before the renderer makes its texture manager
	gdb::T_CONFIG config = {};
	gdb::IGameDataBase* db = nullptr;
	gdb::FolderId meshes = 0, scene = 0;
	scenedriver::TJournal journal;
	std::unique_ptr<scenedriver::CRecordingServices> services;
	std::unique_ptr<CSceneGraphParser> driver;

private:
	void* m_pSavedConfig = nullptr;
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
	bool m_bSavedServer = false;
	std::string m_Folder;
	int m_iPlaced = 0;
};

TEST_F(SceneRecordGolden, AHundredPlacedCopiesInTheThreeViewModes)
{
	// Shaded by a fixed light of its own.
	ASSERT_EQ(AddEffect("sblk", OnePassEffect("", kBlockVertex,
	                                          "in vec3 vNormal; void main() { vec3 n = normalize(vNormal);\n"
	                                          "  float f = 0.35 + 0.65 * max(dot(n, normalize(vec3(0.5, 0.8, "
	                                          "-0.3))), 0.0);\n"
	                                          "  kqFragColor = vec4(vec3(0.85, 0.55, 0.3) * f, 1.0); }")),
	          1u);
	const gdb::PropertyId block = AddModel("block.x", Frame("Block", Block("sblk")));
	// Ten rows of ten, 6 m apart, each turned a little more.
	for (int i = 0; i < 100; ++i)
		Place(block, 1000.0 + (i % 10) * 6.0, 2000.0 + (i / 10) * 6.0, 0.15f * static_cast<float>(i));

	const float s = std::sin(-0.35f), c = std::cos(-0.35f);
	const struct
	{
		const char* golden;
		gdb::T_QUATERNION rotation;
		gdb::T_REAL64_VECTOR3D eye;
	} views[] = {
	    // Euler angles: pitched 0.45 down, from before the rows.
	    {"placed_copies_euler", {-0.45f, 0.0f, 0.0f, 2.0f}, {1027, 22, 1975}},
	    // Look-at: the middle of the rows from their corner.
	    {"placed_copies_look_at", {1027.0f, 0.0f, 2027.0f, 3.0f}, {985, 30, 1985}},
	    // A unit quaternion: a turn of -0.7 about y, level.
	    {"placed_copies_quaternion", {0.0f, s, 0.0f, c}, {1005, 4, 1990}},
	};
	for (const auto& view : views) {
		SCOPED_TRACE(view.golden);
		Camera(view.rotation, view.eye);
		driver->Run(0, 0);
		EXPECT_GT(driver->Counters().objectsDrawn, 0);
		d->Present(nullptr, nullptr);
		EXPECT_TRUE(MatchesGolden(view.golden, kGoldens));
	}
}

TEST_F(SceneRecordGolden, CopiesUnderALightRecordThenWithItSwitchedOff)
{
	// Lit as the content's effects light: the material by the first light.
	ASSERT_EQ(AddEffect("slit", OnePassEffect("", kBlockVertex,
	                                          "uniform vec4 LightDirection0, MatAmb0, MatDiff0; in vec3 vNormal;\n"
	                                          "void main() { vec3 n = normalize(vNormal);\n"
	                                          "  float l = max(dot(n, -normalize(LightDirection0.xyz + vec3(0.0, "
	                                          "0.0, 1e-6))), 0.0);\n"
	                                          "  vec3 f = min(MatAmb0.rgb + MatDiff0.rgb * l, vec3(1.0));\n"
	                                          "  kqFragColor = vec4(vec3(0.85, 0.55, 0.3) * f, 1.0); }")),
	          1u);
	d->SetRenderState(RS_AMBIENT, 0xFF202020);
	const gdb::PropertyId block = AddModel("lit.x", Frame("Block", Block("slit")));
	for (int i = 0; i < 9; ++i)
		Place(block, 1000.0 + (i % 3) * 5.0, 2000.0 + (i / 3) * 5.0, 0.4f * static_cast<float>(i));
	Camera({1005.0f, 1.0f, 2005.0f, 3.0f}, {992, 9, 1990});

	// The first unlock takes the device light, the second sets and switches it.
	const gdb::PropertyId sun = db->CreateProperty(scene, "sun", gdb::fccT_LIGHT, 1);
	db->Lock(sun, nullptr, nullptr, 0);
	db->Unlock(sun);
	auto* light = static_cast<gdb::T_LIGHT*>(db->Lock(sun, nullptr, nullptr, 0));
	ASSERT_NE(light, nullptr);
	EXPECT_EQ(light->BrellLightID, 1);  // the light the effects read
	light->Type = 3;
	light->Diffuse = 0xFFFFF0D0;
	light->Ambient = 0xFF303030;
	light->Direction = {0.6f, -0.7f, 0.4f};
	light->Enable = 1;
	db->Unlock(sun);
	driver->Run(0, 0);
	d->Present(nullptr, nullptr);
	EXPECT_TRUE(MatchesGolden("placed_copies_lit", kGoldens));

	// Off: only the global ambient is left.
	light = static_cast<gdb::T_LIGHT*>(db->Lock(sun, nullptr, nullptr, 0));
	light->Enable = 0;
	db->Unlock(sun);
	driver->Run(0, 0);
	EXPECT_EQ(driver->Counters().objectsDrawn, 9);
	d->Present(nullptr, nullptr);
	EXPECT_TRUE(MatchesGolden("placed_copies_light_off", kGoldens));
}

}  // namespace
