// The shared vertex and index buffer manager: segments of a few large
// buffers for many small static meshes, and a queue of mesh pieces drawn in
// as few indexed calls as possible.
//
// Vertex data lives in managed vertex buffers of one vertex format, index
// data in blocks of system memory that are copied at draw time into one
// dynamic index buffer of kSharedIndexBufferBytes. A buffer appears when an
// allocation finds no room and goes when its last segment is freed; segments
// are handed out first fit and merged with free neighbours when freed. The
// OpenGL device makes one manager (125, 32767, 32767) right after itself and
// deletes it in ReleaseAll and its destructor; the null device has none.
// Requests of 0 bytes or beyond a buffer are reported and refused. Main
// thread only.
#pragma once

#include "base/ValArray.h"

#include <cstdint>

class IBrellIndexBuffer;
class IBrellMaterial;
class IBrellTexture;
class IBrellVertexBuffer;

constexpr uint32_t kSharedIndexBufferBytes = 0x1FFFF;
constexpr uint32_t kSegmentSizeMask = 0x7FFFFFFFu;
constexpr uint32_t kSegmentUsedBit = 0x80000000u;

struct SBufferSegment;

struct SBufferDrawRecord
{
	IBrellMaterial* material;
	IBrellTexture* texture;  // for stage 0 of entry 0, or null
	uint32_t unused;
	SBufferSegment* vertexSegment;
	SBufferSegment* indexSegment;
};

class IVBIBBufferManager
{
public:
	virtual SBufferSegment* AllocateVertices(uint32_t count) = 0;
	virtual bool FreeVertices(SBufferSegment* segment) = 0;
	virtual SBufferSegment* AllocateIndices(uint32_t count) = 0;
	virtual bool FreeIndices(SBufferSegment* segment) = 0;
	// Locks the segment's vertex buffer if needed; null when it did not lock.
	virtual void* GetVertexData(SBufferSegment* segment) = 0;
	virtual void* GetIndexData(SBufferSegment* segment) = 0;
	// The first vertex (or index) of the segment in its buffer.
	virtual uint32_t GetStartIndex(SBufferSegment* segment) = 0;
	virtual void ClearDraws() = 0;
	// Draws the queue sorted by vertex buffer, material and texture, each
	// run in one indexed call (runs that do not fit the shared index buffer
	// in several). The queue stays; ClearDraws empties it.
	virtual void DrawQueued() = 0;
	virtual void AddDraw(const SBufferDrawRecord& record) = 0;
	virtual ~IVBIBBufferManager();
};

class CVBIBBufferManager : public IVBIBBufferManager
{
public:
	// The segments of one buffer.
	class CBuffer
	{
	public:
		explicit CBuffer(uint32_t size);
		virtual ~CBuffer();
		virtual bool Create() = 0;
		virtual void Destroy() = 0;

		// First fit; null when no free segment holds size bytes.
		SBufferSegment* Allocate(uint32_t size, uint32_t alignment);
		void Free(SBufferSegment* segment);

		uint32_t TotalSize() const { return m_uSize; }
		SBufferSegment* FirstSegment() const { return m_pFirst; }
		SBufferSegment* FreeHead() const { return m_pFreeHead; }
		uint32_t FreeCount() const { return m_uFreeCount; }
		uint32_t UsedCount() const { return m_uUsedCount; }

	private:
		void UnlinkFree(SBufferSegment* segment);

		uint32_t m_uSize;
		SBufferSegment* m_pFirst;
		SBufferSegment* m_pFreeHead;
		uint32_t m_uFreeCount = 1;
		uint32_t m_uUsedCount = 0;
	};

	class CGraphicBuffer : public CBuffer
	{
	public:
		using CBuffer::CBuffer;
		virtual void Bind() = 0;
		unsigned char* GetData() const { return m_pData; }
		virtual void Lock() = 0;
		virtual void Unlock() = 0;

	protected:
		unsigned char* m_pData = nullptr;
	};

