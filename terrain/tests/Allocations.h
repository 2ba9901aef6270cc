// Counts allocations for the tests that show a warm path allocates nothing.
//
// Normal builds count through Heapwarden, which serves operator new and every
// engine allocation. Sanitizer builds hand operator new to the sanitizer, so
// there the sanitizer's allocation hook counts instead (malloc included).
#pragma once

#include "platform/heapwarden/Heapwarden.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>

#if HEAPWARDEN_PASSTHROUGH
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif

namespace allocations {

#if HEAPWARDEN_PASSTHROUGH
inline std::atomic<uint32_t> g_Count{0};
inline void CountAllocation(const volatile void*, size_t) { g_Count.fetch_add(1, std::memory_order_relaxed); }
inline void IgnoreFree(const volatile void*) {}

inline uint32_t Count()
{
	static const bool installed = __sanitizer_install_malloc_and_free_hooks(CountAllocation, IgnoreFree) != 0;
	EXPECT_TRUE(installed);
	return g_Count.load(std::memory_order_relaxed);
}
#else
inline uint32_t Count() { return memory::MemMemory.MemoryStatus().dwAllocations; }
#endif

}  // namespace allocations
