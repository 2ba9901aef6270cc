/*
 * Moves single bits between an attached buffer and a caller's buffer, most significant bit first
 * within each byte. Each move advances the position and stops at the attached size. attachBuffer
 * and detachBuffer reset the position. readBits, writeBits and simple_memcmp work from the current
 * position, and only the first two advance it.
 */
#include "base/BitStream.h"

namespace base {

const uint8_t CBitStream::bitMasks[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};

namespace {

inline bool GetBit(const uint8_t* p, unsigned bit)
{
	// Bit 10 lies in byte 1 under mask bitMasks[2] = 0x20.
	return (p[bit >> 3] & CBitStream::bitMasks[bit & 7]) != 0;
}

inline void SetBit(uint8_t* p, unsigned bit, bool value)
{
	if (value)
		p[bit >> 3] |= CBitStream::bitMasks[bit & 7];
	else
		p[bit >> 3] &= static_cast<uint8_t>(~CBitStream::bitMasks[bit & 7]);
}

}  // namespace

void CBitStream::attachBuffer(void* buffer, unsigned bits)
{
	m_pBuffer = static_cast<uint8_t*>(buffer);
	// A null buffer gets size 0, so eof is true at once and reads and writes move nothing.
	m_uSize = buffer ? bits : 0;
	m_uPosition = 0;
	m_bReadOnly = false;
}

void CBitStream::attachBuffer(const void* buffer, unsigned bits)
{
	m_pBuffer = static_cast<uint8_t*>(const_cast<void*>(buffer));
	m_uSize = buffer ? bits : 0;
	m_uPosition = 0;
	m_bReadOnly = true;
}

void CBitStream::detachBuffer()
{
	m_pBuffer = nullptr;
	m_uSize = 0;
	m_uPosition = 0;
	m_bReadOnly = false;
}

bool CBitStream::setPositionInBits(unsigned position)
{
	if (position > m_uSize)
		return false;
	m_uPosition = position;
	return true;
}

unsigned CBitStream::readBits(void* destination, unsigned count, unsigned* total)
{
	unsigned n = 0;
	if (destination && m_pBuffer) {
		uint8_t* out = static_cast<uint8_t*>(destination);
		for (; n < count && m_uPosition < m_uSize; ++n, ++m_uPosition)
			SetBit(out, n, GetBit(m_pBuffer, m_uPosition));
	}
	// total is added to, not set, so a caller can sum several calls. Bits of the destination past
	// the count moved are left as they were.
	if (total)
		*total += n;
	return n;
}

unsigned CBitStream::writeBits(const void* source, unsigned count, unsigned* total)
{
	unsigned n = 0;
	if (source && m_pBuffer) {
		const uint8_t* in = static_cast<const uint8_t*>(source);
		for (; n < count && m_uPosition < m_uSize; ++n, ++m_uPosition)
			SetBit(m_pBuffer, m_uPosition, GetBit(in, n));
	}
	if (total)
		*total += n;
	return n;
}

int CBitStream::simple_memcmp(const void* data, unsigned count) const
{
	// Two null buffers compare equal whatever the count.
	if (!m_pBuffer && !data)
		return 0;
	if (!m_pBuffer || !data)
		return 1;
	// Fewer bits left than count counts as unequal; this check also keeps the loop inside the
	// attached size.
	if (m_uSize - m_uPosition < count)
		return 1;
	const uint8_t* in = static_cast<const uint8_t*>(data);
	for (unsigned k = 0; k < count; ++k)
		if (GetBit(m_pBuffer, m_uPosition + k) != GetBit(in, k))
			return 1;
	return 0;
}

}  // namespace base
