// A simple chunked binary format on top of any file accessor.
//
// The file is a row of chunks starting where the accessor stood when the
// base::CChunkFile was made. Each chunk is a 16-byte little-endian header
//   offset 0  chunk id (chosen by the writer)
//          4  total chunk size in bytes, header included (data length + 16)
//          8  marker 0x12345678
//         12  data length in bytes
// followed by its data: raw bytes, 32-bit integers, and strings as a 32-bit
// length and that many characters without a terminator. Chunks do not nest.
//
// Reading trusts nothing of the file: a chunk whose sizes disagree or that
// runs past the end of the file ends the walk, and a string length past the
// chunk's data or the caller's buffer is an error; both are logged.
#pragma once

#include "base/File.h"

#include <cstdint>

namespace base {

class CChunkFile
{
public:
	static constexpr uint32_t kMarker = 0x12345678;
	static constexpr uint32_t kHeaderSize = 16;

	struct SChunkHeader
	{
		uint32_t id;
		uint32_t totalSize;
		uint32_t marker;
		uint32_t dataLength;
	};

	// Takes a reference on the accessor and opens it with mode | binary.
	CChunkFile(IFileAccessor* accessor, int mode);
	// Closes the accessor and releases the reference.
	virtual ~CChunkFile();

	// Writing.
	void CreateChunk(uint32_t id);
	void CloseChunk();
	int Write(const void* data, int count);
	int WriteInt32(int32_t value);
	int WriteAString(const char* text);

	// Reading.
	int Read(void* data, int count);
	int32_t ReadInt32();
	// Reads a string of the current chunk into a buffer of bufferSize bytes
	// and terminates it; false (buffer "") when its length does not fit the
	// buffer or runs past the chunk's data.
	bool ReadAString(char* buffer, uint32_t bufferSize);
	// Goes to the next chunk and reads its header: 1, or 0 at the end of the
	// chunks or at a chunk that cannot be read.
	int Next(unsigned long* id, unsigned long* length);

	const SChunkHeader& GetHeader() const { return m_Header; }
	IFileAccessor* GetAccessor() const { return m_pAccessor; }

	CChunkFile(const CChunkFile&) = delete;
	CChunkFile& operator=(const CChunkFile&) = delete;

private:
	bool WriteHeader();
	// Bytes of the current chunk's data from the accessor's position on.
	int64_t DataLeft();

	IFileAccessor* m_pAccessor;
	int m_iMode;
	int64_t m_iChunkStart = 0;
	SChunkHeader m_Header{};
};

}  // namespace base
