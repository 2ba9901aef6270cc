// The list widgets: COwnerDrawListWidget, the owner-drawn base (items of a
// 32-bit user value and state bits, selection with mouse and Ctrl keys,
// hover, scrolling, sorting, list listeners), CXMLGridView ("xmlgridview",
// rows of up to 16 columns of text or markup under an optional header row)
// and CTextWindowListWidget ("WindowListForm", one line of text per item
// drawn through a hidden text window).
//
// Item heights, header heights and column widths come from mods and are
// kept within bounds (kMaxListItemHeight, kMinColumnWidth..100); cell texts
// carry server names and chat and go through the drawing context's bounded
// markup parser. Sorting tolerates comparisons that are no strict weak
// order. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/String.h"
#include "base/UniString.h"
#include "ui/Widgets.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

namespace base {
class CStdXMLTreeNode;
}

class IBrellInput;

namespace O2DS {

class COwnerDrawListWidget;

// A stable merge sort that stays inside the array whatever the comparison
// answers (a script's comparison need not be a strict weak order).
template <class T, class Less>
void SafeStableSort(std::vector<T>& items, Less less)
{
	std::vector<T> scratch(items.size());
	for (size_t width = 1; width < items.size(); width *= 2) {
		for (size_t lo = 0; lo < items.size(); lo += 2 * width) {
			const size_t mid = std::min(lo + width, items.size()), hi = std::min(lo + 2 * width, items.size());
			size_t a = lo, b = mid, out = lo;
			while (a < mid && b < hi)
				scratch[out++] = less(items[b], items[a]) ? items[b++] : items[a++];
			while (a < mid)
				scratch[out++] = items[a++];
			while (b < hi)
				scratch[out++] = items[b++];
		}
		items.swap(scratch);
	}
}

constexpr uint32_t kNoItem = 0xFFFFFFFF;
constexpr int32_t kDefaultListItemHeight = 32;
constexpr int32_t kMaxListItemHeight = 4096;
constexpr int32_t kMinColumnWidth = -4096;
constexpr int32_t kMaxColumnPercent = 100;
constexpr int kGridColumns = 16;
constexpr int kHeaderSelectSignal = 1003;
constexpr int kKeyLeftCtrl = 29;
constexpr int kKeyRightCtrl = 157;

enum EListItemState : uint32_t
{
	ITEM_ENABLED = 0x1,
	ITEM_SELECTED = 0x2,
	ITEM_FOCUS = 0x4,
	ITEM_LISTFOCUS = 0x8,  // added for drawing while the list has the focus
};

// What lists tell their listeners, in this order of the interface.
class IListWindowListener
{
public:
	virtual void OnItemActivate(COwnerDrawListWidget* list, uint32_t index) = 0;
	virtual void OnItemSelect(COwnerDrawListWidget* list, uint32_t index) = 0;
	virtual void OnItemDeselect(COwnerDrawListWidget* list, uint32_t index) = 0;

protected:
	~IListWindowListener() = default;
};

class COwnerDrawListWidget : public CWidget
{
public:
	enum ESortType : int
	{
		SORT_ASCENDING = 0,  // by the comparison as given
		SORT_DESCENDING = 1, // any other value: by the comparison with its arguments swapped
	};
	using TCompare = bool (*)(void* context, uint32_t a, uint32_t b);

	COwnerDrawListWidget();
	COwnerDrawListWidget(I2DWindow* parent, long x, long y, long width, long height);
	static I2DWindow* Construct2DWindow(I2DWindow* parent);
	~COwnerDrawListWidget() override;

	const char* GetClassNameA() const override { return "OwnerDrawListWidget"; }
	void GetContentSize(C2DPoint& out) const override;
	void Create() override;
	bool OnClick(EMouseBtns button) override;
	bool OnHilite(bool hilite) override;
	void OnRender(I2DDC* dc) override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	bool VScroll(int percent) override;
	int WheelScrollDelta() override { return m_iItemHeight; }
	void onDoubleClick(EMouseBtns button) override;

	virtual int32_t getHeaderOffset() const { return 0; }
	virtual bool addItem(uint32_t value);
	virtual void clear();
	virtual void deleteItem(uint32_t index);
	virtual uint32_t getUserData(uint32_t index) const;
	virtual uint32_t findItemByPoint(int32_t x, int32_t y) const;
	virtual void onAfterDeleteItem(uint32_t) {}
	virtual void onOwnerItemDraw(I2DDC*, int32_t, int32_t, uint32_t, uint32_t) {}
	virtual void onOwnerItemInfo(uint32_t, uint32_t, int32_t& height) { height = m_iItemHeight; }
	virtual void setPosition(int32_t pixels);

