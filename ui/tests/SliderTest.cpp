// The slider's position rule, keys, clicks and drag; the scroll view's
// range, step, text pass-through and wheel.
#include "ui/tests/WidgetTestUtil.h"

#include <gtest/gtest.h>

#include <climits>

using namespace O2DS;
using uitest::WidgetTest;

namespace {

TEST(Slider, SnapStaysInsideTheRange)
{
	struct SCase
	{
		int64_t value;
		int32_t minimum, maximum, step, expected;
	};
	// Snap clamps into minimum..maximum and rounds down to a multiple of step counted from zero,
	// not from the minimum: 14 in 10..20 with step 3 gives 12, and 20 gives 18. When rounding down
	// would leave the range it goes up instead, so 10 gives 12. A range holding no multiple, like
	// 11..13 with step 5 or -10..-10 with step 3, yields its minimum. Steps of 0 and 1 keep the
	// value.
	const SCase cases[] = {
	    {57, 0, 100, 10, 50},      {150, 0, 100, 10, 100},   {-5, 0, 100, 10, 0},    {14, 10, 20, 3, 12},
	    {10, 10, 20, 3, 12},       {20, 10, 20, 3, 18},      {-10, -10, -8, 3, -9},  {-7, -10, -5, 3, -9},
	    {-10, -10, -10, 3, -10},   {11, 11, 13, 5, 11},      {5, 0, 100, 1, 5},      {5, 0, 100, 0, 5},
	    {INT64_MAX, INT32_MIN, INT32_MAX, 7, INT32_MAX - (INT32_MAX % 7)},
	    {INT64_MIN, INT32_MIN, INT32_MAX, 7, INT32_MIN + 7 - (INT32_MIN % 7 == 0 ? 7 : 7 + INT32_MIN % 7)},
	};
	// The 64-bit extremes are clamped to the 32-bit range first. The largest gives the greatest
	// multiple of 7 not above INT32_MAX. The smallest gives INT32_MIN + 2, the least multiple of 7
	// not below INT32_MIN, because INT32_MIN % 7 is -2.
	for (const SCase& c : cases)
		EXPECT_EQ(C2DSlider::Snap(c.value, c.minimum, c.maximum, c.step), c.expected)
		    << c.value << " in " << c.minimum << ".." << c.maximum << " step " << c.step;
}

class SliderUi : public WidgetTest
{
protected:
	void SetUp() override
	{
		// h is wider than tall and v taller than wide, and PositionRuleSignalsChanges expects h
		// horizontal and v vertical. v takes its range 0..10 and step 2 from these attributes.
		Load(R"(<WND class="slider" name="h" align="none" ltwh="10 10 210 20" slider.handleSize="10 20" slider.backTile="4"/>
		        <WND class="slider" name="v" align="none" ltwh="300 10 20 110" slider.range="0 10" slider.step="2"/>)");
		h = Named<C2DSlider>("h");
		v = Named<C2DSlider>("v");
		ASSERT_TRUE(h && v);
		ASSERT_TRUE(h->Thumb() && v->Thumb());
		h->AddWindowListener(&log);
	}
	// Unregisters the log, which is destroyed with the fixture, from the slider.
	void TearDown() override { h->RemoveWindowListener(&log); }
	C2DSlider* h = nullptr;
	C2DSlider* v = nullptr;
	uitest::CSignalLog log;
};

TEST_F(SliderUi, PositionRuleSignalsChanges)
{
	EXPECT_TRUE(h->IsHorizontal());
	EXPECT_FALSE(v->IsHorizontal());
	EXPECT_EQ(h->Thumb()->GetScreenRect().Width(), 10);
	EXPECT_EQ(v->Thumb()->GetScreenRect().Width(), 20);  // width by width
	EXPECT_EQ(v->GetMax(), 10);
	EXPECT_EQ(v->GetStep(), 2);
	h->SetStep(10);
	log.signals.clear();
	EXPECT_EQ(h->SetPos(57), 50);
	EXPECT_EQ(h->SetPos(50), 50);
	// Only one signal: the second SetPos asked for the position already held and sent none.
	EXPECT_EQ(log.signals, (std::vector<std::pair<int, int>>{{kSliderSignal, 50}}));
	// The thumb travels the slider's width less its own: 10 + (210 - 10) * 50 / 100 = 110.
	EXPECT_EQ(h->Thumb()->GetScreenRect().left, 10 + (210 - 10) * 50 / 100);
	EXPECT_EQ(h->SetPos(150), 100);
	EXPECT_EQ(h->SetPos(150), 100);  // signals again
	// Three signals, because 150 differs from the held 100 even though it snaps to it.
	EXPECT_EQ(log.signals.size(), 3u);
	// At the maximum the thumb's right edge meets the slider's: 10 + 210 = 220.
	EXPECT_EQ(h->Thumb()->GetScreenRect().right, 220);

	h->SetRange(10, 20);
	h->SetStep(3);
	// In 10..20 there is no multiple of 3 at or below 10, so 10 goes up to 12, while 14 rounds
	// down to 12.
	EXPECT_EQ(h->SetPos(10), 12);
	EXPECT_EQ(h->SetPos(14), 12);
	h->SetStep(1);
	h->SetPos(15);
	// (15 - 10) / (20 - 10) = 0.5.
	EXPECT_FLOAT_EQ(h->GetBlending(), 0.5f);
	// A one-value range pins the position to that value and the blending to 0. The range 0..0 does
	// the same, and its thumb stops dragging and sits at the slider's left edge.
	h->SetRange(5, 5);
	EXPECT_EQ(h->GetPos(), 5);
	EXPECT_EQ(h->GetBlending(), 0.0f);
	h->SetRange(0, 0);
	EXPECT_EQ(h->GetBlending(), 0.0f);
	EXPECT_FALSE(h->Thumb()->DragsX());
	EXPECT_EQ(h->Thumb()->GetScreenRect().left, h->GetScreenRect().left);
}

// Keys 37 to 40 are the left, up, right and down virtual keys. Up and left lower the position by
// one step, and down and right raise it. A key across the slider's orientation leaves the position
// unchanged.
TEST_F(SliderUi, KeysByOrientation)
{
	struct SCase
	{
		bool vertical;
		uint16_t key;
		int32_t expected;
	};
	// Both start at 4, step 2.
	const SCase cases[] = {{true, 38, 2}, {true, 40, 6}, {true, 37, 4}, {true, 39, 4},
	                       {false, 37, 2}, {false, 39, 6}, {false, 38, 4}, {false, 40, 4}};
	h->SetRange(0, 10);
	h->SetStep(2);
	for (const SCase& c : cases) {
		C2DSlider* s = c.vertical ? v : h;
		s->SetPos(4);
		// Focus routes the key to this slider.
		App().SetFocusWindow(s);
		ui->Key(c.key);
		EXPECT_EQ(s->GetPos(), c.expected) << (c.vertical ? "vertical " : "horizontal ") << c.key;
	}
}

TEST_F(SliderUi, ClicksAndDragging)
{
	// A click at the middle of the track.
	ui->Click(0, 10 + 105, 20);
	// x 115 is half of the 210-wide slider from its left edge at 10, and y 20 lies inside its
	// 10..30 band, so the position is 50 of 0..100.
	EXPECT_EQ(h->GetPos(), 50);
	// The thumb dragged past the left end, then to x 110 (half way).
	I2DWindow* thumb = h->Thumb();
	EXPECT_TRUE(thumb->DragsX());
	const C2DPoint at = Centre(thumb);
	ui->MoveMouse(at.x, at.y);
	Frame();
	ui->Press(0, at.x, at.y);
	ui->MoveMouse(at.x - 1000, at.y);
	Frame();
	// Dragging far past the left end clamps the position to the minimum.
	EXPECT_EQ(h->GetPos(), 0);
	ui->MoveMouse(110, at.y + 5);
	Frame();
	ui->Release(0, 110, at.y + 5);
	// A thumb left edge at 110 is (110 - 10) / 200 of the travel, which is position 50. The
	// 5-pixel vertical offset does not matter to a thumb that drags along x.
	EXPECT_EQ(thumb->GetScreenRect().left, 110);
	EXPECT_EQ(h->GetPos(), 50);
	// Releasing leaves the last signal carrying 50.
	EXPECT_EQ(log.signals.back(), (std::pair<int, int>{kSliderSignal, 50}));
}

TEST_F(WidgetTest, ScrollViewRangeStepAndWheel)
{
	Load(R"(<WND class="text" name="content" ltwh="0 0 180 600"/>
	        <WND class="scrollview" name="sv" align="none" ltwh="10 10 200 200" view.name="content" SLIDER.HANDLESIZE="20 30"/>
	        <WND class="scrollview" name="fits" align="none" ltwh="300 10 200 200" viewClass="text" view.ltwh="0 0 180 50"/>
	        <WND class="scrollview" name="always" align="none" ltwh="300 250 200 200" viewClass="text"
	             view.ltwh="0 0 180 50" sliderAlwaysVisible="true"/>
	        <WND class="scrollview" name="empty" align="none" ltwh="0 300 100 100"/>
	        <WND class="scrollview" name="nested" align="none" ltwh="0 400 100 50" viewClass="scrollview"/>)");
	auto* sv = Named<C2DScrollView>("sv");
	ASSERT_NE(sv, nullptr);
	ASSERT_NE(sv->GetView(), nullptr);
	C2DSlider* slider = sv->GetSlider();
	ASSERT_NE(slider, nullptr);
	// The upper-case SLIDER.HANDLESIZE attribute still sizes the thumb 20 by 30.
	EXPECT_EQ(slider->Thumb()->GetScreenRect().Width(), 20);
	EXPECT_EQ(slider->Thumb()->GetScreenRect().Height(), 30);
	Frame();
	EXPECT_TRUE(slider->Visible());
	EXPECT_EQ(slider->GetMin(), 0);
	// The 600-tall content less the 200-tall view leaves 400 to scroll.
	EXPECT_EQ(slider->GetMax(), 400);
	EXPECT_EQ(slider->GetStep(), 3);

	sv->Scroll(50);
	// Scroll(50) here asks for half of 400, which is 200, and that rounds down to 198, the
	// greatest multiple of 3 not above it.
	EXPECT_EQ(slider->GetPos(), 198);  // 200 snapped to the step
	Frame();
	// The view moves up by its share of the range: 10 - 198 = -188.
	EXPECT_EQ(sv->GetView()->GetScreenRect().top, 10 - int32_t(400 * (198.0f / 400.0f)));
	const int32_t before = slider->GetPos();
	const C2DPoint over = Centre(sv);
	ui->MoveMouse(over.x, over.y);
	Frame();
	ui->Wheel(-1, over.x, over.y);
	// One notch down asks for 198 + 20 = 218, which rounds down to 216.
	EXPECT_EQ(slider->GetPos(), before + 18);  // 20 per notch, snapped to 3

	auto* fits = Named<C2DScrollView>("fits");
	auto* always = Named<C2DScrollView>("always");
	ASSERT_TRUE(fits && always);
	Frame();
	// Content 50 tall fits the 200-tall view, so its slider is hidden. sliderAlwaysVisible shows
	// the slider anyway, over a 0..0 range.
	EXPECT_FALSE(fits->GetSlider()->Visible());
	EXPECT_TRUE(always->GetSlider()->Visible());
	EXPECT_EQ(always->GetSlider()->GetMax(), 0);

	// Texts go to and come from the view; without one, nothing.
	App().SetWindowTextA("fits", "inside");
	// Setting the scroll view's text writes its view, and reading the scroll view's text reads the
	// view.
	EXPECT_STREQ(App().GetWindowTextA(fits->GetView()), "inside");
	EXPECT_STREQ(App().GetWindowTextA("fits"), "inside");
	auto* empty = Named<C2DScrollView>("empty");
	ASSERT_NE(empty, nullptr);
	EXPECT_EQ(empty->GetView(), nullptr);
	base::CUniString text("x");
	empty->GetUniText(text);
	// Without a view, the given string is emptied and its x is gone.
	EXPECT_EQ(text.length(), 0u);
	// The view made for the scroll view takes PVIEW followed by the scroll view's name.
	EXPECT_STREQ(fits->GetView()->Name(), "PVIEWfits");

	// A scroll view as the view makes no view of its own.
	auto* nested = Named<C2DScrollView>("nested");
	ASSERT_NE(nested, nullptr);
	auto* inner = dynamic_cast<C2DScrollView*>(nested->GetView());
	ASSERT_NE(inner, nullptr);
	// The inner scroll view, made as the view, has no view of its own.
	EXPECT_EQ(inner->GetView(), nullptr);
}

}  // namespace
