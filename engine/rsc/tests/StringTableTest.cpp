/*
 * Loads string tables from folders of XML files through the resource system and checks the
 * lookups. A lookup tries the current language first, then the default language declared by a
 * STRINGTABLE element, and otherwise answers a marker of index, underscore and language that is
 * also recorded as unknown. Load reuses a running system or starts one, and each LoadStringTable
 * call reads every file of the group again, so later files and later loads win for the same index
 * and language. Malformed files are reported and skipped, and the unknown indexes can be written
 * out as a report.
 */
#include "engine/rsc/StringTable.h"

#include "engine/rsc/tests/RscTestUtil.h"

#include <string>
#include <vector>

namespace {

using rsctest::CLogs;

// Covers one item per language, a repeated language differing only in case, a STRING without an
// index and one with an empty index, an ITEM outside any STRING, ITEMs without a language, nested
// markup and escaped characters.
const char* const kMenu = R"(<STRINGTABLE version="1" date="2004">
  <STRING index="MENU_OK"><ITEM language="en">OK</ITEM><ITEM language="de">Gut</ITEM><ITEM language="fr">Bien</ITEM></STRING>
  <STRING index="ONLY_EN"><ITEM language="EN">Only</ITEM></STRING>
  <STRING index="ONLY_FR"><ITEM language="fr">Seul</ITEM></STRING>
  <STRING index="TWICE"><ITEM language="de">first</ITEM><ITEM language="DE">second</ITEM></STRING>
  <STRING><ITEM language="de">no index</ITEM></STRING>
  <STRING index=""><ITEM language="de">empty index</ITEM></STRING>
  <ITEM language="de">outside</ITEM>
  <STRING index="NOLANG"><ITEM>none</ITEM><ITEM language="">empty</ITEM></STRING>
  <STRING index="NESTED"><ITEM language="de">outer<b>inner</b></ITEM></STRING>
  <STRING index="SPECIAL"><ITEM language="de">Grüße &amp; &lt;Co&gt;</ITEM></STRING>
</STRINGTABLE>)";

class StringTableTest : public rsctest::CRscTest
{
protected:
	rsc::CCbsRscSystem& Load(const char* folder, const char* language)
	{
		// Reuses the singleton when the test has already started the system, so successive loads
		// accumulate in one table.
		rsc::CCbsRscSystem& system = rsc::CCbsRscSystem::m_pSingleton ? *rsc::CCbsRscSystem::m_pSingleton : Start();
		system.LoadStringTable(folder, language);
		return system;
	}
	// Converted to std::string so results compare with plain text.
	std::string Get(const char* index) { return rsc::CCbsRscSystem::m_pSingleton->GetString(index).c_str(); }
};

TEST_F(StringTableTest, LookupsBeforeAnyLoadGiveMarkers)
{
	rsc::CCbsRscSystem& system = Start();
	// No language is set yet, so the marker is the index followed by a bare underscore, and it is
	// recorded once as unknown.
	EXPECT_EQ(Get("MENU_OK"), "MENU_OK_");
	EXPECT_FALSE(system.HasString("MENU_OK"));
	EXPECT_EQ(system.GetStringTable().GetUnknownStrings().GetSize(), 1u);
}

TEST_F(StringTableTest, FallbacksAndMarkers)
{
	// __init__.xml only declares the default language for the folder.
	m_Root.Write("Strings/__init__.xml", "<STRINGTABLE defaultLanguage='en'/>");
	m_Root.Write("Strings/menu.xml", kMenu);
	m_Root.Write("Strings/notes.txt", "not a table");
	rsc::CCbsRscSystem& system = Load("$0\\Strings", "de");
	EXPECT_STREQ(system.GetStringTable().GetDefaultLanguage().c_str(), "en");
	// German is tried first, then the default English; HasString answers true only for the loaded
	// language.
	struct { const char* index; const char* text; bool has; } rows[] = {
		{"MENU_OK", "Gut", true},
		{"menu_ok", "Gut", true},            // indexes compare in any case
		{"ONLY_EN", "Only", false},          // the default language; HasString does not look there
		{"ONLY_FR", "ONLY_FR_de", false},    // neither language: the marker
		{"TWICE", "second", true},           // the later ITEM wins
		{"NOLANG", "NOLANG_de", false},      // ITEMs without a language are dropped
		{"NESTED", "inner", true},           // nested character data replaces the ITEM's
		{"SPECIAL", "Grüße & <Co>", true},
		{"UNKNOWN", "UNKNOWN_de", false},
		{"", "_de", false},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(Get(r.index), r.text) << r.index;
		EXPECT_EQ(system.HasString(r.index), r.has) << r.index;
	}
	EXPECT_STREQ(system.GetXMLString("SPECIAL").c_str(), "Grüße &amp; &lt;Co&gt;");
	const base::CUniString& wide = system.GetUniString("SPECIAL");
	// "Grüße & <Co>" is 12 characters once decoded, with ü and ß one character each, so index 3 is
	// ß.
	EXPECT_EQ(wide.length(), 12u);
	EXPECT_EQ(wide[3], 0xDF);  // ß
	// A second call answers the same reference, so the wide string is kept with its entry.
	EXPECT_EQ(&system.GetUniString("SPECIAL"), &wide);  // built once

	// Loading the default language consults only that language.
	CAssertWatch checks;
	system.LoadStringTable("$0\\Strings", "EN");
	// The group already exists from the first load, which raises a check, but the table is still
	// reloaded in the new language.
	EXPECT_TRUE(checks.Contains("Group StringTable already exists"));
	EXPECT_EQ(Get("MENU_OK"), "OK");
	EXPECT_EQ(Get("ONLY_EN"), "Only");
	// The marker uses the language as passed, "EN".
	EXPECT_EQ(Get("ONLY_FR"), "ONLY_FR_EN");
	EXPECT_TRUE(system.HasString("ONLY_EN"));
}

