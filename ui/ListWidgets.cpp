// The list widgets: the owner-drawn base, the grid view and the text list.
#include "ui/ListWidgets.h"

#include "base/Assert.h"
#include "base/Logging.h"
#include "engine/rsc/RscSystem.h"
#include "input/BrellInput.h"
#include "ui/2DDC.h"
#include "ui/App.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace O2DS {

namespace {

using P = base::CStdXMLParser;

// Looks the id up in the app and returns the window only while it is alive. Callers compare the
// result with this after each listener, owner-draw or child call, since such a call can destroy
// the widget.
I2DWindow* LiveWindow(uint32_t id)
{
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* w = id && app ? app->GetWindowById(id) : nullptr;
	return w && w->IsAlive() ? w : nullptr;
}

// Keeps item heights from XML in 1..kMaxListItemHeight, so a zero or negative value cannot reach
// the layout.
int32_t ClampHeight(int value) { return std::clamp(value, 1, kMaxListItemHeight); }

// Reads a two-number attribute and clamps each number to ±kMaxLayoutCoordinate. When the attribute
// is absent it returns false and leaves out unchanged.
bool ReadPoint(const base::TXMLAttributes& attributes, const char* name, C2DPoint& out)
{
	long pair[2];
	const long none[2] = {0, 0};
	if (!P::GetTuple(attributes, name, pair, none))
		return false;
	out.x = int32_t(std::clamp<long>(pair[0], -kMaxLayoutCoordinate, kMaxLayoutCoordinate));
	out.y = int32_t(std::clamp<long>(pair[1], -kMaxLayoutCoordinate, kMaxLayoutCoordinate));
	return true;
}

}  // namespace

// --- Owner-drawn list ---

COwnerDrawListWidget::COwnerDrawListWidget() : m_ListListeners(kListenerCapacity) {}

COwnerDrawListWidget::COwnerDrawListWidget(I2DWindow* parent, long x, long y, long width, long height)
    : CWidget(parent, x, y, width, height), m_ListListeners(kListenerCapacity)
{
}

I2DWindow* COwnerDrawListWidget::Construct2DWindow(I2DWindow* parent)
{
	return ConstructWindow<COwnerDrawListWidget>(parent);
}

COwnerDrawListWidget::~COwnerDrawListWidget()
{
	// Owners are expected to remove their listeners before the widget goes; the widget only logs
	// those left over.
	if (m_ListListeners.GetSize() > 0)
		logging.Log(base::LOG_WARN, "COwnerDrawListWidget::~COwnerDrawListWidget() Not all list window listeners removed!");
	if (m_pInput)
		m_pInput->Release();
}

void COwnerDrawListWidget::Create()
{
	CWidget::Create();
	// kNoItem marks "no item" in every index field.
	m_uFocus = m_uSelected = m_uLastSelected = kNoItem;
	m_iPosition = 0;
	m_uListTextures = 0;
	m_iDefaultTile = m_iDisabledTile = m_iFocusTile = m_iSelectedTile = -1;
	m_bDeselection = false;
	m_bSelfScroll = true;
	EnableSounds(false);
	// A previous input reference is released before querying again, so a repeated Create does not
	// leak one.
	if (m_pInput)
		m_pInput->Release();
	m_pInput = QueryInputService("COwnerDrawListWidget");
}

void COwnerDrawListWidget::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	CWidget::OnOpen(tag, attributes);
	if (!attributes)
		return;
	base::CString text;
	// The tile indexes are read only when a list texture is named. Without one, each tile stays at
	// -1, which the drawing code treats as "no tile".
	if (P::GetStringParam2(*attributes, "fccListTextures", text)) {
		m_uListTextures = FourCCOf(text.c_str());
		m_iDisabledTile = P::GetIntParam(*attributes, "disabledTextureIndex", -1);
		m_iFocusTile = P::GetIntParam(*attributes, "focusTextureIndex", -1);
		m_iSelectedTile = P::GetIntParam(*attributes, "selectedTextureIndex", -1);
		m_iDefaultTile = P::GetIntParam(*attributes, "defaultTextureIndex", -1);
	}
	int height = 0;
	// An absent listItemHeight keeps the current height; a given one is clamped.
	if (P::GetIntParam2(*attributes, "listItemHeight", height))
		m_iItemHeight = ClampHeight(height);
	m_bDeselection = P::GetBoolParam(*attributes, "deselection", false);
	m_bMultiSelection = P::GetBoolParam(*attributes, "multiselection", false);
	// Spacing not given in the attributes keeps its previous value.
	ReadPoint(*attributes, "listItemSpaceTop", m_SpaceTop);
	ReadPoint(*attributes, "listItemSpaceBottom", m_SpaceBottom);
}

// Starts from the default height and lets the subclass change it per item. Negative results count
// as zero.
int32_t COwnerDrawListWidget::itemHeight(const SItem& item)
{
	int32_t height = m_iItemHeight;
	onOwnerItemInfo(item.value, item.state, height);
	return std::max(height, 0);
}

int64_t COwnerDrawListWidget::getTotalHeight() const
{
	// Summed in 64 bits so many tall items cannot overflow.
	int64_t sum = 0;
	for (const SItem& item : m_Items)
		sum += itemHeight(item);
	return sum;
}

int64_t COwnerDrawListWidget::getPositionOfItem(uint32_t index) const
{
	int64_t sum = 0;
	// Sums the heights of the items before index. An index past the end gives the total height.
	for (uint32_t i = 0; i < index && i < m_Items.size(); ++i)
		sum += itemHeight(m_Items[i]);
	return sum;
}

