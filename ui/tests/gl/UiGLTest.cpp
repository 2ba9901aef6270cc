/*
 * Builds the fixture the UI golden tests share. A global gtest environment creates the device once
 * for the whole program over the fake window back end, adds the effect "dspn" from the source
 * tree, and at the end shuts down the surfaces, the image helper and the device in that order.
 * Each UiGL test then resets the device, binds the back buffer, serves "pal1", "cons" and "frms"
 * from in-memory files and loads them through the surface manager. Frame and RenderApp wrap
 * drawing in a cleared scene after the font texture update, and MatchesGolden reads the back
 * buffer and compares it with a PNG in the source tree.
 */
#include "ui/tests/gl/UiGLTest.h"

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "engine/Global.h"
#include "platform/window/Window.h"
#include "render/device/ImageHelper.h"
#include "render/device/tests/GoldenImage.h"
#include "ui/tests/UiTestFiles.h"
#include "ui/tools/Palette.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <stb/stb_image_write.h>

namespace uigl {

namespace {

// Set by the environment's SetUp and reset to null in its TearDown; while it is null,
// ReadBackBuffer returns an empty vector.
CBrell3DDirectX8* g_pDevice = nullptr;
ImageHelper* g_pImages = nullptr;

// When KQ_SOURCE_DIR is unset, paths resolve against the working directory, e.g.
// "content/Effects/dspn.fx" becomes "./content/Effects/dspn.fx".
std::string SourcePath(const std::string& relative)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	return std::string(source ? source : ".") + "/" + relative;
}

class CEnvironment : public ::testing::Environment
{
public:
	void SetUp() override
	{
		// The fake window back end has to be started before the device singleton is created.
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		config.lognoconsole = 1;
		config.lognofile = 1;
		// The framework config points at this member, which lives as long as the environment;
		// TearDown sets the pointer back to null.
		base::pFrameworkConfig = &config;
		base::blGlobal.bNullDevice = false;
		// The device is created at kWidth x kHeight, the size that UseBackBuffer and the golden
		// comparison assume.
		S2DInit init = {kWidth, kHeight, 32, 1, 0, 0, "ui gl test"};
		ASSERT_TRUE(IBrell3DHal::CreateSingleton(&init));
		// The tests use the concrete device type, so a singleton of any other type fails the
		// assertion here.
		g_pDevice = dynamic_cast<CBrell3DDirectX8*>(IBrell3DHal::m_pSingleton);
		ASSERT_NE(g_pDevice, nullptr);
		g_pImages = new ImageHelper();
		// The content's effect of the user interface.
		auto* effect = new base::CStdFile(SourcePath("content/Effects/dspn.fx").c_str());
		// AddEffect is expected to return 1; the test's own reference to the file is released once
		// the effect has been added.
		ASSERT_EQ(g_pDevice->AddEffect(MakeFourCC("dspn"), -1, effect), 1u);
		effect->Release();
	}
	void TearDown() override
	{
		// Surfaces are shut down before the device singleton is deleted, and the device is deleted
		// before the window back end shuts down.
		CSurfaceManager::GetSurfaceManager()->ShutDown();
		g_pImages->Release();
		IBrell3DHal::DeleteSingleton();
		g_pDevice = nullptr;
		win::Shutdown();
		base::pFrameworkConfig = nullptr;
	}
	base::CFrameworkConfig config;
};

// Registering during static initialisation lets gtest run this SetUp once, before any test. gtest
// takes ownership of the environment.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new CEnvironment());

std::vector<uint32_t> ReadBackBuffer()
{
	uint32_t width = 0, height = 0;
	// Width and height are filled in by the call but not used here; the comparison relies on
	// kWidth and kHeight instead.
	return g_pDevice ? golden::BackBuffer(*g_pDevice, width, height) : std::vector<uint32_t>();
}

}  // namespace

CBrell3DDirectX8* Device() { return g_pDevice; }

::testing::AssertionResult MatchesGolden(const char* name)
{
	const std::vector<uint32_t> pixels = ReadBackBuffer();
	// The enlarged copy is written only when KQ_WRITE_GOLDENS is set, the folder exists and the
	// buffer could be read.
	if (getenv("KQ_WRITE_GOLDENS") && std::filesystem::is_directory("/work/shots") && !pixels.empty()) {
		// Three times the size, to be looked at.
		constexpr uint32_t k = 3;
		std::vector<unsigned char> big(size_t{kWidth} * kHeight * k * k * 3);
		for (uint32_t y = 0; y < kHeight * k; ++y)
			for (uint32_t x = 0; x < kWidth * k; ++x) {
				// Nearest-neighbour scaling: output pixel (7, 4) takes source pixel (2, 1). Bits
				// 16..23 go to the first byte, so kBackground 0xFF203040 is written as 0x20, 0x30,
				// 0x40.
				const uint32_t p = pixels[size_t{y / k} * kWidth + x / k];
				unsigned char* out = &big[(size_t{y} * kWidth * k + x) * 3];
				out[0] = static_cast<unsigned char>(p >> 16);
				out[1] = static_cast<unsigned char>(p >> 8);
				out[2] = static_cast<unsigned char>(p);
			}
		// Each row is kWidth * 3 pixels of 3 bytes, which is 2880 bytes at the default width of
		// 320.
		stbi_write_png((std::string("/work/shots/ui_") + name + ".png").c_str(), kWidth * k, kHeight * k, 3, big.data(),
		               kWidth * k * 3);
	}
	// The comparison runs whether or not the enlarged copy was written.
	return golden::Compare(pixels, kWidth, kHeight, SourcePath(std::string("ui/tests/gl/golden/") + name + ".png"), name);
}

