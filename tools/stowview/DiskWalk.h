// The disk side of the pack runs: what a walk of a game folder sees of a
// folder, and the folder that unpacked files are written into.
//
// A walk takes regular files and real folders only: a link to a folder is
// never followed (so a link loop ends), and a FIFO, socket or device is never
// opened (a FIFO would block the run). Files the run writes itself (the pack,
// its temporary, the log) are left out by their identity, whatever path
// names them.
//
// Unpacked files are written below one opened folder with openat: no link
// below it is followed, and each file is written to a temporary that is
// renamed over the old file after its last byte, so a failed write never
// leaves a cut file behind.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace stowview {

enum class EEntryKind
{
	kFolder,
	kFile,        // a regular file, or a link to one
	kLink,        // a link to a folder, or a dangling link
	kSpecial,     // FIFO, socket, device
	kUnstorable,  // a name a pack cannot hold or list (a "\" in it, over 127 bytes)
	kExcluded,    // a file of the run itself
};

struct SDiskEntry
{
	std::string name;
	EEntryKind kind = EEntryKind::kFile;
	uint64_t size = 0;
};

// The identities of the files a walk leaves out.
class CExcludedFiles
{
public:
	void Clear() { m_Ids.clear(); }
	// Adds the file at the path, when there is one.
	void AddPath(const std::string& path);
	void AddStream(FILE* stream);
	bool Holds(dev_t device, ino_t inode) const;

private:
	struct SId
	{
		dev_t device;
		ino_t inode;
	};
	std::vector<SId> m_Ids;
};

// Lists a disk folder (its path ends with "/") in the fixed order of the
// operating-system layer and classifies every entry. False when the folder
// cannot be read.
bool ListDiskFolder(const std::string& folder, const CExcludedFiles& excluded, std::vector<SDiskEntry>& entries);

// Whether a name can be an entry or folder name of a pack, and so a plain
// name inside a target folder: 1 to 255 bytes, not "." or "..", no "/", "\"
// or NUL.
bool IsPlainEntryName(const std::string& name);

// Results of writing one unpacked file.
enum EWriteResult : int
{
	kWritten = 0,
	kTargetFailed = 1,  // the destination could not be created or written
	kSourceFailed = 2,  // the entry could not be opened or read whole
};

// Writes the bytes of a file into an open file descriptor; answers an EWriteResult.
using TFileWriter = std::function<int(int fd)>;

// An open folder of the unpack target.
class CTargetFolder
{
public:
	CTargetFolder() = default;
	~CTargetFolder();
	CTargetFolder(const CTargetFolder&) = delete;
	CTargetFolder& operator=(const CTargetFolder&) = delete;

	// Opens the folder the user named (links in that path are the user's).
	bool OpenRoot(const std::string& path);
	// Creates (when missing) and opens a plain-named subfolder of an open
	// folder; a link there is refused.
	bool OpenChild(const CTargetFolder& parent, const std::string& name);
	bool IsOpen() const { return m_nFd >= 0; }
	// Replaces the file of that plain name with what the writer writes.
	int ReplaceFile(const std::string& name, const TFileWriter& writer);
	// The system's description of the last failure.
	const std::string& Error() const { return m_sError; }

private:
	bool Fail();
	int m_nFd = -1;
	std::string m_sError;
};

// Writes all n bytes; false on a failure.
bool WriteFully(int fd, const void* bytes, size_t n);
// Reads up to n bytes, fewer only at the end of the file; -1 on a failure.
ssize_t ReadFully(int fd, void* bytes, size_t n);

}  // namespace stowview
