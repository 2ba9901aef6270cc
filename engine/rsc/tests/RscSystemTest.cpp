/*
 * Exercises the resource system against a temporary install folder: resource naming, the mount
 * order of numbered packs, loose files and mods, mod list parsing, directory import into
 * game-database groups, and lookup, removal, deletion and creation of files. It also covers file
 * accessors and the singleton registry. Each test writes its files first, then calls the fixture's
 * Start, which sets the command line and creates the system singleton; TearDown deletes it along
 * with the database. Results are read back through property lists, the pack context and file
 * accessors, and reports are caught with CAssertWatch for checks and CLogs for log lines.
 */
#include "engine/rsc/RscSystem.h"

#include "base/InstanceMill.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/Rsc.h"
#include "engine/rsc/XMLFile.h"
#include "engine/rsc/tests/RscTestUtil.h"

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using rsc::CCbsRscSystem;
using rsctest::CLogs;
using rsctest::MakePack;

// The database singleton is created in the fixture's SetUp, so any test body may dereference it
// here.
gdb::IGameDataBase& Db()
{
	return *gdb::IGameDataBase::m_pSingleton;
}

class RscSystemTest : public rsctest::CRscTest
{
protected:
	// The names of a group's properties, in the group's order.
	std::vector<std::string> Names(const char* group)
	{
		std::vector<std::string> out;
		// The group's folder is looked up through the system singleton; a null property list
		// yields an empty vector, since the loop tests the list before each access.
		const base::TArray<gdb::PropertyId>* list = Db().GetPropertyList(rsc::CCbsRscSystem::m_pSingleton->GetGroupFolder(group));
		for (uint32_t i = 0; list && i < list->GetSize(); ++i)
			out.push_back(Db().GetPropertyName((*list)[i]));
		return out;
	}
	std::string Read(const char* group, const char* file, const char* language = nullptr)
	{
		// A null language means the plain name; ReadAll answers "<no file>" when the lookup fails,
		// so a missing resource shows up as text rather than a null dereference.
		return ReadAll(CCbsRscSystem::m_pSingleton->GetFile(group, file, language));
	}
	// The content of a name in a context, "<missing>" when it cannot be opened.
	static std::string ReadContext(CBundloContext* context, const char* name)
	{
		// Reads straight from the pack file system context rather than from any resource group, so
		// it sees whatever is mounted, whether or not it was imported.
		Bundlo::IFileHandle* handle = context->open(name, Bundlo::kAccessRead);
		if (!handle)
			return "<missing>";
		std::string out;
		char buffer[256];
		// Reads in 256-byte chunks until fread answers zero or a negative count.
		for (int n; (n = context->fread(buffer, 1, sizeof buffer, handle)) > 0;)
			out.append(buffer, static_cast<size_t>(n));
		// The handle is closed on every path that opened one.
		context->fclose(handle);
		return out;
	}
};

TEST_F(RscSystemTest, ResourceNames)
{
	// Traced rules: dots become colons, and a language is joined with an underscore before the
	// extension, so "menu.xml" with "en" gives "menu_en:xml". An empty language acts like none, a
	// trailing dot is dropped, and a null file with "en" leaves "_en".
	struct { const char* file; const char* language; const char* name; } rows[] = {
		{"menu.xml", nullptr, "menu:xml"},
		{"menu.xml", "en", "menu_en:xml"},
		{"menu.xml", "", "menu:xml"},
		{"a.b.c", nullptr, "a:b:c"},
		{"noext", "de", "noext_de"},
		{"Sub\\menu.xml", nullptr, "menu:xml"},  // the folder is not part of the name
		{"x.", nullptr, "x"},
		{"menu:xml", nullptr, "menu:xml"},       // a resource name names itself
		{"", nullptr, ""},
		{nullptr, "en", "_en"},
	};
	for (const auto& r : rows)
		EXPECT_STREQ(CCbsRscSystem::MakeResourceName(r.file, r.language).c_str(), r.name) << (r.file ? r.file : "null");
}