void COwnerDrawListWidget::GetContentSize(C2DPoint& out) const
{
	const int64_t height = getHeaderOffset() + getTotalHeight();
	// The width is the window's. The height is the header plus all items, capped at INT32_MAX.
	out = {m_ScreenRect.Width(), int32_t(std::min<int64_t>(height, INT32_MAX))};
}

uint32_t COwnerDrawListWidget::determineFirstVisibleItem(int64_t& before) const
{
	before = 0;
	// Finds the item whose span [before, before + h) contains the scroll position and leaves the
	// pixels above it in before. Example: heights 20, 20, 20 at position 25 give item 1 with
	// before = 20. Zero-height items have empty spans and are never chosen. An empty list or a
	// position past the end gives kNoItem.
	for (uint32_t i = 0; i < m_Items.size(); ++i) {
		const int64_t h = itemHeight(m_Items[i]);
		if (m_iPosition >= before && m_iPosition < before + h)
			return i;
		before += h;
	}
	return kNoItem;
}

uint32_t COwnerDrawListWidget::findItemByPoint(int32_t, int32_t y) const
{
	int64_t before = 0;
	const uint32_t first = determineFirstVisibleItem(before);
	if (first == kNoItem)
		return kNoItem;
	for (uint32_t i = first; i < m_Items.size(); ++i) {
		// Screen top of item i: window top, minus the scroll position, plus the header height,
		// plus the items above it.
		const int64_t top = int64_t(m_ScreenRect.top) - m_iPosition + getHeaderOffset() + before;
		// Rows are tested only until one starts below the window.
		if (top > m_ScreenRect.bottom)
			return kNoItem;
		const int64_t h = itemHeight(m_Items[i]);
		// The span is half-open, so a pixel on a row boundary belongs to the lower row.
		if (y >= top && y < top + h)
			return i;
		before += h;
	}
	return kNoItem;
}

void COwnerDrawListWidget::getIndexOfSelectedItems(std::vector<uint32_t>& out) const
{
	out.clear();
	for (uint32_t i = 0; i < m_Items.size(); ++i)
		if (m_Items[i].state & ITEM_SELECTED)
			out.push_back(i);
}

uint32_t COwnerDrawListWidget::getNumSelectedItems() const
{
	uint32_t n = 0;
	for (const SItem& item : m_Items)
		n += (item.state & ITEM_SELECTED) ? 1 : 0;
	return n;
}

uint32_t COwnerDrawListWidget::findItemByUserData(uint32_t value) const
{
	for (uint32_t i = 0; i < m_Items.size(); ++i)
		if (m_Items[i].value == value)
			return i;
	return kNoItem;
}

uint32_t COwnerDrawListWidget::getUserData(uint32_t index) const
{
	return index < m_Items.size() ? m_Items[index].value : 0;
}

bool COwnerDrawListWidget::ctrlHeld() const
{
	return m_pInput && (m_pInput->IsKeyDown(kKeyLeftCtrl) || m_pInput->IsKeyDown(kKeyRightCtrl));
}

// --- Selection ---

void COwnerDrawListWidget::selectItem(uint32_t index, bool notify)
{
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "COwnerDrawListWidget::selectItem( %d ) : index out of bounds.", int(index));
		return;
	}
	// Disabled items ignore selection; no state changes and no listener is told.
	if (!(m_Items[index].state & ITEM_ENABLED))
		return;
	m_uLastSelected = m_uSelected;
	// With single selection the previous item loses its flag. With multi-selection earlier items
	// stay selected and m_uSelected only follows the newest one.
	if (!m_bMultiSelection && m_uSelected < m_Items.size())
		m_Items[m_uSelected].state &= ~ITEM_SELECTED;
	m_Items[index].state |= ITEM_SELECTED;
	m_uSelected = index;
	if (!notify)
		return;
	const uint32_t id = GetId();
	// The widget is checked before each listener, because a listener may destroy it. Notification
	// stops at the first listener after which the widget is gone.
	for (uint32_t i = 0; i < m_ListListeners.GetSize() && LiveWindow(id) == this; ++i)
		m_ListListeners[i]->OnItemSelect(this, index);
}

void COwnerDrawListWidget::clearSelection(uint32_t index)
{
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "COwnerDrawListWidget::clearSelection( %u ) : index out of bounds.", index);
		return;
	}
	// m_uSelected is cleared even when index was not the item it named.
	m_uLastSelected = index;
	m_Items[index].state &= ~ITEM_SELECTED;
	m_uSelected = kNoItem;
	const uint32_t id = GetId();
	for (uint32_t i = 0; i < m_ListListeners.GetSize() && LiveWindow(id) == this; ++i)
		m_ListListeners[i]->OnItemDeselect(this, index);
}

void COwnerDrawListWidget::enableItem(uint32_t index, bool enabled)
{
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "COwnerDrawListWidget::enableItem( %d ) : index out of bounds", int(index));
		return;
	}
	if (enabled)
		m_Items[index].state |= ITEM_ENABLED;
	else
		m_Items[index].state &= ~ITEM_ENABLED;
}

void COwnerDrawListWidget::NotifyItemActivate(uint32_t index)
{
	const uint32_t id = GetId();
	for (uint32_t i = 0; i < m_ListListeners.GetSize() && LiveWindow(id) == this; ++i)
		m_ListListeners[i]->OnItemActivate(this, index);
}

void COwnerDrawListWidget::AddListWindowListener(IListWindowListener* listener) { AddOnce(m_ListListeners, listener); }

void COwnerDrawListWidget::RemoveListWindowListener(IListWindowListener* listener)
{
	RemoveOnce(m_ListListeners, listener);
}

// --- Adding, deleting, sorting ---

