// The buffers of the device layer on the OpenGL device: dynamic batching
// with its windows and wraps, the shared buffer manager's segments and
// queued draws, permanent storage and the buffer holders.
#include "base/Brell3DMath.h"
#include "base/tests/AssertWatch.h"
#include "render/device/BufferRef.h"
#include "render/device/DynamicVBIB.h"
#include "render/device/PermanentVBIB.h"
#include "render/device/VBIBBufferManager.h"
#include "render/device/tests/DeviceTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace devicetest;

namespace {

// The vertex size of 20 bytes is what puts a permanent piece of 12 vertices 12 * 20 = 240 bytes
// ahead of the next piece of its group.
constexpr uint32_t kScreen = kColouredFormat;  // 20 bytes
// At 48 bytes a vertex, a manager made for 32767 vertices gets a fence of 32767 * 48 = 1572816
// bytes, and a segment of 100 vertices measures 4800 bytes.
constexpr uint32_t kShared = 125;                          // 48 bytes
// Both effects share this fragment shader, so the colour of a pixel comes only from the vertex
// diffuse.
constexpr const char* kColoured = "in vec4 vDiffuse; void main() { kqFragColor = vDiffuse; }";
// SetUp makes the view and projection transforms identity, so only World can move the positions
// this shader is given.
constexpr const char* kWorldVertex =
    "uniform mat4 World, ViewProj; out vec4 vDiffuse;\n"
    "void main() { gl_Position = kqToGL(ViewProj * (World * vec4(kqPosition.xyz, 1.0))); vDiffuse = kqDiffuse; }";

// Each effect has two materials: the second of each pair differs only in the last MakeMaterial
// argument, which is enough to force a new dynamic batch or a new queued run.
class Buffers : public DeviceTest
{
protected:
	void SetUp() override
	{
		DeviceTest::SetUp();
		// AddEffect returns how many effects were added, so 1 means the shaders compiled before
		// any material is made from them.
		ASSERT_EQ(AddEffect("scrn", OnePassEffect("", kScreenVertex, kColoured)), 1u);
		ASSERT_EQ(AddEffect("wrld", OnePassEffect("", kWorldVertex, kColoured)), 1u);
		base::_SMatrix identity;
		base::CBrell3DMath::SetIdentityMatrix(identity);
		d->SetTransform(TT_VIEW, &identity);
		d->SetTransform(TT_PROJECTION, &identity);
		screen = MakeMaterial("scrn");
		other = MakeMaterial("scrn", nullptr, 0xFFFFFFFE);
		world = MakeMaterial("wrld");
		world2 = MakeMaterial("wrld", nullptr, 0xFFFFFFFE);
	}
	void TearDown() override
	{
		// A failed ASSERT in SetUp returns early and leaves later materials null, so each pointer
		// is checked before release.
		for (IBrellMaterial* m : {screen, other, world, world2})
			if (m)
				m->Release();
		DeviceTest::TearDown();
	}
	IBrellMaterial* screen = nullptr;
	IBrellMaterial* other = nullptr;
	IBrellMaterial* world = nullptr;
	IBrellMaterial* world2 = nullptr;
};

}  // namespace

