/*
 * Tests TSkipTree, a node block in depth-first order where each node points just past its subtree.
 * A walk steps to the next node to descend, or follows that pointer to skip the subtree, and stops
 * at the terminator, whose pointer is null. The tests cover Create's links and reports, copies
 * that relink inside their own block, and Create's checks.
 */
#include "base/SkipTree.h"
#include "base/Sphere.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Tree = TSkipTree<base::CSphere, unsigned long>;
using Node = Tree::TNode;

// Fills a created tree of 6 nodes in depth-first order:
//   0 root: 1 (2, 3), 4 (5)
void Build(Tree& tree)
{
	tree.Create(6);
	Node* n = tree.GetRootNode();
	// Each entry is the index just past that node's subtree: node 1 holds 2 and 3, so it skips to
	// 4; node 4 holds 5, so it skips to 6, the terminator.
	const int skips[] = {6, 4, 3, 4, 6, 6};
	for (int i = 0; i < 6; ++i) {
		n[i].m_pSkipNode = n + skips[i];
		n[i].m_Value = 100 + i;
		n[i].m_Sphere = base::CSphere{static_cast<float>(i), base::SVector3D(0.0f, 0.0f, static_cast<float>(i))};
	}
}

// Visits nodes in order: into a node's subtree unless pruned, else past it.
std::vector<unsigned long> WalkTree(const Tree& tree, unsigned long pruned)
{
	std::vector<unsigned long> visited;
	// With 101 pruned, the walk visits 100 and 101, then jumps to node 4 and visits 104 and 105.
	for (const Node* n = tree.GetRootNode(); n->m_pSkipNode;) {
		visited.push_back(n->m_Value);
		n = n->m_Value == pruned ? n->m_pSkipNode : n + 1;
	}
	return visited;
}

}  // namespace

TEST(TSkipTree, CreateLinksTheBlock)
{
	Tree tree;
	EXPECT_EQ(tree.GetNodeCount(), 0u);
	tree.Create(3);
	CAssertWatch watch;
	Node* n = tree.GetRootNode();
	// Create(3) leaves the root pointing at n + 2, short of the terminator, so the build is
	// incomplete: GetRootNode reports but still returns the block.
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "Assertion failed: 'IsBuildComplete()'.");
	EXPECT_EQ(n[0].m_pSkipNode, n + 2);
	EXPECT_EQ(n[1].m_pSkipNode, n + 3);
	EXPECT_EQ(n[2].m_pSkipNode, n + 3);
	EXPECT_EQ(n[3].m_pSkipNode, nullptr);
	EXPECT_FALSE(tree.IsBuildComplete());
	EXPECT_EQ(tree.GetNodeCount(), 3u);  // reported, answered with the block

	// Pointing the root at the terminator completes the build, and no further report follows.
	n[0].m_pSkipNode = n + 3;
	EXPECT_TRUE(tree.IsBuildComplete());
	EXPECT_EQ(tree.GetNodeCount(), 3u);
	EXPECT_EQ(watch.Raised(), 2u);
}

TEST(TSkipTree, WalkOrderSurvivesCopies)
{
	Tree tree;
	Build(tree);
	ASSERT_TRUE(tree.IsBuildComplete());
	EXPECT_EQ(tree.GetNodeCount(), 6u);

	struct
	{
		unsigned long pruned;
		std::vector<unsigned long> order;
	} rows[] = {
		{0, {100, 101, 102, 103, 104, 105}},  // nothing pruned
		{101, {100, 101, 104, 105}},
		{104, {100, 101, 102, 103, 104}},
		{100, {100}},
	};
	Tree copy(tree);
	Tree assigned;
	Build(assigned);
	// The stale value in the target shows that assignment overwrites an existing block.
	assigned.GetRootNode()[1].m_Value = 999;
	assigned = tree;
	for (const auto& r : rows) {
		EXPECT_EQ(WalkTree(tree, r.pruned), r.order) << r.pruned;
		EXPECT_EQ(WalkTree(copy, r.pruned), r.order) << r.pruned;
		EXPECT_EQ(WalkTree(assigned, r.pruned), r.order) << r.pruned;
	}
	// The copy links inside its own block.
	const Node* c = copy.GetRootNode();
	EXPECT_NE(c, tree.GetRootNode());
	EXPECT_EQ(c[1].m_pSkipNode, c + 4);
	EXPECT_EQ(c[3].m_Sphere.m_fRadius, 3.0f);
	EXPECT_EQ(c[3].m_Sphere.m_vCenter.z, 3.0f);

	Tree& self = copy;
	copy = self;
	EXPECT_EQ(WalkTree(copy, 0).size(), 6u);
	copy = Tree();
	EXPECT_EQ(copy.GetNodeCount(), 0u);
}

TEST(TSkipTree, CreateChecks)
{
	Tree tree;
	CAssertWatch watch;
	// A zero size is reported and leaves the tree without nodes.
	tree.Create(0);
	EXPECT_EQ(watch.Last(), "Assertion failed: '0 < a_u32Size'.");
	EXPECT_EQ(tree.GetNodeCount(), 0u);

	Build(tree);
	tree.Create(2);  // a second Create: reported, the new block replaces the old
	EXPECT_EQ(watch.Last(), "Assertion failed: 'NULL == m_pRootNode'.");
	Node* n = tree.GetRootNode();
	// The new block is completed by hand so GetNodeCount answers without a report.
	n[0].m_pSkipNode = n + 2;
	EXPECT_EQ(tree.GetNodeCount(), 2u);
}
