// Bytes 0..3: text flags; byte 4: the caret; the rest is a text, drawn as
// markup (ParseMarkup, DrawMarkup) and as a text (DrawText) in a pass of the
// drawing context, with a bitmap and a TrueType surface of the fake
// rasteriser. Every quad drawn must lie inside the clip rectangle.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "platform/font/FontFake.h"
#include "platform/window/Window.h"
#include "render/device/Brell3DHal.h"
#include "ui/UserInterface.h"
#include "ui/tests/MemoryDevice.h"
#include "ui/tests/UiTestFiles.h"

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Clip rectangle as left, top, right, bottom; the final check compares every vertex against it
// with inclusive bounds.
constexpr int kClip[4] = {10, 10, 300, 200};

struct SWorld
{
	SWorld()
	{
		device = uitest::StartMemoryDevice(config, 640, 480, "markup fuzz");
		if (!device)
			abort();
		CSurfaceManager& manager = *CSurfaceManager::GetSurfaceManager();
		manager.GetFontRenderer().Renderer().SetRasteriser(std::make_unique<font::CFakeRasteriser>());
		manager.SetFileSource(&files);
		files.Add(kFontsGroup, "cons:fnt", uitest::Description({"Fake Mono:12", "abc"}));
		files.Add(kFontsGroup, "pal1:fnt", uitest::Description({"pal1", "", "600", "600", "64", "64", "Fake Sans:9"}));
		files.Add(kFontDefsGroup, "pal1", "definitions");
		manager.LoadSurface("none");  // makes the font texture
		// Forty 5-pixel boxes in an 8-by-5 grid of 8-pixel cells, heights alternating 5 and 6; for
		// example i = 9 gives x 8, y 8, height 6. They are written into the font texture before
		// "pal1" is loaded.
		std::vector<uitest::SBox> boxes;
		for (int i = 0; i < 40; ++i)
			boxes.push_back({(i % 8) * 8, (i / 8) * 8, 5, 5 + i % 2, 0xFF808080});
		uitest::WritePicture(manager.GetFontTexture(), 600, 600, 64, uitest::FramedPicture(64, 64, boxes));
		manager.LoadSurface("pal1");
		manager.LoadSurface("cons");
		base::osGlobal.ClientWidth = 640;
		base::osGlobal.ClientHeight = 480;
	}
	base::CFrameworkConfig config;
	uitest::CMemoryDevice* device = nullptr;
	uitest::CFileSource files;
};

// Aborts so that the fuzzer records a broken condition as a crash.
void Require(bool condition)
{
	if (!condition)
		abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	if (size < 5)
		return 0;
	CSurfaceManager& manager = *CSurfaceManager::GetSurfaceManager();
	O2DS::I2DDC& dc = *manager.Get2DDC();
	// Little-endian: bytes 01 00 00 80 give flags 0x80000001.
	const uint32_t flags = static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
	                       static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
	// Byte 0xFF becomes -1; any other byte is used as the caret index 0 to 254.
	const int caret = data[4] == 0xFF ? -1 : data[4];
	// The text may hold NUL bytes: ParseMarkup gets the full length, while the CUniString built
	// from c_str() stops at the first NUL.
	const std::string text(reinterpret_cast<const char*>(data + 5), size - 5);
	// Cleared here so that only this input's draws are checked below.
	world.device->draws.clear();

	dc.BeginPass();
	dc.ResetState();
	// Set before any drawing so that every later call in the pass runs under this clip.
	dc.SetClipRect(kClip);
	std::unique_ptr<base::CStdXMLTreeNode> tree(dc.ParseMarkup(text.c_str(), static_cast<int>(text.size())));
	Require(tree != nullptr);
	const int rect[4] = {20, 20, 280, 180};
	dc.DrawMarkup(rect, tree.get());
	// Narrower than the markup rectangle, so DrawText wraps or cuts sooner.
	O2DS::C2DRect area = {20, 20, 200, 180};
	O2DS::STextOutput out;
	out.pRect = &area;
	out.fccFont = MakeFourCC("pal1");
	out.dwColor = 0xFFFFFFFF;
	out.bDraw = 1;
	out.dwFlags = flags;
	dc.DrawText(out, base::CUniString(text.c_str()), caret);
	O2DS::C2DPoint measured;
	dc.MeasureText(out, base::CUniString(text.c_str()), measured);
	dc.EndPass();
	manager.UpdateFontTexture();

	// Each recorded draw must keep all vertices inside kClip and every index below its vertex
	// count.
	for (const uitest::SDraw& draw : world.device->draws) {
		for (const SVertex2D& v : draw.vertices)
			Require(v.x >= kClip[0] && v.x <= kClip[2] && v.y >= kClip[1] && v.y <= kClip[3]);
		for (uint16_t index : draw.indices)
			Require(index < draw.vertices.size());
	}
	return 0;
}
