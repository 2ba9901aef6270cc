// The content's surfaces as the engine loads them: the resource groups made
// as the bootstrap script makes them over an install folder with the
// content's files (the palette drawn as the build draws it), and the scene's
// resource handler loading every ":fnt" description as a surface.
#include "ui/tests/gl/UiGLTest.h"

#include "engine/gdb/GameDataBase.h"
#include "engine/rsc/RscSystem.h"
#include "engine/rsc/tests/RscTestUtil.h"
#include "render/scene/SceneGraphParser.h"
#include "render/device/Brell3DHal.h"
#include "ui/tools/Palette.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace uigl;
namespace fs = std::filesystem;

namespace {

class Content : public rsctest::CRscTest
{
protected:
	void TearDown() override
	{
		CSurfaceManager::GetSurfaceManager()->ShutDown();
		rsctest::CRscTest::TearDown();
	}
};

TEST_F(Content, TheSceneLoadsTheContentsSurfaces)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	const fs::path content = fs::path(source ? source : ".") / "content";
	const fs::path installed = m_Root.root / "Content";
	fs::create_directories(installed);
	for (const char* folder : {"Fonts", "FontDefs"})
		fs::copy(content / folder, installed / folder, fs::copy_options::recursive);
	fs::create_directories(installed / "Effects");
	fs::copy(content / "Effects" / "dspn.fx", installed / "Effects" / "dspn.fx");
	std::unique_ptr<font::IRasteriser> rasteriser = font::CreateFreeTypeRasteriser();
	ASSERT_NE(rasteriser, nullptr);
	palette::SImage image;
	ASSERT_TRUE(palette::Draw(*rasteriser, "DejaVu Sans Mono", 12, image));
	const std::vector<uint8_t> tga = palette::EncodeTGA(image);
	m_Root.Write("Content/Textures/pal1.tga", std::string(tga.begin(), tga.end()));

	rsc::CCbsRscSystem& resources = Start();
	ISceneGraphParser::CreateSingleton();
	// As the bootstrap script: the surfaces' groups last, descriptions by
	// their full names.
	const std::pair<const char*, int> groups[] = {
	    {"Effects", 0}, {"Textures", 0}, {"FontDefs", 0}, {"Fonts", rsc::ENABLE_EXTENSIONS}};
	for (const auto& [group, flags] : groups) {
		resources.CreateGroup(group, -1);
		resources.ImportDirectory(group, (std::string("$0\\Content\\") + group).c_str(), flags);
	}
	CSurfaceManager& manager = *CSurfaceManager::GetSurfaceManager();
	ASSERT_TRUE(manager.HasSurface("pal1"));
	ASSERT_TRUE(manager.HasSurface("cons"));
	CTileMap* pal1 = manager.GetTileMap("pal1");
	EXPECT_EQ(pal1->GetTileCount(), 128u);
	EXPECT_FALSE(pal1->CanRenderFonts());
	EXPECT_EQ(pal1->GetSurfaceRect()[0], 512);
	EXPECT_TRUE(manager.GetTileMap("cons")->CanRenderFonts());
	EXPECT_GT(manager.GetMaxTileHeightByName("cons"), 10);

	// Drawn with the content's own effect, which the scene added too.
	CBrell3DDirectX8* d = Device();
	ASSERT_TRUE(d->ResetDevice());
	UseBackBuffer();
	O2DS::I2DDC& dc = *manager.Get2DDC();
	for (int frame = 0; frame < 2; ++frame) {
		d->BeginScene();
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kBackground, 1.0f, 0);
		manager.UpdateFontTexture();
		dc.BeginPass();
		dc.ResetState();
		O2DS::C2DRect rect = {10, 10, 310, 190};
		O2DS::STextOutput out;
		out.pRect = &rect;
		out.fccFont = MakeFourCC("pal1");
		out.dwColor = 0xFFFFFFFF;
		out.bDraw = 1;
		dc.DrawText(out, base::CUniString("pal1: the content's palette\n|cons|cons: DejaVu Sans Mono ^2at^? 13"), -1);
		dc.EndPass();
		d->EndScene();
	}
	EXPECT_TRUE(MatchesGolden("content"));

	ISceneGraphParser::DeleteSingleton();
	for (const auto& [group, flags] : groups)
		resources.DestroyGroup(group);
}

}  // namespace
