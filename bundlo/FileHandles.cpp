/*
 * Implements the open-file handles: stored pack entries read from a byte window of the pack file,
 * compressed entries inflated whole into memory when opened, and disk files of a folder source.
 * CHandleBase::_fopen opens the source's pack path, seeks to the entry's offset and records the
 * window [m_nStart, m_nEnd). The stored handle keeps m_nPos, relative to that window, in step with
 * the stream. The compressed handle reuses that opening, reads a little-endian size field and the
 * stream, and inflates it with zlib; its reads and seeks then use the decoded buffer alone. Text
 * mode goes through FilterText for every handle kind.
 */
#include "bundlo/FileHandles.h"

#include "bundlo/PackFormat.h"
#include "bundlo/Sources.h"
#include "platform/os/Os.h"

#include <cinttypes>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace Bundlo {

namespace {
constexpr uint8_t kCr = 13;
constexpr uint8_t kLf = 10;
}  // namespace

size_t ConvertCrLf(uint8_t* buffer, size_t n)
{
	if (!buffer)
		return 0;
	if (n < 2)
		return n;
	size_t out = 0;
	for (size_t i = 0; i < n; ++i) {
		// A CR is dropped only when the next byte in the buffer is LF. For example, "a\r\nb\r" (5
		// bytes) becomes "a\nb\r" (4 bytes), and the final CR is left for FilterText.
		if (buffer[i] == kCr && i + 1 < n && buffer[i + 1] == kLf)
			continue;
		buffer[out++] = buffer[i];
	}
	return out;
}

// --- CHandleBase ---

CHandleBase::~CHandleBase() = default;

void CHandleBase::close()
{
	// close is release followed by self-deletion, so the handle must not be used afterwards;
	// release alone keeps the object.
	release();
	delete this;
}

void CHandleBase::release()
{
	if (m_pStream) {
		fclose(m_pStream);
		m_pStream = nullptr;
		// A zero window makes StoredSize 0, so a released handle reports eof 1 and size 0.
		m_nStart = m_nEnd = m_nPos = 0;
	}
}

size_t CHandleBase::write(const void*, size_t, size_t) { return 0; }
int CHandleBase::eof() { return m_nPos >= StoredSize() ? 1 : 0; }
int64_t CHandleBase::getPos() { return static_cast<int64_t>(m_nPos); }
int64_t CHandleBase::getSize() { return static_cast<int64_t>(StoredSize()); }
bool CHandleBase::isWritable() { return false; }

CBundloLog* CHandleBase::Log() const { return m_pSource ? m_pSource->Log() : nullptr; }

bool CHandleBase::_fopen(ISource* source, uint32_t openMode, SFileEntry* entry)
{
	if (m_pStream || !source || !entry || !source->StreamPath())
		return false;
	m_pSource = source;
	m_bText = (openMode & kOpenText) != 0;
	m_nStart = entry->m_nOffset;
	m_nEnd = entry->m_nOffset + entry->m_nStoredSize;
	m_nPos = 0;
	m_pStream = fopen(source->StreamPath(), "rb");
	if (!m_pStream || fseeko(m_pStream, static_cast<off_t>(m_nStart), SEEK_SET) != 0) {
		release();
		// The window is cleared here as well, because release resets it only when a stream was
		// open, and a failed fopen leaves none.
		m_nStart = m_nEnd = 0;
		return false;
	}
	// m_pEntry is set only on success; Fail uses it to name the pack in a rejection.
	m_pEntry = entry;
	return true;
}

size_t CHandleBase::FitItems(size_t itemSize, size_t itemCount, uint64_t left)
{
	if (itemSize == 0)
		return 0;
	// Dividing the bytes left avoids multiplying itemSize by itemCount. With 10 bytes left and
	// 4-byte items, 2 fit, and a huge requested count is cut to 2 as well.
	const uint64_t fit = left / itemSize;
	return itemCount > fit ? static_cast<size_t>(fit) : itemCount;
}