bool COwnerDrawListWidget::addItem(uint32_t value)
{
	// Values are unique keys into the list, so a duplicate is rejected. New items start enabled
	// and unselected.
	if (findItemByUserData(value) != kNoItem)
		return false;
	m_Items.push_back({value, ITEM_ENABLED});
	// m_uChanges goes up on every change to the item sequence.
	++m_uChanges;
	return true;
}

void COwnerDrawListWidget::deleteItem(uint32_t index)
{
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "COwnerDrawListWidget::deleteItem( %d ) : index out of bounds.", int(index));
		return;
	}
	const uint32_t value = m_Items[index].value;
	m_Items.erase(m_Items.begin() + index);
	++m_uChanges;
	// The id is taken before the callback, which may destroy the widget.
	const uint32_t id = GetId();
	onAfterDeleteItem(value);
	if (LiveWindow(id) != this && IsAlive())
		return;
	// Repairs the indexes after removal. Deleting the selected item moves the selection to the
	// item before it (or to the new first item) and notifies listeners, unless that item is
	// already selected. Items after the deleted one move down by one, so a later selection index
	// is decremented. Example: deleting item 2 while item 5 is selected leaves 4 selected.
	if (m_Items.empty()) {
		m_uSelected = kNoItem;
	} else if (index == m_uSelected) {
		const uint32_t next = index > 0 ? index - 1 : 0;
		m_uSelected = kNoItem;
		if (m_Items[next].state & ITEM_SELECTED)
			m_uSelected = next;
		else
			selectItem(next, true);
	} else if (m_uSelected != kNoItem && index < m_uSelected) {
		--m_uSelected;
	}
	// Focus is dropped, and m_uLastSelected is brought in step with the repaired selection.
	m_uFocus = kNoItem;
	m_uLastSelected = m_uSelected;
}

void COwnerDrawListWidget::clear()
{
	// The indexes are reset first. Items are then removed front to back, each passing through
	// onAfterDeleteItem. Listeners are not told of these deselections.
	m_uFocus = m_uSelected = m_uLastSelected = kNoItem;
	while (!m_Items.empty()) {
		const uint32_t value = m_Items.front().value;
		m_Items.erase(m_Items.begin());
		++m_uChanges;
		onAfterDeleteItem(value);
	}
}

void COwnerDrawListWidget::SortListItems(TCompare compare, int type, void* context)
{
	if (!compare)
		return;
	// Indexes change in the sort, so the selection is remembered by value. Values are unique (see
	// addItem), so each lookup afterwards finds the same item.
	std::vector<uint32_t> selected;
	for (const SItem& item : m_Items)
		if (item.state & ITEM_SELECTED)
			selected.push_back(item.value);
	const uint32_t keep[3] = {getUserData(m_uSelected), getUserData(m_uLastSelected), getUserData(m_uFocus)};
	// had records which indexes were valid, so those that were kNoItem stay kNoItem and no lookup
	// of value 0 is made for them.
	const bool had[3] = {m_uSelected < m_Items.size(), m_uLastSelected < m_Items.size(), m_uFocus < m_Items.size()};
	for (SItem& item : m_Items)
		item.state &= ~(ITEM_SELECTED | ITEM_FOCUS);
	m_uSelected = m_uLastSelected = m_uFocus = kNoItem;
	// The other order swaps the arguments: a negated comparison would be no
	// strict weak order (equal values would order both ways).
	const bool swapped = type != SORT_ASCENDING;
	SafeStableSort(m_Items, [&](const SItem& a, const SItem& b) {
		return swapped ? compare(context, b.value, a.value) : compare(context, a.value, b.value);
	});
	++m_uChanges;
	for (uint32_t value : selected) {
		const uint32_t at = findItemByUserData(value);
		if (at != kNoItem)
			m_Items[at].state |= ITEM_SELECTED;
	}
	uint32_t* slots[3] = {&m_uSelected, &m_uLastSelected, &m_uFocus};
	for (int i = 0; i < 3; ++i)
		if (had[i])
			*slots[i] = findItemByUserData(keep[i]);
	if (m_uFocus != kNoItem)
		m_Items[m_uFocus].state |= ITEM_FOCUS;
}

// --- Scrolling ---

void COwnerDrawListWidget::setPosition(int32_t pixels)
{
	const int64_t total = getTotalHeight();
	const int64_t visible = int64_t(m_ScreenRect.Height()) - getHeaderOffset();
	// Clamps the scroll position to 0..total - visible, and to 0 when all items fit. Example:
	// total 300, visible 100 and a request of 250 give 200.
	int64_t p = std::max<int64_t>(pixels, 0);
	if (visible > total)
		p = 0;
	else if (total - p < visible)
		p = total - visible;
	m_iPosition = int32_t(std::clamp<int64_t>(p, 0, INT32_MAX));
}

bool COwnerDrawListWidget::VScroll(int percent)
{
	// The scroll range includes one extra item height. Example: no header, items totalling 500,
	// item height 20 and window height 200 give a range of 320. 50% gives 160, and setPosition
	// still clamps the result.
	const int64_t range = getHeaderOffset() + getTotalHeight() + m_iItemHeight - m_ScreenRect.Height();
	const int64_t p = range * percent / 100;
	setPosition(int32_t(std::clamp<int64_t>(p, INT32_MIN, INT32_MAX)));
	return true;
}

// --- Mouse ---

