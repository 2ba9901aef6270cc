// Buttons, radio buttons, selectors and the mouse window, by clicks through
// the harness's mouse handler.
#include "ui/tests/WidgetTestUtil.h"

#include "base/Global.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace O2DS;
using uitest::WidgetTest;

namespace {

// The tile the button drew last.
int ButtonTile(const uitesting::CRecordingDC& dc, const I2DWindow* button)
{
	// -100 marks that no tile was drawn over the button's screen rectangle. When several tiles
	// match, the last one drawn wins, since the tiles are scanned in order.
	int tile = -100;
	for (const auto& t : dc.tiles)
		if (t.rect == button->GetScreenRect())
			tile = t.index;
	return tile;
}

TEST_F(WidgetTest, ButtonTilesFollowTheState)
{
	Load(R"(<WND class="button" name="four" align="none" ltwh="10 10 50 20" backTile="10" buttonStates="4" text="ok"/>
	        <WND class="button" name="two" align="none" ltwh="100 10 50 20" backTile="20" buttonStates="2"/>
	        <WND class="button" name="hover" align="none" ltwh="200 10 50 20" backTile="30" buttonStates="4" hiliteTile="40"/>)");
	struct SCase
	{
		const char* name;
		int normal, pressed, hover, disabled;
	};
	// A four-state button adds 0 to 3 to backTile (10, 11, 12, 13). The two-state one changes tile
	// only when pressed (20 to 21). hiliteTile 40 replaces backTile only while hovered.
	const SCase cases[] = {{"four", 10, 11, 12, 13}, {"two", 20, 21, 20, 20}, {"hover", 30, 30, 40, 30}};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.name);
		auto* b = Named<C2DButton>(c.name);
		ASSERT_NE(b, nullptr);
		const C2DPoint at = Centre(b);
		// Moving the pointer to 600, 400, off every button, and drawing a frame gives the normal
		// state before hover is tested.
		ui->MoveMouse(600, 400);
		Frame();
		EXPECT_EQ(ButtonTile(dc, b), c.normal);
		ui->MoveMouse(at.x, at.y);
		Frame();
		EXPECT_EQ(b->GetButtonState(), C2DButton::STATE_HOVER);
		EXPECT_EQ(ButtonTile(dc, b), c.hover);
		ui->Press(0, at.x, at.y);
		Frame();
		EXPECT_EQ(ButtonTile(dc, b), c.pressed);
		// The button is released before Disable and enabled again after the frame, so no case
		// leaves it pressed or disabled.
		ui->Release(0, at.x, at.y);
		b->Disable();
		Frame();
		EXPECT_EQ(ButtonTile(dc, b), c.disabled);
		b->Enable();
	}
	// The four-state button's text "ok" must show up among what the recording context drew.
	EXPECT_NE(dc.Drawn().find("ok"), std::string::npos);
}

TEST_F(WidgetTest, RadioGroupsAndCheckBoxes)
{
	Load(R"(<WND class="dlg" name="group" align="none" ltwh="0 0 400 100" childAlign="none">
	          <WND class="radio" name="r1" align="none" ltwh="0 0 50 20" isRadio="true" checked="true" backTile="1" checkedTile="2"/>
	          <WND class="radio" name="r2" align="none" ltwh="60 0 50 20" isRadio="true" backTile="1" checkedTile="2"/>
	          <WND class="radio" name="r3" align="none" ltwh="120 0 50 20" isRadio="true" backTile="1" checkedTile="2"/>
	          <WND class="radio" name="box" align="none" ltwh="180 0 50 20" backTile="5" checkedTile="6"/>
	        </WND>)");
	auto* r1 = Named<C2DRadioButton>("r1");
	auto* r2 = Named<C2DRadioButton>("r2");
	auto* r3 = Named<C2DRadioButton>("r3");
	auto* box = Named<C2DRadioButton>("box");
	ASSERT_TRUE(r1 && r2 && r3 && box);
	EXPECT_TRUE(r1->IsChecked());
	// A checked radio shows its checkedTile, 2, as its back tile; an unchecked one shows backTile,
	// 1.
	EXPECT_EQ(r1->GetBackTileIdx(), 2);
	EXPECT_TRUE(r1->GetTileMask().Contains('\\'));
	uitest::CSignalLog log;
	r2->AddWindowListener(&log);

	// Clicking r2 unchecks r1 in the same group and sends one click to r2's listener. Clicking the
	// already checked r2 keeps it checked and sends no further click.
	ClickOn(r2);
	EXPECT_FALSE(r1->IsChecked());
	EXPECT_EQ(r1->GetBackTileIdx(), 1);
	EXPECT_TRUE(r2->IsChecked());
	EXPECT_EQ(r2->GetBackTileIdx(), 2);
	EXPECT_FALSE(r3->IsChecked());
	EXPECT_EQ(log.clicks, 1);
	ClickOn(r2);
	EXPECT_TRUE(r2->IsChecked());
	EXPECT_EQ(log.clicks, 1);

	// A check box toggles on every click and leaves the group alone.
	for (bool expected : {true, false, true}) {
		// "box" has no isRadio, so each click toggles it between checkedTile 6 and backTile 5.
		ClickOn(box);
		EXPECT_EQ(box->IsChecked(), expected);
		EXPECT_EQ(box->GetBackTileIdx(), expected ? 6 : 5);
	}
	EXPECT_TRUE(r2->IsChecked());
	// The listener is a local, so it is removed before it goes out of scope.
	r2->RemoveWindowListener(&log);
}

