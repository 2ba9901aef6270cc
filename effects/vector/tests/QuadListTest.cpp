// The quad batcher on the recording device: what a frame locks and draws.
#include "effects/testing/RecordingDevice.h"
#include "effects/vector/QuadList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The recording device logs each buffer, lock and draw call as a string, so every test first
// clears the log and then compares what one step of the batcher asked of the device.
class QuadList : public ::testing::Test
{
protected:
	// A material with one entry whose effect code is the four-letter code; the caller releases it.
	IBrellMaterial* Material(const char (&code)[5])
	{
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC(code);
		IBrellMaterial* m = nullptr;
		device.CreateMaterial(&desc, &m);
		return m;
	}
	// One quad: four blank vertices from Reserve, then its indices, which count as two triangles
	// (248 quads give 496).
	template <class V>
	static void Quad(TQuadList<V>& list)
	{
		V* v = list.Reserve();
		for (int i = 0; i < 4; ++i)
			v[i] = V{};
		list.AddQuadIndices();
	}

	effectstest::CRecordingDevice device;
};

}  // namespace

// Begin locks both buffers even when no quad follows, and Flush unlocks them without a draw, so an
// empty frame costs two locks and two unlocks.
TEST_F(QuadList, FlushRightAfterBeginDrawsNothingAndUnlocksBoth)
{
	TQuadList<SScreenVertex> list(kQuadListVertices, kQuadListTriangles, kScreenVertexFormat);
	IBrellMaterial* m = Material("2dvs");
	list.SetMaterial(m);
	device.ClearCalls();
	list.Begin();
	list.Flush();
	EXPECT_EQ(device.Calls(), (std::vector<std::string>{"VertexBuffer::Lock 0 0 2", "IndexBuffer::Lock 0 0 2",
	                                                    "VertexBuffer::Unlock", "IndexBuffer::Unlock"}));
	m->Release();
}

// 248 quads fit the triangle limit and draw nothing. The 249th would pass the limit, so the full
// batch of 496 triangles and 992 vertices is drawn before it is stored, and Flush then draws only
// that last quad.
TEST_F(QuadList, TheQuadPastTheTriangleLimitDrawsTheFullBatchFirst)
{
	device.ClearCalls();
	TQuadList<SSceneVertex> list(kQuadListVertices, kQuadListTriangles, kSceneVertexFormat);
	EXPECT_EQ(device.CallsOf("Create"), (std::vector<std::string>{"CreateVertexBuffer 9 1024 3 0",
	                                                              "CreateIndexBuffer 3 0 3072"}));
	IBrellMaterial* m = Material("2dvs");
	list.SetMaterial(m);
	list.Begin();
	for (int i = 0; i < 248; ++i)
		Quad(list);
	EXPECT_TRUE(device.Draws().empty());
	EXPECT_EQ(list.TriangleCount(), 496);
	Quad(list);  // the 249th
	ASSERT_EQ(device.Draws().size(), 1u);
	EXPECT_EQ(device.Draws()[0].primitives, 496u);
	EXPECT_EQ(device.Draws()[0].vertexCount, 992u);
	list.Flush();
	ASSERT_EQ(device.Draws().size(), 2u);
	EXPECT_EQ(device.Draws()[1].primitives, 2u);
	EXPECT_EQ(device.CallsOf("DrawIndexedPrimitive").back(), "DrawIndexedPrimitive 3 0 4 0 0 2");
	m->Release();
}

// With EMaterialChange::Draw, setting a different material draws the pending quads with the old
// one, and setting the same material makes no device call.
TEST_F(QuadList, TheIndicatorListDrawsAtAMaterialChangeAndGoesOnWithNoOverwrite)
{
	TQuadList<STexturedScreenVertex> list(kQuadListVertices, kQuadListTriangles, kTexturedScreenVertexFormat,
	                                      EMaterialChange::Draw);
	IBrellMaterial* plain = Material("0001");
	IBrellMaterial* textured = Material("0002");
	list.SetMaterial(plain);
	list.Begin();
	Quad(list);
	device.ClearCalls();
	list.SetMaterial(plain);  // the same: nothing
	EXPECT_TRUE(device.Calls().empty());
	list.SetMaterial(textured);
	ASSERT_EQ(device.Draws().size(), 1u);
	EXPECT_EQ(device.Draws()[0].effectCode, MakeFourCC("0001"));
	// The buffers are locked again past the drawn quad rather than from their start, so the quad
	// already drawn keeps its vertices and indices.
	EXPECT_EQ(device.CallsOf("VertexBuffer::Lock"), (std::vector<std::string>{"VertexBuffer::Lock 128 32640 1"}));
	EXPECT_EQ(device.CallsOf("IndexBuffer::Lock"), (std::vector<std::string>{"IndexBuffer::Lock 12 3060 1"}));
	Quad(list);
	list.Flush();
	ASSERT_EQ(device.Draws().size(), 2u);
	EXPECT_EQ(device.Draws()[1].effectCode, MakeFourCC("0002"));
	// The 4 and 6 in this call are the first quad's vertices and indices, which stay in front of
	// the second quad in the same buffers.
	EXPECT_EQ(device.CallsOf("DrawIndexedPrimitive").back(), "DrawIndexedPrimitive 3 4 4 0 6 2");
	plain->Release();
	textured->Release();
}