TEST_F(Buffers, DynamicAllocationsOfOneKeyFormOneBatch)
{
	CDynamicVBIB batch(kScreen, 0, 0);
	// The dynamic buffers exist once a batch object has been made, and the static queries below
	// read that shared state.
	EXPECT_TRUE(CDynamicVBIB::HasBuffers());
	batch.Begin();
	void* vertices = nullptr;
	unsigned short* indices = nullptr;
	ASSERT_TRUE(batch.Allocate(screen, 4, -1, -1, 6, &vertices, &indices, 255, nullptr));
	EXPECT_EQ(CDynamicVBIB::GetCurrentBaseIndex(), 0u);
	ColouredQuad(vertices, 0, 0, 8, 8, 0xFFFF0000);
	// With base index 0 this writes {0, 1, 2, 0, 2, 3} for the first quad.
	CDynamicVBIB::AppendQuadIndices(indices, 1);
	ASSERT_TRUE(batch.Allocate(screen, 4, -1, -1, 6, &vertices, &indices, 255, nullptr));
	// The second allocation has the same material and alpha, so it joins the batch after the first
	// 4 vertices.
	EXPECT_EQ(CDynamicVBIB::GetCurrentBaseIndex(), 4u);
	ColouredQuad(vertices, 8, 0, 16, 8, 0xFF00FF00);
	const unsigned short quad[6] = {0, 1, 2, 0, 2, 3};
	// CopyIndices adds the base index to each copied index, giving {4, 5, 6, 4, 6, 7}, so the last
	// one is 3 + 4 = 7.
	CDynamicVBIB::CopyIndices(indices, quad, 6);
	EXPECT_EQ(indices[5], 7);
	EXPECT_EQ(d->indexedDrawCalls, 0u);  // nothing drawn before the batch ends
	batch.End();
	EXPECT_EQ(d->indexedDrawCalls, 1u);
	// Two quads of two triangles each make 4 primitives in the one call.
	EXPECT_EQ(d->primitiveCount, 4u);
	EXPECT_EQ(Rgb(Pixel(2, 2)), 0xFF0000u);
	EXPECT_EQ(Rgb(Pixel(10, 2)), 0x00FF00u);
	EXPECT_EQ(CDynamicVBIB::VertexPosition(), g_fence_num_vertices);  // the whole window is used up
}

TEST_F(Buffers, AnotherKeyFlushesTheBatchAndTakesTheNextWindow)
{
	CDynamicVBIB batch(kScreen, 0, 0);
	batch.Begin();
	void* v = nullptr;
	unsigned short* i = nullptr;
	batch.Allocate(screen, 4, -1, -1, 6, &v, &i, 255, nullptr);
	ColouredQuad(v, 0, 0, 4, 4, 0xFFFFFFFF);
	CDynamicVBIB::AppendQuadIndices(i, 1);
	batch.Allocate(other, 4, -1, -1, 6, &v, &i, 255, nullptr);
	// A different material ends the key, so the pending quad is drawn before the new allocation is
	// served.
	EXPECT_EQ(d->indexedDrawCalls, 1u);  // the first batch went
	// The new batch takes the next window, which starts one window into each buffer, while the
	// base index counts from that window's start and is 0.
	EXPECT_EQ(CDynamicVBIB::VertexPosition(), g_fence_num_vertices);
	EXPECT_EQ(CDynamicVBIB::IndexPosition(), g_fence_num_indices);
	EXPECT_EQ(CDynamicVBIB::GetCurrentBaseIndex(), 0u);
	ColouredQuad(v, 4, 0, 8, 4, 0xFF0000FF);
	CDynamicVBIB::AppendQuadIndices(i, 1);
	// Another alpha is another batch too.
	batch.Allocate(other, 4, -1, -1, 6, &v, &i, 128, nullptr);
	EXPECT_EQ(d->indexedDrawCalls, 2u);
	ColouredQuad(v, 8, 0, 12, 4, 0xFF00FF00);
	CDynamicVBIB::AppendQuadIndices(i, 1);
	batch.End();
	EXPECT_EQ(d->indexedDrawCalls, 3u);
	EXPECT_EQ(Rgb(Pixel(5, 1)), 0x0000FFu);
	EXPECT_EQ(Rgb(Pixel(9, 1)), 0x00FF00u);
}

