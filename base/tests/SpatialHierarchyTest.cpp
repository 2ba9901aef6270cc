#include "base/SpatialHierarchy.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

using base::SVector3D;

namespace {

using Tri = CSpatialHierarchy::CTriangleProcess;
using HierarchyNode = CSpatialHierarchy::TNode;
using Corners = std::array<SVector3D, 3>;

struct SInput
{
	std::vector<Corners> corners;
	std::vector<uint32_t> ids;
};

// A fixed pseudo-random sequence in [0, 1).
struct CSequence
{
	uint32_t state = 12345;
	float Next()
	{
		state = state * 1664525u + 1013904223u;
		return static_cast<float>(state >> 8) / 16777216.0f;
	}
	SVector3D Point(float scale)
	{
		const float x = Next(), y = Next(), z = Next();
		return SVector3D(x * scale, y * scale, z * scale);
	}
};

// Ids that are distinct and not in input order.
uint32_t IdOf(uint32_t i)
{
	return (i * 2654435761u) ^ 0x5A5A5A5Au;
}

enum EShape
{
	Soup,       // triangles scattered in a cube
	FarSoup,    // the same, 100000 away from the origin
	Flat,       // a grid of triangles in the x-z plane, wound alike
	Identical,  // one triangle repeated
	Point,      // every vertex at one point
	Line,       // zero-area triangles along the x axis
};

SInput MakeInput(EShape shape, uint32_t n)
{
	SInput in;
	CSequence seq;
	for (uint32_t i = 0; i < n; ++i) {
		Corners c;
		switch (shape) {
		case Soup:
		case FarSoup: {
			const SVector3D base = seq.Point(100.0f) + (shape == FarSoup ? SVector3D(1e5f) : SVector3D(0.0f));
			c = {base, base + seq.Point(3.0f), base + seq.Point(3.0f)};
			break;
		}
		case Flat: {
			const SVector3D base(static_cast<float>(i % 8), 0.0f, static_cast<float>(i / 8));
			c = {base, base + SVector3D(1.0f, 0.0f, 0.0f), base + SVector3D(0.0f, 0.0f, 1.0f)};
			break;
		}
		case Identical:
			c = {SVector3D(1.0f, 2.0f, 3.0f), SVector3D(4.0f, 2.0f, 3.0f), SVector3D(1.0f, 5.0f, 3.0f)};
			break;
		case Point:
			c = {SVector3D(-7.0f, 3.0f, 2.0f), SVector3D(-7.0f, 3.0f, 2.0f), SVector3D(-7.0f, 3.0f, 2.0f)};
			break;
		case Line: {
			const SVector3D base(static_cast<float>(i), 0.0f, 0.0f);
			c = {base, base + SVector3D(0.5f, 0.0f, 0.0f), base + SVector3D(0.25f, 0.0f, 0.0f)};
			break;
		}
		}
		in.corners.push_back(c);
		in.ids.push_back(IdOf(i));
	}
	return in;
}

void Fill(base::TValArray<Tri>& tris, const SInput& in)
{
	tris.SetSize(static_cast<int32_t>(in.corners.size()));
	for (size_t i = 0; i < in.corners.size(); ++i) {
		Tri& t = *tris.ElementAt(static_cast<int32_t>(i));
		for (int v = 0; v < 3; ++v)
			t.m_avVertex[v] = in.corners[i][v];
		t.m_u32Id = in.ids[i];
	}
}

// The node block of a finished hierarchy, the terminator included.
const HierarchyNode* Nodes(const CSpatialHierarchy& h)
{
	return h.GetSkipTree().GetRootNode();
}

uint32_t Index(const HierarchyNode* block, const HierarchyNode* n)
{
	return static_cast<uint32_t>(n - block);
}

bool IsPadding(const base::CSphere& s)
{
	return s.m_fRadius == 0.0f && s.m_vCenter == SVector3D(0.0f, 0.0f, 0.0f);
}

// Checks what every finished hierarchy must hold: the node count, the
// terminator, the id array, the nesting of subtrees and their triangle
// ranges, descending ids in leaves, and spheres that hold their triangles.
void ExpectSound(const CSpatialHierarchy& h, const base::TValArray<Tri>& tris, const SInput& in, uint32_t budget)
{
	const uint32_t n = static_cast<uint32_t>(in.corners.size());
	const uint32_t count = 4 * budget + 1;
	ASSERT_TRUE(h.GetSkipTree().IsBuildComplete());
	ASSERT_EQ(h.GetSkipTree().GetNodeCount(), count);
	const HierarchyNode* node = Nodes(h);
	EXPECT_EQ(node[count].m_pSkipNode, nullptr);
	EXPECT_EQ(node[count].m_Value, n);

	const auto& ids = h.GetTriangleIds();
	ASSERT_EQ(ids.GetSize(), static_cast<int32_t>(n));
	ASSERT_EQ(tris.GetSize(), static_cast<int32_t>(n));
	std::vector<uint32_t> seen;
	for (uint32_t i = 0; i < n; ++i) {
		EXPECT_EQ(*ids.ElementAt(i), tris.ElementAt(i)->m_u32Id);
		seen.push_back(*ids.ElementAt(i));
	}
	std::vector<uint32_t> expected = in.ids;
	std::sort(seen.begin(), seen.end());
	std::sort(expected.begin(), expected.end());
	EXPECT_EQ(seen, expected);

	uint32_t leafTriangles = 0;
	for (uint32_t i = 0; i < count; ++i) {
		SCOPED_TRACE("node " + std::to_string(i));
		const uint32_t skip = Index(node, node[i].m_pSkipNode);
		ASSERT_GT(skip, i);
		ASSERT_LE(skip, count);
		const uint32_t from = node[i].m_Value, to = node[skip].m_Value;
		ASSERT_LE(from, to);
		ASSERT_LE(to, n);

		// The children tile the subtree and the triangle range.
		uint32_t children = 0, at = i + 1, next = from;
		while (at < skip) {
			ASSERT_EQ(node[at].m_Value, next);
			const uint32_t after = Index(node, node[at].m_pSkipNode);
			ASSERT_LE(after, skip);
			next = node[after].m_Value;
			at = after;
			++children;
		}
		EXPECT_LE(children, 4u);
		if (children > 0) {
			EXPECT_EQ(next, to);
		} else {
			leafTriangles += to - from;
			for (uint32_t t = from + 1; t < to; ++t)
				EXPECT_GT(*ids.ElementAt(t - 1), *ids.ElementAt(t));
		}

		const base::CSphere& s = node[i].m_Sphere;
		if (from == to) {
			EXPECT_TRUE(s.IsEmpty() || IsPadding(s)) << s.m_fRadius;
			continue;
		}
		ASSERT_TRUE(std::isfinite(s.m_fRadius) && std::isfinite(s.m_vCenter.x) && std::isfinite(s.m_vCenter.y) &&
		            std::isfinite(s.m_vCenter.z));
		ASSERT_GE(s.m_fRadius, 0.0f);
		const float slack = 1e-5f * (s.m_fRadius + s.m_vCenter.Length()) + 1e-6f;
		for (uint32_t t = from; t < to; ++t)
			for (const SVector3D& v : tris.ElementAt(t)->m_avVertex)
				EXPECT_LE((v - s.m_vCenter).Length(), s.m_fRadius + slack);
	}
	EXPECT_EQ(leafTriangles, n);
}

}  // namespace

