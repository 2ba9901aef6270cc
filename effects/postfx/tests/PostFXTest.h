// The fixture of the post-effect tests: the effects fixture (recording
// device, scene and sound service, game database), an 800 x 600 display,
// 1 / RangeX of 1 / 1.5, a game console (object 11), a terrain plug-in whose
// fog switch is recorded, a scene that records the objects drawn at once,
// and helpers that load "PostFX.xml" texts and place visible scene objects.
#pragma once

#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "effects/postfx/PostFX.h"
#include "effects/testing/EffectsTest.h"
#include "effects/testing/FakeModel.h"
#include "effects/testing/FakeTerrainGame.h"
#include "effects/testing/SavedGlobals.h"
#include "engine/gdb/GameRecords.h"
#include "script/Console.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace postfxtest {

using effectstest::CFakeModel;
using effectstest::CFakeTerrainGame;

// The scene side: objects drawn at once, and impostor refreshes.
class CFakeScene : public IPostFXScene
{
public:
	struct SDrawn
	{
		gdb::T_SGP3DOBJECT* record;
		bool ownMaterials;
	};
	void RenderImmediate(void*, float, gdb::T_SGP3DOBJECT* record, bool ownMaterials) override
	{
		drawn.push_back({record, ownMaterials});
		if (onDraw)
			onDraw(record);
	}
	void RefreshImpostors() override { ++refreshes; }
	std::vector<SDrawn> drawn;
	int refreshes = 0;
	std::function<void(gdb::T_SGP3DOBJECT*)> onDraw;
};

class CPostFXTest : public effectstest::CEffectsTest
{
protected:
	void SetUp() override
	{
		CEffectsTest::SetUp();
		m_SavedGlobals.Save();
		base::osGlobal.WindowWidth = 800;
		base::osGlobal.WindowHeight = 600;
		base::blGlobal.RangeXInv = 1.0f / 1.5f;
		base::blGlobal.GameTimeLogic = 0;
		base::blGlobal.GameTime = 0;
		base::blGlobal.bIsServer = false;
		base::blGlobal.pConfig = &config;
		config.bFlipMouseButton = 1;
		console = new CGameConsole();
		console->InitInstance();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, console);
		terrain = new CFakeTerrainGame();
		const gdb::PropertyId id =
		    db->CreateProperty(db->CreateFolder(0, "PlugIns"), "TerrainGame", gdb::fccT_EFFECTCONFIG, 1);
		db->SetObject(id, terrain);
		model = new CFakeModel();
		m_MeshId = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\Data\\Mesh"), "model", gdb::fccT_EFFECTCONFIG, 1);
		db->SetObject(m_MeshId, model);
	}
	void TearDown() override
	{
		fx.reset();
		terrain->Release();
		model->Release();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		console->Release();
		m_SavedGlobals.Restore();
		CEffectsTest::TearDown();
	}

	// Loads the text as "PostFX.xml" and makes the manager (with the fake
	// scene) when there is none.
	CPostFX& Load(const std::string& effects)
	{
		EXPECT_TRUE(LoadDefinition(kPostFXRootKey, "<PostFX>" + effects + "</PostFX>"));
		return Manager();
	}
	// Writes the text as "PostFX.xml" again and has the object database read
	// the changed file (which tells the key listeners).
	void Reload(const std::string& effects) { ReloadDefinition(kPostFXRootKey, "<PostFX>" + effects + "</PostFX>"); }
	CPostFX& Manager()
	{
		if (!fx) {
			fx = std::make_unique<CPostFX>();
			fx->SetScene(&sceneSide);
		}
		return *fx;
	}
	SPostFXDesc& Record(int index)
	{
		SPostFXDesc* record = fx->GetEffect(index);
		EXPECT_NE(record, nullptr) << index;
		static SPostFXDesc empty;
		return record ? *record : empty;
	}
	// A placed scene object of the fake model that the post-effects accept.
	gdb::T_SGP3DOBJECT* SceneObject(const char* name, uint32_t simulation = 1, uint16_t flags = 0)
	{
		const gdb::PropertyId id = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\scene"), name, gdb::fccT_SGP3DOBJECT, 1);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
		record->MeshID = m_MeshId;
		record->SimulationObjectPtr = simulation;
		record->flags = flags;
		db->Unlock(id);
		m_Objects[record] = id;
		return static_cast<gdb::T_SGP3DOBJECT*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
	}
	SVisibleObject Visible(gdb::T_SGP3DOBJECT* record, float distance)
	{
		return SVisibleObject{m_Objects[record], record, distance};
	}
	// The lines printed on the console since the last call.
	std::vector<std::string> Printed()
	{
		std::vector<std::string> out;
		const auto& lines = console->GetLines();
		for (size_t i = m_uPrinted; i < lines.size(); ++i)
			out.emplace_back(lines[i].stripped.c_str());
		m_uPrinted = lines.size();
		return out;
	}
	void AtLogicTime(uint32_t ms) { base::blGlobal.GameTimeLogic = ms; }

	std::unique_ptr<CPostFX> fx;
	CGameConsole* console = nullptr;
	CFakeTerrainGame* terrain = nullptr;
	CFakeModel* model = nullptr;
	CFakeScene sceneSide;

private:
	effectstest::CSavedGlobals m_SavedGlobals;
	gdb::PropertyId m_MeshId = 0;
	std::map<gdb::T_SGP3DOBJECT*, gdb::PropertyId> m_Objects;
	size_t m_uPrinted = 0;
};

}  // namespace postfxtest