bool COwnerDrawListWidget::OnHilite(bool hilite)
{
	const bool result = CWidget::OnHilite(hilite);
	// Losing the highlight clears the focused item.
	if (!hilite) {
		if (m_uFocus < m_Items.size())
			m_Items[m_uFocus].state &= ~ITEM_FOCUS;
		m_uFocus = kNoItem;
		return result;
	}
	const C2DPoint mouse = LastMousePos();
	const uint32_t item = findItemByPoint(mouse.x, mouse.y);
	// Pointing at a disabled item returns false and leaves focus where it was.
	if (item != kNoItem && !(m_Items[item].state & ITEM_ENABLED))
		return false;
	if (m_uFocus != item && m_uFocus < m_Items.size())
		m_Items[m_uFocus].state &= ~ITEM_FOCUS;
	if (item != kNoItem) {
		if (m_uFocus != item) {
			// Create turns the widget's sounds off. They are switched on only around this call, so
			// the highlight sound plays only when focus moves onto a new item.
			m_bSoundsEnabled = true;
			doSoundEvent(WND_SNDHILITE);
			m_bSoundsEnabled = false;
		}
		m_Items[item].state |= ITEM_FOCUS;
	}
	m_uFocus = item;
	return result;
}

void COwnerDrawListWidget::selectOnly(uint32_t index)
{
	const uint32_t id = GetId();
	std::vector<uint32_t> chosen;
	getIndexOfSelectedItems(chosen);
	// Each currently selected item is deselected with notification, and then index is selected.
	// The loop stops once a listener has destroyed the widget.
	for (uint32_t i = 0; i < chosen.size() && LiveWindow(id) == this; ++i)
		clearSelection(chosen[i]);
	if (LiveWindow(id) == this && index < m_Items.size())
		selectItem(index, true);
}

bool COwnerDrawListWidget::OnClick(EMouseBtns button)
{
	CUICallScope scope;
	const uint32_t id = GetId();
	const C2DPoint mouse = LastMousePos();
	const uint32_t item = findItemByPoint(mouse.x, mouse.y);
	// Clicks between or below items go only to the window-level click handling.
	if (item == kNoItem) {
		windowClick(button);
		return true;
	}
	bool changed = false;
	const bool selected = (m_Items[item].state & ITEM_SELECTED) != 0;
	if (!selected) {
		// Clicking an unselected item selects it when single-selecting or when nothing is
		// selected. With multi-selection, Ctrl adds the item; without Ctrl the item replaces the
		// whole selection.
		if (!m_bMultiSelection || m_uSelected == kNoItem) {
			selectItem(item, true);
		} else if (ctrlHeld()) {
			selectItem(item, true);
		} else {
			selectOnly(item);
		}
		changed = true;
	} else if (m_bDeselection) {
		// A selected item changes only when deselection is on. In multi-selection without Ctrl,
		// clicking one of several selected items keeps just that one; otherwise the item is
		// deselected.
		if (m_bMultiSelection && getNumSelectedItems() != 1 && !ctrlHeld()) {
			selectOnly(item);
		} else {
			clearSelection(item);
		}
		changed = true;
	}
	// If a listener destroyed the widget, no sound is played and no window click is sent.
	if (LiveWindow(id) != this)
		return true;
	if (changed) {
		m_bSoundsEnabled = true;
		doSoundEvent(WND_SNDLCLICK);
		m_bSoundsEnabled = false;
	}
	windowClick(button);
	return true;
}

void COwnerDrawListWidget::onDoubleClick(EMouseBtns button)
{
	CUICallScope scope;
	const C2DPoint mouse = LastMousePos();
	const uint32_t item = findItemByPoint(mouse.x, mouse.y);
	if (item == kNoItem) {
		CWidget::onDoubleClick(button);
		return;
	}
	const uint32_t id = GetId();
	// A double click on an unselected item selects it, then does the window double click. On a
	// selected item it deselects when deselection is on; otherwise it does the window double click
	// and then tells listeners the item was activated.
	if (!(m_Items[item].state & ITEM_SELECTED)) {
		selectItem(item, true);
		if (LiveWindow(id) == this)
			CWidget::onDoubleClick(button);
	} else if (m_bDeselection) {
		clearSelection(item);
	} else {
		CWidget::onDoubleClick(button);
		if (LiveWindow(id) == this)
			NotifyItemActivate(item);
	}
}

// --- Drawing ---

