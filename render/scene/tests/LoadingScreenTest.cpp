// The loading screen on a fake clock: the first call and calls within 20 ms
// draw nothing but count, the bar grows with the steps and stays full, a
// minimised full-screen window and an open scene draw nothing, a refused
// picture leaves the background empty while the bar still draws.
#include "base/AppTimer.h"
#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "render/device/ImageHelper.h"
#include "render/device/tests/ImageFiles.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace scenetest;

namespace {

uint32_t g_Now = 0;
uint32_t Now() { return g_Now; }

class LoadingScreen : public SceneTest
{
protected:
	bool MakesRenderer() const override { return false; }
	void SetUp() override
	{
		SceneTest::SetUp();
		m_SavedOs = base::osGlobal.bFullscreen;
		m_SavedState = base::blGlobal.StateFlags;
		m_SavedWidth = base::osGlobal.ClientWidth;
		m_SavedHeight = base::osGlobal.ClientHeight;
		base::osGlobal.bFullscreen = false;
		base::osGlobal.ClientWidth = 200;
		base::osGlobal.ClientHeight = 100;
		g_Now = 1000;
		CAppTimer::SetClockForTests(&Now, nullptr);
		images = new ImageHelper();  // registers itself as object 4
		IBrell3D::CreateSingleton();
		imagefiles::STga tga;
		tga.bitsPerPixel = 24;
		tga.width = 4;
		tga.descriptor = 0x20;
		tga.pixels = imagefiles::Bgr({1, 2, 3, 4, 5, 6, 7, 8});
		picture = Write("picture.tga", imagefiles::Tga(tga));
		broken = Write("broken.tga", {0, 0, 2, 0, 0});
	}
	void TearDown() override
	{
		IBrell3D::DeleteSingleton();
		images->Release();
		CAppTimer::SetClockForTests(nullptr, nullptr);
		base::osGlobal.bFullscreen = m_SavedOs;
		base::blGlobal.StateFlags = m_SavedState;
		base::osGlobal.ClientWidth = m_SavedWidth;
		base::osGlobal.ClientHeight = m_SavedHeight;
		std::filesystem::remove_all(Folder());
		SceneTest::TearDown();
	}
	static std::filesystem::path Folder()
	{
		return std::filesystem::temp_directory_path() / ("loading_screen_" + std::to_string(getpid()));
	}
	std::string Write(const char* name, const std::vector<uint8_t>& bytes)
	{
		std::filesystem::create_directories(Folder());
		const std::filesystem::path path = Folder() / name;
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
		return path.string();
	}
	const CLoadingScreen& Screen() { return Renderer().GetLoadingScreen(); }
	// One call at a time of the fake clock; whether it drew a frame.
	bool BarAt(uint32_t ms, bool advance)
	{
		g_Now = ms;
		const int before = device->presents;
		Renderer().ShowLoadingBar(advance);
		return device->presents > before;
	}

	ImageHelper* images = nullptr;
	std::string picture, broken;

private:
	bool m_SavedOs = false;
	uint32_t m_SavedState = 0;
	int32_t m_SavedWidth = 0, m_SavedHeight = 0;
};

}  // namespace

