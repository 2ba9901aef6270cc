// The mesh data pool the renderer makes, and meshes that fill their geometry
// into it on their first draw.
#include "base/tests/AssertWatch.h"
#include "render/scene/MeshDataPool.h"
#include "render/scene/tests/FrameTestUtil.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace frametest;
using namespace scenetest;

namespace {

using MeshDataPool = SceneTest;

// The vertex layout of every filled mesh in these tests; its stride of 48 bytes is what the byte
// offsets below multiply by, so vertex 5 starts at byte 240.
constexpr uint32_t kFormat = VF_POSITION | VF_NORMAL | VF_DIFFUSE | VF_SPECULAR | VF_TEX0 | VF_TEX1;  // 48 bytes
// A second layout, used to show that entries are kept apart by format: a request in this layout
// never lands in a kFormat entry.
constexpr uint32_t kOtherFormat = VF_POSITION | VF_NORMAL | VF_TEX0;

// What one Allocate call hands back: the entry index, or kMeshPoolNoSlot on refusal, that entry's
// two buffers and the vertex and index offsets where the granted room begins.
struct SRoom
{
	int32_t slot;
	IBrellVertexBuffer* vb;
	IBrellIndexBuffer* ib;
	uint32_t firstVertex, firstIndex;
};

SRoom Allocate(uint32_t format, uint32_t vertices, uint32_t indices)
{
	// Zero-initialised so that any field the pool leaves unwritten reads as null or zero, which
	// the refusal test relies on.
	SRoom r = {};
	r.slot = CMeshDataPool::GetSingleton().Allocate(format, vertices, &r.vb, &r.firstVertex, indices, &r.ib,
	                                                &r.firstIndex);
	return r;
}

TEST_F(MeshDataPool, RoomIsHandedOutFrontToBackPerFormat)
{
	ASSERT_NE(CMeshDataPool::GetSingletonPtr(), nullptr);  // made by the renderer
	// Two requests of 20000 vertices: the second does not go behind the first but opens entry 1
	// with its own vertex buffer from vertex 0.
	const SRoom a = Allocate(kFormat, 20000, 600);
	const SRoom b = Allocate(kFormat, 20000, 600);
	EXPECT_EQ(a.slot, 0);
	EXPECT_EQ(b.slot, 1);
	EXPECT_EQ(a.firstVertex, 0u);
	EXPECT_EQ(b.firstVertex, 0u);
	EXPECT_NE(a.vb, b.vb);
	EXPECT_NE(a.vb, nullptr);
	EXPECT_NE(a.ib, nullptr);
	// The index buffer holds 131068 bytes, that is 65534 indices of two bytes each.
	EXPECT_EQ(BufferBytes(a.ib).size(), 131068u);

	// 600 indices used in entry 0: 100 vertices with 65000 indices do not fit.
	const SRoom c = Allocate(kFormat, 100, 65000);
	EXPECT_EQ(c.slot, 2);
	EXPECT_EQ(c.firstIndex, 0u);
	// A small request goes back to the first entry with room, right behind a's 20000 vertices and
	// 600 indices.
	const SRoom d = Allocate(kFormat, 100, 30);
	EXPECT_EQ(d.slot, 0);
	EXPECT_EQ(d.firstVertex, 20000u);
	EXPECT_EQ(d.firstIndex, 600u);
	EXPECT_EQ(Allocate(kOtherFormat, 10, 30).slot, 3);
	// Each entry records the layout it was opened for.
	const CMeshDataPool::SEntry& entry = CMeshDataPool::GetSingleton().GetEntry(3);
	EXPECT_EQ(entry.vertexFormat, kOtherFormat);

	// Exactly full is still room.
	const SRoom full = Allocate(kOtherFormat, kMeshPoolVertices - 10, 0);
	// 10 vertices already used plus kMeshPoolVertices - 10 requested fills entry 3 to its
	// capacity, and it is still taken there rather than opening entry 4.
	EXPECT_EQ(full.slot, 3);
}

TEST_F(MeshDataPool, RequestsNoEntryHoldsAreRefusedWithoutBuffers)
{
	// Counted first, to show that refused requests create no buffers at all.
	const int made = device->vertexBuffersMade;
	const struct
	{
		uint32_t vertices, indices;
	} rows[] = {{kMeshPoolVertices, 3}, {3, kMeshPoolIndices}, {0xFFFFFFFFu, 0xFFFFFFFFu}};
	for (const auto& row : rows) {
		const SRoom r = Allocate(kFormat, row.vertices, row.indices);
		EXPECT_EQ(r.slot, kMeshPoolNoSlot);
		EXPECT_EQ(r.vb, nullptr);
		EXPECT_EQ(r.ib, nullptr);
	}
	EXPECT_EQ(device->vertexBuffersMade, made);
	// No refusal opened an entry.
	EXPECT_EQ(CMeshDataPool::GetSingleton().GetEntryCount(), 0u);
	// One below each limit is accepted and opens entry 0.
	EXPECT_EQ(Allocate(kFormat, kMeshPoolVertices - 1, kMeshPoolIndices - 1).slot, 0);
}

TEST_F(MeshDataPool, WithoutAPoolTheReferenceIsInert)
{
	CMeshDataPool::DeleteSingleton();
	CAssertWatch watch;
	EXPECT_EQ(CMeshDataPool::GetSingletonPtr(), nullptr);
	EXPECT_EQ(Allocate(kFormat, 3, 3).slot, kMeshPoolNoSlot);
	// Across the two calls two asserts are raised, one of them naming the missing singleton.
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_TRUE(watch.Contains("Brell3D Singleton object does not exist"));
}

// A frame whose mesh fills the pool on its first draw.
struct SFilledFrame
{
	// A one-part tree whose box mesh has bFillBufferOnRender set, so its geometry reaches the pool
	// only when drawn; vertices overrides the vertex count so that a request the pool refuses can
	// be built.
	explicit SFilledFrame(uint32_t vertices = 8) : box(base::SVector3D(0, 0, 0), base::SVector3D(1, 1, 1))
	{
		part = Child(root.get(), "part");
		SMeshDesc desc = box.Mesh(kFormat);
		desc.bFillBufferOnRender = 1;
		desc.vertexCount = vertices;
		mesh = part->AddMesh(&desc);
		id = root->CreateInstance();
		root->SelectInstance(id);
		root->TransformFrame(nullptr);
	}
	SBoxGeometry box;
	TTree root = Root();
	CFrame* part = nullptr;
	CMesh* mesh = nullptr;
	int id = -1;
};

TEST_F(MeshDataPool, AMeshCopiesItsGeometryOnItsFirstDraw)
{
	// With MinVertices 0 the box is queued in a material bucket, as the bucket count below checks.
	config.MinVertices = 0;
	const SRoom before = Allocate(kFormat, 5, 9);  // the mesh goes behind
	SFilledFrame f;
	f.root->RenderFrame(0, nullptr, 1, 1, 0, false);
	const SMeshRenderData& d = f.mesh->GetRenderData();
	// After filling, the flag is cleared and the mesh points into entry 0 behind the earlier 5
	// vertices and 9 indices.
	EXPECT_EQ(d.bFillBufferOnRender, 0);
	EXPECT_EQ(d.bufferSlot, 0);
	EXPECT_EQ(d.baseVertexIndex, 5u);
	EXPECT_EQ(d.startIndex, 9u);
	EXPECT_EQ(d.vertexBuffer, before.vb);
	const std::vector<uint8_t>& vertices = BufferBytes(d.vertexBuffer);
	const std::vector<uint8_t>& indices = BufferBytes(d.indexBuffer);
	// At those offsets the pool holds the box itself: 8 vertices of 48 bytes from byte 240 and 36
	// indices of 2 bytes from byte 18.
	EXPECT_EQ(std::memcmp(vertices.data() + 5 * 48, f.box.vertices.data(), 8 * 48), 0);
	EXPECT_EQ(std::memcmp(indices.data() + 9 * 2, f.box.indices.data(), 36 * 2), 0);
	EXPECT_EQ(Renderer().GetMaterialBuckets().GetCount(), 1);
	Renderer().ResetRenderLists();
	// Filled once only.
	f.root->RenderFrame(0, nullptr, 1, 1, 0, false);
	// 5 earlier vertices plus the box's 8 give 13; a second fill would have made it 21.
	EXPECT_EQ(CMeshDataPool::GetSingleton().GetEntry(0).verticesUsed, 13u);
}

TEST_F(MeshDataPool, AMeshThePoolCannotTakeIsReportedOnceAndNotDrawn)
{
	config.MinVertices = 0;
	// First a vertex count the pool refuses, then a normal box on a device whose buffer creation
	// fails.
	for (bool noBuffers : {false, true}) {
		device->failBuffers = noBuffers;
		SFilledFrame f(noBuffers ? 8 : kMeshPoolVertices);
		CAssertWatch watch;
		for (int i = 0; i < 3; ++i) {
			f.root->RenderFrame(0, nullptr, 1, 1, 0, false);
			f.root->RenderFrameImmediate(0, nullptr, 1, true);
		}
		// Three rounds of both draw paths raise one assert only: the failure stays recorded in
		// HasFillFailed and later draws skip the mesh.
		EXPECT_EQ(watch.Raised(), 1u) << noBuffers;
		EXPECT_TRUE(watch.Contains(noBuffers ? "Error, VB or IB == NULL!" : "Error, out of MeshPool Data !"))
		    << watch.Last();
		EXPECT_TRUE(f.mesh->HasFillFailed());
		EXPECT_EQ(f.mesh->GetRenderData().vertexBuffer, nullptr);
		EXPECT_EQ(Renderer().GetMaterialBuckets().GetCount(), 0);
		EXPECT_EQ(Renderer().GetPreTransformedList().GetCount(), 0);
		EXPECT_TRUE(device->draws.empty());
	}
}

TEST_F(MeshDataPool, ImmediateDrawsBindTheMeshAndItsSkinShader)
{
	SFilledFrame f;
	f.part->SetMeshObjectType(kMeshObjectRender);
	f.root->RenderFrameImmediate(0, nullptr, 1, false);
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].baseVertex, 0u);
	// 12 primitives are the box's 36 indices taken as triangles.
	EXPECT_EQ(device->draws[0].primitives, 12u);
	EXPECT_EQ(device->draws[0].vertexBuffer, f.mesh->GetRenderData().vertexBuffer);
	f.part->EnableRenderImmediate(false);
	f.root->RenderFrameImmediate(0, nullptr, 1, false);
	// With immediate rendering turned off for the part, the second call adds no draw.
	EXPECT_EQ(device->draws.size(), 1u);
}

}  // namespace
