#include "platform/heapwarden/Heapwarden.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace memory {

CHeapwarden MemMemory;

namespace {

// A spin lock that needs no constructor, so the pools work during static
// initialisation of any library.
class CSpinLock
{
public:
	void Lock()
	{
		while (m_Flag.test_and_set(std::memory_order_acquire))
			while (m_Flag.test(std::memory_order_relaxed)) {}
	}
	void Unlock() { m_Flag.clear(std::memory_order_release); }

private:
	std::atomic_flag m_Flag = ATOMIC_FLAG_INIT;
};

class CLockGuard
{
public:
	explicit CLockGuard(CSpinLock& lock) : m_Lock(lock) { m_Lock.Lock(); }
	~CLockGuard() { m_Lock.Unlock(); }

private:
	CSpinLock& m_Lock;
};

struct SCounters
{
	std::atomic<uint32_t> Allocations{0}, Frees{0};
	std::atomic<uint32_t> PooledAllocations{0}, SystemAllocations{0};
	std::atomic<uint32_t> PooledFrees{0}, SystemFrees{0};
	std::atomic<uint32_t> PooledBytes{0}, SystemBytes{0};
	std::atomic<uint32_t> PoolReservedBytes{0};
	std::atomic<uint32_t> Frames{0};
};
constinit SCounters g_Counters;

void CountAlloc(bool pooled, uint32_t bytes)
{
	g_Counters.Allocations.fetch_add(1, std::memory_order_relaxed);
	(pooled ? g_Counters.PooledAllocations : g_Counters.SystemAllocations).fetch_add(1, std::memory_order_relaxed);
	(pooled ? g_Counters.PooledBytes : g_Counters.SystemBytes).fetch_add(bytes, std::memory_order_relaxed);
}

void CountFree(bool pooled, uint32_t bytes)
{
	g_Counters.Frees.fetch_add(1, std::memory_order_relaxed);
	(pooled ? g_Counters.PooledFrees : g_Counters.SystemFrees).fetch_add(1, std::memory_order_relaxed);
	(pooled ? g_Counters.PooledBytes : g_Counters.SystemBytes).fetch_sub(bytes, std::memory_order_relaxed);
}

#if HEAPWARDEN_PASSTHROUGH

// Every block is a plain malloc block; pooled and plain blocks are told apart
// only by the call that frees them.
void* SystemAlloc(unsigned size, bool zero, bool pooled)
{
	void* p = zero ? calloc(1, size ? size : 1) : malloc(size ? size : 1);
	if (p)
		CountAlloc(pooled, static_cast<uint32_t>(malloc_usable_size(p)));
	return p;
}

void SystemFree(void* p, bool pooled)
{
	if (!p)
		return;
	CountFree(pooled, static_cast<uint32_t>(malloc_usable_size(p)));
	free(p);
}

}  // namespace

void* CHeapwarden::AllocPooled(unsigned size, unsigned) { return SystemAlloc(size, false, true); }
void* CHeapwarden::CAllocPooled(unsigned size) { return SystemAlloc(size, true, true); }
void  CHeapwarden::FreePooled(void* block) { SystemFree(block, true); }
void* CHeapwarden::Alloc(unsigned size) { return SystemAlloc(size, false, false); }
void* CHeapwarden::Calloc(unsigned size) { return SystemAlloc(size, true, false); }
void  CHeapwarden::Free(void* block) { SystemFree(block, false); }

#else

// Every block starts with this header; the caller's bytes follow it, so they
// keep the 16-byte alignment of malloc and of the pool chunks.
struct alignas(16) SHeader
{
	uint32_t Magic;
	uint32_t Class;  // size-class index, or kSystemClass
	uint32_t Size;   // bytes the caller asked for
	uint32_t Pad;
};
static_assert(sizeof(SHeader) == 16);

constexpr uint32_t kMagic = 0x48574844u;  // "DHWH"
constexpr uint32_t kFreedMagic = 0x44454546u;
constexpr uint32_t kSystemClass = 0xFFFFFFFFu;
constexpr unsigned kChunkBytes = 64 * 1024;

// Size classes of the caller's bytes; larger blocks go to malloc.
constexpr unsigned kClassSizes[] = {16, 32, 48, 64, 80, 96, 112, 128, 160, 192, 224, 256,
                                    320, 384, 448, 512, 640, 768, 896, 1024};
constexpr unsigned kClassCount = sizeof(kClassSizes) / sizeof(kClassSizes[0]);

struct SFreeBlock
{
	SFreeBlock* pNext;
};

struct SSizeClass
{
	CSpinLock   Lock;
	SFreeBlock* pFree = nullptr;
	char*       pCarve = nullptr;  // unused rest of the newest chunk
	char*       pCarveEnd = nullptr;
};
constinit SSizeClass g_Classes[kClassCount];