TEST_F(Buffers, WindowsWrapEachBufferOnItsOwn)
{
	CDynamicVBIB batch(kScreen, 0, 0);
	batch.Begin();
	std::vector<uint32_t> vertexStarts, indexStarts;
	for (int window = 0; window < 10; ++window) {
		void* v = nullptr;
		unsigned short* i = nullptr;
		ASSERT_TRUE(batch.Allocate(screen, 4, -1, -1, 6, &v, &i, 255, nullptr));
		vertexStarts.push_back(CDynamicVBIB::VertexPosition());
		indexStarts.push_back(CDynamicVBIB::IndexPosition());
		ColouredQuad(v, 0, 0, 1, 1, 0xFFFFFFFF);
		CDynamicVBIB::AppendQuadIndices(i, 1);
		// Each Flush draws the quad and sends the next allocation to the next window, so each pass
		// records one window further on.
		batch.Flush();
	}
	batch.End();
	// Six vertex windows fit (6 x 5461 + 5461 > 32768), eight index windows.
	EXPECT_EQ(vertexStarts, (std::vector<uint32_t>{0, 5461, 10922, 16383, 21844, 27305, 0, 5461, 10922, 16383}));
	// Eight index windows of 4096 fill the 32768 indices exactly, so the ninth starts at 0 again,
	// two passes after the vertex buffer wrapped.
	EXPECT_EQ(indexStarts, (std::vector<uint32_t>{0, 4096, 8192, 12288, 16384, 20480, 24576, 28672, 0, 4096}));
	EXPECT_EQ(d->indexedDrawCalls, 10u);

	// A vertex of another size starts both buffers again at 0.
	CDynamicVBIB wide(VF_POSITIONRHW | VF_DIFFUSE | VF_TEX0, 0, 0);
	batch.Begin();
	void* v = nullptr;
	unsigned short* i = nullptr;
	wide.Allocate(screen, 4, -1, -1, 6, &v, &i, 255, nullptr);
	EXPECT_EQ(CDynamicVBIB::VertexPosition(), 0u);
	EXPECT_EQ(CDynamicVBIB::IndexPosition(), 0u);
	batch.End();
}

TEST_F(Buffers, RequestsBeyondAWindowAreReportedAndRefused)
{
	CDynamicVBIB batch(kScreen, 0, 0);
	CAssertWatch watch;
	batch.Begin();
	// The second Begin raises the assertion with the count 2 but still counts, so two Ends are
	// needed below.
	batch.Begin();
	EXPECT_TRUE(watch.Saw("CDynamicVBIB::Begin\nBeginEndCnt>1 (2)\n(0 0)"));
	// The out pointers start non-null so the test can see a refused Allocate set them to nullptr.
	void* v = reinterpret_cast<void*>(1);
	unsigned short* i = reinterpret_cast<unsigned short*>(1);
	EXPECT_FALSE(batch.Allocate(screen, g_fence_num_vertices + 1, -1, -1, 6, &v, &i, 255, nullptr));
	EXPECT_TRUE(watch.Saw("Error, num vertices above g_fence_num_vertices !"));
	EXPECT_EQ(v, nullptr);
	EXPECT_EQ(i, nullptr);
	EXPECT_FALSE(batch.Allocate(screen, 4, -1, -1, g_fence_num_indices + 1, &v, &i, 255, nullptr));
	EXPECT_TRUE(watch.Saw("Error, num indices above g_fence_num_indices !"));
	// The third argument is beyond kMaxDynamicVertexSize, so this is refused as well.
	EXPECT_FALSE(batch.Allocate(screen, 4, kMaxDynamicVertexSize + 4, -1, 6, &v, &i, 255, nullptr));
	// Refused requests take no room in the window.
	EXPECT_EQ(CDynamicVBIB::UsedVertices(), 0u);
	// Up to a window is served, and what does not fit the window left goes
	// into the next.
	EXPECT_TRUE(batch.Allocate(screen, g_fence_num_vertices, -1, -1, 0, &v, &i, 255, nullptr));
	// A whole window was just used, so this single vertex starts the next window and the used
	// count is 1, not g_fence_num_vertices + 1.
	EXPECT_TRUE(batch.Allocate(screen, 1, -1, -1, 0, &v, &i, 255, nullptr));
	EXPECT_EQ(CDynamicVBIB::UsedVertices(), 1u);
	batch.End();  // the second Begin is still open
	EXPECT_TRUE(watch.Saw("CDynamicVBIB::End BeginEndCnt!=0 (1)"));
	// Reset clears what was seen, so the balancing End is shown to raise nothing.
	watch.Reset();
	batch.End();
	EXPECT_EQ(watch.Raised(), 0u);
}

