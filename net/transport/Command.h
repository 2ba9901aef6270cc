// Network commands (CCommand): one message of the game protocol as it travels,
// at most kCommandCapacity bytes: byte 0 the command id, bytes 1-2 the total
// length (header included, big-endian), then the payload fields in the order
// the sender put them. Also the wire encodings that the datagram code shares
// (big-endian integers, block length prefixes, 7-bit multibyte integers), the
// process-wide building command, and the dotted address formatter.
//
// Reads never leave the record: a get past the command's length yields zeros
// or an empty value, leaves the read position at the length and marks the
// command malformed (IsMalformed). Commands are built and read on the game
// thread; a received command is rejected, not loaded, when its length field
// is below 3 or above what is there.
#pragma once

#include "base/String.h"

#include <cstdint>

constexpr int kCommandCapacity = 1500;
constexpr int kCommandHeaderBytes = 3;  // id and total length
constexpr int kMultiByteMaxBytes = 5;   // 32 bits in groups of 7
constexpr uint32_t kBlockLengthLongMark = 0xFF;
constexpr uint32_t kBlockLengthLimit = 65536;  // memory blocks are shorter

// Command ids of the game protocol (net/service/Protocol.h describes each).
enum ECommandId : uint8_t
{
	CMDID_CREATE_PROPERTY = 1,
	CMDID_DELETE_PROPERTY = 3,
	CMDID_SET_PROPERTY = 4,
	CMDID_CHALLENGE = 5,
	CMDID_CHALLENGE_ACK = 6,
	CMDID_INIT_CLIENT = 7,
	CMDID_INIT_ACK = 8,
	CMDID_SYNCH_FOLDER = 9,
	CMDID_SYNC_PROPERTY = 10,
	CMDID_CHECKPOINT = 12,
	CMDID_CLOCK = 13,
	CMDID_DISCONNECT = 14,
	CMDID_SERVER_INFO_REPLY = 15,
	CMDID_SERVER_INFO_REQUEST = 16,
	CMDID_KEEP_ALIVE = 17,
	CMDID_LIMIT = 18,  // ids from here on are unsupported
};

// --- Wire encodings ---

// Writes the length prefix of a memory block: 1 byte below 255, else 0xFF and
// the length as u16; returns the bytes written, 0 when the value (65536 or
// more) or the room does not allow it.
int EncodeBlockLength(uint32_t value, uint8_t* destination, int room);
// Reads a length prefix; returns the bytes consumed (1 or 3), 0 when fewer
// bytes are available than the prefix needs.
int DecodeBlockLength(uint32_t& value, const uint8_t* source, int available);

// Writes the multibyte form of value (1 to 5 bytes); returns the count.
int PutMultiByte(uint32_t value, uint8_t* destination);
// The byte count of the encoded value at source: up to and including the
// first byte with bit 7 clear, never more than available or
// kMultiByteMaxBytes; 0 when no such byte is within them.
int GetMultiByteLength(const uint8_t* source, int available);
// Decodes a multibyte value; count is the bytes consumed. Input that ends
// before the last group gives 0 with count 0; a fifth byte that still has bit
// 7 set is illegal: it is logged, 5 is returned and count is 0.
uint32_t GetMultiByte(const uint8_t* source, int available, int& count);

void PutBigEndian16(uint16_t value, uint8_t* destination);
void PutBigEndian32(uint32_t value, uint8_t* destination);
uint16_t GetBigEndian16(const uint8_t* source);
uint32_t GetBigEndian32(const uint8_t* source);

// "a.b.c.d", or "a.b.c.d:port" when port is not 0, of an address in host
// byte order; the buffer is the calling thread's and the next call
// overwrites it.
const char* FormatIPAddress(uint32_t address, uint16_t port);

// --- The command ---

class CCommand
{
public:
	CCommand() = default;
	// Copies the bytes of other through InitFromBuffer; the sender is not
	// copied.
	CCommand(const CCommand& other);
	CCommand& operator=(const CCommand& other);

	// Building: every put appends at the length and rewrites bytes 1-2; a put
	// that would not fit appends nothing.
	void Init(uint8_t id);
	void Clear();
	void PutU8(uint8_t value);
	void PutU16(uint16_t value);
	void PutU32(uint32_t value);
	void PutString(const char* text);
	void PutMem(const void* data, int size);
	void PutMultiByte(uint32_t value);

	// Reading at the read position.
	uint8_t GetId();
	void ResetRead() { m_iReadPos = kCommandHeaderBytes; }
	uint8_t GetU8();
	uint16_t GetU16();
	uint32_t GetU32();
	// Copies at most size - 1 characters and terminates them; moves past the
	// whole string and its NUL. A string without a NUL before the length
	// gives "" and marks the command.
	void GetString(char* destination, int size);
	base::CString GetString();
	// Copies at most size bytes of the stored block and moves past all of it;
	// returns the bytes copied.
	int GetMem(void* destination, int size);
	uint32_t GetMultiByte();
	void SkipU8() { Skip(1); }
	void SkipU16() { Skip(2); }
	void SkipU32() { Skip(4); }
	void SkipString();
	void SkipMultiByte();
	bool IsAtEnd() const { return m_iReadPos >= m_iLength; }

	// Rewriting in place at the read position.
	void SetU8(uint8_t value);
	void SetU16(uint16_t value);
	void SetU32(uint32_t value);
	// The block stored at the read position must hold exactly size bytes.
	void SetMem(const void* data, int size);

	// Loading a received command: fails, logged, when fewer than 3 bytes are
	// there, when the length field is below 3, above available or above the
	// capacity. A failed load leaves the command empty.
	bool InitFromBuffer(const void* source, int available);
	bool InitFromBuffer(const void* source, int available, int32_t sender);

	int GetLength() const { return m_iLength; }
	int GetReadPos() const { return m_iReadPos; }
	const uint8_t* GetBuffer() const { return m_Buffer; }
	int32_t GetSender() const { return m_iSender; }
	uint16_t GetSenderPort() const { return m_uSenderPort; }
	// A LAN reply or request: the sender's address (host byte order) and port.
	void SetBroadcastSender(uint32_t address, uint16_t port)
	{
		m_iSender = static_cast<int32_t>(address);
		m_uSenderPort = port;
	}
	// A read went past the length or met an illegal encoding.
	bool IsMalformed() const { return m_bMalformed; }

private:
	bool Fits(int bytes) const { return m_iLength >= kCommandHeaderBytes && m_iLength + bytes <= kCommandCapacity; }
	void Append(const void* data, int bytes);
	void StoreLength();
	// Whether bytes can be read at the read position; otherwise the command
	// is marked and the read position moves to the length.
	bool CanRead(int bytes);
	void Skip(int bytes);
	uint64_t Source() const;

	uint8_t m_Buffer[kCommandCapacity] = {};
	int32_t m_iLength = 0;
	int32_t m_iReadPos = kCommandHeaderBytes;
	int32_t m_iSender = -1;
	uint16_t m_uSenderPort = 0;
	bool m_bMalformed = false;
};

// --- The building command ---

// The process's one building command, initialised with id; null when it
// cannot be allocated. The next call reuses it (game thread only). The
// builders of the game protocol's commands fill it (net/service/Protocol.h).
CCommand* CreateCommand(uint8_t id);
