// The billboard renderer on the recording device: corners, sorting and
// segments, the material table, custom objects, buffer sizes, direct flush,
// and what it refuses instead of writing.
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "render/device/MaterialManager.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/tests/SceneTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

using namespace scenetest;

namespace {

using Face = IBrellBillboardRenderer::EBillboardFaceType;
using Sort = IBrellBillboardRenderer::EBillboardSort;
// Quad batches take four vertices per billboard and triangle batches three, as the vertex counts
// traced in the tests below show.
constexpr Face kQuadFace = IBrellBillboardRenderer::EBillboardFaceType_Quad;
constexpr Face kTriangle = IBrellBillboardRenderer::EBillboardFaceType_Triangle;

// The fixture registers two materials under different effect codes, then calls device->Forget so
// setup's own device calls are not counted by the tests.
class Billboards : public SceneTest
{
protected:
	// The managers come with the renderer; the billboards tested are the
	// tests' own.
	void SetUp() override
	{
		SceneTest::SetUp();
		material[0] = AddMaterial("bbre");
		material[1] = AddMaterial("bbrx");
		device->Forget();
	}
	// A quad at the depth in a batch of its own.
	void Quad(CBrellBillboardRenderer& b, uint32_t materialId, float depth)
	{
		// Begins a quad batch, writes one billboard at the depth and ends the batch, failing the
		// test at the first refused step.
		ASSERT_TRUE(b.BeginBatch(materialId, nullptr, kQuadFace));
		ASSERT_NE(b.RenderBillboard(depth), nullptr);
		ASSERT_TRUE(b.EndBatch());
	}
	int32_t material[2] = {};
};

// Called back by the flush: the depths in the order drawn.
std::vector<float> g_CustomDepths;
// The custom-object callback records each depth in draw order and, when its first user pointer is
// a counter, counts the call; the second pointer is ignored.
void RecordCustom(float depth, void* first, void*)
{
	g_CustomDepths.push_back(depth);
	if (first)
		++*static_cast<int*>(first);
}

}  // namespace

TEST_F(Billboards, CornersAtAngleZeroAndATinyAngleMirrorLeftToRight)
{
	// An identity view puts the billboard plane in x/y, so with size 2 the corners sit 2 off the
	// centre (10, 20): x is 8 or 12, y is 18 or 22, and z stays 30.
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	base::_SMatrix view;
	base::CBrell3DMath::SetIdentityMatrix(view);  // right (1, 0, 0), up (0, 1, 0)
	const base::SVector3D p(10, 20, 30);
	const base::SVector4D rect = {0.25f, 0.5f, 0.75f};  // w (bottom) is 1
	ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
	ASSERT_TRUE(b.RenderBillboard(1.0f, view, p, 0.0f, 2.0f, rect, 0xFF112233));
	ASSERT_TRUE(b.RenderBillboard(1.0f, view, p, 1e-6f, 2.0f, rect, 0xFF445566));
	// The next face's place, eight vertices on, shows the two quads written.
	IBrellBillboardRenderer::SBillboardVertex* next = b.RenderBillboard(1.0f);
	ASSERT_NE(next, nullptr);
	// Two quads of four vertices each lie just before the probe's place.
	const IBrellBillboardRenderer::SBillboardVertex* quads = next - 8;
	b.EndBatch();
	const float corners0[4][2] = {{8, 22}, {8, 18}, {12, 18}, {12, 22}};  // up-left, down-left, down-right, up-right
	const float uv[4][2] = {{0.25f, 0.5f}, {0.25f, 1.0f}, {0.75f, 1.0f}, {0.75f, 0.5f}};
	for (int k = 0; k < 4; ++k) {
		EXPECT_FLOAT_EQ(quads[k].x, corners0[k][0]) << k;
		EXPECT_FLOAT_EQ(quads[k].y, corners0[k][1]) << k;
		EXPECT_EQ(quads[k].z, 30.0f);
		EXPECT_EQ(quads[k].colour, 0xFF112233u);
		EXPECT_EQ(quads[k].u, uv[k][0]);
		EXPECT_EQ(quads[k].v, uv[k][1]);
		// At a tiny angle each corner lies mirrored in x.
		EXPECT_NEAR(quads[4 + k].x, 20.0f - corners0[k][0], 1e-3f) << k;
		EXPECT_NEAR(quads[4 + k].y, corners0[k][1], 1e-3f) << k;
		EXPECT_EQ(quads[4 + k].u, uv[k][0]);
		EXPECT_EQ(quads[4 + k].colour, 0xFF445566u);
	}
	// Flush(false) discards the queued faces, so nothing is drawn.
	b.Flush(false);
}