void COwnerDrawListWidget::OnRender(I2DDC* dc)
{
	CWidget::OnRender(dc);
	if (!dc)
		return;
	int64_t before = 0;
	const uint32_t first = determineFirstVisibleItem(before);
	if (first == kNoItem)
		return;
	int saved[4] = {0, 0, 0, 0};
	if (const int* clip = dc->GetClipRect())
		memcpy(saved, clip, sizeof saved);
	// Intersects the saved clip with the window. Right and bottom are kept at least as large as
	// left and top, so an intersection that misses gives an empty rectangle rather than an
	// inverted one.
	const int clip[4] = {std::max(saved[0], m_ScreenRect.left), std::max(saved[1], m_ScreenRect.top),
	                     std::max(std::max(saved[0], m_ScreenRect.left), std::min(saved[2], m_ScreenRect.right)),
	                     std::max(std::max(saved[1], m_ScreenRect.top), std::min(saved[3], m_ScreenRect.bottom))};
	dc->SetClipRect(clip);
	// The list-focus bit goes only into the state passed to the owner draw, never into the stored
	// item state.
	const uint32_t focusBit = HasFocus() ? uint32_t(ITEM_LISTFOCUS) : 0u;
	for (uint32_t i = first; i < m_Items.size(); ++i) {
		// The item is copied because onOwnerItemDraw may change or shrink m_Items.
		const SItem item = m_Items[i];
		const int64_t h = itemHeight(item);
		const int64_t top = int64_t(m_ScreenRect.top) - m_iPosition + before;
		before += h;
		// Row edges are clamped to half the int range, so arithmetic on them further on cannot
		// overflow.
		const C2DRect row = {m_ScreenRect.left, int32_t(std::clamp<int64_t>(top, INT32_MIN / 2, INT32_MAX / 2)),
		                     m_ScreenRect.right, int32_t(std::clamp<int64_t>(top + h, INT32_MIN / 2, INT32_MAX / 2))};
		if (m_uListTextures) {
			const bool selected = (item.state & ITEM_SELECTED) != 0, focus = (item.state & ITEM_FOCUS) != 0;
			// The default tile is drawn only on items that are neither selected nor focused.
			// Selected and focus tiles stack when both apply.
			if (!selected && !focus && m_iDefaultTile >= 0)
				dc->DrawTile(row, m_uListTextures, 0xFFFFFFFF, m_iDefaultTile, false);
			if (selected && m_iSelectedTile >= 0)
				dc->DrawTile(row, m_uListTextures, 0xFFFFFFFF, m_iSelectedTile, false);
			if (focus && m_iFocusTile >= 0)
				dc->DrawTile(row, m_uListTextures, 0xFFFFFFFF, m_iFocusTile, false);
		}
		const uint32_t id = GetId();
		onOwnerItemDraw(dc, m_ScreenRect.left + m_SpaceTop.x, row.top + m_SpaceTop.y, item.value, item.state | focusBit);
		// The loop stops when the owner draw destroyed the widget or removed items.
		if (LiveWindow(id) != this || i >= m_Items.size())
			break;
		// The disabled tile is drawn over the item's contents.
		if (m_uListTextures && !(item.state & ITEM_ENABLED) && m_iDisabledTile >= 0)
			dc->DrawTile(row, m_uListTextures, 0xFFFFFFFF, m_iDisabledTile, false);
		// Drawing stops after the first row that reaches past the window's bottom.
		if (row.bottom > m_ScreenRect.bottom)
			break;
	}
	dc->SetClipRect(saved);
}

// --- Grid view ---

I2DWindow* CXMLGridView::Construct2DWindow(I2DWindow* parent) { return ConstructWindow<CXMLGridView>(parent); }

CXMLGridView::~CXMLGridView()
{
	for (auto& entry : m_Rows)
		freeRow(entry.second);
}

void CXMLGridView::freeRow(SRow& row)
{
	// Nodes are nulled after deletion, so freeing the same row again is harmless.
	for (base::CStdXMLTreeNode*& node : row.markup) {
		delete node;
		node = nullptr;
	}
}

void CXMLGridView::Create()
{
	COwnerDrawListWidget::Create();
	m_iSelectedColumn = -1;
	m_uHeader = 0;
	m_bSelectColumns = false;
	m_iSelectedColumnTile = -1;
	m_bIsHeader = false;
}

CXMLGridView* CXMLGridView::GetHeader() const { return static_cast<CXMLGridView*>(LiveWindow(m_uHeader)); }

int32_t CXMLGridView::getHeaderOffset() const
{
	const CXMLGridView* header = GetHeader();
	// The header's height pushes the rows down in drawing, hit tests and content size.
	return header ? header->GetScreenRect().Height() : 0;
}

void CXMLGridView::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	COwnerDrawListWidget::OnOpen(tag, attributes);
	if (!attributes)
		return;
	if (P::GetBoolParam(*attributes, "header", false))
		createHeader(*attributes);
	if (P::GetBoolParam(*attributes, "selectColumns", false)) {
		m_bSelectColumns = true;
		m_iSelectedColumnTile = P::GetIntParam(*attributes, "selectedColumnTile", -1);
	}
	Layout();
}

void CXMLGridView::createHeader(base::TXMLAttributes& attributes)
{
	// An existing header is destroyed first, so a second OnOpen does not stack headers.
	if (CXMLGridView* old = GetHeader())
		old->Destroy();
	m_uHeader = 0;
	// Rows span the whole window: the header does too, so that its columns
	// stand over the rows' columns and the rows start at its bottom edge.
	m_ClientTop = m_ClientBottom = {0, 0};
	C2DApp* app = C2DApp::GetApp();
	int height = m_iItemHeight, asked = 0;
	if (P::GetIntParam2(attributes, "headerHeight", asked))
		height = ClampHeight(asked);
	char text[64];
	// The attribute set makes the header a window of the same class, aligned to the top of this
	// grid at full width and one item height tall. It has no "header" attribute, so the header
	// gets no header of its own.
	base::TXMLAttributes table;
	table.Set("class", base::CUniString(GetClassNameA()));
	table.Set("align", base::CUniString("parent|top"));
	table.Set("state", base::CUniString("maxx"));
	table.Set("visible", base::CUniString("true"));
	table.Set("enable", base::CUniString("true"));
	table.Set("hilite", base::CUniString("false"));
	const C2DPoint scale = C2DApp::GetAdjustedScreenScale();
	snprintf(text, sizeof text, "%d %d", int(scale.x), int(scale.y));
	table.Set("baseScreen", base::CUniString(text));
	snprintf(text, sizeof text, "%d", int(height));
	table.Set("listItemHeight", base::CUniString(text));
	snprintf(text, sizeof text, "0 0 100 %d", int(height));
	table.Set("ltwh", base::CUniString(text));
	base::CString value;
	// The visual attributes are passed on unchanged. headerTile becomes the header's backTile.
	for (const char* pass : {"fccBack", "fccListTextures", "backColor", "foreColor"})
		if (P::GetStringParam2(attributes, pass, value))
			table.Set(pass, base::CUniString(value));
	if (P::GetStringParam2(attributes, "headerTile", value))
		table.Set("backTile", base::CUniString(value));
	m_bHeaderSelectsColumns = P::GetBoolParam(attributes, "headerSelectColumns", false);
	if (m_bHeaderSelectsColumns) {
		table.Set("selectColumns", base::CUniString("true"));
		if (P::GetStringParam2(attributes, "headerSelectedItemIndex", value))
			table.Set("selectedColumnTile", base::CUniString(value));
	}
	I2DWindow* made = app ? app->CreateI2DWindow(GetClassNameA(), this) : nullptr;
	// The header must be a grid view; any other window is destroyed and no header is kept.
	auto* header = dynamic_cast<CXMLGridView*>(made);
	if (!header) {
		if (made)
			made->Destroy();
		return;
	}
	const uint32_t id = header->GetId();
	header->m_bIsHeader = true;
	header->OnOpen("wnd", &table);
	// The header's OnOpen can destroy it. The id check makes sure it is still the same live
	// window.
	if (LiveWindow(id) != header)
		return;
	header->Layout();
	header->setItemSpacing({0, 0}, {0, 0});
	header->m_bIsHeader = true;
	// The header holds one row, value 0, which SetHeaderItem and SetHeaderItemText write into.
	header->AddRow(0);
	// The id is stored only once the header is complete, so a failed build leaves no header.
	m_uHeader = id;
}

