/*
 * Encodes and decodes the datagram layout. DatagramChecksum folds the bytes that follow the
 * checksum field into one word. CDatagramWriter appends acknowledgement and data blocks, or writes
 * the unconnected form, and Finish stamps the checksum; Finish has to come after the last block,
 * because the sum covers only what has been written by then. CDatagramReader steps through the
 * blocks, one per call to Next, stops at the first block that does not fit the bytes that remain
 * and keeps the reason. DatagramHoldsData runs a reader to the end, and InflatePayload unpacks a
 * compressed payload with zlib.
 */
#include "net/transport/Datagram.h"

#include "net/transport/Command.h"

#include <cstring>
#include <zlib.h>

uint16_t DatagramChecksum(const uint8_t* data, int size)
{
	// Eight bytes at a time: on a little-endian machine the XOR of 64-bit
	// loads holds the XOR of the 16-bit words in its four lanes.
	uint64_t wide = 0;
	// Both paths start after the checksum bytes, which the sum does not cover.
	int i = kChecksumBytes;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
	for (; i + 8 <= size; i += 8) {
		uint64_t word;
		memcpy(&word, data + i, sizeof word);
		wide ^= word;
	}
	// Folding the upper halves down XORs the four 16-bit lanes into the low word; for example,
	// lanes 0x1111, 0x2222, 0x4444 and 0x8888 fold to 0xFFFF.
	wide ^= wide >> 32;
	wide ^= wide >> 16;
#endif
	uint16_t sum = static_cast<uint16_t>(wide);
	// The tail carries on from where the wide loop stopped, so both paths pair the same bytes into
	// words; on other byte orders the wide loop is skipped and this loop does all the work.
	for (; i + 1 < size; i += 2)
		sum ^= static_cast<uint16_t>(data[i] | data[i + 1] << 8);
	if (i < size)
		sum ^= data[i];
	return sum;
}

bool IsUnconnectedDatagram(const uint8_t* data, int size)
{
	return size >= kChecksumBytes + 1 && data[kChecksumBytes] == kUnconnectedMark;
}

bool CDatagramWriter::AddAck(const uint8_t* block, int length)
{
	// A zero or negative length adds nothing and returns false.
	if (length <= 0 || m_iSize + length > kDatagramBytes)
		return false;
	memcpy(m_Data + m_iSize, block, static_cast<size_t>(length));
	m_iSize += length;
	return true;
}

bool CDatagramWriter::AddData(EBlockType type, uint32_t id, const uint8_t* payload, int length)
{
	// FitsData always reserves kDataBlockOverhead, however few bytes the length field actually
	// takes.
	if (length < 0 || !FitsData(length))
		return false;
	// The block is written in the order type byte, big-endian id, multibyte length, payload.
	m_Data[m_iSize++] = type;
	PutBigEndian32(id, m_Data + m_iSize);
	m_iSize += 4;
	m_iSize += PutMultiByte(static_cast<uint32_t>(length), m_Data + m_iSize);
	if (length > 0)
		memcpy(m_Data + m_iSize, payload, static_cast<size_t>(length));
	m_iSize += length;
	return true;
}

bool CDatagramWriter::SetUnconnected(const uint8_t* payload, int length)
{
	if (length < 0 || length + kBroadcastOverhead > kDatagramBytes)
		return false;
	// Resets the writer to the unconnected form, discarding any blocks added before.
	m_iSize = kChecksumBytes;
	m_Data[m_iSize++] = kUnconnectedMark;
	if (length > 0)
		memcpy(m_Data + m_iSize, payload, static_cast<size_t>(length));
	m_iSize += length;
	return true;
}

void CDatagramWriter::Finish()
{
	// The sum skips bytes 0 and 1, so writing it there, low byte first, does not change it.
	const uint16_t sum = DatagramChecksum(m_Data, m_iSize);
	m_Data[0] = static_cast<uint8_t>(sum);
	m_Data[1] = static_cast<uint8_t>(sum >> 8);
}

bool CDatagramReader::Next(SDatagramBlock& block)
{
	// Once an error is set, every later call returns false at once, so Error() keeps the first
	// fault.
	if (m_Error != DATAGRAM_OK || m_iPos >= m_iSize)
		return false;
	const uint8_t typeByte = m_pData[m_iPos];
	const int remaining = m_iSize - m_iPos - 1;  // after the type byte
	const uint8_t* at = m_pData + m_iPos + 1;
	block = SDatagramBlock{};
	block.typeByte = typeByte;
	block.compressed = (typeByte & kCompressedFlag) != 0;
	switch (typeByte & kBlockTypeMask) {
	case BLOCK_ACK: {
		// The count byte at[4] is read only after 5 bytes are known to remain; a count of 10, for
		// example, needs 5 + 2 bitmap bytes.
		if (remaining < 5 || remaining < 5 + (at[4] + 7) / 8) {
			m_Error = DATAGRAM_WRONG_ACK;
			return false;
		}
		block.type = BLOCK_ACK;
		block.base = GetBigEndian32(at);
		block.count = at[4];
		block.bitmap = at + 5;
		m_iPos += 1 + 5 + (block.count + 7) / 8;
		return true;
	}
	case BLOCK_RELIABLE:
	case BLOCK_UNRELIABLE: {
		const bool reliable = (typeByte & kBlockTypeMask) == BLOCK_RELIABLE;
		const EDatagramError wrong = reliable ? DATAGRAM_WRONG_RELIABLE : DATAGRAM_WRONG_UNRELIABLE;
		if (remaining < 4) {
			m_Error = wrong;
			return false;
		}
		int count = 0;
		const uint32_t length = GetMultiByte(at + 4, remaining - 4, count);
		// A missing length field or a zero length is refused, so every data block read carries at
		// least one byte.
		if (count == 0 || length == 0) {
			m_Error = wrong;
			return false;
		}
		// The end is computed in 64 bits, so a length near 2^32 cannot wrap around and slip past
		// the size check.
		const int64_t end = static_cast<int64_t>(m_iPos) + 1 + 4 + count + length;
		// A reliable block must end exactly at the datagram's size; an unreliable block only has
		// to fit inside it.
		if (reliable ? end != m_iSize : end > m_iSize) {
			m_Error = reliable ? DATAGRAM_WRONG_RELIABLE_END : wrong;
			return false;
		}
		block.type = reliable ? BLOCK_RELIABLE : BLOCK_UNRELIABLE;
		block.id = GetBigEndian32(at);
		block.payload = at + 4 + count;
		block.length = static_cast<int>(length);
		m_iPos = static_cast<int>(end);
		return true;
	}
	default:
		m_Error = DATAGRAM_UNKNOWN_BLOCK;
		m_uErrorType = typeByte;
		return false;
	}
}

bool DatagramHoldsData(const uint8_t* data, int size)
{
	CDatagramReader reader(data, size);
	SDatagramBlock block;
	bool holdsData = false;
	// The walk continues after data is seen, so a later malformed block still makes the result
	// false.
	while (reader.Next(block))
		holdsData = holdsData || block.type != BLOCK_ACK;
	return reader.Error() == DATAGRAM_OK && holdsData;
}

int InflatePayload(const uint8_t* payload, int length, uint8_t* out, int& outLength)
{
	// The output capacity goes in, and uncompress writes back the number of bytes it produced; on
	// any failure the length is reported as 0.
	uLongf size = kDatagramBytes;
	const int status = uncompress(out, &size, payload, static_cast<uLong>(length));
	outLength = status == Z_OK ? static_cast<int>(size) : 0;
	return status;
}
