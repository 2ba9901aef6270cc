// Bundlo: the pack archive file system.
//
// A CBundloContext mounts pack archives (".pak") and real disk folders as
// sources, newest last, and overlays them into one tree of folders addressed
// with engine paths ("\" or "/" as separator, names compared without regard to
// case). A name is opened from the newest source that holds it; a deleted
// marker in a newer pack hides an older pack's file from listings, while
// opening passes over the marker. Mounting is append-only: the trees of every
// source are read whole when it is mounted, and lookups never touch the disk.
//
// The context also owns at most one pack writer, which builds new packs and
// differential packs that are mounted over older ones.
//
// Packs are outside input: a pack whose header or directory is malformed is
// rejected whole and nothing of it is mounted; the rejection is reported
// through the context's log sink as a warning, at most once per pack and
// interval. An entry whose data is corrupt fails to open with a message.
//
// Ownership: a handle returned by open() belongs to the caller until it is
// passed to fclose() of the same context, and every call on it goes through
// that context; handles are closed before their context is destroyed.
// Threads: a context, its sources, handles and writer are used by one thread
// at a time. Nothing here throws across the library boundary.
#pragma once

#include <cstddef>
#include <cstdint>

#define BUNDLO_API __attribute__((visibility("default")))

namespace Bundlo {

class ISource;
class CFileSystem;
class CPackFileWriter;
struct SFileEntry;

// Open modes: the low 7 bits select the access, bit 7 asks for text mode
// (CR LF read as LF). Pack sources accept only kAccessRead.
enum EOpenMode : uint32_t
{
	kAccessRead = 0,
	kAccessWrite = 1,
	kAccessCreate = 2,
	kAccessReadWrite = 3,
	kAccessMask = 0x7F,
	kOpenText = 0x80,
};

// Entry modes of a pack.
enum EEntryMode : uint32_t
{
	kModeStored = 0,
	kModeCompressed = 1,
	kModeStoredScrambled = 2,
	kModeCompressedScrambled = 3,
	kModeDeleted = 0xFADEFADE,
};

// An open file of a context, with 64-bit positions and sizes. Seek origins:
// 0 from the start, 1 from the current position, 2 from the end.
class IFileHandle
{
public:
	// Releases the handle and frees it; the handle is gone afterwards.
	virtual void close() = 0;
	// Answers the number of whole items delivered.
	virtual size_t read(void* buffer, size_t itemSize, size_t itemCount) = 0;
	// 0 on success, 1 when refused (the position is then unchanged).
	virtual int seek(int32_t offset, int origin) = 0;
	// Closes the underlying file and frees the buffers; the object stays.
	virtual void release() = 0;
	virtual size_t write(const void* buffer, size_t itemSize, size_t itemCount) = 0;
	virtual int eof() = 0;
	virtual int64_t getPos() = 0;
	virtual int64_t getSize() = 0;
	virtual bool isWritable() = 0;
	virtual bool _fopen(ISource* source, uint32_t openMode, SFileEntry* entry) = 0;

protected:
	~IFileHandle() = default;
};

}  // namespace Bundlo

// One item of a listing of the current folder.
struct FindFileData
{
	char name[128];        // at most 127 characters
	char sourcePath[260];  // pack path, full disk path, or empty for a folder
	int32_t isFolder;      // non-zero for a folder
	uint64_t storedSize;   // 0 for a folder
	uint32_t mode;         // entry mode, 0 for a folder
};
static_assert(sizeof(FindFileData) == 408 && offsetof(FindFileData, isFolder) == 388 &&
              offsetof(FindFileData, storedSize) == 392 && offsetof(FindFileData, mode) == 400);

// Receives the library's messages. Severity: 0 information, 1 warning, 2 error.
using BundloLogSink = void (*)(void* user, int severity, const char* text);

class BUNDLO_API CBundloContext
{
public:
	CBundloContext() noexcept;
	// Writes an open writer's directory first, as CloseWriter does.
	~CBundloContext();
	CBundloContext(const CBundloContext&) = delete;
	CBundloContext& operator=(const CBundloContext&) = delete;

	// Messages go to standard error until a sink is set; a null sink restores that.
	void SetLogSink(BundloLogSink sink, void* user) noexcept;

	// --- Mounting ---
	bool AddPackFile(const char* packPath) noexcept;
	// Mounts a disk folder (its path ends with a separator); always 1.
	int AddSingleFilePath(const char* folderPath) noexcept;
	// Registers a folder prefix for AddPackFileChain; always true.
	bool AddPackFilePath(const char* prefix) noexcept;
	// Mounts prefix + name + N + ".pak" for N = 1, 2, ..., each prefix in turn
	// for every N, up to the first missing file; false when a found pack could
	// not be mounted.
	bool AddPackFileChain(const char* name) noexcept;
	// Number of packs mounted by chains.
	int GetNum() noexcept;

	// --- Current folder ---
	// 1 when an enabled source has the folder (it becomes the current folder
	// and exactly the sources holding it are enabled), else 0 and no change.
	int ClearFolder(const char* folderPath) noexcept;
	int ChangeDirectory(const char* folderPath) noexcept;

	// --- Files ---
	Bundlo::IFileHandle* open(const char* name, uint32_t openMode) noexcept;
	int fread(void* buffer, size_t itemSize, size_t itemCount, Bundlo::IFileHandle* handle) noexcept;
	int fwrite(const void* buffer, size_t itemSize, size_t itemCount, Bundlo::IFileHandle* handle) noexcept;
	int fseek(Bundlo::IFileHandle* handle, int32_t offset, int origin) noexcept;
	int eof(Bundlo::IFileHandle* handle) noexcept;
	int64_t getPos(Bundlo::IFileHandle* handle) noexcept;
	int64_t getSize(Bundlo::IFileHandle* handle) noexcept;
	void fclose(Bundlo::IFileHandle* handle) noexcept;

	// --- Listing of the current folder, each name once ---
	// Answer the position for the next call, 0 at the end.
	uint32_t GetFirstFile(FindFileData* record) noexcept;
	uint32_t GetNextFile(uint32_t position, FindFileData* record) noexcept;
	// Lists the current folder of every source to the debugger output.
	void Trace() const noexcept;

	// --- Pack writing ---
	// 1 when the pack was opened or created; 0 on failure or while a writer is open.
	int OpenWriter(const char* packPath, uint32_t flags) noexcept;
	void CloseWriter() noexcept;
	int WriterChangeDirectory(const char* folderPath) noexcept;
	int WriterAddDirectory(const char* name) noexcept;
	int WriterAddFile(const char* entryName, const char* sourceFilePath, uint32_t mode) noexcept;
	int WriterAddDeletedFile(const char* entryName) noexcept;
	void WriterUpdate() noexcept;
	// Not used by the system; does nothing and answers 0.
	int DeleteFiles(const char* name) noexcept;

private:
	Bundlo::CFileSystem* m_pFileSystem;
	Bundlo::CPackFileWriter* m_pWriter;
};
