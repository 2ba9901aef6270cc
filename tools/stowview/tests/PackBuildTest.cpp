// The pack runs: rows and log lines of small trees, entry modes, the walk's
// rules, the differential matching and the failures that keep the old pack.
#include "tools/stowview/StowviewDlg.h"
#include "tools/stowview/tests/StowviewTestUtil.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace stowtest;

namespace {

using PackRun = GameFolderTest;

TEST_F(PackRun, FullPackRowsLogLinesAndVerification)
{
	Put("a.txt", "alpha");
	Put("Sub/b.txt", "beta");
	temp.Write("Game/Readme.txt", "outside the content folder");
	ASSERT_TRUE(Run());

	// In each row here, Adding rows carry the physical folder without its trailing "/" (Gs),
	// Verify rows carry it with one (G), and the logical column ends in a backslash;
	// Game/Readme.txt lies outside Content and so has no row.
	const std::vector<std::string> rows = {
		"Adding directory|Content|" + Gs + "|\\",
		"Adding file|a.txt|" + Gs + "/Content|\\Content\\",
		"Adding directory|Sub|" + Gs + "/Content|\\Content\\",
		"Adding file|b.txt|" + Gs + "/Content/Sub|\\Content\\Sub\\",
		"Verify: OK|a.txt|" + G + "Content/|\\Content\\",
		"Verify: OK|b.txt|" + G + "Content/Sub/|\\Content\\Sub\\",
	};
	EXPECT_EQ(rec.rows, rows);
	const std::string log = "Adding directory : \\Content\n"
	                        "Adding file : \\Content\\a.txt\n"
	                        "Adding directory : \\Content\\Sub\n"
	                        "Adding file : \\Content\\Sub\\b.txt\n"
	                        "Verify: OK : \\Content\\a.txt\n"
	                        "Verify: OK : \\Content\\Sub\\b.txt\n";
	// The log sits at the pack path plus ".txt"; each line is the action, " : " and the logical
	// path joined with the name, with folders written without a trailing backslash.
	EXPECT_EQ(ReadFile(G + "korvath1.pak.txt"), log);
	EXPECT_TRUE(rec.errors.empty());
	EXPECT_EQ(rec.status, "Status: Ready");
	// The range and the steps both count the two files only; the folders add nothing to the
	// progress.
	EXPECT_EQ(rec.range, 2);
	EXPECT_EQ(rec.steps, 2);
	EXPECT_EQ(ReadChain(G), (std::map<std::string, SPacked>{{"\\Content\\a.txt", {"alpha", 0}},
	                                                         {"\\Content\\Sub\\b.txt", {"beta", 0}}}));
	EXPECT_FALSE(fs::exists(G + "korvath1.pak.tmp"));
}

TEST_F(PackRun, EntryModesAndPackHeader)
{
	// The same folder is packed once per case, and each full run replaces korvath1.pak, so the
	// chain always mounts exactly one entry.
	Put("a.txt", std::string(3000, 'z'));
	struct SCase
	{
		bool compress, encrypt;
		uint32_t mode;
		std::string header;  // the first 12 bytes
	};
	// Whether the pack is plain or compressed, the header is the eight magic letters and four zero
	// bytes; only encryption changes all 12 bytes to the flagged form.
	const std::string plain = std::string("BRELLPAK") + std::string(4, '\0');
	const std::string flagged = std::string("\xFA\xD0\xDE\x0D\xFA\xD0\xDE\x0D\x00\x00\x00\x80", 12);
	// Compression alone gives entry mode 1 and encryption alone gives mode 3.
	for (const SCase& c : {SCase{false, false, 0, plain}, SCase{true, false, 1, plain}, SCase{false, true, 3, flagged}}) {
		SCOPED_TRACE(c.mode);
		dlg.m_bCompress = c.compress;
		dlg.m_bEncrypt = c.encrypt;
		ASSERT_TRUE(Run());
		EXPECT_EQ(ReadFile(G + "korvath1.pak").substr(0, 12), c.header);
		EXPECT_EQ(ReadChain(G), (std::map<std::string, SPacked>{{"\\Content\\a.txt", {std::string(3000, 'z'), c.mode}}}));
	}
}

TEST_F(PackRun, EmptyContentFolderWritesItsFolders)
{
	// With an empty content folder the pack still holds \Content\: one directory row, a progress
	// range of 0, and a folder that ChangeDirectory finds (it answers 1) but that lists nothing.
	ASSERT_TRUE(Run());
	EXPECT_EQ(rec.rows, std::vector<std::string>{"Adding directory|Content|" + Gs + "|\\"});
	EXPECT_EQ(rec.range, 0);
	CBundloContext pack;
	ASSERT_TRUE(pack.AddPackFile((G + "korvath1.pak").c_str()));
	EXPECT_EQ(pack.ChangeDirectory("\\Content\\"), 1);
	EXPECT_TRUE(ReadTree(pack).empty());
}

TEST_F(PackRun, ContentInGameFolderNeverPacksThePackItsTemporaryOrLog)
{
	dlg.m_sContentPath = G;
	temp.Write("Game/x.txt", "x");
	ASSERT_TRUE(Run());
	// No row may name a korvath1 file, and the chain holds only x.txt, stored at the logical root
	// because the content folder is the game folder itself.
	ASSERT_TRUE(Run());  // now the old pack and the log lie in the content folder
	for (const std::string& r : rec.rows)
		EXPECT_EQ(r.find("korvath1"), std::string::npos) << r;
	EXPECT_EQ(ReadChain(G), (std::map<std::string, SPacked>{{"\\x.txt", {"x", 0}}}));
}

TEST_F(PackRun, WalkPassesOverFifosAndFolderLinks)
{
	Put("a.txt", "A");
	// The walk below skips the FIFO and the link to a folder (rows sorted by name), while the link
	// to a file is packed with its target's bytes, so a looping link cannot make the walk recurse.
	ASSERT_EQ(mkfifo(C("pipe").c_str(), 0600), 0);
	ASSERT_EQ(symlink(".", C("loop").c_str()), 0);            // a folder link that loops
	ASSERT_EQ(symlink("a.txt", C("alias.txt").c_str()), 0);   // a link to a file is its file
	ASSERT_TRUE(Run());
	const std::string F = Gs + "/Content|\\Content\\";
	EXPECT_EQ(FileRows(), (std::vector<std::string>{
	                          "Adding file|a.txt|" + F,
	                          "Adding file|alias.txt|" + F,
	                          "Skipping link|loop|" + F,
	                          "Skipping special file|pipe|" + F,
	                          "Verify: OK|a.txt|" + G + "Content/|\\Content\\",
	                          "Verify: OK|alias.txt|" + G + "Content/|\\Content\\",
	                      }));
	EXPECT_EQ(ReadChain(G), (std::map<std::string, SPacked>{{"\\Content\\a.txt", {"A", 0}},
	                                                         {"\\Content\\alias.txt", {"A", 0}}}));
}

// A file the pack cannot take fails the run and the old pack stays.
TEST_F(PackRun, RefusedFileKeepsTheOldPack)
{
	struct SCase
	{
		const char* what;
		std::vector<std::string> files;
		bool compress;
		std::string failure;
	};
	const std::string F = "|" + Gs + "/Content|\\Content\\";
	// A backslash cannot be part of a name because it separates logical folders; a 128-letter name
	// is refused; of A.txt and a.txt, the one that sorts later is reported.
	const SCase cases[] = {
		{"backslash", {"bad\\name.txt"}, false, "Failed: Adding: the name cannot be stored in a pack|bad\\name.txt" + F},
		{"long name", {std::string(128, 'n')}, false,
		 "Failed: Adding: the name cannot be stored in a pack|" + std::string(128, 'n') + F},
		{"case clash", {"A.txt", "a.txt"}, false,
		 "Failed: Adding: another name differs from it only in letter case|a.txt" + F},
		// Refused by the library: larger than a compressed entry may be.
		{"writer refuses", {"big.bin"}, true, "Failed: Adding file|big.bin" + F},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.what);
		// Each case starts from a content folder holding only keep.txt; its good first run makes
		// the pack that the failed run must leave byte for byte.
		fs::remove_all(C(""));
		Put("keep.txt", "kept");
		dlg.m_bCompress = c.compress;
		ASSERT_TRUE(Run());
		const std::string old = ReadFile(G + "korvath1.pak");
		for (const std::string& f : c.files)
			Put(f, "new");
		if (c.files[0] == "big.bin") {
			// The file becomes 2^30 + 1 = 1073741825 bytes long.
			ASSERT_EQ(truncate(C("big.bin").c_str(), (1ll << 30) + 1), 0);  // sparse
		}
		EXPECT_FALSE(Run());
		// Two failures are expected: the file's own failure, then the pack-level failure that
		// skips writing. No Verify row appears, because nothing new was written.
		EXPECT_EQ(rec.RowsOf("Failed"), (std::vector<std::string>{
		                                    c.failure,
		                                    "Failed: Writing pack: not written after the failures above|korvath1.pak|" +
		                                        Gs + "|",
		                                }));
		EXPECT_TRUE(rec.RowsOf("Verify").empty());
		EXPECT_EQ(rec.status, "Status: Failed");
		EXPECT_EQ(ReadFile(G + "korvath1.pak"), old);
		EXPECT_FALSE(fs::exists(G + "korvath1.pak.tmp"));
	}
}

