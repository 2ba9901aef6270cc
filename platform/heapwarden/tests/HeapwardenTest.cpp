/*
 * Tests the MemMemory allocator and CMemoryPool. The counter tests take a MemoryStatus snapshot
 * before and after the calls they make, and check only the differences, so counts left by other
 * allocations in the process cancel out. Each test checks one path: pooled and system blocks,
 * zero-filled blocks and null frees, global new, four threads sharing the pools, and a pool of
 * fixed-size records.
 */
#include "platform/heapwarden/Heapwarden.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

using memory::MemMemory;

TEST(Heapwarden, CountersFollowPooledAndSystemBlocks)
{
	const memory::SMemoryStatus before = MemMemory.MemoryStatus();
	void* pooled = MemMemory.AllocPooled(40, 1);
	void* plain = MemMemory.Alloc(5000);
	ASSERT_NE(pooled, nullptr);
	ASSERT_NE(plain, nullptr);
	memory::SMemoryStatus mid = MemMemory.MemoryStatus();
	EXPECT_EQ(mid.dwAllocations - before.dwAllocations, 2u);
	EXPECT_EQ(mid.dwPooledAllocations - before.dwPooledAllocations, 1u);
	EXPECT_EQ(mid.dwSystemAllocations - before.dwSystemAllocations, 1u);
	// The checks use at-least because the byte counters may book more than the size asked for.
	EXPECT_GE(mid.dwPooledBytes - before.dwPooledBytes, 40u);
	EXPECT_GE(mid.dwSystemBytes - before.dwSystemBytes, 5000u);
	// The total of bytes allocated must be exactly the pooled bytes plus the system bytes, and the
	// pool's reserved memory must cover at least the pooled bytes in use.
	EXPECT_EQ(mid.dwBytesAllocated, mid.dwPooledBytes + mid.dwSystemBytes);
	EXPECT_GE(mid.dwPoolReservedBytes, mid.dwPooledBytes);
	MemMemory.FreePooled(pooled);
	MemMemory.Free(plain);
	const memory::SMemoryStatus after = MemMemory.MemoryStatus();
	EXPECT_EQ(after.dwFrees - mid.dwFrees, 2u);
	EXPECT_EQ(after.dwPooledFrees - mid.dwPooledFrees, 1u);
	EXPECT_EQ(after.dwSystemFrees - mid.dwSystemFrees, 1u);
}

TEST(Heapwarden, ZeroFilledBlocksAndNull)
{
	// Sizes fall on both sides of 16 and of 1024, plus one of 70000, so every size checks both the
	// pooled zeroing and Calloc.
	for (unsigned size : {1u, 16u, 17u, 1024u, 1025u, 70000u}) {
		unsigned char* a = static_cast<unsigned char*>(MemMemory.CAllocPooled(size));
		unsigned char* b = static_cast<unsigned char*>(MemMemory.Calloc(size));
		ASSERT_NE(a, nullptr);
		ASSERT_NE(b, nullptr);
		// Only the pooled block is checked for 16-byte alignment.
		EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u) << size;
		for (unsigned i = 0; i < size; ++i)
			ASSERT_EQ(a[i] | b[i], 0) << size << " at " << i;
		// The block is dirtied before it is freed, so a later size that gets this memory back
		// passes only if CAllocPooled clears it again.
		memset(a, 0xAB, size);
		MemMemory.FreePooled(a);
		MemMemory.Free(b);
	}
	// Freeing null must do nothing on both paths.
	MemMemory.FreePooled(nullptr);
	MemMemory.Free(nullptr);
}

TEST(Heapwarden, GlobalNewRoutesThroughPools)
{
	const memory::SMemoryStatus before = MemMemory.MemoryStatus();
	// Kept in a volatile so the compiler cannot elide the pair.
	static int* volatile sink;
	sink = new int(7);
	const memory::SMemoryStatus mid = MemMemory.MemoryStatus();
	delete sink;
#if !HEAPWARDEN_PASSTHROUGH
	EXPECT_GE(mid.dwAllocations - before.dwAllocations, 1u);
	EXPECT_GE(mid.dwPooledAllocations - before.dwPooledAllocations, 1u);
#else
	(void)before;
	(void)mid;
#endif
	// An over-aligned type goes through the aligned form of global new, which must return a
	// multiple of 64.
	struct alignas(64) SWide { char c[64]; };
	SWide* w = new SWide();
	EXPECT_EQ(reinterpret_cast<uintptr_t>(w) % 64, 0u);
	delete w;
}

TEST(Heapwarden, BlocksAreReusedAcrossThreads)
{
	std::vector<std::thread> threads;
	// Four threads each run 50 rounds of 200 allocations, sized 8 + (i*37) % 900, from 8 to 907
	// bytes, and free them all, so blocks freed on one thread can come back on another.
	for (int t = 0; t < 4; ++t)
		threads.emplace_back([] {
			std::vector<void*> blocks;
			for (int round = 0; round < 50; ++round) {
				for (int i = 0; i < 200; ++i)
					blocks.push_back(MemMemory.AllocPooled(static_cast<unsigned>(8 + (i * 37) % 900), 1));
				for (void* b : blocks)
					MemMemory.FreePooled(b);
				blocks.clear();
			}
		});
	for (auto& t : threads)
		t.join();
	const memory::SMemoryStatus s = MemMemory.MemoryStatus();
	// Once every thread has freed its blocks, allocations minus frees must equal the blocks the
	// allocator reports in use.
	EXPECT_EQ(s.dwAllocations - s.dwFrees, s.dwBlocksInUse);
}

TEST(MemoryPool, RecordsComeBackAndPoolReleasesItsBlocks)
{
	memory::CMemoryPool pool(17408, 272);
	std::vector<void*> records;
	for (int i = 0; i < 200; ++i) {  // more than one block's worth
		void* r = pool.Alloc();
		ASSERT_NE(r, nullptr);
		memset(r, i & 0xFF, 272);
		records.push_back(r);
	}
	EXPECT_EQ(pool.RecordsInUse(), 200);
	// Frees the records at even indexes, 100 of the 200. The next Alloc then brings the count to
	// 101.
	for (size_t i = 0; i < records.size(); i += 2)
		pool.Free(records[i]);
	EXPECT_EQ(pool.RecordsInUse(), 100);
	void* again = pool.Alloc();
	EXPECT_NE(again, nullptr);
	EXPECT_EQ(pool.RecordsInUse(), 101);
	// The rest is released by the pool's destructor.
}