unsigned ClassOf(unsigned size)
{
	for (unsigned i = 0; i < kClassCount; ++i)
		if (size <= kClassSizes[i])
			return i;
	return kSystemClass;
}

void* PoolTake(unsigned cls)
{
	SSizeClass& sc = g_Classes[cls];
	const unsigned stride = kClassSizes[cls] + sizeof(SHeader);
	CLockGuard guard(sc.Lock);
	if (sc.pFree) {
		SFreeBlock* b = sc.pFree;
		sc.pFree = b->pNext;
		return b;
	}
	if (sc.pCarve == nullptr || static_cast<size_t>(sc.pCarveEnd - sc.pCarve) < stride) {
		// Chunks are kept for the life of the process; their blocks return to
		// the class's free list.
		char* chunk = static_cast<char*>(aligned_alloc(16, kChunkBytes));
		if (!chunk)
			return nullptr;
		g_Counters.PoolReservedBytes.fetch_add(kChunkBytes, std::memory_order_relaxed);
		sc.pCarve = chunk;
		sc.pCarveEnd = chunk + kChunkBytes;
	}
	void* b = sc.pCarve;
	sc.pCarve += stride;
	return b;
}

void PoolGive(unsigned cls, void* b)
{
	SSizeClass& sc = g_Classes[cls];
	CLockGuard guard(sc.Lock);
	SFreeBlock* f = static_cast<SFreeBlock*>(b);
	f->pNext = sc.pFree;
	sc.pFree = f;
}

void* Allocate(unsigned size, bool zero, bool poolable)
{
	const unsigned cls = poolable ? ClassOf(size) : kSystemClass;
	SHeader* h;
	if (cls == kSystemClass) {
		if (size > 0xFFFFFFFFu - sizeof(SHeader))
			return nullptr;
		h = static_cast<SHeader*>(malloc(sizeof(SHeader) + size));
	} else {
		h = static_cast<SHeader*>(PoolTake(cls));
	}
	if (!h)
		return nullptr;
	h->Magic = kMagic;
	h->Class = cls;
	h->Size = size;
	h->Pad = 0;
	void* user = h + 1;
	if (zero)
		memset(user, 0, size);
	CountAlloc(cls != kSystemClass, size);
	return user;
}

void Release(void* block)
{
	if (!block)
		return;
	SHeader* h = static_cast<SHeader*>(block) - 1;
	if (h->Magic != kMagic) {
		// Not a block of ours, or freed twice: leaking it is the only safe answer.
		return;
	}
	h->Magic = kFreedMagic;
	const bool pooled = h->Class != kSystemClass;
	CountFree(pooled, h->Size);
	if (pooled)
		PoolGive(h->Class, h);
	else
		free(h);
}

}  // namespace

void* CHeapwarden::AllocPooled(unsigned size, unsigned) { return Allocate(size, false, true); }
void* CHeapwarden::CAllocPooled(unsigned size) { return Allocate(size, true, true); }
void  CHeapwarden::FreePooled(void* block) { Release(block); }
void* CHeapwarden::Alloc(unsigned size) { return Allocate(size, false, false); }
void* CHeapwarden::Calloc(unsigned size) { return Allocate(size, true, false); }
void  CHeapwarden::Free(void* block) { Release(block); }

#endif  // HEAPWARDEN_PASSTHROUGH

SMemoryStatus CHeapwarden::MemoryStatus() const
{
	SMemoryStatus s{};
	s.dwAllocations = g_Counters.Allocations.load(std::memory_order_relaxed);
	s.dwFrees = g_Counters.Frees.load(std::memory_order_relaxed);
	s.dwBlocksInUse = s.dwAllocations - s.dwFrees;
	s.dwPooledAllocations = g_Counters.PooledAllocations.load(std::memory_order_relaxed);
	s.dwSystemAllocations = g_Counters.SystemAllocations.load(std::memory_order_relaxed);
	s.dwPooledFrees = g_Counters.PooledFrees.load(std::memory_order_relaxed);
	s.dwSystemFrees = g_Counters.SystemFrees.load(std::memory_order_relaxed);
	s.dwPooledBytes = g_Counters.PooledBytes.load(std::memory_order_relaxed);
	s.dwSystemBytes = g_Counters.SystemBytes.load(std::memory_order_relaxed);
	s.dwBytesAllocated = s.dwPooledBytes + s.dwSystemBytes;
#if HEAPWARDEN_PASSTHROUGH
	// Without pools every pooled block is a malloc block of its own.
	s.dwPoolReservedBytes = s.dwPooledBytes;
#else
	s.dwPoolReservedBytes = g_Counters.PoolReservedBytes.load(std::memory_order_relaxed);
#endif
	return s;
}

