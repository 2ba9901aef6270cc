// The list widgets: items, selection by clicks with and without Ctrl, hover,
// double clicks, deletions, scrolling, grid columns, cells and header, the
// text list's records, sorting, layout bounds and what the grid draws.
#include "ui/tests/WidgetTestUtil.h"

#include "base/tests/AssertWatch.h"
#include "engine/rsc/RscSystem.h"
#include "ui/testing/FakeInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace O2DS;

namespace {

// Records what the lists tell their listeners, as "select 2", ...
class CListLog : public IListWindowListener
{
public:
	// Each callback adds one entry with the item index, so a test can compare the full sequence of
	// events from one click.
	void OnItemActivate(COwnerDrawListWidget*, uint32_t index) override { events.push_back("activate " + std::to_string(index)); }
	void OnItemSelect(COwnerDrawListWidget*, uint32_t index) override { events.push_back("select " + std::to_string(index)); }
	void OnItemDeselect(COwnerDrawListWidget*, uint32_t index) override { events.push_back("deselect " + std::to_string(index)); }
	// Tests clear this before the step they check, so it holds only that step's events.
	std::vector<std::string> events;
};

// The input service exists before the lists and after them.
struct SInputHolder
{
	uitesting::CFakeInput input;
};

// SInputHolder comes first in the base list because C++ builds bases in that order and destroys
// them in reverse, which keeps the fake input alive for the widget fixture's whole lifetime.
class ListTest : public SInputHolder, public uitest::WidgetTest
{
protected:
	// A list of `count` items 20 pixels high at (100, 100), 200 by 100.
	COwnerDrawListWidget* MakeList(const std::string& attributes, uint32_t count = 5)
	{
		// Each call loads another window named "list". The fixed attributes give 20-pixel rows, so
		// item i spans y = 100 + 20i to 120 + 20i on screen, and callers append attributes such as
		// multiselection.
		Load(R"(<WND class="WindowListForm" name="list" align="none" ltwh="100 100 200 100" listItemHeight="20" hilite="true" )" +
		     attributes + "/>");
		// Named gives null when the loaded window is not a COwnerDrawListWidget, and MakeList
		// passes that null on so the caller's ASSERT stops the test.
		auto* list = Named<COwnerDrawListWidget>("list");
		if (!list)
			return nullptr;
		// User data starts at 10, so the default five items carry 10 to 14, and the value 12 sits
		// at index 2.
		for (uint32_t i = 0; i < count; ++i)
			list->addItem(10 + i);
		list->AddListWindowListener(&log);
		// Only the latest list is kept here, so tests that make several lists remove the listener
		// themselves before making the next one.
		m_pList = list;
		return list;
	}
	void TearDown() override
	{
		// The list may already be destroyed when TearDown runs, so its id is looked up first and
		// the listener is removed only from a window that still exists.
		if (m_pList && App().GetWindowById(m_uListId = m_pList->GetId()))
			m_pList->RemoveListWindowListener(&log);
	}
	// A click on item i of the list at (100, 100).
	void ClickItem(uint32_t i, bool ctrl = false)
	{
		// Keys are cleared before and after the click so a Ctrl held for one click never reaches
		// the next.
		input.keysDown.clear();
		if (ctrl)
			input.keysDown.push_back(kKeyLeftCtrl);
		// The click lands at x 150, inside the list's 100 to 300, and at the middle of row i; for
		// i = 2 that is y 150, between 140 and 160.
		ui->Click(0, 150, 100 + int32_t(i) * 20 + 10);
		input.keysDown.clear();
	}
	void DoubleClickItem(uint32_t i)
	{
		// Moving the pointer and running a frame first lets the list mark the hovered row before
		// the double click arrives.
		ui->MoveMouse(150, 100 + int32_t(i) * 20 + 10);
		ui->Frame();
		ui->DoubleClick(0, 150, 100 + int32_t(i) * 20 + 10);
	}
	static std::vector<uint32_t> Selected(const COwnerDrawListWidget* list)
	{
		// Filled through the list's out-parameter, in whatever order the list reports its
		// selection.
		std::vector<uint32_t> out;
		list->getIndexOfSelectedItems(out);
		return out;
	}
	CListLog log;
	COwnerDrawListWidget* m_pList = nullptr;
	uint32_t m_uListId = 0;
};

TEST_F(ListTest, ItemsAreUniqueAndBadIndexesChangeNothing)
{
	COwnerDrawListWidget* list = MakeList("", 3);
	ASSERT_TRUE(list);
	EXPECT_EQ(App().GetNamedWnd("list"), list);  // the hidden text child takes no name
	EXPECT_STREQ(list->GetClassNameA(), "WindowListForm");
	// Items 10, 11 and 12 exist, so adding 11 again is refused and the count stays 3.
	EXPECT_FALSE(list->addItem(11));
	EXPECT_EQ(list->getItemCount(), 3u);
	EXPECT_EQ(list->findItemByUserData(12), 2u);
	EXPECT_EQ(list->findItemByUserData(99), kNoItem);
	// Each of the four calls below passes an index past the last item, 2, and each raises one
	// assert without changing the list.
	CAssertWatch asserts;
	list->selectItem(3, true);
	list->clearSelection(7);
	list->enableItem(9, false);
	list->deleteItem(3);
	EXPECT_EQ(asserts.Raised(), 4u);
	EXPECT_TRUE(asserts.Saw("COwnerDrawListWidget::selectItem( 3 ) : index out of bounds."));
	EXPECT_EQ(list->getItemCount(), 3u);
	EXPECT_EQ(list->getIndexOfSelectedItem(), kNoItem);
	list->enableItem(1, false);
	list->selectItem(1, true);  // a disabled item is not selected
	EXPECT_EQ(list->getIndexOfSelectedItem(), kNoItem);
	// Neither the refused selections nor the bad indexes reached the listener.
	EXPECT_TRUE(log.events.empty());
}

TEST_F(ListTest, ClicksSelectByTheRules)
{
	struct SClick
	{
		uint32_t item;
		bool ctrl;
	};
	struct SCase
	{
		const char* attributes;
		std::vector<SClick> clicks;
		std::vector<uint32_t> selected;
		std::vector<std::string> events;  // of the last click
	};
	// Each case starts a fresh list and checks the final selection plus only the last click's
	// events. In the fourth case a plain click on 4, after Ctrl on 3, clears 1 and 3 before
	// selecting 4. In the last case a second Ctrl click on 3 deselects only 3 and leaves 1.
	const SCase cases[] = {
	    {"", {{1, false}, {2, false}}, {2}, {"select 2"}},
	    {"", {{1, false}, {1, false}}, {1}, {}},  // no deselection: nothing changes
	    {"multiselection=\"true\"", {{1, false}, {3, true}}, {1, 3}, {"select 3"}},
	    {"multiselection=\"true\"", {{1, false}, {3, true}, {4, false}}, {4}, {"deselect 1", "deselect 3", "select 4"}},
	    {"deselection=\"true\"", {{2, false}, {2, false}}, {}, {"deselect 2"}},
	    {"deselection=\"true\" multiselection=\"true\"", {{1, false}, {3, true}, {3, false}},
	     {3}, {"deselect 1", "deselect 3", "select 3"}},
	    {"deselection=\"true\" multiselection=\"true\"", {{1, false}, {3, true}, {3, true}}, {1}, {"deselect 3"}},
	};
	for (const SCase& c : cases) {
		COwnerDrawListWidget* list = MakeList(c.attributes);
		ASSERT_TRUE(list);
		for (const SClick& click : c.clicks) {
			log.events.clear();
			ClickItem(click.item, click.ctrl);
		}
		EXPECT_EQ(Selected(list), c.selected) << c.attributes;
		EXPECT_EQ(log.events, c.events) << c.attributes;
		// Removing the listener before the next MakeList keeps the log from hearing the old list.
		list->RemoveListWindowListener(&log);
	}
}

TEST_F(ListTest, DoubleClicksActivateOrDeselect)
{
	struct SCase
	{
		const char* attributes;
		bool selectFirst;
		std::vector<std::string> events;
	};
	// With nothing selected a double click only selects. On a selected item it activates, and with
	// deselection on it deselects instead.
	const SCase cases[] = {
	    {"", false, {"select 2"}},
	    {"", true, {"activate 2"}},
	    {"deselection=\"true\"", true, {"deselect 2"}},
	};
	for (const SCase& c : cases) {
		COwnerDrawListWidget* list = MakeList(c.attributes);
		ASSERT_TRUE(list);
		if (c.selectFirst)
			list->selectItem(2, false);
		log.events.clear();
		DoubleClickItem(2);
		EXPECT_EQ(log.events, c.events) << c.attributes << " " << c.selectFirst;
		list->RemoveListWindowListener(&log);
	}
}

TEST_F(ListTest, HoverMarksTheItemUnderThePointerUnlessDisabled)
{
	COwnerDrawListWidget* list = MakeList("");
	ASSERT_TRUE(list);
	// y 145 lies in row 2, 140 to 160; the later y 165 is in row 3, so row 2 loses its focus flag.
	ui->MoveMouse(150, 100 + 2 * 20 + 5);
	Frame();
	EXPECT_EQ(list->getIndexOfItemHavingFocus(), 2u);
	EXPECT_TRUE(list->getItemState(2) & ITEM_FOCUS);
	ui->MoveMouse(150, 100 + 3 * 20 + 5);
	Frame();
	EXPECT_EQ(list->getIndexOfItemHavingFocus(), 3u);
	EXPECT_FALSE(list->getItemState(2) & ITEM_FOCUS);
	list->enableItem(1, false);
	ui->MoveMouse(150, 100 + 1 * 20 + 5);
	Frame();
	// Row 1 is disabled, so hovering it sets no focus flag; outside the list at (10, 10) no row
	// has focus.
	EXPECT_FALSE(list->getItemState(1) & ITEM_FOCUS);
	ui->MoveMouse(10, 10);
	Frame();
	EXPECT_EQ(list->getIndexOfItemHavingFocus(), kNoItem);
}

TEST_F(ListTest, DeletingMovesTheSelection)
{
	struct SCase
	{
		uint32_t selected, deleted, expected;
		bool notified;
	};
	// Deleting the selected item moves the selection to the item before it, or to the new first
	// item when it was item 0, and reports that. Deleting another item only shifts indexes, with
	// no event.
	const SCase cases[] = {
	    {0, 0, 0, true},  // the new first item
	    {2, 2, 1, true},  // the item before it
	    {2, 0, 1, false}, // moves up with its item
	    {0, 2, 0, false},
	};
	for (const SCase& c : cases) {
		COwnerDrawListWidget* list = MakeList("", 3);
		ASSERT_TRUE(list);
		list->selectItem(c.selected, false);
		log.events.clear();
		list->deleteItem(c.deleted);
		EXPECT_EQ(list->getItemCount(), 2u);
		EXPECT_EQ(list->getIndexOfSelectedItem(), c.expected) << c.selected << " " << c.deleted;
		EXPECT_EQ(list->getIndexOfLastSelectedItem(), c.expected);
		EXPECT_EQ(list->getIndexOfItemHavingFocus(), kNoItem);
		EXPECT_EQ(!log.events.empty(), c.notified) << c.selected << " " << c.deleted;
		list->RemoveListWindowListener(&log);
	}
	// With one item, deleting the selected one leaves nothing to select, and clear empties the
	// list whatever it holds.
	COwnerDrawListWidget* list = MakeList("", 1);
	list->selectItem(0, false);
	list->deleteItem(0);
	EXPECT_EQ(list->getIndexOfSelectedItem(), kNoItem);
	list->addItem(1);
	list->addItem(2);
	list->clear();
	EXPECT_EQ(list->getItemCount(), 0u);
}

TEST_F(ListTest, ScrollFormulas)
{
	// 15 items of 20 pixels (300) in a 100-pixel window.
	COwnerDrawListWidget* list = MakeList("", 15);
	ASSERT_TRUE(list);
	// 15 rows of 20 pixels make 300, and item 4 starts at 4 * 20 = 80.
	EXPECT_EQ(list->getTotalHeight(), 300);
	EXPECT_EQ(list->getPositionOfItem(4), 80);
	const struct
	{
		int32_t request, expected;
	} positions[] = {{1000, 200}, {-5, 0}, {150, 150}, {201, 200}};
	for (const auto& p : positions) {
		list->setPosition(p.request);
		EXPECT_EQ(list->getPosition(), p.expected) << p.request;
	}
	EXPECT_TRUE(list->VScroll(50));
	// VScroll takes a percentage of (total + one row height - window): (300 + 20 - 100) * 50 / 100
	// = 110.
	EXPECT_EQ(list->getPosition(), (0 + 300 + 20 - 100) * 50 / 100);
	EXPECT_EQ(list->WheelScrollDelta(), 20);
	EXPECT_TRUE(list->SelfScroll());
	C2DPoint size;
	list->GetContentSize(size);
	EXPECT_EQ(size.y, 300);
	// Scrolled by 40, the point at the window's top hits item 2.
	list->setPosition(40);
	// At y 100 the offset into the window is 0; adding 40 gives 40 / 20 = row 2. At y 199 it is 99
	// + 40 = 139, row 6.
	EXPECT_EQ(list->findItemByPoint(0, 100), 2u);
	EXPECT_EQ(list->findItemByPoint(0, 199), 6u);
	// Fewer items than the window holds: always 0.
	COwnerDrawListWidget* small = MakeList("", 2);
	// Two rows are 40 pixels, less than the 100-pixel window, so no scroll range remains and 30 is
	// clamped to 0.
	small->setPosition(30);
	EXPECT_EQ(small->getPosition(), 0);
}

TEST_F(ListTest, LayoutValuesStayInBounds)
{
	const struct
	{
		const char* attributes;
		int32_t itemHeight, headerHeight;
	} cases[] = {
	    {R"(listItemHeight="0" header="true")", 1, 1},
	    {R"(listItemHeight="99999" header="true" headerHeight="-3")", 4096, 1},
	    {R"(listItemHeight="25" header="true" headerHeight="99999")", 25, 4096},
	    {R"(listItemHeight="25" header="true")", 25, 25},
	};
	// Item heights are held to 1 to 4096 and header heights to the same range. Without
	// headerHeight the header takes the item height, as the last case shows with 25.
	for (const auto& c : cases) {
		Load(std::string(R"(<WND class="xmlgridview" name="g" align="none" ltwh="0 0 200 5000" )") + c.attributes + "/>");
		auto* grid = Named<CXMLGridView>("g");
		ASSERT_TRUE(grid);
		EXPECT_EQ(grid->getItemHeight(), c.itemHeight) << c.attributes;
		ASSERT_TRUE(grid->GetHeader());
		EXPECT_EQ(grid->GetHeader()->getItemHeight(), c.headerHeight) << c.attributes;
	}
}

// Grids share the list fixture, so clicks, the log and TearDown work the same way. The texture
// attributes set tile 7 for selected rows and 8 for focus, which the drawing test checks.
class GridTest : public ListTest
{
protected:
	CXMLGridView* MakeGrid(const std::string& attributes = "")
	{
		Load(R"(<WND class="xmlgridview" name="grid" align="none" ltwh="100 100 500 200" listItemHeight="20" hilite="true"
		         fccListTextures="pal1" selectedTextureIndex="7" focusTextureIndex="8" )" + attributes + "/>");
		auto* grid = Named<CXMLGridView>("grid");
		// The listener is added only when the window loads as a grid, but m_pList is set either
		// way so TearDown sees it.
		if (grid)
			grid->AddListWindowListener(&log);
		m_pList = grid;
		return grid;
	}
};

TEST_F(GridTest, ColumnsSplitTheFreeWidth)
{
	CXMLGridView* grid = MakeGrid();
	ASSERT_TRUE(grid);
	grid->SetColumnState(0, 50, true, TEXT_LEFT);
	grid->SetColumnState(1, -100, true, TEXT_LEFT);
	grid->SetColumnState(2, 50, true, TEXT_RIGHT);
	grid->SetColumnState(3, 30, false, TEXT_LEFT);  // hidden: takes nothing
	// Column 1 at -100 takes a fixed 100 pixels. The other 400 of the 500-pixel width goes to the
	// two 50s, 200 each. Spans are screen x from the grid's left at 100.
	const int32_t expected[][2] = {{100, 200}, {300, 100}, {400, 200}};
	for (int i = 0; i < 3; ++i) {
		int32_t left = 0, width = 0;
		ASSERT_TRUE(grid->ColumnSpan(i, left, width)) << i;
		EXPECT_EQ(left, expected[i][0]) << i;
		EXPECT_EQ(width, expected[i][1]) << i;
	}
	int32_t left = 0, width = 0;
	// The hidden column has no span, so ColumnSpan refuses it.
	EXPECT_FALSE(grid->ColumnSpan(3, left, width));
	// Widths from scripts are kept within -4096 .. 100; bad columns change nothing.
	grid->SetColumnState(4, 5000, true, 0);
	EXPECT_EQ(grid->ColumnWidth(4), 100);
	grid->SetColumnState(4, -90000, true, 0);
	EXPECT_EQ(grid->ColumnWidth(4), -4096);
	CAssertWatch asserts;
	// Columns 16 and -1 are out of range; each call raises an assert and changes nothing.
	grid->SetColumnState(16, 10, true, 0);
	grid->SetColumnStateEx(-1, true);
	EXPECT_TRUE(asserts.Saw("CXMLGridView::SetCOlumnState() -> Invalid column"));
	EXPECT_TRUE(asserts.Saw("CXMLGridView::SetCOlumnStateEx() -> Invalid column"));
}

TEST_F(GridTest, CellsTakeTextMarkupAndStringTableKeys)
{
	CXMLGridView* grid = MakeGrid();
	ASSERT_TRUE(grid);
	EXPECT_TRUE(grid->AddRow(7));
	// Rows are keyed by user data, so a second row 7 is refused.
	EXPECT_FALSE(grid->AddRow(7));
	rsc::ICbsRscSystem* resources = rsc::CCbsRscSystem::m_pSingleton;
	ASSERT_TRUE(resources);
	// The expected text for "~MENU_OK" comes from the same string table the grid reads, so the
	// test does not depend on its contents.
	const std::string looked = std::string(resources->GetString("MENU_OK").c_str());
	const struct
	{
		const char* text;
		std::string shown;
	} cases[] = {{"plain ^3name", "plain ^3name"}, {"~MENU_OK", looked}, {"~~MENU_OK", "~~MENU_OK"}, {"~", "~"}, {"", ""}};
	for (const auto& c : cases) {
		EXPECT_TRUE(grid->SetItemText(7, 1, base::CString(c.text)));
		EXPECT_EQ(std::string(grid->GetItemText(7, 1).c_str()), c.shown) << c.text;
	}
	EXPECT_TRUE(grid->SetItem(7, 2, "<b>bold</b>"));
	EXPECT_TRUE(grid->CellHasMarkup(7, 2));
	// Plain text replaces a markup cell and clears its markup flag.
	EXPECT_TRUE(grid->SetItemText(7, 2, base::CString("text")));
	EXPECT_FALSE(grid->CellHasMarkup(7, 2));
	CAssertWatch asserts;
	// Row 8 does not exist and column 16 is out of range, so both calls fail with an assert, and
	// row 8 reads as empty text.
	EXPECT_FALSE(grid->SetItemText(8, 1, base::CString("x")));
	EXPECT_FALSE(grid->SetItem(7, 16, "x"));
	EXPECT_TRUE(asserts.Saw("CXMLGridView::SetItem() -> Invalid row"));
	EXPECT_TRUE(asserts.Saw("CXMLGridView::SetItem() -> Invalid column"));
	EXPECT_EQ(std::string(grid->GetItemText(8, 1).c_str()), "");
	EXPECT_FALSE(grid->SetHeaderItemText(0, "no header", 0));
	// Deleting the item deletes its row.
	grid->deleteItem(grid->findItemByUserData(7));
	// After the delete no row 7 remains, so CellText gives null.
	EXPECT_EQ(grid->CellText(7, 1), nullptr);
}

TEST_F(GridTest, HeaderSignalsTheSelectedColumn)
{
	CXMLGridView* grid = MakeGrid(R"(header="true" headerHeight="30" headerSelectColumns="true")");
	ASSERT_TRUE(grid);
	CXMLGridView* header = grid->GetHeader();
	ASSERT_TRUE(header);
	EXPECT_TRUE(header->IsHeader());
	// The 30-pixel header sits at the grid's top, from y 100 to 130, and rows begin at 130.
	EXPECT_EQ(grid->getHeaderOffset(), 30);
	EXPECT_EQ(header->GetScreenRect(), (C2DRect{100, 100, 600, 130}));
	grid->SetColumnState(0, 40, true, TEXT_LEFT);
	grid->SetColumnState(1, 60, true, TEXT_LEFT);
	EXPECT_TRUE(grid->SetHeaderItemText(0, "Name", TEXT_LEFT));
	EXPECT_TRUE(grid->SetHeaderItemText(1, "Ping", TEXT_RIGHT));
	EXPECT_TRUE(header->ColumnVisible(1));
	uitest::CSignalLog signals;
	grid->AddWindowListener(&signals);
	// Columns of 40 and 60 share the 500 pixels as 200 and 300, so x 350 falls in column 1; y 115
	// is inside the header.
	ui->Click(0, 100 + 200 + 50, 115);  // the second column of the header
	EXPECT_EQ(signals.signals, (std::vector<std::pair<int, int>>{{kHeaderSelectSignal, 1}}));
	EXPECT_EQ(header->GetSelectedColumn(), 1);
	EXPECT_EQ(grid->getIndexOfSelectedItem(), kNoItem);  // rows start below the header
	grid->AddRow(5);
	grid->AddRow(6);
	// y 155 is 25 pixels below the header's bottom at 130, and 25 / 20 gives row 1.
	ui->Click(0, 150, 130 + 20 + 5);
	EXPECT_EQ(grid->getIndexOfSelectedItem(), 1u);
	EXPECT_EQ(grid->GetSelectedColumn(), -1);  // the grid's columns are not selectable
	grid->RemoveWindowListener(&signals);
}

TEST_F(GridTest, SortingKeepsTheSelectionAndSurvivesAnyComparison)
{
	CXMLGridView* grid = MakeGrid(R"(multiselection="true")");
	ASSERT_TRUE(grid);
	for (uint32_t v : {5u, 1u, 4u, 2u, 3u})
		grid->AddRow(v);
	grid->selectItem(grid->findItemByUserData(4), false);
	// The checks below expect user data 1 as the selected item and 4 as the last selected one, and
	// both must follow their rows through every sort.
	grid->selectItem(grid->findItemByUserData(1), false);
	auto less = [](void*, uint32_t a, uint32_t b) { return a < b; };
	const struct
	{
		int type;
		std::vector<uint32_t> order;
	} cases[] = {{COwnerDrawListWidget::SORT_ASCENDING, {1, 2, 3, 4, 5}}, {COwnerDrawListWidget::SORT_DESCENDING, {5, 4, 3, 2, 1}}};
	for (const auto& c : cases) {
		grid->SortListItems(less, c.type, nullptr);
		std::vector<uint32_t> order;
		for (uint32_t i = 0; i < grid->getItemCount(); ++i)
			order.push_back(grid->getUserData(i));
		EXPECT_EQ(order, c.order) << c.type;
		EXPECT_EQ(grid->getUserData(grid->getIndexOfSelectedItem()), 1u);
		EXPECT_EQ(grid->getUserData(grid->getIndexOfLastSelectedItem()), 4u);
		std::vector<uint32_t> selected;
		for (uint32_t i : Selected(grid))
			selected.push_back(grid->getUserData(i));
		// Sorted so the check does not depend on the order the list reports its selection.
		std::sort(selected.begin(), selected.end());
		EXPECT_EQ(selected, (std::vector<uint32_t>{1, 4}));
	}
	// Equal values keep their order either way; a comparison that answers
	// true to everything keeps every item.
	auto always = [](void*, uint32_t, uint32_t) { return true; };
	// This comparison is true for every pair, so only the set of values is checked, not their
	// order.
	for (int type : {0, 1}) {
		grid->SortListItems(always, type, nullptr);
		std::vector<uint32_t> values;
		for (uint32_t i = 0; i < grid->getItemCount(); ++i)
			values.push_back(grid->getUserData(i));
		std::sort(values.begin(), values.end());
		EXPECT_EQ(values, (std::vector<uint32_t>{1, 2, 3, 4, 5}));
	}
	auto none = [](void*, uint32_t, uint32_t) { return false; };
	const std::vector<uint32_t> before = [&] {
		std::vector<uint32_t> v;
		for (uint32_t i = 0; i < grid->getItemCount(); ++i)
			v.push_back(grid->getUserData(i));
		return v;
	}();
	// A comparison that is false for every pair leaves every row where it was.
	grid->SortListItems(none, 1, nullptr);
	for (uint32_t i = 0; i < grid->getItemCount(); ++i)
		EXPECT_EQ(grid->getUserData(i), before[i]);
}

TEST_F(GridTest, DrawsCellsSelectionAndFocusTiles)
{
	CXMLGridView* grid = MakeGrid(R"(selectColumns="true" selectedColumnTile="9")");
	ASSERT_TRUE(grid);
	grid->SetColumnState(0, 50, true, TEXT_LEFT);
	grid->SetColumnState(1, 50, true, TEXT_RIGHT);
	// The click below selects row 2 together with column 1, which is drawn with tile 9 from
	// selectedColumnTile.
	grid->SetColumnStateEx(1, true);
	for (uint32_t v : {1u, 2u}) {
		grid->AddRow(v);
		grid->SetItemText(v, 0, base::CString(("row " + std::to_string(v)).c_str()));
		grid->SetItemText(v, 1, base::CString("^2 40"));
	}
	// Two 250-pixel columns start at 100 and 350, so x 360 is column 1; y 125 is 25 pixels down,
	// row index 1.
	ui->Click(0, 100 + 250 + 10, 100 + 20 + 5);  // row 2, column 1
	EXPECT_EQ(grid->getIndexOfSelectedItem(), 1u);
	EXPECT_EQ(grid->GetSelectedColumn(), 1);
	// y 105 hovers row index 0, which gets the focus tile 8.
	ui->MoveMouse(150, 100 + 5);
	Frame();
	std::vector<int> tiles;
	for (const auto& t : dc.tiles)
		if (t.colour == 0xFFFFFFFF)
			tiles.push_back(t.index);
	EXPECT_EQ(tiles, (std::vector<int>{8, 7, 9}));  // focus on row 1; row 2 selected with its column
	std::vector<std::string> texts;
	for (const auto& t : dc.texts) {
		texts.push_back(t.text);
		EXPECT_EQ(t.colour, 0u);
	}
	EXPECT_EQ(texts, (std::vector<std::string>{"row 1", "^2 40", "row 2", "^2 40"}));
	ASSERT_EQ(dc.texts.size(), 4u);
	// The fourth text is row 2's right column: x 350 to 600, y 120 to 140, right-aligned.
	EXPECT_EQ(dc.texts[3].rect, (C2DRect{350, 120, 600, 140}));
	EXPECT_EQ(dc.texts[3].flags, uint32_t(TEXT_RIGHT));
}

TEST_F(ListTest, TextListIndexesGoThroughTheDisplayedItem)
{
	// A WindowListForm with no items, used through its text-list type.
	auto* list = static_cast<CTextWindowListWidget*>(MakeList("", 0));
	ASSERT_TRUE(list);
	for (uint32_t v : {30u, 10u, 20u}) {
		ASSERT_TRUE(list->addItem(v));
		*list->textOf(v) = ("item " + std::to_string(v)).c_str();
	}
	// Text records are keyed by user data, so after sorting by value the first row is 10 and its
	// text moves with it.
	list->SortListItems([](void*, uint32_t a, uint32_t b) { return a < b; }, 0, nullptr);
	EXPECT_EQ(list->getUserData(0), 10u);
	EXPECT_STREQ(list->getString(0)->c_str(), "item 10");
	// Deleting row 0 drops the record for 10, and row 0 becomes 20.
	list->deleteItem(0);
	EXPECT_EQ(list->textOf(10), nullptr);
	EXPECT_STREQ(list->getString(0)->c_str(), "item 20");
	CAssertWatch asserts;
	EXPECT_EQ(list->getString(5), nullptr);
	EXPECT_TRUE(asserts.Saw("CTextWindowListWidget::getString() index out of bounds"));
	// The text child stays hidden, yet the rows' texts still appear in the frame's draw calls.
	ASSERT_TRUE(list->TextChild());
	EXPECT_FALSE(list->TextChild()->Visible());
	Frame();
	std::vector<std::string> texts;
	for (const auto& t : dc.texts)
		texts.push_back(t.text);
	EXPECT_EQ(texts, (std::vector<std::string>{"item 20", "item 30"}));
}

}  // namespace
