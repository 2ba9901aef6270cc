#include "base/QuadTree.h"

#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <string>

using namespace base;

namespace {

// Counts live nodes, to show which subtrees are destroyed.
struct CCountedNode : CQuadTreeNode
{
	CCountedNode() { ++s_iAlive; }
	~CCountedNode() override { --s_iAlive; }
	static int s_iAlive;
};
int CCountedNode::s_iAlive = 0;

// Whether the last assertion raised since the watch's mark holds the text.
bool Reported(const CAssertWatch& watch, const char* text)
{
	return watch.Last().find(text) != std::string::npos;
}

// root with children in quadrants 0 and 2; child 0 has a child in quadrant 3.
struct Fixture
{
	Fixture() : tree(new CCountedNode)
	{
		root = tree.getRootNodePtr();
		a = new CCountedNode;
		b = new CCountedNode;
		a3 = new CCountedNode;
		tree.setChildNode(root, EQuadTreeDirection_0, a);
		tree.setChildNode(root, EQuadTreeDirection_2, b);
		tree.setChildNode(a, EQuadTreeDirection_3, a3);
	}
	CQuadTree tree;
	CQuadTreeNode* root;
	CQuadTreeNode* a;
	CQuadTreeNode* b;
	CQuadTreeNode* a3;
};

}  // namespace

TEST(QuadTree, BuildCountAndRelations)
{
	{
		Fixture f;
		EXPECT_EQ(f.tree.getNodeCount(), 4u);
		EXPECT_EQ(f.a3->getLevel(), 2u);
		EXPECT_EQ(f.a3->getParentNodePtr(), f.a);
		EXPECT_TRUE(f.tree.isInTree(f.a3));
		EXPECT_FALSE(f.tree.isInTree(nullptr));
		CCountedNode loose;
		EXPECT_FALSE(f.tree.isInTree(&loose));
		EXPECT_TRUE(CQuadTree::isHigherNode(f.root, f.a3));
		EXPECT_FALSE(CQuadTree::isHigherNode(f.a3, f.a3));
		EXPECT_FALSE(CQuadTree::isHigherNode(f.b, f.a3));
		EXPECT_TRUE(CQuadTree::isLowerNode(f.a3, f.root));
		EXPECT_FALSE(CQuadTree::isLowerNode(f.root, f.a3));
		CAssertWatch watch;
		EXPECT_FALSE(CQuadTree::isLowerNode(nullptr, nullptr));
		EXPECT_EQ(watch.Raised(), 2u);  // one report per null argument
		EXPECT_TRUE(Reported(watch, "nodePtr must not be 0."));

		// A null child removes the subtree.
		f.tree.setChildNode(f.root, EQuadTreeDirection_0, nullptr);
		EXPECT_EQ(f.tree.getNodeCount(), 2u);
		EXPECT_EQ(CCountedNode::s_iAlive, 3);  // root, b, loose
	}
	EXPECT_EQ(CCountedNode::s_iAlive, 0);
}

TEST(QuadTree, MisuseIsReportedAndRefused)
{
	Fixture f;
	// A child already in the tree would be destroyed and stored again.
	CAssertWatch watch;
	f.tree.setChildNode(f.root, EQuadTreeDirection_0, f.a3);
	EXPECT_TRUE(Reported(watch, "*newChildNodePtr is already in this tree."));
	EXPECT_EQ(f.tree.getNodeCount(), 4u);
	EXPECT_EQ(f.root->getChildNodePtr(EQuadTreeDirection_0), f.a);

	CQuadTree other(new CCountedNode);
	watch.Reset();
	CCountedNode* extra = new CCountedNode;
	f.tree.setChildNode(other.getRootNodePtr(), EQuadTreeDirection_1, extra);
	EXPECT_TRUE(Reported(watch, "*nodePtr is not in this quad tree."));
	EXPECT_EQ(other.getNodeCount(), 1u);
	delete extra;

	CQuadTreeNavigator loose;
	watch.Reset();
	EXPECT_FALSE(loose.goUp());
	EXPECT_TRUE(Reported(watch, "*this has not been attached to a quad tree."));
}

