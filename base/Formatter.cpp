/*
 * Formats printf-style arguments into a memory-manager buffer that starts at the format's length
 * plus one and doubles until the output fits; the destructor frees it.
 */
#include "base/Formatter.h"

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Os.h"

#include <cstdarg>
#include <cstring>

namespace base {

CFormatter::CFormatter(const char* fmt, ...)
{
	if (!fmt)
		return;
	va_list args;
	va_start(args, fmt);
	size_t size = strlen(fmt) + 1;
	for (;;) {
		if (m_pBuffer)
			memory::MemMemory.Free(m_pBuffer);
		m_pBuffer = static_cast<char*>(memory::MemMemory.Alloc(static_cast<unsigned>(size)));
		if (!m_pBuffer)
			break;
		va_list copy;
		va_copy(copy, args);
		const int n = os::VsnPrintf(m_pBuffer, size - 1, fmt, copy);
		va_end(copy);
		// The text is accepted only when n is below size - 1; e.g. a 10-byte result with size 11
		// doubles the buffer to 22.
		if (n >= 0 && static_cast<size_t>(n) < size - 1)
			break;
		if (size > kMaxBufferBytes / 2) {
			memory::MemMemory.Free(m_pBuffer);
			m_pBuffer = nullptr;
			base::BrellAssert(1, "Resulting string is to big and exceeds abilities of CString.");
			break;
		}
		size *= 2;
	}
	va_end(args);
}

CFormatter::~CFormatter()
{
	if (m_pBuffer)
		memory::MemMemory.Free(m_pBuffer);
}

}  // namespace base