// A mod over the install folder over the packs, the highest number first.
TEST_F(RscSystemTest, MountPrecedence)
{
	// Packs 1 and 2 are mounted; 4 comes after the missing 3, so the numbered sequence stops
	// before it, which the count of 2 confirms.
	MakePack(m_Root.root / "korvath1.pak", {{"\\Data\\a.txt", "k1"}, {"\\Data\\b.txt", "k1"}, {"\\Data\\c.txt", "k1"}});
	MakePack(m_Root.root / "korvath2.pak", {{"\\Data\\a.txt", "k2"}, {"\\Data\\d.txt", "k2"}});
	MakePack(m_Root.root / "korvath4.pak", {{"\\Data\\c.txt", "k4"}});  // after the gap: not mounted
	m_Root.Write("Data/b.txt", "loose");
	m_Root.Write("Data/d.txt", "loose");
	// The mods are named on the command line passed to Start, in the order m1 then m2.
	MakePack(m_Root.root / "mods" / "m1.pak", {{"\\Data\\d.txt", "m1"}, {"\\Data\\e.txt", "m1"}});
	MakePack(m_Root.root / "mods" / "m2.pak", {{"\\Data\\e.txt", "m2"}});
	CCbsRscSystem& system = Start("KorvathQuarrow.exe -user:x -mods:m1.pak,m2.pak");
	EXPECT_TRUE(system.IsInitialized());
	EXPECT_EQ(system.GetPackFileSystem()->GetNum(), 2);

	// Groups here take -1 as id; the lookup test uses explicit ids with GetGroupFolderByID.
	system.CreateGroup("Data", -1);
	// "$0" is the install root, which CTempRoot points blGlobal at for the test's lifetime.
	ASSERT_TRUE(system.ImportDirectory("Data", "$0\\Data", rsc::ENABLE_EXTENSIONS));
	struct { const char* file; const char* content; } rows[] = {
		{"a.txt", "k2"},     // both packs: the higher number
		{"b.txt", "loose"},  // a pack and the install folder: the loose file
		{"c.txt", "k1"},
		{"d.txt", "m1"},     // a pack, the install folder and a mod: the mod
		{"e.txt", "m2"},     // two mods: the last named
	};
	for (const auto& r : rows)
		EXPECT_EQ(Read("Data", r.file), r.content) << r.file;
	// Each file appears once in the group even when several sources hold it.
	EXPECT_EQ(Names("Data"), (std::vector<std::string>{"a:txt", "b:txt", "c:txt", "d:txt", "e:txt"}));
}

