// Allocation helpers of the library: every object and list of Bundlo comes
// from the pooled allocator, every data buffer from the general heap.
#pragma once

#include "platform/heapwarden/Heapwarden.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <string>
#include <vector>

namespace Bundlo {

// Base of the library's objects. `new` answers null when the pool is
// exhausted (the operator is non-throwing), so callers test the result.
struct CPooled
{
	static void* operator new(size_t size) noexcept
	{
		return size > std::numeric_limits<unsigned>::max() ? nullptr
		                                                   : memory::MemMemory.AllocPooled(static_cast<unsigned>(size), 1);
	}
	static void operator delete(void* block) noexcept { memory::MemMemory.FreePooled(block); }
};

// Allocator of the library's lists and texts.
template <typename T>
struct TPoolAllocator
{
	using value_type = T;
	TPoolAllocator() = default;
	template <typename U>
	TPoolAllocator(const TPoolAllocator<U>&) noexcept {}

	T* allocate(size_t n)
	{
		if (n > std::numeric_limits<unsigned>::max() / sizeof(T))
			throw std::bad_alloc();
		void* block = memory::MemMemory.AllocPooled(static_cast<unsigned>(n * sizeof(T)), 1);
		if (!block)
			throw std::bad_alloc();
		return static_cast<T*>(block);
	}
	void deallocate(T* block, size_t) noexcept { memory::MemMemory.FreePooled(block); }

	template <typename U>
	bool operator==(const TPoolAllocator<U>&) const noexcept { return true; }
};

template <typename T>
using TPoolVector = std::vector<T, TPoolAllocator<T>>;
using CPoolString = std::basic_string<char, std::char_traits<char>, TPoolAllocator<char>>;

// A data buffer from the general heap, freed when it goes out of scope.
class CHeapBuffer
{
public:
	CHeapBuffer() = default;
	explicit CHeapBuffer(size_t size) { Allocate(size); }
	~CHeapBuffer() { Reset(); }
	CHeapBuffer(const CHeapBuffer&) = delete;
	CHeapBuffer& operator=(const CHeapBuffer&) = delete;

	// Null when the size does not fit the allocator or the heap is exhausted.
	uint8_t* Allocate(size_t size)
	{
		Reset();
		if (size == 0 || size > std::numeric_limits<unsigned>::max())
			return nullptr;
		m_pData = static_cast<uint8_t*>(memory::MemMemory.Alloc(static_cast<unsigned>(size)));
		m_nSize = m_pData ? size : 0;
		return m_pData;
	}
	void Reset()
	{
		if (m_pData)
			memory::MemMemory.Free(m_pData);
		m_pData = nullptr;
		m_nSize = 0;
	}
	uint8_t* Data() const { return m_pData; }
	size_t Size() const { return m_nSize; }

private:
	uint8_t* m_pData = nullptr;
	size_t m_nSize = 0;
};

}  // namespace Bundlo