TEST(SpatialHierarchy, NodeBudgetAndSoundTrees)
{
	struct
	{
		const char* name;
		EShape shape;
		uint32_t triangles;
		uint32_t budget;
	} rows[] = {
		{"eight under one split", Soup, 8, 1},
		{"one triangle", Soup, 1, 1},
		{"three triangles", Soup, 3, 1},
		{"no triangles", Soup, 0, 1},
		{"no triangles, deep", Soup, 0, 5},
		{"budget 0: one leaf", Soup, 6, 0},
		{"five under two", Soup, 5, 2},
		{"budget above the triangle count", Soup, 37, 40},
		{"soup", Soup, 100, 7},
		{"large soup", Soup, 500, 60},
		{"far from the origin", FarSoup, 50, 6},
		{"flat grid", Flat, 64, 16},
		{"identical triangles", Identical, 20, 5},
		{"all vertices at one point", Point, 9, 3},
		{"zero-area triangles on a line", Line, 30, 4},
	};
	for (const auto& r : rows) {
		SCOPED_TRACE(r.name);
		const SInput in = MakeInput(r.shape, r.triangles);
		base::TValArray<Tri> tris;
		Fill(tris, in);
		CSpatialHierarchy h;
		CAssertWatch watch;
		h.CreateHierarchy(tris, r.budget);
		EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
		ExpectSound(h, tris, in, r.budget);
	}
}