class Selector : public WidgetTest
{
protected:
	void SetUp() override
	{
		// The hidden "btnLeft" and "btnRight" act as the templates for the selectors' increment
		// and decrement buttons, which the tile checks below rely on. "lonely" names neither.
		Load(R"(<WND class="button" name="btnLeft" align="none" ltwh="0 0 20 20" backTile="3" buttonStates="4" visible="false"/>
		        <WND class="button" name="btnRight" align="none" ltwh="0 0 20 20" backTile="7" visible="false"/>
		        <WND class="selector" name="sel" align="none" ltwh="100 100 200 80" horzButtons="1"/>
		        <WND class="selector" name="wrap" align="none" ltwh="100 300 200 80" listType="WRAP"/>
		        <WND class="selector" name="lonely" align="none" ltwh="100 400 200 40" incButton="none" decButton="none"/>)");
		sel = Named<C2DSelector>("sel");
		wrap = Named<C2DSelector>("wrap");
		// A fatal assertion here ends SetUp, and gtest then skips the test body.
		ASSERT_TRUE(sel && wrap);
		ASSERT_TRUE(sel->IncrementButton() && sel->DecrementButton());
		for (C2DSelector* s : {sel, wrap})
			for (const char* e : kElements)
				s->AddElement(e);
	}
	// These are static strings, so ElementsAreCopiedAndSwapRemoved can pass the very same pointer
	// again.
	static constexpr const char* kElements[3] = {"zero", "one", "two"};
	C2DSelector* sel = nullptr;
	C2DSelector* wrap = nullptr;
};

TEST_F(Selector, BoundsWrapAndListeners)
{
	I2DWindow* inc = sel->IncrementButton();
	I2DWindow* dec = sel->DecrementButton();
	EXPECT_EQ(inc->GetBackTileIdx(), 3);
	EXPECT_EQ(dynamic_cast<C2DButton*>(inc)->GetNumStates(), 4);
	// The increment button sits at the left edge of the client rectangle and the decrement button
	// at its right edge.
	EXPECT_EQ(inc->GetScreenRect().left, sel->GetClientRect().left);  // "left|centerY"
	EXPECT_EQ(dec->GetScreenRect().right, sel->GetClientRect().right);
	EXPECT_EQ(sel->GetNumElements(), 3);
	// Selection starts at 0, so decrement is disabled and increment enabled.
	EXPECT_FALSE(dec->IsEnabled());
	EXPECT_TRUE(inc->IsEnabled());
	uitest::CSignalLog log;
	sel->AddWindowListener(&log);

	// Two increments go from 0 to 2, the last element. Increment then disables, the last click
	// reads 1, the text becomes "two" and the listener has seen two clicks.
	ClickOn(inc);
	ClickOn(inc);
	EXPECT_EQ(sel->GetSelection(), 2);
	EXPECT_EQ(sel->GetLastClick(), 1);
	EXPECT_FALSE(inc->IsEnabled());
	EXPECT_TRUE(dec->IsEnabled());
	EXPECT_STREQ(App().GetWindowTextA(sel), "two");
	EXPECT_EQ(log.clicks, 2);
	ClickOn(inc);  // disabled: nothing
	EXPECT_EQ(sel->GetSelection(), 2);
	ClickOn(dec, 2);  // right button: nothing
	EXPECT_EQ(sel->GetSelection(), 2);
	// A decrement moves to 1, records -1 as the last click and sends the third click. A click on
	// the selector's own area sends none.
	ClickOn(dec);
	EXPECT_EQ(sel->GetSelection(), 1);
	EXPECT_EQ(sel->GetLastClick(), -1);
	EXPECT_EQ(log.clicks, 3);
	ClickOn(sel);  // its own area
	EXPECT_EQ(log.clicks, 3);
	sel->RemoveWindowListener(&log);

	// Wrapping: an increment at the last element shows the first.
	wrap->SetSelection(2);
	ClickOn(wrap->IncrementButton());
	EXPECT_EQ(wrap->GetSelection(), 0);
	EXPECT_STREQ(App().GetWindowTextA(wrap), "zero");
	ClickOn(wrap->DecrementButton());
	EXPECT_EQ(wrap->GetSelection(), 2);

	// Without templates the selector still works, without buttons.
	auto* lonely = Named<C2DSelector>("lonely");
	ASSERT_NE(lonely, nullptr);
	EXPECT_EQ(lonely->IncrementButton(), nullptr);
	lonely->AddElement("x");
	// With one element, selecting 5 clamps to index 0.
	lonely->SetSelection(5);
	EXPECT_EQ(lonely->GetSelection(), 0);
}

