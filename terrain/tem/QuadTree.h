// The quad tree over sub-tile coordinates [0, 2^20) x [0, 2^20) that indexes
// the sub-tiles with terrain modifications. Level 0 is the root; a node of
// level l (0 to 19) has 2 x 2 children, the child holding (x, y) at column
// bit (19 - l) of x and row bit (19 - l) of y; level 20 holds the items, one
// per sub-tile. Nodes are made on demand and stay until the tree is cleared.
// A navigator remembers where it stands and climbs only as far as the old and
// the new path differ. Main thread only.
#pragma once

#include <cstdint>

namespace tem {

constexpr uint32_t kQuadTreeLevels = 20;  // items live at this level
constexpr uint32_t kQuadTreeSide = 1u << kQuadTreeLevels;

class CQuadTreeItemData
{
public:
	virtual ~CQuadTreeItemData() = default;
};

class CQuadTreeItem
{
public:
	CQuadTreeItem() = default;
	CQuadTreeItem(const CQuadTreeItem&) = delete;
	CQuadTreeItem& operator=(const CQuadTreeItem&) = delete;

	virtual void Clear() {}
	virtual void SetChildItem(uint32_t cx, uint32_t cy, CQuadTreeItem* item);
	// Deletes the data.
	virtual ~CQuadTreeItem();
	virtual bool CanHaveChildItems() const { return false; }
	virtual CQuadTreeItem* GetChildItem(uint32_t cx, uint32_t cy) const;
	virtual bool HasChildItem(uint32_t, uint32_t) const { return false; }

	// Deletes the previous data.
	void AssignData(CQuadTreeItemData* data);
	CQuadTreeItemData* GetData() const;
	bool HasData() const { return m_pData != nullptr; }
	CQuadTreeItem* GetParent() const;
	bool HasParent() const { return m_pParent != nullptr; }
	uint32_t GetLevel() const;

protected:
	friend class CQuadTreeNode;
	friend class CQuadTreeNavigator;
	friend class CQuadTree;

	CQuadTreeItem* m_pParent = nullptr;
	CQuadTreeItemData* m_pData = nullptr;
};

class CQuadTreeNode : public CQuadTreeItem
{
public:
	void Clear() override;
	// Deletes the child in that place.
	void SetChildItem(uint32_t cx, uint32_t cy, CQuadTreeItem* item) override;
	~CQuadTreeNode() override;
	bool CanHaveChildItems() const override { return true; }
	CQuadTreeItem* GetChildItem(uint32_t cx, uint32_t cy) const override;
	bool HasChildItem(uint32_t cx, uint32_t cy) const override;
	uint32_t GetChildItemMatrixWidthHeight() const { return 2; }

	// Takes the child out without deleting it.
	CQuadTreeItem* DetachChild(const CQuadTreeItem* child);

private:
	static bool InMatrix(uint32_t cx, uint32_t cy);

	CQuadTreeItem* m_pChildren[4] = {};
};

class CQuadTree;

class CQuadTreeNavigator
{
public:
	explicit CQuadTreeNavigator(CQuadTree* tree);

	void GoToRoot();
	bool Descend(uint32_t cx, uint32_t cy);
	bool Ascend();
	bool GoTo(uint32_t x, uint32_t y, uint32_t level);
	bool CurrentItemIsValid() const { return m_pCurrent != nullptr; }
	CQuadTreeItem* GetCurrentItem() const;
	uint32_t GetCurrentLevel() const { return m_uLevel; }
	// Forgets the current item (the tree it pointed into changed).
	void Reset();

private:
	CQuadTree* m_pTree;
	CQuadTreeItem* m_pCurrent = nullptr;
	uint32_t m_uLevel = 0;
	uint32_t m_uPathX = 0;
	uint32_t m_uPathY = 0;
};

class CQuadTree
{
public:
	CQuadTree();
	CQuadTree(const CQuadTree&) = delete;
	CQuadTree& operator=(const CQuadTree&) = delete;
	~CQuadTree();

	// The node of level 19 on the path of (x, y), made with what is missing
	// from the start item (the root without one) down; null when it fails.
	CQuadTreeNode* EnsurePath(uint32_t x, uint32_t y, uint32_t fromLevel, CQuadTreeItem* start);
	// Replaces (and deletes) an item in that place.
	void AddItem(uint32_t x, uint32_t y, CQuadTreeItem* item);
	// Makes the item when there is none; the previous data is deleted.
	void SetItemData(uint32_t x, uint32_t y, CQuadTreeItemData* data);
	// Null, reported, when there is none.
	CQuadTreeItem* GetItem(uint32_t x, uint32_t y);
	bool ItemExists(uint32_t x, uint32_t y);
	CQuadTreeItem* GetRootItem() const;
	bool RootExists() const { return m_pRoot != nullptr; }
	CQuadTreeNavigator& Navigator() { return *m_pNavigator; }
	// The item at a level on the path of (x, y) goes, with what is below it.
	void DeleteItem(uint32_t x, uint32_t y, uint32_t level);
	void DeleteItemData(uint32_t x, uint32_t y);
	void Clear();

	static void GetCoordsOnLevel(uint32_t x, uint32_t y, uint32_t level, uint32_t& cx, uint32_t& cy);
	// Reported when x or y is not below 2^20.
	static bool InBounds(uint32_t x, uint32_t y);

private:
	friend class CQuadTreeNavigator;

	CQuadTreeItem* m_pRoot = nullptr;
	CQuadTreeNavigator* m_pNavigator;
};

}  // namespace tem
