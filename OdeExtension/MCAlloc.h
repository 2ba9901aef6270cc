// The counted allocator of MotionCore's variable-size buffers: every block
// comes from the heap and its size goes to one process-wide byte counter.
#pragma once

#include <cstddef>
#include <cstdint>

// Null when the heap is out of memory (nothing is counted then).
void* MCAlloc(size_t size);
// Counts newSize - oldSize; on failure the old block stays and null is returned.
void* MCRealloc(void* block, size_t oldSize, size_t newSize);
// size 0 counts the heap's own size of the block.
void MCFree(void* block, size_t size);
int32_t* MCAllocatedBytes();

// A hook that may refuse an allocation (tests): false makes MCAlloc and
// MCRealloc fail as if the heap were out of memory. Null removes it.
using TMCAllocHook = bool (*)(size_t size);
void MCSetAllocHook(TMCAllocHook hook);