TEST(QuadTree, Navigator)
{
	CQuadTree empty;
	CQuadTreeNavigator* n = new CQuadTreeNavigator;
	empty.attachNavigator(n);
	EXPECT_FALSE(n->goDown(EQuadTreeDirection_0));
	EXPECT_FALSE(n->goUp());
	EXPECT_FALSE(n->goToRootNode());

	Fixture f;
	CQuadTreeNavigator* nav = new CQuadTreeNavigator;
	f.tree.attachNavigator(nav);
	EXPECT_EQ(nav->getCurrentNodePtr(), f.root);
	EXPECT_TRUE(nav->goDown(EQuadTreeDirection_0));
	EXPECT_TRUE(nav->goDown(EQuadTreeDirection_3));
	EXPECT_EQ(nav->getCurrentLevel(), 2u);
	EXPECT_FALSE(nav->goDown(EQuadTreeDirection_0));  // a leaf
	EXPECT_EQ(nav->getCurrentNodePtr(), f.a3);
	EXPECT_EQ(nav->getCurrentLevel(), 2u);
	EXPECT_TRUE(nav->isHigherNode(f.root));
	EXPECT_FALSE(nav->isLowerNode(f.b));
	EXPECT_EQ(nav->getCurrentNodePtr(), f.a3);
	EXPECT_TRUE(nav->goUp());
	EXPECT_EQ(nav->getCurrentLevel(), 1u);
	EXPECT_TRUE(nav->isLowerNode(f.a3));

	nav->setCurrentNodePtr(f.a3);
	EXPECT_EQ(nav->getCurrentLevel(), 2u);
	CAssertWatch watch;
	nav->setCurrentNodePtr(nullptr);
	EXPECT_TRUE(Reported(watch, "*nodePtr is not in the attached quad tree."));
	EXPECT_EQ(nav->getCurrentNodePtr(), f.a3);

	// Replacing the subtree that holds the current node moves the navigator
	// to the parent, with the parent's level.
	f.tree.setChildNode(f.root, EQuadTreeDirection_0, new CCountedNode);
	EXPECT_EQ(nav->getCurrentNodePtr(), f.root);
	EXPECT_EQ(nav->getCurrentLevel(), 0u);

	f.tree.clear();
	EXPECT_EQ(nav->getCurrentLevel(), 0xFFFFFFFFu);
	EXPECT_EQ(f.tree.getNodeCount(), 0u);
	EXPECT_FALSE(nav->goToRootNode());

	f.tree.setRootNode(new CCountedNode);
	EXPECT_EQ(nav->getCurrentNodePtr(), f.tree.getRootNodePtr());
	EXPECT_EQ(nav->getCurrentLevel(), 0u);

	CQuadTreeNavigator* back = f.tree.releaseNavigator();
	EXPECT_EQ(back, nav);
	EXPECT_EQ(back->getQuadTree(), nullptr);
	EXPECT_EQ(back->getCurrentNodePtr(), nullptr);
	EXPECT_EQ(f.tree.getNavigatorPtr(), nullptr);
	delete back;
}

TEST(QuadTree, AChainOfNodesIsDestroyedWhole)
{
	// A tree filled in sorted key order is a chain; its nodes go without
	// recursion, one at a time.
	CQuadTree tree(new CCountedNode);
	CQuadTreeNode* last = tree.getRootNodePtr();
	for (int i = 1; i < 5000; ++i) {
		auto* node = new CCountedNode;
		tree.setChildNode(last, static_cast<EQuadTreeDirection>(i & 3), node);
		tree.setChildNode(last, static_cast<EQuadTreeDirection>((i + 1) & 3), new CCountedNode);
		last = node;
	}
	EXPECT_EQ(CCountedNode::s_iAlive, 1 + 2 * 4999);
	tree.clear();
	EXPECT_EQ(CCountedNode::s_iAlive, 0);
}