template <typename F>
size_t CHandleBase::FilterText(uint8_t* bytes, size_t n, F takeLf)
{
	n = ConvertCrLf(bytes, n);
	// takeLf is consulted only for a trailing CR. When it consumes the following LF, the CR
	// becomes that LF, so a pair split across two reads delivers one byte.
	if (n > 0 && bytes[n - 1] == kCr && takeLf())
		bytes[n - 1] = kLf;
	return n;
}

// --- CHandleOfPackEntry ---

size_t CHandleOfPackEntry::read(void* buffer, size_t itemSize, size_t itemCount)
{
	if (!m_pStream || !buffer || m_nPos >= StoredSize())
		return 0;
	// Clamping to the bytes left in the window keeps the stream from reading into the next entry
	// of the pack.
	itemCount = FitItems(itemSize, itemCount, StoredSize() - m_nPos);
	if (itemCount == 0)
		return 0;
	uint8_t* bytes = static_cast<uint8_t*>(buffer);
	const size_t got = ::fread(bytes, 1, itemCount * itemSize, m_pStream);
	if (m_bScrambled)
		UnscrambleChunked(bytes, got, m_nPos);
	// The position follows what was read, so it stays where the stream is.
	m_nPos += got;
	// Only reads of single bytes are filtered; reads of larger items come back unconverted.
	if (m_bText && itemSize == 1) {
		return FilterText(bytes, got, [this] {
			if (m_nPos >= StoredSize())
				return false;
			// The byte after a trailing CR is taken from the stream only while inside the window.
			// Any byte other than LF is pushed back and m_nPos is not advanced, so the stream and
			// the position stay in step.
			const int c = fgetc(m_pStream);
			if (c == EOF)
				return false;
			uint8_t v = static_cast<uint8_t>(c);
			if (m_bScrambled)
				UnscrambleChunked(&v, 1, m_nPos);
			if (v != kLf) {
				ungetc(c, m_pStream);
				return false;
			}
			++m_nPos;
			return true;
		});
	}
	// Only whole items are counted, although all bytes read have already advanced m_nPos.
	return got / itemSize;
}

int CHandleOfPackEntry::seek(int32_t offset, int origin)
{
	if (!m_pStream)
		return 1;
	const int64_t size = static_cast<int64_t>(StoredSize());
	int64_t pos;
	switch (origin) {
	case SEEK_SET: pos = offset; break;
	case SEEK_CUR: pos = static_cast<int64_t>(m_nPos) + offset; break;
	case SEEK_END: pos = size - offset - 1; break;
	default: return 1;
	}
	// Only positions 0 to size-1 are accepted; on refusal neither the stream nor m_nPos moves.
	if (pos < 0 || pos >= size)
		return 1;
	if (fseeko(m_pStream, static_cast<off_t>(m_nStart + static_cast<uint64_t>(pos)), SEEK_SET) != 0)
		return 1;
	m_nPos = static_cast<uint64_t>(pos);
	return 0;
}

// --- CHandleOfCompressedFile ---

bool CHandleOfCompressedFile::Fail(const char* what)
{
	if (CBundloLog* log = Log()) {
		const CPoolString path = m_pEntry ? m_pEntry->SourcePath() : CPoolString();
		// The rejection is keyed by the entry's source path, so repeated corrupt opens within one
		// pack are reported once per interval.
		log->Rejection(path.c_str(), "Bundlo::CHandleOfCompressedFile::_fopen() [sorrel]: %s", what);
	}
	release();
	return false;
}

