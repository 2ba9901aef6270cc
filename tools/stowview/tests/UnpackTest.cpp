// Verification against the written pack, and unpacking of pack chains,
// crafted packs and targets with links in the way.
#include "tools/stowview/StowviewDlg.h"
#include "tools/stowview/tests/StowviewTestUtil.h"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace stowtest;

namespace {

using VerifyRun = GameFolderTest;
using UnpackRun = GameFolderTest;

// The pack made beforehand holds "stale" under the same name, yet the first verification reports
// OK. So only the pack the run writes is compared against the disk, not any other pack in the
// folder.
TEST_F(VerifyRun, ComparesWithTheWrittenPackAlone)
{
	// A later pack of the chain holds another copy: only the pack just
	// written counts.
	MakePack(G + "korvath2.pak", {{"\\Content\\a.txt", "stale"}});
	Put("a.txt", "fresh");
	ASSERT_TRUE(Run());
	// Each row reads action|name|physical folder|logical folder, matching the window's four list
	// columns.
	EXPECT_EQ(rec.RowsOf("Verify"), std::vector<std::string>{"Verify: OK|a.txt|" + G + "Content/|\\Content\\"});

	// "fresh!" is 6 bytes against the packed 5, so a size check alone already fails it. b.txt
	// exists only on disk, so it has nothing in the pack to match.
	Put("a.txt", "fresh!");  // another size
	Put("b.txt", "not packed");
	// The rows are cleared so that RowsOf sees only what the second verification reports.
	rec.rows.clear();
	dlg.VerifyFull();
	EXPECT_EQ(rec.RowsOf("Verify"), (std::vector<std::string>{"Verify: Failed|a.txt|" + G + "Content/|\\Content\\",
	                                                          "Verify: Failed|b.txt|" + G + "Content/|\\Content\\"}));
	// Any failed verify row leaves the dialog in the failed state.
	EXPECT_TRUE(dlg.Failed());
}

// Both texts are 4 bytes and differ only in the last byte, so this passes only if verification
// compares the contents and not just the sizes.
TEST_F(VerifyRun, SameSizeOtherByteFails)
{
	Put("a.txt", "abcd");
	ASSERT_TRUE(Run());
	Put("a.txt", "abce");
	rec.rows.clear();
	dlg.VerifyFull();
	EXPECT_EQ(rec.RowsOf("Verify"), std::vector<std::string>{"Verify: Failed|a.txt|" + G + "Content/|\\Content\\"});
}

// The first run packs A1, B and Sub/c. The differential run then follows a change to a.txt and the
// removal of b.txt. Unpacking the chain must bring back A2, leave out b.txt, and still bring back
// c.txt from the first pack.
TEST_F(UnpackRun, ChainUnpacksTheNewestCopyOfEachName)
{
	Put("a.txt", "A1");
	Put("b.txt", "B");
	Put("Sub/c.txt", "C");
	ASSERT_TRUE(Run());
	Put("a.txt", "A2");
	fs::remove(C("b.txt"));
	ASSERT_TRUE(Run(true));

	// The stale a.txt is longer than "A2". The unpacked file must therefore replace it whole, or
	// leftover bytes would show in the tree check.
	fs::remove_all(C(""));
	Put("a.txt", "an old copy, longer than the new one");
	// Every unpack in this fixture is run as Run(false, 1) with differential off.
	dlg.m_bDifferential = false;
	dlg.m_sPackPath = G + "korvath1.pak";
	// Steps are reset so that only the unpack's progress is counted.
	rec.steps = 0;
	ASSERT_TRUE(Run(false, 1));
	// Each folder gets a Created row before its files. a.txt, which is packed twice, is unpacked
	// once.
	EXPECT_EQ(rec.rows, (std::vector<std::string>{
	                        "Created||" + G + "|",
	                        "Created||" + G + "Content/|",
	                        "Unpacked|a.txt|" + G + "Content/|\\Content\\",
	                        "Created||" + G + "Content/Sub/|",
	                        "Unpacked|c.txt|" + G + "Content/Sub/|\\Content\\Sub\\",
	                    }));
	// a.txt holds A2 from the newer pack, not A1 and not the old copy that was on disk.
	EXPECT_EQ(DiskTree(C(""), "\\Content\\"), (std::map<std::string, SPacked>{{"\\Content\\a.txt", {"A2", 0}},
	                                                                         {"\\Content\\Sub\\c.txt", {"C", 0}}}));
	// Range and steps both equal the two unpacked files.
	EXPECT_EQ(rec.range, 2);
	EXPECT_EQ(rec.steps, 2);
	// The unpack rewrites the log beside the pack. "Created : " plus the newline makes its first
	// 11 characters.
	EXPECT_EQ(ReadFile(G + "korvath1.pak.txt").substr(0, 11), "Created : \n");
}

// With no pack present, the run does nothing beyond creating the game folder.
TEST_F(UnpackRun, NoChainCreatesTheGameFolderRowOnly)
{
	ASSERT_TRUE(Run(false, 1));
	EXPECT_EQ(rec.rows, std::vector<std::string>{"Created||" + G + "|"});
}

// Each case writes one pack with a single bad entry. The run must fail while mounting, with one
// row and nothing written into the content folder, so one bad name rejects the whole pack before
// any file is unpacked.
TEST_F(UnpackRun, CraftedNamesRejectThePackWhole)
{
	auto pack = [](const std::string& items, uint8_t count) {
		return std::string("BRELLPAK") + std::string(7, '\0') + "\x10" + std::string(3, '\0') +
		       static_cast<char>(count) + items;
	};
	const std::string record = std::string(7, '\0') + "\x10" + std::string(8, '\0') + std::string(4, '\0');
	const std::string cases[] = {
		pack(std::string("\x02..\x01") + std::string(4, '\0'), 1),  // a folder ".."
		pack(std::string("\x03" "a\\b" "\x00", 5) + record, 1),     // a file "a\b"
	};
	// Both cases write to the same pack path, so each write replaces the bytes of the case before
	// it.
	for (const std::string& bytes : cases) {
		WriteFile(G + "korvath1.pak", bytes);
		EXPECT_FALSE(Run(false, 1));
		EXPECT_EQ(rec.rows, std::vector<std::string>{"Failed: Mounting packs|korvath*.pak|" + G + "|"});
		EXPECT_TRUE(fs::is_empty(C("")));
	}
}

TEST_F(UnpackRun, FilesOutsideTheContentFolderAreRefused)
{
	MakePack(G + "korvath1.pak", {{"\\root.txt", "r"},
	                              {"\\Bin\\evil.so", "e"},
	                              {"\\Content\\ok.txt", "ok"},
	                              {"\\Content\\Deep\\d.txt", "d"}});
	EXPECT_FALSE(Run(false, 1));
	EXPECT_EQ(rec.rows, (std::vector<std::string>{
	                        "Created||" + G + "|",
	                        "Refused|root.txt|" + G + "|\\",
	                        "Refused|evil.so|" + G + "Bin/|\\Bin\\",
	                        "Created||" + G + "Content/|",
	                        "Unpacked|ok.txt|" + G + "Content/|\\Content\\",
	                        "Created||" + G + "Content/Deep/|",
	                        "Unpacked|d.txt|" + G + "Content/Deep/|\\Content\\Deep\\",
	                    }));
	// Neither the refused file nor its folder Bin is created.
	EXPECT_FALSE(fs::exists(G + "root.txt"));
	EXPECT_FALSE(fs::exists(G + "Bin"));
	EXPECT_EQ(ReadFile(C("ok.txt")), "ok");
	EXPECT_EQ(rec.status, "Status: Failed");
}

TEST_F(UnpackRun, LinksInTheTargetAreNotFollowed)
{
	MakePack(G + "korvath1.pak", {{"\\Content\\a.txt", "packed"}});
	const std::string elsewhere = temp.Make("Elsewhere");

	// A linked file is replaced by the unpacked file; its target stays.
	const std::string outside = temp.Write("Elsewhere/target.txt", "outside");
	// a.txt in the content folder is a symbolic link to a file outside the game folder.
	ASSERT_EQ(symlink(outside.c_str(), C("a.txt").c_str()), 0);
	ASSERT_TRUE(Run(false, 1));
	// The link itself is replaced by a regular file holding the packed bytes, and the file it
	// pointed to keeps "outside".
	EXPECT_FALSE(fs::is_symlink(C("a.txt")));
	EXPECT_EQ(ReadFile(C("a.txt")), "packed");
	EXPECT_EQ(ReadFile(outside), "outside");

	// A linked content folder is not entered.
	fs::remove_all(C(""));
	// This time Content itself is a link to Elsewhere.
	ASSERT_EQ(symlink(elsewhere.c_str(), (G + "Content").c_str()), 0);
	EXPECT_FALSE(Run(false, 1));
	// The three rows are the game folder, a failed creation of the content folder, and a failed
	// a.txt. Only the prefix of the middle row is checked, since its rest is not fixed here.
	ASSERT_EQ(rec.rows.size(), 3u);
	EXPECT_EQ(rec.rows[1].rfind("Failed: Created: ", 0), 0u) << rec.rows[1];
	EXPECT_EQ(rec.rows[2], "Failed: Unpacked|a.txt|" + G + "Content/|\\Content\\");
	// Elsewhere still holds only its own file, so nothing was written through the link.
	EXPECT_EQ(DiskTree(elsewhere), (std::map<std::string, SPacked>{{"\\target.txt", {"outside", 0}}}));
}

TEST_F(UnpackRun, AFolderInTheWayFailsThatFileOnly)
{
	MakePack(G + "korvath1.pak", {{"\\Content\\a.txt", "A"}, {"\\Content\\b.txt", "B"}});
	// A folder sits where a.txt must go, so that one file cannot be written.
	temp.Make("Game/Content/a.txt/inside");
	EXPECT_FALSE(Run(false, 1));
	EXPECT_EQ(rec.RowsOf("Failed"), std::vector<std::string>{"Failed: Unpacked|a.txt|" + G + "Content/|\\Content\\"});
	// b.txt is still unpacked after a.txt fails.
	EXPECT_EQ(ReadFile(C("b.txt")), "B");
	// No entry whose name contains ".stowview-" is left behind in the content folder after the
	// failure.
	for (const auto& e : fs::directory_iterator(C("")))
		EXPECT_EQ(e.path().filename().string().find(".stowview-"), std::string::npos);
}

}  // namespace
