// The static mesh pool on the recording device: best-fit ranges in pages of
// one key, merging of freed ranges, pages freed and reused, refused sizes,
// the vertices written and the draws of Render.
#include "base/tests/AssertWatch.h"
#include "render/scene/StaticMeshPool.h"
#include "render/scene/tests/FrameTestUtil.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace scenetest;

namespace {

class StaticMeshPool : public SceneTest
{
protected:
	void SetUp() override
	{
		SceneTest::SetUp();
		ASSERT_NE(IStaticMeshPool::createSingleton(), nullptr);
		pool = IStaticMeshPool::Instance();
	}
	void TearDown() override
	{
		IStaticMeshPool::deleteSingleton();
		SceneTest::TearDown();
	}
	// A mesh of n vertices (48 bytes, vertex k at x = k) and m indices 0..
	bool Add(IStaticMesh* mesh, uint32_t n, uint32_t m, uint32_t key, const base::_SMatrix* world = nullptr)
	{
		vertices.assign(size_t(n) * 12, 0.0f);
		for (uint32_t k = 0; k < n; ++k)
			vertices[12 * k] = float(k), vertices[12 * k + 3] = 1.0f, vertices[12 * k + 6] = 0.5f;
		indices.assign(m, 0);
		for (uint32_t k = 0; k < m; ++k)
			indices[k] = uint16_t(k % (n ? n : 1));
		return mesh->AddMesh(vertices.data(), uint16_t(n), indices.data(), uint16_t(m), key, world);
	}
	std::vector<std::vector<uint16_t>> FreeRanges(uint32_t page)
	{
		std::vector<std::vector<uint16_t>> out;
		uint16_t r[4];
		for (uint32_t i = 0; pool->GetFreeRange(page, i, r); ++i)
			out.push_back({r[0], r[1], r[2], r[3]});
		return out;
	}

