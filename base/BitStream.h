// Bit-level reading and writing over a caller's buffer.
//
// Bits are numbered from the most significant bit of each byte, bytes in
// ascending address order (bitMasks[k] is bit k of a byte); the caller's
// source and destination buffers are numbered the same way. The stream never
// moves past the size it was attached with. The buffer is not owned.
#pragma once

#include <cstdint>

namespace base {

class CBitStream
{
public:
	static const uint8_t bitMasks[8];

	CBitStream() = default;
	CBitStream(const CBitStream&) = default;
	CBitStream& operator=(const CBitStream&) = default;

	void attachBuffer(void* buffer, unsigned bits);
	// Callers do not write to a stream attached read-only.
	void attachBuffer(const void* buffer, unsigned bits);
	void detachBuffer();

	bool setPositionInBits(unsigned position);
	bool eof() const { return m_uPosition >= m_uSize; }
	unsigned getSizeInBits() const { return m_uSize; }
	unsigned getPositionInBits() const { return m_uPosition; }
	bool isReadOnly() const { return m_bReadOnly; }

	// Copy up to count bits between the stream position and bit 0 of the
	// caller's buffer; the number moved is returned and added to *total.
	unsigned readBits(void* destination, unsigned count, unsigned* total = nullptr);
	unsigned writeBits(const void* source, unsigned count, unsigned* total = nullptr);
	// 0 when the next count bits equal the first count bits of data.
	int simple_memcmp(const void* data, unsigned count) const;

private:
	uint8_t* m_pBuffer = nullptr;
	unsigned m_uSize = 0;
	unsigned m_uPosition = 0;
	bool m_bReadOnly = false;
};

}  // namespace base