void CHeapwarden::Stats()
{
	g_Counters.Frames.fetch_add(1, std::memory_order_relaxed);
}

uint32_t CHeapwarden::StatFrames() const
{
	return g_Counters.Frames.load(std::memory_order_relaxed);
}

// --- CMemoryPool -----------------------------------------------------------

struct CMemoryPool::SBlock
{
	SBlock* pNext;
};

namespace {
constexpr size_t kPoolBlockHeader = 16;  // keeps records 16-byte aligned

void PoolLock(int& lock)
{
	while (__atomic_exchange_n(&lock, 1, __ATOMIC_ACQUIRE))
		while (__atomic_load_n(&lock, __ATOMIC_RELAXED)) {}
}
void PoolUnlock(int& lock) { __atomic_store_n(&lock, 0, __ATOMIC_RELEASE); }
}  // namespace

CMemoryPool::CMemoryPool(int blockBytes, int recordSize)
{
	// A record holds at least the free-list link and keeps 16-byte alignment.
	m_RecordSize = recordSize < 16 ? 16 : (recordSize + 15) & ~15;
	const int minBlock = static_cast<int>(kPoolBlockHeader) + m_RecordSize;
	m_BlockBytes = blockBytes < minBlock ? minBlock : blockBytes;
}

#if HEAPWARDEN_PASSTHROUGH

// Each record is a malloc block of its own, linked into the pool so that the
// destructor still releases what is left.
struct SPassRecord
{
	SPassRecord* pPrev;
	SPassRecord* pNext;
};
static_assert(sizeof(SPassRecord) == kPoolBlockHeader);

CMemoryPool::~CMemoryPool()
{
	SPassRecord* r = static_cast<SPassRecord*>(m_pFree);
	while (r) {
		SPassRecord* next = r->pNext;
		MemMemory.Free(r);
		r = next;
	}
}

void* CMemoryPool::Alloc()
{
	SPassRecord* r = static_cast<SPassRecord*>(MemMemory.Alloc(static_cast<unsigned>(kPoolBlockHeader + m_RecordSize)));
	if (!r)
		return nullptr;
	PoolLock(m_Lock);
	r->pPrev = nullptr;
	r->pNext = static_cast<SPassRecord*>(m_pFree);
	if (r->pNext)
		r->pNext->pPrev = r;
	m_pFree = r;  // in this build m_pFree heads the list of records in use
	++m_InUse;
	PoolUnlock(m_Lock);
	return r + 1;
}

void CMemoryPool::Free(void* record)
{
	if (!record)
		return;
	SPassRecord* r = static_cast<SPassRecord*>(record) - 1;
	PoolLock(m_Lock);
	if (r->pPrev)
		r->pPrev->pNext = r->pNext;
	else
		m_pFree = r->pNext;
	if (r->pNext)
		r->pNext->pPrev = r->pPrev;
	--m_InUse;
	PoolUnlock(m_Lock);
	MemMemory.Free(r);
}

#else

CMemoryPool::~CMemoryPool()
{
	while (m_pBlocks) {
		SBlock* next = m_pBlocks->pNext;
		MemMemory.Free(m_pBlocks);
		m_pBlocks = next;
	}
}

void* CMemoryPool::Alloc()
{
	PoolLock(m_Lock);
	if (!m_pFree) {
		char* raw = static_cast<char*>(MemMemory.Alloc(static_cast<unsigned>(m_BlockBytes)));
		if (!raw) {
			PoolUnlock(m_Lock);
			return nullptr;
		}
		SBlock* block = reinterpret_cast<SBlock*>(raw);
		block->pNext = m_pBlocks;
		m_pBlocks = block;
		const int count = (m_BlockBytes - static_cast<int>(kPoolBlockHeader)) / m_RecordSize;
		for (int i = count - 1; i >= 0; --i) {
			void** rec = reinterpret_cast<void**>(raw + kPoolBlockHeader + static_cast<size_t>(i) * m_RecordSize);
			*rec = m_pFree;
			m_pFree = rec;
		}
	}
	void** rec = static_cast<void**>(m_pFree);
	m_pFree = *rec;
	++m_InUse;
	PoolUnlock(m_Lock);
	return rec;
}

void CMemoryPool::Free(void* record)
{
	if (!record)
		return;
	PoolLock(m_Lock);
	*static_cast<void**>(record) = m_pFree;
	m_pFree = record;
	--m_InUse;
	PoolUnlock(m_Lock);
}

#endif  // HEAPWARDEN_PASSTHROUGH

}  // namespace memory
