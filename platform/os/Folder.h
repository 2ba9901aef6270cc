// Folder listings for the pack file system and the tools: the entries of one
// disk folder, named by an engine path, with their sizes, times and kinds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace os {

struct SFolderItem
{
	std::string name;        // as on disk
	uint64_t size = 0;       // bytes; 0 for a folder
	int64_t writeTime = 0;   // seconds since 1970
	int64_t createTime = 0;  // seconds since 1970; the write time where the disk keeps no birth time
	bool isFolder = false;
};

// Lists the folder (an engine path: either separator, names matched on disk
// without regard to case), "." and ".." left out, in name order compared
// without regard to case as the engine's platform lists them. Answers false,
// with no items, when the folder cannot be read.
bool ListFolder(const char* enginePath, std::vector<SFolderItem>& items);

}  // namespace os