TEST_F(Buffers, IndexHelpersCountFromTheBaseIndex)
{
	CDynamicVBIB batch(kScreen, 0, 0);
	batch.Begin();
	void* v = nullptr;
	unsigned short* i = nullptr;
	// The first allocation takes vertices 0 to 7, so the second, which asks for 18 indices, gets
	// base index 8.
	batch.Allocate(nullptr, 8, -1, -1, 0, &v, &i, 255, nullptr);
	batch.Allocate(nullptr, 8, -1, -1, 18, &v, &i, 255, nullptr);
	ASSERT_EQ(CDynamicVBIB::GetCurrentBaseIndex(), 8u);
	CDynamicVBIB::AppendQuadIndices(i, 2);
	// Two quads from base 8: the second quad adds 4 to each index of the first.
	EXPECT_EQ(std::vector<unsigned short>(i, i + 12), (std::vector<unsigned short>{8, 9, 10, 8, 10, 11, 12, 13, 14, 12, 14, 15}));
	CDynamicVBIB::AppendTriangleIndices(i + 12, 2);
	// AppendTriangleIndices starts again from the base index, not from where the quad indices
	// stopped: two triangles are 8 to 13 in order.
	EXPECT_EQ(std::vector<unsigned short>(i + 12, i + 18), (std::vector<unsigned short>{8, 9, 10, 11, 12, 13}));
	batch.Flush();
	batch.End();
}

// --- The shared buffer manager ---

TEST_F(Buffers, SegmentsSplitMergeAndFreeTheirBuffers)
{
	CVBIBBufferManager m(kShared, 32767, 32767);
	// The fences are the size in bytes: 32767 vertices * 48 bytes, and 32767 indices * 2 bytes.
	EXPECT_EQ(m.m_u32VertexBufferFenceSize, 1572816u);
	EXPECT_EQ(m.m_u32IndexBufferFenceSize, 65534u);
	SBufferSegment* a = m.AllocateVertices(100);
	SBufferSegment* b = m.AllocateVertices(100);
	ASSERT_TRUE(a && b);
	// Segments of one buffer are cut in order, so b starts right after a's 100 vertices.
	EXPECT_EQ(m.GetStartIndex(b), 100u);
	EXPECT_TRUE(m.FreeVertices(a));
	ASSERT_EQ(m.VertexBufferCount(), 1);
	const CVBIBBufferManager::CBuffer* buffer = m.VertexBuffer(0);
	// The freed front and the unused rest after b are the two free segments.
	EXPECT_EQ(buffer->FreeCount(), 2u);
	EXPECT_EQ(buffer->FirstSegment()->offset, 0u);
	// 100 vertices * 48 bytes: the freed segment keeps a's full size.
	EXPECT_EQ(buffer->FirstSegment()->Size(), 4800u);
	EXPECT_FALSE(buffer->FirstSegment()->IsUsed());
	EXPECT_EQ(buffer->FreeHead(), buffer->FirstSegment());  // freed last, reused first
	// The freed front is found first again.
	SBufferSegment* c = m.AllocateVertices(50);
	// 50 vertices fit the freed front, so c starts at vertex 0 ahead of b.
	EXPECT_EQ(m.GetStartIndex(c), 0u);
	EXPECT_TRUE(m.FreeVertices(c));
	EXPECT_TRUE(m.FreeVertices(b));  // everything merges; the empty buffer goes
	EXPECT_EQ(m.VertexBufferCount(), 0);

	// 32767 vertices fill the first buffer, so the single vertex after it needs a second buffer.
	SBufferSegment* full = m.AllocateVertices(32767);
	SBufferSegment* next = m.AllocateVertices(1);
	EXPECT_EQ(m.VertexBufferCount(), 2);
	EXPECT_EQ(next->owner, m.VertexBuffer(1));
	EXPECT_NE(m.GetVertexData(next), nullptr);
	m.FreeVertices(full);
	m.FreeVertices(next);

	CAssertWatch watch;
	// 32768 vertices are 1572864 bytes, one vertex above the fence: the request is refused before
	// any buffer is made.
	EXPECT_EQ(m.AllocateVertices(32768), nullptr);
	EXPECT_TRUE(watch.Saw("Assertion failed: 'a_u32ByteSize <= this->m_u32VertexBufferFenceSize'."));
	EXPECT_EQ(m.VertexBufferCount(), 0);  // no buffer made for it
	EXPECT_EQ(m.AllocateIndices(0), nullptr);
	EXPECT_TRUE(watch.Saw("Assertion failed: 'a_u32ByteSize != 0'."));
	EXPECT_FALSE(m.FreeVertices(nullptr));
	EXPECT_TRUE(watch.Saw("Assertion failed: 'NULL != a_pBuffer'."));
	// An index segment belongs to an index buffer, so FreeVertices does not find its owner among
	// the vertex buffers and refuses it.
	SBufferSegment* indices = m.AllocateIndices(6);
	EXPECT_FALSE(m.FreeVertices(indices));
	EXPECT_TRUE(watch.Saw("Assertion failed: 'this->m_arrVertexBuffers.GetIndex(a_pVertexBuffer) != -1'."));
	// FreeIndices takes it, and the emptied index buffer is dropped like an empty vertex buffer.
	EXPECT_TRUE(m.FreeIndices(indices));
	EXPECT_EQ(m.IndexBufferCount(), 0);
}

