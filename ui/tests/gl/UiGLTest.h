// The user interface drawn through OpenGL (EGL surfaceless, llvmpipe): one
// device for the program with the content's effect "dspn", the surfaces
// the tests draw with ("pal1" drawn as the build draws it, "cons" in DejaVu
// Sans Mono, the frame tiles "frms") and the back buffer compared with the
// golden images in ui/tests/gl/golden/ (written by a run with
// KQ_WRITE_GOLDENS=1 and checked by eye before they are committed).
#pragma once

#include "render/device/dx8/Brell3DDirectX8.h"
#include "ui/UserInterface.h"
#include "ui/testing/UiHarness.h"
#include "ui/tests/UiTestFiles.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace uigl {

// A program may draw at another size (the sample layout's programs do).
#ifndef KQ_UIGL_WIDTH
#define KQ_UIGL_WIDTH 320
#define KQ_UIGL_HEIGHT 200
#endif
constexpr uint32_t kWidth = KQ_UIGL_WIDTH;
constexpr uint32_t kHeight = KQ_UIGL_HEIGHT;
constexpr uint32_t kBackground = 0xFF203040;

CBrell3DDirectX8* Device();
// The device draws into its back buffer, of the client size kWidth x kHeight.
void UseBackBuffer();

// Compares the back buffer with golden/<name>.png; with KQ_WRITE_GOLDENS set
// writes it instead (and a copy under /work/shots/ when that folder exists).
::testing::AssertionResult MatchesGolden(const char* name);

// A layout file of the content ("content/Layouts/<name>"); "" when missing.
std::string ContentLayout(const std::string& name);
// The content's sample layout and the files it names, added to the harness;
// false when one is missing.
bool AddSampleLayouts(uitesting::CUiHarness& ui);

class UiGL : public ::testing::Test
{
protected:
	void SetUp() override;
	void TearDown() override;

	CSurfaceManager& Manager() { return *CSurfaceManager::GetSurfaceManager(); }
	O2DS::I2DDC& DC() { return *Manager().Get2DDC(); }
	// One frame: the glyphs copied into the texture, a 2D pass around draw.
	void Frame(const std::function<void()>& draw);
	// Two frames of the application as the scene draws it (the second with
	// the glyphs the first cached).
	void RenderApp(O2DS::C2DApp& app);
	// Draws a text in the record's font at (x, y) in a rectangle.
	void Text(const char* text, uint32_t font, uint32_t colour, O2DS::C2DRect rect, uint32_t flags, int caret = -1);

	uitest::CFileSource files;
	CBrell3DDirectX8* d = nullptr;
};

}  // namespace uigl
