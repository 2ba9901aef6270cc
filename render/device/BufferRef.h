// Holders of one vertex or index buffer: each owns one reference to the
// buffer it holds and forwards the common calls to it, answering false or
// null while it holds nothing. Main thread only.
#pragma once

#include "render/device/DeviceResources.h"

#include <cstdint>

// A lock of a byte range; three zeros lock the whole buffer.
struct SBufferLockRequest
{
	uint32_t offset = 0;
	uint32_t size = 0;
	uint32_t flags = 0;  // ELockFlags
};

// What both holders share; TBuffer is IBrellVertexBuffer or IBrellIndexBuffer.
template <class TBuffer>
class TBrellBufferRef
{
public:
	TBrellBufferRef() = default;
	explicit TBrellBufferRef(TBuffer* buffer) { Set(buffer); }
	TBrellBufferRef(const TBrellBufferRef& other) { Set(other.m_pBuffer); }
	virtual ~TBrellBufferRef() { ReleaseAndClear(); }

	TBrellBufferRef& operator=(const TBrellBufferRef& other)
	{
		Set(other.m_pBuffer);
		return *this;
	}
	TBrellBufferRef& operator=(TBuffer* buffer)
	{
		Set(buffer);
		return *this;
	}

	// The new buffer gains a reference before the old one loses its, so that
	// setting the held buffer again keeps it.
	void Set(TBuffer* buffer)
	{
		if (buffer)
			buffer->AddRef();
		ReleaseAndClear();
		m_pBuffer = buffer;
	}
	void Release() { ReleaseAndClear(); }
	bool IsInstanceValid() const { return m_pBuffer != nullptr; }

	// The buffer's lock; null when nothing is held.
	void* Lock(const SBufferLockRequest& request)
	{
		void* data = nullptr;
		if (m_pBuffer)
			m_pBuffer->Lock(request.offset, request.size, &data, request.flags);
		return data;
	}
	bool Unlock() { return m_pBuffer && m_pBuffer->Unlock() == 1; }

	// Forgets the buffer without releasing it.
	virtual void Clear() { m_pBuffer = nullptr; }
	virtual void ReleaseAndClear()
	{
		TBuffer* held = m_pBuffer;
		m_pBuffer = nullptr;
		if (held)
			held->Release();
	}

protected:
	TBuffer* m_pBuffer = nullptr;
};

class CBrellVertexBufferRef : public TBrellBufferRef<IBrellVertexBuffer>
{
public:
	using TBrellBufferRef::TBrellBufferRef;
	using TBrellBufferRef::operator=;

	// The address of the held pointer.
	IBrellVertexBuffer* const* Get() const { return &m_pBuffer; }
	// Releases the held buffer and makes a new one; false (holding nothing)
	// when the device made none.
	bool Create(const SVertexBufferDesc& desc);
	bool SetStreamSource(uint32_t stream, uint32_t stride)
	{
		return m_pBuffer && m_pBuffer->SetStreamSource(stream, stride) == 1;
	}
};

class CBrellIndexBufferRef : public TBrellBufferRef<IBrellIndexBuffer>
{
public:
	using TBrellBufferRef::TBrellBufferRef;
	using TBrellBufferRef::operator=;

	IBrellIndexBuffer* Get() const { return m_pBuffer; }
	bool Create(const SIndexBufferDesc& desc);
	bool SetIndices(uint32_t baseVertexIndex) { return m_pBuffer && m_pBuffer->SetIndices(baseVertexIndex) == 1; }
};
