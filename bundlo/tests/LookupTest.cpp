// Mounted sources, the current folder, lookup and listings.
#include "PackFixture.h"

#include "bundlo/FileSystem.h"
#include "bundlo/FolderTree.h"
#include "platform/os/Os.h"

#include <cstring>

using namespace bundlo_test;
using Names = std::vector<std::string>;

TEST(Lookup, NewestSourceWinsAndMarkersHideOlderNamesFromListings)
{
	CTempFolder t;
	const std::string older = MakePack(t, "old.pak", {{"\\a.txt", "old a"}, {"\\b.txt", "old b"}, {"\\c.txt", "old c"}});
	const std::string newer = MakePack(t, "new.pak", {{"\\a.txt", "new a"}, {"\\b.txt", kDeleted}});
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(older.c_str()));
	ASSERT_TRUE(c.AddPackFile(newer.c_str()));
	EXPECT_EQ(ReadAll(c, "a.txt"), "new a");
	// Opening passes over the marker to the older pack's file.
	EXPECT_EQ(ReadAll(c, "b.txt"), "old b");
	EXPECT_EQ(ReadAll(c, "\\c.txt"), "old c");
	// Each name once: a from the newer pack, b hidden by the marker.
	Names names;
	std::vector<std::string> sources;
	FindFileData r{};
	for (uint32_t pos = c.GetFirstFile(&r); pos; pos = c.GetNextFile(pos, &r)) {
		names.push_back(r.name);
		sources.push_back(r.sourcePath);
	}
	EXPECT_EQ(names, (Names{"c.txt", "a.txt"}));
	EXPECT_EQ(sources, (Names{older, newer}));
}

TEST(Lookup, NamesCompareAsStricmpComparesAndHashAlike)
{
	// ASCII letters fold; the characters between the letter ranges and bytes
	// above 0x7F do not.
	struct { const char* a; const char* b; bool equal; } rows[] = {
		{"File.TXT", "File.TXT", true}, {"File.TXT", "fILE.txt", true}, {"Objects", "OBJECTS", true},
		{"a[b", "a{b", false}, {"a@", "a`", false}, {"\xC4", "\xE4", false}, {"Z_", "z_", true},
		{"file", "files", false}, {"", "", true},
	};
	for (const auto& r : rows) {
		const size_t na = strlen(r.a), nb = strlen(r.b);
		EXPECT_EQ(Bundlo::EqualNoCase(r.a, na, r.b, nb), r.equal) << r.a << " " << r.b;
		EXPECT_EQ(Bundlo::EqualNoCase(r.a, na, r.b, nb), os::StrICmp(r.a, r.b) == 0) << r.a << " " << r.b;
		if (r.equal) {
			EXPECT_EQ(Bundlo::HashNoCase(r.a, na), Bundlo::HashNoCase(r.b, nb)) << r.a;
		}
	}
}

TEST(Lookup, NamesCompareWithoutCaseAndResolveRelativeSteps)
{
	CTempFolder t;
	const std::string pack = MakePack(t, "p.pak", {{"\\Root.txt", "root"}, {"\\Sub\\Deep\\File.TXT", "deep"}});
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	struct { const char* name; const char* expect; } rows[] = {
		{"\\sub\\DEEP\\file.txt", "deep"}, {"/SUB/deep/FILE.txt", "deep"}, {"root.TXT", "root"},
		{"\\Sub\\..\\root.txt", "root"}, {"Sub\\Deep\\..\\..\\Root.txt", "root"}, {"\\Sub\\.\\Deep\\File.txt", "<none>"},
		{"\\Nope\\File.txt", "<none>"}, {"\\Sub\\Deep\\", "<none>"}, {"", "<none>"},
	};
	for (const auto& r : rows)
		EXPECT_EQ(ReadAll(c, r.name), r.expect) << r.name;
	// From a subfolder: "..\" reaches the root, and "\name" is in the root.
	ASSERT_EQ(c.ChangeDirectory("\\Sub\\"), 1);
	EXPECT_EQ(ReadAll(c, "..\\Root.txt"), "root");
	EXPECT_EQ(ReadAll(c, "\\Root.txt"), "root");
	EXPECT_EQ(ReadAll(c, "Deep\\File.txt"), "deep");
	EXPECT_EQ(c.ChangeDirectory("deep"), 1);
	EXPECT_EQ(List(c), Names{"File.TXT"});
	EXPECT_EQ(c.ChangeDirectory(".."), 1);
	EXPECT_EQ(List(c), Names{"Deep\\"});
	EXPECT_EQ(c.ChangeDirectory("..\\.."), 1);  // the root has no parent
	EXPECT_EQ(List(c), (Names{"Root.txt", "Sub\\"}));
	EXPECT_EQ(c.ChangeDirectory("\\Missing"), 0);
	EXPECT_EQ(List(c), (Names{"Root.txt", "Sub\\"}));
}

