// The billboard renderer: camera-facing quads, loose triangles and custom
// objects (callbacks that draw themselves) collected during a frame, their
// vertices in one dynamic vertex buffer locked once per frame, sorted and
// drawn with one call per run of equal material.
//
// Owners create their own (no singleton): the scene renderer one with depth
// sort through which every transparent mesh is drawn as a custom object, the
// decal manager one with material sort, the particle manager one in direct-
// flush mode, where each batch of quads becomes a segment its owner draws
// later, as often as it likes, until the next DirectFlushBeginFrame. A
// direct-flush buffer may hold more vertices than 16-bit indices reach: each
// segment's indices count from the first vertex of its batch, which the
// segment draws with as its base vertex. A direct-flush batch keeps sort
// entries only when it is depth sorted (the sort mode at BeginBatch).
//
// Per frame: batches (BeginBatch, RenderBillboard(s)..., EndBatch) and custom
// objects outside batches, then Flush, which draws (or, with false, drops
// everything queued, custom objects included) and starts the next frame.
// Sorts are stable; a NaN depth sorts as 0. A frame holds at most
// kMaxBillboardMaterials distinct batch keys and custom objects, the vertex
// buffer at most kMaxBillboardVertices vertices (kMaxDirectFlushVertices in
// direct flush, a batch there at most kMaxBillboardVertices); what does not
// fit is refused (false or null), never written. Main thread only.
#pragma once

#include "base/ValArray.h"
#include "base/Vector3D.h"
#include "render/device/BufferRef.h"

#include <algorithm>
#include <cstdint>

class IBrellTexture;

constexpr uint32_t kMaxBillboardMaterials = 65535;  // entries of a frame's material table
constexpr uint32_t kMaxBillboardVertices = 65535;   // 16-bit indices
constexpr uint32_t kMaxDirectFlushVertices = 4 * 32768;  // batches drawn from a base vertex each
constexpr uint32_t kBillboardVertexFormat = 45;     // position, normal, diffuse, one coordinate pair
constexpr uint32_t kBillboardNoMaterial = 0xFFFFFFFFu;  // the default "bbre" material

class IBrellBillboardRenderer
{
public:
	struct SBillboardVertex
	{
		float x, y, z;
		float nx, ny, nz;  // not written by the renderer
		uint32_t colour;   // ARGB
		float u, v;
	};
	static_assert(sizeof(SBillboardVertex) == 36);

	enum EBillboardSort : uint32_t
	{
		EBillboardSort_None = 0,      // submission order
		EBillboardSort_Depth = 1,     // largest depth first
		EBillboardSort_Material = 2,  // ascending material index
	};
	enum EBillboardFaceType : uint32_t
	{
		EBillboardFaceType_Triangle = 0,  // 3 vertices, 3 indices
		EBillboardFaceType_Quad = 1,      // 4 vertices, 6 indices
		EBillboardFaceType_Custom = 2,    // no vertices
	};
	// A custom object's drawing: (depth, first, second).
	using TCustomCallback = void (*)(float depth, void* first, void* second);
	// One camera-facing quad of RenderBillboards: what RenderBillboard takes.
	struct SBillboardQuad
	{
		float x, y, z;
		float depth;
		float angle;
		float size;
		float left, top, right, bottom;  // texture coordinates
		uint32_t colour;
	};

	virtual ~IBrellBillboardRenderer() = default;

	// The view-space depth of a scene point under the device's view transform.
	virtual float GetDepth(const base::SDVector3D& point) = 0;
	virtual float GetDepth(const base::SVector3D& point) = 0;
	// Material id kBillboardNoMaterial takes the default material; a texture
	// replaces the material's first texture while the batch draws.
	virtual bool BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face) = 0;
	virtual bool EndBatch() = 0;
	// One camera-facing quad of a quad batch; rect is (left, top, right,
	// bottom) in texture coordinates. False when the buffer is full.
	virtual bool RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position, float angle,
	                             float size, const base::SVector4D& rect, uint32_t colour) = 0;
	// Room for one face of the batch's type (3 or 4 vertices), null when full.
	virtual SBillboardVertex* RenderBillboard(float depth) = 0;
	virtual bool Flush(bool draw) = 0;
	virtual bool DrawFlushed() = 0;
	virtual bool RenderCustomObject(float depth, TCustomCallback callback, void* first, void* second) = 0;
	virtual EBillboardSort GetSorting() = 0;
	virtual void SetSorting(EBillboardSort sort) = 0;
	virtual uint16_t GetVertexBufferSize() = 0;
	// With onlyIfNeeded the buffer stays while count <= size <= 2 x count.
	virtual bool SetVertexBufferSize(uint32_t count, bool onlyIfNeeded) = 0;
	virtual int DirectFlushGetCurrentSegmentID() = 0;
	virtual void DirectFlushBeginFrame() = 0;
	virtual bool DirectFlushRenderSegment(int segment) = 0;
	// The two below come after the operations above, which keep their slots.
	// The quads of a quad batch under one view, as RenderBillboard of each in
	// order; the number drawn. By default one RenderBillboard call each.
	virtual uint32_t RenderBillboards(const base::_SMatrix& view, const SBillboardQuad* quads, uint32_t count);
	// The depth of GetDepth as x * row.x + y * row.y + z * row.z + row.w,
	// true when it has that form for every point until the view changes
	// (callers may then skip GetDepth per point). False by default.
	virtual bool GetDepthRow(base::SVector4D& row);

	// The depth row of a view transform (its third column), and a point's
	// depth under a row.
	static base::SVector4D ViewDepthRow(const base::_SMatrix& view)
	{
		base::SVector4D row(view.m[0][2], view.m[1][2], view.m[2][2]);
		row.w = view.m[3][2];
		return row;
	}
	static float DepthUnder(const base::SVector4D& row, const base::SVector3D& point)
	{
		return point.x * row.x + point.y * row.y + point.z * row.z + row.w;
	}
};

