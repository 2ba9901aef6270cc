// The vertex and index buffer pools: which request reuses an entry, which
// makes a new one, and indices outside the pool.
#include "base/tests/AssertWatch.h"
#include "render/scene/BufferPools.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

using namespace scenetest;

namespace {

class BufferPools : public SceneTest
{
protected:
	bool MakesRenderer() const override { return false; }
};

constexpr uint32_t kF = VF_POSITION | VF_NORMAL;
constexpr uint32_t kG = VF_POSITION;

}  // namespace

TEST_F(BufferPools, VertexRequestsReuseWhatFits)
{
	auto* pool = new CVertexBufferPool();
	const struct
	{
		int kind;
		uint32_t format;
		int count;
		bool releaseAfter;
		uint32_t entry;  // the index handed out
	} rows[] = {
	    {PBK_DYNAMIC, kF, 100, true, 0},   // made
	    {PBK_DYNAMIC, kF, 80, true, 0},    // fits the released one
	    {PBK_STATIC, kF, 80, true, 1},     // another kind
	    {PBK_DYNAMIC, kF, 120, false, 2},  // too small
	    {PBK_DYNAMIC, kG, 50, false, 3},   // another format
	    {PBK_DYNAMIC, kF, 100, false, 0},  // the first again
	    {PBK_DYNAMIC, kF, 100, false, 4},  // in use: a new one
	};
	for (const auto& row : rows) {
		const uint32_t entry = pool->Acquire(row.kind, row.format, row.count);
		EXPECT_EQ(entry, row.entry) << row.count;
		if (row.releaseAfter)
			pool->ReleaseBuffer(entry);
	}
	EXPECT_EQ(pool->GetEntryCount(), 5u);
	EXPECT_EQ(device->vertexBuffersMade, 5);
	EXPECT_NE(pool->GetBuffer(2), nullptr);
	EXPECT_EQ(pool->GetBuffer(2)->GetStride(), 24);
	CAssertWatch watch;
	EXPECT_EQ(pool->GetBuffer(5), nullptr);
	pool->ReleaseBuffer(9);
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(watch.Last(), "Index (9) out of bounds ([0..5[).");
	pool->Release();
}

TEST_F(BufferPools, IndexRequestsReuseWhatFits)
{
	auto* pool = new CIndexBufferPool();
	EXPECT_EQ(pool->Acquire(PBK_STATIC, 600), 0u);
	pool->ReleaseBuffer(0);
	EXPECT_EQ(pool->Acquire(PBK_STATIC, 600), 0u);
	EXPECT_EQ(pool->Acquire(PBK_STATIC, 600), 1u);
	pool->ReleaseBuffer(1);
	EXPECT_EQ(pool->Acquire(PBK_DYNAMIC, 10), 2u);
	EXPECT_EQ(pool->Acquire(PBK_STATIC, 10), 1u);
	EXPECT_EQ(BufferBytes(pool->GetBuffer(0)).size(), 1200u);
	// A device that makes no buffer still gives an entry.
	device->failBuffers = true;
	EXPECT_EQ(pool->Acquire(3, 8), 3u);
	EXPECT_EQ(pool->GetBuffer(3), nullptr);
	CAssertWatch watch;
	EXPECT_EQ(pool->GetBuffer(4), nullptr);
	EXPECT_EQ(watch.Raised(), 1u);
	pool->Release();
}