namespace {

// A quad of the shared format at pixels [x0, x1) x [y0, y1) of the 64 x 48
// target, with its indices in an index segment.
void SharedQuad(CVBIBBufferManager& m, SBufferSegment*& vertices, SBufferSegment*& indices, float x0, float y0, float x1,
                float y1, uint32_t colour)
{
	// Allocating both segments here leaves the caller to free them.
	vertices = m.AllocateVertices(4);
	indices = m.AllocateIndices(6);
	BrellVertexPtr v;
	// The stride 48 is the size of a kShared vertex.
	v.LockRaw(m.GetVertexData(vertices), kShared, 48);
	// Maps a pixel to clip space: x 8 of 64 gives 8 / 64 * 2 - 1 = -0.75, and 0 and the full size
	// give -1 and 1.
	auto clip = [](float p, float size) { return p / size * 2.0f - 1.0f; };
	const float corners[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
	for (const auto& c : corners) {
		// y is negated so pixel row 0 lies at the top of the target.
		v.SetPos(clip(c[0], kWidth), -clip(c[1], kHeight), 0.5f);
		v.SetDiffuse(colour);
		++v;
	}
	// Segments share one buffer, so indices must count from the segment's start: the second quad
	// of a buffer starts at 4 and writes {4, 5, 6, 4, 6, 7}. A buffer holds at most 32767
	// vertices, so the start fits 16 bits.
	const auto first = static_cast<unsigned short>(m.GetStartIndex(vertices));
	const unsigned short six[6] = {first, static_cast<unsigned short>(first + 1), static_cast<unsigned short>(first + 2),
	                               first, static_cast<unsigned short>(first + 2), static_cast<unsigned short>(first + 3)};
	memcpy(m.GetIndexData(indices), six, sizeof six);
}

}  // namespace

TEST_F(Buffers, QueuedDrawsRunByBufferMaterialAndTexture)
{
	CVBIBBufferManager m(kShared, 32767, 32767);
	m.DrawQueued();  // nothing queued: nothing drawn
	EXPECT_EQ(d->indexedDrawCalls, 0u);
	SBufferSegment *v[4], *i[4];
	SharedQuad(m, v[0], i[0], 0, 0, 8, 8, 0xFFFF0000);
	SharedQuad(m, v[1], i[1], 8, 0, 16, 8, 0xFF00FF00);
	SharedQuad(m, v[2], i[2], 16, 0, 24, 8, 0xFF0000FF);
	m.AddDraw({world, nullptr, 0, v[0], i[0]});
	m.AddDraw({world, nullptr, 0, v[1], i[1]});
	m.AddDraw({world2, nullptr, 0, v[2], i[2]});
	m.DrawQueued();
	// All three quads share one vertex buffer, so the runs split only where the material changes
	// from world to world2.
	EXPECT_EQ(d->indexedDrawCalls, 2u);  // one run for each material
	EXPECT_EQ(Rgb(Pixel(4, 4)), 0xFF0000u);
	EXPECT_EQ(Rgb(Pixel(12, 4)), 0x00FF00u);
	EXPECT_EQ(Rgb(Pixel(20, 4)), 0x0000FFu);
	EXPECT_EQ(m.QueuedDraws(), 3);  // the queue stays until cleared
	m.ClearDraws();
	// A second vertex buffer is a run of its own.
	SBufferSegment* filler = m.AllocateVertices(32767 - 12);
	SharedQuad(m, v[3], i[3], 24, 0, 32, 8, 0xFFFFFFFF);
	EXPECT_EQ(v[3]->owner, m.VertexBuffer(1));
	// The counter is reset so only the draws of the second queue are counted.
	d->indexedDrawCalls = 0;
	m.AddDraw({world, nullptr, 0, v[3], i[3]});
	m.AddDraw({world, nullptr, 0, v[0], i[0]});
	m.DrawQueued();
	// Same material and texture, but two vertex buffers: two runs.
	EXPECT_EQ(d->indexedDrawCalls, 2u);
	EXPECT_EQ(Rgb(Pixel(28, 4)), 0xFFFFFFu);
	m.ClearDraws();
	for (int k = 0; k < 4; ++k) {
		m.FreeVertices(v[k]);
		m.FreeIndices(i[k]);
	}
	m.FreeVertices(filler);
}

TEST_F(Buffers, RunsLargerThanTheSharedIndexBufferAreSplit)
{
	CVBIBBufferManager m(kShared, 32767, 32767);
	SBufferSegment* v = m.AllocateVertices(3);
	SBufferSegment* blocks[3];
	for (SBufferSegment*& b : blocks) {
		// 32766 indices are 10922 triangles, one index segment a block.
		b = m.AllocateIndices(32766);  // 10922 triangles of the first vertex: nothing to see
		memset(m.GetIndexData(b), 0, 32766 * 2);
		m.AddDraw({world, nullptr, 0, v, b});
	}
	// The watch checks that splitting the long run raises no assertion.
	CAssertWatch watch;
	m.DrawQueued();
	EXPECT_EQ(watch.Raised(), 0u) << watch.Last();
	EXPECT_EQ(d->indexedDrawCalls, 2u);  // 196596 bytes: two runs
	// The split loses no triangles: every one of the three blocks is drawn.
	EXPECT_EQ(d->primitiveCount, 3u * 10922u);
	m.ClearDraws();
	for (SBufferSegment* b : blocks)
		m.FreeIndices(b);
	m.FreeVertices(v);
}

TEST_F(Buffers, ATextureOfARecordTakesStageZeroForItsRunOnly)
{
	CVBIBBufferManager m(kShared, 32767, 32767);
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 1, 1, 1, 0, "run"};
	IBrellTexture *own = nullptr, *run = nullptr;
	d->CreateTexture(&desc, &own);
	d->CreateTexture(&desc, &run);
	// The material's own texture sits on stage 0 before the draw.
	world->SetTexture(0, 0, own);
	own->Release();  // the material holds it alone
	SBufferSegment *v, *i;
	SharedQuad(m, v, i, 0, 0, 4, 4, 0xFFFFFFFF);
	// The record's texture replaces the material's stage 0 texture only while its run is drawn.
	m.AddDraw({world, run, 0, v, i});
	m.DrawQueued();
	// After the draw the material has its own texture back.
	EXPECT_EQ(world->GetTexture(0, 0), own);
	// Unchanged counts on both textures show the draw neither keeps nor drops a reference.
	EXPECT_EQ(own->GetRefCnt(), 1);
	EXPECT_EQ(run->GetRefCnt(), 1);
	m.ClearDraws();
	m.FreeVertices(v);
	m.FreeIndices(i);
	run->Release();
}

