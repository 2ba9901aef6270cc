/*
 * Implements the memory file, whose accessor holds all of the state: the buffer, the content size,
 * the capacity, one position shared by reads and writes, and the open mode, which is nonzero while
 * open. Open takes a first block, Write and PutString grow it through assureBufferSize, and Close
 * or the destructor release it through FreeBuffer. Failed checks are reported through BrellAssert,
 * and the call returns 0 or false. The file also gives bio::CMemExtension its bounded reads from a
 * string.
 */
#include "base/MemoryFile.h"

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cstring>

namespace base {

// --- CMemFile ---

CMemFile::CMemFile() : IFile(kMagic) {}

CMemFile::~CMemFile() = default;

// Each call returns a new accessor that has no buffer until Open, so accessors never share
// content.
IFileAccessor* CMemFile::GetFileAccessor()
{
	return new CMemFileAccessor(this);
}

// --- CMemFileAccessor ---

CMemFileAccessor::CMemFileAccessor(CMemFile* file) : m_pFile(file) {}

CMemFileAccessor::~CMemFileAccessor()
{
	FreeBuffer();
}

void CMemFileAccessor::FreeBuffer()
{
	if (m_pBuffer)
		memory::MemMemory.Free(m_pBuffer);
	m_pBuffer = nullptr;
}

bool CMemFileAccessor::Open(int mode)
{
	if (IsOpen()) {
		base::BrellAssert(1, "File has already been opened.");
		return false;
	}
	m_iMode = mode;
	// A first block of kMemFileBlock bytes is taken in every mode.
	m_pBuffer = static_cast<uint8_t*>(memory::MemMemory.Alloc(kMemFileBlock));
	if (!m_pBuffer) {
		base::BrellAssert(1, "Allcoation failed.");
		return false;
	}
	m_uSize = 0;
	m_uCapacity = kMemFileBlock;
	m_uPosition = 0;
	return true;
}

void CMemFileAccessor::Close()
{
	FreeBuffer();
	m_uSize = 0;
	m_uCapacity = 0;
	m_iMode = 0;
	m_uPosition = 0;
}

bool CMemFileAccessor::assureBufferSize(uint32_t size)
{
	// Rounds up to a multiple of kMemFileBlock: 300 gives 512 and 256 stays 256. When the capacity
	// is already that large, the call returns at once.
	const uint64_t rounded = (static_cast<uint64_t>(size) + kMemFileBlock - 1) / kMemFileBlock * kMemFileBlock;
	if (m_uCapacity >= rounded)
		return true;
	if (rounded > 0xFFFFFFFFu) {
		base::BrellAssert(1, "Allocation failed.");
		return false;
	}
	uint8_t* block = static_cast<uint8_t*>(memory::MemMemory.Alloc(static_cast<unsigned>(rounded)));
	if (!block) {
		base::BrellAssert(1, "Allocation failed.");
		return false;
	}
	// Only the m_uSize content bytes are copied. The old block, including one adopted by
	// attachMemory, is then freed.
	if (m_pBuffer && m_uSize)
		memcpy(block, m_pBuffer, m_uSize);
	FreeBuffer();
	m_pBuffer = block;
	m_uCapacity = static_cast<uint32_t>(rounded);
	return true;
}

int CMemFileAccessor::PutString(const char* text)
{
	if (!IsOpen()) {
		base::BrellAssert(1, "Hey, erst öffnen, dann putten!");
		return 0;
	}
	if (!text)
		return 0;
	// The text goes in without its NUL at the current position, and the size grows only when the
	// text ends past the old size.
	const uint64_t n = strlen(text);
	const uint64_t end = m_uPosition + n;
	if (end > 0xFFFFFFFFu || !assureBufferSize(static_cast<uint32_t>(end)))
		return 0;
	if (n)
		memcpy(m_pBuffer + m_uPosition, text, static_cast<size_t>(n));
	m_uPosition = static_cast<uint32_t>(end);
	if (m_uPosition > m_uSize)
		m_uSize = m_uPosition;
	return 1;
}

int CMemFileAccessor::GetString(char* buffer, int size)
{
	base::BrellAssert(1, "Implement me.");
	if (buffer && size > 0)
		buffer[0] = 0;
	return 0;
}

int CMemFileAccessor::Write(const void* data, int count)
{
	if (!IsOpen()) {
		base::BrellAssert(1, "File has not been opened.");
		return 0;
	}
	if (!(m_iMode & (FILEMODE_WRITE | FILEMODE_UPDATE))) {
		base::BrellAssert(1, "Files has been opened read only.");
		return 0;
	}
	if (!data) {
		base::BrellAssert(1, "pData is 0.");
		return 0;
	}
	if (count <= 0)
		return 0;
	// In append mode every write starts at the end, whatever position Seek set.
	if (m_iMode & FILEMODE_APPEND)
		m_uPosition = m_uSize;
	const uint64_t end = static_cast<uint64_t>(m_uPosition) + static_cast<uint64_t>(count);
	// Example: size 10, position 4 and count 10 give an end and a size of 14. Count 3 overwrites
	// bytes 4 to 6 and keeps the size at 10.
	const uint64_t newSize = end > m_uSize ? end : m_uSize;
	if (newSize >= kMaxMemFileSize) {
		base::BrellAssert(1, "File would exceed maximum size.");
		return 0;
	}
	if (newSize > m_uCapacity && !assureBufferSize(static_cast<uint32_t>(newSize))) {
		base::BrellAssert(1, "Failed to assure buffer of the size needed.");
		return 0;
	}
	memcpy(m_pBuffer + m_uPosition, data, static_cast<size_t>(count));
	m_uPosition = static_cast<uint32_t>(end);
	m_uSize = static_cast<uint32_t>(newSize);
	return count;
}

int CMemFileAccessor::Read(void* data, int count)
{
	if (!IsOpen()) {
		base::BrellAssert(1, "File has not been opened.");
		return 0;
	}
	if (!(m_iMode & (FILEMODE_READ | FILEMODE_UPDATE))) {
		base::BrellAssert(1, "Files has been opend write only.");
		return 0;
	}
	if (!data) {
		base::BrellAssert(1, "pData is 0.");
		return 0;
	}
	if (count <= 0 || Eof())
		return 0;
	// Eof has ruled out position >= size, so this is positive. Size 10, position 7 and count 5
	// read 3 bytes.
	const uint32_t available = m_uSize - m_uPosition;
	const uint32_t n = static_cast<uint32_t>(count) < available ? static_cast<uint32_t>(count) : available;
	memcpy(data, m_pBuffer + m_uPosition, n);
	m_uPosition += n;
	return static_cast<int>(n);
}

int CMemFileAccessor::Seek(ESeekPosition origin, int offset)
{
	const int64_t size = m_uSize;
	int64_t target;
	switch (origin) {
	case SEEKPOS_BEGIN:
		if (offset < 0) {
			base::BrellAssert(1, "Seek beyond begin of file.");
			return 0;
		}
		if (offset > size) {
			base::BrellAssert(1, "Seek beyond end of file.");
			return 0;
		}
		target = offset;
		break;
	case SEEKPOS_END:
		if (offset < 0) {
			base::BrellAssert(1, "Seek beyond end of file.");
			return 0;
		}
		if (offset > size) {
			base::BrellAssert(1, "Seek beyond begin of file.");
			return 0;
		}
		// Size 100 and offset 10 give position 90. An offset equal to the size gives 0.
		target = size - offset;
		break;
	case SEEKPOS_CURRENT:
		target = static_cast<int64_t>(m_uPosition) + offset;
		if (target > size) {
			base::BrellAssert(1, "Seek beyond end of file.");
			return 0;
		}
		if (target < 0) {
			base::BrellAssert(1, "Seek beyond begin of file.");
			return 0;
		}
		break;
	default:
		base::BrellAssert(1, "Invalid position value.");
		return 0;
	}
	m_uPosition = static_cast<uint32_t>(target);
	return 1;
}

int CMemFileAccessor::SetPos(int64_t position)
{
	// The position is cut to its low 32 bits and read as an int, so values from 2^31 up become
	// negative offsets and are refused.
	return Seek(SEEKPOS_BEGIN, static_cast<int>(static_cast<uint32_t>(position)));
}

void CMemFileAccessor::attachMemory(void* block, uint32_t size)
{
	if (!block) {
		base::BrellAssert(1, "pMemory must not be 0.");
		return;
	}
	if (!IsOpen()) {
		base::BrellAssert(1, "Memfile must have been opened before you can attach memory to it.");
		return;
	}
	// Capacity equals the size, so the next write that extends the content reallocates and frees
	// the adopted block.
	FreeBuffer();
	m_pBuffer = static_cast<uint8_t*>(block);
	m_uSize = size;
	m_uCapacity = size;
	// The position is kept, but never past the new content.
	if (m_uPosition > m_uSize)
		m_uPosition = m_uSize;
}

unsigned CMemFileAccessor::readFromAccessor(IFileAccessor* accessor, unsigned n)
{
	if (!accessor) {
		base::BrellAssert(1, "pAccessor is 0.");
		return 0;
	}
	if (n == 0)
		return 0;
	if (n > static_cast<unsigned>(INT32_MAX)) {
		base::BrellAssert(1, "Failed to read the given number of bytes (%u).", n);
		return 0;
	}
	// The bytes pass through a temporary block, which is freed on every path after the allocation.
	// Write places them at this accessor's position, or at the end in append mode, and a short
	// read writes nothing.
	void* temp = memory::MemMemory.Alloc(n);
	if (!temp) {
		base::BrellAssert(1, "Failed to allocate temp. buffer.");
		return 0;
	}
	unsigned result = n;
	if (accessor->Read(temp, static_cast<int>(n)) != static_cast<int>(n)) {
		base::BrellAssert(1, "Failed to read the given number of bytes (%u).", n);
		result = 0;
	} else if (Write(temp, static_cast<int>(n)) != static_cast<int>(n)) {
		base::BrellAssert(1, "Failed to write the given number of bytes (%u).", n);
		result = 0;
	}
	memory::MemMemory.Free(temp);
	return result;
}

}  // namespace base

// --- bio::CMemExtension ---

namespace bio {

bool CMemExtension::Eof()
{
	return m_iPosition >= static_cast<int>(m_Content.length());
}

void CMemExtension::AddChar(int c, int)
{
	m_Content += static_cast<char>(c);
}

int CMemExtension::Read(void* buffer, int count)
{
	const int length = static_cast<int>(m_Content.length());
	// A position set outside the content reads nothing.
	if (!buffer || count <= 0 || m_iPosition < 0 || m_iPosition >= length)
		return 0;
	// Length 8, position 5 and count 10 read 3 characters and leave the position at 8, where Eof
	// holds.
	const int n = length - m_iPosition < count ? length - m_iPosition : count;
	memcpy(buffer, m_Content.c_str() + m_iPosition, static_cast<size_t>(n));
	m_iPosition += n;
	return n;
}

}  // namespace bio