void CXMLGridView::SetColumnState(int column, int width, bool visible, uint32_t flags)
{
	if (column < 0 || column >= kGridColumns) {
		base::BrellAssert(1, "CXMLGridView::SetCOlumnState() -> Invalid column");
		return;
	}
	SColumn& c = m_Columns[column];
	c.width = c.width2 = std::clamp(width, kMinColumnWidth, kMaxColumnPercent);
	c.visible = visible;
	c.flags = flags;
	// The header mirrors width and visibility but keeps its own flags. Its own header id is zero,
	// so the call goes no further.
	if (CXMLGridView* header = GetHeader())
		header->SetColumnState(column, width, visible, header->m_Columns[column].flags);
}

void CXMLGridView::SetColumnStateEx(int column, bool selectable)
{
	if (column < 0 || column >= kGridColumns) {
		base::BrellAssert(1, "CXMLGridView::SetCOlumnStateEx() -> Invalid column");
		return;
	}
	m_Columns[column].selectable = selectable;
}

bool CXMLGridView::ColumnSpan(int column, int32_t& left, int32_t& width) const
{
	if (column < 0 || column >= kGridColumns || !m_Columns[column].visible)
		return false;
	// Negative widths are fixed pixel widths, taken from the window width first. Positive widths
	// are percentages of what remains. Example: a window 400 wide with columns -100 and 50 leaves
	// 300 free, so column 0 is 100 wide and column 1 starts 100 further right and is 150 wide.
	// Hidden columns take no space.
	int64_t free = m_ScreenRect.Width();
	for (const SColumn& c : m_Columns)
		if (c.visible && c.width < 0)
			free += c.width;
	int64_t x = m_ScreenRect.left;
	for (int i = 0; i < kGridColumns; ++i) {
		const SColumn& c = m_Columns[i];
		if (!c.visible)
			continue;
		const int64_t w = c.width < 0 ? -int64_t(c.width) : int64_t(c.width) * free / 100;
		if (i == column) {
			left = int32_t(x);
			width = int32_t(w);
			return true;
		}
		x += w;
	}
	return false;
}

int CXMLGridView::columnAt(int32_t x, bool selectableOnly) const
{
	for (int i = 0; i < kGridColumns; ++i) {
		int32_t left = 0, width = 0;
		// The bounds are strict, so an x on a column border hits no column. With selectableOnly, a
		// hit on a non-selectable column gives -1 without trying the others.
		if (ColumnSpan(i, left, width) && x > left && x < left + width)
			return !selectableOnly || m_Columns[i].selectable ? i : -1;
	}
	return -1;
}

int CXMLGridView::GetColumnIndex(int) const { return columnAt(LastMousePos().x, false); }

bool CXMLGridView::AddRow(uint32_t value)
{
	if (!addItem(value))
		return false;
	// Only a newly added value reaches here. operator[] makes its row entry, which is freed and
	// reset to an empty row.
	freeRow(m_Rows[value]);
	m_Rows[value] = SRow();
	return true;
}

CXMLGridView::SRow* CXMLGridView::cell(uint32_t row, int column, const char* what)
{
	// Checks that the row exists and the column is in range, asserting with the caller's name and
	// returning null on failure.
	auto it = m_Rows.find(row);
	if (it == m_Rows.end()) {
		base::BrellAssert(1, "CXMLGridView::%s() -> Invalid row", what);
		return nullptr;
	}
	if (column < 0 || column >= kGridColumns) {
		base::BrellAssert(1, "CXMLGridView::%s() -> Invalid column", what);
		return nullptr;
	}
	return &it->second;
}

bool CXMLGridView::SetItem(uint32_t row, int column, const char* markup)
{
	SRow* r = cell(row, column, "SetItem");
	if (!r)
		return false;
	// Setting markup discards the cell's previous markup and text. Without a device context or
	// markup, the cell is left empty.
	delete r->markup[column];
	r->markup[column] = nullptr;
	r->text[column].Erase();
	I2DDC* dc = AppDC();
	if (dc && markup)
		r->markup[column] = dc->ParseMarkup(markup, int(strnlen(markup, kTextBufferChars)));
	return true;
}

