// The glyph batcher: the clipper, fans and flushes of the quad batch, and
// the passes with their glyph page.
#include "ui/tests/UiTestUtil.h"

#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <vector>

using namespace uitest;

namespace {

SVertex2D V(float x, float y, uint32_t colour = 0xFFFFFFFF, float u = 0.0f, float v = 0.0f)
{
	return {x, y, 0.5f, 1.0f, colour, u, v};
}

// A quad from (x0, y0) to (x1, y1), top-left first, clockwise.
std::vector<SVertex2D> Quad(float x0, float y0, float x1, float y1, uint32_t left = 0xFFFFFFFF, uint32_t right = 0xFFFFFFFF)
{
	return {V(x0, y0, left, 0, 0), V(x1, y0, right, 1, 0), V(x1, y1, right, 1, 1), V(x0, y1, left, 0, 1)};
}

TEST(ClipPolygon, KeepsDropsOrCutsQuadsAgainstTheRectangle)
{
	const SClipRect2D clip = {10, 100, 20, 80};  // left, right, top, bottom
	struct SRow
	{
		const char* what;
		std::vector<SVertex2D> quad;
		int vertices;
	} rows[] = {
	    {"inside", Quad(20, 30, 40, 50), 4},
	    {"on the edges", Quad(10, 20, 100, 80), 4},
	    {"wholly left", Quad(0, 30, 9, 50), 0},
	    {"wholly below", Quad(20, 81, 40, 90), 0},
	    {"across one corner", Quad(0, 10, 15, 25), 4},  // a rectangle stays one
	    {"across left and right", Quad(0, 30, 110, 50), 4},
	    {"around the rectangle", Quad(0, 0, 200, 200), 4},
	    // A diamond whose corners stick out over all four edges: eight.
	    {"diamond", {V(55, 0), V(120, 50), V(55, 100), V(-10, 50)}, 8},
	    // Its corner clips one vertex off: five.
	    {"a corner cut", {V(20, 30), V(120, 30), V(90, 60), V(20, 60)}, 5},
	};
	for (const SRow& row : rows) {
		SVertex2D out[kMaxClippedVertices];
		const int n = ClipPolygon(row.quad.data(), static_cast<int>(row.quad.size()), clip, 0.25f, 100.0f, out);
		EXPECT_EQ(n, row.vertices) << row.what;
		for (int i = 0; i < n; ++i) {
			EXPECT_GE(out[i].x, clip.left) << row.what;
			EXPECT_LE(out[i].x, clip.right) << row.what;
			EXPECT_GE(out[i].y, clip.top) << row.what;
			EXPECT_LE(out[i].y, clip.bottom) << row.what;
		}
	}
	// A cut interpolates position, texture coordinates and each colour byte
	// (truncated); new vertices lie in the 2D plane given.
	const std::vector<SVertex2D> q = Quad(0, 30, 20, 50, 0x00000000, 0xFFFFFFFF);
	SVertex2D out[kMaxClippedVertices];
	ASSERT_EQ(ClipPolygon(q.data(), 4, clip, 0.25f, 100.0f, out), 4);
	EXPECT_FLOAT_EQ(out[0].x, 10.0f);
	EXPECT_FLOAT_EQ(out[0].u, 0.5f);
	EXPECT_EQ(out[0].diffuse, 0x7F7F7F7Fu);
	EXPECT_FLOAT_EQ(out[0].z, 0.25f);
	EXPECT_FLOAT_EQ(out[0].rhw, 100.0f);
	EXPECT_FLOAT_EQ(out[1].z, 0.5f);  // a vertex kept keeps its own
}

class Batch : public UiTest
{
};

TEST_F(Batch, AQuadAcrossACornerAddsFiveVerticesAndThreeTriangles)
{
	DC().BeginPass();
	CQuadBatch* batch = DC().ActiveBatch();
	ASSERT_NE(batch, nullptr);
	batch->SetClipRect(10, 20, 100, 80);
	const std::vector<SVertex2D> corner = {V(20, 30), V(120, 30), V(90, 60), V(20, 60)};
	DC().AddQuad(corner.data());
	EXPECT_EQ(batch->VertexCount(), 5u);
	EXPECT_EQ(batch->TriangleCount(), 3u);
	DC().AddQuad(Quad(0, 30, 9, 50).data());  // wholly left: nothing
	EXPECT_EQ(batch->VertexCount(), 5u);
	DC().EndPass();
	ASSERT_EQ(Device().draws.size(), 1u);
	const SDraw& draw = Device().draws[0];
	EXPECT_EQ(draw.triangles, 3u);
	EXPECT_EQ(draw.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3, 0, 3, 4}));
	EXPECT_EQ(draw.effect, MakeFourCC("dspn"));
	EXPECT_EQ(draw.texture, Manager().GetFontTexture());
}