TEST_F(PackRun, WritesFailWithAFolderInTheWay)
{
	Put("a.txt", "A");
	ASSERT_TRUE(Run());
	const std::string old = ReadFile(G + "korvath1.pak");

	// A folder at the .tmp name blocks the write, so the pack is first written under that name and
	// only then put at the pack name.
	temp.Make("Game/korvath1.pak.tmp");
	EXPECT_FALSE(Run());
	EXPECT_EQ(rec.RowsOf("Failed"),
	          std::vector<std::string>{"Failed: Writing pack: Is a directory|korvath1.pak.tmp|" + Gs + "|"});
	EXPECT_EQ(ReadFile(G + "korvath1.pak"), old);
	fs::remove(G + "korvath1.pak.tmp");

	dlg.m_sPackPath = G + "korvath7.pak";
	// Here the folder sits at the pack name itself; the failure names korvath7.pak and the
	// temporary file is removed.
	temp.Make("Game/korvath7.pak");
	EXPECT_FALSE(Run());
	EXPECT_EQ(rec.RowsOf("Failed"), std::vector<std::string>{"Failed: Writing pack: Is a directory|korvath7.pak|" + Gs + "|"});
	EXPECT_FALSE(fs::exists(G + "korvath7.pak.tmp"));

	// With a missing parent folder, the temporary file cannot be created, and opening the log
	// fails too, which gives the one warning.
	dlg.m_sPackPath = G + "missing/korvath1.pak";
	EXPECT_FALSE(Run());
	EXPECT_EQ(rec.RowsOf("Failed"), std::vector<std::string>{"Failed: Writing pack: the file cannot be created|"
	                                                         "korvath1.pak.tmp|" + Gs + "/missing|"});
	ASSERT_EQ(rec.warnings.size(), 1u);
	// rfind(..., 0) == 0 checks only the prefix; the text after it comes from the system's error
	// message.
	EXPECT_EQ(rec.warnings[0].rfind("Could not open log file! " + G + "missing/korvath1.pak.txt: ", 0), 0u);
}

