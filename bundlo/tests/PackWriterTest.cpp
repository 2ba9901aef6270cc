// Writing new packs and differential packs over older ones.
#include "PackFixture.h"

#include "bundlo/PackFileWriter.h"

using namespace bundlo_test;
using Names = std::vector<std::string>;

TEST(PackWriter, ExtendingAPackAppendsAtTheOldDirectory)
{
	CTempFolder t;
	// The plain header is 16 bytes and "first" fills 16 to 20, so the old directory began at 21.
	const std::string pack = MakePack(t, "p.pak", {{"\\a.txt", "first"}});
	const size_t oldSize = CTempFolder::Read(pack).size();
	const std::string src = t.Write("b.txt", std::string("second"));
	{
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0x80), 1);  // a pack of the first form keeps flags 0
		ASSERT_EQ(w.WriterAddFile("b.txt", src.c_str(), 0), 1);
	}
	const Bytes bytes = CTempFolder::Read(pack);
	// "first" ends at 21 where the old directory began; "second" follows it.
	EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 8), "BRELLPAK");
	// The new data overwrites the old directory from 21 on. The new directory begins at 21 + 6 =
	// 27, as the offset's last byte shows.
	EXPECT_EQ(std::string(bytes.begin() + 21, bytes.begin() + 27), "second");
	EXPECT_EQ(bytes[15], 27);
	EXPECT_GT(bytes.size(), oldSize);
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(ReadAll(c, "a.txt"), "first");
	EXPECT_EQ(ReadAll(c, "b.txt"), "second");
}

TEST(PackWriter, RefusalsChangeNothing)
{
	CTempFolder t;
	const std::string src = t.Write("s.txt", std::string("data"));
	const std::string pack = (t.path / "r.pak").string();
	CBundloContext w;
	// Without a writer everything answers 0.
	EXPECT_EQ(w.WriterAddFile("x", src.c_str(), 0), 0);
	EXPECT_EQ(w.WriterAddDirectory("x"), 0);
	EXPECT_EQ(w.WriterAddDeletedFile("x"), 0);
	EXPECT_EQ(w.WriterChangeDirectory("\\"), 0);
	w.WriterUpdate();
	w.CloseWriter();
	ASSERT_EQ(w.OpenWriter(pack.c_str(), 0), 1);
	EXPECT_EQ(w.OpenWriter(pack.c_str(), 0), 0);  // one writer at a time
	// "a" is now fixed at mode 1. The first two rows show that re-adding it with another mode is
	// refused, whatever the case of the name.
	ASSERT_EQ(w.WriterAddFile("a", src.c_str(), 1), 1);
	const std::string tooLong(256, 'l');
	struct { const char* what; std::string name; std::string source; uint32_t mode; } rows[] = {
		{"another mode", "a", src, 0},
		{"another mode, other case", "A", src, 3},
		{"unknown mode", "b", src, 7},
		{"missing source", "c", (t.path / "missing").string(), 0},
		{"separator", "d\\e", src, 0},
		{"slash", "d/e", src, 0},
		{"dot dot", "..", src, 0},
		{"empty", "", src, 0},
		{"longer than 255", tooLong, src, 0},
	};
	for (const auto& r : rows)
		EXPECT_EQ(w.WriterAddFile(r.name.c_str(), r.source.c_str(), r.mode), 0) << r.what;
	EXPECT_EQ(w.WriterAddDeletedFile("d\\e"), 0);
	EXPECT_EQ(w.WriterAddDirectory("d\\e"), 0);
	EXPECT_EQ(w.WriterAddDirectory(tooLong.c_str()), 0);
	EXPECT_EQ(w.WriterChangeDirectory("Missing"), 0);
	w.CloseWriter();
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(List(c), Names{"a"});
	EXPECT_EQ(ReadAll(c, "a"), "data");
	// The pack grew by the one entry only: header, size field + stream, directory.
	EXPECT_EQ(CTempFolder::Read(pack).size(), 16 + CompressedEntry("data").size() + 4 + 1 + 1 + 1 + 20);
	// A file that is no pack is refused and left alone.
	const std::string foreign = t.Write("foreign.pak", std::string("hello, not a pack"));
	CBundloContext f;
	EXPECT_EQ(f.OpenWriter(foreign.c_str(), 0), 0);
	// 17 is the length of "hello, not a pack", so the file was not touched.
	EXPECT_EQ(CTempFolder::Read(foreign).size(), 17u);
}