bool CHandleOfCompressedFile::_fopen(ISource* source, uint32_t openMode, SFileEntry* entry)
{
	if (!CHandleBase::_fopen(source, openMode, entry))
		return false;
	const uint64_t stored = StoredSize();
	char text[200];
	if (stored < kSizeFieldBytes) {
		snprintf(text, sizeof text, "Corrupt entry '%s': stored size %" PRIu64 " cannot hold its size field.",
		         entry->m_sName.c_str(), stored);
		return Fail(text);
	}
	uint8_t field[kSizeFieldBytes];
	if (::fread(field, 1, kSizeFieldBytes, m_pStream) != kSizeFieldBytes) {
		release();
		return false;
	}
	// The size field is little-endian: the bytes 00 10 00 00 declare 4096.
	const uint32_t size = static_cast<uint32_t>(field[0] | (field[1] << 8) | (field[2] << 16) |
	                                            (static_cast<uint32_t>(field[3]) << 24));
	// A declared size of 0 is an empty file: the stream is not read, m_nSize stays 0, and reads
	// return 0 at once.
	if (size == 0)
		return true;
	const uint64_t streamBytes = stored - kSizeFieldBytes;
	if (streamBytes == 0)
		return Fail("Uncompress: corrupt data.");
	// A declared size beyond what zlib can expand the stream to, or beyond the
	// cap, is refused before anything is allocated.
	if (size > kMaxUncompressedBytes || size > streamBytes * kMaxInflateRatio) {
		snprintf(text, sizeof text,
		         "Corrupt entry '%s': declared size %u is absurd for a stream of %" PRIu64 " bytes.",
		         entry->m_sName.c_str(), size, streamBytes);
		return Fail(text);
	}
	CHeapBuffer packed;
	if (!packed.Allocate(static_cast<size_t>(streamBytes)) ||
	    ::fread(packed.Data(), 1, packed.Size(), m_pStream) != packed.Size()) {
		release();
		return false;
	}
	if (m_bScrambled)
		UnscramblePackBytes(packed.Data(), packed.Size());
	if (!m_Data.Allocate(size))
		return Fail("Uncompress: not enough memory.");
	uLongf decoded = size;
	const int z = uncompress(m_Data.Data(), &decoded, packed.Data(), static_cast<uLong>(packed.Size()));
	// The decoded length must equal the declared size exactly, so a stream that inflates to fewer
	// bytes is refused too.
	if (z != Z_OK || decoded != size) {
		m_Data.Reset();
		m_nSize = 0;
		const char* what = z == Z_BUF_ERROR ? "Uncompress: output buffer is too small."
		                 : z == Z_MEM_ERROR ? "Uncompress: not enough memory."
		                                    : "Uncompress: corrupt data.";
		return Fail(what);
	}
	m_nSize = size;
	m_nReadPos = 0;
	return true;
}

size_t CHandleOfCompressedFile::read(void* buffer, size_t itemSize, size_t itemCount)
{
	if (!buffer || m_nReadPos >= m_nSize)
		return 0;
	itemCount = FitItems(itemSize, itemCount, m_nSize - m_nReadPos);
	const size_t n = itemCount * itemSize;
	uint8_t* bytes = static_cast<uint8_t*>(buffer);
	memcpy(bytes, m_Data.Data() + m_nReadPos, n);
	// n is at most m_nSize - m_nReadPos, so the position stays within the 32-bit size.
	m_nReadPos += static_cast<uint32_t>(n);
	if (m_bText && itemSize == 1) {
		return FilterText(bytes, n, [this] {
			// The lookahead comes from the decoded buffer; no stream access is involved.
			if (m_nReadPos >= m_nSize || m_Data.Data()[m_nReadPos] != kLf)
				return false;
			++m_nReadPos;
			return true;
		});
	}
	return itemCount;
}

int CHandleOfCompressedFile::seek(int32_t offset, int origin)
{
	const int64_t size = m_nSize;
	int64_t pos;
	switch (origin) {
	// Unlike the stored handle, SET and CUR accept the end itself (pos == size), which leaves eof
	// at 1; from the end, offset 0 is the last byte.
	case SEEK_SET:
		if (offset < 0 || offset > size)
			return 1;
		pos = offset;
		break;
	case SEEK_END:
		if (offset < 0 || offset >= size)
			return 1;
		pos = size - offset - 1;
		break;
	case SEEK_CUR:
		pos = static_cast<int64_t>(m_nReadPos) + offset;
		if (pos < 0 || pos > size)
			return 1;
		break;
	default: return 1;
	}
	m_nReadPos = static_cast<uint32_t>(pos);
	return 0;
}

void CHandleOfCompressedFile::release()
{
	CHandleBase::release();
	// The decoded data goes with the stream, so a released handle reads nothing and reports size
	// 0.
	m_Data.Reset();
	m_nSize = 0;
	m_nReadPos = 0;
}