TEST_F(PackRun, MissingFoldersFailTheRun)
{
	for (const std::string& folder : {std::string("content"), std::string("game")}) {
		dlg.m_sContentPath = G + "NoContent";
		if (folder == "game")
			dlg.m_sGamePath = G + "NoGame/";
		// In the second pass both folders are missing but only the game folder is reported, so it
		// is checked before the content folder; the name and physical columns both hold the
		// missing path.
		const std::string missing = folder == "game" ? G + "NoGame/" : G + "NoContent/";
		EXPECT_FALSE(Run());
		EXPECT_EQ(rec.RowsOf("Failed"), std::vector<std::string>{"Failed: Opening folder: No such file or directory|" +
		                                                         missing + "|" + missing + "|"});
	}
	// Folders are taken as typed: no other letter case is guessed.
	dlg.m_sGamePath = G;
	// The folder on disk is "Content", so "content" fails on a file system that tells letter case
	// apart.
	dlg.m_sContentPath = G + "content";
	EXPECT_FALSE(Run());
}

// --- Differential packs ---

TEST_F(PackRun, DifferentialStoresChangesAndMarksWhatIsGone)
{
	Put("keep.txt", "same");
	Put("byte.txt", "abcd");
	Put("size.txt", "123");
	Put("gone.txt", "x");
	Put("Old/old.txt", "o");
	Put("case.txt", "c");
	Put("Fold/f.txt", "f");
	ASSERT_TRUE(Run());
	const std::string first = ReadFile(G + "korvath1.pak");

	Put("byte.txt", "abce");
	Put("size.txt", "1234");
	fs::remove(C("gone.txt"));
	fs::remove_all(C("Old"));
	fs::rename(C("case.txt"), C("Case.txt"));
	fs::rename(C("Fold"), C("fold"));
	Put("new.txt", "n");
	dlg.m_sPackPath = G + "korvath1.pak";  // named anew when the run starts
	// Files that changed only in letter case (Case.txt, fold/f.txt) are stored again under their
	// new names; keep.txt is skipped; the Deleting rows come after every file row.
	ASSERT_TRUE(Run(true));

	const std::string F = "|" + Gs + "/Content|\\Content\\";
	EXPECT_EQ(FileRows(), (std::vector<std::string>{
	                          "Adding file|byte.txt" + F,
	                          "Adding file|Case.txt" + F,
	                          "Adding file|f.txt|" + Gs + "/Content/fold|\\Content\\fold\\",
	                          "Skipping file|keep.txt" + F,
	                          "Adding file|new.txt" + F,
	                          "Adding file|size.txt" + F,
	                          "Deleting|old.txt|" + G + "Content/Old/|\\Content\\Old\\",
	                          "Deleting|gone.txt|" + G + "Content/|\\Content\\",
	                      }));
	EXPECT_EQ(ReadFile(G + "korvath1.pak"), first);
	// Mounting korvath1 and korvath2 together gives exactly the disk tree, so the markers hide
	// gone.txt and Old/old.txt, and the case renames replace their old names instead of adding a
	// second name.
	EXPECT_EQ(ReadChain(G), DiskTree(C(""), "\\Content\\"));
	// The marker of a removed folder lies in that folder of the new pack.
	CBundloContext second;
	ASSERT_TRUE(second.AddPackFile((G + "korvath2.pak").c_str()));
	EXPECT_EQ(second.ChangeDirectory("\\Content\\Old\\"), 1);
	EXPECT_EQ(ReadFile(G + "korvath2.pak.txt").rfind("Last PAK-File : ", 0), 0u);
	// After the run the dialog already points at the next free number.
	EXPECT_EQ(dlg.m_nPackNumber, 3);
	EXPECT_EQ(dlg.m_sPackPath, G + "korvath3.pak");
}