TEST_F(StringTableTest, ConfiguredLanguageAndDefaultLanguageAcrossFiles)
{
	// A null language falls back to this configured one.
	m_Config.language = "de";
	m_Root.Write("Strings/__init__.xml", "<STRINGTABLE defaultLanguage='en'/>");
	m_Root.Write("Strings/a.xml", "<STRINGTABLE><STRING index='X'><ITEM language='en'>a-en</ITEM>"
	                              "<ITEM language='de'>a-de</ITEM></STRING></STRINGTABLE>");
	// b.xml uses lowercase tags and a lowercase index, and still overrides X.
	m_Root.Write("Strings/b.xml", "<stringtable><string index='x'><item language='de'>b-de</item></string>"
	                              "<string index='Y'><item language='en'>y-en</item></string></stringtable>");
	// Loaded later (the install folder is read when it is mounted).
	m_Root.Write("Later/__init__.xml", "<STRINGTABLE defaultLanguage='en'/>");
	m_Root.Write("Later/c.xml", "<STRINGTABLE defaultLanguage='fr'><STRING index='Z'><ITEM language='fr'>z-fr</ITEM>"
	                            "</STRING></STRINGTABLE>");
	m_Root.Write("More/d.xml", "<STRINGTABLE><STRING index='X'><ITEM language='de'>d-de</ITEM></STRING></STRINGTABLE>");
	CAssertWatch checks;
	rsc::CCbsRscSystem& system = Load("$0\\Strings", nullptr);
	EXPECT_STREQ(system.GetStringTable().GetLanguage().c_str(), "de");
	// b.xml is read after a.xml, so its de item replaces a.xml's.
	EXPECT_EQ(Get("X"), "b-de");  // the later file wins
	EXPECT_EQ(Get("Y"), "y-en");  // b.xml keeps the default language of __init__.xml
	EXPECT_EQ(checks.Raised(), 0u);

	// A file that declares another default language is reported; its own
	// stays. Every file of the group is read again.
	system.LoadStringTable("$0\\Later", "de");
	// The default becomes fr from c.xml; Y has only an en item, so it now falls back to its
	// marker.
	EXPECT_TRUE(checks.Contains("CStringTableImpl::onOpenStringTable() -> trying to set a new default language!"));
	EXPECT_STREQ(system.GetStringTable().GetDefaultLanguage().c_str(), "fr");
	EXPECT_EQ(Get("Z"), "z-fr");
	EXPECT_EQ(Get("Y"), "Y_de");

	// A later load adds to the table and wins for the same index and language.
	system.LoadStringTable("$0\\More", "");
	// After a load with an empty language, lookups still resolve the de items, as d.xml's X shows.
	EXPECT_EQ(Get("X"), "d-de");
}

TEST_F(StringTableTest, MalformedFilesAreReportedAndSkipped)
{
	m_Root.Write("Strings/a.xml", "<STRINGTABLE><STRING index='A'><ITEM language='de'>a</ITEM></STRING></STRINGTABLE>");
	// b.xml lacks its closing tag and c.xml is empty; both are reported, and the other files still
	// load.
	m_Root.Write("Strings/b.xml", "<STRINGTABLE><STRING index='B'><ITEM language='de'>b</ITEM></STRING>");
	m_Root.Write("Strings/c.xml", "");
	m_Root.Write("Strings/d.xml", "<STRINGTABLE><STRING index='D'><ITEM language='de'>d</ITEM></STRING></STRINGTABLE>");
	// e.xml has an ITEM at the top level; it loads without a report and adds nothing.
	m_Root.Write("Strings/e.xml", "<ITEM language='de'>e</ITEM>");
	CAssertWatch checks;
	CLogs logs;
	rsc::CCbsRscSystem& system = Load("$0\\Strings", "de");
	EXPECT_EQ(Get("A"), "a");
	EXPECT_EQ(Get("B"), "B_de");
	EXPECT_EQ(Get("D"), "d");
	const std::vector<std::string> texts = checks.Texts();
	ASSERT_EQ(texts.size(), 2u);
	// Reports come in file order, each starting with the given text.
	EXPECT_EQ(texts[0].rfind("Stringtable: Error parsing XML file '$0\\Strings\\b.xml' : XML Parse error near:", 0), 0u);
	EXPECT_EQ(texts[1].rfind("Stringtable: Error parsing XML file '$0\\Strings\\c.xml' : ", 0), 0u);
	EXPECT_TRUE(logs.Contains("[ERROR] Stringtable: Error parsing XML file '$0\\Strings\\b.xml'"));
	EXPECT_TRUE(logs.Contains("[INFO] Stringtable: Loading file '$0\\Strings\\e.xml'"));
	// Only B, which was looked up and is missing, is recorded as unknown.
	EXPECT_EQ(system.GetStringTable().GetUnknownStrings().GetSize(), 1u);

	// A folder that is not there loads nothing and breaks nothing.
	system.LoadStringTable("$0\\Nowhere", "de");
	EXPECT_EQ(Get("A"), "a");
}