class CBrellBillboardRenderer : public IBrellBillboardRenderer
{
public:
	CBrellBillboardRenderer(unsigned long vertexCount, EBillboardSort sort, bool directFlush);
	CBrellBillboardRenderer(const CBrellBillboardRenderer&) = default;
	CBrellBillboardRenderer& operator=(const CBrellBillboardRenderer&) = default;
	~CBrellBillboardRenderer() override;

	float GetDepth(const base::SDVector3D& point) override;
	float GetDepth(const base::SVector3D& point) override;
	bool BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face) override;
	bool EndBatch() override;
	bool RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position, float angle, float size,
	                     const base::SVector4D& rect, uint32_t colour) override;
	SBillboardVertex* RenderBillboard(float depth) override;
	uint32_t RenderBillboards(const base::_SMatrix& view, const SBillboardQuad* quads, uint32_t count) override;
	bool GetDepthRow(base::SVector4D& row) override;
	bool Flush(bool draw) override;
	bool DrawFlushed() override;
	bool RenderCustomObject(float depth, TCustomCallback callback, void* first, void* second) override;
	EBillboardSort GetSorting() override { return m_eSort; }
	void SetSorting(EBillboardSort sort) override { m_eSort = sort; }
	// Saturates at 0xFFFF for a larger direct-flush buffer.
	uint16_t GetVertexBufferSize() override
	{
		return static_cast<uint16_t>(std::min<uint32_t>(m_uVertexCapacity, 0xFFFF));
	}
	uint32_t VertexCapacity() const { return m_uVertexCapacity; }
	bool SetVertexBufferSize(uint32_t count, bool onlyIfNeeded) override;
	int DirectFlushGetCurrentSegmentID() override;
	void DirectFlushBeginFrame() override;
	bool DirectFlushRenderSegment(int segment) override;

	// The key of a batch or a custom object in the frame's material table.
	struct SBillboardMaterial
	{
		uint32_t face;      // EBillboardFaceType
		uint32_t materialId;
		IBrellTexture* texture;
		TCustomCallback callback;
		void* first;
		void* second;
		float depth;
		bool operator==(const SBillboardMaterial&) const = default;
	};
	struct SBillboardSortEntry
	{
		float depth;
		uint16_t firstVertex;  // from the batch's base vertex
		uint16_t material;  // index into the material table
		uint32_t sequence;  // submission order, which keeps the sorts stable
	};
	struct SBillboardSegment
	{
		uint16_t material;
		uint32_t firstIndex;
		uint32_t indexCount;
		uint16_t lowestVertex;   // from baseVertex
		uint16_t highestVertex;
		uint32_t baseVertex;     // the batch's first vertex in direct flush, else 0
	};

	// For tests: the frame's table, sort entries and segments.
	const base::TValArray<SBillboardMaterial>& Materials() const { return m_BillboardMaterials; }
	const base::TValArray<SBillboardSortEntry>& SortEntries() const { return m_SortEntries; }
	const base::TValArray<SBillboardSegment>& Segments() const { return m_Segments; }
	uint32_t IndexCapacity() const { return m_uIndexCapacity; }
	bool IsVertexBufferLocked() const { return m_pCurrentLockedVertex != nullptr; }

protected:
	bool CreateVertexBuffer(uint32_t count);
	void SafeUnlockVertexBuffer();
	void NextFrame();
	int DoDirectFlush();
	void DrawSegments();
	// The table index of the key, -1 when the texture is invalid or the table full.
	int32_t GetOrCreateMaterial(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face);
	void SortEntries(int32_t first, int32_t count);
	// Applies the entry's material (with its texture swapped in) and draws the
	// index range; false when the material does not exist.
	bool DrawRange(const SBillboardMaterial& key, uint32_t base, uint32_t lowest, uint32_t highest, uint32_t firstIndex,
	               uint32_t indexCount);
	void BindBuffers();

	CBrellIndexBufferRef m_pIndexBuffer;
	uint32_t m_uIndexCapacity = 0;
	uint32_t m_uIndicesQueued = 0;
	CBrellVertexBufferRef m_pVertexBuffer;
	uint32_t m_uVertexCapacity = 0;
	SBillboardVertex* m_pCurrentLockedVertex = nullptr;
	base::TValArray<SBillboardMaterial> m_BillboardMaterials;
	base::TValArray<SBillboardSortEntry> m_SortEntries;
	bool m_bBeginBatchCalled = false;
	EBillboardFaceType m_eCurrentFaceType = EBillboardFaceType_Quad;
	uint32_t m_uNextVertex = 0;
	uint32_t m_uBatchBase = 0;  // the current batch's first vertex in direct flush, else 0
	// Whether the batch's faces get sort entries; a direct-flush batch that
	// is not depth sorted draws its quads in order and needs none.
	bool m_bBatchEntries = true;
	uint16_t m_uCurrentMaterial = 0;
	EBillboardSort m_eSort;
	bool m_bDrawOnFlush = true;
	base::TValArray<SBillboardSegment> m_Segments;
	bool m_bDirectFlush;
	uint16_t* m_pLockedIndex = nullptr;
	uint32_t m_uIndicesWritten = 0;
	int m_iCurrentSegment = -1;
	int32_t m_iDefaultMaterial = -1;
	uint32_t m_uSequence = 0;
};