TEST_F(RscSystemTest, ModLists)
{
	MakePack(m_Root.root / "mods" / "m1.pak", {{"\\m1.txt", "1"}});
	MakePack(m_Root.root / "mods" / "m2.pak", {{"\\m2.txt", "2"}});
	MakePack(m_Root.root / "evil.pak", {{"\\evil.txt", "e"}});
	MakePack(m_Root.root / "mods" / "sub" / "s.pak", {{"\\s.txt", "s"}});
	// 256 characters plus ".pak" exceeds the limit behind the "too long" message.
	const std::string tooLong = std::string(256, 'x') + ".pak";
	// mounted lists which of m1 and m2 are readable afterwards; message must appear in either the
	// checks or the log, and a row without one must raise no check.
	struct { std::string commandLine; bool answer; const char* mounted; const char* message; } rows[] = {
		{"game.exe", true, "", nullptr},
		{"game.exe -mods:", true, "", nullptr},
		{"game.exe -mods:m1.pak", true, "1", nullptr},
		{"game.exe -mods:m1.pak,,m2.pak", true, "1", nullptr},  // an empty name ends the list
		{"game.exe -mods:m1.pak,", true, "1", nullptr},
		{"game.exe \"-mods: m2.pak , m1.pak\"", true, "12", nullptr},
		{"game.exe -mods:missing.pak,m2.pak", false, "", "Failed to load the mod missing.pak."},
		{"game.exe -mods:m1.pak,..\\evil.pak,m2.pak", false, "1", "Mod name '..\\evil.pak' refused"},
		{"game.exe -mods:../evil.pak", false, "", "refused"},
		{"game.exe -mods:sub\\s.pak", false, "", "refused"},
		{"game.exe -mods:sub/s.pak", false, "", "refused"},
		{"game.exe -mods:C:evil.pak", false, "", "refused"},
		{"game.exe -mods:" + (m_Root.root / "evil.pak").string(), false, "", "refused"},
		{"game.exe -mods:" + tooLong + ",m1.pak", false, "", "Mod pack filename is too long."},
	};
	// Each row sets its own command line and builds a fresh system on the stack, so one row's
	// mounts cannot leak into the next.
	for (const auto& r : rows) {
		// The global command line needs a writable, zero-terminated buffer that outlives LoadMods;
		// the vector lives until the end of the iteration.
		std::vector<char> line(r.commandLine.begin(), r.commandLine.end());
		line.push_back(0);
		base::osGlobal.pCommandLine = line.data();
		CAssertWatch checks;
		CLogs logs;
		CCbsRscSystem system;
		EXPECT_EQ(system.LoadMods(), r.answer) << r.commandLine;
		std::string mounted;
		// The probes run in the fixed order m1 then m2, so "12" for the row that names m2 first
		// shows only that both were mounted.
		if (ReadContext(system.GetPackFileSystem(), "\\m1.txt") == "1")
			mounted += "1";
		if (ReadContext(system.GetPackFileSystem(), "\\m2.txt") == "2")
			mounted += "2";
		EXPECT_EQ(mounted, r.mounted) << r.commandLine;
		// evil.pak sits in the install root and s.pak in a subfolder of mods; neither may become
		// readable in any row, whether the name reaches them by a relative, nested, drive-prefixed
		// or absolute path.
		EXPECT_EQ(ReadContext(system.GetPackFileSystem(), "\\evil.txt"), "<missing>") << r.commandLine;
		EXPECT_EQ(ReadContext(system.GetPackFileSystem(), "\\s.txt"), "<missing>") << r.commandLine;
		if (r.message) {
			EXPECT_TRUE(checks.Contains(r.message) || logs.Contains(r.message)) << r.commandLine;
		} else {
			EXPECT_EQ(checks.Raised(), 0u) << r.commandLine;
		}
	}
	// With no command line at all, LoadMods fails and reports this as a check.
	base::osGlobal.pCommandLine = nullptr;
	CAssertWatch checks;
	CCbsRscSystem system;
	EXPECT_FALSE(system.LoadMods());
	EXPECT_TRUE(checks.Contains("base::osGlobal.cmdLine is 0."));
}

TEST_F(RscSystemTest, ImportNamesAndSkippedFiles)
{
	// No row lists the Thumbs.db files, in either case, or the .SFK file, so every import below is
	// expected to skip them.
	for (const char* name : {"Scripts/Main.py", "Scripts/b.c.txt", "Scripts/Thumbs.db", "Scripts/voice.SFK",
	                         "Scripts/Sub/inner.py", "Art/Textures/wall.tga", "Art/Textures/thumbs.DB"})
		m_Root.Write(name, name);
	CCbsRscSystem& system = Start();
	// Without ENABLE_EXTENSIONS only the last extension is dropped ("b.c.txt" gives "b:c"), and
	// recursion adds the subfolder's file. ADD_PATH_TWO_LEVELS prefixes the last two folder names
	// joined by underscores; with too few separators it reports and imports without a prefix. A
	// missing folder imports nothing.
	struct { const char* directory; int flags; std::vector<std::string> names; const char* report; } rows[] = {
		{"$0\\Scripts", 0, {"Main", "b:c"}, nullptr},
		{"$0\\Scripts", rsc::ENABLE_EXTENSIONS, {"Main:py", "b:c:txt"}, nullptr},
		{"$0\\Scripts", rsc::ENABLE_RECURSION | rsc::ENABLE_EXTENSIONS, {"inner:py", "Main:py", "b:c:txt"}, nullptr},
		{"$0\\Scripts", rsc::ADD_PATH_TWO_LEVELS, {"Main", "b:c"},
		 "CCbsRscSystem::AddFolder(): couldn't find second last sep in '$0\\Scripts'"},
		{"Scripts", rsc::ADD_PATH_TWO_LEVELS, {"Main", "b:c"},
		 "CCbsRscSystem::AddFolder(): couldn't find last sep in 'Scripts'"},
		{"$0\\Art\\Textures", rsc::ADD_PATH_TWO_LEVELS | rsc::ENABLE_EXTENSIONS, {"Art_Textures_wall:tga"}, nullptr},
		{"$0\\Missing", rsc::ENABLE_EXTENSIONS, {}, nullptr},
	};
	int n = 0;
	for (const auto& r : rows) {
		// Groups are named G0, G1 and so on, while their ids are n after the increment, 1 to 7, so
		// each row gets a distinct id.
		const std::string group = "G" + std::to_string(n++);
		system.CreateGroup(group.c_str(), n);
		CAssertWatch checks;
		// ImportDirectory is expected to answer true exactly when the row expects names, so the
		// missing folder counts as a failure.
		EXPECT_EQ(system.ImportDirectory(group.c_str(), r.directory, r.flags), !r.names.empty()) << r.directory;
		EXPECT_EQ(Names(group.c_str()), r.names) << r.directory << " " << r.flags;
		if (r.report) {
			EXPECT_TRUE(checks.Contains(r.report)) << r.directory;
		}
	}
	// The property records the path as given and the flags.
	const gdb::PropertyId id = Db().GetPropertyIDIfExists(system.GetGroupFolder("G5"), "Art_Textures_wall:tga", true);
	// Lock answers the property's T_RSC record and is paired with the Unlock below.
	auto* data = static_cast<gdb::T_RSC*>(Db().Lock(id, nullptr, nullptr, 1));
	ASSERT_NE(data, nullptr);
	EXPECT_STREQ(data->Filename, "$0\\Art\\Textures\\wall.tga");
	EXPECT_EQ(data->Flags, rsc::ADD_PATH_TWO_LEVELS | rsc::ENABLE_EXTENSIONS);
	Db().Unlock(id);
	// A group that was never created refuses the import.
	EXPECT_FALSE(system.ImportDirectory("NoSuchGroup", "$0\\Scripts", 0));
	// The context is back at its root after every import.
	EXPECT_EQ(ReadContext(system.GetPackFileSystem(), "Scripts\\Main.py"), "Scripts/Main.py");
}

