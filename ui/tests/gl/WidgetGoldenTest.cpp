// The widgets read from a layout and drawn through OpenGL, compared with
// golden images: button states, radio buttons, a selector, a slider, a
// scroll view, a focused edit window with its caret; and multi-text items
// under the stencil mask.
#include "ui/testing/UiHarness.h"
#include "ui/tests/gl/UiGLTest.h"

#include <gtest/gtest.h>

#include <string>

using namespace uigl;

namespace {

// The fixture adds an optional stencil region and a per-frame hook to UiGL's drawing.
class WidgetGolden : public UiGL
{
protected:
	void Draw(uitesting::CUiHarness& ui, uint32_t stencilLeft = 0)
	{
		// Like RenderApp, this draws two frames, so the golden is the second one, drawn with
		// glyphs the first one cached.
		for (int frame = 0; frame < 2; ++frame) {
			d->BeginScene();
			d->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL, kBackground, 1.0f, 0);
			// After the full clear sets the stencil to 0, a second clear writes 1 into columns
			// 0..stencilLeft-1. For example, kWidth / 2 = 160 marks columns 0..159 across the
			// whole height.
			if (stencilLeft) {
				const tagRECT left = {0, 0, int32_t(stencilLeft), int32_t(kHeight)};
				d->Clear(1, &left, CLEAR_STENCIL, 0, 1.0f, 1);
			}
			Manager().UpdateFontTexture();
			// before runs in each frame after the font texture update and before the application
			// renders, so work queued in it reaches each frame.
			if (before)
				before();
			ui.App().Render();
			d->EndScene();
		}
	}
	// before is empty by default, so Widgets draws without a hook.
	std::function<void()> before;
};

TEST_F(WidgetGolden, Widgets)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	ui.AddLayout("W.xml", R"(<l>
<WND class="button" name="btnLeft" align="none" ltwh="0 0 14 14" fccBack="frms" backTile="2" visible="false"/>
<WND class="button" name="btnRight" align="none" ltwh="0 0 14 14" fccBack="frms" backTile="3" visible="false"/>
<WND class="button" name="normal" align="none" ltwh="10 10 60 20" fccBack="frms" backTile="0" buttonStates="4" text="Play" textAlign="centerx|centery" backColor="1 1 1 1" foreColor="1 1 1 1"/>
<WND class="button" name="hover" align="none" ltwh="80 10 60 20" fccBack="frms" backTile="0" buttonStates="4" text="Over" textAlign="centerx|centery" backColor="1 1 1 1" foreColor="1 1 1 1"/>
<WND class="button" name="off" align="none" ltwh="150 10 60 20" fccBack="frms" backTile="0" buttonStates="4" text="Off" textAlign="centerx|centery" backColor="1 1 1 1" foreColor="0.5 0.5 0.5 1" enable="false"/>
<WND class="dlg" name="group" align="none" ltwh="10 40 300 20" childAlign="none">
  <WND class="radio" name="r1" align="none" ltwh="0 0 60 16" isRadio="true" fccBack="frms" backTile="6" checkedTile="5" backColor="1 1 1 1" foreColor="0 0 0 1" text="One"/>
  <WND class="radio" name="r2" align="none" ltwh="70 0 60 16" isRadio="true" checked="true" fccBack="frms" backTile="6" checkedTile="5" backColor="1 1 1 1" foreColor="0 0 0 1" text="Two"/>
</WND>
<WND class="selector" name="sel" align="none" ltwh="10 70 140 20" horzButtons="1" fccBack="frms" backTile="7" backColor="1 1 1 1" foreColor="1 1 1 1" textAlign="centerx|centery"/>
<WND class="slider" name="slider" align="none" ltwh="10 100 140 12" fccBack="frms" backTile="8" backColor="1 1 1 1" slider.fccBack="frms" slider.backTile="4" slider.backColor="1 1 1 1" slider.handleSize="12 12"/>
<WND class="scrollview" name="sv" align="none" ltwh="170 70 140 60" backColor="0 0 0 0" slider.ltwh="0 0 10 60" slider.fccBack="frms" slider.areaBackTile="8" slider.areaBackColor="1 1 1 1" slider.backTile="4" slider.backColor="1 1 1 1" slider.handleSize="10 16" viewClass="text" view.isListBox="true" view.ltwh="0 0 120 60" view.foreColor="1 1 0.5 1"/>
<WND class="textedit" name="edit" align="none" ltwh="10 140 200 16" fccBack="frms" backTile="9" backColor="1 1 1 1" foreColor="1 1 1 1" flags="tabstop"/>
</l>)");
	ui.Start();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&DC());
	ui.Load("W.xml");
	auto* sel = dynamic_cast<O2DS::C2DSelector*>(app.GetNamedWnd("sel"));
	auto* slider = dynamic_cast<O2DS::C2DSlider*>(app.GetNamedWnd("slider"));
	// Both casts are checked in one assertion; a null pointer fails the test before either is
	// used.
	ASSERT_TRUE(sel && slider);
	for (const char* e : {"Easy", "Normal", "Hard"})
		sel->AddElement(e);
	// Index 1 of the three elements just added selects "Normal".
	sel->SetSelection(1);
	slider->SetPos(60);
	app.SetWindowTextA("sv", "line one\nline two\nline three\nline four\nline five\nline six");
	app.SetWindowTextA("edit", "Player");
	app.SetFocusWindow(app.GetNamedWnd("edit"));
	// When Blink() reports false, the application gets one tick before drawing, so the captured
	// caret state does not depend on where the blink cycle started.
	if (!app.Blink())
		app.OnTick(nullptr);
	// The pointer rests 5 pixels inside "hover", so that button draws in its pointer-over state.
	const O2DS::C2DRect over = app.GetNamedWnd("hover")->GetScreenRect();
	ui.MoveMouse(over.left + 5, over.top + 5);
	Draw(ui);
	EXPECT_TRUE(MatchesGolden("widgets"));
	// The device context is detached from the application before the harness goes out of scope.
	app.SetI2DDC(nullptr);
}

TEST_F(WidgetGolden, MultiTextUnderTheStencilMask)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	ui.AddLayout("M.xml", R"(<l><WND class="multitext" name="hud" align="none" ltwh="0 0 320 200"/></l>)");
	ui.Start();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&DC());
	ui.Load("M.xml");
	auto* hud = dynamic_cast<O2DS::C2DMultiTextWindow*>(app.GetNamedWnd("hud"));
	ASSERT_NE(hud, nullptr);
	hud->SetUseStencilMask(true);
	// The texts are queued in before, so each of the two frames gets them right before rendering.
	before = [&] {
		for (int i = 0; i < 6; ++i)
			hud->AddTextPosition(O2DS::C2DPoint{20 + 40 * i, 30 + 25 * i}, "masked text", 0xFFFFFFFF - 0x202000 * uint32_t(i));
		hud->AddTextCenterPosition(O2DS::C2DPoint{160, 180}, "centred across", 0xFF80FF80);
	};
	// Only where the stencil is not 0: the left half.
	Draw(ui, kWidth / 2);
	// The golden shows only the parts of the texts inside the left 160 columns.
	EXPECT_TRUE(MatchesGolden("multitext_stencil"));
	app.SetI2DDC(nullptr);
}

}  // namespace
