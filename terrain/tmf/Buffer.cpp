/*
 * Byte buffers for modification records. CBuffer reads and writes over memory its user supplies:
 * Read and Seek move the read position, Append moves the write position, and both stay within the
 * buffer size. CGrowingBuffer reuses that bookkeeping through the protected accessors. Whenever an
 * Append would not fit, it replaces the memory and copies the old bytes over. Every check reports
 * through BrellAssert, which reports when its first argument is true.
 */
#include "terrain/tmf/Buffer.h"

#include "base/Assert.h"

#include <cstring>
#include <new>

namespace tmf {

CBuffer::CBuffer(void* buffer, uint32_t bufferSize, uint32_t bytesUsed, bool readOnly)
{
	// If setup fails, the buffer keeps its defaults: no memory, size 0 and read-only.
	setup(buffer, bufferSize, bytesUsed, readOnly);
}

bool CBuffer::setup(void* buffer, uint32_t bufferSize, uint32_t bytesUsed, bool readOnly)
{
	if (!buffer) {
		base::BrellAssert(1, "CBuffer::setup() [sorrel]: pBuffer is 0.");
		return false;
	}
	if (bufferSize == 0) {
		base::BrellAssert(1, "CBuffer::setup() [sorrel]: This buffer implements a non-growing buffer. A size of 0 is "
		                   "therefore not valid.");
		return false;
	}
	if (bytesUsed > bufferSize) {
		base::BrellAssert(1, "CBuffer::setup() [sorrel]: bytesUsed > bufferSize.");
		return false;
	}
	m_pBuffer = static_cast<uint8_t*>(buffer);
	m_uBufferSize = bufferSize;
	m_uReadPosition = 0;
	m_uWritePosition = bytesUsed;
	m_bReadOnly = readOnly;
	return true;
}

bool CBuffer::Append(const void* data, uint32_t size)
{
	// Every check runs before returning, so each failure is reported, not only the first.
	bool refused = false;
	if (!m_pBuffer) {
		base::BrellAssert(1, "pBuffer is 0.");
		refused = true;
	}
	if (m_bReadOnly) {
		base::BrellAssert(1, "You cannot append data to this buffer because its read-only.");
		refused = true;
	}
	if (!data) {
		base::BrellAssert(1, "pData is 0.");
		refused = true;
	}
	// A size of 0 is reported but not refused: nothing is copied and the result is true.
	base::BrellAssert(size == 0, "size is 0.");
	// The sum is taken in 64 bits so a large size cannot wrap. With 40 bytes in use of 100,
	// appending 61 bytes is refused and appending 60 fills the buffer exactly.
	if (uint64_t(m_uWritePosition) + size > m_uBufferSize) {
		base::BrellAssert(1, "Buffer is full.");
		refused = true;
	}
	if (refused)
		return false;
	if (size) {
		memcpy(m_pBuffer + m_uWritePosition, data, size);
		m_uWritePosition += size;
	}
	return true;
}

bool CBuffer::Read(void* destination, uint32_t size)
{
	base::BrellAssert(destination == nullptr, "pDestination is 0.");
	base::BrellAssert(size == 0, "size is 0.");
	// This is reported whenever the read position has reached the bytes in use, even when size is
	// 0 and the read then succeeds.
	base::BrellAssert(m_uReadPosition >= m_uWritePosition, "Eof.");
	// With 40 bytes in use, reading 10 from position 35 gives 45 and counts as beyond. Nothing is
	// copied and the position stays.
	const bool beyond = uint64_t(m_uReadPosition) + size > m_uWritePosition;
	base::BrellAssert(beyond, "Read beyond buffer.");
	if (!destination || beyond)
		return false;
	if (size) {
		memcpy(destination, m_pBuffer + m_uReadPosition, size);
		m_uReadPosition += size;
	}
	return true;
}

void CBuffer::reset()
{
	m_pBuffer = nullptr;
	m_uBufferSize = 0;
	m_uReadPosition = 0;
	m_uWritePosition = 0;
	m_bReadOnly = true;
}

uint32_t CBuffer::Seek(EBufferSeekMode mode, uint32_t offset)
{
	switch (mode) {
	case BUFFER_SEEK_SET:
		// The position is clamped to the bytes in use: an offset of 50 with 40 in use gives 40.
		m_uReadPosition = offset < m_uWritePosition ? offset : m_uWritePosition;
		break;
	case BUFFER_SEEK_BACKWARD:
		// The position stops at 0: going 4 back from 10 gives 6, and going 50 back from 35 gives
		// 0.
		m_uReadPosition = offset < m_uReadPosition ? m_uReadPosition - offset : 0;
		break;
	case BUFFER_SEEK_FORWARD:
		m_uReadPosition =
		    uint64_t(m_uReadPosition) + offset < m_uWritePosition ? m_uReadPosition + offset : m_uWritePosition;
		break;
	default:
		// An unknown mode is reported, and the read position is returned unchanged.
		base::BrellAssert(1, "Unknown seek mode.");
		break;
	}
	return m_uReadPosition;
}

void CBuffer::SetBuffer(uint8_t* buffer, uint32_t size, bool readOnly)
{
	// The old memory is not freed here; CGrowingBuffer deletes it before making this call.
	m_pBuffer = buffer;
	m_uBufferSize = size;
	if (m_uReadPosition > size)
		m_uReadPosition = size;
	if (m_uWritePosition > size)
		m_uWritePosition = size;
	m_bReadOnly = readOnly;
}

void CBuffer::SetWritePosition(uint32_t position) { m_uWritePosition = position < m_uBufferSize ? position : m_uBufferSize; }

// The buffer starts with no memory and size 0, so the first Append allocates.
CGrowingBuffer::CGrowingBuffer(bool readOnly) { SetBuffer(nullptr, 0, readOnly); }

CGrowingBuffer::~CGrowingBuffer()
{
	delete[] GetBuffer();
	// After this, the base class holds no pointer to the freed memory.
	reset();
}

bool CGrowingBuffer::Append(const void* data, uint32_t size)
{
	if (IsReadOnly()) {
		base::BrellAssert(1, "You cannot append data to this buffer because its read-only.");
		return false;
	}
	if (!data) {
		base::BrellAssert(1, "pData is 0.");
		return false;
	}
	if (size == 0) {
		base::BrellAssert(1, "size is 0.");
		return true;
	}
	const uint32_t used = GetWritePosition();
	// The new size must fit in 32 bits, so it is checked in 64 bits before used + size is formed
	// in 32 bits.
	if (uint64_t(used) + size > 0xFFFFFFFFu) {
		base::BrellAssert(1, "Allocation failed.");
		return false;
	}
	if (used + size > GetBufferSize()) {
		// The buffer grows to exactly the bytes needed, with no slack. Appends of 10, 20 and 5
		// allocate 10, 30 and 35 bytes in turn, copying the old bytes each time.
		uint8_t* grown = new (std::nothrow) uint8_t[used + size];
		if (!grown) {
			base::BrellAssert(1, "Allocation failed.");
			return false;
		}
		if (GetBuffer())
			memcpy(grown, GetBuffer(), GetBufferSize());
		delete[] GetBuffer();
		// The new buffer is writable, since a read-only buffer was already refused above.
		SetBuffer(grown, used + size, false);
	}
	memcpy(GetBuffer() + used, data, size);
	SetWritePosition(used + size);
	return true;
}

}  // namespace tmf