	uint32_t getItemCount() const { return uint32_t(m_Items.size()); }
	int32_t getItemHeight() const { return m_iItemHeight; }
	int32_t getPosition() const { return m_iPosition; }
	uint32_t getIndexOfItemHavingFocus() const { return m_uFocus; }
	uint32_t getIndexOfSelectedItem() const { return m_uSelected; }
	uint32_t getIndexOfLastSelectedItem() const { return m_uLastSelected; }
	void getIndexOfSelectedItems(std::vector<uint32_t>& out) const;
	uint32_t getNumSelectedItems() const;
	int64_t getTotalHeight() const;
	int64_t getPositionOfItem(uint32_t index) const;
	uint32_t findItemByUserData(uint32_t value) const;
	uint32_t getItemState(uint32_t index) const { return index < m_Items.size() ? m_Items[index].state : 0; }
	void selectItem(uint32_t index, bool notify);
	void clearSelection(uint32_t index);
	void enableItem(uint32_t index, bool enabled);
	void SortListItems(TCompare compare, int type, void* context);
	void AddListWindowListener(IListWindowListener* listener);
	void RemoveListWindowListener(IListWindowListener* listener);
	int32_t getItemSpaceX() const { return m_SpaceTop.x + m_SpaceBottom.x; }
	int32_t getItemSpaceY() const { return m_SpaceTop.y + m_SpaceBottom.y; }
	void setItemSpacing(C2DPoint top, C2DPoint bottom)
	{
		m_SpaceTop = top;
		m_SpaceBottom = bottom;
	}
	uint32_t ListTexturesFCC() const { return m_uListTextures; }
	bool AllowsDeselection() const { return m_bDeselection; }
	bool AllowsMultiSelection() const { return m_bMultiSelection; }
	// Counts every change of the items (added, deleted, moved); callers that
	// work on a copy of the values see by it whether the list changed.
	uint32_t ChangeCount() const { return m_uChanges; }

protected:
	struct SItem
	{
		uint32_t value;
		uint32_t state;
	};
	int32_t itemHeight(const SItem& item);
	int32_t itemHeight(const SItem& item) const { return const_cast<COwnerDrawListWidget*>(this)->itemHeight(item); }
	// The first item whose span holds the scroll position, with the sum of
	// the heights before it; kNoItem when none.
	uint32_t determineFirstVisibleItem(int64_t& before) const;
	bool ctrlHeld() const;
	// Deselects every selected item (each notified), then selects the item.
	void selectOnly(uint32_t index);
	void NotifyItemActivate(uint32_t index);
	// The window's own click, without the list's selection rules.
	bool windowClick(EMouseBtns button) { return CWidget::OnClick(button); }

	std::vector<SItem> m_Items;
	IBrellInput* m_pInput = nullptr;  // one reference
	uint32_t m_uFocus = kNoItem;
	uint32_t m_uSelected = kNoItem;
	uint32_t m_uLastSelected = kNoItem;
	int32_t m_iPosition = 0;
	uint32_t m_uListTextures = 0;
	int32_t m_iDefaultTile = -1;
	int32_t m_iDisabledTile = -1;
	int32_t m_iFocusTile = -1;
	int32_t m_iSelectedTile = -1;
	int32_t m_iItemHeight = kDefaultListItemHeight;
	bool m_bDeselection = false;
	bool m_bMultiSelection = false;
	base::TArray<IListWindowListener*> m_ListListeners;
	C2DPoint m_SpaceTop = {0, 0};
	C2DPoint m_SpaceBottom = {0, 0};
	uint32_t m_uChanges = 0;
};

class CXMLGridView : public COwnerDrawListWidget
{
public:
	CXMLGridView() = default;
	CXMLGridView(I2DWindow* parent, long x, long y, long width, long height)
	    : COwnerDrawListWidget(parent, x, y, width, height)
	{
	}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);
	~CXMLGridView() override;