TEST_F(Billboards, QuadsInOneCallAreWrittenAsQuadByQuad)
{
	base::_SMatrix view;
	// A tilted view, so the right and up axes the corners are built on are not the world axes.
	base::CBrell3DMath::SetViewMatrix(view, base::SVector3D(3, 4, -10), base::SVector3D(0, 1, 0), base::SVector3D(0, 1, 0));
	// Angles 0, tiny and large; sizes, rectangles and colours of their own.
	std::vector<IBrellBillboardRenderer::SBillboardQuad> quads;
	for (int i = 0; i < 7; ++i) {
		const float f = static_cast<float>(i);
		quads.push_back({f, 2.0f * f, 30.0f - f, 5.0f + f, i % 3 == 0 ? 0.0f : (i % 3 == 1 ? 1e-6f : 2.5f), 0.5f + f,
		                 0.1f * f, 0.2f, 0.1f * f + 0.25f, 0.7f, 0xFF000000u | static_cast<uint32_t>(i)});
	}
	// Writes the seven quads one way, then returns every written vertex (position, low colour
	// byte, uv) followed by each sort entry's depth and first vertex, so the two paths can be
	// compared float for float.
	const auto written = [&](CBrellBillboardRenderer& b, bool oneCall) {
		b.DirectFlushBeginFrame();
		EXPECT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
		if (oneCall) {
			EXPECT_EQ(b.RenderBillboards(view, quads.data(), static_cast<uint32_t>(quads.size())), quads.size());
		} else {
			for (const auto& q : quads) {
				base::SVector4D rect(q.left, q.top, q.right);
				rect.w = q.bottom;
				EXPECT_TRUE(b.RenderBillboard(q.depth, view, base::SVector3D(q.x, q.y, q.z), q.angle, q.size, rect, q.colour));
			}
		}
		// The probe adds an eighth face and sort entry, equally in both renderers, and marks where
		// the written vertices end.
		IBrellBillboardRenderer::SBillboardVertex* next = b.RenderBillboard(1.0f);
		EXPECT_NE(next, nullptr);
		std::vector<float> out;
		for (const IBrellBillboardRenderer::SBillboardVertex* v = next - 4 * quads.size(); v < next; ++v)
			out.insert(out.end(), {v->x, v->y, v->z, static_cast<float>(v->colour & 0xFF), v->u, v->v});
		for (int32_t i = 0; i < b.SortEntries().GetSize(); ++i)
			out.insert(out.end(), {b.SortEntries().GetData()[i].depth, static_cast<float>(b.SortEntries().GetData()[i].firstVertex)});
		b.EndBatch();
		return out;
	};
	for (const bool directFlush : {false, true}) {
		CBrellBillboardRenderer byQuad(100, IBrellBillboardRenderer::EBillboardSort_Depth, directFlush);
		CBrellBillboardRenderer byCall(100, IBrellBillboardRenderer::EBillboardSort_Depth, directFlush);
		const std::vector<float> expected = written(byQuad, false);
		// 7 quads × 4 vertices × 6 floats = 168, plus 8 sort entries × 2 = 16, gives 184.
		EXPECT_EQ(expected.size(), 7u * 4 * 6 + 8 * 2) << directFlush;
		EXPECT_EQ(written(byCall, true), expected) << directFlush;
	}

	CAssertWatch watch;
	// As many as fit, then none; a batch of triangles takes none.
	CBrellBillboardRenderer small(12, IBrellBillboardRenderer::EBillboardSort_None, false);
	ASSERT_TRUE(small.BeginBatch(material[0], nullptr, kQuadFace));
	// Twelve vertices hold three quads, so of five asked only three are written, each with its
	// sort entry.
	EXPECT_EQ(small.RenderBillboards(view, quads.data(), 5), 3u);
	EXPECT_EQ(small.SortEntries().GetSize(), 3);
	EXPECT_EQ(small.RenderBillboards(view, quads.data(), 1), 0u);
	small.EndBatch();
	// Outside a batch the call is refused with the batch assertion; inside a triangle batch it is
	// refused with the face-type assertion.
	EXPECT_EQ(small.RenderBillboards(view, quads.data(), 1), 0u);
	EXPECT_EQ(watch.Last(), "true == this->m_bBeginBatchCalled");
	ASSERT_TRUE(small.BeginBatch(material[0], nullptr, kTriangle));
	EXPECT_EQ(small.RenderBillboards(view, quads.data(), 1), 0u);
	EXPECT_EQ(watch.Last(), "EBillboardFaceType_Quad == m_eCurrentFaceType");
	small.Flush(false);
}

