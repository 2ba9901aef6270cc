// The effects' tests in the program's own scene driver on the OpenGL device
// (GL test programs only): the driver made as the start-up makes it
// (ISceneGraphParser::CreateSingleton, with the engine's scene services and
// the post-effect manager), the scene renderer with its impostor manager, the
// object database, and .x models loaded into mesh records and placed through
// their records, seen by the camera record.
#pragma once

#include "base/Global.h"
#include "effects/postfx/PostFX.h"
#include "effects/testing/GoldenScene.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/XFileFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace effectstest {

// A block 2 m wide and 3 m high standing on its origin, drawn with the
// effect of the code, with the children's text inside its frame.
inline std::string Block(const std::string& effect, const std::string& children = "")
{
	std::vector<xfixture::SV> v, n;
	for (int i = 0; i < 8; ++i) {
		const xfixture::SV c = {i & 1 ? 1000.0f : -1000.0f, i & 2 ? 3000.0f : 0.0f, i & 4 ? 1000.0f : -1000.0f};
		v.push_back(c);
		const float len = std::sqrt(c.x * c.x + (c.y - 1500) * (c.y - 1500) + c.z * c.z);
		n.push_back({c.x / len, (c.y - 1500) / len, c.z / len});
	}
	const std::vector<std::vector<int>> faces = {{0, 2, 3}, {0, 3, 1}, {4, 5, 7}, {4, 7, 6}, {0, 4, 6}, {0, 6, 2},
	                                             {1, 3, 7}, {1, 7, 5}, {2, 6, 7}, {2, 7, 3}, {0, 1, 5}, {0, 5, 4}};
	const std::string material = "MaterialList { 1; MaterialV2 { \"block_fcc:" + effect +
	                             "\"; 1;1;1;1;; 1; 0;0;0;; 0;0;0;; 0; 0; 0; 1;0;0; 1; \"white\"; 0; } }\n";
	return xfixture::Frame("Block", xfixture::Mesh(v, faces, xfixture::Normals(n) + material) + children);
}

class CDriverSceneTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		d = effectstest::GoldenDevice();
		ASSERT_NE(d, nullptr);
		m_pSavedConfig = base::blGlobal.pConfig;
		m_pSavedFramework = base::pFrameworkConfig;
		m_bSavedServer = base::blGlobal.bIsServer;
		config.GameObjectRenderDepth = 1000;
		config.TerrainObjectRenderDepth = 1000;
		config.RenderOpaqueMesh = 1;
		config.RenderXFile = 1;
		base::blGlobal.pConfig = &config;
		base::pFrameworkConfig = nullptr;  // models load at once; the screen is the device's
		base::blGlobal.bIsServer = false;
		m_fSavedRangeXInv = base::blGlobal.RangeXInv;
		base::blGlobal.RangeXInv = 1.0f / 1.5f;  // as the start-up sets it from the default RangeX
		IBrell3D::CreateSingleton();
		gdb::IGameDataBase::CreateSingleton();
		db = gdb::IGameDataBase::m_pSingleton;
		meshes = db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
		scene = db->CreateFolderBranch("\\scenegraph\\scene");
		db->CreateFolderBranch("\\SceneGraph\\");
		CObjectDataBase::CreateSingleton();
		ISceneGraphParser::CreateSingleton();
		driver = dynamic_cast<CSceneGraphParser*>(ISceneGraphParser::m_pSingleton);
		ASSERT_NE(driver, nullptr);
		driver->SetDataFolder(1, meshes);
		fx = driver->GetPostFX();
		ASSERT_NE(fx, nullptr);
	}
	void TearDown() override
	{
		ISceneGraphParser::DeleteSingleton();
		CObjectDataBase::DeleteSingleton();
		gdb::IGameDataBase::DeleteSingleton();
		IBrell3D::DeleteSingleton();
		base::blGlobal.bIsServer = m_bSavedServer;
		base::blGlobal.RangeXInv = m_fSavedRangeXInv;
		base::pFrameworkConfig = m_pSavedFramework;
		base::blGlobal.pConfig = m_pSavedConfig;
		if (d) {
			if (d->IsInScene())
				d->EndScene();
			effectstest::EndGoldenDevice(d);
		}
	}

	// The mesh record of a model file of the .x body (after the templates).
	gdb::PropertyId AddModel(const char* name, const std::string& body)
	{
		IBrellMaterialManager* materials = nullptr;
		IBrell3D::m_pSingleton->GetMaterialManager(&materials, 0);
		auto* model = new IBrell3DObject();
		const std::string text = std::string(xfixture::kTemplates) + body;
		auto* file = new base::CStdFile(
		    devicetest::WriteFile(std::string(name) + ".x", std::vector<uint8_t>(text.begin(), text.end())).c_str());
		model->Load(file, materials);
		file->Release();
		const gdb::PropertyId id = db->CreateProperty(meshes, name, gdb::fccT_SGPMESH, 1);
		db->SetObject(id, model);
		model->Release();
		return id;
	}
	// A copy of the mesh at (x, 0, z), turned a little about y, that the
	// post-effects may collect.
	gdb::PropertyId Place(gdb::PropertyId mesh, double x, double z)
	{
		const std::string name = "copy" + std::to_string(m_iPlaced++);
		const gdb::PropertyId id = db->CreateProperty(scene, name.c_str(), gdb::fccT_SGP3DOBJECT, 1);
		auto* r = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		r->MeshID = mesh;
		r->SimulationObjectPtr = 1;
		r->Scale = {1, 1, 1};
		r->Rotation = {0, 0.4f, 0, 2.0f};
		r->Position = {x, 0, z};
		db->Unlock(id);
		return id;
	}
	// The camera record in look-at mode.
	void Camera(gdb::T_REAL64_VECTOR3D eye, gdb::T_QUATERNION at)
	{
		gdb::PropertyId id = db->GetPropertyIDIfExists("\\SceneGraph\\The_cam");
		if (id == 0)
			id = db->CreateProperty(db->GetFolderID("\\SceneGraph"), "The_cam", gdb::fccT_CAMERA, 1);
		auto* c = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
		c->Rotation = at;
		c->Position = eye;
		db->Unlock(id);
	}
	// "PostFX.xml" of the effects, read by the object database.
	void LoadEffects(const std::string& effects)
	{
		std::string path = m_Root.Write("ObjectDataBase/PostFX.xml", "<PostFX>" + effects + "</PostFX>");
		for (char& c : path)
			c = c == '/' ? '\\' : c;
		auto* file = new rsc::CXMLFile(path.c_str(), true);
		file->ReadXML(nullptr);
		ASSERT_TRUE(CObjectDataBase::m_pSingleton->LoadDefinitionFile(kPostFXRootKey, file));
		file->Release();
	}
	void Frames(int count)
	{
		for (int i = 0; i < count; ++i) {
			base::blGlobal.GameTimeLogic += 64;
			driver->Run(0, 0);
		}
	}

	CBrell3DDirectX8* d = nullptr;
	gdb::T_CONFIG config = {};
	gdb::IGameDataBase* db = nullptr;
	gdb::FolderId meshes = 0, scene = 0;
	CSceneGraphParser* driver = nullptr;
	CPostFX* fx = nullptr;

private:
	rsctest::CTempRoot m_Root;
	void* m_pSavedConfig = nullptr;
	base::CFrameworkConfig* m_pSavedFramework = nullptr;
	bool m_bSavedServer = false;
	float m_fSavedRangeXInv = 0.0f;
	int m_iPlaced = 0;
};

}  // namespace effectstest