TEST(Lookup, CurrentFolderDisablesSourcesThatLackIt)
{
	CTempFolder t;
	const std::string a = MakePack(t, "a.pak", {{"\\Only\\a.txt", "a"}, {"\\Shared\\s.txt", "a s"}});
	const std::string b = MakePack(t, "b.pak", {{"\\Shared\\s.txt", "b s"}, {"\\Bonly\\b.txt", "b"}});
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(a.c_str()));
	ASSERT_TRUE(c.AddPackFile(b.c_str()));
	ASSERT_EQ(c.ChangeDirectory("\\Only\\"), 1);
	// b lacks the folder: relative names skip it, absolute ones still reach it.
	EXPECT_EQ(ReadAll(c, "a.txt"), "a");
	EXPECT_EQ(ReadAll(c, "\\Bonly\\b.txt"), "b");
	// A name with ".." is made absolute from the current folder, which b lacks.
	EXPECT_EQ(ReadAll(c, "..\\Bonly\\b.txt"), "<none>");
	// A folder only the disabled source holds is out of reach until the
	// current folder returns to one that source holds.
	EXPECT_EQ(c.ChangeDirectory("\\Bonly"), 0);
	ASSERT_EQ(c.ChangeDirectory("\\"), 1);
	EXPECT_EQ(c.ChangeDirectory("\\Bonly"), 1);
	EXPECT_EQ(List(c), Names{"b.txt"});
	EXPECT_EQ(c.ChangeDirectory("\\Only"), 0);  // a is disabled now
	// A folder both hold enables both again.
	ASSERT_EQ(c.ClearFolder("\\Shared"), 1);
	EXPECT_EQ(ReadAll(c, "s.txt"), "b s");
	EXPECT_EQ(List(c), Names{"s.txt"});
}

TEST(Lookup, ListingPositionsAndFolders)
{
	CTempFolder t;
	const std::string p0 = MakePack(t, "0.pak", {{"\\x0", "0"}});
	const std::string p1 = MakePack(t, "1.pak", {{"\\x1", "1"}});
	const std::string p2 = MakePack(t, "2.pak", {{"\\D\\f", "d"}, {"\\E\\f", "e"}, {"\\a", "a"}, {"\\b", "b"}});
	CBundloContext c;
	for (const std::string& p : {p0, p1, p2})
		ASSERT_TRUE(c.AddPackFile(p.c_str()));
	FindFileData r{};
	uint32_t pos = c.GetFirstFile(&r);
	std::vector<uint32_t> positions;
	Names names;
	for (; pos; pos = c.GetNextFile(pos, &r)) {
		positions.push_back(pos);
		names.push_back(std::string(r.name) + (r.isFolder ? "\\" : ""));
		if (r.isFolder) {
			EXPECT_EQ(r.sourcePath[0], 0);
			EXPECT_EQ(r.storedSize, 0u);
			EXPECT_EQ(r.mode, 0u);
		}
	}
	// Files come before folders; the third item of source 2 is (2 << 20) | 3.
	EXPECT_EQ(names, (Names{"x0", "x1", "a", "b", "D\\", "E\\"}));
	EXPECT_EQ(positions, (std::vector<uint32_t>{1, (1u << 20) | 1, (2u << 20) | 1, (2u << 20) | 2, (2u << 20) | 3,
	                                            (2u << 20) | 4}));
	// A listing goes on from a saved position after a visit to a subfolder.
	ASSERT_EQ(c.ChangeDirectory("D"), 1);
	EXPECT_EQ(List(c), Names{"f"});
	ASSERT_EQ(c.ChangeDirectory("\\"), 1);
	ASSERT_NE(c.GetNextFile((2u << 20) | 3, &r), 0u);
	EXPECT_STREQ(r.name, "E");
}

TEST(Lookup, ListingsShowEachNameOnceAlsoPastTheFirst256Sources)
{
	CTempFolder t;
	const std::string pack = MakePack(t, "same.pak", {{"\\same.txt", "x"}, {"\\Dir\\f", "y"}});
	CBundloContext c;
	for (int i = 0; i < 300; ++i)
		ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(List(c), (Names{"same.txt", "Dir\\"}));
}