TEST_F(Billboards, AnUnsortedDirectFlushBatchKeepsNoSortEntriesAndDrawsInOrder)
{
	// Direct flush without sorting indexes faces in submission order and keeps no sort entries.
	CBrellBillboardRenderer b(400, IBrellBillboardRenderer::EBillboardSort_None, true);
	b.DirectFlushBeginFrame();
	ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
	b.RenderBillboard(1.0f);
	ASSERT_TRUE(b.EndBatch());
	ASSERT_TRUE(b.BeginBatch(material[1], nullptr, kQuadFace));
	for (float depth : {1.0f, 3.0f, 2.0f})
		ASSERT_NE(b.RenderBillboard(depth), nullptr);
	EXPECT_EQ(b.SortEntries().GetSize(), 0);
	ASSERT_TRUE(b.EndBatch());
	// The first batch was segment 0, so this one is segment 1.
	const int segment = b.DirectFlushGetCurrentSegmentID();
	ASSERT_EQ(segment, 1);
	const CBrellBillboardRenderer::SBillboardSegment s = *b.Segments().ElementAt(segment);
	// Segment 0 used 6 indices for its one quad, so this segment starts at index 6 with 3 × 6 = 18
	// indices; its vertices count from base vertex 4, spanning local 0..11.
	EXPECT_EQ(s.firstIndex, 6u);
	EXPECT_EQ(s.indexCount, 18u);
	EXPECT_EQ(s.lowestVertex, 0u);
	EXPECT_EQ(s.highestVertex, 11u);
	EXPECT_EQ(s.baseVertex, 4u);
	device->Forget();
	ASSERT_TRUE(b.DirectFlushRenderSegment(segment));
	ASSERT_EQ(device->draws.size(), 1u);
	const auto& bytes = BufferBytes(device->draws[0].indexBuffer);
	uint16_t indices[18];
	// Skip the first segment's six 16-bit indices.
	std::memcpy(indices, bytes.data() + 6 * 2, sizeof indices);
	// Each quad q is split into triangles (0, 1, 2) and (0, 2, 3), offset by 4q.
	for (uint16_t q = 0; q < 3; ++q) {
		const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
		for (int k = 0; k < 6; ++k)
			EXPECT_EQ(indices[6 * q + k], 4 * q + expected[k]) << q << " " << k;
	}
}