// Four clusters of two small triangles each at the corners of a long flat
// rectangle, the two of a cluster 0.6 apart along the long side: the first
// split runs across the long side, the second across the short one (the
// larger extent), so each leaf holds one cluster.
TEST(SpatialHierarchy, OneSplitOfEightTriangles)
{
	const SVector3D centre[4] = {SVector3D(-10.0f, 0.0f, -1.0f), SVector3D(-10.0f, 0.0f, 1.0f),
	                             SVector3D(10.0f, 0.0f, -1.0f), SVector3D(10.0f, 0.0f, 1.0f)};
	const uint32_t clusterIds[4][2] = {{5, 2}, {7, 0}, {1, 6}, {3, 4}};
	const int inputOrder[8] = {3, 6, 0, 5, 1, 7, 2, 4};  // triangle k is cluster k / 2
	SInput in;
	for (int k : inputOrder) {
		const SVector3D base = centre[k / 2] + SVector3D(0.6f * static_cast<float>(k % 2), 0.0f, 0.0f);
		in.corners.push_back({base, base + SVector3D(0.1f, 0.0f, 0.0f), base + SVector3D(0.0f, 0.0f, 0.1f)});
		in.ids.push_back(clusterIds[k / 2][k % 2]);
	}
	base::TValArray<Tri> tris;
	Fill(tris, in);
	CSpatialHierarchy h;
	h.CreateHierarchy(tris, 1);
	ExpectSound(h, tris, in, 1);

	// Memory order root, G0, G1, G2, G3: each a leaf of two triangles.
	const HierarchyNode* n = Nodes(h);
	const uint32_t skips[5] = {5, 2, 3, 4, 5};
	const uint32_t firsts[6] = {0, 0, 2, 4, 6, 8};
	for (uint32_t i = 0; i < 5; ++i) {
		EXPECT_EQ(Index(n, n[i].m_pSkipNode), skips[i]) << i;
		EXPECT_EQ(n[i].m_Value, firsts[i]) << i;
	}
	EXPECT_EQ(n[5].m_Value, firsts[5]);

	// Each leaf is one cluster, ids descending; G0 and G1 lie on one side.
	int clusterOfLeaf[4];
	const auto& ids = h.GetTriangleIds();
	for (int leaf = 0; leaf < 4; ++leaf) {
		const uint32_t a = *ids.ElementAt(2 * leaf), b = *ids.ElementAt(2 * leaf + 1);
		clusterOfLeaf[leaf] = -1;
		for (int c = 0; c < 4; ++c)
			if (std::max(clusterIds[c][0], clusterIds[c][1]) == a && std::min(clusterIds[c][0], clusterIds[c][1]) == b)
				clusterOfLeaf[leaf] = c;
		EXPECT_NE(clusterOfLeaf[leaf], -1) << "leaf " << leaf << ": " << a << ", " << b;
	}
	EXPECT_EQ(std::set<int>(clusterOfLeaf, clusterOfLeaf + 4).size(), 4u);
	EXPECT_EQ(clusterOfLeaf[0] / 2, clusterOfLeaf[1] / 2);
}

