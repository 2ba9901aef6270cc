// A billboard renderer for the effects tests: every call is logged as one
// line in order ("BeginBatch 3 0 1", "RenderBillboard 12.5 ..."), and the
// faces of the frame are kept: camera-facing quads expanded with the view
// matrix (half-size = size, turned by the angle), loose faces as written.
// In direct-flush mode each batch becomes a segment. With drawing on, a
// drawn segment or a flush draws its faces through the device as triangle
// lists with their batch's material (the material manager's), the world
// transform the identity.
//
// Logging can be switched off (benchmarks). At most kMaxRecordedFaces faces
// a frame; beyond that the renderer answers "full". Main thread only.
#pragma once

#include "effects/testing/CallLog.h"
#include "engine/standins/Scene.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

class IBrellVertexBuffer;

namespace effectstest {

constexpr uint32_t kMaxRecordedFaces = 20000;
constexpr uint32_t kRecordedVertexFormat = 45;  // position, normal, diffuse, one coordinate pair

class CRecordingBillboardRenderer : public IBrellBillboardRenderer
{
public:
	struct SFace
	{
		uint32_t material;
		float depth;
		uint32_t vertexCount;  // 3 or 4
		SBillboardVertex v[4];
	};
	struct SSegment
	{
		uint32_t first;
		uint32_t count;
	};

	explicit CRecordingBillboardRenderer(bool directFlush = false);
	~CRecordingBillboardRenderer() override;

	const std::vector<std::string>& Calls() const { return m_Log.Calls(); }
	std::vector<std::string> CallsOf(const std::string& prefix) const { return m_Log.CallsOf(prefix); }
	void ClearCalls() { m_Log.Clear(); }
	void SetLogging(bool on) { m_bLogging = on; }
	void SetDrawing(bool on) { m_bDrawing = on; }
	// The faces of the frame.
	std::span<const SFace> Faces() const { return {m_Faces.data(), m_uFaces}; }
	const std::vector<SSegment>& Segments() const { return m_Segments; }
	EBillboardSort GetSorting() const { return m_eSort; }
	// Faces drawn through the device since construction.
	uint32_t DrawnFaces() const { return m_uDrawnFaces; }

	float GetDepth(const base::SVector3D& point) override;
	bool BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face) override;
	bool EndBatch() override;
	bool RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position, float angle, float size,
	                     const base::SVector4D& rect, uint32_t colour) override;
	SBillboardVertex* RenderBillboard(float depth) override;
	bool Flush(bool draw) override;
	void SetSorting(EBillboardSort sort) override;
	bool SetVertexBufferSize(uint32_t count, bool onlyIfNeeded) override;
	int DirectFlushGetCurrentSegmentID() override;
	void DirectFlushBeginFrame() override;
	bool DirectFlushRenderSegment(int segment) override;

private:
	void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
	SFace* NewFace(float depth, uint32_t vertexCount);
	// Draws faces [first, first + count) in runs of equal material.
	void Draw(uint32_t first, uint32_t count);

	CCallLog m_Log;
	bool m_bLogging = true;
	bool m_bDrawing = false;
	bool m_bDirectFlush;
	EBillboardSort m_eSort = EBillboardSort_None;
	bool m_bInBatch = false;
	const base::_SMatrix* m_pView = nullptr;
	uint32_t m_uMaterial = 0;
	EBillboardFaceType m_eFace = EBillboardFaceType_Quad;
	uint32_t m_uBatchStart = 0;
	int m_iSegment = -1;
	std::vector<SFace> m_Faces;  // kMaxRecordedFaces, the first m_uFaces in use
	uint32_t m_uFaces = 0;
	std::vector<SSegment> m_Segments;
	uint32_t m_uDrawnFaces = 0;
	IBrellVertexBuffer* m_pVertices = nullptr;
};

}  // namespace effectstest
