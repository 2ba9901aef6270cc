// The screen quad batcher: one draw per batch, a full batch drawn before the
// next quad, the vertex layout, and no draw without a material.
#include "base/tests/AssertWatch.h"
#include "render/scene/RenderQuad.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace scenetest;

namespace {

// Pretransformed screen positions with rhw plus one texture coordinate pair, matching the six
// floats of SQuadVertex.
constexpr uint32_t kScreenQuadFormat = VF_POSITIONRHW | VF_TEX0;

// Mirror of one vertex in kScreenQuadFormat, used to read vertex buffer bytes back; 24 bytes each.
struct SQuadVertex
{
	float x, y, z, rhw, u, v;
};

class RenderQuad : public SceneTest
{
protected:
	bool MakesRenderer() const override { return false; }
	void SetUp() override
	{
		SceneTest::SetUp();
		SMaterialDesc desc = {};
		desc.entryCount = 1;
		desc.entries[0].effectCode = MakeFourCC("quad");
		device->CreateMaterial(&desc, &material);
	}
	void TearDown() override
	{
		// Releases the material created in SetUp.
		material->Release();
		SceneTest::TearDown();
	}
	void AddCorner(CRenderQuad& q, float x)
	{
		// Texture corners (0,0),(1,0),(1,1),(0,1) are paired with screen corners
		// (x,10),(x+4,10),(x+4,14),(x,14); for x = 0 the third vertex is (4,14) with uv (1,1), as
		// checked below.
		q.AddQuad(0, 0, 1, 0, 1, 1, 0, 1, x, 10, x + 4, 10, x + 4, 14, x, 14);
	}
	IBrellMaterial* material = nullptr;
};

}  // namespace

TEST_F(RenderQuad, ACapacityOfOneDrawsTheFirstQuadBeforeWritingTheSecond)
{
	CRenderQuad q(1, kScreenQuadFormat);
	q.SetMaterial(material);
	q.Begin();
	AddCorner(q, 0);
	EXPECT_TRUE(device->draws.empty());
	// The batch of one is full, so this call draws it before writing the new quad.
	AddCorner(q, 20);
	ASSERT_EQ(device->draws.size(), 1u);
	const auto& vertices = BufferBytes(device->draws[0].vertexBuffer);
	SQuadVertex first;
	std::memcpy(&first, vertices.data(), sizeof first);
	EXPECT_EQ(first.x, 20.0f);  // the buffer holds the second quad now
	q.End();
	ASSERT_EQ(device->draws.size(), 2u);
	for (const auto& d : device->draws) {
		EXPECT_EQ(d.type, static_cast<uint32_t>(PRIM_TRIANGLELIST));
		EXPECT_EQ(d.vertices, 4u);
		EXPECT_EQ(d.primitives, 2u);
		EXPECT_EQ(d.startIndex, 0u);
		EXPECT_EQ(d.material, material);
	}
}

TEST_F(RenderQuad, QuadsAreWrittenInTheBuffersFormat)
{
	CRenderQuad q(4, kScreenQuadFormat);
	q.SetMaterial(material);
	q.Begin();
	AddCorner(q, 0);
	AddCorner(q, 8);
	void* raw = nullptr;
	// This overload hands back the next quad's vertex memory for the caller to fill; only its
	// first vertex is set here.
	q.AddQuad(&raw);
	ASSERT_NE(raw, nullptr);
	auto* own = static_cast<SQuadVertex*>(raw);
	own[0] = {100, 100, 0, 1, 0.5f, 0.5f};
	q.End();
	ASSERT_EQ(device->draws.size(), 1u);
	// Three quads in one batch: 4 vertices and 2 triangles each.
	EXPECT_EQ(device->draws[0].vertices, 12u);
	EXPECT_EQ(device->draws[0].primitives, 6u);
	const auto& bytes = BufferBytes(device->draws[0].vertexBuffer);
	SQuadVertex v[9];
	std::memcpy(v, bytes.data(), sizeof v);
	EXPECT_EQ(v[2].x, 4.0f);
	EXPECT_EQ(v[2].y, 14.0f);
	EXPECT_EQ(v[2].z, 0.0f);
	EXPECT_EQ(v[2].rhw, 1.0f);
	EXPECT_EQ(v[2].u, 1.0f);
	EXPECT_EQ(v[2].v, 1.0f);
	EXPECT_EQ(v[4].x, 8.0f);
	EXPECT_EQ(v[8].x, 100.0f);
	const auto& indexBytes = BufferBytes(device->draws[0].indexBuffer);
	uint16_t indices[18];
	std::memcpy(indices, indexBytes.data(), sizeof indices);
	// Quad k uses indices 4k+0,1,2 and 4k+0,2,3: two triangles sharing the 0-2 diagonal.
	const uint16_t expected[18] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7, 8, 9, 10, 8, 10, 11};
	EXPECT_EQ(std::memcmp(indices, expected, sizeof indices), 0);
}

TEST_F(RenderQuad, EndDrawsNothingEmptyAndNothingWithoutAMaterial)
{
	CRenderQuad q(2, kScreenQuadFormat);
	q.Begin();
	q.End();  // empty: only unlocks
	CAssertWatch watch;
	EXPECT_EQ(watch.Raised(), 0u);
	q.Begin();
	AddCorner(q, 0);
	// A quad without a material draws nothing and raises one assert.
	q.End();
	EXPECT_TRUE(device->draws.empty());
	EXPECT_EQ(watch.Raised(), 1u);
	// A copy shares the buffers and takes its own reference on the material
	// (the device keeps one on the material it applied last).
	const int references = material->GetRefCnt();
	q.SetMaterial(material);
	{
		// The copy draws once with q's material, then releases its own reference when the scope
		// ends.
		CRenderQuad copy(q);
		copy.Begin();
		AddCorner(copy, 0);
		copy.End();
	}
	EXPECT_EQ(device->draws.size(), 1u);
	q.SetMaterial(nullptr);
	// The count was taken before q held the material; q, the copy and the device each add one, the
	// copy and q give theirs back, leaving the device's one extra.
	EXPECT_EQ(material->GetRefCnt(), references + 1);
}