TEST_F(RscSystemTest, ImportingTwiceAddsSecondProperties)
{
	m_Root.Write("Scripts/a.py", "a");
	m_Root.Write("Scripts/b.py", "b");
	CCbsRscSystem& system = Start();
	system.CreateGroup("Scripts", -1);
	// The first import adds a:py and b:py; the second finds both names already present.
	system.ImportDirectory("Scripts", "$0\\Scripts", rsc::ENABLE_EXTENSIONS);
	CAssertWatch checks;
	system.ImportDirectory("Scripts", "$0\\Scripts", rsc::ENABLE_EXTENSIONS);
	// Each duplicate raises one check, yet the property is still added, so the count doubles to 4
	// and lookup still answers the content.
	EXPECT_EQ(checks.Texts(), (std::vector<std::string>{
		"CCbsRscSystem::AddFile File '$0\\Scripts\\a.py' already in Folder 'Scripts'",
		"CCbsRscSystem::AddFile File '$0\\Scripts\\b.py' already in Folder 'Scripts'"}));
	EXPECT_EQ(system.GetGroupFileCount("Scripts"), 4);
	EXPECT_EQ(Read("Scripts", "a.py"), "a");
}

TEST_F(RscSystemTest, NamesBeyondTheirBuffersAreRefused)
{
	// With ".py" added, the kept name is exactly kMaxImportNameChars characters long; the refused
	// one has an extra "x", one character over.
	const std::string longest(rsc::kMaxImportNameChars - 3, 'n');
	const std::string tooLong(rsc::kMaxImportNameChars - 3, 'l');
	m_Root.Write("Long/" + longest + ".py", "kept");
	m_Root.Write("Long/" + tooLong + "x.py", "refused");
	m_Root.Write("Long/short.py", "short");
	CCbsRscSystem& system = Start();
	system.CreateGroup("Long", -1);
	CLogs logs;
	ASSERT_TRUE(system.ImportDirectory("Long", "$0\\Long", rsc::ENABLE_EXTENSIONS));
	// The refused name is only logged, and the rest of the folder still imports, leaving the kept
	// long name and short.py.
	EXPECT_TRUE(logs.Contains("1 file names in '$0\\Long' are longer than 99 characters: not imported (the first: 'lll"));
	EXPECT_EQ(system.GetGroupFileCount("Long"), 2);
	EXPECT_EQ(Read("Long", "short.py"), "short");

	// "$0\\" plus kMaxRscFilenameChars - 3 characters is exactly the limit; appending "q" goes one
	// over, which AddFile refuses with 0 and a log naming 256 and 255.
	const std::string path = "$0\\" + std::string(rsc::kMaxRscFilenameChars - 3, 'p');
	EXPECT_EQ(system.AddFile(system.GetGroupFolder("Long"), path.c_str(), "fits", 0) != 0, true);
	EXPECT_EQ(system.AddFile(system.GetGroupFolder("Long"), (path + "q").c_str(), "longer", 0), 0);
	EXPECT_TRUE(logs.Contains("has 256 characters (at most 255): not added."));
}

