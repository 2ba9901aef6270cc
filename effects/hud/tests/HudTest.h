// The fixture of the iron sight and reticle tests: the model-scene fixture
// (ModelSceneTest.h: the effects fixture with saved globals, a terrain
// plug-in, a loaded model and its scene objects) with the display at
// 640 x 480, game time 1000, RangeX 1.5, the vector system (object 6), a
// scene side with its field of view, camera and post-effect manager, and
// helpers that load "IronSights.xml" texts and read the draws back.
#pragma once

#include "base/EventSystem.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "effects/ManagerHelpers.h"
#include "effects/hud/IronSight.h"
#include "effects/postfx/PostFX.h"
#include "effects/testing/ModelSceneTest.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameRecords.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace hudtest {

// The scene side of the iron sight.
class CFakeSightScene : public IIronSightScene
{
public:
	float GetCurrentFOV() override { return current; }
	void SetCurrentFOV(float degrees) override
	{
		current = degrees;
		++writes;
	}
	float GetDefaultFOV() override { return defaultFOV; }
	base::SVector3D GetCameraPosition() override { return camera; }
	base::SVector3D GetCameraDirection() override { return direction; }
	IPostFX* GetPostFX() override { return fx; }

	float current = kIronSightDefaultFOV;
	float defaultFOV = kIronSightDefaultFOV;
	int writes = 0;
	base::SVector3D camera{0.0f, 0.0f, 0.0f};
	base::SVector3D direction{0.0f, 0.0f, 1.0f};
	IPostFX* fx = nullptr;
};

// Counts the zoom events.
class CZoomEvents : public events::IEventListener
{
public:
	const char* getName() const override { return "zoom events"; }
	void onEvent(unsigned int id, const void*) override { names.push_back(id == zoom ? "zoom" : "unzoom"); }
	void onUnregisterEvent(unsigned int) override {}
	unsigned zoom = 0;
	std::vector<std::string> names;
};

class CHudTest : public effectstest::CModelSceneTest
{
protected:
	void SetUp() override
	{
		CModelSceneTest::SetUp();
		SetDisplay(640, 480);
		base::blGlobal.GameTime = 1000;
		base::blGlobal.GameTimeLogic = 1000;
		base::blGlobal.bIsServer = false;
		base::blGlobal.pConfig = &config;
		config.RangeX = 1.5f;
		config.Render2DLines = 1;
		vectors = new C2DVectorSystem();
		base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, vectors);
		CTargetIndicator::ResetBlink();
		m_pEvents = managers::FetchEventSystem("hud test");
	}
	void TearDown() override
	{
		if (m_pEvents) {
			m_pEvents->unregisterEventListener(&zoomEvents);
			m_pEvents->Release();
		}
		sight.reset();
		fx.reset();
		base::InstanceMill.RegisterObject(base::IID_2DVECTORSYSTEM, nullptr);
		vectors->Release();
		CModelSceneTest::TearDown();
	}

	static void SetDisplay(int width, int height)
	{
		base::osGlobal.WindowWidth = width;
		base::osGlobal.WindowHeight = height;
	}

	// The definitions as "IronSights.xml".
	void LoadSights(const std::string& definitions)
	{
		ASSERT_TRUE(LoadDefinition(kIronSightRootKey, "<IronSights>" + definitions + "</IronSights>"));
	}
	void ReloadSights(const std::string& definitions)
	{
		ReloadDefinition(kIronSightRootKey, "<IronSights>" + definitions + "</IronSights>");
	}
	// The iron sight with the scene side, made once.
	CIronSight& Sight()
	{
		if (!sight) {
			sight = std::make_unique<CIronSight>(kIronSightDefaultFOV);
			sight->SetScene(&sceneSide);
		}
		return *sight;
	}
	// The definitions loaded and the one of the name loaded into the sight.
	CIronSight& Loaded(const std::string& definitions, const char* name = "test")
	{
		LoadSights(definitions);
		EXPECT_TRUE(Sight().LoadDefinition(name));
		return *sight;
	}
	// A post-effect manager over the text as "PostFX.xml", for the scene side.
	CPostFX& Effects(const std::string& effects)
	{
		EXPECT_TRUE(LoadDefinition(kPostFXRootKey, "<PostFX>" + effects + "</PostFX>"));
		if (!fx)
			fx = std::make_unique<CPostFX>();
		sceneSide.fx = fx.get();
		return *fx;
	}
	// Listens to the two zoom events.
	void ListenToZoom()
	{
		ASSERT_NE(m_pEvents, nullptr);
		zoomEvents.zoom = m_pEvents->getEventIDByName(kZoomIronSightEvent, true);
		m_pEvents->registerEventListener(zoomEvents.zoom, &zoomEvents);
		m_pEvents->registerEventListener(m_pEvents->getEventIDByName(kUnzoomIronSightEvent, true), &zoomEvents);
	}

	static base::TArray<SVisibleObject> Candidates(std::initializer_list<gdb::PropertyId> ids)
	{
		base::TArray<SVisibleObject> out;
		for (gdb::PropertyId id : ids)
			out.Add(SVisibleObject{id, nullptr, 1.0f});
		return out;
	}

	// The screen vertices of a draw.
	static std::vector<SScreenVertex> Vertices(const effectstest::SDrawCall& draw)
	{
		std::vector<SScreenVertex> out(draw.vertices.size() / sizeof(SScreenVertex));
		if (!out.empty())
			memcpy(out.data(), draw.vertices.data(), out.size() * sizeof(SScreenVertex));
		return out;
	}
	// The draws of a primitive kind (non-indexed).
	std::vector<effectstest::SDrawCall> DrawsOf(EPrimitiveType type) const
	{
		std::vector<effectstest::SDrawCall> out;
		for (const auto& d : device->Draws())
			if (!d.indexed && !d.quad2D && d.type == type)
				out.push_back(d);
		return out;
	}
	// The lines of the line-list draw (none: empty).
	std::vector<SScreenVertex> LineVertices() const
	{
		const auto lists = DrawsOf(PRIM_LINELIST);
		return lists.empty() ? std::vector<SScreenVertex>() : Vertices(lists.back());
	}
	// The screen quads of every indexed draw, four vertices each, in order.
	std::vector<SScreenVertex> QuadVertices() const
	{
		std::vector<SScreenVertex> out;
		for (const auto& d : device->Draws()) {
			if (!d.indexed)
				continue;
			const std::vector<SScreenVertex> v = Vertices(d);
			for (size_t i = 0; i + 6 <= d.indices.size(); i += 6)
				for (int k : {0, 1, 2, 5})
					out.push_back(v[d.indices[i + static_cast<size_t>(k)] - d.minIndex]);
		}
		return out;
	}

	std::unique_ptr<CIronSight> sight;
	std::unique_ptr<CPostFX> fx;
	CFakeSightScene sceneSide;
	C2DVectorSystem* vectors = nullptr;
	CZoomEvents zoomEvents;

private:
	events::CEventSystem* m_pEvents = nullptr;
};

}  // namespace hudtest
