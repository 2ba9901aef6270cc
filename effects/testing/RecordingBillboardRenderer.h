// A billboard renderer for the effects tests: every call is logged as one
// line in order ("BeginBatch 3 0 1", "RenderBillboard 12.5 ..."), and the
// faces of the frame are kept: camera-facing quads expanded with the view
// matrix (half-size = size, turned by the angle), loose faces as written.
// In direct-flush mode each batch becomes a segment. Custom objects are kept
// and called, larger depth first, by a drawing Flush. Nothing reaches the
// device: the scene's own renderer (render/scene/) draws.
//
// Logging can be switched off. At most kMaxRecordedFaces faces a frame;
// beyond that the renderer answers "full". Main thread only.
#pragma once

#include "effects/testing/CallLog.h"
#include "render/scene/BillboardRenderer.h"
#include "render/scene/Brell3D.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace effectstest {

constexpr uint32_t kMaxRecordedFaces = 20000;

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
	// The faces of the frame.
	std::span<const SFace> Faces() const { return {m_Faces.data(), m_uFaces}; }
	const std::vector<SSegment>& Segments() const { return m_Segments; }

	float GetDepth(const base::SDVector3D& point) override;
	float GetDepth(const base::SVector3D& point) override;
	bool GetDepthRow(base::SVector4D& row) override;
	bool BeginBatch(uint32_t materialId, IBrellTexture* texture, EBillboardFaceType face) override;
	bool EndBatch() override;
	bool RenderBillboard(float depth, const base::_SMatrix& view, const base::SVector3D& position, float angle, float size,
	                     const base::SVector4D& rect, uint32_t colour) override;
	SBillboardVertex* RenderBillboard(float depth) override;
	bool Flush(bool draw) override;
	bool DrawFlushed() override { return true; }
	bool RenderCustomObject(float depth, TCustomCallback callback, void* first, void* second) override;
	EBillboardSort GetSorting() override { return m_eSort; }
	void SetSorting(EBillboardSort sort) override;
	uint16_t GetVertexBufferSize() override { return static_cast<uint16_t>(kMaxRecordedFaces); }
	bool SetVertexBufferSize(uint32_t count, bool onlyIfNeeded) override;
	int DirectFlushGetCurrentSegmentID() override;
	void DirectFlushBeginFrame() override;
	bool DirectFlushRenderSegment(int segment) override;

private:
	void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
	SFace* NewFace(float depth, uint32_t vertexCount);

	CCallLog m_Log;
	bool m_bLogging = true;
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
	struct SCustom
	{
		float depth;
		TCustomCallback callback;
		void* first;
		void* second;
	};
	std::vector<SCustom> m_Custom;
};

}  // namespace effectstest
