/*
 * Implements the command record and the wire encodings declared with it. A builder calls Init,
 * then puts that append at m_iLength and rewrite the length field after each append. A reader
 * either loads received bytes with InitFromBuffer or starts after the header, then moves
 * m_iReadPos forward with gets, skips and in-place sets. Every read or rewrite goes through
 * CanRead; on failure it marks the command and parks the read position at the length, so every
 * later read of one or more bytes fails too. CreateCommand hands out one shared building command
 * that each call reinitialises.
 */
#include "net/transport/Command.h"

#include "base/Logging.h"
#include "net/transport/RejectLog.h"
#include "platform/os/Os.h"

#include <cstring>
#include <memory>
#include <new>

// --- Wire encodings ---

int EncodeBlockLength(uint32_t value, uint8_t* destination, int room)
{
	// Lengths 0 to 254 take one byte; 255 cannot, since that byte value marks the long form.
	// Example: 200 is written as C8, 300 as FF 01 2C.
	if (value < kBlockLengthLongMark && room >= 1) {
		destination[0] = static_cast<uint8_t>(value);
		return 1;
	}
	if (value < kBlockLengthLimit && room >= 3) {
		destination[0] = static_cast<uint8_t>(kBlockLengthLongMark);
		PutBigEndian16(static_cast<uint16_t>(value), destination + 1);
		return 3;
	}
	return 0;
}

int DecodeBlockLength(uint32_t& value, const uint8_t* source, int available)
{
	if (available < 1)
		return 0;
	// Any first byte other than 0xFF is the length itself. The long form is not required to hold
	// 255 or more, so FF 00 05 decodes to 5 just as 05 does.
	if (source[0] != kBlockLengthLongMark) {
		value = source[0];
		return 1;
	}
	if (available < 3)
		return 0;
	value = GetBigEndian16(source + 1);
	return 3;
}

// Groups of 7 bits, low group first, with bit 7 set on every byte but the last. Example: 300
// (0x12C) gives AC 02, that is 0x2C with the flag and then 300 >> 7 = 2. A 32-bit value takes at
// most five bytes.
int PutMultiByte(uint32_t value, uint8_t* destination)
{
	int n = 0;
	while (value >= 0x80) {
		destination[n++] = static_cast<uint8_t>(value | 0x80);
		value >>= 7;
	}
	destination[n++] = static_cast<uint8_t>(value);
	return n;
}

int GetMultiByteLength(const uint8_t* source, int available)
{
	const int limit = available < kMultiByteMaxBytes ? available : kMultiByteMaxBytes;
	for (int i = 0; i < limit; ++i)
		if (!(source[i] & 0x80))
			return i + 1;
	return 0;
}

uint32_t GetMultiByte(const uint8_t* source, int available, int& count)
{
	uint32_t value = 0;
	for (int i = 0; i < kMultiByteMaxBytes; ++i) {
		if (i >= available) {
			count = 0;
			return 0;
		}
		// Decoding AC 02: the first byte gives 0x2C, the second adds 2 << 7 = 256, so the result
		// is 300 with count 2.
		value |= static_cast<uint32_t>(source[i] & 0x7F) << (7 * i);
		if (!(source[i] & 0x80)) {
			count = i + 1;
			return value;
		}
	}
	net::RejectLog().Log(0, base::LOG_WARN, "GetMultiByte: illegal multibyte value");
	count = 0;
	return 5;
}

void PutBigEndian16(uint16_t value, uint8_t* destination)
{
	destination[0] = static_cast<uint8_t>(value >> 8);
	destination[1] = static_cast<uint8_t>(value);
}

void PutBigEndian32(uint32_t value, uint8_t* destination)
{
	destination[0] = static_cast<uint8_t>(value >> 24);
	destination[1] = static_cast<uint8_t>(value >> 16);
	destination[2] = static_cast<uint8_t>(value >> 8);
	destination[3] = static_cast<uint8_t>(value);
}

uint16_t GetBigEndian16(const uint8_t* source)
{
	return static_cast<uint16_t>(source[0] << 8 | source[1]);
}

uint32_t GetBigEndian32(const uint8_t* source)
{
	return static_cast<uint32_t>(source[0]) << 24 | static_cast<uint32_t>(source[1]) << 16 |
	       static_cast<uint32_t>(source[2]) << 8 | source[3];
}