// The string-table seeds of the XML reader's fuzz corpus, read as tables.
TEST_F(StringTableTest, FuzzCorpusSeedsLoadWithoutHarm)
{
	// The corpus is under KQ_SOURCE_DIR when that is set, otherwise three levels above this source
	// file.
	const char* source = getenv("KQ_SOURCE_DIR");
	const std::filesystem::path corpus =
		source ? std::filesystem::path(source) / "fuzz" / "xml" / "corpus"
		       : std::filesystem::path(__FILE__).parent_path() / ".." / ".." / ".." / "fuzz" / "xml" / "corpus";
	int seeds = 0;
	for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
		const std::string name = entry.path().filename().string();
		if (name.rfind("stringtable", 0) != 0)
			continue;
		m_Root.Write("Seeds/" + name, rsctest::CTempRoot::Read(entry.path()));
		++seeds;
	}
	// At least five seeds are required, so an empty or moved corpus fails rather than passing with
	// nothing tested.
	ASSERT_GE(seeds, 5);
	CAssertWatch checks;
	Load("$0\\Seeds", "en");
	EXPECT_EQ(Get("MENU_OK"), "OK");
	EXPECT_EQ(Get("T"), "T_en");
	// The truncated seed is reported while the others still supply MENU_OK; T has no English text.
	EXPECT_TRUE(checks.Contains("Stringtable: Error parsing XML file '$0\\Seeds\\stringtable_truncated.xml'"));
}

std::string Rule()
{
	return std::string(80, '*');
}

std::string ReportHead()
{
	// The report frame: a rule of 80 asterisks, CR LF line endings, and a tab after the title.
	return Rule() + "\r\n**\r\n**\r\n** List of unknown strings referenced in code\t\r\n**\r\n**\r\n" + Rule() + "\r\n\r\n";
}

TEST_F(StringTableTest, UnknownStringsReport)
{
	rsc::CCbsRscSystem& system = Start();
	system.LoadStringTable("$0\\Nowhere", "en");
	const std::string file = (m_Root.root / "unknown.txt").string();

	EXPECT_TRUE(system.WriteUnknownStrings(file.c_str()));
	// With no unknown strings, the body is only the blank line before the closing rule.
	EXPECT_EQ(rsctest::CTempRoot::Read(file), ReportHead() + "\r\n" + Rule() + "\r\n");

	Get("MENU_OK");
	// Indexes compare without regard to case, so the second lookup adds no marker; the report
	// keeps the first spelling with its language.
	Get("menu_ok");  // the same index: one marker
	EXPECT_TRUE(system.WriteUnknownStrings(file.c_str()));
	EXPECT_EQ(rsctest::CTempRoot::Read(file),
	          ReportHead() + "Unknown string index: MENU_OK_en\r\n\r\n" + Rule() + "\r\n");

	Get("QUIT");
	Get("Back");
	const CStringEntryTable& unknown = system.GetStringTable().GetUnknownStrings();
	ASSERT_EQ(unknown.GetSize(), 3u);
	std::string lines;
	// The expected lines follow the table's own index order, not the order of the lookups.
	for (unsigned i = 0; i < unknown.GetSize(); ++i)
		lines += std::string("Unknown string index: ") + unknown.GetKeyForIndex(i) + "\r\n";
	EXPECT_TRUE(system.WriteUnknownStrings(file.c_str()));
	EXPECT_EQ(rsctest::CTempRoot::Read(file), ReportHead() + lines + "\r\n" + Rule() + "\r\n");

	const std::string unwritable = (m_Root.root / "no" / "such" / "folder.txt").string();
	// A path whose folders are missing, and an empty path, both make the write fail without
	// creating a file.
	EXPECT_FALSE(system.WriteUnknownStrings(unwritable.c_str()));
	EXPECT_FALSE(std::filesystem::exists(unwritable));
	EXPECT_FALSE(system.WriteUnknownStrings(""));
}

}  // namespace