TEST_F(RscSystemTest, GroupsAndLookupMessages)
{
	m_Root.Write("Menu/menu_en.xml", "<m/>");
	CCbsRscSystem& system = Start();
	system.CreateGroup("Menu", 7);
	system.CreateGroup("Other", 8);
	ASSERT_TRUE(system.ImportDirectory("Menu", "$0\\Menu", rsc::ENABLE_EXTENSIONS));
	// An id given to CreateGroup maps back to its folder; an unused id gives folder 0.
	EXPECT_EQ(system.GetGroupFolderByID(7), system.GetGroupFolder("Menu"));
	EXPECT_EQ(system.GetGroupFolderByID(99), 0);
	EXPECT_EQ(system.GetGroupFolder("menu"), 0);  // group names compare exactly
	// Groups are folders below "\\Resources" in the game database.
	EXPECT_EQ(Db().GetFullFolderName(system.GetGroupFolder("Menu")), base::CString("\\Resources\\Menu"));
	EXPECT_EQ(Db().GetFolderID("\\Resources"), system.GetResourcesFolder());

	// The stored name is menu_en:xml; differently cased file and language still find it, and an
	// .xml file comes back as a CXMLFile.
	base::IFile* file = system.GetFile("Menu", "MENU.xml", "EN");  // properties are found in any case
	ASSERT_NE(file, nullptr);
	EXPECT_NE(dynamic_cast<rsc::CXMLFile*>(file), nullptr);
	// Group files are indexed from 0; an index past the end or a negative one gives null.
	EXPECT_EQ(system.GetGroupFile("Menu", 0), file);
	EXPECT_EQ(system.GetGroupFile("Menu", 1), nullptr);
	EXPECT_EQ(system.GetGroupFile("Menu", -1), nullptr);
	EXPECT_EQ(system.GetGroupFileCount("Nope"), 0);

	// Each call must raise exactly one check with the given text.
	struct { std::function<void()> call; const char* message; } rows[] = {
		{[&] { EXPECT_EQ(system.GetFile("Nope", "a.xml", nullptr), nullptr); }, "Unknown resource group: *Nope*"},
		{[&] { EXPECT_EQ(system.GetFile(nullptr, "a.xml", nullptr), nullptr); }, "pGroupName must not be 0."},
		{[&] { EXPECT_EQ(system.GetFile("Menu", nullptr, nullptr), nullptr); }, "pFilename must not be 0."},
		{[&] { system.RemoveFile("Menu", "a.xml", nullptr); }, "The file a.xml is not part of the group Menu."},
		{[&] { system.RemoveFile("Menu", "a.xml", "de"); }, "The file a.xml of the language de is not part of the group Menu."},
		{[&] { system.DeleteFile("Menu", "a.xml", nullptr); }, "The file a.xml is not part of the group Menu."},
		{[&] { system.CreateGroup("Menu", 1); }, "Group Menu already exists"},
		{[&] { system.DestroyGroup("Nope"); }, "Group Nope not found"},
		{[&] { EXPECT_EQ(system.CreateFile("Nope", "a.xml", nullptr), nullptr); }, "Unknown resource group: Nope."},
	};
	for (const auto& r : rows) {
		CAssertWatch checks;
		r.call();
		EXPECT_EQ(checks.Texts(), std::vector<std::string>{r.message});
	}
	CAssertWatch checks;
	// A name the group lacks in this language answers null without a check, unlike an unknown
	// group.
	EXPECT_EQ(system.GetFile("Menu", "menu.xml", nullptr), nullptr);  // a missing file says nothing
	EXPECT_EQ(checks.Raised(), 0u);

	// RemoveFile drops only the property; the disk file stays, so the folder can be imported
	// again.
	system.RemoveFile("Menu", "menu.xml", "en");
	EXPECT_EQ(system.GetGroupFileCount("Menu"), 0);
	EXPECT_TRUE(std::filesystem::exists(m_Root.root / "Menu" / "menu_en.xml"));
	system.ImportDirectory("Menu", "$0\\Menu", rsc::ENABLE_EXTENSIONS);
	// DestroyGroup empties the group but keeps its folder.
	system.DestroyGroup("Menu");
	EXPECT_EQ(system.GetGroupFileCount("Menu"), 0);
	EXPECT_NE(system.GetGroupFolder("Menu"), 0);  // the group itself stays
}