const char* FormatIPAddress(uint32_t address, uint16_t port)
{
	thread_local char text[32];
	if (port)
		os::SnPrintf(text, sizeof text, "%u.%u.%u.%u:%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF,
		             address & 0xFF, port);
	else
		os::SnPrintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF,
		             address & 0xFF);
	text[sizeof text - 1] = 0;
	return text;
}

// --- The command ---

CCommand::CCommand(const CCommand& other)
{
	*this = other;
}

CCommand& CCommand::operator=(const CCommand& other)
{
	if (this == &other)
		return *this;
	// A source without a header (cleared, or never initialised) leaves this command empty with a
	// fresh read position, instead of going through a logged failed load.
	if (other.m_iLength < kCommandHeaderBytes) {
		Clear();
		m_iReadPos = kCommandHeaderBytes;
		m_bMalformed = false;
		return *this;
	}
	// The two-argument load keeps this command's own sender, so a copy made by the copy
	// constructor keeps the default -1.
	InitFromBuffer(other.m_Buffer, other.m_iLength);
	return *this;
}

uint64_t CCommand::Source() const
{
	return net::HostSource(m_iSender);
}

// Starts a fresh command. The length field becomes 3, the read position sits just after the header
// and the malformed mark is cleared.
void CCommand::Init(uint8_t id)
{
	m_Buffer[0] = id;
	m_iLength = kCommandHeaderBytes;
	m_iReadPos = kCommandHeaderBytes;
	m_bMalformed = false;
	StoreLength();
}

void CCommand::Clear()
{
	// With the length at 0, Fits fails, so every put appends nothing until the next Init.
	m_iLength = 0;
}

void CCommand::StoreLength()
{
	PutBigEndian16(static_cast<uint16_t>(m_iLength), m_Buffer + 1);
}

void CCommand::Append(const void* data, int bytes)
{
	memcpy(m_Buffer + m_iLength, data, static_cast<size_t>(bytes));
	m_iLength += bytes;
	// Bytes 1-2 stay current after every append, so the buffer can be sent as it is at any moment.
	StoreLength();
}

void CCommand::PutU8(uint8_t value)
{
	if (Fits(1))
		Append(&value, 1);
}

void CCommand::PutU16(uint16_t value)
{
	uint8_t bytes[2];
	PutBigEndian16(value, bytes);
	if (Fits(2))
		Append(bytes, 2);
}

void CCommand::PutU32(uint32_t value)
{
	uint8_t bytes[4];
	PutBigEndian32(value, bytes);
	if (Fits(4))
		Append(bytes, 4);
}

void CCommand::PutString(const char* text)
{
	if (!text)
		text = "";
	const size_t n = strlen(text) + 1;
	// The capacity check comes first, so the cast to int passed to Fits cannot overflow on a very
	// long text.
	if (n > static_cast<size_t>(kCommandCapacity) || !Fits(static_cast<int>(n))) {
		const size_t wanted = static_cast<size_t>(m_iLength) + n;
		logging.Log(base::LOG_NET | base::LOG_WARN, "PutString: new size %d exceeds capacity %d",
		            wanted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(wanted), kCommandCapacity);
		return;
	}
	Append(text, static_cast<int>(n));
}

void CCommand::PutMem(const void* data, int size)
{
	// Blocks of 65536 bytes or more have no length encoding. Fits also limits a block to what is
	// left of the 1500 bytes.
	if (size < 0 || static_cast<uint32_t>(size) >= kBlockLengthLimit || (size > 0 && !data))
		return;
	uint8_t prefix[3];
	// Example: a 300-byte block gets the prefix FF 01 2C and needs 303 bytes of room. An empty
	// block is written as a single 00.
	const int n = EncodeBlockLength(static_cast<uint32_t>(size), prefix, sizeof prefix);
	if (!Fits(n + size))
		return;
	Append(prefix, n);
	if (size)
		Append(data, size);
}

void CCommand::PutMultiByte(uint32_t value)
{
	uint8_t bytes[kMultiByteMaxBytes];
	const int n = ::PutMultiByte(value, bytes);
	if (!Fits(n)) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "PutMultiByte: new size %d exceeds capacity %d", m_iLength + n,
		            kCommandCapacity);
		return;
	}
	Append(bytes, n);
}

bool CCommand::CanRead(int bytes)
{
	// The read position is range-checked before the subtraction. Example: with length 10 and read
	// position 8, CanRead(2) succeeds and CanRead(3) fails.
	if (m_iReadPos >= 0 && bytes >= 0 && m_iReadPos <= m_iLength && bytes <= m_iLength - m_iReadPos)
		return true;
	m_bMalformed = true;
	// After a failure only zero-byte checks still pass, so the gets that follow return zeros
	// instead of reading further bytes.
	m_iReadPos = m_iLength;
	return false;
}

