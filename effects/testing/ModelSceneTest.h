// The effects fixture (EffectsTest.h) with what the iron sight and
// post-effect fixtures share: the engine globals saved and put back
// (SavedGlobals.h), a terrain plug-in "\PlugIns\TerrainGame" whose fog switch
// is recorded, a loaded model (FakeModel.h) as the mesh
// "\scenegraph\Data\Mesh\model", and scene objects of that model.
#pragma once

#include "effects/testing/EffectsTest.h"
#include "effects/testing/FakeModel.h"
#include "effects/testing/FakeTerrainGame.h"
#include "effects/testing/SavedGlobals.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace effectstest {

class CModelSceneTest : public CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		m_SavedGlobals.Save();
		terrain = new CFakeTerrainGame();
		const gdb::PropertyId plugin =
		    db->CreateProperty(db->CreateFolder(0, "PlugIns"), "TerrainGame", gdb::fccT_EFFECTCONFIG, 1);
		db->SetObject(plugin, terrain);
		model = new CFakeModel();
		m_MeshId =
		    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), "model", gdb::fccT_EFFECTCONFIG, 1);
		db->SetObject(m_MeshId, model);
	}
	void TearDown() override
	{
		terrain->Release();
		model->Release();
		m_SavedGlobals.Restore();
		CEffectsTest::TearDown();
	}

	// A scene object of the model in "\scenegraph\scene".
	gdb::PropertyId SceneObject(const char* name, float x, float y, float z, uint32_t simulation = 1,
	                            uint16_t flags = 0)
	{
		const gdb::PropertyId id =
		    db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), name, gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		record->MeshID = m_MeshId;
		record->SimulationObjectPtr = simulation;
		record->flags = flags;
		record->Position.x = x;
		record->Position.y = y;
		record->Position.z = z;
		db->Unlock(id);
		return id;
	}

	CFakeTerrainGame* terrain = nullptr;
	CFakeModel* model = nullptr;

private:
	CSavedGlobals m_SavedGlobals;
	gdb::PropertyId m_MeshId = 0;
};

}  // namespace effectstest