TEST(Lookup, ListingLeavesOutNamesThatDoNotFitTheRecord)
{
	CTempFolder t;
	const std::string fits(127, 'f'), tooLong(128, 'g');
	const std::string pack = MakePack(t, "long.pak", {{"\\" + fits, "1"}, {"\\" + tooLong, "2"}});
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(List(c), Names{fits});
	EXPECT_EQ(ReadAll(c, tooLong.c_str()), "2");
}

// Duplicate names in one folder of a hand-made pack: the first file entry and
// the last subfolder of a name answer, in small folders (scanned) and large
// ones (indexed) alike.
TEST(Lookup, DuplicateNamesKeepTheirRulesInScannedAndIndexedFolders)
{
	CTempFolder t;
	for (int fill : {0, 40}) {
		CBytes p;
		p.plainHeader(16 + 4).raw("1234");
		p.be(4 + 2 * fill, 4);
		p.plainFolder("dup").be(1, 4).plainFile("which", 16, 1, 0);
		p.plainFolder("DUP").be(1, 4).plainFile("which", 17, 1, 0);
		for (int i = 0; i < fill; ++i)
			p.plainFolder("folder" + std::to_string(i)).be(0, 4);
		p.plainFile("Name", 18, 1, 0).plainFile("NAME", 19, 1, 0);
		for (int i = 0; i < fill; ++i)
			p.plainFile("file" + std::to_string(i), 16, 0, 0);
		const std::string pack = t.Write("dup" + std::to_string(fill) + ".pak", p.b);
		CBundloContext c;
		ASSERT_TRUE(c.AddPackFile(pack.c_str()));
		EXPECT_EQ(ReadAll(c, "name"), "3") << fill;
		EXPECT_EQ(ReadAll(c, "Dup\\which"), "2") << fill;
		EXPECT_EQ(ReadAll(c, "file7"), fill ? "" : "<none>") << fill;
	}
}

TEST(Lookup, PackChains)
{
	CTempFolder t;
	const auto pack = [&](const std::string& name, const std::string& content) {
		return MakePack(t, name, {{"\\who.txt", content}, {"\\" + content, content}});
	};
	const std::string a = (t.path / "A").string() + "/", b = (t.path / "B").string() + "/";
	pack("A/korvath1.pak", "a1");
	pack("A/korvath2.pak", "a2");
	pack("A/korvath4.pak", "a4");
	pack("B/korvath1.pak", "b1");
	pack("B/korvath2.pak", "b2");
	pack("B/korvath3.pak", "b3");
	{
		// One prefix: up to the first missing number.
		CBundloContext c;
		ASSERT_TRUE(c.AddPackFilePath(a.c_str()));
		EXPECT_TRUE(c.AddPackFileChain("korvath"));
		EXPECT_EQ(c.GetNum(), 2);
		EXPECT_EQ(ReadAll(c, "who.txt"), "a2");
	}
	{
		// Two prefixes: number by number, every prefix in turn, each prefix up
		// to its own first missing number.
		CBundloContext c;
		ASSERT_TRUE(c.AddPackFilePath(a.c_str()));
		ASSERT_TRUE(c.AddPackFilePath(b.c_str()));
		EXPECT_TRUE(c.AddPackFileChain("korvath"));
		EXPECT_EQ(c.GetNum(), 5);
		EXPECT_EQ(ReadAll(c, "who.txt"), "b3");
		for (const char* each : {"a1", "a2", "b1", "b2", "b3"})
			EXPECT_EQ(ReadAll(c, each), each);
		EXPECT_EQ(ReadAll(c, "a4"), "<none>");
	}
	{
		CBundloContext c;
		EXPECT_TRUE(c.AddPackFileChain("korvath"));  // no prefix: nothing
		EXPECT_EQ(c.GetNum(), 0);
	}
	{
		// A found pack that is no pack ends the walk with false.
		t.Write("C/korvath1.pak", std::string("not a pack"));
		CBundloContext c;
		ASSERT_TRUE(c.AddPackFilePath((t.path / "C").string().append("/").c_str()));
		EXPECT_FALSE(c.AddPackFileChain("korvath"));
		EXPECT_EQ(c.GetNum(), 0);
	}
}

