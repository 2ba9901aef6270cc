// The effects' use of the user interface's named windows, on a real
// interface (the UI harness): the health-bar drawer shows, hides and tests
// them, and the effect manager writes its statistics into "ParticleInfo"
// while that window is visible.
#include "base/EventSystem.h"
#include "base/InstanceMill.h"
#include "effects/effectsystem/EffectMgr.h"
#include "effects/hud/HealthBars.h"
#include "effects/particles/ParticleSystem.h"
#include "effects/testing/RecordingDevice.h"
#include "ui/Window.h"
#include "ui/testing/RecordingDC.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class InterfaceWindows : public ::testing::Test
{
protected:
	void SetUp() override
	{
		ui = std::make_unique<uitesting::CUiHarness>(640, 480);
		ui->App().SetI2DDC(&dc);
		ui->AddLayout("L.xml", R"(<l><WND class="dlg" name="map" ltwh="10 10 100 100" visible="false"/>
		                            <WND class="text" name="ParticleInfo" ltwh="0 0 300 100"/></l>)");
		ui->Start();
		ui->Load("L.xml");
	}
	void TearDown() override
	{
		ui->App().SetI2DDC(nullptr);
		ui.reset();
	}
	O2DS::I2DWindow* Window(const char* name) { return ui->App().GetNamedWnd(name); }

	effectstest::CRecordingDevice device;
	uitesting::CRecordingDC dc;
	std::unique_ptr<uitesting::CUiHarness> ui;
};

TEST_F(InterfaceWindows, TheHealthBarDrawerShowsHidesAndTestsNamedWindows)
{
	HealthBarMgr bars;
	O2DS::I2DWindow* map = Window("map");
	ASSERT_NE(map, nullptr);
	EXPECT_FALSE(bars.IsNamedWindowVisible(base::CString("map")));
	bars.ShowNamedWindow(base::CString("MAP"), 3);  // names are found without regard to case
	EXPECT_TRUE(map->Visible());
	EXPECT_EQ(map->GetBackTileIdx(), 3);
	EXPECT_TRUE(bars.IsNamedWindowVisible(base::CString("map")));
	bars.HideNamedWindow(base::CString("map"));
	EXPECT_FALSE(map->Visible());
	EXPECT_FALSE(bars.IsNamedWindowVisible(base::CString("map")));
	// A window that does not exist: nothing happens, and it is not visible.
	bars.ShowNamedWindow(base::CString("missing"), 2);
	bars.HideNamedWindow(base::CString(""));
	EXPECT_FALSE(bars.IsNamedWindowVisible(base::CString("missing")));
	EXPECT_FALSE(bars.IsNamedWindowVisible(base::CString()));
}

TEST_F(InterfaceWindows, TheEffectManagerWritesItsStatisticsIntoParticleInfoWhileVisible)
{
	base::IBComInterface* eventSystem = events::CreateEventSystem();
	base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, eventSystem);
	gdb::IGameDataBase::m_pSingleton->CreateFolderBranch(ParticleSystem::kTemplateRootPath);
	EffectSystem::CEffectMgr::createSingleton();
	EffectSystem::CEffectMgr& effects = EffectSystem::CEffectMgr::getSingleton();
	ASSERT_TRUE(effects.setup("particles"));
	EffectSystem::SEffectStatistics counts = {};
	counts.counters[1] = 3;
	counts.counters[2] = 41;
	effects.setStatistics(&counts, 0x6);
	O2DS::I2DWindow* info = Window("ParticleInfo");
	ASSERT_NE(info, nullptr);
	effects.update();
	const std::string shown = ui->App().GetWindowTextA("ParticleInfo");
	EXPECT_EQ(shown.rfind("EffectCount = 0\nEmitterCount = 3\nParticleCount = 41\n", 0), 0u) << shown;
	// Hidden, the window keeps what it showed.
	info->Hide(true);
	counts.counters[2] = 7;
	effects.setStatistics(&counts, 0x4);
	effects.update();
	EXPECT_EQ(ui->App().GetWindowTextA("ParticleInfo"), shown);
	info->Show(true);
	effects.update();
	EXPECT_NE(std::string(ui->App().GetWindowTextA("ParticleInfo")).find("ParticleCount = 7\n"), std::string::npos);

	EffectSystem::CEffectMgr::deleteSingleton();
	while (ParticleSystem::CParticleMgr::getSingletonPtr())
		ParticleSystem::CParticleMgr::deleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
	eventSystem->Release();
}

}  // namespace