void CCommand::Skip(int bytes)
{
	if (CanRead(bytes))
		m_iReadPos += bytes;
}

uint8_t CCommand::GetId()
{
	// Reading the id rewinds to the first payload field, so GetId restarts a read of the whole
	// command.
	m_iReadPos = kCommandHeaderBytes;
	return m_Buffer[0];
}

uint8_t CCommand::GetU8()
{
	if (!CanRead(1))
		return 0;
	return m_Buffer[m_iReadPos++];
}

uint16_t CCommand::GetU16()
{
	if (!CanRead(2))
		return 0;
	const uint16_t value = GetBigEndian16(m_Buffer + m_iReadPos);
	m_iReadPos += 2;
	return value;
}

uint32_t CCommand::GetU32()
{
	if (!CanRead(4))
		return 0;
	const uint32_t value = GetBigEndian32(m_Buffer + m_iReadPos);
	m_iReadPos += 4;
	return value;
}

void CCommand::GetString(char* destination, int size)
{
	if (destination && size > 0)
		destination[0] = 0;
	if (!CanRead(0))
		return;
	const uint8_t* start = m_Buffer + m_iReadPos;
	// The search is bounded by the command's length, so bytes beyond it in the buffer are never
	// taken as the terminator.
	const auto* nul = static_cast<const uint8_t*>(memchr(start, 0, static_cast<size_t>(m_iLength - m_iReadPos)));
	if (!nul) {
		CanRead(m_iLength - m_iReadPos + 1);  // marks the command
		return;
	}
	const int n = static_cast<int>(nul - start);
	if (destination && size > 0) {
		// Example: a 10-character string read with size 4 copies 3 characters and a NUL, yet the
		// read position advances by 11.
		const int copied = n < size - 1 ? n : size - 1;
		memcpy(destination, start, static_cast<size_t>(copied));
		destination[copied] = 0;
	}
	m_iReadPos += n + 1;
}

base::CString CCommand::GetString()
{
	char scratch[kCommandCapacity];
	GetString(scratch, sizeof scratch);
	return base::CString(scratch);
}

int CCommand::GetMem(void* destination, int size)
{
	if (!CanRead(0))
		return 0;
	uint32_t stored = 0;
	const int prefix = DecodeBlockLength(stored, m_Buffer + m_iReadPos, m_iLength - m_iReadPos);
	// The whole block must lie within the command. stored is widened so that a large decoded value
	// cannot wrap in the comparison.
	if (prefix == 0 || static_cast<int64_t>(stored) > m_iLength - m_iReadPos - prefix) {
		CanRead(m_iLength - m_iReadPos + 1);
		return 0;
	}
	const int block = static_cast<int>(stored);
	int copied = block;
	if (size < 0)
		size = 0;
	// A short destination truncates the copy and logs it. The read position still moves past the
	// whole block, so later fields stay aligned.
	if (block > size) {
		net::RejectLog().Log(Source(), base::LOG_NET | base::LOG_WARN,
		                     "Command/GetMem: source length (%d) exceeds destination buffer (%d), data truncated",
		                     block, size);
		copied = size;
	}
	if (copied > 0 && destination)
		memcpy(destination, m_Buffer + m_iReadPos + prefix, static_cast<size_t>(copied));
	m_iReadPos += prefix + block;
	return destination ? copied : 0;
}

uint32_t CCommand::GetMultiByte()
{
	if (!CanRead(0))
		return 0;
	int count = 0;
	const uint32_t value = ::GetMultiByte(m_Buffer + m_iReadPos, m_iLength - m_iReadPos, count);
	// A truncated value and an illegal five-byte one both come back with count 0. The command is
	// then marked and 0 is returned in place of the helper's 5.
	if (count == 0) {
		CanRead(m_iLength - m_iReadPos + 1);
		return 0;
	}
	m_iReadPos += count;
	return value;
}

void CCommand::SkipString()
{
	GetString(nullptr, 0);
}

void CCommand::SkipMultiByte()
{
	if (!CanRead(0))
		return;
	// Measures the encoded value without decoding it. Input that ends before the last group, or
	// five bytes that all carry the flag, give 0 and mark the command.
	const int n = GetMultiByteLength(m_Buffer + m_iReadPos, m_iLength - m_iReadPos);
	if (n == 0)
		CanRead(m_iLength - m_iReadPos + 1);
	else
		m_iReadPos += n;
}

