/*
 * Reads and writes the pack format. A header holds the plain or flagged magic and the directory
 * offset, and a flagged header also holds flags. Entry data lies between the header and the
 * directory, which is a tree of folder nodes in one of two layouts. The plain layout keeps one
 * big-endian item count per folder and tells folders from files by the type byte. The scrambled
 * layout keeps separate little-endian folder and file counts and passes counts, names and file
 * records through a position-keyed byte scramble. Reading goes through CDirReader, so no count,
 * name or record reaches past the end of the file, and CheckName and AddEntry check each item
 * before it joins the tree.
 */
#include "bundlo/PackFormat.h"

#include <cinttypes>
#include <cstring>

namespace Bundlo {

namespace {

// {0x01, 0x02} reads as 0x0102 here and as 0x0201 in ReadLE.
uint64_t ReadBE(const uint8_t* p, int n)
{
	uint64_t v = 0;
	for (int i = 0; i < n; ++i)
		v = (v << 8) | p[i];
	return v;
}

uint64_t ReadLE(const uint8_t* p, int n)
{
	uint64_t v = 0;
	for (int i = n; i-- > 0;)
		v = (v << 8) | p[i];
	return v;
}

// Appends the low n bytes of v, most significant first; PutLE writes least significant first into
// a fixed buffer.
void PutBE(TPoolVector<uint8_t>& out, uint64_t v, int n)
{
	for (int i = n; i-- > 0;)
		out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutLE(uint8_t* p, uint64_t v, int n)
{
	for (int i = 0; i < n; ++i)
		p[i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t Mix(uint32_t index)
{
	index *= 0x9E3779B1u;
	return index ^ (index >> 15);
}

// Masking the shift keeps r = 0 defined, since both halves are then v. Example: Rotl(0x81, 3) =
// 0x0C, and Rotr undoes it.
inline uint8_t Rotl(uint8_t v, unsigned r) { return static_cast<uint8_t>((v << r) | (v >> ((8 - r) & 7))); }
inline uint8_t Rotr(uint8_t v, unsigned r) { return static_cast<uint8_t>((v >> r) | (v << ((8 - r) & 7))); }

// Reads the directory with every read checked against the end of the file.
class CDirReader
{
public:
	CDirReader(FILE* file, uint64_t position, uint64_t fileSize, CPoolString& error)
		: m_pFile(file), m_nPos(position), m_nEnd(fileSize), m_sError(error) {}

	uint64_t Pos() const { return m_nPos; }
	uint64_t Left() const { return m_nEnd - m_nPos; }

	// The length is checked before fread, so a count or name length taken from the file never
	// reads past fileSize; a short read is also reported as truncation.
	bool Read(void* buffer, size_t n)
	{
		if (n > Left() || fread(buffer, 1, n, m_pFile) != n)
			return Fail("directory truncated", m_nPos);
		m_nPos += n;
		return true;
	}
	bool ReadByte(uint8_t& v) { return Read(&v, 1); }

	// Always returns false, so callers can write return Fail(...).
	bool Fail(const char* what, uint64_t at)
	{
		char text[160];
		snprintf(text, sizeof text, "%s at offset %" PRIu64, what, at);
		m_sError = text;
		return false;
	}
	// The buffer fits the longest folder path, the longest name and the message text.
	bool FailName(const char* what, const SFolderNode* folder, const uint8_t* name, size_t n, uint64_t at)
	{
		char text[kMaxFolderPathChars + kMaxNameBytes + 128];
		snprintf(text, sizeof text, "%s '%s%.*s' at offset %" PRIu64, what, folder->m_sFullPath.c_str(),
		         static_cast<int>(n), reinterpret_cast<const char*>(name), at);
		m_sError = text;
		return false;
	}

private:
	FILE* m_pFile;
	uint64_t m_nPos;
	uint64_t m_nEnd;
	CPoolString& m_sError;
};

struct SDirContext
{
	CDirReader& reader;
	const SPackHeader& header;
};

// A name of L bytes has been read at `at`; checks it and, for a folder, the
// length of the full path it makes.
bool CheckName(SDirContext& c, const SFolderNode* folder, const uint8_t* name, size_t n, bool isFolder, uint64_t at)
{
	// Only an empty name gets its own message; every other invalid name shares one text.
	if (!IsValidEntryName(reinterpret_cast<const char*>(name), n)) {
		// The name may hold anything: it is not printed.
		const char* what = n == 0 ? "empty name" : "name \".\", \"..\" or with \\, / or NUL";
		char text[96];
		snprintf(text, sizeof text, "%s in folder", what);
		return c.reader.FailName(text, folder, reinterpret_cast<const uint8_t*>(""), 0, at);
	}
	// This is the same limit AddDirectory keeps. Each level adds at least two characters to the
	// root's "\", so nesting, and with it the recursion of the node readers, stops at 127 levels.
	if (isFolder && folder->m_sFullPath.size() + n + 1 > kMaxFolderPathChars)
		return c.reader.FailName("folder nested deeper than the 255-character path limit", folder, name, n, at);
	return true;
}

bool AddEntry(SDirContext& c, SFolderNode* folder, const uint8_t* name, size_t n, uint8_t type, uint64_t offset,
              uint64_t storedSize, uint32_t mode, uint64_t at)
{
	// The data must lie between the header and the directory.
	const uint64_t dataEnd = c.header.nDirOffset;
	// The check avoids forming offset + size, which could overflow. With the directory at 1000,
	// offset 990 and size 20 fail because 990 > 980. Data of size 0, as in deleted markers, may
	// lie at any offset up to the directory.
	if (storedSize > dataEnd || offset > dataEnd - storedSize || (storedSize > 0 && offset < c.header.Size()))
		return c.reader.FailName("entry data outside the entry data area for", folder, name, n, at);
	SFileEntry* e = new SFileEntry;
	if (!e)
		return c.reader.Fail("out of memory", at);
	e->m_sName.assign(reinterpret_cast<const char*>(name), n);
	e->m_nOffset = offset;
	e->m_nStoredSize = storedSize;
	e->m_nMode = mode;
	e->m_nType = type;
	// AppendFile keeps the file order, so the first entry of a name in the directory answers
	// lookups.
	folder->AppendFile(e);
	return true;
}

bool ReadPlainNode(SDirContext& c, SFolderNode* folder)
{
	CDirReader& r = c.reader;
	uint8_t word[kFileRecordBytes];
	const uint64_t countAt = r.Pos();
	if (!r.Read(word, 4))
		return false;
	// One big-endian count covers folders and files together.
	const uint64_t count = ReadBE(word, 4);
	// Each item takes at least kMinPlainItemBytes, so a count that the rest of the directory
	// cannot hold is refused before reserve allocates for it.
	if (count * kMinPlainItemBytes > r.Left())
		return r.Fail("item count larger than the directory can hold", countAt);
	folder->m_aFiles.reserve(count);
	uint8_t name[kMaxNameBytes + 1];
	for (uint64_t i = 0; i < count; ++i) {
		const uint64_t at = r.Pos();
		uint8_t n = 0;
		// A name of n bytes is followed by its type byte, and both are read together; the buffer
		// holds 255 + 1 bytes.
		if (!r.ReadByte(n) || !r.Read(name, n + 1u))
			return false;
		const uint8_t type = name[n];
		const bool isFolder = (type & kTypeFolder) != 0;
		if (!CheckName(c, folder, name, n, isFolder, at))
			return false;
		// A folder's node follows at once, depth first, before the next item of this folder.
		if (isFolder) {
			SFolderNode* sub = folder->AddFolder(reinterpret_cast<const char*>(name), n);
			if (!sub)
				return r.Fail("out of memory", at);
			if (!ReadPlainNode(c, sub))
				return false;
			continue;
		}
		// A file record holds offset (8 bytes), stored size (8) and mode (4), all big-endian.
		if (!r.Read(word, kFileRecordBytes))
			return false;
		if (!AddEntry(c, folder, name, n, type, ReadBE(word, 8), ReadBE(word + 8, 8),
		              static_cast<uint32_t>(ReadBE(word + 16, 4)), at))
			return false;
	}
	return true;
}

bool ReadScrambledNode(SDirContext& c, SFolderNode* folder, bool root)
{
	CDirReader& r = c.reader;
	uint8_t counts[8];
	const uint64_t countAt = r.Pos();
	if (root && r.Left() == 4) {
		// A new pack's directory is the empty root of the plain layout.
		uint8_t empty[4];
		if (!r.Read(empty, 4))
			return false;
		// WriteNewPack always writes this plain empty root, also for flagged packs; a nonzero
		// count here is refused.
		if (ReadBE(empty, 4) == 0)
			return true;
		return r.Fail("directory truncated", countAt);
	}
	if (!r.Read(counts, 8))
		return false;
	// The two counts form one scrambled block of eight bytes, indexed from 1, exactly as
	// WritePackDirectory emits them.
	UnscramblePackBytes(counts, 8);
	const uint64_t folders = ReadLE(counts, 4);
	const uint64_t files = ReadLE(counts + 4, 4);
	if (folders * kMinScrambledFolderBytes + files * kMinScrambledFileBytes > r.Left())
		return r.Fail("item counts larger than the directory can hold", countAt);
	folder->m_aFiles.reserve(files);
	uint8_t name[kMaxNameBytes + 1];
	// In this layout every folder comes before every file.
	for (uint64_t i = 0; i < folders; ++i) {
		const uint64_t at = r.Pos();
		uint8_t n = 0, type = 0;
		if (!r.ReadByte(n) || !r.Read(name, n + 1u) || !r.ReadByte(type))
			return false;
		// The name and the byte after it form one scrambled block. The type byte that follows is
		// stored plain and is not used for folders.
		UnscramblePackBytes(name, n + 1u);
		if (!CheckName(c, folder, name, n, true, at))
			return false;
		SFolderNode* sub = folder->AddFolder(reinterpret_cast<const char*>(name), n);
		if (!sub)
			return r.Fail("out of memory", at);
		if (!ReadScrambledNode(c, sub, false))
			return false;
	}
	uint8_t record[kFileRecordBytes];
	for (uint64_t i = 0; i < files; ++i) {
		const uint64_t at = r.Pos();
		uint8_t n = 0, type = 0;
		if (!r.ReadByte(n) || !r.Read(name, n + 1u) || !r.ReadByte(type) || !r.Read(record, kFileRecordBytes))
			return false;
		UnscramblePackBytes(name, n + 1u);
		// The record is unscrambled as its own block, then read little-endian.
		UnscramblePackBytes(record, kFileRecordBytes);
		if (!CheckName(c, folder, name, n, false, at))
			return false;
		if (!AddEntry(c, folder, name, n, type, ReadLE(record, 8), ReadLE(record + 8, 8),
		              static_cast<uint32_t>(ReadLE(record + 16, 4)), at))
			return false;
	}
	return true;
}

}  // namespace

// Accepts modes 0 up to kModeCompressedScrambled, plus the deleted marker.
bool IsKnownMode(uint32_t mode) { return mode <= kModeCompressedScrambled || mode == kModeDeleted; }
bool IsCompressedMode(uint32_t mode) { return mode == kModeCompressed || mode == kModeCompressedScrambled; }

// Adds the low byte of the mix, rotates left by its bits 8 to 10, then xors with bits 16 to 23.
// UnscrambleByte undoes these steps in reverse order, so the pair round-trips for any index.
uint8_t ScrambleByte(uint8_t value, uint32_t index)
{
	const uint32_t m = Mix(index);
	value = static_cast<uint8_t>(value + (m & 0xFF));
	value = Rotl(value, (m >> 8) & 7);
	return static_cast<uint8_t>(value ^ (m >> 16));
}

uint8_t UnscrambleByte(uint8_t value, uint32_t index)
{
	const uint32_t m = Mix(index);
	value = static_cast<uint8_t>(value ^ (m >> 16));
	value = Rotr(value, (m >> 8) & 7);
	return static_cast<uint8_t>(value - (m & 0xFF));
}

// Indices start at 1 for each block, so reader and writer must scramble exactly the same spans.
void ScramblePackBytes(uint8_t* block, size_t n)
{
	for (size_t i = 0; i < n; ++i)
		block[i] = ScrambleByte(block[i], static_cast<uint32_t>(i + 1));
}

void UnscramblePackBytes(uint8_t* block, size_t n)
{
	for (size_t i = 0; i < n; ++i)
		block[i] = UnscrambleByte(block[i], static_cast<uint32_t>(i + 1));
}

// entryPosition is the offset within the entry's data, and the index restarts every kChunkBytes,
// the spans that CopyChunks scrambled. A read starting at kChunkBytes - 1 uses index kChunkBytes,
// then 1.
void UnscrambleChunked(uint8_t* bytes, size_t n, uint64_t entryPosition)
{
	for (size_t i = 0; i < n; ++i)
		bytes[i] = UnscrambleByte(bytes[i], static_cast<uint32_t>((entryPosition + i) % kChunkBytes) + 1);
}

// There are three outcomes: not a pack (a file shorter than eight bytes or an unknown magic, with
// no error text), malformed (error text set), or a pack.
EHeaderResult ReadPackHeader(FILE* file, uint64_t fileSize, SPackHeader& header, CPoolString& error)
{
	uint8_t bytes[kHeaderSizeFlagged];
	if (fseek(file, 0, SEEK_SET) != 0 || fileSize < 8 || fread(bytes, 1, 8, file) != 8)
		return kHeaderNotPack;
	header = SPackHeader{};
	if (memcmp(bytes, kMagicPlain, 8) == 0)
		header.bFlagged = false;
	else if (memcmp(bytes, kMagicFlagged, 8) == 0)
		header.bFlagged = true;
	else
		return kHeaderNotPack;
	// The header size depends on the magic, so the rest is read only once the magic is known.
	const size_t rest = header.Size() - 8;
	if (fileSize < header.Size() || fread(bytes + 8, 1, rest, file) != rest) {
		error = "header truncated at offset 8";
		return kHeaderMalformed;
	}
	// A flagged header has four flag bytes before the directory offset.
	if (header.bFlagged) {
		header.nFlags = static_cast<uint32_t>(ReadBE(bytes + 8, 4));
		header.nDirOffset = ReadBE(bytes + 12, 8);
	} else {
		header.nDirOffset = ReadBE(bytes + 8, 8);
	}
	// The directory must start after the header and inside the file. An offset equal to the file
	// size passes here and fails later, when the first count cannot be read.
	if (header.nDirOffset < header.Size() || header.nDirOffset > fileSize) {
		char text[128];
		snprintf(text, sizeof text, "directory offset %" PRIu64 " outside the file of %" PRIu64 " bytes at offset %u",
		         header.nDirOffset, fileSize, header.bFlagged ? kDirOffsetPosFlagged : kDirOffsetPosPlain);
		error = text;
		return kHeaderMalformed;
	}
	return kHeaderPack;
}

bool WriteNewPack(FILE* file, uint32_t flags)
{
	TPoolVector<uint8_t> bytes;
	// Zero flags give the plain header.
	if (flags == 0) {
		bytes.assign(kMagicPlain, kMagicPlain + 8);
		// The directory offset equals the header size, so the empty root follows the header
		// directly.
		PutBE(bytes, kHeaderSizePlain, 8);
	} else {
		bytes.assign(kMagicFlagged, kMagicFlagged + 8);
		PutBE(bytes, flags, 4);
		PutBE(bytes, kHeaderSizeFlagged, 8);
	}
	PutBE(bytes, 0, 4);  // empty root, plain layout
	return fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && fflush(file) == 0;
}

bool ReadPackDirectory(FILE* file, uint64_t fileSize, const SPackHeader& header, SFolderNode* root, CPoolString& error)
{
	if (fseeko(file, static_cast<off_t>(header.nDirOffset), SEEK_SET) != 0) {
		error = "directory offset cannot be reached";
		return false;
	}
	// The reader is bounded by the actual file size, not by any length the header claims.
	CDirReader reader(file, header.nDirOffset, fileSize, error);
	SDirContext c{reader, header};
	return header.Scrambled() ? ReadScrambledNode(c, root, true) : ReadPlainNode(c, root);
}

void WritePackDirectory(const SFolderNode* folder, bool scrambled, TPoolVector<uint8_t>& out)
{
	if (!scrambled) {
		// One count covers both kinds, and readers tell them apart by the type byte.
		PutBE(out, folder->m_aFolders.size() + folder->m_aFiles.size(), 4);
		// Folders are written before files, and each folder is followed at once by its own node.
		for (const SFolderNode* f : folder->m_aFolders) {
			// Names have been checked to at most 255 bytes, so the length fits in one byte.
			out.push_back(static_cast<uint8_t>(f->m_sName.size()));
			out.insert(out.end(), f->m_sName.begin(), f->m_sName.end());
			out.push_back(kTypeFolder);
			WritePackDirectory(f, false, out);
		}
		for (const SFileEntry* e : folder->m_aFiles) {
			out.push_back(static_cast<uint8_t>(e->m_sName.size()));
			out.insert(out.end(), e->m_sName.begin(), e->m_sName.end());
			out.push_back(e->m_nType);
			PutBE(out, e->m_nOffset, 8);
			PutBE(out, e->m_nStoredSize, 8);
			PutBE(out, e->m_nMode, 4);
		}
		return;
	}
	uint8_t counts[8];
	PutLE(counts, folder->m_aFolders.size(), 4);
	PutLE(counts + 4, folder->m_aFiles.size(), 4);
	// The little-endian counts are scrambled as one eight-byte block.
	ScramblePackBytes(counts, 8);
	out.insert(out.end(), counts, counts + 8);
	uint8_t name[kMaxNameBytes + 1];
	// Copies the name with a terminating zero and scrambles those n + 1 bytes as one block, the
	// span ReadScrambledNode unscrambles.
	auto putName = [&](const CPoolString& text) {
		const size_t n = text.size();
		memcpy(name, text.data(), n);
		name[n] = 0;
		ScramblePackBytes(name, n + 1);
		out.push_back(static_cast<uint8_t>(n));
		out.insert(out.end(), name, name + n + 1);
	};
	for (const SFolderNode* f : folder->m_aFolders) {
		putName(f->m_sName);
		// The type byte stays plain.
		out.push_back(kTypeFolder);
		WritePackDirectory(f, true, out);
	}
	for (const SFileEntry* e : folder->m_aFiles) {
		putName(e->m_sName);
		out.push_back(e->m_nType);
		uint8_t record[kFileRecordBytes];
		PutLE(record, e->m_nOffset, 8);
		PutLE(record + 8, e->m_nStoredSize, 8);
		PutLE(record + 16, e->m_nMode, 4);
		// Each file record is scrambled as its own block.
		ScramblePackBytes(record, kFileRecordBytes);
		out.insert(out.end(), record, record + kFileRecordBytes);
	}
}

}  // namespace Bundlo
