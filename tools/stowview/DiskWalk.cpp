/*
 * Classifies the entries of a disk folder for a pack walk, and writes unpacked files below an
 * opened target folder. ListDiskFolder runs lstat on each listed name, so a link is seen as a
 * link, and then follows a link only to learn whether it leads to a regular file. Regular files
 * are matched against CExcludedFiles by device and inode. CTargetFolder holds one directory
 * descriptor: children open relative to their parent with openat, and ReplaceFile has a
 * caller-given writer fill a uniquely named temporary, then renames it over the name.
 */
#include "tools/stowview/DiskWalk.h"

#include "bundlo/BundloContext.h"
#include "platform/os/Folder.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace stowview {

namespace {

constexpr size_t kMaxEntryNameBytes = 255;  // one length byte in a pack
// A listing of the pack library names no longer entries: a longer file
// could be packed but never listed, so never unpacked or compared.
constexpr size_t kMaxListedNameBytes = sizeof(FindFileData::name) - 1;
// How many temporary names ReplaceFile tries when each one already exists.
constexpr int kTempAttempts = 16;

// Atomic, so concurrent ReplaceFile calls in one process still get distinct serials; the pid in
// the name separates processes.
std::atomic<unsigned> g_TempSerial{0};

}  // namespace

void CExcludedFiles::AddPath(const std::string& path)
{
	// stat follows links, so a path given through a link excludes the file it leads to; a path
	// that does not exist adds nothing.
	struct stat st{};
	if (!path.empty() && stat(path.c_str(), &st) == 0)
		m_Ids.push_back({st.st_dev, st.st_ino});
}

void CExcludedFiles::AddStream(FILE* stream)
{
	struct stat st{};
	if (stream && fstat(fileno(stream), &st) == 0)
		m_Ids.push_back({st.st_dev, st.st_ino});
}

bool CExcludedFiles::Holds(dev_t device, ino_t inode) const
{
	// Both fields must match, since the same inode number can occur on different devices.
	for (const SId& id : m_Ids)
		if (id.device == device && id.inode == inode)
			return true;
	return false;
}

bool IsPlainEntryName(const std::string& name)
{
	if (name.empty() || name.size() > kMaxEntryNameBytes || name == "." || name == "..")
		return false;
	// The three-byte string constructor puts the NUL into the set; a plain literal would end
	// before it.
	return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

bool ListDiskFolder(const std::string& folder, const CExcludedFiles& excluded, std::vector<SDiskEntry>& entries)
{
	entries.clear();
	std::vector<os::SFolderItem> items;
	if (!os::ListFolder(folder.c_str(), items))
		return false;
	for (const os::SFolderItem& item : items) {
		SDiskEntry e;
		e.name = item.name;
		const std::string path = folder + item.name;
		struct stat st{};
		// lstat and not stat, so a link is first seen as a link.
		if (lstat(path.c_str(), &st) != 0)
			continue;  // gone since the listing
		// Names are checked before types, so an unstorable folder is never walked into.
		if (!IsPlainEntryName(item.name) || item.name.size() > kMaxListedNameBytes) {
			e.kind = EEntryKind::kUnstorable;
		} else if (S_ISDIR(st.st_mode)) {
			e.kind = EEntryKind::kFolder;
		} else {
			// For a link, stat now replaces st with the target's data: a link to a regular file
			// becomes kFile with the target's size and identity. A failed stat forces the link
			// mode, which gives kLink.
			if (S_ISLNK(st.st_mode) && stat(path.c_str(), &st) != 0)
				st.st_mode = S_IFLNK;  // dangling
			if (S_ISREG(st.st_mode)) {
				e.kind = excluded.Holds(st.st_dev, st.st_ino) ? EEntryKind::kExcluded : EEntryKind::kFile;
				e.size = static_cast<uint64_t>(st.st_size);
			} else {
				e.kind = S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode) ? EEntryKind::kLink : EEntryKind::kSpecial;
			}
		}
		// Entries keep the listing's order.
		entries.push_back(std::move(e));
	}
	return true;
}

bool WriteFully(int fd, const void* bytes, size_t n)
{
	const char* p = static_cast<const char*>(bytes);
	while (n > 0) {
		const ssize_t w = write(fd, p, n);
		if (w < 0 && errno == EINTR)
			continue;
		// A zero-byte write also ends the loop with false, so it cannot spin forever.
		if (w <= 0)
			return false;
		p += w;
		n -= static_cast<size_t>(w);
	}
	return true;
}

ssize_t ReadFully(int fd, void* bytes, size_t n)
{
	char* p = static_cast<char*>(bytes);
	size_t got = 0;
	while (got < n) {
		const ssize_t r = read(fd, p + got, n - got);
		if (r < 0 && errno == EINTR)
			continue;
		if (r < 0)
			return -1;
		// End of file: the count returned is below n.
		if (r == 0)
			break;
		got += static_cast<size_t>(r);
	}
	return static_cast<ssize_t>(got);
}

// --- CTargetFolder ---

CTargetFolder::~CTargetFolder()
{
	if (m_nFd >= 0)
		close(m_nFd);
}

bool CTargetFolder::Fail()
{
	// errno is read at once, before any other call can change it.
	m_sError = strerror(errno);
	return false;
}

bool CTargetFolder::OpenRoot(const std::string& path)
{
	m_nFd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
	return m_nFd >= 0 || Fail();
}

bool CTargetFolder::OpenChild(const CTargetFolder& parent, const std::string& name)
{
	if (!parent.IsOpen() || !IsPlainEntryName(name)) {
		m_sError = "not a plain name in an open folder";
		return false;
	}
	// EEXIST is accepted, so an existing folder is reused; the openat below then refuses a link
	// (O_NOFOLLOW) or a non-folder (O_DIRECTORY) of that name.
	if (mkdirat(parent.m_nFd, name.c_str(), 0777) != 0 && errno != EEXIST)
		return Fail();
	m_nFd = openat(parent.m_nFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
	return m_nFd >= 0 || Fail();
}

int CTargetFolder::ReplaceFile(const std::string& name, const TFileWriter& writer)
{
	if (!IsOpen() || !IsPlainEntryName(name)) {
		m_sError = "not a plain name in an open folder";
		return kTargetFailed;
	}
	std::string temp;
	int fd = -1;
	// Stops at the first opened temporary, or at any error other than EEXIST.
	for (int attempt = 0; fd < 0 && attempt < kTempAttempts; ++attempt) {
		temp = ".stowview-" + std::to_string(getpid()) + "-" + std::to_string(g_TempSerial++) + ".tmp";
		// O_EXCL never opens an existing file, and O_NOFOLLOW refuses a link put at that name.
		fd = openat(m_nFd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
		if (fd < 0 && errno != EEXIST)
			break;
	}
	if (fd < 0) {
		Fail();
		return kTargetFailed;
	}
	int result = writer(fd);
	// kSourceFailed records no message, since the target did not fail.
	if (result == kTargetFailed)
		Fail();
	// A close error only replaces a success, so an earlier result and its message stay.
	if (close(fd) != 0 && result == kWritten) {
		Fail();
		result = kTargetFailed;
	}
	// The rename happens only after a successful close, so the name never points at a partly
	// written file.
	if (result == kWritten && renameat(m_nFd, temp.c_str(), m_nFd, name.c_str()) != 0) {
		Fail();
		result = kTargetFailed;
	}
	// The temporary is removed on every failure, kSourceFailed included.
	if (result != kWritten)
		unlinkat(m_nFd, temp.c_str(), 0);
	return result;
}

}  // namespace stowview
