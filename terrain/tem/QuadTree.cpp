/*
 * Builds and walks a quad tree of 2 x 2 nodes whose level-20 leaves carry owned data, one leaf per
 * sub-tile. Each node owns its children and each item owns its data, so deleting a node deletes
 * the whole subtree below it along with all its data. CQuadTree owns the root and one navigator,
 * which keeps the current item, its level and the path bits taken so far. ItemExists, GetItem,
 * SetItemData, DeleteItem and DeleteItemData all move that shared navigator and then act on where
 * it stands. The tree operations that delete items first send the navigator to the root or reset
 * it, so it does not stand on a deleted item.
 */
#include "terrain/tem/QuadTree.h"

#include "base/Assert.h"

#include <new>

namespace tem {

// --- Items and nodes ---

CQuadTreeItem::~CQuadTreeItem() { delete m_pData; }

void CQuadTreeItem::SetChildItem(uint32_t, uint32_t, CQuadTreeItem*)
{
	// Only nodes hold children, so a plain item reports the call and ignores the pointer, and the
	// caller keeps ownership of it.
	base::BrellAssert(1, "CQuadTreeItems do not have child items.");
}

CQuadTreeItem* CQuadTreeItem::GetChildItem(uint32_t, uint32_t) const
{
	base::BrellAssert(1, "CQuadTreeItems do not have child items - but CQuadTreeNodes");
	return nullptr;
}

void CQuadTreeItem::AssignData(CQuadTreeItemData* data)
{
	// Passing the data already held keeps it; any other value deletes the old data, so passing
	// null just frees it.
	if (data != m_pData)
		delete m_pData;
	m_pData = data;
}

CQuadTreeItemData* CQuadTreeItem::GetData() const
{
	// Reports when there is no data, but the null is still returned to the caller.
	base::BrellAssert(m_pData == nullptr, "This item has no data assigned.");
	return m_pData;
}

CQuadTreeItem* CQuadTreeItem::GetParent() const
{
	base::BrellAssert(m_pParent == nullptr, "This item has no parent.");
	return m_pParent;
}

uint32_t CQuadTreeItem::GetLevel() const
{
	// Counts parent links up to the root: the root is level 0 and an item at the end of a full
	// path is level 20.
	uint32_t level = 0;
	for (const CQuadTreeItem* item = m_pParent; item; item = item->m_pParent)
		++level;
	return level;
}

bool CQuadTreeNode::InMatrix(uint32_t cx, uint32_t cy)
{
	// Children sit at index cx + 2 * cy, so (1, 0) is slot 1 and (0, 1) is slot 2; any coordinate
	// above 1 is reported and refused.
	if (cx < 2 && cy < 2)
		return true;
	base::BrellAssert(1, "Coordinates (%d, %d) are out of bounds ([0..%d[, [0..%d[).", static_cast<int>(cx),
	                static_cast<int>(cy), 2, 2);
	return false;
}

void CQuadTreeNode::Clear()
{
	for (CQuadTreeItem*& child : m_pChildren) {
		delete child;
		child = nullptr;
	}
}

void CQuadTreeNode::SetChildItem(uint32_t cx, uint32_t cy, CQuadTreeItem* item)
{
	if (!InMatrix(cx, cy))
		return;
	// A different item already in this place is deleted with its subtree before the new one takes
	// the place; handing in the same pointer keeps it.
	CQuadTreeItem*& place = m_pChildren[cx + 2 * cy];
	if (place != item)
		delete place;
	place = item;
	// Ascend and DeleteItem follow this parent link back up.
	if (item)
		item->m_pParent = this;
}

CQuadTreeNode::~CQuadTreeNode() { Clear(); }

CQuadTreeItem* CQuadTreeNode::GetChildItem(uint32_t cx, uint32_t cy) const
{
	if (!InMatrix(cx, cy))
		return nullptr;
	CQuadTreeItem* child = m_pChildren[cx + 2 * cy];
	base::BrellAssert(child == nullptr, "There is no child item in (%u, %u).", cx, cy);
	return child;
}

bool CQuadTreeNode::HasChildItem(uint32_t cx, uint32_t cy) const
{
	return InMatrix(cx, cy) && m_pChildren[cx + 2 * cy] != nullptr;
}

CQuadTreeItem* CQuadTreeNode::DetachChild(const CQuadTreeItem* child)
{
	// The child is found by pointer; the caller owns the returned child, and its parent link is
	// left as it was.
	for (CQuadTreeItem*& place : m_pChildren)
		if (place == child) {
			CQuadTreeItem* taken = place;
			place = nullptr;
			return taken;
		}
	return nullptr;
}

// --- Navigator ---

CQuadTreeNavigator::CQuadTreeNavigator(CQuadTree* tree) : m_pTree(tree) { GoToRoot(); }

void CQuadTreeNavigator::GoToRoot()
{
	m_pCurrent = m_pTree ? m_pTree->m_pRoot : nullptr;
	m_uLevel = 0;
	m_uPathX = 0;
	m_uPathY = 0;
}

void CQuadTreeNavigator::Reset() { GoToRoot(); }

bool CQuadTreeNavigator::Descend(uint32_t cx, uint32_t cy)
{
	// A navigator made before the tree had a root starts from null, so it retries the root here.
	if (!m_pCurrent) {
		GoToRoot();
		if (!m_pCurrent)
			return false;
	}
	// Fails without moving when already at the item level or when the child is missing, which is
	// how GoTo finds that a path ends early.
	if (m_uLevel >= kQuadTreeLevels || !m_pCurrent->CanHaveChildItems() || !m_pCurrent->HasChildItem(cx, cy))
		return false;
	m_pCurrent = m_pCurrent->GetChildItem(cx, cy);
	++m_uLevel;
	// The child taken into level l is recorded in bit (20 - l) of the path: descending (1, 0) from
	// the root sets bit 19 of m_uPathX (0x80000), the same bit of x that GoTo reads for that step.
	const uint32_t bit = kQuadTreeLevels - m_uLevel;
	m_uPathX = (m_uPathX & ~(1u << bit)) | (cx & 1u) << bit;
	m_uPathY = (m_uPathY & ~(1u << bit)) | (cy & 1u) << bit;
	return true;
}

bool CQuadTreeNavigator::Ascend()
{
	if (!m_pCurrent || !m_pCurrent->HasParent())
		return false;
	// Clears the bit that Descend set for this level, for example bit 0 when leaving a level-20
	// item, so the path again holds only the steps above.
	const uint32_t bit = kQuadTreeLevels - m_uLevel;
	m_uPathX &= ~(1u << bit);
	m_uPathY &= ~(1u << bit);
	m_pCurrent = m_pCurrent->m_pParent;
	--m_uLevel;
	return true;
}

bool CQuadTreeNavigator::GoTo(uint32_t x, uint32_t y, uint32_t level)
{
	if (!CQuadTree::InBounds(x, y))
		return false;
	if (!m_pCurrent) {
		GoToRoot();
		if (!m_pCurrent)
			return false;
	}
	if (level == 0 && m_uLevel == 0)
		return true;
	if (level > kQuadTreeLevels)
		level = kQuadTreeLevels;
	// Up while deeper than the target or off its path.
	while (m_uLevel > 0) {
		// The current path fixes the bits of x and y from bit (20 - level) upward; the navigator
		// climbs until those bits agree with the target and it is not below the target level. For
		// example, from item (5, 3) to item (4, 3): bit 0 differs at level 20, so it makes one
		// Ascend to level 19, where 5 >> 1 equals 4 >> 1, and then one Descend.
		const uint32_t shift = kQuadTreeLevels - m_uLevel;
		const bool offPath = ((m_uPathX ^ x) >> shift) != 0 || ((m_uPathY ^ y) >> shift) != 0;
		if (m_uLevel <= level && !offPath)
			break;
		if (!Ascend())
			break;
	}
	// A missing child ends the walk with false and leaves the navigator on the deepest existing
	// item of the path; ItemExists relies on that answer.
	while (m_uLevel < level) {
		const uint32_t bit = kQuadTreeLevels - 1 - m_uLevel;
		if (!Descend(x >> bit & 1u, y >> bit & 1u))
			return false;
	}
	return true;
}

CQuadTreeItem* CQuadTreeNavigator::GetCurrentItem() const
{
	// Reports when the navigator stands nowhere (no root yet, or after a reset) and returns null
	// in that case.
	base::BrellAssert(m_pCurrent == nullptr, "There is currently no valid item the navigator is relating to.");
	return m_pCurrent;
}

// --- Tree ---

CQuadTree::CQuadTree() : m_pNavigator(new CQuadTreeNavigator(this)) {}

CQuadTree::~CQuadTree()
{
	// Deleting the root deletes every node, item and piece of data below it.
	delete m_pRoot;
	delete m_pNavigator;
}

bool CQuadTree::InBounds(uint32_t x, uint32_t y)
{
	if (x < kQuadTreeSide && y < kQuadTreeSide)
		return true;
	base::BrellAssert(1, "Coordinates (%d, %d) are out of bounds ([0..%d[, [0..%d[).", static_cast<int>(x),
	                static_cast<int>(y), static_cast<int>(kQuadTreeSide), static_cast<int>(kQuadTreeSide));
	return false;
}

void CQuadTree::GetCoordsOnLevel(uint32_t x, uint32_t y, uint32_t level, uint32_t& cx, uint32_t& cy)
{
	// Gives the place, inside its parent, of the item at that level on the path of (x, y): level
	// 20 reads bit 0 and level 1 reads bit 19; levels above 20 are treated as 20.
	const uint32_t bit = level <= kQuadTreeLevels ? kQuadTreeLevels - level : 0;
	cx = x >> bit & 1u;
	cy = y >> bit & 1u;
}

CQuadTreeNode* CQuadTree::EnsurePath(uint32_t x, uint32_t y, uint32_t fromLevel, CQuadTreeItem* start)
{
	if (!InBounds(x, y))
		return nullptr;
	CQuadTreeItem* item = start;
	uint32_t level = fromLevel;
	// Without a start item the walk begins at the root, which is made here on first use, and
	// fromLevel is ignored; a given start item must be at fromLevel for the bits to match.
	if (!item) {
		if (!m_pRoot) {
			m_pRoot = new (std::nothrow) CQuadTreeNode();
			if (!m_pRoot) {
				base::BrellAssert(1, "Failed to create root item.");
				return nullptr;
			}
			// The navigator may still point at nothing from before the root existed.
			m_pNavigator->GoToRoot();
		}
		item = m_pRoot;
		level = 0;
	}
	// Creates the missing nodes on levels fromLevel to 18 and stops at the level-19 node, whose
	// children are the items chosen by bit 0 of x and y, as AddItem places them.
	for (; level < kQuadTreeLevels - 1; ++level) {
		const uint32_t bit = kQuadTreeLevels - 1 - level;
		const uint32_t cx = x >> bit & 1u, cy = y >> bit & 1u;
		if (!item->CanHaveChildItems())
			return nullptr;
		if (!item->HasChildItem(cx, cy)) {
			CQuadTreeNode* node = new (std::nothrow) CQuadTreeNode();
			if (!node) {
				base::BrellAssert(1, "Failed to create instance of CQuadTreeNode.");
				return nullptr;
			}
			item->SetChildItem(cx, cy, node);
		}
		item = item->GetChildItem(cx, cy);
	}
	return item->CanHaveChildItems() ? static_cast<CQuadTreeNode*>(item) : nullptr;
}

void CQuadTree::AddItem(uint32_t x, uint32_t y, CQuadTreeItem* item)
{
	// The item is owned from the call on: when the path cannot be made, it is deleted.
	CQuadTreeNode* node = EnsurePath(x, y, 0, nullptr);
	if (!node) {
		delete item;
		return;
	}
	// The navigator may stand on the item that is replaced.
	m_pNavigator->GoToRoot();
	node->SetChildItem(x & 1u, y & 1u, item);
}

void CQuadTree::SetItemData(uint32_t x, uint32_t y, CQuadTreeItemData* data)
{
	// The data is owned from the call on and is deleted on each path that does not store it.
	if (!InBounds(x, y)) {
		delete data;
		return;
	}
	// ItemExists leaves the navigator on the item when there is one; otherwise AddItem sends the
	// navigator to the root, so the GoTo below walks the path again.
	if (!ItemExists(x, y)) {
		CQuadTreeItem* item = new (std::nothrow) CQuadTreeItem();
		if (!item) {
			base::BrellAssert(1, "Failed to create instance of CQuadTreeItem.");
			delete data;
			return;
		}
		AddItem(x, y, item);
	}
	if (m_pNavigator->GoTo(x, y, kQuadTreeLevels))
		m_pNavigator->GetCurrentItem()->AssignData(data);
	else
		delete data;
}

bool CQuadTree::ItemExists(uint32_t x, uint32_t y)
{
	// A true result leaves the shared navigator on the item, which GetItem and DeleteItemData then
	// read.
	return InBounds(x, y) && m_pRoot && m_pNavigator->GoTo(x, y, kQuadTreeLevels);
}

CQuadTreeItem* CQuadTree::GetItem(uint32_t x, uint32_t y)
{
	if (!ItemExists(x, y)) {
		base::BrellAssert(1, "There is no item in (%u, %u).", x, y);
		return nullptr;
	}
	return m_pNavigator->GetCurrentItem();
}

CQuadTreeItem* CQuadTree::GetRootItem() const
{
	base::BrellAssert(m_pRoot == nullptr, "This quad tree has no root item yet.");
	return m_pRoot;
}

void CQuadTree::DeleteItem(uint32_t x, uint32_t y, uint32_t level)
{
	// GoTo stops at the requested level, so level 19 removes a node together with its four
	// children; a path that ends before that level removes nothing.
	if (!InBounds(x, y) || !m_pRoot || !m_pNavigator->GoTo(x, y, level))
		return;
	CQuadTreeItem* item = m_pNavigator->GetCurrentItem();
	// Moves the navigator back to the root before the delete, because it stands on the item that
	// is removed.
	m_pNavigator->GoToRoot();
	// Level 0 is the root itself, which has no parent, so the whole tree is cleared.
	if (item->m_pParent) {
		auto* parent = static_cast<CQuadTreeNode*>(item->m_pParent);
		delete parent->DetachChild(item);
	} else {
		Clear();
	}
}

void CQuadTree::DeleteItemData(uint32_t x, uint32_t y)
{
	if (ItemExists(x, y))
		m_pNavigator->GetCurrentItem()->AssignData(nullptr);
}

void CQuadTree::Clear()
{
	delete m_pRoot;
	m_pRoot = nullptr;
	// The navigator's current item is gone; with no root it stays empty until EnsurePath makes
	// one.
	m_pNavigator->Reset();
}

}  // namespace tem
