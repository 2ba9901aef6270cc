/*
 * Stands in for the scene's billboard renderer, so tests can see what the effects submit without
 * drawing anything. Each call is logged through the call log. Faces are written into a face store
 * allocated up front. BeginBatch and EndBatch bracket the face calls: outside a batch, or once the
 * store is full, a face is refused. Flush empties the frame and, when asked to draw, runs the
 * queued custom objects. In direct-flush mode each closed batch becomes a segment, which Flush and
 * DirectFlushBeginFrame clear.
 */
#include "effects/testing/RecordingBillboardRenderer.h"

#include "render/device/Brell3DHal.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace effectstest {

// The whole face store is allocated here and never resized, so pointers handed out by
// RenderBillboard(depth) stay valid until the next Flush or DirectFlushBeginFrame reuses the
// slots.
CRecordingBillboardRenderer::CRecordingBillboardRenderer(bool directFlush)
    : m_bDirectFlush(directFlush), m_Faces(kMaxRecordedFaces)
{
}

CRecordingBillboardRenderer::~CRecordingBillboardRenderer() = default;

void CRecordingBillboardRenderer::Log(const char* format, ...)
{
	// Skips the formatting when logging is off; lines longer than 511 characters are cut by
	// vsnprintf.
	if (!m_bLogging)
		return;
	char line[512];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof line, format, args);
	va_end(args);
	// Passing the formatted text through "%s" keeps any percent signs in it from being read as
	// format directives a second time.
	m_Log.Log("%s", line);
}

float CRecordingBillboardRenderer::GetDepth(const base::SDVector3D& point)
{
	return GetDepth(base::SVector3D(static_cast<float>(point.x), static_cast<float>(point.y), static_cast<float>(point.z)));
}

float CRecordingBillboardRenderer::GetDepth(const base::SVector3D& point)
{
	base::SVector4D row;
	// The qualified call uses this class's GetDepthRow even in a subclass that overrides it; with
	// no view to be had, every depth is 0.
	if (!CRecordingBillboardRenderer::GetDepthRow(row))
		return 0.0f;
	return DepthUnder(row, point);
}

bool CRecordingBillboardRenderer::GetDepthRow(base::SVector4D& row)
{
	// Within a batch the view of its beginning.
	const base::_SMatrix* view = m_bInBatch ? m_pView : nullptr;
	// Outside a batch, or when no view was captured at BeginBatch, this falls back to the HAL's
	// current view transform.
	if (!view && IBrell3DHal::m_pSingleton)
		view = IBrell3DHal::m_pSingleton->GetTransform(TT_VIEW);
	if (!view)
		return false;
	row = ViewDepthRow(*view);
	return true;
}

bool CRecordingBillboardRenderer::BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face)
{
	// The material id is logged as signed, so 0xFFFFFFFF shows as -1; the texture shows only as
	// present (1) or absent (0).
	Log("BeginBatch %d %d %u", static_cast<int32_t>(materialId), texture ? 1 : 0, static_cast<uint32_t>(face));
	m_bInBatch = true;
	m_pView = IBrell3DHal::m_pSingleton ? IBrell3DHal::m_pSingleton->GetTransform(TT_VIEW) : nullptr;
	m_uMaterial = materialId;
	m_eFace = face;
	// The batch's first face index, which EndBatch turns into a direct-flush segment.
	m_uBatchStart = m_uFaces;
	return true;
}

bool CRecordingBillboardRenderer::EndBatch()
{
	Log("EndBatch");
	// An unmatched EndBatch is still logged, but it reports false and records no segment.
	if (!m_bInBatch)
		return false;
	m_bInBatch = false;
	if (m_bDirectFlush) {
		// Example: a batch that began at face 10 and ends with 14 faces gives the segment {10, 4};
		// a batch with no faces gives a segment of count 0.
		m_Segments.push_back({m_uBatchStart, m_uFaces - m_uBatchStart});
		m_iSegment = static_cast<int>(m_Segments.size()) - 1;
	}
	return true;
}

CRecordingBillboardRenderer::SFace* CRecordingBillboardRenderer::NewFace(float depth, uint32_t vertexCount)
{
	// Same refusal rule as the view-based RenderBillboard. The new face's vertices are zeroed, so
	// the caller fills them in itself.
	if (!m_bInBatch || m_uFaces >= kMaxRecordedFaces)
		return nullptr;
	SFace& face = m_Faces[m_uFaces++];
	face = SFace{m_uMaterial, depth, vertexCount, {}};
	return &face;
}