// How one split shares triangles (G0 = n / 4, G1 = n / 2 - n / 4, G2 = the
// half of the rest, G3 the remainder) and the budget left (the same rule on
// budget - 1); skipped groups become one padding chain.
TEST(SpatialHierarchy, SplitShares)
{
	// The root's subtrees in memory order: nodes and triangles of each.
	struct SChild
	{
		uint32_t nodes;
		uint32_t triangles;
		bool operator==(const SChild&) const = default;
	};
	struct
	{
		uint32_t triangles;
		uint32_t budget;
		std::vector<SChild> children;
	} rows[] = {
		{0, 1, {{4, 0}}},  // a chain of four empty nodes
		{2, 1, {{2, 0}, {1, 1}, {1, 1}}},
		{3, 1, {{1, 0}, {1, 1}, {1, 1}, {1, 1}}},
		{5, 1, {{1, 1}, {1, 1}, {1, 1}, {1, 2}}},
		{6, 1, {{1, 1}, {1, 2}, {1, 1}, {1, 2}}},
		{7, 1, {{1, 1}, {1, 2}, {1, 2}, {1, 2}}},
		{64, 2, {{1, 16}, {1, 16}, {1, 16}, {5, 16}}},
		{64, 3, {{1, 16}, {5, 16}, {1, 16}, {5, 16}}},
		{64, 4, {{1, 16}, {5, 16}, {5, 16}, {5, 16}}},
		{64, 6, {{5, 16}, {5, 16}, {5, 16}, {9, 16}}},
		{2, 2, {{2, 0}, {1, 1}, {5, 1}}},  // G3 keeps its budget with one triangle
		{0, 2, {{3, 0}, {5, 0}}},          // an empty subtree that keeps its budget
	};
	for (const auto& r : rows) {
		SCOPED_TRACE(std::to_string(r.triangles) + " under " + std::to_string(r.budget));
		const SInput in = MakeInput(Soup, r.triangles);
		base::TValArray<Tri> tris;
		Fill(tris, in);
		CSpatialHierarchy h;
		h.CreateHierarchy(tris, r.budget);
		ExpectSound(h, tris, in, r.budget);
		const HierarchyNode* n = Nodes(h);
		std::vector<SChild> children;
		for (const HierarchyNode* c = n + 1; c < n[0].m_pSkipNode; c = c->m_pSkipNode)
			children.push_back({Index(c, c->m_pSkipNode), c->m_pSkipNode->m_Value - c->m_Value});
		EXPECT_EQ(children, r.children);
	}
}

// One triangle under one split: G3 holds it; the three skipped groups become
// one chain of empty nodes between the root and the leaf.
TEST(SpatialHierarchy, OneTriangleGetsAPaddingChain)
{
	const SInput in{{{SVector3D(0.0f, 0.0f, 0.0f), SVector3D(2.0f, 0.0f, 0.0f), SVector3D(0.0f, 2.0f, 0.0f)}}, {42}};
	base::TValArray<Tri> tris;
	Fill(tris, in);
	CSpatialHierarchy h;
	h.CreateHierarchy(tris, 1);
	ExpectSound(h, tris, in, 1);

	const HierarchyNode* n = Nodes(h);
	const uint32_t skips[5] = {5, 4, 4, 4, 5};
	for (uint32_t i = 0; i < 5; ++i) {
		EXPECT_EQ(Index(n, n[i].m_pSkipNode), skips[i]) << i;
		EXPECT_EQ(n[i].m_Value, 0u) << i;
		EXPECT_EQ(IsPadding(n[i].m_Sphere), i >= 1 && i <= 3) << i;
	}
	EXPECT_EQ(n[5].m_Value, 1u);

	// Growing by the three vertices gives radius (1 + sqrt 5) / 2; the walk
	// toward the farthest vertex comes close to the smallest sphere, radius
	// sqrt 2 about (1, 1, 0).
	for (uint32_t i : {0u, 4u}) {
		const base::CSphere& s = n[i].m_Sphere;
		EXPECT_NEAR(s.m_fRadius, std::sqrt(2.0f), 0.001f) << i;
		EXPECT_NEAR(s.m_vCenter.x, 1.0f, 0.01f) << i;
		EXPECT_NEAR(s.m_vCenter.y, 1.0f, 0.01f) << i;
		EXPECT_EQ(s.m_vCenter.z, 0.0f) << i;
	}
}

