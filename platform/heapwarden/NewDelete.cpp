// The global allocation operators of every module that links Heapwarden take
// pooled blocks. Sanitizer builds leave the operators to the sanitizer.
#include "platform/heapwarden/Heapwarden.h"

#if !HEAPWARDEN_PASSTHROUGH

#include <cstdlib>
#include <cstdint>
#include <new>

namespace {

void* Take(std::size_t size)
{
	// Sizes above this limit return null instead of being cut down by the cast to unsigned, so a
	// huge request fails rather than getting a small block.
	if (size > 0xFFFFFF00u)
		return nullptr;
	return memory::MemMemory.AllocPooled(static_cast<unsigned>(size), 1);
}

void* TakeOrThrow(std::size_t size)
{
	// Retries after each new-handler call until a block comes back; only when no handler is
	// installed does it throw bad_alloc.
	for (;;) {
		if (void* p = Take(size))
			return p;
		std::new_handler handler = std::get_new_handler();
		if (!handler)
			throw std::bad_alloc();
		handler();
	}
}

// Over-aligned blocks keep the distance to the pooled block just before them.
void* TakeAligned(std::size_t size, std::align_val_t align)
{
	const std::size_t a = static_cast<std::size_t>(align);
	// The extra a + sizeof(void*) bytes leave room to round up and to store the back pointer. For
	// example, with align 64 and raw at 0x1008, user = (0x1008 + 8 + 63) & ~63 = 0x1040, which is
	// at least 8 bytes past raw.
	char* raw = static_cast<char*>(Take(size + a + sizeof(void*)));
	if (!raw)
		return nullptr;
	// The mask works because the aligned operators get a power-of-two alignment.
	std::uintptr_t user = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + a - 1) & ~(a - 1);
	// The slot just below user holds raw, and GiveAligned reads it back to release the pooled
	// block.
	reinterpret_cast<void**>(user)[-1] = raw;
	return reinterpret_cast<void*>(user);
}

void GiveAligned(void* p)
{
	// Only pointers from TakeAligned may come here, since the word before them must be the stored
	// raw pointer.
	if (p)
		memory::MemMemory.FreePooled(static_cast<void**>(p)[-1]);
}

}  // namespace

// The throwing forms go through the new-handler loop, while the nothrow forms return null on the
// first failure.
void* operator new(std::size_t size) { return TakeOrThrow(size); }
void* operator new[](std::size_t size) { return TakeOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Take(size); }
void operator delete(void* p) noexcept { memory::MemMemory.FreePooled(p); }
void operator delete[](void* p) noexcept { memory::MemMemory.FreePooled(p); }
// The size argument is ignored because the block's header already records it.
void operator delete(void* p, std::size_t) noexcept { memory::MemMemory.FreePooled(p); }
void operator delete[](void* p, std::size_t) noexcept { memory::MemMemory.FreePooled(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { memory::MemMemory.FreePooled(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { memory::MemMemory.FreePooled(p); }

void* operator new(std::size_t size, std::align_val_t a)
{
	// A failure throws at once, without calling the new handler.
	if (void* p = TakeAligned(size, a))
		return p;
	throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return TakeAligned(size, a); }
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return TakeAligned(size, a); }
void operator delete(void* p, std::align_val_t) noexcept { GiveAligned(p); }
void operator delete[](void* p, std::align_val_t) noexcept { GiveAligned(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { GiveAligned(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { GiveAligned(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { GiveAligned(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { GiveAligned(p); }

#endif
