/*
 * Lists one disk folder for an engine path: its entries, without "." and "..", with kind, size and
 * times, sorted by name ignoring case. Entries that cannot be examined are left out.
 */
#include "platform/os/Folder.h"

#include "platform/os/Os.h"

#include <algorithm>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

namespace os {

bool ListFolder(const char* enginePath, std::vector<SFolderItem>& items)
{
	// Cleared first, so every false return leaves the list empty.
	items.clear();
	const std::string folder = ToPosixPath(enginePath);
	if (folder.empty())
		return false;
	DIR* dir = opendir(folder.c_str());
	if (!dir)
		return false;
	// statx resolves each entry name relative to the open folder, so no full path is built.
	const int dirFd = dirfd(dir);
	while (dirent* e = readdir(dir)) {
		if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
			continue;
		struct statx st{};
		// Links are followed, as the file finder of the engine's platform sees their targets.
		if (statx(dirFd, e->d_name, AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
			continue;
		SFolderItem item;
		item.name = e->d_name;
		item.isFolder = S_ISDIR(st.stx_mode);
		item.size = item.isFolder ? 0 : st.stx_size;
		item.writeTime = st.stx_mtime.tv_sec;
		// The birth time is used only when the file system reports it, otherwise the write time.
		item.createTime = (st.stx_mask & STATX_BTIME) ? st.stx_btime.tv_sec : st.stx_mtime.tv_sec;
		items.push_back(std::move(item));
	}
	closedir(dir);
	std::sort(items.begin(), items.end(), [](const SFolderItem& a, const SFolderItem& b) {
		const int c = StrICmp(a.name.c_str(), b.name.c_str());
		// Names equal apart from case fall back to byte order, so "A.txt" always sorts before
		// "a.txt" and the order does not depend on readdir.
		return c != 0 ? c < 0 : a.name < b.name;
	});
	return true;
}

}  // namespace os