	const char* GetClassNameA() const override { return "xmlgridview"; }
	void Create() override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	void OnRender(I2DDC* dc) override;
	bool OnClick(EMouseBtns button) override;
	void onDoubleClick(EMouseBtns button) override;
	int32_t getHeaderOffset() const override;
	void onAfterDeleteItem(uint32_t value) override;
	void onOwnerItemDraw(I2DDC* dc, int32_t x, int32_t y, uint32_t value, uint32_t state) override;
	void onOwnerItemInfo(uint32_t value, uint32_t state, int32_t& height) override;

	bool AddRow(uint32_t value);
	bool SetItem(uint32_t row, int column, const char* markup);
	bool SetItemText(uint32_t row, int column, const base::CString& text);
	const base::CString& GetItemText(uint32_t row, int column);
	bool SetHeaderItem(int column, const char* markup, uint32_t flags);
	bool SetHeaderItemText(int column, const char* text, uint32_t flags);
	void SetColumnState(int column, int width, bool visible, uint32_t flags);
	void SetColumnStateEx(int column, bool selectable);
	int GetSelectedColumn() const { return m_iSelectedColumn; }
	int GetColumnIndex(int unused) const;
	// The header row's grid (null without one).
	CXMLGridView* GetHeader() const;
	bool IsHeader() const { return m_bIsHeader; }
	// Left edge and width of a visible column in screen pixels; false for a
	// hidden or invalid column.
	bool ColumnSpan(int column, int32_t& left, int32_t& width) const;
	int32_t ColumnWidth(int column) const { return column >= 0 && column < kGridColumns ? m_Columns[column].width : 0; }
	bool ColumnVisible(int column) const { return column >= 0 && column < kGridColumns && m_Columns[column].visible; }
	// The cell's shown text (empty for a markup cell or an unknown cell).
	const base::CUniString* CellText(uint32_t row, int column) const;
	bool CellHasMarkup(uint32_t row, int column) const;

private:
	struct SColumn
	{
		int32_t width = 0;
		int32_t width2 = 0;
		bool visible = false;
		uint32_t flags = 0;
		bool selectable = false;
	};
	struct SRow
	{
		base::CStdXMLTreeNode* markup[kGridColumns] = {};
		base::CUniString text[kGridColumns];
		uint32_t extra = 0;
	};
	void createHeader(base::TXMLAttributes& attributes);
	// The header with the grid column's width and visibility copied into its
	// column, with the text flags; null without a header or for a bad column.
	CXMLGridView* headerColumn(int column, uint32_t flags);
	void freeRow(SRow& row);
	SRow* cell(uint32_t row, int column, const char* what);
	int columnAt(int32_t x, bool selectableOnly) const;

	SColumn m_Columns[kGridColumns];
	std::map<uint32_t, SRow> m_Rows;
	uint32_t m_uHeader = 0;  // window id
	int32_t m_iSelectedColumn = -1;
	bool m_bSelectColumns = false;
	int32_t m_iSelectedColumnTile = -1;
	bool m_bIsHeader = false;
	bool m_bHeaderSelectsColumns = false;
	base::CString m_ItemTextBuffer;
};

struct STextListItem
{
	uint32_t value = 0;
	base::CString text;
};

class CTextWindowListWidget : public COwnerDrawListWidget
{
public:
	CTextWindowListWidget() = default;
	CTextWindowListWidget(I2DWindow* parent, long x, long y, long width, long height)
	    : COwnerDrawListWidget(parent, x, y, width, height)
	{
	}
	static I2DWindow* Construct2DWindow(I2DWindow* parent);
	~CTextWindowListWidget() override = default;

	const char* GetClassNameA() const override { return "WindowListForm"; }
	void Create() override;
	void Destroy() override;
	void OnOpen(const char* tag, base::TXMLAttributes* attributes) override;
	bool addItem(uint32_t value) override;
	void clear() override;
	void deleteItem(uint32_t index) override;
	uint32_t getUserData(uint32_t index) const override;
	void onOwnerItemDraw(I2DDC* dc, int32_t x, int32_t y, uint32_t value, uint32_t state) override;
	void onOwnerItemInfo(uint32_t value, uint32_t state, int32_t& height) override;
	// Index operations go through the displayed item (records stay in the
	// order the items were added and are found by user value): the text
	// of the index-th item's record, for the caller to change; null out of
	// bounds.
	virtual base::CString* getString(uint32_t index);
	// The record of a user value (null when none).
	base::CString* textOf(uint32_t value);
	C2DTextWindow* TextChild() const;

private:
	std::vector<STextListItem> m_Records;
	uint32_t m_uText = 0;  // window id
};

}  // namespace O2DS
