// The harness itself: layouts written after Start are read like the first.
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

namespace {

TEST(UiHarness, LayoutsAddedAfterStartAreFoundByLoadAndDispatch)
{
	uitesting::CUiHarness ui(640, 480);
	ui.AddLayout("First.xml", R"(<l><WND class="dlg" name="first" ltwh="0 0 10 10"/></l>)");
	ui.Start();
	ui.Load("First.xml");
	ASSERT_NE(ui.App().GetNamedWnd("first"), nullptr);
	ui.AddLayout("Second.xml", R"(<l><WND class="dlg" name="second" ltwh="0 0 10 10"/></l>)");
	ui.Load("Second.xml");
	EXPECT_NE(ui.App().GetNamedWnd("second"), nullptr);
	ui.AddLayout("Third.xml", R"(<l><WND class="dlg" name="third" ltwh="0 0 10 10"/></l>)");
	EXPECT_TRUE(ui.App().Dispatch("Third.xml"));
	EXPECT_NE(ui.App().GetNamedWnd("third"), nullptr);
}

}  // namespace