TEST_F(RscSystemTest, DeleteFileRemovesOnlyFilesInsideTheInstallFolder)
{
	m_Root.Write("Saves/old.sav", "x");
	MakePack(m_Root.root / "korvath1.pak", {{"\\Packed\\p.txt", "p"}});
	// The target lies beside the install folder and is reached through "..", through an absolute
	// path, and through a symlink inside the install folder.
	const std::string victim = rsctest::CTempRoot::WriteAt(m_Root.outside / "victim.txt", "keep");
	std::filesystem::create_directories(m_Root.root / "Link");
	std::filesystem::create_symlink(m_Root.outside, m_Root.root / "Link" / "out");
	CCbsRscSystem& system = Start();
	system.CreateGroup("G", -1);
	const gdb::FolderId folder = system.GetGroupFolder("G");
	system.AddFile(folder, "$0\\Saves\\old.sav", "old", 0);
	system.AddFile(folder, "$0\\Packed\\p.txt", "packed", 0);
	// All three outside paths are added like any other file; only DeleteFile looks at where they
	// point.
	system.AddFile(folder, "$0\\..\\outside\\victim.txt", "up", 0);
	system.AddFile(folder, victim.c_str(), "absolute", 0);
	system.AddFile(folder, "$0\\Link\\out\\victim.txt", "linked", 0);

	CAssertWatch checks;
	// A loose file inside the install folder is removed from disk and from the group without any
	// check.
	system.DeleteFile("G", "old", nullptr);
	EXPECT_FALSE(std::filesystem::exists(m_Root.root / "Saves" / "old.sav"));
	EXPECT_EQ(system.GetFile("G", "old", nullptr), nullptr);
	EXPECT_EQ(checks.Raised(), 0u);

	// A file inside a pack cannot be removed; its property goes all the same.
	system.DeleteFile("G", "packed", nullptr);
	// The removal raises one check, but the property is removed anyway.
	EXPECT_EQ(checks.Texts(), std::vector<std::string>{"remove() failed."});
	EXPECT_EQ(system.GetFile("G", "packed", nullptr), nullptr);

	// Each outside path is refused with a log line, and its property stays in the group.
	for (const char* name : {"up", "absolute", "linked"}) {
		CLogs logs;
		system.DeleteFile("G", name, nullptr);
		EXPECT_TRUE(logs.Contains("is not inside the install folder: refused.")) << name;
		EXPECT_NE(system.GetFile("G", name, nullptr), nullptr) << name;
	}
	EXPECT_EQ(rsctest::CTempRoot::Read(victim), "keep");
}

TEST_F(RscSystemTest, CreateFileMakesAFileInAMountedFolder)
{
	std::filesystem::create_directories(m_Root.root / "Saves");
	CCbsRscSystem& system = Start();
	system.CreateGroup("Saves", -1);
	// The directory ends with a separator, and CreateFile appends the file name to it, so the
	// language does not appear in the path.
	system.SetCreateFileDirectory("Saves", "$0\\Saves\\");
	base::IFile* file = system.CreateFile("Saves", "slot.xml", "en");
	ASSERT_NE(file, nullptr);
	EXPECT_STREQ(file->GetFileName(), "$0\\Saves\\slot.xml");
	// The new file becomes the group's property for that name and language, so a lookup answers
	// the same object.
	EXPECT_EQ(system.GetFile("Saves", "slot.xml", "en"), file);
	EXPECT_TRUE(std::filesystem::exists(m_Root.root / "Saves" / "slot.xml"));

	auto* xml = dynamic_cast<rsc::CXMLFile*>(file);
	ASSERT_NE(xml, nullptr);
	xml->SetRoot(new base::CStdXMLTreeNode(nullptr, "save"));
	// WriteXML writes an XML declaration and a trailing newline, as the expected text shows.
	ASSERT_TRUE(xml->WriteXML());
	EXPECT_EQ(rsctest::CTempRoot::Read(m_Root.root / "Saves" / "slot.xml"),
	          "<?xml version='1.0' encoding='utf-8'?>\n<save/>\n");

	CAssertWatch checks;
	// The name already exists on disk, so creating it in another language fails; a missing
	// directory fails the same way, each with one check.
	EXPECT_EQ(system.CreateFile("Saves", "slot.xml", "de"), nullptr);  // the file exists
	system.SetCreateFileDirectory("Saves", "$0\\NoFolder\\");
	EXPECT_EQ(system.CreateFile("Saves", "x.txt", nullptr), nullptr);
	EXPECT_EQ(checks.Texts(), (std::vector<std::string>{
		"[qx] CCbsRscSystem::CreateFile -> Could not create file: $0\\Saves\\slot.xml",
		"[qx] CCbsRscSystem::CreateFile -> Could not create file: $0\\NoFolder\\x.txt"}));
}

