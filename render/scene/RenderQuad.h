// The screen quad batcher: screen-space quads of one material collected into
// buffers of its own (dynamic, write-only, default pool: refilled every
// frame) and drawn with one call. A frame is SetMaterial, Begin, any number
// of AddQuad (a full batch is drawn and the buffers relocked), End. Without
// a material End draws nothing and reports it; while the buffers cannot be
// locked (a lost device) quads are not written. Main thread only.
#pragma once

#include "render/device/VertexFormat.h"

#include <cstdint>

class IBrellIndexBuffer;
class IBrellMaterial;
class IBrellVertexBuffer;

class CRenderQuad
{
public:
	CRenderQuad(int capacity, unsigned long vertexFormat);
	CRenderQuad(const CRenderQuad& other);
	CRenderQuad& operator=(const CRenderQuad& other);
	virtual ~CRenderQuad();

	// Takes a reference on the material (null allowed), releases the previous.
	void SetMaterial(IBrellMaterial* material);
	void Begin();
	// Corners in the order given: texture coordinates (s, t) of the four, then
	// their screen positions (x, y); z 0 and reciprocal w 1.
	void AddQuad(float s0, float t0, float s1, float t1, float s2, float t2, float s3, float t3, float x0, float y0,
	             float x1, float y1, float x2, float y2, float x3, float y3);
	// The place of the next quad's four vertices in the buffer's format (null
	// while the buffers are not locked).
	void AddQuad(void** vertices);
	void End();

	int GetQuadCount() const { return m_iQuadCount; }

private:
	void Lock();
	// Makes room for one more quad: a full batch is drawn first. False while
	// nothing is locked.
	bool NextQuad();
	void Retain();

	IBrellVertexBuffer* m_pVertexBuffer = nullptr;
	IBrellIndexBuffer* m_pIndexBuffer = nullptr;
	IBrellMaterial* m_pMaterial = nullptr;
	int m_iCapacity;
	int m_iQuadCount = 0;
	BrellVertexPtr m_Vertex;
	uint16_t* m_pIndex = nullptr;
	uint16_t* m_pIndexStart = nullptr;
};