TEST_F(Billboards, SegmentsFollowTheSortMode)
{
	struct SRow
	{
		Sort sort;
		std::vector<uint32_t> drawnMaterials;  // which of the two, one draw per segment
	};
	// Depths 1..4 with alternating materials, submitted nearest first.
	const std::vector<SRow> rows = {
	    {IBrellBillboardRenderer::EBillboardSort_None, {0, 1, 0, 1}},
	    {IBrellBillboardRenderer::EBillboardSort_Depth, {1, 0, 1, 0}},
	    {IBrellBillboardRenderer::EBillboardSort_Material, {0, 1}},
	};
	// Batches alternate materials at depths 1..4. Unsorted keeps that order with one segment per
	// batch; depth order draws farthest first (4, 3, 2, 1, so materials 1, 0, 1, 0); material
	// order merges them into two draws.
	for (const SRow& row : rows) {
		CBrellBillboardRenderer b(100, row.sort, false);
		for (int i = 0; i < 4; ++i)
			Quad(b, static_cast<uint32_t>(material[i % 2]), static_cast<float>(i + 1));
		EXPECT_EQ(b.Materials().GetSize(), 2);  // batches of one key share its entry
		device->Forget();
		// Segments are emptied by the draw: look at them through the draws.
		ASSERT_TRUE(b.Flush(true));
		ASSERT_EQ(device->draws.size(), row.drawnMaterials.size()) << row.sort;
		IBrellMaterial* m0 = IBrellMaterialManager::m_pSingleton->GetMaterial(material[0]);
		for (size_t i = 0; i < device->draws.size(); ++i) {
			const bool first = device->draws[i].material == m0;
			EXPECT_EQ(first ? 0u : 1u, row.drawnMaterials[i]) << row.sort << " draw " << i;
		}
		m0->Release();
		// Each quad is two triangles: four single-quad draws give 2 primitives each, and two
		// merged draws give 4.
		const uint32_t quadsPerDraw = 4 / static_cast<uint32_t>(row.drawnMaterials.size());
		EXPECT_EQ(device->draws[0].primitives, 2 * quadsPerDraw) << row.sort;
		EXPECT_EQ(device->draws[0].type, static_cast<uint32_t>(PRIM_TRIANGLELIST));
		// The world transform is set once for the run of billboard segments.
		EXPECT_EQ(std::count(device->transforms.begin(), device->transforms.end(), TT_WORLD), 1) << row.sort;
	}
}

TEST_F(Billboards, IndicesOfASegmentCoverItsFacesInSortOrder)
{
	// Triangles at depths 1 and 7 and a quad at 5. Farthest first gives 7, 5, 1, which alternates
	// table entries and so makes three draws.
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kTriangle));
	ASSERT_NE(b.RenderBillboard(1.0f), nullptr);  // vertices 0..2
	ASSERT_NE(b.RenderBillboard(7.0f), nullptr);  // 3..5
	b.EndBatch();
	Quad(b, material[0], 5.0f);  // a quad batch: another table entry, 6..9
	EXPECT_EQ(b.Materials().GetSize(), 2);
	ASSERT_TRUE(b.Flush(true));
	ASSERT_EQ(device->draws.size(), 3u);
	const auto& indices = BufferBytes(device->draws[0].indexBuffer);
	std::vector<uint16_t> all(indices.size() / 2);
	std::memcpy(all.data(), indices.data(), all.size() * 2);
	// The first 12 indices cover the three faces: 3 for each triangle and 6 for the quad's
	// triangles (6, 7, 8) and (6, 8, 9).
	all.resize(12);
	EXPECT_EQ(all, (std::vector<uint16_t>{3, 4, 5, 6, 7, 8, 6, 8, 9, 0, 1, 2}));
	// The quad's draw reads vertices 6..9, starting after the first triangle's 3 indices.
	EXPECT_EQ(device->draws[1].minIndex, 6u);
	EXPECT_EQ(device->draws[1].vertices, 4u);
	EXPECT_EQ(device->draws[1].startIndex, 3u);
	EXPECT_EQ(device->draws[1].primitives, 2u);
}

TEST_F(Billboards, SortsAreStableAndTakeNaNAsZero)
{
	// Custom objects sort by depth like faces: farthest first, NaN placed as if 0, and equal
	// depths kept in submission order.
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float depths[] = {2.0f, nan, 0.0f, 2.0f, -1.0f, nan};
	for (float d : depths)
		ASSERT_TRUE(b.RenderCustomObject(d, &RecordCustom, nullptr, nullptr));
	g_CustomDepths.clear();
	b.Flush(true);
	ASSERT_EQ(g_CustomDepths.size(), 6u);
	// 2, 2, then the zeros in submission order: NaN, 0, NaN; then -1.
	EXPECT_EQ(g_CustomDepths[0], 2.0f);
	EXPECT_EQ(g_CustomDepths[1], 2.0f);
	EXPECT_TRUE(std::isnan(g_CustomDepths[2]));
	EXPECT_EQ(g_CustomDepths[3], 0.0f);
	EXPECT_TRUE(std::isnan(g_CustomDepths[4]));
	EXPECT_EQ(g_CustomDepths[5], -1.0f);
}

