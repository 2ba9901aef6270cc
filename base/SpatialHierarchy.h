// CSpatialHierarchy: a bounding-sphere hierarchy over the triangles of a
// mesh, built once from a triangle list and then walked by the scene code for
// ray and visibility queries.
//
// The tree is 4-ary and stored in pre-order in a skip tree: a walk steps to
// the next node to descend and follows a node's skip pointer to pass its
// subtree by. A node's value is the position of its first triangle in the id
// array; its triangles run up to the first triangle of the node its skip
// pointer names (for a leaf, the next node). The terminator's value is the
// triangle count.
//
// The number of split nodes is the caller's budget: the tree always has
// exactly 4 * budget + 1 nodes, groups left empty by a split being padded
// with empty nodes (radius 0 at the origin, no triangles). A subtree that
// holds no triangles carries the empty sphere. A leaf's triangles lie in
// descending id order.
//
// Checks report through the engine assertion and go on. A budget whose node
// count does not fit a node block is reported and leaves the hierarchy as it
// was; a node block that cannot be had leaves it empty. Main thread only.
#pragma once

#include "base/SkipTree.h"
#include "base/Sphere.h"
#include "base/ValArray.h"
#include "base/Vector3D.h"

#include <cstdint>

class CSpatialHierarchy
{
public:
	using TTree = TSkipTree<base::CSphere, uint32_t>;
	using TNode = TTree::TNode;

	// The largest node count a hierarchy can have: the block holds one more
	// node (the terminator) and counts its nodes in 32 bits.
	static constexpr uint32_t kMaxNodes = 0xFFFFFFFEu;
	static constexpr uint32_t kChildren = 4;

	// One triangle handed to the build. The build fills u and v (the sort keys
	// in the local frame) and reorders the array.
	struct CTriangleProcess
	{
		base::SVector3D m_avVertex[3];
		uint32_t m_u32Id;
		float m_fU;
		float m_fV;
	};

	CSpatialHierarchy() = default;
	CSpatialHierarchy(const CSpatialHierarchy& src) { CopyFrom(src); }
	CSpatialHierarchy& operator=(const CSpatialHierarchy&) = delete;
	~CSpatialHierarchy() = default;

	// A new node block of the same size with the same spheres and first
	// triangles, skip pointers at the same distances; the id array copied.
	void CopyFrom(const CSpatialHierarchy& src);
	void CopyTo(CSpatialHierarchy& dst) const { dst.CopyFrom(*this); }

	// Builds the tree of 4 * budget + 1 nodes over the triangles, which are
	// left in hierarchy order. A budget of 0 gives one leaf.
	void CreateHierarchy(base::TValArray<CTriangleProcess>& triangles, uint32_t budget);

	const TTree& GetSkipTree() const { return m_SkipTree; }
	// The caller's triangle ids in hierarchy order.
	const base::TValArray<uint32_t>& GetTriangleIds() const { return m_TriangleIds; }

private:
	void CreateHierarchyRecursive(uint32_t first, CTriangleProcess* tris, uint32_t count, uint32_t budget);
	// Puts a node whose children are already in place at the free position.
	TNode* AddNode(uint32_t children);
	// The node block, also while the build is under way.
	TNode* NodeBlock();

	TTree m_SkipTree;
	base::TValArray<uint32_t> m_TriangleIds;
};