// --- Permanent storage ---

TEST_F(Buffers, PermanentPiecesGroupByMaterialTextureAndAlpha)
{
	const STextureDesc desc = {TF_ARGB8888, TP_MANAGED, 1, 1, 1, 0, "t"};
	IBrellTexture* t = nullptr;
	d->CreateTexture(&desc, &t);
	// The store holds 100 vertices, which the refused request below exceeds.
	CPermanentVBIB store(kScreen, 100, 300);
	ASSERT_TRUE(store.IsValid());
	store.BeginUpdate();
	// A handle holds the piece within its group in the high 16 bits and the group in the low 16
	// bits: group 0 piece 0 here.
	EXPECT_EQ(store.Allocate(screen, t, 12, 18, 255), 0x00000000u);
	// Another material opens group 1.
	EXPECT_EQ(store.Allocate(other, nullptr, 4, 6, 255), 0x00000001u);
	// The same material, texture and alpha add piece 1 to group 0.
	EXPECT_EQ(store.Allocate(screen, t, 4, 6, 255), 0x00010000u);
	// 12 + 4 + 4 + 81 = 101 vertices is more than the 100 the store holds.
	EXPECT_EQ(store.Allocate(screen, t, 81, 6, 255), CPermanentVBIB::InvalidHandle);  // 101 vertices
	EXPECT_EQ(store.Allocate(screen, t, 80, 6, 255), 0x00020000u);                    // the totals were kept
	store.EndUpdate();
	ASSERT_EQ(store.GroupCount(), 2);
	// Group 0 holds 12 + 4 + 80 = 96 vertices.
	EXPECT_EQ(store.Group(0)->vertexCount, 96);
	EXPECT_EQ(store.Group(1)->firstVertex, 96);  // after both pieces of the first group
	// Group 0 uses 18 + 6 + 6 = 30 indices, so group 1 starts at index 30.
	EXPECT_EQ(store.Group(1)->firstIndex, 30u);
	// The third piece's vertices follow the first's.
	auto* first = static_cast<unsigned char*>(store.AccessVertices(0x00000000));
	auto* third = static_cast<unsigned char*>(store.AccessVertices(0x00010000));
	EXPECT_EQ(third - first, 12 * 20);
	const unsigned short quad[6] = {0, 1, 2, 0, 2, 3};
	ColouredQuad(store.AccessVertices(0x00010000), 0, 0, 6, 6, 0xFFFF00FF);
	// The quad's indices count from the piece's own first vertex, since the magenta pixel below is
	// only reached through vertices 12 to 15.
	store.CopyIndices(0x00010000, quad);
	// The other pieces get all-zero indices, so their triangles cover nothing and only the magenta
	// quad shows.
	for (int k = 0; k < 3; ++k)
		store.CopyIndices(k == 2 ? 0x00000001 : k == 1 ? 0x00020000 : 0x00000000, std::vector<unsigned short>(18, 0).data());
	store.Draw();
	// Group 0 holds pieces at vertices 0, 12 and 16 yet draws once, its pieces lying one after the
	// other.
	EXPECT_EQ(d->indexedDrawCalls, 2u);  // one draw per group
	EXPECT_EQ(Rgb(Pixel(2, 2)), 0xFF00FFu);
	t->Release();
}