TEST_F(Billboards, TheMaterialTableSharesEqualKeysOnly)
{
	// Entries are keyed by material id, texture and face type together; only batches matching in
	// all three share one.
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Material, false);
	IBrellTexture* texture = nullptr;
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, "t"};
	device->CreateTexture(&desc, &texture);
	const struct
	{
		uint32_t id;
		IBrellTexture* texture;
		Face face;
		int32_t entries;  // table size after the batch
	} batches[] = {
	    {7, nullptr, kQuadFace, 1}, {7, nullptr, kQuadFace, 1}, {7, texture, kQuadFace, 2}, {7, texture, kQuadFace, 2},
	    {7, nullptr, kTriangle, 3}, {8, nullptr, kQuadFace, 4},
	};
	for (const auto& batch : batches) {
		ASSERT_TRUE(b.BeginBatch(batch.id, batch.texture, batch.face));
		b.EndBatch();
		EXPECT_EQ(b.Materials().GetSize(), batch.entries);
	}
	CAssertWatch watch;
	// A texture pointer with all bits set is refused at BeginBatch with one report.
	EXPECT_FALSE(b.BeginBatch(7, reinterpret_cast<IBrellTexture*>(-1), kQuadFace));
	EXPECT_EQ(watch.Raised(), 1u);
	b.Flush(false);
	// Flush, even without drawing, empties the table.
	EXPECT_EQ(b.Materials().GetSize(), 0);
	texture->Release();
}

TEST_F(Billboards, AFullTableRefusesInsteadOfWrappingItsIndex)
{
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	int calls = 0;
	// Each custom object here takes a table entry of its own, so kMaxBillboardMaterials of them
	// fill the table.
	for (uint32_t i = 0; i < kMaxBillboardMaterials; ++i)
		ASSERT_TRUE(b.RenderCustomObject(1.0f, &RecordCustom, &calls, nullptr)) << i;
	CAssertWatch watch;
	// The 65536th entry would take index 0 of a 16-bit field: refused.
	int other = 0;
	EXPECT_FALSE(b.RenderCustomObject(2.0f, &RecordCustom, &other, nullptr));
	// A batch needing a new entry is refused too, and both refusals report.
	EXPECT_FALSE(b.BeginBatch(1, nullptr, kQuadFace));
	EXPECT_EQ(watch.Raised(), 2u);
	g_CustomDepths.clear();
	b.Flush(true);
	// Every accepted object is called back once on flush; the refused one never is.
	EXPECT_EQ(calls, static_cast<int>(kMaxBillboardMaterials));
	EXPECT_EQ(other, 0);
}

TEST_F(Billboards, FlushFalseDropsEverythingQueued)
{
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	int calls = 0;
	Quad(b, material[0], 1.0f);
	// A quad and a custom object are queued, and the vertex buffer stays locked until the flush.
	b.RenderCustomObject(2.0f, &RecordCustom, &calls, nullptr);
	EXPECT_TRUE(b.IsVertexBufferLocked());
	EXPECT_TRUE(b.Flush(false));
	EXPECT_EQ(calls, 0);
	EXPECT_TRUE(device->draws.empty());
	EXPECT_FALSE(b.IsVertexBufferLocked());
	EXPECT_EQ(b.SortEntries().GetSize(), 0);
	// The next frame starts at vertex 0 again.
	Quad(b, material[0], 1.0f);
	b.Flush(true);
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].minIndex, 0u);
}