bool CXMLGridView::SetItemText(uint32_t row, int column, const base::CString& text)
{
	SRow* r = cell(row, column, "SetItem");
	if (!r)
		return false;
	delete r->markup[column];
	r->markup[column] = nullptr;
	const char* t = text.c_str();
	// Text of "~" followed by a character other than "~" is a resource key, looked up in the
	// resource system, or shown as the bare key when there is none. "~~…" and a lone "~" are
	// stored as they are.
	if (!t || !*t) {
		r->text[column].Erase();
	} else if (t[0] == '~' && t[1] && t[1] != '~') {
		rsc::ICbsRscSystem* resources = rsc::CCbsRscSystem::m_pSingleton;
		if (resources)
			r->text[column] = resources->GetUniString(t + 1);
		else
			r->text[column] = t + 1;
	} else {
		r->text[column] = t;
	}
	return true;
}

const base::CString& CXMLGridView::GetItemText(uint32_t row, int column)
{
	// The reference is to a member buffer that the next call overwrites. The buffer is empty for
	// an unknown row or column, and the text is cut to kTextBufferChars characters.
	m_ItemTextBuffer = "";
	auto it = m_Rows.find(row);
	if (it != m_Rows.end() && column >= 0 && column < kGridColumns) {
		char buffer[kTextBufferChars + 1];
		it->second.text[column].ToCharBuffer(buffer, sizeof buffer);
		m_ItemTextBuffer = buffer;
	}
	return m_ItemTextBuffer;
}

const base::CUniString* CXMLGridView::CellText(uint32_t row, int column) const
{
	auto it = m_Rows.find(row);
	return it != m_Rows.end() && column >= 0 && column < kGridColumns ? &it->second.text[column] : nullptr;
}

bool CXMLGridView::CellHasMarkup(uint32_t row, int column) const
{
	auto it = m_Rows.find(row);
	return it != m_Rows.end() && column >= 0 && column < kGridColumns && it->second.markup[column];
}

CXMLGridView* CXMLGridView::headerColumn(int column, uint32_t flags)
{
	CXMLGridView* header = GetHeader();
	if (!header || column < 0 || column >= kGridColumns)
		return nullptr;
	// The header column takes this grid's width and visibility, so it stands exactly over the
	// rows' column.
	header->SetColumnState(column, m_Columns[column].width, m_Columns[column].visible, flags);
	if (m_bHeaderSelectsColumns)
		header->SetColumnStateEx(column, true);
	return header;
}

bool CXMLGridView::SetHeaderItem(int column, const char* markup, uint32_t flags)
{
	CXMLGridView* header = headerColumn(column, flags);
	return header && header->SetItem(0, column, markup);
}

bool CXMLGridView::SetHeaderItemText(int column, const char* text, uint32_t flags)
{
	CXMLGridView* header = headerColumn(column, flags);
	return header && header->SetItemText(0, column, base::CString(text ? text : ""));
}

void CXMLGridView::onAfterDeleteItem(uint32_t value)
{
	// Keeps the row map in step with the items: a deleted item's cells are freed.
	auto it = m_Rows.find(value);
	if (it == m_Rows.end())
		return;
	freeRow(it->second);
	m_Rows.erase(it);
}

void CXMLGridView::onOwnerItemInfo(uint32_t, uint32_t, int32_t& height) { height = m_iItemHeight; }

void CXMLGridView::onOwnerItemDraw(I2DDC* dc, int32_t, int32_t y, uint32_t value, uint32_t state)
{
	auto it = m_Rows.find(value);
	if (!dc || it == m_Rows.end())
		return;
	const SRow& row = it->second;
	int saved[4] = {0, 0, 0, 0};
	if (const int* clip = dc->GetClipRect())
		memcpy(saved, clip, sizeof saved);
	// The cell's bottom leaves out the spacing above and below the item.
	const int32_t bottom = y + m_iItemHeight - m_SpaceTop.y - m_SpaceBottom.y;
	for (int i = 0; i < kGridColumns; ++i) {
		int32_t left = 0, width = 0;
		if (!ColumnSpan(i, left, width))
			continue;
		C2DRect rect = {left, y, left + width, bottom};
		const int clip[4] = {std::max(saved[0], rect.left), std::max(saved[1], rect.top),
		                     std::max(std::max(saved[0], rect.left), std::min(saved[2], rect.right)),
		                     std::max(std::max(saved[1], rect.top), std::min(saved[3], rect.bottom))};
		dc->SetClipRect(clip);
		// The selected-column tile is drawn only on selected rows, in the column last clicked,
		// when column selection is on and the column is selectable.
		if ((state & ITEM_SELECTED) && m_bSelectColumns && m_iSelectedColumnTile >= 0 && m_Columns[i].selectable &&
		    i == m_iSelectedColumn)
			dc->DrawTile(rect, m_uListTextures ? m_uListTextures : m_uFccBack, 0xFFFFFFFF, m_iSelectedColumnTile, false);
		// Markup takes precedence over plain text in a cell.
		if (row.markup[i]) {
			const int r[4] = {rect.left, rect.top, rect.right, rect.bottom};
			dc->DrawMarkup(r, row.markup[i]);
		} else if (row.text[i].length() > 0) {
			STextOutput out;
			out.pRect = &rect;
			out.fTop = float(rect.top);
			out.fBottom = float(rect.bottom);
			out.dwColor = 0;
			out.bDraw = 1;
			out.fScale = 1.0f;
			out.dwFlags = m_Columns[i].flags;
			dc->DrawText(out, row.text[i], kNoCaret);
		}
	}
	dc->SetClipRect(saved);
}

void CXMLGridView::OnRender(I2DDC* dc)
{
	// Cells draw in the current font: the window's surface, as its layout
	// selected it, not whichever font the last window drawn left selected.
	if (dc)
		dc->SelectFont(m_uFccBack);
	const int32_t offset = getHeaderOffset();
	if (offset == 0) {
		COwnerDrawListWidget::OnRender(dc);
		return;
	}
	// The window top is moved down by the header height for the base drawing, whose row positions
	// leave out the header. Top is capped at bottom so the rectangle never inverts. The rectangle
	// is put back only if drawing did not destroy the widget.
	const C2DRect kept = m_ScreenRect;
	m_ScreenRect.top = std::min(m_ScreenRect.top + offset, m_ScreenRect.bottom);
	COwnerDrawListWidget::OnRender(dc);
	if (IsAlive())
		m_ScreenRect = kept;
}

