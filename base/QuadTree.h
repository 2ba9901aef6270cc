// A generic quad tree: CQuadTree owns its root (and so the whole tree, since
// every node owns its children) and at most one attached cursor,
// CQuadTreeNavigator. Users derive their own node classes for the payload.
// Copying any of the three classes copies their pointers, nothing more.
// Misuse is reported through the engine assertion; calls that would corrupt
// the tree after such a report are refused.
#pragma once

#include <cstdint>

namespace base {

enum EQuadTreeDirection
{
	EQuadTreeDirection_0 = 0,
	EQuadTreeDirection_1 = 1,
	EQuadTreeDirection_2 = 2,
	EQuadTreeDirection_3 = 3,
};
constexpr int kQuadTreeChildren = 4;
constexpr uint32_t kNoLevel = 0xFFFFFFFFu;  // a navigator without a node

class CQuadTree;

class CQuadTreeNode
{
public:
	CQuadTreeNode() = default;
	virtual ~CQuadTreeNode();

	CQuadTreeNode* getParentNodePtr() const { return m_pParent; }
	CQuadTreeNode* getChildNodePtr(EQuadTreeDirection d) const { return m_apChildren[d]; }
	// The number of ancestors.
	uint32_t getLevel() const;

private:
	friend class CQuadTree;
	CQuadTreeNode* m_pParent = nullptr;
	CQuadTreeNode* m_apChildren[kQuadTreeChildren] = {};
};

class CQuadTreeNavigator
{
public:
	CQuadTreeNavigator() = default;
	virtual ~CQuadTreeNavigator();

	CQuadTree* getQuadTree() const { return m_pTree; }
	CQuadTreeNode* getCurrentNodePtr() const { return m_pCurrent; }
	uint32_t getCurrentLevel() const { return m_uLevel; }

	bool goDown(EQuadTreeDirection d);
	bool goUp();
	bool goToRootNode();
	// A node outside the attached tree is reported; a null node is
	// reported and ignored.
	void setCurrentNodePtr(CQuadTreeNode* node);
	bool isHigherNode(const CQuadTreeNode* node) const;
	bool isLowerNode(const CQuadTreeNode* node) const;

private:
	friend class CQuadTree;
	bool CheckAttached() const;
	CQuadTree* m_pTree = nullptr;
	CQuadTreeNode* m_pCurrent = nullptr;
	uint32_t m_uLevel = 0;
};

class CQuadTree
{
public:
	explicit CQuadTree(CQuadTreeNode* root = nullptr) : m_pRoot(root) {}
	virtual ~CQuadTree();

	CQuadTreeNode* getRootNodePtr() const { return m_pRoot; }
	CQuadTreeNavigator* getNavigatorPtr() const { return m_pNavigator; }

	void setRootNode(CQuadTreeNode* root);
	// Replaces the subtree in quadrant d of parent by child (null removes
	// it). Refused, after the report, when parent is not in this tree or
	// child already is: either would leave freed nodes in a tree.
	void setChildNode(CQuadTreeNode* parent, EQuadTreeDirection d, CQuadTreeNode* child);
	void clear();
	void attachNavigator(CQuadTreeNavigator* navigator);
	CQuadTreeNavigator* releaseNavigator();

	bool isInTree(const CQuadTreeNode* node) const;
	uint32_t getNodeCount() const { return getNodeCountBeneathNode(m_pRoot); }
	static uint32_t getNodeCountBeneathNode(const CQuadTreeNode* node);
	// a is a proper ancestor of b.
	static bool isHigherNode(const CQuadTreeNode* a, const CQuadTreeNode* b);
	// a is a proper descendant of b.
	static bool isLowerNode(const CQuadTreeNode* a, const CQuadTreeNode* b);

private:
	CQuadTreeNavigator* m_pNavigator = nullptr;
	CQuadTreeNode* m_pRoot = nullptr;
};

}  // namespace base