TEST_F(PackRun, UnchangedDifferentialWritesFoldersOnly)
{
	Put("a.txt", "A");
	Put("Sub/b.txt", "B");
	ASSERT_TRUE(Run());
	// The second run finds no changes: both files are skipped, and korvath2 holds only empty
	// folders.
	ASSERT_TRUE(Run(true));
	EXPECT_EQ(FileRows(), (std::vector<std::string>{"Skipping file|a.txt|" + Gs + "/Content|\\Content\\",
	                                                "Skipping file|b.txt|" + Gs + "/Content/Sub|\\Content\\Sub\\"}));
	CBundloContext second;
	ASSERT_TRUE(second.AddPackFile((G + "korvath2.pak").c_str()));
	EXPECT_EQ(second.ChangeDirectory("\\Content\\Sub\\"), 1);
	EXPECT_TRUE(ReadTree(second).empty());
}

TEST_F(PackRun, DifferentialWithoutEarlierPackStoresEverything)
{
	Put("a.txt", "A");
	ASSERT_TRUE(Run(true));
	EXPECT_EQ(FileRows(), std::vector<std::string>{"Adding file|a.txt|" + Gs + "/Content|\\Content\\"});
	// Even with no earlier pack, a differential log begins with the date line.
	EXPECT_EQ(ReadFile(G + "korvath1.pak.txt"), "Last PAK-File : Wednesday, January 01, 2025\n"
	                                            "Adding directory : \\Content\n"
	                                            "Adding file : \\Content\\a.txt\n");
	EXPECT_EQ(ReadChain(G), (std::map<std::string, SPacked>{{"\\Content\\a.txt", {"A", 0}}}));
}

