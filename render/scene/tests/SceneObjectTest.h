// The fixture of the scene-object tests: the .x fixture's recording device
// and models, a game database with the scene and mesh folders, the scene
// graph driver over recording services, placed objects, groups, lights and
// the camera record.
#pragma once

#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/SGP3DObject.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/SceneDriverTest.h"
#include "render/scene/tests/XObjectFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace sceneobject {

class SceneObjects : public xobject::XObject
{
protected:
	void SetUp() override
	{
		XObject::SetUp();
		config.GameObjectRenderDepth = 1000;
		m_SavedGlobal = base::blGlobal;
		base::blGlobal.bIsServer = false;
		Database();
		db = gdb::IGameDataBase::m_pSingleton;
		sceneFolder = db->CreateFolderBranch("\\scenegraph\\scene");
		sceneFolder = sceneFolder ? sceneFolder : db->GetFolderID("\\scenegraph\\scene");
		db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
		meshFolder = db->GetFolderID("\\scenegraph\\Data\\Mesh");
		services = std::make_unique<scenedriver::CRecordingServices>(journal);
		driver = std::make_unique<CSceneGraphParser>(services.get());
	}
	void TearDown() override
	{
		driver.reset();
		const void* saved = base::blGlobal.pConfig;
		base::blGlobal = m_SavedGlobal;
		base::blGlobal.pConfig = const_cast<void*>(saved);
		XObject::TearDown();
	}

	static std::string Box()
	{
		constexpr float k = 1000;  // millimetres
		return xfixture::Mesh({{-k, -k, -k}, {k, -k, -k}, {k, k, -k}, {-k, k, -k}, {-k, -k, k}, {k, -k, k}, {k, k, k},
		                       {-k, k, k}},
		                      {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}, {3, 2, 6}, {3, 6, 7}});
	}
	// A mesh record holding a loaded box of the name (half extent 1 around
	// the origin; its bounds are the mesh's).
	gdb::PropertyId AddBox(const char* name)
	{
		xobject::THandle model = Load(name, xfixture::Frame("box", Box()));
		models.push_back(X(model));
		const gdb::PropertyId id = db->CreateProperty(meshFolder, name, gdb::fccT_SGPMESH, 1);
		db->SetObject(id, model.get());
		return id;
	}
	// A placed object of the mesh at the world position.
	gdb::PropertyId Place(gdb::PropertyId mesh, base::SVector3D position, uint16_t flags = 0,
	                      gdb::PropertyId group = 0, const char* name = "object")
	{
		const gdb::PropertyId id = db->CreateProperty(sceneFolder, name, gdb::fccT_SGP3DOBJECT, 1);
		Change(id, [&](gdb::T_SGP3DOBJECT& r) {
			r.flags = flags;
			r.MeshID = mesh;
			r.Scale = {1, 1, 1};
			r.Rotation = {0, 0, 0, 1};
			r.Position = {position.x, position.y, position.z};
			r.m_idObjectGroup = group;
		});
		return id;
	}
	template <class F>
	void Change(gdb::PropertyId id, F&& change)
	{
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		ASSERT_NE(record, nullptr);
		change(*record);
		db->Unlock(id);
	}
	// A lock and an unlock: the first one initialises the property.
	void Touch(gdb::PropertyId id)
	{
		db->Lock(id, nullptr, nullptr, 0);
		db->Unlock(id);
	}
	gdb::T_SGP3DOBJECT& Object(gdb::PropertyId id)
	{
		return *static_cast<gdb::T_SGP3DOBJECT*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
	}
	template <class T>
	T& Data(gdb::PropertyId id)
	{
		return *static_cast<T*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
	}
	// The camera record "\SceneGraph\The_cam".
	gdb::PropertyId Camera(gdb::T_QUATERNION rotation, gdb::T_REAL64_VECTOR3D position)
	{
		db->CreateFolderBranch("\\SceneGraph\\");
		const gdb::FolderId folder = db->GetFolderID("\\SceneGraph");
		gdb::PropertyId id = db->GetPropertyIDIfExists("\\SceneGraph\\The_cam");
		if (id == 0)
			id = db->CreateProperty(folder, "The_cam", gdb::fccT_CAMERA, 1);
		auto* camera = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
		camera->Rotation = rotation;
		camera->Position = position;
		db->Unlock(id);
		return id;
	}

	gdb::IGameDataBase* db = nullptr;
	gdb::FolderId sceneFolder = 0, meshFolder = 0;
	scenedriver::TJournal journal;
	std::unique_ptr<scenedriver::CRecordingServices> services;
	std::unique_ptr<CSceneGraphParser> driver;
	std::vector<CObjectXFile*> models;

private:
	base::SGlobal m_SavedGlobal{};
};

}  // namespace sceneobject