TEST(PackWriter, FoldersMarkersAndReAddedNames)
{
	CTempFolder t;
	const std::string one = t.Write("1.txt", std::string("one")), two = t.Write("2.txt", std::string("two"));
	const std::string pack = (t.path / "f.pak").string();
	{
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0x80), 1);
		EXPECT_EQ(w.WriterAddDirectory("Dir"), 1);
		EXPECT_EQ(w.WriterAddDirectory("Dir"), 1);  // the same name: one folder
		EXPECT_EQ(w.WriterAddDirectory("DIR"), 1);  // other case: a second one
		EXPECT_EQ(w.WriterChangeDirectory("dir"), 1);  // resolved without case: the last match
		EXPECT_EQ(w.WriterAddFile("x", one.c_str(), 2), 1);
		EXPECT_EQ(w.WriterAddFile("X", two.c_str(), 2), 1);  // the same entry, new data
		EXPECT_EQ(w.WriterChangeDirectory(".."), 1);
		EXPECT_EQ(w.WriterAddFile("gone", one.c_str(), 3), 1);
		// A marker may replace a file added in this pack, or name something never added.
		EXPECT_EQ(w.WriterAddDeletedFile("GONE"), 1);  // a file of this pack becomes a marker
		EXPECT_EQ(w.WriterAddDeletedFile("never"), 1);
	}
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	// Only the two folders are listed; the "gone" and "never" markers do not appear.
	EXPECT_EQ(List(c), (Names{"Dir\\", "DIR\\"}));
	EXPECT_EQ(ReadAll(c, "DIR\\x"), "two");
	EXPECT_EQ(ReadAll(c, "gone"), "<none>");
	ASSERT_EQ(c.ChangeDirectory("\\DIR"), 1);
	FindFileData r{};
	ASSERT_NE(c.GetFirstFile(&r), 0u);
	// The entry keeps mode 2 and the three bytes of "two", the data of the second add.
	EXPECT_EQ(r.mode, 2u);
	EXPECT_EQ(r.storedSize, 3u);
}

// In both header forms, a folder with nothing in it must still reach the directory.
TEST(PackWriter, AFolderAddedAloneIsWritten)
{
	CTempFolder t;
	for (uint32_t flags : {0u, 0x80u}) {
		const std::string pack = (t.path / ("alone" + std::to_string(flags) + ".pak")).string();
		{
			CBundloContext w;
			ASSERT_EQ(w.OpenWriter(pack.c_str(), flags), 1);
			ASSERT_EQ(w.WriterAddDirectory("Empty"), 1);
		}
		CBundloContext c;
		ASSERT_TRUE(c.AddPackFile(pack.c_str()));
		EXPECT_EQ(List(c), Names{"Empty\\"}) << flags;
	}
}

TEST(PackWriter, CloseWithoutChangesLeavesThePackAsItWas)
{
	CTempFolder t;
	const std::string pack = MakePack(t, "same.pak", {{"\\a", "a"}}, 0x80);
	const Bytes before = CTempFolder::Read(pack);
	{
		CBundloContext w;
		// Passing flags 0 to an existing pack does not change its header.
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0), 1);  // keeps the header's flags 0x80
		// An empty folder name is refused. WriterUpdate and closing with no accepted change leave
		// the bytes identical.
		EXPECT_EQ(w.WriterAddDirectory(""), 0);
		w.WriterUpdate();
	}
	EXPECT_EQ(CTempFolder::Read(pack), before);
}

// A second-form header may carry flags 0; the directory offset is then still
// at bytes 12 to 19.
TEST(PackWriter, ASecondFormHeaderWithoutFlagsStaysIntact)
{
	CTempFolder t;
	const std::string pack = t.Write("zero.pak", CBytes().flaggedHeader(0, 20).be(0, 4).b);
	const std::string src = t.Write("s", std::string("abc"));
	{
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0), 1);
		ASSERT_EQ(w.WriterAddFile("s", src.c_str(), 0), 1);
	}
	const Bytes bytes = CTempFolder::Read(pack);
	EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 12),
	          CBytes().raw(Bytes(Bundlo::kMagicFlagged, Bundlo::kMagicFlagged + 8)).be(0, 4).b);
	// The header is 20 bytes even with flags 0, so "abc" fills 20 to 22 and the directory offset
	// becomes 23.
	EXPECT_EQ(bytes[19], 23);
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(ReadAll(c, "s"), "abc");
}