bool CRecordingBillboardRenderer::RenderBillboard(float depth, const base::_SMatrix& view,
                                                  const base::SVector3D& position, float angle, float size,
                                                  const base::SVector4D& rect, uint32_t colour)
{
	// Checked here as well as in Log, so the eleven-argument formatting is skipped entirely when
	// logging is off.
	if (m_bLogging)
		Log("RenderBillboard %.3f (%.3f %.3f %.3f) %.3f %.3f (%.3f %.3f %.3f %.3f) %08x", depth, position.x, position.y,
		    position.z, angle, size, rect.x, rect.y, rect.z, rect.w, colour);
	if (!m_bInBatch || m_uFaces >= kMaxRecordedFaces)
		return false;
	// The camera's right and up axes in the scene: the view matrix's first
	// two columns, turned by the angle.
	const base::SVector3D right(view.m[0][0], view.m[1][0], view.m[2][0]);
	const base::SVector3D up(view.m[0][1], view.m[1][1], view.m[2][1]);
	const float c = std::cos(angle), s = std::sin(angle);
	// Example: with angle 0 and size 2, r is twice the right axis and u twice the up axis, so the
	// quad is 4 units wide; with angle pi/2, r points up and u points left.
	const base::SVector3D r = (right * c + up * s) * size;
	const base::SVector3D u = (up * c - right * s) * size;
	// The corners run top-left, top-right, bottom-right, bottom-left; the uv table below follows
	// the same order, so rect.x,rect.y lands on the top-left corner.
	const base::SVector3D corners[4] = {position - r + u, position + r + u, position + r - u, position - r - u};
	const float uv[4][2] = {{rect.x, rect.y}, {rect.z, rect.y}, {rect.z, rect.w}, {rect.x, rect.w}};
	SFace& face = m_Faces[m_uFaces++];
	face.material = m_uMaterial;
	face.depth = depth;
	face.vertexCount = 4;
	for (int i = 0; i < 4; ++i)
		face.v[i] = {corners[i].x, corners[i].y, corners[i].z, 0.0f, 0.0f, 0.0f, colour, uv[i][0], uv[i][1]};
	return true;
}

IBrellBillboardRenderer::SBillboardVertex* CRecordingBillboardRenderer::RenderBillboard(float depth)
{
	Log("RenderBillboard %.3f", depth);
	// The batch's face type picks the size: 4 vertices for quads, 3 for anything else.
	SFace* face = NewFace(depth, m_eFace == EBillboardFaceType_Quad ? 4 : 3);
	return face ? face->v : nullptr;
}

bool CRecordingBillboardRenderer::Flush(bool draw)
{
	Log("Flush %d", draw ? 1 : 0);
	std::vector<SCustom> custom;
	// The queue is swapped out before the callbacks run, so a callback that queues another custom
	// object puts it in the next Flush. A non-drawing Flush simply drops the queued objects.
	custom.swap(m_Custom);
	if (draw) {
		// Stable, so objects at equal depth keep the order in which they were submitted.
		std::stable_sort(custom.begin(), custom.end(), [](const SCustom& a, const SCustom& b) { return a.depth > b.depth; });
		for (const SCustom& c : custom)
			if (c.callback)
				c.callback(c.depth, c.first, c.second);
	}
	// Faces and segments are reset whether or not the flush draws.
	m_uFaces = 0;
	m_Segments.clear();
	m_iSegment = -1;
	return true;
}

bool CRecordingBillboardRenderer::RenderCustomObject(float depth, TCustomCallback callback, void* first, void* second)
{
	Log("RenderCustomObject %.3f", depth);
	// Custom objects are refused inside a batch and in direct-flush mode, though the call is still
	// logged.
	if (m_bInBatch || m_bDirectFlush)
		return false;
	m_Custom.push_back({depth, callback, first, second});
	return true;
}

void CRecordingBillboardRenderer::SetSorting(EBillboardSort sort)
{
	Log("SetSorting %u", static_cast<uint32_t>(sort));
	// Only stored for GetSorting; it has no effect on how faces or custom objects are ordered.
	m_eSort = sort;
}

bool CRecordingBillboardRenderer::SetVertexBufferSize(uint32_t count, bool onlyIfNeeded)
{
	Log("SetVertexBufferSize %u %d", count, onlyIfNeeded ? 1 : 0);
	// The request is only logged; GetVertexBufferSize keeps reporting the fixed face limit.
	return true;
}

int CRecordingBillboardRenderer::DirectFlushGetCurrentSegmentID()
{
	Log("DirectFlushGetCurrentSegmentID %d", m_iSegment);
	// Stays -1 until an EndBatch in direct-flush mode, and returns to -1 after Flush or
	// DirectFlushBeginFrame.
	return m_iSegment;
}

void CRecordingBillboardRenderer::DirectFlushBeginFrame()
{
	Log("DirectFlushBeginFrame");
	m_uFaces = 0;
	m_Segments.clear();
	m_iSegment = -1;
}

bool CRecordingBillboardRenderer::DirectFlushRenderSegment(int segment)
{
	Log("DirectFlushRenderSegment %d", segment);
	if (segment < 0 || static_cast<size_t>(segment) >= m_Segments.size())
		return false;
	// Only checks that the segment exists; nothing is drawn.
	return true;
}

}  // namespace effectstest
