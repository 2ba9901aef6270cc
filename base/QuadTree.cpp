/*
 * Keeps a quad tree of nodes that own their four children and point back to their parent.
 * CQuadTree owns the root and an optional navigator, a cursor holding a current node and its
 * level. When the tree deletes nodes, it moves or resets that cursor first. Failed checks are
 * reported through the assertion, and the call then returns false or does nothing.
 */
#include "base/QuadTree.h"

#include "base/Assert.h"

namespace base {

namespace {

constexpr const char* kNullNode = "nodePtr must not be 0.";
constexpr const char* kNotAttached = "*this has not been attached to a quad tree.";
constexpr const char* kNotInAttachedTree = "*nodePtr is not in the attached quad tree.";
constexpr const char* kNotInThisTree = "*nodePtr is not in this quad tree.";
constexpr const char* kChildInTree = "*newChildNodePtr is already in this tree.";

// Reports text through the assertion when ok is false and returns ok, so callers can both report
// and branch.
bool Check(bool ok, const char* text)
{
	base::BrellAssert(!ok, "%s", text);
	return ok;
}

// A depth-first search of b's subtree for a; the recursion is as deep as that subtree.
bool IsDescendant(const CQuadTreeNode* a, const CQuadTreeNode* b)
{
	for (int i = 0; i < kQuadTreeChildren; ++i) {
		const CQuadTreeNode* child = b->getChildNodePtr(EQuadTreeDirection(i));
		if (child && (child == a || IsDescendant(a, child)))
			return true;
	}
	return false;
}

// Walks b's parent chain, so a node is not its own ancestor.
bool IsAncestor(const CQuadTreeNode* a, const CQuadTreeNode* b)
{
	for (const CQuadTreeNode* n = b->getParentNodePtr(); n; n = n->getParentNodePtr())
		if (n == a)
			return true;
	return false;
}

}  // namespace

CQuadTreeNode::~CQuadTreeNode()
{
	// Without recursion: a tree filled in sorted key order is a chain as deep
	// as it has nodes. The nodes waiting for deletion are linked through
	// their parent pointers; each is deleted once its children are taken.
	CQuadTreeNode* pending = nullptr;
	auto takeChildren = [&pending](CQuadTreeNode* node) {
		for (CQuadTreeNode*& child : node->m_apChildren) {
			if (child) {
				// The parent link is free to reuse, because every taken node is deleted in the
				// loop below before anything reads it.
				child->m_pParent = pending;
				pending = child;
				child = nullptr;
			}
		}
	};
	takeChildren(this);
	while (pending) {
		CQuadTreeNode* node = pending;
		pending = node->m_pParent;
		takeChildren(node);
		// Its children were taken first, so its own destructor finds none and returns at once.
		delete node;
	}
}

uint32_t CQuadTreeNode::getLevel() const
{
	// The root has level 0, and the cost grows with depth.
	uint32_t level = 0;
	for (const CQuadTreeNode* n = m_pParent; n; n = n->m_pParent)
		++level;
	return level;
}

CQuadTreeNavigator::~CQuadTreeNavigator() = default;

bool CQuadTreeNavigator::CheckAttached() const
{
	return Check(m_pTree != nullptr, kNotAttached);
}

bool CQuadTreeNavigator::goDown(EQuadTreeDirection d)
{
	// Detachment is only reported; the move still depends on the current node alone.
	CheckAttached();
	if (!m_pCurrent || !m_pCurrent->getChildNodePtr(d))
		return false;
	m_pCurrent = m_pCurrent->getChildNodePtr(d);
	++m_uLevel;
	return true;
}

bool CQuadTreeNavigator::goUp()
{
	CheckAttached();
	if (!m_pCurrent || !m_pCurrent->getParentNodePtr())
		return false;
	m_pCurrent = m_pCurrent->getParentNodePtr();
	--m_uLevel;
	return true;
}

bool CQuadTreeNavigator::goToRootNode()
{
	CheckAttached();
	// With no current node, this fails even when the tree has a root.
	if (!m_pCurrent || !m_pTree)
		return false;
	m_pCurrent = m_pTree->getRootNodePtr();
	m_uLevel = 0;
	return true;
}

void CQuadTreeNavigator::setCurrentNodePtr(CQuadTreeNode* node)
{
	CheckAttached();
	Check(m_pTree && m_pTree->isInTree(node), kNotInAttachedTree);
	if (!node)
		return;
	m_pCurrent = node;
	// The level is recomputed from the parent chain.
	m_uLevel = node->getLevel();
}

bool CQuadTreeNavigator::isHigherNode(const CQuadTreeNode* node) const
{
	CheckAttached();
	if (!Check(node != nullptr, kNullNode) || !m_pCurrent)
		return false;
	return IsAncestor(node, m_pCurrent);
}

bool CQuadTreeNavigator::isLowerNode(const CQuadTreeNode* node) const
{
	CheckAttached();
	if (!Check(node != nullptr, kNullNode) || !m_pCurrent)
		return false;
	return IsDescendant(node, m_pCurrent);
}

CQuadTree::~CQuadTree()
{
	delete m_pNavigator;
	m_pNavigator = nullptr;
	delete m_pRoot;
	m_pRoot = nullptr;
}

void CQuadTree::setRootNode(CQuadTreeNode* root)
{
	// Takes ownership of root and deletes the whole old tree; the navigator restarts at the new
	// root.
	delete m_pRoot;
	m_pRoot = root;
	if (m_pNavigator) {
		m_pNavigator->m_pCurrent = root;
		m_pNavigator->m_uLevel = 0;
	}
}

void CQuadTree::setChildNode(CQuadTreeNode* parent, EQuadTreeDirection d, CQuadTreeNode* child)
{
	// Both checks run before returning, so both problems are reported. A null child passes and
	// empties the slot.
	bool parentOk = Check(isInTree(parent), kNotInThisTree);
	bool childOk = Check(!isInTree(child), kChildInTree);
	if (!parentOk || !childOk)
		return;
	// A cursor anywhere below parent, not only below slot d, moves up to parent before the old
	// child's subtree is deleted.
	if (m_pNavigator && m_pNavigator->m_pCurrent && IsAncestor(parent, m_pNavigator->m_pCurrent) &&
	    m_pNavigator->m_pCurrent != parent) {
		m_pNavigator->setCurrentNodePtr(parent);
	}
	// The replaced subtree is deleted, and child, with its own subtree, becomes owned by parent.
	delete parent->m_apChildren[d];
	parent->m_apChildren[d] = child;
	if (child)
		child->m_pParent = parent;
}

void CQuadTree::clear()
{
	delete m_pRoot;
	m_pRoot = nullptr;
	if (m_pNavigator) {
		m_pNavigator->m_pCurrent = nullptr;
		// kNoLevel marks that there is no current node.
		m_pNavigator->m_uLevel = kNoLevel;
	}
}

void CQuadTree::attachNavigator(CQuadTreeNavigator* navigator)
{
	// The tree owns its navigator: a different one replaces and deletes the old, while attaching
	// the same one again resets it to the root.
	if (m_pNavigator != navigator)
		delete m_pNavigator;
	m_pNavigator = navigator;
	if (navigator) {
		navigator->m_pTree = this;
		navigator->m_pCurrent = m_pRoot;
		navigator->m_uLevel = 0;
	}
}

CQuadTreeNavigator* CQuadTree::releaseNavigator()
{
	// Hands ownership back to the caller and detaches the navigator.
	CQuadTreeNavigator* navigator = m_pNavigator;
	m_pNavigator = nullptr;
	if (navigator) {
		navigator->m_pTree = nullptr;
		navigator->m_pCurrent = nullptr;
		navigator->m_uLevel = 0;
	}
	return navigator;
}

bool CQuadTree::isInTree(const CQuadTreeNode* node) const
{
	if (!node || !m_pRoot)
		return false;
	// Climbs to the top node, at a cost that grows with depth.
	while (node->getParentNodePtr())
		node = node->getParentNodePtr();
	return node == m_pRoot;
}

uint32_t CQuadTree::getNodeCountBeneathNode(const CQuadTreeNode* node)
{
	if (!node)
		return 0;
	// Counts the node itself, so a root with two leaf children gives 3.
	uint32_t count = 1;
	for (int i = 0; i < kQuadTreeChildren; ++i)
		count += getNodeCountBeneathNode(node->getChildNodePtr(EQuadTreeDirection(i)));
	return count;
}

bool CQuadTree::isHigherNode(const CQuadTreeNode* a, const CQuadTreeNode* b)
{
	bool ok = Check(a != nullptr, kNullNode);
	// Both pointers are checked, so each null is reported.
	ok = Check(b != nullptr, kNullNode) && ok;
	return ok && IsAncestor(a, b);
}

bool CQuadTree::isLowerNode(const CQuadTreeNode* a, const CQuadTreeNode* b)
{
	bool ok = Check(a != nullptr, kNullNode);
	ok = Check(b != nullptr, kNullNode) && ok;
	return ok && IsDescendant(a, b);
}

}  // namespace base
