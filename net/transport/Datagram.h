// The UDP datagram (MTUDPDatagram): at most kDatagramBytes bytes, a 16-bit XOR
// checksum (little-endian) at bytes 0-1, then either one unconnected payload
// (byte 2 is 3: the bytes of one command follow) or a sequence of blocks:
// at most one acknowledgement block, first, then at most one data block. A
// reliable data block ends the datagram exactly; an unreliable one may be
// followed by more blocks.
//
//   acknowledgement  type 0, u32 base, u8 count, (count + 7) / 8 bitmap bytes
//   reliable data    type 1, u32 id, multibyte length, payload
//   unreliable data  type 2, u32 id, multibyte length, payload
//   bit 7 of a data block's type: the payload is a zlib stream (received only)
//
// The reader checks every count and length against the bytes that remain and
// never reads outside the datagram; the writer never writes past
// kDatagramBytes. Plain functions and values, no state: any thread.
#pragma once

#include <cstdint>

constexpr int kDatagramBytes = 1400;
constexpr int kChecksumBytes = 2;
constexpr uint8_t kUnconnectedMark = 3;
constexpr uint8_t kCompressedFlag = 0x80;
constexpr uint8_t kBlockTypeMask = 0x7F;
constexpr int kAckHeadBytes = 6;             // type, base, count
constexpr int kAckMaxCount = 255;
constexpr int kAckBlockMaxBytes = kAckHeadBytes + (kAckMaxCount + 7) / 8;  // 38
constexpr int kDataBlockOverhead = 10;       // type, id, the longest length field
// The longest payload that fits a datagram alone.
constexpr int kMaxDataPayload = kDatagramBytes - kChecksumBytes - kDataBlockOverhead;
// The room of an unconnected payload: its size plus this must not exceed
// kDatagramBytes.
constexpr int kBroadcastOverhead = 12;
constexpr int kHeaderAllowance = 42;         // Ethernet, IP and UDP headers in the traffic figures

enum EBlockType : uint8_t
{
	BLOCK_ACK = 0,
	BLOCK_RELIABLE = 1,
	BLOCK_UNRELIABLE = 2,
};

// XOR of the little-endian words from byte 2 on, an odd last byte into the
// low 8 bits; the checksum bytes are not covered.
uint16_t DatagramChecksum(const uint8_t* data, int size);
bool IsUnconnectedDatagram(const uint8_t* data, int size);

// Builds one datagram.
class CDatagramWriter
{
public:
	CDatagramWriter() = default;

	// An acknowledgement block as the in-queue built it (type byte included);
	// false, nothing added, when it does not fit.
	bool AddAck(const uint8_t* block, int length);
	// Whether a data block with this payload fits (the size so far plus the
	// payload plus kDataBlockOverhead).
	bool FitsData(int payloadLength) const { return m_iSize + payloadLength + kDataBlockOverhead <= kDatagramBytes; }
	// A data block; false, nothing added, when it does not fit.
	bool AddData(EBlockType type, uint32_t id, const uint8_t* payload, int length);
	// The unconnected form: mark and payload; false when it does not fit.
	bool SetUnconnected(const uint8_t* payload, int length);
	// Stamps the checksum; the datagram is then Data()[0 .. Size()).
	void Finish();

	const uint8_t* Data() const { return m_Data; }
	int Size() const { return m_iSize; }
	bool HasBlocks() const { return m_iSize > kChecksumBytes; }

private:
	uint8_t m_Data[kDatagramBytes];  // [0, m_iSize) written
	int m_iSize = kChecksumBytes;
};

// One block as the reader found it.
struct SDatagramBlock
{
	uint8_t typeByte;
	EBlockType type;
	bool compressed;
	// Acknowledgement blocks.
	uint32_t base;
	int count;
	const uint8_t* bitmap;
	// Data blocks.
	uint32_t id;
	const uint8_t* payload;
	int length;

	// Whether id base + i is marked held in the bitmap (i < count).
	bool AckBit(int i) const { return (bitmap[i >> 3] >> (7 - (i & 7))) & 1; }
};

enum EDatagramError
{
	DATAGRAM_OK,
	DATAGRAM_WRONG_ACK,
	DATAGRAM_WRONG_RELIABLE,
	DATAGRAM_WRONG_RELIABLE_END,  // a reliable block that does not end the datagram
	DATAGRAM_WRONG_UNRELIABLE,
	DATAGRAM_UNKNOWN_BLOCK,
};

// Walks the blocks of a connected datagram (checksum already tested).
class CDatagramReader
{
public:
	CDatagramReader(const uint8_t* data, int size) : m_pData(data), m_iSize(size) {}

	// The next block; false at the end or at a wrong block (Error() tells).
	bool Next(SDatagramBlock& block);
	EDatagramError Error() const { return m_Error; }
	// The type byte of a block that was not recognised.
	uint8_t ErrorTypeByte() const { return m_uErrorType; }

private:
	const uint8_t* m_pData;
	int m_iSize;
	int m_iPos = kChecksumBytes;
	EDatagramError m_Error = DATAGRAM_OK;
	uint8_t m_uErrorType = 0;
};

// Whether a connected datagram parses to its end and holds a data block.
bool DatagramHoldsData(const uint8_t* data, int size);

// Inflates a compressed payload into at most kDatagramBytes bytes; returns
// zlib's status (Z_OK on success) and the length.
int InflatePayload(const uint8_t* payload, int length, uint8_t* out, int& outLength);