	class CVertexBuffer : public CGraphicBuffer
	{
	public:
		CVertexBuffer(uint32_t size, uint32_t vertexFormat, uint32_t vertexSize);
		~CVertexBuffer() override;
		bool Create() override;
		void Destroy() override;
		// Unlocks, then binds the buffer as stream 0 with its own stride.
		void Bind() override;
		void Lock() override;
		void Unlock() override;
		bool IsLocked() const { return m_pData != nullptr; }
		IBrellVertexBuffer* Buffer() const { return m_pVertexBuffer; }

	private:
		uint32_t m_uFormat;
		uint32_t m_uVertexSize;
		IBrellVertexBuffer* m_pVertexBuffer = nullptr;
	};

	class CIndexBuffer : public CGraphicBuffer
	{
	public:
		using CGraphicBuffer::CGraphicBuffer;
		~CIndexBuffer() override;
		bool Create() override;
		void Destroy() override;
		void Bind() override {}
		void Lock() override {}
		void Unlock() override {}
	};

	CVBIBBufferManager(uint32_t vertexFormat, uint32_t verticesPerBuffer, uint32_t indicesPerBlock);
	~CVBIBBufferManager() override;

	SBufferSegment* AllocateVertices(uint32_t count) override;
	bool FreeVertices(SBufferSegment* segment) override;
	SBufferSegment* AllocateIndices(uint32_t count) override;
	bool FreeIndices(SBufferSegment* segment) override;
	void* GetVertexData(SBufferSegment* segment) override;
	void* GetIndexData(SBufferSegment* segment) override;
	uint32_t GetStartIndex(SBufferSegment* segment) override;
	void ClearDraws() override { m_Draws.RemoveAll(); }
	void DrawQueued() override;
	void AddDraw(const SBufferDrawRecord& record) override { m_Draws.Add() = record; }

	int32_t VertexBufferCount() const { return m_arrVertexBuffers.GetSize(); }
	int32_t IndexBufferCount() const { return m_arrIndexBuffers.GetSize(); }
	CVertexBuffer* VertexBuffer(int32_t i) const { return *m_arrVertexBuffers.ElementAt(i); }
	CIndexBuffer* IndexBuffer(int32_t i) const { return *m_arrIndexBuffers.ElementAt(i); }
	int32_t QueuedDraws() const { return m_Draws.GetSize(); }

	const uint32_t m_u32VertexBufferFenceSize;
	const uint32_t m_u32IndexBufferFenceSize;

private:
	template <class TBuffer>
	SBufferSegment* Allocate(base::TValArray<TBuffer*>& buffers, uint32_t bytes, uint32_t alignment, uint32_t fence,
	                         const char* fenceCheck);
	template <class TBuffer>
	bool Free(base::TValArray<TBuffer*>& buffers, SBufferSegment* segment, const char* heldCheck);
	void DrawBatch(const SBufferDrawRecord* first, int32_t count, uint32_t indexBytes);

	uint32_t m_uVertexFormat;
	uint32_t m_uVertexSize;
	uint32_t m_uVerticesPerBuffer;
	base::TValArray<CVertexBuffer*> m_arrVertexBuffers;
	base::TValArray<CIndexBuffer*> m_arrIndexBuffers;
	base::TValArray<SBufferDrawRecord> m_Draws;
	IBrellIndexBuffer* m_pIndexBuffer = nullptr;
	uint32_t m_uIndexBufferBytes = kSharedIndexBufferBytes;
	uint32_t m_uWritePosition = 0;
};

// One piece of a buffer; the segments of a buffer tile it without gaps.
struct SBufferSegment
{
	CVBIBBufferManager::CBuffer* owner;
	uint32_t alignment;
	uint32_t m_u32Used;  // bits 0..30: the size in bytes; bit 31: used
	uint32_t offset;
	uint32_t alignedStart;
	SBufferSegment* prev;  // in address order
	SBufferSegment* next;
	SBufferSegment* prevFree;  // in the free list
	SBufferSegment* nextFree;

	uint32_t Size() const { return m_u32Used & kSegmentSizeMask; }
	bool IsUsed() const { return (m_u32Used & kSegmentUsedBit) != 0; }
};