TEST_F(Buffers, PermanentHandlesAndPhasesAreChecked)
{
	CPermanentVBIB store(kScreen, 100, 300);
	CAssertWatch watch;
	store.Draw();  // no groups: only the transform and the buffers
	EXPECT_EQ(d->indexedDrawCalls, 0u);
	// Allocate is refused outside BeginUpdate and returns 0.
	EXPECT_EQ(store.Allocate(screen, nullptr, 4, 6, 255), 0u);
	EXPECT_TRUE(watch.Saw("Assertion failed: 'this->m_bInUpdate == true'."));
	store.BeginUpdate();
	store.Allocate(screen, nullptr, 20, 6, 255);
	store.Allocate(other, nullptr, 4, 6, 255);
	store.EndUpdate();
	const unsigned short six[6] = {0, 1, 2, 0, 2, 3};
	// Handles that name no piece read nothing.
	watch.Reset();
	// Group 0 has only one piece, so piece 5 does not exist.
	EXPECT_EQ(store.AccessVertices(0x00050000), nullptr);
	// Only groups 0 and 1 exist, so group 7 does not.
	EXPECT_EQ(store.AccessVertices(0x00000007), nullptr);
	store.CopyIndices(CPermanentVBIB::InvalidHandle, six);
	EXPECT_TRUE(watch.Saw("Assertion failed: 'this->IsValidIndex( a_iIndex )'."));
	// Each of the three bad handles raises one assertion.
	EXPECT_EQ(watch.Raised(), 3u);
	// A storage that 16-bit positions cannot address is not valid.
	CPermanentVBIB huge(kScreen, kMaxPermanentVertices + 1, 100);
	EXPECT_FALSE(huge.IsValid());
	EXPECT_EQ(huge.Allocate(screen, nullptr, 1, 1, 255), 0u);  // the groups are kept, nothing is drawn
	huge.Draw();
}

