#include "effects/testing/RecordingBillboardRenderer.h"

#include "render/device/Brell3DHal.h"
#include "render/device/MaterialManager.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace effectstest {

namespace {

constexpr uint32_t kDrawVertices = 6 * 1024;  // vertices of one draw call

const base::_SMatrix kIdentity = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};

}  // namespace

CRecordingBillboardRenderer::CRecordingBillboardRenderer(bool directFlush)
    : m_bDirectFlush(directFlush), m_Faces(kMaxRecordedFaces)
{
}

CRecordingBillboardRenderer::~CRecordingBillboardRenderer()
{
	if (m_pVertices)
		m_pVertices->Release();
}

void CRecordingBillboardRenderer::Log(const char* format, ...)
{
	if (!m_bLogging)
		return;
	char line[512];
	va_list args;
	va_start(args, format);
	vsnprintf(line, sizeof line, format, args);
	va_end(args);
	m_Log.Log("%s", line);
}

float CRecordingBillboardRenderer::GetDepth(const base::SVector3D& point)
{
	// Within a batch the view of its beginning.
	const base::_SMatrix* view = m_bInBatch ? m_pView : nullptr;
	if (!view && IBrell3DHal::m_pSingleton)
		view = IBrell3DHal::m_pSingleton->GetTransform(TT_VIEW);
	if (!view)
		return 0.0f;
	return point.x * view->m[0][2] + point.y * view->m[1][2] + point.z * view->m[2][2] + view->m[3][2];
}

bool CRecordingBillboardRenderer::BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face)
{
	Log("BeginBatch %d %d %u", static_cast<int32_t>(materialId), texture ? 1 : 0, static_cast<uint32_t>(face));
	m_bInBatch = true;
	m_pView = IBrell3DHal::m_pSingleton ? IBrell3DHal::m_pSingleton->GetTransform(TT_VIEW) : nullptr;
	m_uMaterial = materialId;
	m_eFace = face;
	m_uBatchStart = m_uFaces;
	return true;
}

bool CRecordingBillboardRenderer::EndBatch()
{
	Log("EndBatch");
	if (!m_bInBatch)
		return false;
	m_bInBatch = false;
	if (m_bDirectFlush) {
		m_Segments.push_back({m_uBatchStart, m_uFaces - m_uBatchStart});
		m_iSegment = static_cast<int>(m_Segments.size()) - 1;
	}
	return true;
}

CRecordingBillboardRenderer::SFace* CRecordingBillboardRenderer::NewFace(float depth, uint32_t vertexCount)
{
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
	const base::SVector3D r = (right * c + up * s) * size;
	const base::SVector3D u = (up * c - right * s) * size;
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
	SFace* face = NewFace(depth, m_eFace == EBillboardFaceType_Quad ? 4 : 3);
	return face ? face->v : nullptr;
}

bool CRecordingBillboardRenderer::Flush(bool draw)
{
	Log("Flush %d", draw ? 1 : 0);
	if (draw && m_bDrawing && m_uFaces > 0) {
		std::vector<SFace> sorted(m_Faces.begin(), m_Faces.begin() + m_uFaces);
		if (m_eSort == EBillboardSort_Depth)
			std::stable_sort(sorted.begin(), sorted.end(),
			                 [](const SFace& a, const SFace& b) { return a.depth > b.depth; });
		else if (m_eSort == EBillboardSort_Material)
			std::stable_sort(sorted.begin(), sorted.end(),
			                 [](const SFace& a, const SFace& b) { return a.material < b.material; });
		std::copy(sorted.begin(), sorted.end(), m_Faces.begin());
		Draw(0, m_uFaces);
	}
	m_uFaces = 0;
	m_Segments.clear();
	m_iSegment = -1;
	return true;
}

void CRecordingBillboardRenderer::SetSorting(EBillboardSort sort)
{
	Log("SetSorting %u", static_cast<uint32_t>(sort));
	m_eSort = sort;
}

bool CRecordingBillboardRenderer::SetVertexBufferSize(uint32_t count, bool onlyIfNeeded)
{
	Log("SetVertexBufferSize %u %d", count, onlyIfNeeded ? 1 : 0);
	return true;
}

int CRecordingBillboardRenderer::DirectFlushGetCurrentSegmentID()
{
	Log("DirectFlushGetCurrentSegmentID %d", m_iSegment);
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
	if (m_bDrawing)
		Draw(m_Segments[segment].first, m_Segments[segment].count);
	return true;
}

void CRecordingBillboardRenderer::Draw(uint32_t first, uint32_t count)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	IBrellMaterialManager* materials = IBrellMaterialManager::m_pSingleton;
	if (!device || !materials || count == 0)
		return;
	if (!m_pVertices) {
		const SVertexBufferDesc desc = {kRecordedVertexFormat, kDrawVertices, RU_DYNAMIC | RU_WRITEONLY, TP_DEFAULT, 0};
		device->CreateVertexBuffer(&desc, &m_pVertices);
		if (!m_pVertices)
			return;
	}
	device->SetTransform(TT_WORLD, &kIdentity);
	uint32_t i = first;
	const uint32_t end = first + count;
	while (i < end) {
		// One run of equal material, in draws of at most kDrawVertices.
		const uint32_t material = m_Faces[i].material;
		void* data = nullptr;
		m_pVertices->Lock(0, 0, &data, LF_DISCARD);
		auto* out = static_cast<SBillboardVertex*>(data);
		uint32_t written = 0;
		while (out && i < end && m_Faces[i].material == material && written + 6 <= kDrawVertices) {
			const SFace& f = m_Faces[i++];
			const int order[6] = {0, 1, 2, 0, 2, 3};
			const uint32_t n = f.vertexCount == 4 ? 6 : 3;
			for (uint32_t k = 0; k < n; ++k)
				out[written++] = f.v[order[k]];
			++m_uDrawnFaces;
		}
		m_pVertices->Unlock();
		if (!out)
			return;
		if (IBrellMaterial* m = materials->GetMaterial(static_cast<int32_t>(material))) {
			m->Apply(255);
			m_pVertices->SetStreamSource(0, sizeof(SBillboardVertex));
			device->DrawPrimitive(PRIM_TRIANGLELIST, 0, written / 3);
			m->Release();
		}
	}
}

}  // namespace effectstest