TEST_F(Billboards, RefusedCallsWriteNothing)
{
	CAssertWatch watch;
	{
		// Outside a batch and past the end of the buffer: null.
		CBrellBillboardRenderer b(8, IBrellBillboardRenderer::EBillboardSort_Depth, false);
		// Before any batch the call returns null with the batch assertion.
		EXPECT_EQ(b.RenderBillboard(1.0f), nullptr);
		EXPECT_EQ(watch.Last(), "true == this->m_bBeginBatchCalled");
		ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
		EXPECT_NE(b.RenderBillboard(1.0f), nullptr);
		EXPECT_NE(b.RenderBillboard(1.0f), nullptr);
		// Eight vertices hold two quads, so the third write is refused.
		EXPECT_EQ(b.RenderBillboard(1.0f), nullptr);  // full: 8 vertices
		b.EndBatch();
		// The camera-facing form wants a quad batch.
		ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kTriangle));
		base::_SMatrix view;
		base::CBrell3DMath::SetIdentityMatrix(view);
		EXPECT_FALSE(b.RenderBillboard(1.0f, view, base::SVector3D(0, 0, 0), 0.0f, 1.0f, base::SVector4D(), 0));
		// The refused call added no sort entry; only the two earlier quads remain.
		EXPECT_EQ(b.SortEntries().GetSize(), 2);
		b.EndBatch();
		// Custom is not accepted as a batch face type.
		EXPECT_FALSE(b.BeginBatch(material[0], nullptr, IBrellBillboardRenderer::EBillboardFaceType_Custom));
		b.Flush(false);
	}
	{
		// A buffer that cannot be locked (none was made): no batch.
		device->failBuffers = true;
		// The constructor runs while buffer creation fails, so this renderer has no vertex buffer
		// to lock.
		CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
		device->failBuffers = false;
		watch.Reset();
		EXPECT_FALSE(b.BeginBatch(material[0], nullptr, kQuadFace));
		EXPECT_EQ(watch.Last(), "NULL != this->m_pCurrentLockedVertex");
		EXPECT_EQ(b.RenderBillboard(1.0f), nullptr);
		EXPECT_EQ(b.SortEntries().GetSize(), 0);
	}
	{
		// A segment of a material that does not exist is reported and skipped.
		CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
		// 4711 is never registered as a material, so its segment raises the material report at
		// flush, and only the quad with a real material is drawn.
		Quad(b, 4711, 1.0f);
		Quad(b, material[0], 0.5f);
		watch.Reset();
		b.Flush(true);
		EXPECT_EQ(watch.Last(), "NULL != pMaterial");
		EXPECT_EQ(device->draws.size(), 1u);
	}
}

TEST_F(Billboards, TheDefaultMaterialIsMadeOnFirstUse)
{
	// kBillboardNoMaterial makes the renderer build a default material on first use; over two
	// frames the manager gains just one record.
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	auto* materials = static_cast<CBrellMaterialManager*>(IBrellMaterialManager::m_pSingleton);
	const int32_t before = materials->GetRecordCount();
	for (int frame = 0; frame < 2; ++frame) {
		Quad(b, kBillboardNoMaterial, 1.0f);
		b.Flush(true);
	}
	EXPECT_EQ(materials->GetRecordCount(), before + 1);
	ASSERT_EQ(device->draws.size(), 2u);
	const SMaterialDesc* desc = device->draws[0].material->GetDescPtr();
	// The default material has white ambient, zero diffuse and one entry with the fixture's first
	// effect code.
	EXPECT_EQ(desc->ambient, 0xFFFFFFFFu);
	EXPECT_EQ(desc->diffuse, 0u);
	EXPECT_EQ(desc->entryCount, 1u);
	EXPECT_EQ(desc->entries[0].effectCode, MakeFourCC("bbre"));
}

TEST_F(Billboards, ABatchTextureTakesStageZeroWhileItDraws)
{
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	IBrellTexture* texture = nullptr;
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 2, 2, 1, 0, "swap"};
	device->CreateTexture(&desc, &texture);
	// The batch texture is placed in stage 0 of the material for the draw and cleared afterwards.
	ASSERT_TRUE(b.BeginBatch(material[0], texture, kQuadFace));
	b.RenderBillboard(1.0f);
	b.EndBatch();
	b.Flush(true);
	ASSERT_EQ(device->draws.size(), 1u);
	EXPECT_EQ(device->draws[0].texture0, texture);
	EXPECT_EQ(device->draws[0].material->GetTexture(0, 0), nullptr);  // put back after the draw
	texture->Release();
}