TEST_F(Batch, AFullBatchIsDrawnBeforeItCouldOverflow)
{
	const int buffers = Device().vertexBuffers;
	DC().BeginPass();
	for (int i = 0; i < 300; ++i)
		DC().AddQuad(Quad(0, 0, 10, 10).data());
	DC().EndPass();
	// 120 quads reach the 240 triangles that leave room for one clipped quad.
	ASSERT_EQ(Device().draws.size(), 3u);
	EXPECT_EQ(Device().draws[0].vertices.size(), 480u);
	EXPECT_EQ(Device().draws[0].triangles, 240u);
	EXPECT_EQ(Device().draws[2].triangles, 120u);
	EXPECT_EQ(Device().vertexBuffers, buffers + 1);  // one buffer pair for every pass
}

TEST_F(Batch, PassesBeginOnceAndShareTheFirstPassesPage)
{
	EXPECT_EQ(DC().GetPassCount(), 0);
	DC().BeginPassWithEffect(0xFF112233, MakeFourCC("dspn"));
	DC().BeginPassWithEffect(0xFF445566, MakeFourCC("othr"));  // changes nothing, the colour neither
	EXPECT_EQ(DC().GetColor(), 0xFF112233u);
	EXPECT_EQ(DC().GetPassCount(), 1);
	DC().AddQuad(Quad(0, 0, 10, 10).data());
	DC().EndPass();
	DC().BeginPassWithEffect(0xFF445566, MakeFourCC("othr"));
	EXPECT_EQ(DC().GetPassCount(), 2);
	EXPECT_EQ(DC().LastEffect(), MakeFourCC("othr"));
	DC().AddQuad(Quad(0, 0, 10, 10).data());
	DC().EndPass();
	ASSERT_EQ(Device().draws.size(), 2u);
	EXPECT_EQ(Device().draws[1].effect, MakeFourCC("dspn"));
	DC().SetPassCount(7);
	EXPECT_EQ(DC().GetPassCount(), 7);
	// Outside a pass nothing is drawn.
	DC().AddQuad(Quad(0, 0, 10, 10).data());
	DC().EndPass();
	EXPECT_EQ(Device().draws.size(), 2u);
}

TEST_F(Batch, ThePassTakesTheClipRectangleOfTheDrawingContext)
{
	const int clip[4] = {5, 6, 50, 60};
	DC().SetClipRect(clip);  // no pass yet: kept by the context only
	DC().BeginPass();
	const SClipRect2D& c = DC().ActiveBatch()->ClipRect();
	EXPECT_FLOAT_EQ(c.left, 5);
	EXPECT_FLOAT_EQ(c.right, 50);
	EXPECT_FLOAT_EQ(c.top, 6);
	EXPECT_FLOAT_EQ(c.bottom, 60);
	DC().ResetClipRect();
	EXPECT_FLOAT_EQ(DC().ActiveBatch()->ClipRect().right, static_cast<float>(kScreenWidth));
	EXPECT_EQ(DC().GetClipRect()[3], static_cast<int>(kScreenHeight));
	DC().EndPass();
}

TEST_F(Batch, LockedOutBuffersDropQuadsAndAMissingTextureBeginsNoPass)
{
	Device().loseLocks = true;
	DC().BeginPass();
	DC().AddQuad(Quad(0, 0, 10, 10).data());
	EXPECT_FALSE(DC().ActiveBatch()->IsLocked());
	DC().EndPass();
	EXPECT_TRUE(Device().draws.empty());
	Device().loseLocks = false;

	// Without a font texture there is no pass and nothing is drawn.
	Manager().ShutDown();
	ASSERT_EQ(Manager().GetFontTexture(), nullptr);
	DC().BeginPass();
	EXPECT_FALSE(DC().IsPassActive());
	EXPECT_EQ(DC().GetPassCount(), 0);
	DC().AddQuad(Quad(0, 0, 10, 10).data());
	DC().EndPass();
	EXPECT_TRUE(Device().draws.empty());
}

}  // namespace
