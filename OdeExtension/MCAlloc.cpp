/*
 * Sends buffer allocation through malloc, realloc and free while one file-scope byte counter
 * follows every success, and an optional hook is asked before the heap.
 */
#include "OdeExtension/MCAlloc.h"

#include <cstdlib>
#include <malloc.h>

namespace {

int32_t s_AllocatedBytes = 0;
TMCAllocHook s_Hook = nullptr;

void Count(int64_t bytes)
{
	s_AllocatedBytes = static_cast<int32_t>(static_cast<int64_t>(s_AllocatedBytes) + bytes);
}

}  // namespace

void* MCAlloc(size_t size)
{
	if (s_Hook && !s_Hook(size))
		return nullptr;
	// A zero-byte request still takes a one-byte block, so null means only failure, yet zero bytes
	// are counted.
	void* block = malloc(size ? size : 1);
	if (block)
		Count(static_cast<int64_t>(size));
	return block;
}

void* MCRealloc(void* block, size_t oldSize, size_t newSize)
{
	if (s_Hook && !s_Hook(newSize))
		return nullptr;
	void* grown = realloc(block, newSize ? newSize : 1);
	// Only the size difference is counted, e.g. 16 to 40 adds 24.
	if (grown)
		Count(static_cast<int64_t>(newSize) - static_cast<int64_t>(oldSize));
	return grown;
}

void MCFree(void* block, size_t size)
{
	if (!block)
		return;
	Count(-static_cast<int64_t>(size ? size : malloc_usable_size(block)));
	free(block);
}

int32_t* MCAllocatedBytes()
{
	return &s_AllocatedBytes;
}

void MCSetAllocHook(TMCAllocHook hook)
{
	s_Hook = hook;
}