// --- Holders ---

TEST_F(Buffers, HoldersOwnOneReference)
{
	CBrellVertexBufferRef empty;
	EXPECT_FALSE(empty.IsInstanceValid());
	// An empty holder refuses every call and returns nullptr or false.
	EXPECT_EQ(empty.Lock({}), nullptr);
	EXPECT_FALSE(empty.Unlock());
	EXPECT_FALSE(empty.SetStreamSource(0, 0));
	CBrellIndexBufferRef noIndices;
	EXPECT_FALSE(noIndices.SetIndices(0));
	// A description the device cannot serve leaves the holder empty.
	EXPECT_FALSE(empty.Create({0, 0, 0, TP_MANAGED, 0}));
	EXPECT_FALSE(noIndices.Create({0, TP_MANAGED, 0}));

	CBrellVertexBufferRef held;
	ASSERT_TRUE(held.Create({kScreen, 4, RU_WRITEONLY, TP_MANAGED, 0}));
	// The vertex holder's Get gives the address of the held pointer, hence the dereference; the
	// index holder's Get below gives the pointer itself.
	IBrellVertexBuffer* buffer = *held.Get();
	EXPECT_EQ(buffer->GetRefCnt(), 1);
	CBrellVertexBufferRef& same = held;
	// Assigning a holder to itself, and setting the buffer it already holds, add no reference.
	held = same;  // itself: kept
	held.Set(buffer);
	EXPECT_EQ(buffer->GetRefCnt(), 1);
	{
		CBrellVertexBufferRef copy(held);
		// Copy construction takes a reference of its own.
		EXPECT_EQ(buffer->GetRefCnt(), 2);
		CBrellVertexBufferRef assigned;
		assigned = copy;
		// Assignment also adds one, and both are released when the block ends.
		EXPECT_EQ(buffer->GetRefCnt(), 3);
	}
	EXPECT_EQ(buffer->GetRefCnt(), 1);
	void* data = held.Lock({0, 20, 0});
	EXPECT_NE(data, nullptr);
	EXPECT_TRUE(held.Unlock());
	// The test takes a reference of its own first, so the buffer lives on after the holder
	// releases its reference.
	buffer->AddRef();
	held.Release();
	EXPECT_FALSE(held.IsInstanceValid());
	EXPECT_EQ(buffer->GetRefCnt(), 1);
	// Set takes a reference, so after the test's Release the holder is the only owner again.
	held.Set(buffer);
	buffer->Release();
	EXPECT_TRUE(held.SetStreamSource(0, 0));  // the device's binding holds one too

	CBrellIndexBufferRef indices;
	ASSERT_TRUE(indices.Create({RU_WRITEONLY, TP_MANAGED, 12}));
	IBrellIndexBuffer* ib = indices.Get();
	indices.Clear();  // forgets without releasing
	EXPECT_FALSE(indices.IsInstanceValid());
	// The count is unchanged, so the only reference now belongs to the test.
	EXPECT_EQ(ib->GetRefCnt(), 1);
	// Set adds the holder's reference, and the Release after it drops the test's.
	indices.Set(ib);
	ib->Release();
	EXPECT_TRUE(indices.SetIndices(0));
}
