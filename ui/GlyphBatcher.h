// The glyph batcher: the quads of a 2D pass, clipped against the clip
// rectangle, collected in one dynamic vertex and index buffer pair and drawn
// with one material whose texture is the font texture.
//
// A pass is begun once (a second Begin changes nothing) and ended by End,
// which draws what the batch holds. The batch is made by the first pass, on
// the glyph page of that pass's effect, and every later pass uses it. A
// batch draws itself before it could overflow: kFlushVertices and
// kFlushTriangles leave room for one quad that clipping grew to
// kMaxClippedVertices. Main thread only.
#pragma once

#include "base/HashMap.h"

#include <cstdint>
#include <vector>

class IBrellIndexBuffer;
class IBrellMaterial;
class IBrellTexture;
class IBrellVertexBuffer;

// A screen vertex of the device's vertex format 42.
struct SVertex2D
{
	float x, y;
	float z, rhw;  // the 2D plane of the scene renderer
	uint32_t diffuse;
	float u, v;
};
static_assert(sizeof(SVertex2D) == 28, "seven 32-bit values a vertex");

constexpr uint32_t kVertexFormat2D = 42;
constexpr uint32_t kBatchVertices = 512;
constexpr uint32_t kBatchIndices = 1536;
constexpr uint32_t kBatchQuads = kBatchIndices / 6;  // 256
constexpr uint32_t kFlushVertices = kBatchVertices - 16;
constexpr uint32_t kFlushTriangles = kBatchQuads - 16;
constexpr int kMaxClippedVertices = 8;
constexpr uint32_t kBatchUsage = 3;  // dynamic, write only
constexpr uint32_t kBatchLockFlags = 2;
constexpr uint32_t kApplyOpaque = 255;
constexpr uint32_t kDefaultPassColour = 0xFFFFFF10;

// The clip rectangle of a batch: points on an edge are inside.
struct SClipRect2D
{
	float left, right, top, bottom;
};

// Clips a convex polygon of n vertices (n <= 4) against the rectangle into
// out (room for kMaxClippedVertices); the vertex count, 0 when fewer than
// three are left. New vertices take the given depth and reciprocal w.
int ClipPolygon(const SVertex2D* in, int n, const SClipRect2D& clip, float z, float rhw, SVertex2D* out);

class CQuadBatch
{
public:
	// The buffers are made on the device; the batch keeps one reference to
	// the material.
	explicit CQuadBatch(IBrellMaterial* material);
	virtual ~CQuadBatch();
	CQuadBatch(const CQuadBatch&) = delete;
	CQuadBatch& operator=(const CQuadBatch&) = delete;

	bool IsValid() const { return m_pVertices && m_pIndices && m_pMaterial; }
	// Locks both buffers for writing and starts empty; a lock that fails
	// (a lost device) leaves the batch unlocked, and quads are dropped.
	void Lock();
	// Unlocks and draws what the batch holds.
	void Flush();
	// Top-left, top-right, bottom-right, bottom-left.
	void AddQuad(const SVertex2D quad[4]);
	void SetClipRect(float left, float top, float right, float bottom);

	bool IsLocked() const { return m_pVertexCursor != nullptr; }
	uint32_t VertexCount() const { return m_uVertexCount; }
	uint32_t TriangleCount() const { return m_uTriangleCount; }
	const SClipRect2D& ClipRect() const { return m_Clip; }

private:
	IBrellVertexBuffer* m_pVertices = nullptr;
	IBrellIndexBuffer* m_pIndices = nullptr;
	IBrellMaterial* m_pMaterial = nullptr;
	uint32_t m_uFirstTriangle = 0;
	uint32_t m_uFirstVertex = 0;
	uint32_t m_uTriangleCount = 0;
	uint32_t m_uVertexCount = 0;
	SVertex2D* m_pVertexCursor = nullptr;
	uint16_t* m_pIndexCursor = nullptr;
	SClipRect2D m_Clip = {-1.0e9f, 1.0e9f, -1.0e9f, 1.0e9f};
};

// One quad batch per effect code, with the material it was made with.
struct CGlyphPage
{
	CQuadBatch* batch = nullptr;
	~CGlyphPage() { delete batch; }
};

class CGlyphBatcher
{
public:
	CGlyphBatcher();
	virtual ~CGlyphBatcher();
	CGlyphBatcher(const CGlyphBatcher&) = delete;
	CGlyphBatcher& operator=(const CGlyphBatcher&) = delete;

	void Begin(uint32_t colour, uint32_t effect);
	void BeginDefault();
	void End();
	void SetColor(uint32_t colour) { m_uColor = colour; }
	uint32_t GetBatchColor() const { return m_uColor; }
	void AddQuad(const SVertex2D quad[4]);
	void SetClipRect(float left, float top, float right, float bottom);

	bool IsPassActive() const { return m_bPassActive; }
	CQuadBatch* ActiveBatch() const { return m_bPassActive ? m_pBatch : nullptr; }
	uint32_t LastEffect() const { return m_uEffect; }

protected:
	CGlyphPage* PageFor(uint32_t effect);

	int m_iPassCount = 0;
	CQuadBatch* m_pBatch = nullptr;
	bool m_bPassActive = false;
	IBrellTexture* m_pTexture = nullptr;
	uint32_t m_uColor = kDefaultPassColour;
	uint32_t m_uEffect = 0;
	base::GenericHashTable<CGlyphPage*, 16> m_Pages;
	std::vector<CGlyphPage*> m_PageList;  // the same pages, deleted without name lookups
};
