// TSkipTree<S, V>: a tree of bounding volumes flattened into one node block in
// depth-first order. Each node's skip pointer names the node that follows its
// whole subtree, so a walk goes to the next node to descend and follows the
// skip pointer to pass a subtree by. The block holds n nodes and a terminator
// (node n), whose skip pointer alone is null. The tree is build complete when
// the root's skip pointer leads to the terminator, i.e. the whole block is
// one subtree.
//
// The block is one pooled allocation with a leading count word. The builder
// (the spatial hierarchy) fills spheres, values and skip pointers after
// Create. Checks report through the engine assertion and go on with a safe
// answer. Skip trees have no locks.
#pragma once

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstddef>
#include <cstdint>
#include <new>

template <class S, class V>
struct TSkipTreeNode
{
	TSkipTreeNode* m_pSkipNode = nullptr;  // the node after this node's subtree
	S m_Sphere{};
	V m_Value{};
};

template <class S, class V>
class TSkipTree
{
public:
	using TNode = TSkipTreeNode<S, V>;

	TSkipTree() = default;
	TSkipTree(const TSkipTree& source) { *this = source; }
	~TSkipTree() { Release(); }

	// Copies spheres and values; each skip pointer keeps its distance in nodes.
	TSkipTree& operator=(const TSkipTree& source)
	{
		if (&source == this)
			return *this;
		Release();
		if (!source.m_pRootNode)
			return *this;
		const uint32_t n = source.GetNodeCount();
		Create(n);
		if (!m_pRootNode)
			return *this;
		const uint32_t blockNodes = n + 1;
		const uint32_t sourceNodes = BlockNodes(source.m_pRootNode);
		for (uint32_t i = 0; i < blockNodes && i < sourceNodes; ++i) {
			const TNode& from = source.m_pRootNode[i];
			TNode& to = m_pRootNode[i];
			to.m_Sphere = from.m_Sphere;
			to.m_Value = from.m_Value;
			to.m_pSkipNode = nullptr;
			if (from.m_pSkipNode) {
				const ptrdiff_t distance = from.m_pSkipNode - source.m_pRootNode;
				if (distance >= 0 && distance < static_cast<ptrdiff_t>(blockNodes))
					to.m_pSkipNode = m_pRootNode + distance;
			}
		}
		return *this;
	}

	// n nodes and the terminator: node 0 skips to node n - 1, nodes 1 .. n - 1
	// to the terminator.
	void Create(uint32_t a_u32Size)
	{
		if (!(0 < a_u32Size)) {
			Report("0 < a_u32Size");
			return;
		}
		if (m_pRootNode) {
			Report("NULL == m_pRootNode");
			Release();  // the builder fills a block of the new size
		}
		const uint64_t bytes = kHeaderBytes + (static_cast<uint64_t>(a_u32Size) + 1) * sizeof(TNode);
		void* block = bytes <= 0xFFFFFFFFu ? memory::MemMemory.AllocPooled(static_cast<unsigned>(bytes), 1) : nullptr;
		if (!block) {
			base::BrellAssert(1, "Allocation failed.");
			return;
		}
		*static_cast<uint32_t*>(block) = a_u32Size + 1;
		TNode* nodes = reinterpret_cast<TNode*>(static_cast<char*>(block) + kHeaderBytes);
		for (uint32_t i = 0; i <= a_u32Size; ++i)
			::new (static_cast<void*>(nodes + i)) TNode();
		nodes[0].m_pSkipNode = nodes + (a_u32Size - 1);
		for (uint32_t i = 1; i < a_u32Size; ++i)
			nodes[i].m_pSkipNode = nodes + a_u32Size;
		nodes[a_u32Size].m_pSkipNode = nullptr;
		m_pRootNode = nodes;
	}

	bool IsBuildComplete() const
	{
		return m_pRootNode && m_pRootNode->m_pSkipNode && !m_pRootNode->m_pSkipNode->m_pSkipNode;
	}

	// The nodes of the tree (without the terminator); 0 without a root. A tree
	// not yet build complete is reported and answers with its block's nodes.
	uint32_t GetNodeCount() const
	{
		if (!m_pRootNode)
			return 0;
		if (!IsBuildComplete()) {
			Report("IsBuildComplete()");
			return BlockNodes(m_pRootNode) - 1;
		}
		return static_cast<uint32_t>(m_pRootNode->m_pSkipNode - m_pRootNode);
	}

	TNode* GetRootNode()
	{
		if (!IsBuildComplete())
			Report("IsBuildComplete()");
		return m_pRootNode;
	}
	const TNode* GetRootNode() const { return const_cast<TSkipTree*>(this)->GetRootNode(); }

	// The node block while a builder is still filling it; null without one.
	TNode* GetNodeBlockForBuild() { return m_pRootNode; }

private:
	// The count word, padded to the nodes' alignment.
	static constexpr size_t kHeaderBytes = alignof(TNode) > sizeof(uint32_t) ? alignof(TNode) : sizeof(uint32_t);

	static void Report(const char* text) { base::BrellAssert(1, "Assertion failed: '%s'.", text); }

	static void* BlockOf(const TNode* root)
	{
		return const_cast<char*>(reinterpret_cast<const char*>(root)) - kHeaderBytes;
	}
	static uint32_t BlockNodes(const TNode* root) { return *static_cast<const uint32_t*>(BlockOf(root)); }

	void Release()
	{
		if (!m_pRootNode)
			return;
		const uint32_t nodes = BlockNodes(m_pRootNode);
		for (uint32_t i = 0; i < nodes; ++i)
			m_pRootNode[i].~TNode();
		memory::MemMemory.FreePooled(BlockOf(m_pRootNode));
		m_pRootNode = nullptr;
	}

	TNode* m_pRootNode = nullptr;
};
