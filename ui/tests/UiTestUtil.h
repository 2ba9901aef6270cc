// What the user interface's unit tests share: the memory device of the test
// program, the quads of its recorded draws, and a fixture that starts each
// test from an empty surface manager with the fake rasteriser.
#pragma once

#include "base/FrameworkConfig.h"
#include "platform/font/FontFake.h"
#include "ui/UserInterface.h"
#include "ui/tests/MemoryDevice.h"
#include "ui/tests/UiTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace uitest {

constexpr uint32_t kScreenWidth = 640;
constexpr uint32_t kScreenHeight = 480;

// The device of the test program.
CMemoryDevice& Device();

// The quads of the recorded draws: every four vertices of a draw, where
// every quad was drawn whole.
struct SQuad
{
	float left, top, right, bottom;
	uint32_t colour;
	float u0, v0, u1, v1;
};
std::vector<SQuad> Quads(const std::vector<SDraw>& draws);

// Each test starts with an empty surface manager on the memory device, the
// fake rasteriser and a file source of its own; the log ring is read from
// the mark.
class UiTest : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	CSurfaceManager& Manager() { return *CSurfaceManager::GetSurfaceManager(); }
	O2DS::C2DDC& DC() { return *static_cast<O2DS::C2DDC*>(Manager().Get2DDC()); }
	CFontRendererGDI& Renderer() { return Manager().GetFontRenderer().Renderer(); }
	// Log lines since the mark (texts only).
	std::vector<std::string> Logged() const;
	int LoggedCount(const std::string& part) const;
	void MarkLog();

	// A bitmap surface "code" of tiles of the given sizes, 8 a row, at
	// (left, top) of the font texture, loaded through its files.
	CTileMap* BitmapSurface(const char* code, const std::vector<std::pair<int, int>>& tiles, int left = 600,
	                        int top = 600, const std::string& trueTypeLine = "");
	// A TrueType surface of the descriptor.
	CTileMap* TrueTypeSurface(const char* code, const std::string& descriptor, const std::string& precache = "");

	font::CFakeRasteriser* fake = nullptr;
	CFileSource files;
	uint32_t logMark = 0;
};

}  // namespace uitest