void UseBackBuffer()
{
	// The back buffer and depth surfaces are released right after binding, and the client size is
	// set to match the back buffer.
	IBrellSurface* back = g_pDevice->GetBackBuffer();
	IBrellSurface* depth = g_pDevice->GetDepthStencilSurface();
	g_pDevice->SetRenderTarget(back, depth);
	back->Release();
	depth->Release();
	base::osGlobal.ClientWidth = kWidth;
	base::osGlobal.ClientHeight = kHeight;
}

void UiGL::SetUp()
{
	d = Device();
	ASSERT_NE(d, nullptr);
	// The device is reset for every test, so state left by an earlier test, such as a simulated
	// loss, does not carry over.
	ASSERT_TRUE(d->ResetDevice());
	UseBackBuffer();
	// The file source has to be set before the LoadSurface calls below; TearDown clears it after
	// ShutDown.
	Manager().SetFileSource(&files);

	// "pal1" as the build draws it, at the content's position.
	std::unique_ptr<font::IRasteriser> rasteriser = font::CreateFreeTypeRasteriser();
	ASSERT_NE(rasteriser, nullptr);
	palette::SImage palette;
	ASSERT_TRUE(palette::Draw(*rasteriser, "DejaVu Sans Mono", 12, palette));
	const std::vector<uint8_t> tga = palette::EncodeTGA(palette);
	files.Add(kTexturesGroup, "pal1", std::string(tga.begin(), tga.end()), "pal1.tga");
	files.Add(kFontDefsGroup, "pal1", "definitions");
	// Each surface has three files: a texture (or none, for TrueType), a FontDefs entry and a
	// "<name>:fnt" description in the Fonts group.
	files.Add(kFontsGroup, "pal1:fnt", uitest::Description({"pal1", "pal1", "512", "0", "256", "256", "", ""}));
	// A TrueType surface and the frame tiles: 0..9 framed boxes of colours.
	files.Add(kFontsGroup, "cons:fnt", uitest::Description({"DejaVu Sans Mono:13", "abc"}));
	std::vector<uitest::SBox> boxes;
	// There is one colour per box. Box i is 7x7 at x = i * 12 in a 120x9 picture, so "frms" offers
	// tiles 0..9 to the frame and widget tests.
	const uint32_t colours[10] = {0xFFE04040, 0xFF40E040, 0xFF4040E0, 0xFFE0E040, 0xFFE040E0,
	                              0xFF40E0E0, 0xFFE0E0E0, 0xFF806040, 0xFF408060, 0xFF604080};
	for (int i = 0; i < 10; ++i)
		boxes.push_back({i * 12, 0, 7, 7, colours[i]});
	files.Add(kTexturesGroup, "frms", uitest::TGAFile(120, 9, uitest::FramedPicture(120, 9, boxes)), "frms.tga");
	files.Add(kFontDefsGroup, "frms", "definitions");
	files.Add(kFontsGroup, "frms:fnt", uitest::Description({"frms", "frms", "700", "600", "120", "9", "", ""}));
	ASSERT_NE(Manager().LoadSurface("pal1"), nullptr);
	ASSERT_NE(Manager().LoadSurface("cons"), nullptr);
	ASSERT_NE(Manager().LoadSurface("frms"), nullptr);
}

void UiGL::TearDown()
{
	// If a test failed an assertion while inside a scene, the scene is ended here before the
	// surfaces are shut down.
	if (d->IsInScene())
		d->EndScene();
	Manager().ShutDown();
	Manager().SetFileSource(nullptr);
}

void UiGL::Frame(const std::function<void()>& draw)
{
	d->BeginScene();
	d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kBackground, 1.0f, 0);
	// The font texture is updated before the pass, so glyphs asked for in the previous frame can
	// be drawn in this one.
	Manager().UpdateFontTexture();
	DC().BeginPass();
	DC().ResetState();
	draw();
	DC().EndPass();
	d->EndScene();
}

void UiGL::RenderApp(O2DS::C2DApp& app)
{
	// Two frames are drawn, so the frame left in the back buffer is the one drawn with glyphs the
	// first frame cached.
	for (int frame = 0; frame < 2; ++frame) {
		d->BeginScene();
		d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kBackground, 1.0f, 0);
		Manager().UpdateFontTexture();
		app.Render();
		d->EndScene();
	}
}

std::string ContentLayout(const std::string& name)
{
	const char* source = getenv("KQ_SOURCE_DIR");
	// A missing file leaves the stream empty, so the function returns "".
	std::ifstream in(std::string(source ? source : ".") + "/content/Layouts/" + name, std::ios::binary);
	return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool AddSampleLayouts(uitesting::CUiHarness& ui)
{
	for (const char* name : {"Sample.xml", "SampleDC.xml", "SampleToggles.xml"}) {
		const std::string xml = ContentLayout(name);
		// Stops at the first missing layout, after the earlier ones have already been added to the
		// harness.
		if (xml.empty())
			return false;
		ui.AddLayout(name, xml);
	}
	return true;
}

void UiGL::Text(const char* text, uint32_t font, uint32_t colour, O2DS::C2DRect rect, uint32_t flags, int caret)
{
	O2DS::STextOutput out;
	// pRect points at the by-value parameter, which stays valid for the length of the DrawText
	// call.
	out.pRect = &rect;
	out.fccFont = font;
	out.dwColor = colour;
	out.bDraw = 1;
	out.dwFlags = flags;
	DC().DrawText(out, base::CUniString(text), caret);
}

}  // namespace uigl
