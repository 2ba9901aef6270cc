/*
 * Gives a file of bytes held in memory a read-only accessor. CGlbFile keeps the bytes, and each
 * GetFileAccessor call hands out a new CGlbAccessor that starts at position 0 and reads those same
 * bytes. Read copies bytes forward from the position and SetPos moves it within the bytes. Writes
 * and string calls do nothing and return 0, and Seek leaves the position where it is.
 */
#include "render/scene/tests/GlbFile.h"

#include <algorithm>
#include <cstring>

namespace grannytest {
namespace {

class CGlbAccessor : public base::IFileAccessor
{
public:
	explicit CGlbAccessor(const std::vector<uint8_t>& bytes) : m_Bytes(bytes) {}
	base::EFileFormat GetDataFormat() override { return base::FILEFORMAT_UNKNOWN; }
	bool Open(int) override { return (m_bOpen = true); }
	bool IsOpen() override { return m_bOpen; }
	void Close() override { m_bOpen = false; }
	int PutString(const char*) override { return 0; }
	int GetString(char*, int) override { return 0; }
	int Write(const void*, int) override { return 0; }
	int Read(void* data, int count) override
	{
		// Reads no more than what remains, and a negative count reads nothing: with 10 bytes at
		// position 8, a count of 4 copies 2 and returns 2.
		const size_t n = std::min(m_Bytes.size() - m_Position, size_t(std::max(count, 0)));
		std::memcpy(data, m_Bytes.data() + m_Position, n);
		m_Position += n;
		return int(n);
	}
	int Seek(base::ESeekPosition, int) override { return 0; }
	int64_t GetPos() override { return int64_t(m_Position); }
	int GetSize() override { return int(m_Bytes.size()); }
	int SetPos(int64_t position) override
	{
		// A position outside 0..size is clamped to the nearest end, so a later Read never starts
		// past the bytes.
		m_Position = size_t(std::clamp<int64_t>(position, 0, int64_t(m_Bytes.size())));
		return 1;
	}
	bool Eof() override { return m_Position >= m_Bytes.size(); }

private:
	// Holds only a reference, so an accessor is usable only while the CGlbFile that made it lives.
	const std::vector<uint8_t>& m_Bytes;
	size_t m_Position = 0;
	bool m_bOpen = false;
};

}  // namespace

CGlbFile::CGlbFile(std::string name, std::vector<uint8_t> bytes)
    : base::IFile(77), m_Name(std::move(name)), m_Bytes(std::move(bytes))
{
}

base::IFileAccessor* CGlbFile::GetFileAccessor()
{
	return new CGlbAccessor(m_Bytes);
}

}  // namespace grannytest
