// Heapwarden: the pooled memory manager of the engine, Bundlo and the launchers.
//
// Small blocks come from size-class pools carved out of large chunks; larger
// blocks and the plain Alloc/Calloc blocks go to malloc. Every block carries a
// small header, so each release accepts the blocks of its allocation pair and
// the counters know every block's size. The global operator new and delete
// route through AllocPooled/FreePooled in normal builds. Sanitizer builds
// (HEAPWARDEN_PASSTHROUGH) hand every call straight to malloc so that the
// sanitizer sees each block.
//
// Thread safety: every operation may be called from any thread. The manager is
// usable before any static constructor has run.
#pragma once

#include <cstdint>

#define HEAPWARDEN_API __attribute__((visibility("default")))

namespace memory {

// Counters, in the word order callers read them. Words not named are kept 0.
struct SMemoryStatus
{
	uint32_t dwReserved0;
	uint32_t dwBlocksInUse;
	uint32_t dwAllocations;        // 2: allocations of any kind
	uint32_t dwFrees;              // 3: frees of any kind
	uint32_t dwPooledAllocations;  // 4
	uint32_t dwSystemAllocations;  // 5
	uint32_t dwPooledFrees;        // 6
	uint32_t dwSystemFrees;        // 7
	uint32_t dwBytesAllocated;     // 8: bytes held by callers now
	uint32_t dwReserved9;
	uint32_t dwPooledBytes;        // 10: bytes held by callers in pooled blocks
	uint32_t dwSystemBytes;        // 11: bytes held by callers in system blocks
	uint32_t dwReserved12;
	uint32_t dwReserved13;
	uint32_t dwPoolReservedBytes;  // 14: bytes the pools took from the system
	uint32_t dwReserved15;
};
static_assert(sizeof(SMemoryStatus) == 64);

// Phases of the process kept in the state word.
enum EMemoryState : uint32_t
{
	MEMSTATE_STARTING = 0,
	MEMSTATE_RUNNING  = 3,  // the launcher enters its frame loop
	MEMSTATE_QUITTING = 4,  // the message pump saw the quit message
	MEMSTATE_ENDED    = 5,  // the launcher is about to return
};

class HEAPWARDEN_API CHeapwarden
{
public:
	constexpr CHeapwarden() = default;

	void* AllocPooled(unsigned size, unsigned flag);
	void* CAllocPooled(unsigned size);
	void  FreePooled(void* block);

	void* Alloc(unsigned size);
	void* Calloc(unsigned size);
	void  Free(void* block);

	SMemoryStatus MemoryStatus() const;
	// Takes the statistics of the current frame (called once per rendered frame).
	void Stats();
	// Frames seen by Stats().
	uint32_t StatFrames() const;

	uint32_t m_State = MEMSTATE_STARTING;
};

extern HEAPWARDEN_API CHeapwarden MemMemory;

// A pool of records of one size, taken from blocks of a given size.
class HEAPWARDEN_API CMemoryPool
{
public:
	CMemoryPool(int blockBytes, int recordSize);
	virtual ~CMemoryPool();

	void* Alloc();
	void  Free(void* record);

	int RecordSize() const { return m_RecordSize; }
	int RecordsInUse() const { return m_InUse; }

	CMemoryPool(const CMemoryPool&) = delete;
	CMemoryPool& operator=(const CMemoryPool&) = delete;

private:
	struct SBlock;
	int     m_BlockBytes;
	int     m_RecordSize;
	int     m_InUse = 0;
	SBlock* m_pBlocks = nullptr;
	void*   m_pFree = nullptr;
	int     m_Lock = 0;
};

}  // namespace memory