TEST_F(Billboards, VertexBufferSizes)
{
	// Rows run in sequence on one renderer, each starting from the previous size. With
	// onlyIfNeeded, a buffer of 10000 stays for 6000 and 10000 but is rebuilt for 4000 and 9000.
	// Without it, 4000 makes a new buffer even at the same size, while 0 makes none.
	CBrellBillboardRenderer b(10000, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	const struct
	{
		uint32_t count;
		bool onlyIfNeeded;
		uint16_t size;
		int made;  // buffers made by the call
	} rows[] = {{6000, true, 10000, 0}, {10000, true, 10000, 0}, {4000, true, 4000, 1},
	            {4000, false, 4000, 1}, {9000, true, 9000, 1},    {0, false, 0, 0}};
	for (const auto& row : rows) {
		const int made = device->vertexBuffersMade;
		b.SetVertexBufferSize(row.count, row.onlyIfNeeded);
		EXPECT_EQ(b.GetVertexBufferSize(), row.size) << row.count;
		EXPECT_EQ(device->vertexBuffersMade - made, row.made) << row.count;
	}
	b.SetVertexBufferSize(100, false);
	ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
	b.EndBatch();
	CAssertWatch watch;
	// After BeginBatch/EndBatch the buffer stays locked until the flush, so resizing is refused
	// and the size is kept.
	EXPECT_FALSE(b.SetVertexBufferSize(200, false));  // locked
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(b.GetVertexBufferSize(), 100);
	b.Flush(false);
}

TEST_F(Billboards, DirectFlushKeepsSegmentsForItsOwner)
{
	CBrellBillboardRenderer b(400, IBrellBillboardRenderer::EBillboardSort_Depth, true);
	// 400 vertices are 100 quads, hence 600 indices.
	EXPECT_EQ(b.IndexCapacity(), 600u);
	CAssertWatch watch;
	// Both calls are refused in this state, before DirectFlushBeginFrame.
	EXPECT_FALSE(b.BeginBatch(material[0], nullptr, kTriangle));
	EXPECT_FALSE(b.RenderCustomObject(1.0f, &RecordCustom, nullptr, nullptr));
	b.DirectFlushBeginFrame();
	ASSERT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
	b.RenderBillboard(1.0f);
	b.RenderBillboard(3.0f);
	b.EndBatch();
	const int first = b.DirectFlushGetCurrentSegmentID();
	ASSERT_TRUE(b.BeginBatch(material[1], nullptr, kQuadFace));
	b.RenderBillboard(2.0f);
	b.EndBatch();
	const int second = b.DirectFlushGetCurrentSegmentID();
	EXPECT_EQ(first, 0);
	EXPECT_EQ(second, 1);
	EXPECT_TRUE(b.Flush(true));  // draws nothing in this mode
	EXPECT_TRUE(device->draws.empty());
	// A segment draws as often as its owner likes, until the next frame.
	for (int i = 0; i < 2; ++i)
		EXPECT_TRUE(b.DirectFlushRenderSegment(first));
	EXPECT_TRUE(b.DirectFlushRenderSegment(second));
	EXPECT_FALSE(b.DirectFlushRenderSegment(2));
	ASSERT_EQ(device->draws.size(), 3u);
	// The first segment holds two quads, which is four triangles.
	EXPECT_EQ(device->draws[0].primitives, 4u);
	// The second segment's indices start after the first's 12, and its vertices after the first's
	// 8.
	EXPECT_EQ(device->draws[2].startIndex, 12u);
	EXPECT_EQ(device->draws[2].baseVertex, 8u);  // the second batch's indices count from its first vertex
	EXPECT_EQ(device->draws[2].minIndex, 0u);
	// Sorted by depth within the batch: the quad at 3 first.
	const auto& bytes = BufferBytes(device->draws[0].indexBuffer);
	uint16_t six[6];
	std::memcpy(six, bytes.data(), sizeof six);
	// The first index belongs to the quad at depth 3, whose vertices are 4..7.
	EXPECT_EQ(six[0], 4);
	b.DirectFlushBeginFrame();
	// A new frame retires the previous frame's segments.
	EXPECT_FALSE(b.DirectFlushRenderSegment(first));

	CBrellBillboardRenderer normal(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	watch.Reset();
	// Segment IDs exist only in direct-flush mode; the normal renderer returns -1 and reports.
	EXPECT_EQ(normal.DirectFlushGetCurrentSegmentID(), -1);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_FALSE(normal.DrawFlushed());
	EXPECT_TRUE(b.DrawFlushed());
}

TEST_F(Billboards, ADirectFlushBufferReachesPastSixteenBitIndicesBatchByBatch)
{
	// 20,000 quads; a batch's indices count from its own first vertex.
	CBrellBillboardRenderer b(80000, IBrellBillboardRenderer::EBillboardSort_None, true);
	EXPECT_EQ(b.VertexCapacity(), 80000u);
	// The size reads 0xFFFF while the capacity holds all 80000 vertices.
	EXPECT_EQ(b.GetVertexBufferSize(), 0xFFFF);
	b.DirectFlushBeginFrame();
	const auto batch = [&](int quads) {
		EXPECT_TRUE(b.BeginBatch(material[0], nullptr, kQuadFace));
		int made = 0;
		while (made < quads && b.RenderBillboard(1.0f))
			++made;
		b.EndBatch();
		return made;
	};
	// One batch holds what 16-bit indices reach, no more.
	EXPECT_EQ(batch(17000), 16383);
	// 16383 quads are 65532 vertices, the most whole quads a 16-bit index reaches. The 3617 more
	// bring the total to 20000 quads, or 80000 vertices, which fills the buffer.
	EXPECT_EQ(batch(3617), 3617);
	EXPECT_EQ(b.DirectFlushGetCurrentSegmentID(), 1);
	EXPECT_EQ(batch(1), 0);  // the buffer is full
	device->Forget();
	EXPECT_TRUE(b.DirectFlushRenderSegment(0));
	EXPECT_TRUE(b.DirectFlushRenderSegment(1));
	ASSERT_EQ(device->draws.size(), 2u);
	// Each segment's indices count from its own base vertex: 0 for the first and 4 × 16383 = 65532
	// for the second, whose indices begin at 6 × 16383 = 98298.
	EXPECT_EQ(device->draws[0].baseVertex, 0u);
	EXPECT_EQ(device->draws[0].primitives, 2u * 16383u);
	EXPECT_EQ(device->draws[1].baseVertex, 4u * 16383u);
	EXPECT_EQ(device->draws[1].minIndex, 0u);
	EXPECT_EQ(device->draws[1].vertices, 4u * 3617u);
	EXPECT_EQ(device->draws[1].startIndex, 6u * 16383u);
	const auto& bytes = BufferBytes(device->draws[1].indexBuffer);
	uint16_t six[6];
	std::memcpy(six, bytes.data() + size_t{device->draws[1].startIndex} * 2, sizeof six);
	EXPECT_EQ(six[0], 0);
	EXPECT_EQ(six[2], 2);
}

TEST_F(Billboards, GetDepthReadsTheViewTransform)
{
	CBrellBillboardRenderer b(100, IBrellBillboardRenderer::EBillboardSort_Depth, false);
	base::_SMatrix view;
	base::CBrell3DMath::SetViewMatrix(view, base::SVector3D(0, 0, -10), base::SVector3D(0, 0, 0), base::SVector3D(0, 1, 0));
	device->SetTransform(TT_VIEW, &view);
	// Depth is measured along the view direction from the eye at z = -10: the origin is 10 away
	// and (3, 1, 5) is 15, whatever x and y are.
	EXPECT_FLOAT_EQ(b.GetDepth(base::SVector3D(0, 0, 0)), 10.0f);
	EXPECT_FLOAT_EQ(b.GetDepth(base::SVector3D(3, 1, 5)), 15.0f);
	EXPECT_FLOAT_EQ(b.GetDepth(base::SDVector3D{3.0, 1.0, 5.0}), 15.0f);
	// Its row gives the same depth without a device read per point.
	base::SVector4D row;
	ASSERT_TRUE(b.GetDepthRow(row));
	EXPECT_EQ(IBrellBillboardRenderer::DepthUnder(row, base::SVector3D(3, 1, 5)), b.GetDepth(base::SVector3D(3, 1, 5)));
}