// A budget whose 4 * budget + 1 nodes do not fit a node block: reported, and
// nothing is built (in 32 bits the count would wrap to a small block that
// the build then overruns).
TEST(SpatialHierarchy, BudgetBeyondTheNodeBlock)
{
	struct
	{
		uint32_t budget;
		const char* report;
		bool keepsOld;  // a hierarchy built before is left as it was
	} rows[] = {
		{0x40000000u, "Assertion failed: '4 * a_u32Budget + 1 <= kMaxNodes'.", true},  // wraps to 1
		{0xFFFFFFFFu, "Assertion failed: '4 * a_u32Budget + 1 <= kMaxNodes'.", true},  // wraps to 0xFFFFFFFD
		{0x3FFFFFFFu, "Allocation failed.", false},                                     // fits the count, not the block
	};
	const SInput in = MakeInput(Soup, 10);
	for (const auto& r : rows) {
		SCOPED_TRACE(r.budget);
		base::TValArray<Tri> tris;
		Fill(tris, in);
		CSpatialHierarchy fresh;
		CAssertWatch watch;
		fresh.CreateHierarchy(tris, r.budget);
		EXPECT_GE(watch.Raised(), 1u);
		EXPECT_EQ(watch.Last(), r.report);
		EXPECT_EQ(fresh.GetSkipTree().GetNodeCount(), 0u);
		EXPECT_TRUE(fresh.GetTriangleIds().IsEmpty());
		for (uint32_t i = 0; i < 10; ++i)
			EXPECT_EQ(tris.ElementAt(i)->m_u32Id, in.ids[i]);  // not reordered

		CSpatialHierarchy built;
		built.CreateHierarchy(tris, 2);
		built.CreateHierarchy(tris, r.budget);
		EXPECT_EQ(built.GetSkipTree().GetNodeCount(), r.keepsOld ? 9u : 0u);
		EXPECT_EQ(built.GetTriangleIds().GetSize(), r.keepsOld ? 10 : 0);
		if (r.keepsOld)
			ExpectSound(built, tris, in, 2);
	}
}

TEST(SpatialHierarchy, SecondBuildIsReportedAndReplacesTheTree)
{
	const SInput in = MakeInput(Soup, 30);
	base::TValArray<Tri> tris;
	Fill(tris, in);
	CSpatialHierarchy h;
	h.CreateHierarchy(tris, 3);
	CAssertWatch watch;
	h.CreateHierarchy(tris, 5);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "Assertion failed: 'NULL == m_pRootNode'.");
	ExpectSound(h, tris, in, 5);
}

TEST(SpatialHierarchy, Copies)
{
	const SInput in = MakeInput(Soup, 40);
	base::TValArray<Tri> tris;
	Fill(tris, in);
	CSpatialHierarchy h;
	h.CreateHierarchy(tris, 6);

	CSpatialHierarchy constructed(h);
	CSpatialHierarchy copiedFrom;
	copiedFrom.CopyFrom(h);
	CSpatialHierarchy copiedTo;
	h.CopyTo(copiedTo);
	const HierarchyNode* src = Nodes(h);
	for (const CSpatialHierarchy* c : {&constructed, &copiedFrom, &copiedTo}) {
		ExpectSound(*c, tris, in, 6);
		const HierarchyNode* dst = Nodes(*c);
		EXPECT_NE(dst, src);
		for (uint32_t i = 0; i <= 25; ++i) {
			EXPECT_EQ(dst[i].m_Value, src[i].m_Value) << i;
			EXPECT_EQ(dst[i].m_Sphere.m_fRadius, src[i].m_Sphere.m_fRadius) << i;
			EXPECT_EQ(dst[i].m_Sphere.m_vCenter, src[i].m_Sphere.m_vCenter) << i;
			if (i < 25) {
				EXPECT_EQ(dst[i].m_pSkipNode - dst, src[i].m_pSkipNode - src) << i;
			}
		}
	}

	copiedFrom.CopyFrom(copiedFrom);
	ExpectSound(copiedFrom, tris, in, 6);

	// An empty source leaves the target without a tree.
	const CSpatialHierarchy empty;
	copiedTo.CopyFrom(empty);
	EXPECT_EQ(copiedTo.GetSkipTree().GetNodeCount(), 0u);
	EXPECT_TRUE(copiedTo.GetTriangleIds().IsEmpty());
	CSpatialHierarchy fromEmpty(empty);
	EXPECT_EQ(fromEmpty.GetSkipTree().GetNodeCount(), 0u);
}
