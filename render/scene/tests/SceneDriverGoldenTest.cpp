// The scene graph driver's frame on the OpenGL device, compared with a golden
// image (render/scene/tests/golden): an empty client frame is the clear
// colour, and its statistics text is queued for the presentation.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "render/device/tests/DeviceTestUtil.h"
#include "render/scene/SceneGraphParser.h"
#include "render/scene/tests/SceneDriverTest.h"

#include <gtest/gtest.h>

using namespace devicetest;

namespace {

using scenetest::kGoldens;

class SceneDriverGolden : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		d->EndScene();  // the driver draws whole frames
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &config;
		m_bSavedServer = base::blGlobal.bIsServer;
		base::blGlobal.bIsServer = false;
		IBrell3D::CreateSingleton();
		gdb::IGameDataBase::CreateSingleton();
		services = std::make_unique<scenedriver::CRecordingServices>(journal);
		driver = std::make_unique<CSceneGraphParser>(services.get());
	}
	void TearDown() override
	{
		driver.reset();
		gdb::IGameDataBase::DeleteSingleton();
		IBrell3D::DeleteSingleton();
		base::blGlobal.bIsServer = m_bSavedServer;
		base::blGlobal.pConfig = m_pSavedConfig;
		DeviceTest::TearDown();
	}

	gdb::T_CONFIG config = {};
	scenedriver::TJournal journal;
	std::unique_ptr<scenedriver::CRecordingServices> services;
	std::unique_ptr<CSceneGraphParser> driver;

private:
	void* m_pSavedConfig = nullptr;
	bool m_bSavedServer = false;
};

TEST_F(SceneDriverGolden, AnEmptyClientFrameIsTheClearColour)
{
	driver->Run(0, 0);
	EXPECT_FALSE(d->IsInScene());
	EXPECT_EQ(Rgb(Pixel(0, 0)), kSceneClearColour & 0xFFFFFF);
	EXPECT_EQ(Rgb(Pixel(kWidth - 1, kHeight - 1)), kSceneClearColour & 0xFFFFFF);
	d->Present(nullptr, nullptr);
	EXPECT_TRUE(MatchesGolden("empty_client_frame", kGoldens));
}

}  // namespace