int CHandleOfCompressedFile::eof() { return m_nReadPos >= m_nSize ? 1 : 0; }
int64_t CHandleOfCompressedFile::getPos() { return m_nReadPos; }
int64_t CHandleOfCompressedFile::getSize() { return m_nSize; }

// --- CHandleOfDiskFile ---

CHandleOfDiskFile::~CHandleOfDiskFile() { release(); }

bool CHandleOfDiskFile::SetPath(const CPoolString& path)
{
	if (!m_Path.Allocate(path.size() + 1))
		return false;
	memcpy(m_Path.Data(), path.c_str(), path.size() + 1);
	return true;
}

bool CHandleOfDiskFile::_fopen(ISource* source, uint32_t openMode, SFileEntry* entry)
{
	if (m_pStream || !entry)
		return false;
	m_pSource = source;
	m_bText = (openMode & kOpenText) != 0;
	const uint32_t access = openMode & kAccessMask;
	char mode[4] = {};
	// Write truncates ("w") and read-write needs an existing file ("r+"). Every other access
	// value, create included, opens for reading.
	strcpy(mode, access == kAccessWrite ? "w" : access == kAccessReadWrite ? "r+" : "r");
	// Text mode only drops "b"; CR LF joining still happens in read through FilterText.
	if (!m_bText)
		strcat(mode, "b");
	if (!SetPath(entry->SourcePath()))
		return false;
	m_pStream = os::FOpen(reinterpret_cast<const char*>(m_Path.Data()), mode);
	// m_pEntry is recorded even when the open fails; only the return value reports the failure.
	m_pEntry = entry;
	return m_pStream != nullptr;
}

void CHandleOfDiskFile::Attach(ISource* source, uint32_t openMode, FILE* stream, const CPoolString& path)
{
	m_pSource = source;
	m_bText = (openMode & kOpenText) != 0;
	m_pStream = stream;
	SetPath(path);
}

size_t CHandleOfDiskFile::read(void* buffer, size_t itemSize, size_t itemCount)
{
	if (!m_pStream || !buffer || itemSize == 0)
		return 0;
	const size_t got = ::fread(buffer, itemSize, itemCount, m_pStream);
	if (m_bText && itemSize == 1) {
		// Here the lookahead reads the stream directly with no window limit, and a byte other than
		// LF is pushed back.
		return FilterText(static_cast<uint8_t*>(buffer), got, [this] {
			const int c = fgetc(m_pStream);
			if (c == kLf)
				return true;
			if (c != EOF)
				ungetc(c, m_pStream);
			return false;
		});
	}
	return got;
}

int CHandleOfDiskFile::seek(int32_t offset, int origin)
{
	// Offset and origin pass to fseeko unchanged, so the usual stdio rules apply, including
	// seeking past the end.
	return m_pStream && fseeko(m_pStream, offset, origin) == 0 ? 0 : 1;
}

size_t CHandleOfDiskFile::write(const void* buffer, size_t itemSize, size_t itemCount)
{
	return m_pStream && buffer ? ::fwrite(buffer, itemSize, itemCount, m_pStream) : 0;
}

int CHandleOfDiskFile::eof() { return m_pStream && feof(m_pStream) ? 1 : 0; }

int64_t CHandleOfDiskFile::getPos() { return m_pStream ? static_cast<int64_t>(ftello(m_pStream)) : -1; }

int64_t CHandleOfDiskFile::getSize()
{
	struct stat st{};
	if (!m_pStream || fstat(fileno(m_pStream), &st) != 0)
		return -1;
	return static_cast<int64_t>(st.st_size);
}

bool CHandleOfDiskFile::isWritable()
{
	if (!m_pStream || !m_Path.Data())
		return false;
	const std::string posix = os::ToPosixPath(reinterpret_cast<const char*>(m_Path.Data()));
	// Writability is checked on the path with access(), so it reflects the current permissions
	// rather than the mode the file was opened in.
	return access(posix.c_str(), W_OK) == 0;
}

void CHandleOfDiskFile::release()
{
	if (m_pStream) {
		fclose(m_pStream);
		m_pStream = nullptr;
	}
	// The path is freed too, so a handle released and then destroyed frees nothing twice.
	m_Path.Reset();
}

}  // namespace Bundlo