void CCommand::SetU8(uint8_t value)
{
	// In-place writes also go through CanRead, so a write past the length marks the command
	// instead of growing it. The length field never changes.
	if (CanRead(1))
		m_Buffer[m_iReadPos++] = value;
}

void CCommand::SetU16(uint16_t value)
{
	if (!CanRead(2))
		return;
	PutBigEndian16(value, m_Buffer + m_iReadPos);
	m_iReadPos += 2;
}

void CCommand::SetU32(uint32_t value)
{
	if (!CanRead(4))
		return;
	PutBigEndian32(value, m_Buffer + m_iReadPos);
	m_iReadPos += 4;
}

void CCommand::SetMem(const void* data, int size)
{
	uint32_t stored = 0;
	int prefix = 0;
	if (m_iReadPos >= 0 && m_iReadPos < m_iLength)
		prefix = DecodeBlockLength(stored, m_Buffer + m_iReadPos, m_iLength - m_iReadPos);
	const bool fits = prefix > 0 && static_cast<int64_t>(stored) <= m_iLength - m_iReadPos - prefix;
	// On a mismatch the bytes, the read position and the malformed mark all stay as they were;
	// only the log records it.
	if (!fits || static_cast<int64_t>(stored) != size || (size > 0 && !data)) {
		net::RejectLog().Log(Source(), base::LOG_NET | base::LOG_WARN,
		                     "CCommand/SetMem: len mismatch, current %d new %d, dropping command",
		                     fits ? static_cast<int>(stored) : -1, size);
		return;
	}
	if (size > 0)
		memcpy(m_Buffer + m_iReadPos + prefix, data, static_cast<size_t>(size));
	m_iReadPos += prefix + size;
}

bool CCommand::InitFromBuffer(const void* source, int available)
{
	const int32_t sender = m_iSender;
	const bool loaded = InitFromBuffer(source, available, sender);
	return loaded;
}

bool CCommand::InitFromBuffer(const void* source, int available, int32_t sender)
{
	const auto* bytes = static_cast<const uint8_t*>(source);
	const uint64_t from = net::HostSource(sender);
	// The command is emptied before any check, so every failed load leaves it empty.
	m_iLength = 0;
	m_iReadPos = kCommandHeaderBytes;
	m_bMalformed = false;
	if (!bytes || available < kCommandHeaderBytes) {
		net::RejectLog().Log(from, base::LOG_NET | base::LOG_WARN, "InitFromBuffer: short length %d",
		                     bytes ? available : 0);
		return false;
	}
	// Example: 07 00 05 followed by more bytes loads just five bytes. The rest is left for the
	// next packed command.
	const int total = GetBigEndian16(bytes + 1);
	if (total < kCommandHeaderBytes) {
		// A length below the header would never move a reader of packed
		// commands forward.
		net::RejectLog().Log(from, base::LOG_NET | base::LOG_WARN, "InitFromBuffer: short length %d", total);
		return false;
	}
	if (total > available) {
		net::RejectLog().Log(from, base::LOG_NET | base::LOG_WARN,
		                     "InitFromBuffer: length %d exceeds packetsize %d, dropping cmd", total, available);
		return false;
	}
	if (total > kCommandCapacity) {
		net::RejectLog().Log(from, base::LOG_NET | base::LOG_WARN,
		                     "InitFromBuffer: length %d exceeds capacity %d, dropping cmd", total, kCommandCapacity);
		return false;
	}
	memcpy(m_Buffer, bytes, static_cast<size_t>(total));
	m_iLength = total;
	// The sender is taken only on success; a failed load keeps the previous one.
	m_iSender = sender;
	return true;
}

// --- The building command ---

namespace {

// The building command lives until the library unloads.
std::unique_ptr<CCommand> g_pBuildingCommand;

}  // namespace

CCommand* CreateCommand(uint8_t id)
{
	if (!g_pBuildingCommand)
		g_pBuildingCommand.reset(new (std::nothrow) CCommand());
	if (!g_pBuildingCommand)
		return nullptr;
	// Reinitialising discards what the previous caller built, so a command must be sent or copied
	// before the next CreateCommand.
	g_pBuildingCommand->Init(id);
	return g_pBuildingCommand.get();
}
