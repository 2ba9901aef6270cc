// A grid view read from a layout and drawn through OpenGL, compared with its
// golden image: a header row of column titles, rows of coloured cell texts,
// one row selected with its selected column marked, one under the pointer.
#include "ui/testing/UiHarness.h"
#include "ui/tests/gl/UiGLTest.h"

#include <gtest/gtest.h>

#include <string>

using namespace uigl;

namespace {

TEST_F(UiGL, GridWithHeaderAndSelection)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	ui.AddLayout("G.xml", R"(<l>
<WND class="xmlgridview" name="servers" align="none" ltwh="10 10 300 120" listItemHeight="18" backTile="0"
     backColor="0.1 0.12 0.16 1" fccListTextures="frms" selectedTextureIndex="8" focusTextureIndex="7" header="true" headerHeight="20"
     headerTile="8" selectColumns="true" selectedColumnTile="4" hilite="true" listItemSpaceTop="2 2"/>
</l>)");
	ui.Start();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&DC());
	ui.Load("G.xml");
	auto* grid = dynamic_cast<O2DS::CXMLGridView*>(app.GetNamedWnd("servers"));
	ASSERT_NE(grid, nullptr);
	grid->SetColumnState(0, 60, true, O2DS::TEXT_LEFT | O2DS::TEXT_CENTERY);
	grid->SetColumnState(1, -60, true, O2DS::TEXT_RIGHT | O2DS::TEXT_CENTERY);
	grid->SetColumnState(2, 40, true, O2DS::TEXT_CENTERX | O2DS::TEXT_CENTERY);
	grid->SetColumnStateEx(1, true);
	const char* titles[] = {"^1Server", "^1Ping", "^1Players"};
	for (int c = 0; c < 3; ++c)
		ASSERT_TRUE(grid->SetHeaderItemText(c, titles[c], O2DS::TEXT_CENTERX | O2DS::TEXT_CENTERY));
	const char* rows[][3] = {{"^3Quarry One", "^245", "^58/16"},
	                         {"^3Ridge ^4[EU]", "^2120", "^512/16"},
	                         {"^3Low Valley", "^2310", "^50/8"},
	                         {"^3Night Camp", "^280", "^54/4"}};
	for (uint32_t r = 0; r < 4; ++r) {
		ASSERT_TRUE(grid->AddRow(r + 1));
		for (int c = 0; c < 3; ++c)
			ASSERT_TRUE(grid->SetItemText(r + 1, c, base::CString(rows[r][c])));
	}
	const O2DS::C2DRect& area = grid->GetScreenRect();
	// Row 2 clicked in its ping column; the pointer then rests on row 4.
	ui.Click(0, area.left + 144 + 30, area.top + 20 + 18 + 9);
	ASSERT_EQ(grid->getIndexOfSelectedItem(), 1u);
	ASSERT_EQ(grid->GetSelectedColumn(), 1);
	ui.MoveMouse(area.left + 20, area.top + 20 + 3 * 18 + 9);
	RenderApp(app);
	EXPECT_TRUE(MatchesGolden("grid_header_selection"));
	app.SetI2DDC(nullptr);
}

}  // namespace