TEST_F(RscSystemTest, AccessorThroughTheContext)
{
	// 14 bytes: "one" CR LF "two" LF "three".
	m_Root.Write("Text/lines.txt", "one\r\ntwo\nthree");
	CCbsRscSystem& system = Start();
	system.CreateGroup("Text", -1);
	system.ImportDirectory("Text", "$0\\Text", rsc::ENABLE_EXTENSIONS);
	base::IFile* file = system.GetFile("Text", "lines.txt", nullptr);
	ASSERT_NE(file, nullptr);
	EXPECT_EQ(file->GetSize(), 14);
	// The file reports itself writable while a resource system runs.
	EXPECT_TRUE(file->IsWritable());

	base::IFileAccessor* accessor = file->GetFileAccessor();
	ASSERT_TRUE(accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY));
	char line[16];
	std::vector<std::string> lines;
	// GetString answers each line without its ending, even in binary mode, after both CR LF and
	// LF.
	while (accessor->GetString(line, sizeof line))
		lines.push_back(line);
	EXPECT_EQ(lines, (std::vector<std::string>{"one", "two", "three"}));
	EXPECT_TRUE(accessor->Eof());

	// Traced on the 14 bytes: begin+4 gives 4, current+2 gives 6, end-5 gives 9. Begin-1 and
	// current-20 would fall below 0, so Seek answers 0 and the position stays at 9.
	struct { base::ESeekPosition origin; int offset; int answer; int64_t position; } seeks[] = {
		{base::SEEKPOS_BEGIN, 4, 1, 4},
		{base::SEEKPOS_CURRENT, 2, 1, 6},
		{base::SEEKPOS_END, -5, 1, 9},
		{base::SEEKPOS_BEGIN, -1, 0, 9},  // refused: the position stays
		{base::SEEKPOS_CURRENT, -20, 0, 9},
	};
	for (const auto& s : seeks) {
		EXPECT_EQ(accessor->Seek(s.origin, s.offset), s.answer) << s.origin << " " << s.offset;
		EXPECT_EQ(accessor->GetPos(), s.position) << s.origin << " " << s.offset;
	}
	// Position 1 is the "n" of "one".
	EXPECT_EQ(accessor->SetPos(1), 1);
	char c = 0;
	EXPECT_EQ(accessor->Read(&c, 1), 1);
	EXPECT_EQ(c, 'n');
	accessor->Close();
	EXPECT_FALSE(accessor->IsOpen());
	// Seeking on a closed accessor answers 0.
	EXPECT_EQ(accessor->Seek(base::SEEKPOS_BEGIN, 0), 0);

	// Text mode turns CR LF into LF.
	EXPECT_EQ(ReadAll(file, base::FILEMODE_READ | base::FILEMODE_TEXT), "one\ntwo\nthree");
	accessor->Release();

	// Writing and appending go to the loose file.
	accessor = file->GetFileAccessor();
	// Appending reaches the file in the install folder and keeps the bytes already there, CR
	// included.
	ASSERT_TRUE(accessor->Open(base::FILEMODE_APPEND));
	EXPECT_EQ(accessor->PutString("!"), 1);
	accessor->Close();
	accessor->Release();
	EXPECT_EQ(rsctest::CTempRoot::Read(m_Root.root / "Text" / "lines.txt"), "one\r\ntwo\nthree!");

	// A file object made directly, not through a group, for a path that does not exist.
	rsc::CRsc* missing = new rsc::CRsc("$0\\Text\\missing.txt", 0);
	CAssertWatch checks;
	EXPECT_EQ(missing->GetSize(), 0);
	EXPECT_TRUE(checks.Contains("CRsc::GetSize() [sorrel]: failed to obtain the file $0\\Text\\missing.txt"));
	// Neither position 5 nor RSCPOS_VIRTUAL yields an accessor; the check names the unsupported
	// position.
	missing->SetMemPosition(5);
	EXPECT_EQ(missing->GetFileAccessor(), nullptr);
	missing->SetMemPosition(rsc::RSCPOS_VIRTUAL);
	EXPECT_EQ(missing->GetFileAccessor(), nullptr);
	EXPECT_TRUE(checks.Contains("unsupported resource position 3"));
	missing->Release();
}

