/*
 * Implements the two kinds of source. ISource owns a folder tree and a current folder; SetRoot
 * swaps in a new tree, and handle calls are passed on to the handle. A pack source opens the file,
 * reads the header and directory into a fresh root, and logs a pack it rejects. Its open chooses a
 * handle class by the entry's mode. A folder source builds its tree by walking the disk
 * recursively, and can create new files, which it appends to that tree.
 */
#include "bundlo/Sources.h"

#include "bundlo/FileHandles.h"
#include "platform/os/Folder.h"
#include "platform/os/Os.h"

#include <sys/stat.h>

namespace Bundlo {

// --- ISource ---

ISource::~ISource() { delete m_pRoot; }

size_t ISource::read(void* buffer, size_t itemSize, size_t itemCount, IFileHandle* handle)
{
	return handle ? handle->read(buffer, itemSize, itemCount) : 0;
}

// A null handle answers 1, the same nonzero result a refused seek gives.
int ISource::seek(IFileHandle* handle, int32_t offset, int origin) { return handle ? handle->seek(offset, origin) : 1; }
int ISource::seekHandle(IFileHandle* handle, int32_t offset, int origin) { return seek(handle, offset, origin); }

void ISource::close(IFileHandle* handle)
{
	if (handle)
		handle->close();
}

// The old tree is freed first, so pointers into it, including the old current folder, are dead
// afterwards. The current folder restarts at the new root.
void ISource::SetRoot(SFolderNode* root)
{
	delete m_pRoot;
	m_pRoot = root;
	m_pCurrent = root;
}

bool ISource::SetCurrent(const CFolderPath& path)
{
	// Relative paths resolve from this source's own current folder. A source with no tree never
	// moves.
	SFolderNode* folder = m_pRoot ? path.Resolve(m_pRoot, m_pCurrent) : nullptr;
	if (!folder)
		return false;
	m_pCurrent = folder;
	return true;
}

// --- CPackSource ---

void CPackSource::SetPath(const char* path)
{
	m_sPath = path ? path : "";
	const std::string posix = os::ToPosixPath(m_sPath.c_str());
	m_sPosixPath.assign(posix.data(), posix.size());
}

bool CPackSource::ReadTree(FILE* file)
{
	// A path that opens but is not a regular file, such as a folder, is refused without a log
	// entry.
	struct stat st{};
	if (fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode))
		return false;
	const uint64_t fileSize = static_cast<uint64_t>(st.st_size);
	CPoolString error;
	const EHeaderResult header = ReadPackHeader(file, fileSize, m_Header, error);
	// A file with neither magic is refused quietly. Only a pack magic with a broken header or
	// directory reaches the rejection log.
	if (header == kHeaderNotPack)
		return false;
	// A malformed header leaves root null, so the header's message is logged below.
	SFolderNode* root = header == kHeaderPack ? SFolderNode::NewRoot(m_sPath.c_str(), false) : nullptr;
	if (root && ReadPackDirectory(file, fileSize, m_Header, root, error)) {
		SetRoot(root);
		return true;
	}
	delete root;
	// The log always gets a reason, even when NewRoot answered null and no reader set a message.
	if (error.empty())
		error = "out of memory";
	m_pLog->Rejection(m_sPath.c_str(), "Bundlo::CPackSource::mount() [sorrel]: Rejected pack '%s': %s.",
	                  m_sPath.c_str(), error.c_str());
	return false;
}

bool CPackSource::mount(const char* path)
{
	SetPath(path);
	FILE* file = m_sPosixPath.empty() ? nullptr : fopen(m_sPosixPath.c_str(), "rb");
	if (!file)
		return false;
	const bool ok = ReadTree(file);
	fclose(file);
	return ok;
}