TEST(PackWriter, DifferentialPackOverAnOlderOne)
{
	CTempFolder t;
	for (uint32_t flags : {0u, 0x80u}) {
		const std::string dir = "f" + std::to_string(flags) + "/";
		MakePack(t, dir + "korvath1.pak",
		         {{"\\Content\\keep.txt", "keep", 1}, {"\\Content\\change.txt", "old", 1}, {"\\Content\\drop.txt", "drop", 1},
		          {"\\Content\\Sub\\deep.txt", "deep", 1}},
		         flags);
		MakePack(t, dir + "korvath2.pak",
		         {{"\\Content\\change.txt", "new", 1}, {"\\Content\\drop.txt", kDeleted}, {"\\Content\\Sub\\added.txt", "added", 3}},
		         flags);
		CBundloContext c;
		// The folder is set first so the chain "korvath" finds korvath1.pak and korvath2.pak
		// there, giving two mounted packs.
		ASSERT_TRUE(c.AddPackFilePath((t.path / dir).string().c_str()));
		ASSERT_TRUE(c.AddPackFileChain("korvath"));
		ASSERT_EQ(c.GetNum(), 2);
		EXPECT_EQ(ReadAll(c, "\\Content\\keep.txt"), "keep");
		// The newer pack's data wins for a name both packs hold.
		EXPECT_EQ(ReadAll(c, "\\Content\\change.txt"), "new");
		EXPECT_EQ(ReadAll(c, "\\Content\\drop.txt"), "drop");  // opening passes over the marker
		EXPECT_EQ(ReadAll(c, "\\Content\\Sub\\added.txt"), "added");
		ASSERT_EQ(c.ChangeDirectory("\\Content\\"), 1);
		// The marker keeps drop.txt out of the listing even though opening still finds it. Sub
		// lists entries from both packs.
		EXPECT_EQ(List(c), (Names{"keep.txt", "change.txt", "Sub\\"})) << flags;
		ASSERT_EQ(c.ChangeDirectory("Sub"), 1);
		EXPECT_EQ(List(c), (Names{"deep.txt", "added.txt"})) << flags;
	}
}

TEST(PackWriter, AFailedAddLeavesTheDataEndAndTheTree)
{
	CTempFolder t;
	const std::string pack = (t.path / "fail.pak").string();
	const std::string good = t.Write("good", std::string("good data"));
	Bundlo::CBundloLog log;
	// The writer class is used directly to reach DataEnd, which the context does not expose.
	Bundlo::CPackFileWriter w(&log, 0);
	ASSERT_TRUE(w.Open(pack.c_str()));
	ASSERT_EQ(w.AddFile("a", good.c_str(), 0), 1);
	const uint64_t end = w.DataEnd();
	// A folder cannot be read as a file: the add fails part way.
	EXPECT_EQ(w.AddFile("b", t.path.string().c_str(), 0), 0);
	EXPECT_EQ(w.AddFile("c", t.path.string().c_str(), 1), 0);
	EXPECT_EQ(w.DataEnd(), end);
	ASSERT_EQ(w.AddFile("d", good.c_str(), 0), 1);
	ASSERT_EQ(w.Update(), 1);
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(List(c), (Names{"a", "d"}));
	EXPECT_EQ(ReadAll(c, "d"), "good data");
}

TEST(PackWriter, ManyFilesInOneFolderStaySortedAndFindable)
{
	CTempFolder t;
	const std::string src = t.Write("s", std::string("old")), again = t.Write("a", std::string("new"));
	const std::string pack = (t.path / "many.pak").string();
	Names expect;
	{
		CBundloContext w;
		ASSERT_EQ(w.OpenWriter(pack.c_str(), 0), 1);
		// Names are added in descending order and zero-padded so that string order matches number
		// order. Inserting at the front makes expect ascending, and f07 is skipped because it is
		// marked deleted below.
		for (int i = 29; i >= 0; --i) {
			const std::string name = (i < 10 ? "f0" : "f") + std::to_string(i);
			ASSERT_EQ(w.WriterAddFile(name.c_str(), src.c_str(), 0), 1);
			if (i != 7)
				expect.insert(expect.begin(), name);
		}
		// "F05" hits f05 without regard to case and replaces its data.
		EXPECT_EQ(w.WriterAddFile("F05", again.c_str(), 0), 1);  // the same entry, other case
		EXPECT_EQ(w.WriterAddDeletedFile("f07"), 1);
	}
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(List(c), expect);
	EXPECT_EQ(ReadAll(c, "f05"), "new");
	// Lookups ignore case, so "F29" finds f29, while the marked f07 and the never-added f30 do not
	// open.
	EXPECT_EQ(ReadAll(c, "F29"), "old");
	EXPECT_EQ(ReadAll(c, "f07"), "<none>");
	EXPECT_EQ(ReadAll(c, "f30"), "<none>");
}