TEST_F(RscSystemTest, WithoutAResourceSystemFilesUseTheDisk)
{
	m_Root.Write("Disk/d.txt", "disk");
	// There is no Start here, so no resource system exists and the path is resolved on disk below
	// the install folder.
	rsc::CRsc* file = new rsc::CRsc("$0\\Disk\\d.txt", 0);
	EXPECT_EQ(file->GetSize(), 4);
	EXPECT_FALSE(file->IsWritable());
	EXPECT_EQ(ReadAll(file), "disk");
	base::IFileAccessor* accessor = file->GetFileAccessor();
	// FILEMODE_WRITE replaces the whole content on disk.
	ASSERT_TRUE(accessor->Open(base::FILEMODE_WRITE));
	EXPECT_EQ(accessor->PutString("new"), 1);
	accessor->Release();
	EXPECT_EQ(rsctest::CTempRoot::Read(m_Root.root / "Disk" / "d.txt"), "new");
	file->Release();
}

// Summed by CountCallback, and reset before use.
int g_CallbackCalls = 0;
void CountCallback(int value)
{
	g_CallbackCalls += value;
}

TEST_F(RscSystemTest, SingletonRegistryAndCallback)
{
	m_Root.Write("Cb/a.txt", "a");
	m_Root.Write("Cb/b.txt", "b");
	CCbsRscSystem& system = Start();
	EXPECT_EQ(rsc::RegisteredRscSystem(), &system);
	// IID_RSCSYSTEM answers the system as its ICbsRscSystem interface; the database id sets the
	// output to null.
	void* out = nullptr;
	system.QueryInterface(base::IID_RSCSYSTEM, &out);
	EXPECT_EQ(out, static_cast<rsc::ICbsRscSystem*>(&system));
	system.QueryInterface(base::IID_GAMEDATABASE, &out);
	EXPECT_EQ(out, nullptr);
	EXPECT_EQ(&CCbsRscSystem::GetSingleton(), &system);
	CCbsRscSystem::CreateSingleton();  // a second call does nothing
	EXPECT_EQ(CCbsRscSystem::m_pSingleton, &system);

	g_CallbackCalls = 0;
	// The setter answers the callback just installed.
	EXPECT_EQ(system.SetAddFileCallback(CountCallback), CountCallback);
	system.CreateGroup("Cb", -1);
	system.ImportDirectory("Cb", "$0\\Cb", 0);
	// Two files were imported, so the values passed to the callback sum to 2.
	EXPECT_EQ(g_CallbackCalls, 2);
	EXPECT_STREQ(system.GetUnknownString().c_str(), "!UNKNOWN STRING!");
	int value = 5;
	EXPECT_EQ(system.SetStringTableValue(&value), &value);

	// Deleting the singleton also clears the registered system; asking for the pointer afterwards
	// answers null and raises one check.
	CCbsRscSystem::DeleteSingleton();
	EXPECT_EQ(CCbsRscSystem::m_pSingleton, nullptr);
	EXPECT_EQ(rsc::RegisteredRscSystem(), nullptr);
	CAssertWatch checks;
	EXPECT_EQ(CCbsRscSystem::GetSingletonPtr(), nullptr);
	EXPECT_EQ(checks.Texts(), std::vector<std::string>{"CbsRscSystem Singleton object does not exist"});
}

}  // namespace