IFileHandle* CPackSource::open(const CFileName& name, uint32_t openMode)
{
	// Pack entries are read-only, so every other access, including create, gets null.
	if ((openMode & kAccessMask) != kAccessRead)
		return nullptr;
	SFileEntry* entry = Find(name);
	if (!entry)
		return nullptr;
	CHandleBase* handle = nullptr;
	switch (entry->m_nMode) {
	case kModeStored: handle = new CHandleOfPackEntry(false); break;
	case kModeStoredScrambled: handle = new CHandleOfPackEntry(true); break;
	case kModeCompressed: handle = new CHandleOfCompressedFile(false); break;
	case kModeCompressedScrambled: handle = new CHandleOfCompressedFile(true); break;
	case kModeDeleted: return nullptr;
	default:
		m_pLog->Rejection(m_sPath.c_str(), "Bundlo::CPackSource::open() [sorrel]: Entry '%s%s' of pack '%s' has the unknown mode 0x%08X.",
		                  entry->m_pFolder->m_sFullPath.c_str(), entry->m_sName.c_str(), m_sPath.c_str(), entry->m_nMode);
		return nullptr;
	}
	// The pooled new does not throw, so null here means the pool is exhausted.
	if (!handle)
		return nullptr;
	// A handle that failed to open is released through close rather than delete.
	if (!handle->_fopen(this, openMode, entry)) {
		handle->close();
		return nullptr;
	}
	return handle;
}

// --- CFolderSource ---

bool CFolderSource::mount(const char* path)
{
	CPoolString folder = path ? path : "";
	// The trailing separator lets child source paths be built as folder path plus name. For
	// example, "C:/Game" becomes "C:/Game\".
	if (folder.empty() || (folder.back() != '\\' && folder.back() != '/'))
		folder += '\\';
	SFolderNode* root = SFolderNode::NewRoot(folder.c_str(), true);
	if (!root)
		return false;
	SetRoot(root);
	ReadFolder(root);
	return false;
}

void CFolderSource::ReadFolder(SFolderNode* folder)
{
	std::vector<os::SFolderItem> items;
	os::ListFolder(folder->m_sSourcePath.c_str(), items);
	for (const os::SFolderItem& item : items) {
		// Names the engine cannot address (a "\" in a disk name) are left out,
		// and so are folders beyond the path limit, which also ends link loops.
		if (!IsValidEntryName(item.name.c_str(), item.name.size()))
			continue;
		if (item.isFolder) {
			// The +1 counts the separator that follows the subfolder's name in its full path.
			if (folder->m_sFullPath.size() + item.name.size() + 1 > kMaxFolderPathChars)
				continue;
			if (SFolderNode* sub = folder->AddFolder(item.name.data(), item.name.size()))
				ReadFolder(sub);
			continue;
		}
		SFileEntry* e = new SFileEntry;
		// An exhausted pool ends this folder's walk, keeping the files appended so far.
		if (!e)
			return;
		e->m_sName.assign(item.name.data(), item.name.size());
		// The size is taken at listing time and is not refreshed when the file changes on disk.
		e->m_nStoredSize = item.size;
		folder->AppendFile(e);
	}
}

IFileHandle* CFolderSource::open(const CFileName& name, uint32_t openMode)
{
	const uint32_t access = openMode & kAccessMask;
	// These accesses need an entry that already exists; only create adds one.
	if (access == kAccessRead || access == kAccessWrite || access == kAccessReadWrite) {
		SFileEntry* entry = Find(name);
		if (!entry)
			return nullptr;
		CHandleOfDiskFile* handle = new CHandleOfDiskFile;
		if (handle && !handle->_fopen(this, openMode, entry)) {
			handle->close();
			return nullptr;
		}
		return handle;
	}
	// Find ignores case, so create refuses "NEW.txt" when "new.txt" is listed, and never truncates
	// an existing file.
	if (access != kAccessCreate || !m_pRoot || Find(name))
		return nullptr;
	SFolderNode* folder = name.ResolveFolder(m_pRoot, m_pCurrent);
	const SNameRef& file = name.File();
	if (!folder || !IsValidEntryName(file.pText, file.nLength))
		return nullptr;
	CPoolString path = folder->m_sSourcePath;
	path.append(file.pText, file.nLength);
	CHandleOfDiskFile* handle = new CHandleOfDiskFile;
	SFileEntry* entry = new SFileEntry;
	// The disk file is opened only when both objects were allocated. On any failure, both objects
	// are released.
	FILE* stream = handle && entry ? os::FOpen(path.c_str(), "wb+") : nullptr;
	if (!stream) {
		delete entry;
		if (handle)
			handle->close();
		return nullptr;
	}
	entry->m_sName.assign(file.pText, file.nLength);
	// The entry joins the tree only after the disk file exists, so a failed create leaves nothing
	// listed.
	folder->AppendFile(entry);
	handle->Attach(this, openMode, stream, path);
	return handle;
}

}  // namespace Bundlo