bool CXMLGridView::OnClick(EMouseBtns button)
{
	// The column under the pointer is stored for the selected-column tile, or -1 when it is not
	// selectable. A header passes it to its parent grid as a signal.
	m_iSelectedColumn = columnAt(LastMousePos().x, true);
	if (m_bIsHeader) {
		const uint32_t id = GetId();
		if (I2DWindow* grid = GetParent())
			grid->Signal(kHeaderSelectSignal, m_iSelectedColumn, 0);
		if (LiveWindow(id) != this)
			return true;
	}
	return COwnerDrawListWidget::OnClick(button);
}

void CXMLGridView::onDoubleClick(EMouseBtns button)
{
	const CXMLGridView* header = GetHeader();
	// Double clicks are ignored while the pointer is over the header.
	if (header && header->testFlag(WND_MOUSEOVER))
		return;
	COwnerDrawListWidget::onDoubleClick(button);
}

// --- Text list ---

I2DWindow* CTextWindowListWidget::Construct2DWindow(I2DWindow* parent)
{
	return ConstructWindow<CTextWindowListWidget>(parent);
}

C2DTextWindow* CTextWindowListWidget::TextChild() const { return static_cast<C2DTextWindow*>(LiveWindow(m_uText)); }

void CTextWindowListWidget::Create()
{
	COwnerDrawListWidget::Create();
	// Each Create replaces the text child. A created window that is not a text window is
	// destroyed, leaving no child.
	if (I2DWindow* old = TextChild())
		old->Destroy();
	m_uText = 0;
	C2DApp* app = C2DApp::GetApp();
	I2DWindow* made = app ? app->CreateI2DWindow("text", this) : nullptr;
	if (dynamic_cast<C2DTextWindow*>(made))
		m_uText = made->GetId();
	else if (made)
		made->Destroy();
}

void CTextWindowListWidget::Destroy()
{
	// Records and items are cleared before the base destroys the window.
	clear();
	COwnerDrawListWidget::Destroy();
}

void CTextWindowListWidget::OnOpen(const char* tag, base::TXMLAttributes* attributes)
{
	COwnerDrawListWidget::OnOpen(tag, attributes);
	C2DTextWindow* text = TextChild();
	if (!text)
		return;
	const uint32_t id = text->GetId();
	if (attributes) {
		// The child takes the list's font, colour and text settings, not its
		// name, actions or its place in the layout.
		base::TXMLAttributes copy = *attributes;
		for (const char* own : {"name", "onClickL", "onClickM", "onClickR", "class", "parent"})
			copy.Erase(own);
		text->OnOpen(tag, &copy);
	} else {
		text->OnOpen(tag, nullptr);
	}
	if (LiveWindow(id) == text)
		text->Hide(false);
}

bool CTextWindowListWidget::addItem(uint32_t value)
{
	if (!COwnerDrawListWidget::addItem(value))
		return false;
	// Each item gets a text record under the same value, empty until set.
	m_Records.push_back({value, base::CString()});
	return true;
}

void CTextWindowListWidget::clear()
{
	m_Records.clear();
	COwnerDrawListWidget::clear();
}

base::CString* CTextWindowListWidget::textOf(uint32_t value)
{
	for (STextListItem& record : m_Records)
		if (record.value == value)
			return &record.text;
	return nullptr;
}

void CTextWindowListWidget::deleteItem(uint32_t index)
{
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "CTextWindowListWidget::deleteItem() index out of bounds.");
		return;
	}
	const uint32_t value = m_Items[index].value;
	// The record goes before the base deleteItem, which may reselect and notify listeners.
	for (size_t i = 0; i < m_Records.size(); ++i)
		if (m_Records[i].value == value) {
			m_Records.erase(m_Records.begin() + long(i));
			break;
		}
	COwnerDrawListWidget::deleteItem(index);
}

uint32_t CTextWindowListWidget::getUserData(uint32_t index) const
{
	// Unlike the base, an out-of-range index asserts as well as returning 0.
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "CTextWindowListWidget::getUserData() index out of bounds");
		return 0;
	}
	return m_Items[index].value;
}

base::CString* CTextWindowListWidget::getString(uint32_t index)
{
	if (index >= m_Items.size()) {
		base::BrellAssert(1, "CTextWindowListWidget::getString() index out of bounds");
		return nullptr;
	}
	return textOf(m_Items[index].value);
}

void CTextWindowListWidget::onOwnerItemInfo(uint32_t, uint32_t, int32_t& height) { height = m_iItemHeight; }

void CTextWindowListWidget::onOwnerItemDraw(I2DDC* dc, int32_t x, int32_t y, uint32_t value, uint32_t)
{
	C2DTextWindow* text = TextChild();
	if (!text)
		return;
	// The one text child is moved onto each row in turn, inset by 2 pixels at the left and top,
	// and laid out before it draws that row's text.
	text->SetScreenRect({x + 2, y + 2, x + m_ScreenRect.Width(), y + m_iItemHeight}, false);
	text->Layout();
	const base::CString* record = textOf(value);
	if (!record) {
		base::BrellAssert(1, "CTextWindowListWidget::onOwnerItemDraw() Rendering list item that is not represented by some string?!");
		return;
	}
	text->RenderUniText(dc, base::CUniString(*record), kNoCaret);
}

}  // namespace O2DS