TEST_F(LoadingScreen, FramesComeAtMostEvery20MsAndEveryCallCounts)
{
	Renderer().ShowLoadingScreen(picture.c_str(), true);  // the first call: the clock starts
	ASSERT_NE(Screen().GetBackground(), nullptr);
	ASSERT_NE(Screen().GetBar(), nullptr);
	EXPECT_EQ(device->presents, 0);
	EXPECT_EQ(Screen().GetSteps(), 1u);
	const struct
	{
		uint32_t ms;
		bool advance;
		bool drawn;
		uint32_t steps;
	} rows[] = {{1005, true, false, 2}, {1019, true, false, 3}, {1020, true, true, 4}, {1039, true, false, 5},
	            {1040, false, true, 5}, {1100, true, true, 6}};
	for (const auto& row : rows) {
		EXPECT_EQ(BarAt(row.ms, row.advance), row.drawn) << row.ms;
		EXPECT_EQ(Screen().GetSteps(), row.steps) << row.ms;
	}
	// A frame: cleared black, the picture over the window, the bar at the
	// bottom (without advance, no bar).
	EXPECT_EQ(device->lastClearFlags, static_cast<uint32_t>(CLEAR_TARGET | CLEAR_ZBUFFER));
	EXPECT_EQ(device->lastClearColour, 0xFF000000u);
	ASSERT_EQ(device->displayed.size(), 5u);
	const auto& background = device->displayed[0];
	EXPECT_EQ(background.texture, Screen().GetBackground());
	EXPECT_EQ(background.right, 200.0f);
	EXPECT_EQ(background.bottom, 100.0f);
	const auto& bar = device->displayed[1];
	EXPECT_EQ(bar.texture, Screen().GetBar());
	EXPECT_EQ(bar.top, 96.0f);
	EXPECT_EQ(bar.bottom, 100.0f);
	EXPECT_EQ(bar.right, 0.0f);  // 4 steps of 8700
	EXPECT_EQ(device->displayed[2].texture, Screen().GetBackground());  // the frame without advance
	EXPECT_EQ(device->displayed[3].texture, Screen().GetBackground());
	EXPECT_EQ(device->scenes, device->presents);
}

TEST_F(LoadingScreen, The8700thStepFillsTheBarWhichStaysFull)
{
	Renderer().ShowLoadingScreen(picture.c_str(), false);
	BarAt(0, false);  // starts the clock
	uint32_t ms = 0;
	const struct
	{
		uint32_t steps;
		float width;
	} rows[] = {{4350, 100.0f}, {8699, 199.0f}, {8700, 200.0f}, {20000, 200.0f}};
	for (const auto& row : rows) {
		while (Screen().GetSteps() + 1 < row.steps)
			BarAt(ms, true);
		device->displayed.clear();
		ms += 20;
		ASSERT_TRUE(BarAt(ms, true));
		ASSERT_EQ(Screen().GetSteps(), row.steps);
		ASSERT_EQ(device->displayed.size(), 2u);
		EXPECT_EQ(device->displayed[1].right, row.width) << row.steps;
	}
}

TEST_F(LoadingScreen, AMinimisedFullScreenWindowAndAnOpenSceneDrawNothing)
{
	Renderer().ShowLoadingScreen(picture.c_str(), true);
	base::osGlobal.bFullscreen = true;
	base::blGlobal.StateFlags &= ~static_cast<uint32_t>(base::SGlobal::AppActive);
	EXPECT_FALSE(BarAt(2000, true));
	EXPECT_FALSE(BarAt(3000, true));
	EXPECT_EQ(Screen().GetSteps(), 3u);
	base::blGlobal.StateFlags |= base::SGlobal::AppActive;
	EXPECT_TRUE(BarAt(4000, true));
	// In a scene nothing happens, not even a step.
	device->BeginScene();
	EXPECT_FALSE(BarAt(5000, true));
	EXPECT_EQ(Screen().GetSteps(), 4u);
	device->EndScene();
}

TEST_F(LoadingScreen, ARefusedPictureLeavesNoBackgroundButTheBarDraws)
{
	Renderer().ShowLoadingScreen(picture.c_str(), false);
	IBrellTexture* first = Screen().GetBackground();
	ASSERT_NE(first, nullptr);
	CAssertWatch watch;
	Renderer().ShowLoadingScreen(broken.c_str(), true);
	EXPECT_EQ(Screen().GetBackground(), nullptr);
	Renderer().ShowLoadingScreen((picture + ".missing").c_str(), false);
	EXPECT_EQ(Screen().GetBackground(), nullptr);
	EXPECT_TRUE(BarAt(2000, true));
	ASSERT_EQ(device->displayed.size(), 1u);
	EXPECT_EQ(device->displayed[0].texture, Screen().GetBar());
	// The bar texture is made once.
	IBrellTexture* bar = Screen().GetBar();
	Renderer().ShowLoadingScreen(picture.c_str(), false);
	EXPECT_EQ(Screen().GetBar(), bar);
}