	IStaticMeshPool* pool = nullptr;
	std::vector<float> vertices;
	std::vector<uint16_t> indices;
};

using TRanges = std::vector<std::vector<uint16_t>>;

TEST_F(StaticMeshPool, TheFirstMeshOfAKeyMakesAPageAndLeavesTheRestFree)
{
	IStaticMesh* mesh = IStaticMeshPool::AllocMesh();
	ASSERT_NE(mesh, nullptr);
	ASSERT_TRUE(Add(mesh, 100, 150, 7));
	ASSERT_EQ(pool->GetActivePageCount(), 1u);
	uint32_t key = 0;
	const uint32_t page = pool->GetActivePage(0, &key);
	EXPECT_EQ(key, 7u);
	EXPECT_EQ(FreeRanges(page), (TRanges{{100, 9900, 150, 14850}}));
	EXPECT_EQ(pool->GetUsedRangeCount(page), 1u);

	// Exactly the rest: taken whole, nothing free is left, the next mesh of
	// the key opens a second page.
	IStaticMesh* rest = IStaticMeshPool::AllocMesh();
	ASSERT_TRUE(Add(rest, 9900, 14850, 7));
	EXPECT_EQ(FreeRanges(page), TRanges{});
	EXPECT_EQ(pool->GetUsedRangeCount(page), 2u);
	IStaticMesh* third = IStaticMeshPool::AllocMesh();
	ASSERT_TRUE(Add(third, 1, 3, 7));
	EXPECT_EQ(pool->GetActivePageCount(), 2u);
	IStaticMeshPool::FreeMesh(third);
	IStaticMeshPool::FreeMesh(rest);
	IStaticMeshPool::FreeMesh(mesh);
	EXPECT_EQ(pool->GetActivePageCount(), 0u);
	IStaticMeshPool::FreeMesh(nullptr);
}

TEST_F(StaticMeshPool, FreedRangesMergeWithFreeNeighboursOnly)
{
	IStaticMesh* a = IStaticMeshPool::AllocMesh();
	IStaticMesh* b = IStaticMeshPool::AllocMesh();
	IStaticMesh* c = IStaticMeshPool::AllocMesh();
	ASSERT_TRUE(Add(a, 10, 30, 1));
	ASSERT_TRUE(Add(b, 20, 60, 1));
	ASSERT_TRUE(Add(c, 30, 90, 1));
	const uint32_t page = pool->GetActivePage(0, nullptr);
	// b lies between the used a and the used c: it stays on its own.
	IStaticMeshPool::FreeMesh(b);
	EXPECT_EQ(FreeRanges(page), (TRanges{{10, 20, 30, 60}, {60, 9940, 180, 14820}}));
	// c between the free b and the free rest: one range from b onward.
	IStaticMeshPool::FreeMesh(c);
	EXPECT_EQ(FreeRanges(page), (TRanges{{10, 9990, 30, 14970}}));
	// A smaller mesh takes the best fit and splits it.
	IStaticMesh* d = IStaticMeshPool::AllocMesh();
	ASSERT_TRUE(Add(d, 5, 6, 1));
	EXPECT_EQ(FreeRanges(page), (TRanges{{15, 9985, 36, 14964}}));
	// The freed indices draw nothing; the freshly written ones are offset by
	// the range's first vertex.
	pool->Render();
	ASSERT_EQ(device->draws.size(), 1u);
	const std::vector<uint8_t>& bytes = BufferBytes(device->draws[0].indexBuffer);
	uint16_t written[6];
	std::memcpy(written, bytes.data() + 30 * 2, sizeof written);
	EXPECT_EQ(written[0], 10);
	EXPECT_EQ(written[5], 10);
	uint16_t freed;
	std::memcpy(&freed, bytes.data() + 100 * 2, 2);
	EXPECT_EQ(freed, 0);
	IStaticMeshPool::FreeMesh(a);
	IStaticMeshPool::FreeMesh(d);
	EXPECT_EQ(pool->GetActivePageCount(), 0u);
}

TEST_F(StaticMeshPool, AnEmptiedPageServesAnyKeyAndOversizedMeshesLeaveNoPage)
{
	IStaticMesh* a = IStaticMeshPool::AllocMesh();
	ASSERT_TRUE(Add(a, 10, 30, 4));
	const uint32_t page = pool->GetActivePage(0, nullptr);
	IStaticMeshPool::FreeMesh(a);
	EXPECT_EQ(pool->GetActivePageCount(), 0u);
	IStaticMesh* b = IStaticMeshPool::AllocMesh();
	EXPECT_EQ(b, a);  // the freed static mesh comes back first
	ASSERT_TRUE(Add(b, 10, 30, 9));
	uint32_t key = 0;
	EXPECT_EQ(pool->GetActivePage(0, &key), page);
	EXPECT_EQ(key, 9u);

	struct
	{
		const char* name;
		uint32_t vertices, primitives;
	} rows[] = {{"10001 vertices", 10001, 3}, {"15003 indices", 30, 5001}, {"indices past 16 bits", 30, 21846}};
	for (const auto& row : rows) {
		IStaticMesh* big = IStaticMeshPool::AllocMesh();
		std::vector<float> v(size_t(row.vertices) * 12, 0.0f);
		std::vector<uint16_t> i(size_t(row.primitives) * 3, 0);
		SMeshRenderData d = {};
		d.vertexCount = row.vertices, d.primitiveCount = row.primitives;
		d.vertexStride = 48, d.vertexFormat = 125;
		d.systemVertices = v.data(), d.systemIndices = i.data();
		d.materialId = 2;
		EXPECT_FALSE(big->AddMeshDesc(&d, nullptr)) << row.name;
		EXPECT_EQ(pool->GetActivePageCount(), 1u) << row.name;
		IStaticMeshPool::FreeMesh(big);
	}
	CAssertWatch watch;
	SMeshRenderData none = {};
	none.vertexStride = 48, none.vertexFormat = 125;
	EXPECT_FALSE(b->AddMeshDesc(&none, nullptr));
	EXPECT_TRUE(watch.Contains("no vertex data")) << watch.Last();
	IStaticMeshPool::FreeMesh(b);
}

TEST_F(StaticMeshPool, MeshesAreWrittenTransformedAndEachPageDrawnOnceByKey)
{
	const int32_t red = AddMaterial("test", 0xFFFF0000), blue = AddMaterial("test", 0xFF0000FF);
	IStaticMesh* a = IStaticMeshPool::AllocMesh();
	IStaticMesh* b = IStaticMeshPool::AllocMesh();
	IStaticMesh* c = IStaticMeshPool::AllocMesh();
	base::_SMatrix world = Translation(100, 0, 0);
	world.m[0][0] = 0, world.m[0][2] = 1, world.m[2][0] = -1, world.m[2][2] = 0;  // a quarter turn about y
	ASSERT_TRUE(Add(a, 3, 3, uint32_t(blue), &world));
	ASSERT_TRUE(Add(b, 3, 3, uint32_t(red)));
	ASSERT_TRUE(Add(c, 9998, 6, uint32_t(blue)));  // too big for the rest of a's page
	ASSERT_EQ(pool->GetActivePageCount(), 3u);
	uint32_t keys[3];
	for (uint32_t i = 0; i < 3; ++i)
		pool->GetActivePage(i, &keys[i]);
	// Pages by key, the newest of a key first.
	const uint32_t lo = uint32_t(std::min(red, blue)), hi = uint32_t(std::max(red, blue));
	EXPECT_EQ(keys[0], lo);
	EXPECT_EQ(keys[2], hi);

	pool->Render();
	ASSERT_EQ(device->draws.size(), 3u);
	for (const auto& draw : device->draws) {
		EXPECT_EQ(draw.type, uint32_t(PRIM_TRIANGLELIST));
		EXPECT_EQ(draw.vertices, IStaticMeshPool::kPageVertices);
	}
	// a's page: vertex 2 at (2, 0, 0) turned to (0, 0, 2) and moved by 100;
	// the normal turned, not moved; the rest copied.
	int checked = 0;
	for (const auto& draw : device->draws) {
		const std::vector<uint8_t>& bytes = BufferBytes(draw.vertexBuffer);
		float v[12];
		std::memcpy(v, bytes.data() + 2 * 48, sizeof v);
		if (draw.primitives != 1 || v[0] == 2.0f)
			continue;
		++checked;
		EXPECT_NEAR(v[0], 100.0f, 1e-5f);
		EXPECT_NEAR(v[2], 2.0f, 1e-5f);
		EXPECT_NEAR(v[3], 0.0f, 1e-5f);
		EXPECT_NEAR(v[5], 1.0f, 1e-5f);
		EXPECT_EQ(v[6], 0.5f);
	}
	EXPECT_EQ(checked, 1);
	EXPECT_EQ(device->draws[0].primitives + device->draws[1].primitives + device->draws[2].primitives, 1u + 1u + 2u);
	IStaticMeshPool::FreeMesh(a);
	IStaticMeshPool::FreeMesh(b);
	IStaticMeshPool::FreeMesh(c);
}

TEST_F(StaticMeshPool, PagesStillInUseGiveTheirBuffersBackWhenThePoolGoes)
{
	IStaticMesh* a = IStaticMeshPool::AllocMesh();
	ASSERT_TRUE(Add(a, 3, 3, 1));
	pool->Render();
	ASSERT_EQ(device->draws.size(), 1u);
	IBrellVertexBuffer* vertices = device->draws[0].vertexBuffer;
	IBrellIndexBuffer* indices = device->draws[0].indexBuffer;
	ASSERT_NE(vertices, nullptr);
	ASSERT_NE(indices, nullptr);
	vertices->AddRef();
	indices->AddRef();
	const int vertexRefs = vertices->GetRefCnt(), indexRefs = indices->GetRefCnt();
	// The mesh is not freed: the pool itself lets go of its page, while the
	// device is still there.
	IStaticMeshPool::deleteSingleton();
	EXPECT_EQ(IStaticMeshPool::Instance(), nullptr);
	EXPECT_EQ(vertices->GetRefCnt(), vertexRefs - 1);
	EXPECT_EQ(indices->GetRefCnt(), indexRefs - 1);
	vertices->Release();
	indices->Release();
}

}  // namespace