TEST_F(PackRun, NumberingGapRefusesADifferentialRun)
{
	Put("a.txt", "A");
	ASSERT_TRUE(Run());
	// Packs 1, 2 and 4 leave a gap at 3, so the run refuses and writes no korvath5.
	fs::copy_file(G + "korvath1.pak", G + "korvath2.pak");
	fs::copy_file(G + "korvath1.pak", G + "korvath4.pak");
	EXPECT_FALSE(Run(true));
	EXPECT_EQ(rec.RowsOf("Failed"), std::vector<std::string>{"Failed: Numbering packs: missing|korvath3.pak|" + Gs + "|"});
	EXPECT_FALSE(fs::exists(G + "korvath5.pak"));
	EXPECT_EQ(rec.status, "Status: Failed");
}

TEST_F(PackRun, ChainThatDoesNotMountRefusesADifferentialRun)
{
	Put("a.txt", "A");
	// The file begins with the magic letters but cannot be mounted; the run fails before writing
	// korvath2, and the row names the glob korvath*.pak.
	temp.Write("Game/korvath1.pak", "BRELLPAK not a directory offset");
	EXPECT_FALSE(Run(true));
	EXPECT_EQ(rec.RowsOf("Failed"), std::vector<std::string>{"Failed: Mounting packs|korvath*.pak|" + Gs + "|"});
	EXPECT_FALSE(fs::exists(G + "korvath2.pak"));
}

// --- Naming and dates ---

TEST_F(PackRun, NextPackPathTakesTheLargestNumberOfThePrefix)
{
	struct SCase
	{
		std::vector<std::string> files;  // a trailing "/" makes a folder
		int next;
	};
	// Numbers compare as numbers (10 beats 2). Another letter case, a non-digit, the .txt and .tmp
	// suffixes and a folder named like a pack are all ignored. An overflowing number is expected
	// to give 2147483646, so it neither wraps negative nor reaches INT_MAX.
	const SCase cases[] = {
		{{"korvath1.pak", "korvath2.pak", "korvath10.pak"}, 11},
		{{}, 1},
		{{"korvath1.pak", "Korvath5.pak"}, 2},
		{{"korvath1.pak", "korvathX.pak"}, 2},
		{{"korvath3.pak.txt", "korvath4.pak.tmp"}, 1},
		{{"korvath1.pak", "korvath7.pak/"}, 2},
		{{"korvath99999999999999.pak"}, 2147483646},
	};
	for (const SCase& c : cases) {
		CTempFolder folder;
		for (const std::string& f : c.files)
			f.back() == '/' ? (void)folder.Make(f) : (void)folder.Write(f, "");
		EXPECT_EQ(dlg.NextPackPath(folder.Path(), "korvath"), folder.Path() + "korvath" + std::to_string(c.next) + ".pak");
		// NextPackPath also stores the number it chose in m_nPackNumber.
		EXPECT_EQ(dlg.m_nPackNumber, c.next);
	}
}

