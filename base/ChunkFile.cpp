/*
 * Reads and writes the chunk format through an IFileAccessor, packing every integer little-endian
 * with PutLE32 and GetLE32 whatever the host byte order. Writing is CreateChunk, then any number
 * of Write, WriteInt32 or WriteAString calls, then CloseChunk, which goes back and rewrites the
 * header with the sizes counted in between. Reading calls Next to step from chunk to chunk, using
 * m_iChunkStart plus the current header's totalSize, and then Read, ReadInt32 or ReadAString
 * inside that chunk. m_iChunkStart and m_Header are shared by both paths and describe the chunk
 * being written or read.
 */
#include "base/ChunkFile.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <cstring>

namespace base {

namespace {

// Lowest byte first: 0x11223344 is stored as 44 33 22 11.
void PutLE32(uint8_t* p, uint32_t v)
{
	p[0] = static_cast<uint8_t>(v);
	p[1] = static_cast<uint8_t>(v >> 8);
	p[2] = static_cast<uint8_t>(v >> 16);
	p[3] = static_cast<uint8_t>(v >> 24);
}

uint32_t GetLE32(const uint8_t* p)
{
	return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
	       static_cast<uint32_t>(p[3]) << 24;
}

}  // namespace

// With a null accessor the object stays inert, because each method that touches the accessor
// checks m_pAccessor first and returns 0 or false.
CChunkFile::CChunkFile(IFileAccessor* accessor, int mode) : m_pAccessor(accessor), m_iMode(mode | FILEMODE_BINARY)
{
	if (!m_pAccessor) {
		base::BrellAssert(1, "pAccessor is 0.");
		return;
	}
	m_pAccessor->AddRef();
	m_pAccessor->Open(m_iMode);
	m_iChunkStart = m_pAccessor->GetPos();
	m_Header.totalSize = 0;  // the first Next reads the chunk at the start
}

CChunkFile::~CChunkFile()
{
	if (m_pAccessor) {
		m_pAccessor->Close();
		m_pAccessor->Release();
	}
}

bool CChunkFile::WriteHeader()
{
	uint8_t bytes[kHeaderSize];
	PutLE32(bytes + 0, m_Header.id);
	PutLE32(bytes + 4, m_Header.totalSize);
	PutLE32(bytes + 8, m_Header.marker);
	PutLE32(bytes + 12, m_Header.dataLength);
	return m_pAccessor->Write(bytes, kHeaderSize) == static_cast<int>(kHeaderSize);
}

void CChunkFile::CreateChunk(uint32_t id)
{
	if (!m_pAccessor)
		return;
	// The sizes are written as 0 for now and CloseChunk fills them in, so a chunk must be closed
	// before the next CreateChunk resets m_Header.
	m_Header = {id, 0, kMarker, 0};
	m_iChunkStart = m_pAccessor->GetPos();
	WriteHeader();
}

void CChunkFile::CloseChunk()
{
	if (!m_pAccessor)
		return;
	// The saved position is restored at the end, so writing goes on after this chunk rather than
	// over its header.
	const int64_t position = m_pAccessor->GetPos();
	m_pAccessor->SetPos(m_iChunkStart);
	m_Header.totalSize = m_Header.dataLength + kHeaderSize;
	m_Header.marker = kMarker;
	WriteHeader();
	m_pAccessor->SetPos(position);
}

int CChunkFile::Write(const void* data, int count)
{
	if (!m_pAccessor || count <= 0)
		return 0;
	const int n = m_pAccessor->Write(data, count);
	// Only the bytes the accessor accepted are added to dataLength, so the header that CloseChunk
	// writes matches what is in the file.
	if (n > 0)
		m_Header.dataLength += static_cast<uint32_t>(n);
	return n;
}

int CChunkFile::WriteInt32(int32_t value)
{
	uint8_t bytes[4];
	PutLE32(bytes, static_cast<uint32_t>(value));
	return Write(bytes, 4);
}

int CChunkFile::WriteAString(const char* text)
{
	// A null text is stored as a length of 0 with no characters. The return counts the length
	// field and the characters, so "hello" gives 4 + 5 = 9.
	if (!text)
		text = "";
	const uint32_t length = static_cast<uint32_t>(strlen(text));
	int n = WriteInt32(static_cast<int32_t>(length));
	if (length)
		n += Write(text, static_cast<int>(length));
	return n;
}

int CChunkFile::Read(void* data, int count)
{
	if (!m_pAccessor || !data || count <= 0)
		return 0;
	return m_pAccessor->Read(data, count);
}

int32_t CChunkFile::ReadInt32()
{
	uint8_t bytes[4];
	// A short read returns 0, the same value as a stored 0.
	if (Read(bytes, 4) != 4)
		return 0;
	return static_cast<int32_t>(GetLE32(bytes));
}

int64_t CChunkFile::DataLeft()
{
	// For a chunk at 100 with 20 data bytes, the data ends at 136. At position 130 this gives 6
	// bytes left; past the end it gives 0.
	const int64_t end = m_iChunkStart + kHeaderSize + m_Header.dataLength;
	const int64_t left = end - m_pAccessor->GetPos();
	return left < 0 ? 0 : left;
}

bool CChunkFile::ReadAString(char* buffer, uint32_t bufferSize)
{
	if (!m_pAccessor || !buffer || bufferSize == 0)
		return false;
	buffer[0] = 0;
	uint8_t bytes[4];
	if (Read(bytes, 4) != 4) {
		logging.Log(LOG_WARN, "CChunkFile::ReadAString(): no string length in chunk %u", m_Header.id);
		return false;
	}
	const uint32_t length = GetLE32(bytes);
	// The length must leave room for the terminator, so a buffer of 8 takes at most 7 characters.
	if (length >= bufferSize || length > DataLeft()) {
		logging.Log(LOG_WARN, "CChunkFile::ReadAString(): string of %u bytes refused (buffer %u, chunk %u has %lld left)",
		            length, bufferSize, m_Header.id, static_cast<long long>(DataLeft()));
		return false;
	}
	if (length && Read(buffer, static_cast<int>(length)) != static_cast<int>(length)) {
		buffer[0] = 0;
		logging.Log(LOG_WARN, "CChunkFile::ReadAString(): string of chunk %u cut by the end of the file", m_Header.id);
		return false;
	}
	buffer[length] = 0;
	return true;
}

int CChunkFile::Next(unsigned long* id, unsigned long* length)
{
	if (!m_pAccessor || !m_pAccessor->IsOpen())
		return 0;
	// On the first call totalSize is still 0, so the walk starts where the accessor stood at
	// construction.
	const int64_t start = m_iChunkStart + m_Header.totalSize;
	if (!m_pAccessor->SetPos(start))
		return 0;
	uint8_t bytes[kHeaderSize];
	const int got = m_pAccessor->Read(bytes, kHeaderSize);
	if (got == 0)
		return 0;  // the end of the chunks
	const SChunkHeader header = {GetLE32(bytes), GetLE32(bytes + 4), GetLE32(bytes + 8), GetLE32(bytes + 12)};
	// The header must be whole, its sizes must agree and the chunk must lie
	// inside the file: otherwise the walk would stand still (a size of 0) or
	// read data that is not there.
	const int64_t fileSize = m_pAccessor->GetSize();
	if (got != static_cast<int>(kHeaderSize) ||
	    static_cast<uint64_t>(header.dataLength) + kHeaderSize != header.totalSize ||
	    start + header.totalSize > fileSize) {
		logging.Log(LOG_WARN, "CChunkFile::Next(): broken chunk at %lld (id %u, size %u, data %u, file %lld)",
		            static_cast<long long>(start), header.id, header.totalSize, header.dataLength,
		            static_cast<long long>(fileSize));
		// m_iChunkStart and m_Header keep the last good chunk, and the position goes back to the
		// start of the bad header.
		m_pAccessor->SetPos(start);
		return 0;
	}
	m_iChunkStart = start;
	m_Header = header;
	if (id)
		*id = header.id;
	if (length)
		*length = header.dataLength;
	return 1;
}

}  // namespace base
