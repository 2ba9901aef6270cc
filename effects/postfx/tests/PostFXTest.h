// The fixture of the post-effect tests: the model-scene fixture
// (ModelSceneTest.h: the effects fixture with saved globals, a terrain
// plug-in whose fog switch is recorded, a loaded model and its scene
// objects), an 800 x 600 display, 1 / RangeX of 1 / 1.5, a game console
// (object 11), an impostor manager that counts its redraws, and helpers
// that load "PostFX.xml" texts and place visible scene objects.
#pragma once

#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "effects/postfx/PostFX.h"
#include "effects/testing/ModelSceneTest.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/ImpostorMgr.h"
#include "script/Console.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace postfxtest {

// An impostor manager that counts the redraws of every picture.
class CCountingImpostors final : public IImpostorManager
{
public:
	void BeginFrame() override {}
	void Reserved() override {}
	uint32_t AddImpostor(gdb::PropertyId, int, float) override { return 0; }
	void RemoveImpostor(uint32_t) override {}
	void Update(bool forceAll) override { redraws += forceAll ? 1 : 0; }
	void TouchImpostor(uint32_t) override {}
	bool NeedSizeChange(uint32_t, int) override { return false; }
	void RenderSingleObjectTexture(int, const char*, const char*, const base::SVector3D&, IBrellSurface*,
	                               const tagRECT&, const tagRECT&, uint32_t, float, IBrellTexture*,
	                               IBrellTexture*) override
	{
	}
	bool IsValidId(uint32_t) const override { return false; }
	int GetSurfaceCount() const override { return 0; }
	CImpostorSurface* GetSurface(int) const override { return nullptr; }
	int GetFrame() const override { return 0; }
	int redraws = 0;
};

class CPostFXTest : public effectstest::CModelSceneTest
{
protected:
	void SetUp() override
	{
		CModelSceneTest::SetUp();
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
		m_pSavedImpostors = IImpostorManager::m_pSingleton;
		IImpostorManager::m_pSingleton = &impostors;
	}
	void TearDown() override
	{
		fx.reset();
		IImpostorManager::m_pSingleton = m_pSavedImpostors;
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		console->Release();
		CModelSceneTest::TearDown();
	}

	// Loads the text as "PostFX.xml" and makes the manager when there is none.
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
		if (!fx)
			fx = std::make_unique<CPostFX>();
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
		const gdb::PropertyId id = CModelSceneTest::SceneObject(name, 0.0f, 0.0f, 0.0f, simulation, flags);
		auto* record = static_cast<gdb::T_SGP3DOBJECT*>(const_cast<void*>(db->GetPropertyData(id, nullptr)));
		m_Objects[record] = id;
		return record;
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

	// The model's immediate draws: the collected objects drawn into targets.
	std::vector<effectstest::CFakeModelObject::SDrawn>& Drawn() { return model->object.drawn; }

	std::unique_ptr<CPostFX> fx;
	CGameConsole* console = nullptr;
	CCountingImpostors impostors;

private:
	std::map<gdb::T_SGP3DOBJECT*, gdb::PropertyId> m_Objects;
	IImpostorManager* m_pSavedImpostors = nullptr;
	size_t m_uPrinted = 0;
};

}  // namespace postfxtest
