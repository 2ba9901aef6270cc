/*
 * Extends or creates a pack in place. Open reads the existing tree and sets the data end to the
 * old directory offset, so new entry data overwrites the old directory. AddFile and AddDeletedFile
 * write at the data end and update entries of the current folder, which ChangeDirectory selects
 * and AddDirectory extends; each successful change marks the writer dirty. Update then serializes
 * the whole tree after the data, truncates the file there, and writes the new directory offset
 * into the header last. The stream stays open until destruction.
 */
#include "bundlo/PackFileWriter.h"

#include "platform/os/Os.h"

#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

namespace Bundlo {

CPackFileWriter::CPackFileWriter(CBundloLog* log, uint32_t flags) : CPackSource(log), m_nFlags(flags)
{
	SetRoot(SFolderNode::NewRoot("", false));
}

CPackFileWriter::~CPackFileWriter()
{
	if (m_pStream)
		fclose(m_pStream);
}

bool CPackFileWriter::Open(const char* packPath)
{
	// The copy buffer is allocated up front because CopyChunks uses it for every stored add.
	if (!packPath || !m_Copy.Allocate(kChunkBytes))
		return false;
	SetPath(packPath);
	// An existing file is opened for update. Only if that fails is a new file created and given an
	// empty pack header and directory.
	m_pStream = os::FOpen(packPath, "rb+");
	if (!m_pStream) {
		m_pStream = os::FOpen(packPath, "wb+");
		if (!m_pStream || !WriteNewPack(m_pStream, m_nFlags))
			return false;
	}
	// Both paths read the tree back from the stream, so a newly created pack is parsed like an
	// existing one.
	if (!ReadTree(m_pStream))
		return false;
	// New data starts where the directory was; Update rewrites the directory after it.
	m_nDataEnd = m_Header.nDirOffset;
	return true;
}

int CPackFileWriter::ChangeDirectory(const char* folderPath)
{
	CFolderPath path;
	// Returns 0 for a null path, for a path of more than kMaxPathOps steps, or for one that does
	// not resolve.
	if (!folderPath || !path.Parse(folderPath, strlen(folderPath)))
		return 0;
	return SetCurrent(path) ? 1 : 0;
}

int CPackFileWriter::AddDirectory(const char* name)
{
	const size_t length = name ? strlen(name) : 0;
	// The new folder's full path must stay within 255 characters: current "\gfx\" (5) plus "ui"
	// (2) plus the separator gives 8.
	if (!IsValidEntryName(name, length) || m_pCurrent->m_sFullPath.size() + length + 1 > kMaxFolderPathChars)
		return 0;
	// An exact, case-sensitive match already present counts as success without any change.
	if (m_pCurrent->FindFolderExact(name))
		return 1;
	if (!m_pCurrent->AddFolder(name, length))
		return 0;
	// A new folder is a change of its own: it is written even when no file follows.
	m_bDirty = true;
	return 1;
}

SFileEntry* CPackFileWriter::FindInCurrent(const char* name, size_t length) const
{
	SFileEntry* e = m_pCurrent->FindFile(SNameRef{name, static_cast<uint32_t>(length), HashNoCase(name, length)});
	// Only type 0 entries are reused, the same rule as CFileName::Find.
	return e && e->m_nType == 0 ? e : nullptr;
}

bool CPackFileWriter::WriteAll(const void* bytes, size_t n)
{
	// A zero-byte write counts as success, so an empty final chunk needs no special case.
	return n == 0 || fwrite(bytes, 1, n, m_pStream) == n;
}

bool CPackFileWriter::CopyChunks(FILE* source, bool scramble, uint64_t& written)
{
	// Each chunk is scrambled from index 1, matching UnscrambleChunked, which restarts its index
	// every kChunkBytes of entry data. A short read ends the copy, and a file whose size is an
	// exact multiple of kChunkBytes ends with an empty read.
	for (;;) {
		const size_t n = fread(m_Copy.Data(), 1, kChunkBytes, source);
		if (ferror(source))
			return false;
		if (scramble)
			ScramblePackBytes(m_Copy.Data(), n);
		if (!WriteAll(m_Copy.Data(), n))
			return false;
		written += n;
		if (n < kChunkBytes)
			return true;
	}
}

bool CPackFileWriter::WriteCompressed(FILE* source, bool scramble, uint64_t& written)
{
	struct stat st{};
	// The whole file is compressed in one call, so its size must be within kMaxUncompressedBytes
	// and all of it must fit in memory.
	if (fstat(fileno(source), &st) != 0 || static_cast<uint64_t>(st.st_size) > kMaxUncompressedBytes)
		return false;
	const uint32_t size = static_cast<uint32_t>(st.st_size);
	// The uncompressed size comes first as four little-endian bytes, and it stays unscrambled even
	// in scrambled mode.
	const uint8_t field[kSizeFieldBytes] = {static_cast<uint8_t>(size), static_cast<uint8_t>(size >> 8),
	                                        static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 24)};
	if (!WriteAll(field, sizeof field))
		return false;
	// An empty file is stored as the size field alone, four bytes.
	if (size == 0) {
		written = kSizeFieldBytes;
		return true;
	}
	CHeapBuffer in, out;
	if (!in.Allocate(size) || !out.Allocate(compressBound(size)))
		return false;
	if (fread(in.Data(), 1, size, source) != size)
		return false;
	uLongf packed = static_cast<uLongf>(out.Size());
	const int z = compress(out.Data(), &packed, in.Data(), size);
	if (z != Z_OK) {
		if (z == Z_BUF_ERROR)
			m_pLog->Message(kSeverityError, "Bundlo::CPackFileWriter::writeCompressed() [sorrel]: Compression failed: destination buffer too small.");
		else if (z == Z_MEM_ERROR)
			m_pLog->Message(kSeverityError, "Bundlo::CPackFileWriter::writeCompressed() [sorrel]: Compression failed: not enough memory.");
		return false;
	}
	if (scramble)
		ScramblePackBytes(out.Data(), packed);
	if (!WriteAll(out.Data(), packed))
		return false;
	written = kSizeFieldBytes + packed;
	return true;
}

