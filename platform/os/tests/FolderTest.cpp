/*
 * Checks that os::ListFolder resolves an engine path with backslashes and another case than on
 * disk, and fills the vector with each entry's name, size, kind and times in case-insensitive
 * order. A missing folder or an empty path gives false.
 */
#include "platform/os/Folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace fs = std::filesystem;

TEST(OsFolder, ListsNamesSizesAndKindsInCaseInsensitiveOrder)
{
	// The process id keeps concurrent runs apart, and remove_all first clears anything left by an
	// earlier run.
	const fs::path root = fs::temp_directory_path() / ("os_folder_" + std::to_string(getpid()));
	fs::remove_all(root);
	fs::create_directories(root / "Game" / "sub");
	std::ofstream(root / "Game" / "b.txt") << "12345";
	std::ofstream(root / "Game" / "A.txt") << "1";
	std::ofstream(root / "Game" / "c.TXT");

	std::vector<os::SFolderItem> items;
	// An engine path: backslashes and another case than on disk.
	const std::string engine = root.string() + "\\GAME\\";
	ASSERT_TRUE(os::ListFolder(engine.c_str(), items));
	ASSERT_EQ(items.size(), 4u);
	const char* names[] = {"A.txt", "b.txt", "c.TXT", "sub"};
	const uint64_t sizes[] = {1, 5, 0, 0};
	for (size_t i = 0; i < 4; ++i) {
		EXPECT_EQ(items[i].name, names[i]);
		EXPECT_EQ(items[i].size, sizes[i]) << names[i];
		EXPECT_EQ(items[i].isFolder, i == 3) << names[i];
		EXPECT_GT(items[i].writeTime, 0) << names[i];
		EXPECT_GT(items[i].createTime, 0) << names[i];
	}
	EXPECT_FALSE(os::ListFolder((root / "missing").string().c_str(), items));
	// A failed listing must leave the vector empty, so the four items from the call before may not
	// linger.
	EXPECT_TRUE(items.empty());
	EXPECT_FALSE(os::ListFolder("", items));
	fs::remove_all(root);
}