TEST_F(Selector, ElementsAreCopiedAndSwapRemoved)
{
	// Removal ignores case and fills the gap with the last element, so zero, one, two becomes two,
	// one.
	sel->RemoveElement("ZERO");
	ASSERT_EQ(sel->GetNumElements(), 2);
	EXPECT_STREQ(sel->GetElement(0), "two");
	EXPECT_STREQ(sel->GetElement(1), "one");

	// The same pointer is not added twice, an equal text is.
	const char* same = kElements[1];
	sel->AddElement(same);
	EXPECT_EQ(sel->GetNumElements(), 2);
	char buffer[16];
	strcpy(buffer, "one");
	sel->AddElement(buffer);
	EXPECT_EQ(sel->GetNumElements(), 3);
	// The caller's buffer may change or go: the selector keeps its text.
	strcpy(buffer, "XXX");
	sel->SetSelection(2);
	EXPECT_STREQ(App().GetWindowTextA(sel), "one");

	// Flushing empties the list and disables both buttons. Selection then stays at 0, and the
	// shown text stays the last one set.
	sel->FlushElements();
	EXPECT_EQ(sel->GetNumElements(), 0);
	EXPECT_FALSE(sel->IncrementButton()->IsEnabled());
	EXPECT_FALSE(sel->DecrementButton()->IsEnabled());
	sel->SetSelection(1);
	EXPECT_EQ(sel->GetSelection(), 0);
	EXPECT_STREQ(App().GetWindowTextA(sel), "one");  // unchanged without elements
}

TEST_F(WidgetTest, MouseWindowFollowsThePointerByItsHotspot)
{
	Load(R"(<WND class="mouse" name="cursor" mouse="true" align="none" ltwh="0 0 16 16" backTile="9" offsetX="4" offsetY="-3"/>)");
	auto* cursor = Named<C2DMouseWindow>("cursor");
	ASSERT_NE(cursor, nullptr);
	// offsetX and offsetY give the hotspot, and the window's top left is the pointer minus the
	// hotspot: 100 - 4 = 96, 50 - (-3) = 53.
	EXPECT_EQ(cursor->Hotspot(), (C2DPoint{4, -3}));
	// bMouseShown lives in the process-wide base::blGlobal, so it is saved here and restored at
	// the end of the test.
	const bool shown = base::blGlobal.bMouseShown;
	base::blGlobal.bMouseShown = false;
	ui->MoveMouse(100, 50);
	Frame();
	EXPECT_EQ(cursor->GetScreenRect().left, 96);
	EXPECT_EQ(cursor->GetScreenRect().top, 53);
	EXPECT_EQ(cursor->GetScreenRect().Width(), 16);
	C2DPoint at;
	cursor->GetMousePosition(at);
	EXPECT_EQ(at, (C2DPoint{100, 50}));
	bool drawn = false;
	for (const auto& t : dc.tiles)
		drawn |= t.index == 9;
	EXPECT_TRUE(drawn);
	// While the system cursor shows, the window only follows.
	base::blGlobal.bMouseShown = true;
	Frame();
	drawn = false;
	for (const auto& t : dc.tiles)
		drawn |= t.index == 9;
	EXPECT_FALSE(drawn);
	base::blGlobal.bMouseShown = shown;
}

}  // namespace
