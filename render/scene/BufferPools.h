// Pools of device vertex and index buffers lent for reuse: Acquire gives the
// index of the first free entry of the same kind (and vertex format) that is
// large enough, or of a new entry with a new buffer; ReleaseBuffer gives it
// back, and the buffer stays for the next request it fits. Entries are never
// removed before the pool goes; an index outside the pool is reported and
// answered with null or nothing. The scene renderer registers the index pool
// as object 17 and the vertex pool as object 16. Main thread only.
#pragma once

#include "base/Array.h"
#include "base/Com.h"

#include <cstdint>

class IBrellIndexBuffer;
class IBrellVertexBuffer;

// Buffer kinds: dynamic (dynamic, write-only, default pool) and static
// (managed pool); any other kind takes usage and pool 0.
enum EPoolBufferKind : int
{
	PBK_DYNAMIC = 1,
	PBK_STATIC = 2,
};

// The entries both pools keep, in creation order; each holds one reference
// to its buffer.
template <class TBuffer>
class TBufferPoolEntries
{
public:
	TBufferPoolEntries() = default;
	TBufferPoolEntries(const TBufferPoolEntries&) = delete;
	TBufferPoolEntries& operator=(const TBufferPoolEntries&) = delete;
	~TBufferPoolEntries();

	// The first free entry of the kind and format holding at least count,
	// taken; -1 when there is none.
	int64_t Take(int kind, uint32_t format, int count);
	// A new entry in use (the buffer may be null).
	uint32_t Append(TBuffer* buffer, int kind, uint32_t format, int count);
	void Give(uint32_t index);
	TBuffer* Get(uint32_t index);
	uint32_t GetSize() const { return m_Entries.GetSize(); }

private:
	struct SEntry
	{
		TBuffer* buffer;
		uint32_t format;  // vertex format flags; 0 for index buffers
		int count;
		bool inUse;
		int kind;
	};
	bool CheckIndex(uint32_t index) const;

	base::TArray<SEntry> m_Entries;
};

class CVertexBufferPool : public base::IBCom
{
public:
	CVertexBufferPool() = default;
	~CVertexBufferPool() override = default;

	virtual uint32_t Acquire(int kind, uint32_t vertexFormat, int vertexCount);
	virtual void ReleaseBuffer(uint32_t index) { m_Entries.Give(index); }
	// Null for an index outside the pool.
	virtual IBrellVertexBuffer* GetBuffer(uint32_t index) { return m_Entries.Get(index); }

	uint32_t GetEntryCount() const { return m_Entries.GetSize(); }

private:
	TBufferPoolEntries<IBrellVertexBuffer> m_Entries;
};

class CIndexBufferPool : public base::IBCom
{
public:
	CIndexBufferPool() = default;
	~CIndexBufferPool() override = default;

	virtual uint32_t Acquire(int kind, int indexCount);
	// Null for an index outside the pool.
	virtual IBrellIndexBuffer* GetBuffer(uint32_t index) { return m_Entries.Get(index); }
	virtual void ReleaseBuffer(uint32_t index) { m_Entries.Give(index); }

	uint32_t GetEntryCount() const { return m_Entries.GetSize(); }

private:
	TBufferPoolEntries<IBrellIndexBuffer> m_Entries;
};