TEST(Lookup, AddPackFileOfMissingOrForeignFilesChangesNothing)
{
	CTempFolder t;
	const std::string foreign = t.Write("foreign.pak", std::string("PK\x03\x04 not ours"));
	CBundloContext c;
	EXPECT_FALSE(c.AddPackFile((t.path / "missing.pak").string().c_str()));
	EXPECT_FALSE(c.AddPackFile(foreign.c_str()));
	EXPECT_FALSE(c.AddPackFile(t.path.string().c_str()));  // a folder
	EXPECT_EQ(c.GetFirstFile(nullptr), 0u);
	FindFileData r{};
	EXPECT_EQ(c.GetFirstFile(&r), 0u);
}

TEST(Lookup, DiskFolderSources)
{
	CTempFolder t;
	t.Write("Game/Data/Mixed.TXT", std::string("disk"));
	t.Write("Game/top.txt", std::string("top"));
	const std::string pack = MakePack(t, "p.pak", {{"\\top.txt", "packed"}, {"\\Data\\only.txt", "only"}});
	CBundloContext c;
	ASSERT_TRUE(c.AddPackFile(pack.c_str()));
	EXPECT_EQ(c.AddSingleFilePath(((t.path / "Game").string() + "\\").c_str()), 1);
	// The folder is the newest source: its files win; names match without case.
	EXPECT_EQ(ReadAll(c, "TOP.txt"), "top");
	EXPECT_EQ(ReadAll(c, "\\data\\mixed.txt"), "disk");
	EXPECT_EQ(ReadAll(c, "\\Data\\only.txt"), "only");
	ASSERT_EQ(c.ChangeDirectory("\\DATA\\"), 1);
	FindFileData r{};
	ASSERT_NE(c.GetFirstFile(&r), 0u);
	EXPECT_STREQ(r.name, "only.txt");
	ASSERT_NE(c.GetNextFile(c.GetFirstFile(&r), &r), 0u);
	EXPECT_STREQ(r.name, "Mixed.TXT");
	EXPECT_EQ(std::string(r.sourcePath), (t.path / "Game").string() + "\\Data\\Mixed.TXT");
	EXPECT_EQ(r.storedSize, 4u);

	// Creating a file adds it to the folder's tree; an existing name is refused.
	Bundlo::IFileHandle* h = c.open("new.txt", Bundlo::kAccessCreate);
	ASSERT_NE(h, nullptr);
	EXPECT_TRUE(h->isWritable());
	EXPECT_EQ(c.fwrite("made", 1, 4, h), 4);
	c.fclose(h);
	EXPECT_EQ(ReadAll(c, "new.txt"), "made");
	EXPECT_EQ(c.open("NEW.txt", Bundlo::kAccessCreate), nullptr);
	EXPECT_EQ(c.open("..\\Data\\..", Bundlo::kAccessCreate), nullptr);
	EXPECT_EQ(c.open("x.txt", 5), nullptr);
	EXPECT_EQ(CTempFolder::Read((t.path / "Game" / "Data" / "new.txt").string()), (Bytes{'m', 'a', 'd', 'e'}));
	// Write access through a pack is refused.
	ASSERT_EQ(c.ChangeDirectory("\\"), 1);
	EXPECT_EQ(c.open("\\Data\\only.txt", Bundlo::kAccessReadWrite), nullptr);

	// A missing folder mounts empty.
	CBundloContext empty;
	EXPECT_EQ(empty.AddSingleFilePath((t.path / "nothing/").string().c_str()), 1);
	EXPECT_TRUE(List(empty).empty());
}

TEST(Lookup, LookupWithoutOpeningAnswersTheEntryOpenWouldRead)
{
	CTempFolder t;
	const std::string older = MakePack(t, "o.pak", {{"\\A\\x", "old"}});
	const std::string newer = MakePack(t, "n.pak", {{"\\A\\x", kDeleted}, {"\\A\\y", "new"}});
	Bundlo::CFileSystem fs;
	ASSERT_TRUE(fs.AddPackFile(older.c_str()));
	ASSERT_TRUE(fs.AddPackFile(newer.c_str()));
	const Bundlo::SFileEntry* x = fs.Lookup("\\a\\X");
	ASSERT_NE(x, nullptr);
	EXPECT_EQ(x->SourcePath().c_str(), older);
	ASSERT_NE(fs.Lookup("A/y"), nullptr);
	EXPECT_EQ(fs.Lookup("A/z"), nullptr);
}