// Sets TZ and calls tzset so local time follows the zone, then restores the earlier TZ, or removes
// it, when the scope ends, so cases never leak into one another.
class TimeZone
{
public:
	explicit TimeZone(const char* zone)
	{
		if (const char* old = getenv("TZ"))
			m_sOld = old, m_bHad = true;
		setenv("TZ", zone, 1);
		tzset();
	}
	~TimeZone()
	{
		m_bHad ? setenv("TZ", m_sOld.c_str(), 1) : unsetenv("TZ");
		tzset();
	}

private:
	std::string m_sOld;
	bool m_bHad = false;
};

TEST(PackDate, LogDateIsEnglishInLocalTime)
{
	struct SCase
	{
		const char* zone;
		time_t time;
		const char* text;
	};
	// Time 0 is midnight UTC; in EST5 it is five hours earlier, on the previous calendar day.
	const SCase cases[] = {
		{"UTC0", 0, "Last PAK-File : Thursday, January 01, 1970"},
		{"EST5", 0, "Last PAK-File : Wednesday, December 31, 1969"},
		{"UTC0", 1751328000, "Last PAK-File : Tuesday, July 01, 2025"},
	};
	for (const SCase& c : cases) {
		TimeZone zone(c.zone);
		EXPECT_EQ(CStowviewDlg::FormatLogDate(c.time), c.text);
	}
}

TEST(PackDate, EarliestPackDateTakesTheOldestMatchingPack)
{
	TimeZone zone("UTC0");
	CTempFolder folder;
	// With no matching pack, the answer is the fixed start value.
	EXPECT_EQ(CStowviewDlg::EarliestPackDate(folder.Path() + "korvath*.pak"), 1735689600);  // 2025-01-01
	auto touch = [&](const std::string& name, time_t mtime) {
		const std::string path = folder.Write(name, "");
		// Both the access time and the modification time are set to mtime.
		const timespec times[2] = {{mtime, 0}, {mtime, 0}};
		ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
	};
	// A pack newer than the start value does not raise the answer, because the answer is the
	// minimum of the start value and the matching packs' times.
	touch("korvath2.pak", 1900000000);  // 2030: later than the start value
	EXPECT_EQ(CStowviewDlg::EarliestPackDate(folder.Path() + "korvath*.pak"), 1735689600);
	touch("Korvath1.PAK", 1592179200);  // 2020-06-15, matched as the file finder matches
	// Korvath1.PAK matches the pattern despite its letter case, while other.pak does not match, so
	// its older time is ignored.
	touch("other.pak", 1000000000);
	EXPECT_EQ(CStowviewDlg::EarliestPackDate(folder.Path() + "korvath*.pak"), 1592179200);
}

TEST(PackPaths, SeparatorsAndComponents)
{
	// An empty path becomes "/".
	EXPECT_EQ(CStowviewDlg::EnsureTrailingSeparator(""), "/");
	EXPECT_EQ(CStowviewDlg::EnsureTrailingSeparator("/a"), "/a/");
	EXPECT_EQ(CStowviewDlg::EnsureTrailingSeparator("/a/"), "/a/");
	// A trailing separator is dropped before the last part is taken; both kinds of slash split
	// parts, and a path with no separator answers "".
	EXPECT_EQ(CStowviewDlg::LastPathComponent("/a/b/"), "b");
	EXPECT_EQ(CStowviewDlg::LastPathComponent("\\a\\b.pak"), "b.pak");
	EXPECT_EQ(CStowviewDlg::LastPathComponent("b"), "");
	EXPECT_TRUE(CStowviewDlg::IsInContentFolder("/g/Content/x/", "/g/Content/"));
	// The content-folder test tells letter case apart.
	EXPECT_FALSE(CStowviewDlg::IsInContentFolder("/g/content/x/", "/g/Content/"));
}

}  // namespace