int CPackFileWriter::AddFile(const char* entryName, const char* sourceFilePath, uint32_t mode)
{
	const size_t length = entryName ? strlen(entryName) : 0;
	if (!m_pStream || !IsValidEntryName(entryName, length) || !IsKnownMode(mode) || !sourceFilePath)
		return 0;
	SFileEntry* entry = FindInCurrent(entryName, length);
	// Adding a name again keeps its mode: a different mode is refused before any byte is written.
	if (entry && entry->m_nMode != mode)
		return 0;
	FILE* source = os::FOpen(sourceFilePath, "rb");
	if (!source)
		return 0;
	// Data always goes to the data end, also after a failed add left the
	// stream beyond it.
	uint64_t written = 0;
	bool ok = fseeko(m_pStream, static_cast<off_t>(m_nDataEnd), SEEK_SET) == 0;
	if (ok)
		ok = IsCompressedMode(mode) ? WriteCompressed(source, mode == kModeCompressedScrambled, written)
		                            : CopyChunks(source, mode == kModeStoredScrambled, written);
	fclose(source);
	if (!ok)
		return 0;
	// The entry is created or re-pointed only after its data is fully written, so a failed add
	// leaves the tree unchanged. The bytes that add wrote lie past the data end, where the next
	// add or Update's directory and truncation replace them.
	if (!entry) {
		entry = new SFileEntry;
		if (!entry)
			return 0;
		entry->m_sName.assign(entryName, length);
		entry->m_nMode = mode;
		m_pCurrent->InsertFileSorted(entry);
	}
	entry->m_nOffset = m_nDataEnd;
	entry->m_nStoredSize = written;
	// A replaced entry's old data stays in the file; only the data end moves forward.
	m_nDataEnd += written;
	m_bDirty = true;
	return 1;
}

int CPackFileWriter::AddDeletedFile(const char* entryName)
{
	const size_t length = entryName ? strlen(entryName) : 0;
	if (!m_pStream || !IsValidEntryName(entryName, length))
		return 0;
	SFileEntry* entry = FindInCurrent(entryName, length);
	// A marker needs no data. It records the current data end with size 0, and an existing entry
	// of any mode turns into a marker.
	if (!entry) {
		entry = new SFileEntry;
		if (!entry)
			return 0;
		entry->m_sName.assign(entryName, length);
		m_pCurrent->InsertFileSorted(entry);
	}
	entry->m_nOffset = m_nDataEnd;
	entry->m_nStoredSize = 0;
	entry->m_nMode = kModeDeleted;
	m_bDirty = true;
	return 1;
}

int CPackFileWriter::Update()
{
	if (!m_pStream)
		return 0;
	if (!m_bDirty)
		return 1;
	// The directory is rebuilt from the whole tree, in the layout the pack's header selects.
	TPoolVector<uint8_t> directory;
	WritePackDirectory(m_pRoot, m_Header.Scrambled(), directory);
	// The directory goes first and the header's offset last, so the pack on
	// disk stays readable if the process stops in between.
	uint8_t offset[8];
	// The offset is stored big-endian, as ReadPackHeader reads it: a data end of 0x1234 becomes 00
	// 00 00 00 00 00 12 34.
	for (int i = 0; i < 8; ++i)
		offset[i] = static_cast<uint8_t>(m_nDataEnd >> (8 * (7 - i)));
	const long offsetPos = m_Header.bFlagged ? kDirOffsetPosFlagged : kDirOffsetPosPlain;
	// Flushing before ftruncate puts the buffered directory into the file before its length is cut
	// to data end plus directory size, which drops any longer old directory.
	const bool ok = fseeko(m_pStream, static_cast<off_t>(m_nDataEnd), SEEK_SET) == 0 &&
	                WriteAll(directory.data(), directory.size()) && fflush(m_pStream) == 0 &&
	                ftruncate(fileno(m_pStream), static_cast<off_t>(m_nDataEnd + directory.size())) == 0 &&
	                fseek(m_pStream, offsetPos, SEEK_SET) == 0 && WriteAll(offset, sizeof offset) &&
	                fflush(m_pStream) == 0;
	if (!ok)
		return 0;
	// The data end does not move, so the next add writes over this directory and the next Update
	// writes it again after the new data.
	m_Header.nDirOffset = m_nDataEnd;
	m_bDirty = false;
	return 1;
}

}  // namespace Bundlo
