/*
 * Checks the script interface to the resource system. It covers the exported constant table and
 * the creation, import, lookup, loading, listing and destruction of script groups. It also covers
 * the string table: loading, lookup with XML escaping, a marker for an absent index, and the
 * report of unknown strings.
 */
#include "engine/rsc/RscScript.h"

#include "engine/rsc/tests/RscTestUtil.h"

#include <string>
#include <vector>

namespace {

namespace rscscript = rsc::script;

class RscScriptTest : public rsctest::CRscTest
{
};

TEST_F(RscScriptTest, Constants)
{
	// The vector comparison fails on any reordered, absent, extra or renumbered constant.
	const std::vector<std::pair<std::string, int>> expected = {
		{"ENABLE_EXTENSIONS", 1}, {"ENABLE_RECURSION", 2}, {"LOAD_ON_DEMAND", 4}, {"NO_SOUNDINFO_PRESENT", 8},
		{"ADD_PATH_TWO_LEVELS", 16}, {"rtTexture", 0}, {"rtMesh", 1}, {"rtEffect", 2}};
	std::vector<std::pair<std::string, int>> table;
	for (int i = 0; i < rscscript::kConstantCount; ++i)
		table.emplace_back(rscscript::kConstants[i].name, rscscript::kConstants[i].value);
	EXPECT_EQ(table, expected);
}

TEST_F(RscScriptTest, GroupsAndScriptResources)
{
	m_Root.Write("Scripts/Main.py", "a = 1\r\nb = 2\n");
	m_Root.Write("Scripts/Empty.py", "");
	m_Root.Write("Strings/t.xml", "<STRINGTABLE><STRING index='HELLO'><ITEM language='de'>Grüße &amp; mehr</ITEM>"
	                              "</STRING></STRINGTABLE>");
	{
		// Before Start there is no resource system, so the calls return 0 and false and assert;
		// CAssertWatch collects those messages.
		CAssertWatch checks;
		EXPECT_EQ(rscscript::FindGroup("Scripts"), 0);
		std::string content = "x";
		EXPECT_FALSE(rscscript::LoadScriptResource("Scripts", "Main", content));
		EXPECT_TRUE(checks.Contains("CbsRscSystem Singleton object does not exist"));
	}
	rsc::CCbsRscSystem& system = Start();
	rscscript::CreateGroup("Scripts");
	EXPECT_NE(system.GetGroupFolderByID(-1), 0);
	EXPECT_EQ(rscscript::FindGroup("Scripts"), 0);  // no files yet: as for no group
	EXPECT_EQ(rscscript::FindGroup("Nope"), 0);
	rscscript::ImportDirectory("Scripts", "$0\\Scripts");
	EXPECT_EQ(rscscript::FindGroup("Scripts"), 1);

	// Main loses its "\r" because scripts are read in text mode. A failed load leaves content
	// empty rather than "stale".
	struct { const char* file; int found; bool loaded; const char* content; } rows[] = {
		{"Main", 1, true, "a = 1\nb = 2\n"},  // text mode
		{"Empty", 1, true, ""},
		{"Main.py", 0, false, ""},            // imported without extensions
		{"Other", 0, false, ""},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(rscscript::FindScriptResource("Scripts", r.file), r.found) << r.file;
		std::string content = "stale";
		EXPECT_EQ(rscscript::LoadScriptResource("Scripts", r.file, content), r.loaded) << r.file;
		EXPECT_EQ(content, r.content) << r.file;
	}
	const std::vector<base::CString> names = rscscript::GetFileNames("Scripts");
	ASSERT_EQ(names.size(), 2u);
	// The listed names are the full paths the import gave.
	EXPECT_STREQ(names[0].c_str(), "$0\\Scripts\\Empty.py");
	EXPECT_STREQ(names[1].c_str(), "$0\\Scripts\\Main.py");
	EXPECT_TRUE(rscscript::GetFileNames("Nope").empty());

	rscscript::DestroyGroup("Scripts");
	EXPECT_EQ(rscscript::FindGroup("Scripts"), 0);

	// Set before loading because only ITEMs of the loaded or default language are kept; this file
	// declares no default.
	m_Config.language = "de";
	rscscript::StringTableLoad("$0\\Strings");
	EXPECT_STREQ(rscscript::GetString("HELLO").c_str(), "Grüße & mehr");
	EXPECT_STREQ(rscscript::GetStringXML("HELLO").c_str(), "Grüße &amp; mehr");
	// The absent index yields its marker, which is also recorded and checked in the report below.
	EXPECT_STREQ(rscscript::GetString("BYE").c_str(), "BYE_de");
	const std::string report = (m_Root.root / "unknown.txt").string();
	rscscript::StringTableWriteUnknowns(report.c_str());
	EXPECT_NE(rsctest::CTempRoot::Read(report).find("Unknown string index: BYE_de\r\n"), std::string::npos);
}

}  // namespace
