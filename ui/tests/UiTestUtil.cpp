/*
 * Starts the memory device once for the whole test program and implements the per-test fixture.
 * Through a gtest global environment, the device and image helper are made before the first test
 * and torn down after the last. Each test installs a fresh fake rasteriser and its own file
 * source, and makes the font texture by loading a first surface. Log lines are read from the ring
 * starting at a mark. Helpers turn recorded draws into quads and build bitmap or TrueType surfaces
 * from generated files.
 */
#include "ui/tests/UiTestUtil.h"

#include "base/Global.h"
#include "base/Logging.h"
#include "platform/window/Window.h"
#include "render/device/ImageHelper.h"
#include "ui/UiLog.h"

#include <algorithm>
#include <cstring>

namespace uitest {

namespace {

CMemoryDevice* g_pDevice = nullptr;

class CEnvironment : public ::testing::Environment
{
public:
	void SetUp() override
	{
		base::blGlobal.bNullDevice = false;
		g_pDevice = StartMemoryDevice(Config(), kScreenWidth, kScreenHeight, "ui test");
		ASSERT_NE(g_pDevice, nullptr);
		ASSERT_TRUE(g_pDevice->IsCreated());
		m_pImages = new ImageHelper();  // registers itself as object 4
	}
	void TearDown() override
	{
		// The manager is shut down while the device still exists. The HAL singleton is cleared
		// before the device is deleted.
		CSurfaceManager::GetSurfaceManager()->ShutDown();
		m_pImages->Release();
		IBrell3DHal::m_pSingleton = nullptr;
		delete g_pDevice;
		g_pDevice = nullptr;
		win::Shutdown();
		base::pFrameworkConfig = nullptr;
	}
	static base::CFrameworkConfig& Config()
	{
		static base::CFrameworkConfig config;
		return config;
	}

private:
	ImageHelper* m_pImages = nullptr;
};

// Registration during static initialisation makes gtest run SetUp before any test and TearDown
// after all of them.
const auto* const g_Environment = ::testing::AddGlobalTestEnvironment(new CEnvironment());

}  // namespace

// --- The device ---

CMemoryDevice& Device() { return *g_pDevice; }

// --- Pictures ---

std::vector<SQuad> Quads(const std::vector<SDraw>& draws)
{
	std::vector<SQuad> quads;
	for (const SDraw& d : draws)
		for (size_t i = 0; i + 3 < d.vertices.size(); i += 4) {
			const SVertex2D& a = d.vertices[i];
			const SVertex2D& c = d.vertices[i + 2];
			quads.push_back({a.x, a.y, c.x, c.y, a.diffuse, a.u, a.v, c.u, c.v});
		}
	return quads;
}

// --- The fixture ---

void UiTest::SetUp()
{
	ui::ForgetMessages();
	auto rasteriser = std::make_unique<font::CFakeRasteriser>();
	// A raw pointer is kept for the tests while ownership moves into the renderer.
	fake = rasteriser.get();
	Manager().GetFontRenderer().Renderer().SetRasteriser(std::move(rasteriser));
	Manager().SetFileSource(&files);
	Device().draws.clear();
	Device().loseLocks = false;
	// The font texture is made with the first surface.
	Manager().LoadSurface("none");
	ASSERT_NE(Manager().GetFontTexture(), nullptr);
	base::osGlobal.ClientWidth = kScreenWidth;
	base::osGlobal.ClientHeight = kScreenHeight;
	DC().ResetState();
	// The mark is set last, so messages logged during setup are not counted.
	MarkLog();
}

void UiTest::TearDown()
{
	Manager().ShutDown();
	Manager().SetFileSource(nullptr);
	Manager().GetFontRenderer().Renderer().SetRasteriser(nullptr);
	Device().draws.clear();
}

void UiTest::MarkLog() { logMark = base::osGlobal.LogCount; }

std::vector<std::string> UiTest::Logged() const
{
	std::vector<std::string> out;
	// The ring is indexed modulo its size, and != is used so the loop still stops when the count
	// wraps.
	for (uint32_t i = logMark; i != base::osGlobal.LogCount; ++i) {
		std::string line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		// Text up to and including the first "] " is dropped.
		const size_t tag = line.find("] ");
		if (tag != std::string::npos)
			line = line.substr(tag + 2);
		while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
			line.pop_back();
		out.push_back(line);
	}
	return out;
}

int UiTest::LoggedCount(const std::string& part) const
{
	int n = 0;
	for (const std::string& line : Logged())
		n += line.find(part) != std::string::npos;
	return n;
}

CTileMap* UiTest::BitmapSurface(const char* code, const std::vector<std::pair<int, int>>& tiles, int left, int top,
                                const std::string& trueTypeLine)
{
	std::vector<SBox> boxes;
	int x = 0, y = 0, rowHeight = 0, width = 0;
	for (size_t i = 0; i < tiles.size(); ++i) {
		// A new row starts every eight tiles, below the tallest box of the row before.
		if (i % 8 == 0 && i) {
			y += rowHeight;
			x = 0;
			rowHeight = 0;
		}
		// The interior is one texel larger than the tile, so the scan gives the requested size:
		// {5, 7} makes an interior of 6 x 8 and a box of 8 x 10.
		boxes.push_back({x, y, tiles[i].first + 1, tiles[i].second + 1, 0xFF808080});
		// Boxes sit edge to edge, so x advances by the box width, size + 3.
		x += tiles[i].first + 3;
		width = std::max(width, x);
		rowHeight = std::max(rowHeight, tiles[i].second + 3);
	}
	const int height = y + rowHeight;
	// The picture goes into the font texture before loading, because LoadSurface scans the
	// texture.
	WritePicture(Manager().GetFontTexture(), left, top, width, FramedPicture(width, height, boxes));
	const std::string name(code);
	files.Add(kFontsGroup, name + ":fnt",
	          Description({name + "defs", name + "pic", std::to_string(left), std::to_string(top), std::to_string(width),
	                       std::to_string(height), trueTypeLine, ""}));
	files.Add(kFontDefsGroup, name + "defs", "definition bytes of " + name);
	return Manager().LoadSurface(code);
}

CTileMap* UiTest::TrueTypeSurface(const char* code, const std::string& descriptor, const std::string& precache)
{
	// Only the first two lines are written: the descriptor and the characters to precache.
	files.Add(kFontsGroup, std::string(code) + ":fnt", Description({descriptor, precache}));
	return Manager().LoadSurface(code);
}

}  // namespace uitest
