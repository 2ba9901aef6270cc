/*
 * Tests the object database: keys made from XML element trees, stored as properties of an
 * "Objects" folder in the game database, with typed values queried by name. The fixture's Load
 * helper feeds a root name and XML text through the database. Tests then check key paths, value
 * queries and conversions, re-reading, sub-key listing, string lists, checksums, the key limit and
 * the singleton's reference counting. CAssertWatch records the reports raised, so each test can
 * check which failures report and which stay silent.
 */
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/odb/tests/OdbTestUtil.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ObjectDataBase = odbtest::SObjectDataBase;
using odbtest::CTestODB;
using odbtest::SDefinitionCalls;
using odbtest::SKeyCalls;

// The text inside the root element is not part of any key. sWeapons ends in two separators, so
// splitting it gives two empty pieces.
const char* const kTank =
    "<Object sModel=\"tank.x\" fMass=\"41.5\" iCrew=\"4\" bAmphibious=\"true\" vOffset=\"1 2 3\" "
    "qColor=\"0.5 0.25 1 1\" sWeapons=\"a,b,,\">\n"
    "  <Engine fPower=\"250\"><Sound sName=\"engine.wav\"/></Engine>\n"
    "  <Turret iAmmo=\"40\"/>\n"
    "  some text that is ignored\n"
    "</Object>\n";

TEST_F(ObjectDataBase, KeysArePropertiesOfTheObjectsFolder)
{
	ASSERT_NE(odb->GetObjectsFolderID(), 0);
	EXPECT_STREQ(db().GetFolderName(odb->GetObjectsFolderID()), "Objects");
	ASSERT_TRUE(Load("Tank", kTank));

	// The index counts keys in document order, depth first: Tank 0, Engine 1, Sound 2, Turret 3.
	// Stored names keep the file's case whatever case is used to open them.
	struct { const char* path; const char* stored; int index; } rows[] = {
	    {"Tank", "Tank", 0},
	    {"tank\\ENGINE", "Tank\\Engine", 1},
	    {"Tank\\Engine\\Sound", "Tank\\Engine\\Sound", 2},
	    {"TANK\\turret", "Tank\\Turret", 3},
	};
	for (const auto& row : rows) {
		const long handle = odb->OpenKey(row.path);
		ASSERT_NE(handle, 0) << row.path;
		EXPECT_STREQ(odb->GetKeyName(handle), row.stored);
		EXPECT_TRUE(odb->IsValidKey(handle));
		EXPECT_EQ(db().GetPropertyFCC(static_cast<gdb::PropertyId>(handle)), gdb::fccT_ODBKEY);
		EXPECT_STREQ(db().GetPropertyName(static_cast<gdb::PropertyId>(handle)), row.stored);
		EXPECT_EQ(db().GetFolderID(static_cast<gdb::PropertyId>(handle)), odb->GetObjectsFolderID());
		EXPECT_EQ(KeyIndexProperty(handle), row.index) << row.path;
	}
	// Paths must be complete. A trailing backslash or a path that skips a level finds nothing.
	for (const char* missing : {"Tank\\Sound", "Tank\\Engine\\", "Object", "", "Tank\\Engine\\Sound\\X"})
		EXPECT_EQ(odb->OpenKey(missing), 0) << missing;
	EXPECT_EQ(odb->OpenKey(nullptr), 0);

	const long tank = odb->OpenKey("Tank");
	const long engine = odb->OpenKey("Tank\\Engine");
	EXPECT_EQ(odb->OpenSubKey(tank, "Engine"), engine);
	// A leading backslash on the sub-path is ignored.
	EXPECT_EQ(odb->OpenSubKey(tank, "\\Engine"), engine);
	EXPECT_EQ(odb->OpenSubKey(tank, "engine\\sound"), odb->OpenKey("Tank\\Engine\\Sound"));
	EXPECT_EQ(odb->OpenSubKey(0, "Engine"), 0);
	EXPECT_EQ(odb->OpenSubKey(tank, nullptr), 0);
	EXPECT_EQ(odb->OpenSubKey(12345, "Engine"), 0);

	EXPECT_EQ(odb->GetRootKeyCount(), 1u);
	EXPECT_STREQ(odb->GetRootKeyName(0), "Tank");
	CAssertWatch checks;
	EXPECT_EQ(odb->GetRootKeyName(1), nullptr);
	EXPECT_EQ(checks.Last(), "index out of bounds.");

	EXPECT_STREQ(odb->GetRootKeyNameOfPath("tank\\Engine\\Sound"), "Tank");
	// A leading backslash on the path is ignored as well.
	EXPECT_STREQ(odb->GetRootKeyNameOfPath("\\TANK"), "Tank");
	EXPECT_EQ(odb->GetRootKeyNameOfPath("Engine"), nullptr);
	EXPECT_EQ(odb->GetRootKeyNameOfPath(nullptr), nullptr);
	EXPECT_TRUE(odb->IsRootKey("Tank"));
	EXPECT_FALSE(odb->IsRootKey("Tank\\Engine"));
	EXPECT_FALSE(odb->IsRootKey(nullptr));
}

TEST_F(ObjectDataBase, PathsLongerThanAPropertyName)
{
	// A property name holds 63 characters; the key keeps its whole path.
	const std::string tag(40, 'b');
	CAssertWatch checks;
	// The path "Long\" plus two 40-character tags is 86 characters, yet the load raises no report.
	ASSERT_TRUE(Load("Long", "<a><" + tag + "><" + tag + " iDepth=\"2\"/></" + tag + "></a>"));
	EXPECT_EQ(checks.Raised(), 0u);
	const std::string path = "Long\\" + tag + "\\" + tag;
	const long key = odb->OpenKey(path.c_str());
	ASSERT_NE(key, 0);
	EXPECT_EQ(odb->GetKeyName(key), path);
	EXPECT_EQ(odb->QueryIntValue(key, "iDepth", nullptr), 2);
	// Only the property name is cut to 63 characters; the key keeps its whole path.
	EXPECT_EQ(std::string(db().GetPropertyName(static_cast<gdb::PropertyId>(key))), path.substr(0, 63));
}

TEST_F(ObjectDataBase, Values)
{
	ASSERT_TRUE(Load("Tank", kTank));
	const long tank = odb->OpenKey("Tank");
	bool found = false;

	// Value names match case-insensitively.
	EXPECT_STREQ(odb->QueryStringValue(tank, "smodel", "none"), "tank.x");
	EXPECT_FLOAT_EQ(odb->QueryFloatValue(tank, "fMass", &found), 41.5f);
	EXPECT_TRUE(found);
	EXPECT_EQ(odb->QueryIntValue(tank, "iCrew", &found), 4);
	EXPECT_TRUE(found);
	EXPECT_TRUE(odb->QueryBoolValue(tank, "bAmphibious", &found));
	EXPECT_TRUE(found);
	const float* offset = odb->QueryVectorValue(tank, "vOffset");
	ASSERT_NE(offset, nullptr);
	// A vector is stored as four floats, with the fourth set to 0.
	EXPECT_EQ(std::vector<float>(offset, offset + 4), (std::vector<float>{1, 2, 3, 0}));
	const float* color = odb->QueryVectorValue(tank, "qColor");
	ASSERT_NE(color, nullptr);
	EXPECT_EQ(std::vector<float>(color, color + 4), (std::vector<float>{0.5f, 0.25f, 1, 1}));
	EXPECT_FLOAT_EQ(odb->QueryFloatValue(odb->OpenKey("Tank\\Engine"), "fPower", nullptr), 250.0f);

	base::CVariant copy;
	EXPECT_TRUE(odb->QueryValue(tank, "iCrew", copy));
	EXPECT_EQ(copy.getType(), base::CVariant::VAR_INT);
	EXPECT_EQ(static_cast<int>(copy), 4);

	// Conversions between the stored types.
	EXPECT_STREQ(odb->QueryStringValue(tank, "iCrew", "none"), "4");
	// A float converts to int by dropping the fraction: 41.5 gives 41.
	EXPECT_EQ(odb->QueryIntValue(tank, "fMass", nullptr), 41);
	base::CString text("kept");
	EXPECT_STREQ(odb->QueryStringValue(tank, "sModel", text), "tank.x");
	// On success the CString overload also writes the value into the caller's string.
	EXPECT_STREQ(text.c_str(), "tank.x");

	// Missing values, keys and handles give the defaults, without a report.
	CAssertWatch checks;
	// The results are the same for a valid key, handle 0 and an unknown handle.
	for (long handle : {tank, 0L, 99999L}) {
		found = true;
		EXPECT_FALSE(odb->QueryBoolValue(handle, "bSwims", &found));
		EXPECT_FALSE(found);
		found = true;
		EXPECT_EQ(odb->QueryIntValue(handle, "iNone", &found), 0);
		EXPECT_FALSE(found);
		EXPECT_STREQ(odb->QueryStringValue(handle, "sNone", "fallback"), "fallback");
		text = "kept";
		// On a miss, the CString overload returns null and leaves the caller's string alone.
		EXPECT_EQ(odb->QueryStringValue(handle, "sNone", text), nullptr);
		EXPECT_STREQ(text.c_str(), "kept");
		EXPECT_EQ(odb->QueryVectorValue(handle, "vNone"), nullptr);
		base::TArray<base::CString*> pieces;
		EXPECT_FALSE(odb->QueryStringListValue(handle, "sNone", ",", pieces));
		EXPECT_EQ(pieces.GetSize(), 0u);
	}
	EXPECT_EQ(odb->QueryFloatValue(tank, "fNone", &found), 0.0f);
	EXPECT_FALSE(found);
	EXPECT_FALSE(odb->QueryValue(tank, "iNone", copy));
	EXPECT_EQ(odb->QueryFloatValue(0, "fMass", nullptr), 0.0f);
	EXPECT_EQ(checks.Raised(), 0u);

	// Unlike the typed queries, QueryValue reports an invalid handle.
	EXPECT_FALSE(odb->QueryValue(0, "iCrew", copy));
	EXPECT_EQ(checks.Last(), "KeyHandle is invalid");

	// A quad has no text: the variant reports it and the caller gets the default.
	checks.Reset();
	// Turning a quad into text fails inside the variant, which raises one report, and the default
	// is returned.
	EXPECT_STREQ(odb->QueryStringValue(tank, "vOffset", "fallback"), "fallback");
	EXPECT_EQ(checks.Raised(), 1u);
}

TEST_F(ObjectDataBase, QueryFloatValueReportsForeignHandles)
{
	ASSERT_TRUE(Load("Tank", kTank));
	CAssertWatch checks;
	// A property in the same folder but of another type is not a key. QueryFloatValue reports it,
	// with the handle in hex.
	const gdb::PropertyId other = db().CreateProperty(odb->GetObjectsFolderID(), "Other", gdb::fccINT32, 1);
	bool found = true;
	EXPECT_EQ(odb->QueryFloatValue(other, "fMass", &found), 0.0f);
	EXPECT_FALSE(found);
	char expected[256];
	snprintf(expected, sizeof expected,
	         "CObjectDataBase::QueryFloatValue() Keyhandle %X don't point at valid ODBKey property, pointing at "
	         "\"Other\"! Can not get parameter \"fMass\"!",
	         static_cast<unsigned>(other));
	EXPECT_EQ(checks.Last(), expected);
	EXPECT_FALSE(odb->IsValidKey(other));
	EXPECT_EQ(odb->GetKeyName(other), nullptr);

	// A key property made by someone else, whose index has no value table.
	const gdb::PropertyId stray = db().CreateProperty(odb->GetObjectsFolderID(), "Stray", gdb::fccT_ODBKEY, 1);
	int16_t index = 999;
	gdb::SDataRef ref{};
	// The written index of 999 points past the four value tables that kTank created, so the query
	// reports "size: 4 index: 999" and finds nothing.
	memcpy(db().Lock(stray, nullptr, &ref, gdb::kLockSilent), &index, sizeof index);
	db().UnlockWithoutEvents(stray);
	EXPECT_TRUE(odb->IsValidKey(stray));
	EXPECT_EQ(odb->QueryFloatValue(stray, "fMass", &found), 0.0f);
	EXPECT_FALSE(found);
	EXPECT_EQ(checks.Last(), "CObjectDataBase::QueryFloatValue() Vector is invalid!!! size: 4 index: 999");
	EXPECT_EQ(odb->QueryIntValue(stray, "iCrew", &found), 0);
	EXPECT_FALSE(found);
}

TEST_F(ObjectDataBase, BrokenAttributes)
{
	CAssertWatch checks;
	// xWidth has no known letter and is dropped. "12abc" is not a whole decimal number, and "" is
	// not a non-empty string, so both are stored empty. That makes 3 reports. SName still counts
	// as a string because the letter's case does not matter.
	ASSERT_TRUE(Load("Crate", "<c xWidth=\"3\" iCount=\"12abc\" sName=\"\" fMass=\"2\"><Lid SName=\"lid\"/></c>"));
	const long crate = odb->OpenKey("Crate");
	ASSERT_NE(crate, 0);
	EXPECT_EQ(checks.Raised(), 3u);  // xWidth, iCount and sName

	base::CVariant value(5);
	// A missing value leaves the caller's variant at 5.
	EXPECT_FALSE(odb->QueryValue(crate, "xWidth", value));  // not stored
	EXPECT_EQ(static_cast<int>(value), 5);
	EXPECT_TRUE(odb->QueryValue(crate, "iCount", value));  // stored empty
	EXPECT_EQ(value.getType(), base::CVariant::VAR_EMPTY);
	EXPECT_TRUE(odb->QueryValue(crate, "sName", value));
	EXPECT_EQ(value.getType(), base::CVariant::VAR_EMPTY);
	// An empty stored value is found, so the fallback is not used.
	EXPECT_STREQ(odb->QueryStringValue(crate, "sName", "fallback"), "");
	EXPECT_STREQ(odb->QueryStringValue(odb->OpenKey("Crate\\Lid"), "sName", "none"), "lid");
	EXPECT_FLOAT_EQ(odb->QueryFloatValue(crate, "FMASS", nullptr), 2.0f);
}

TEST_F(ObjectDataBase, SameFileNameTwice)
{
	SDefinitionCalls definitions;
	odb->AddDefinitionListener(&definitions);
	ASSERT_TRUE(Load("Tank", "<a iCrew=\"4\"><Engine/></a>", false, "first.xml"));
	const long tank = odb->OpenKey("Tank");
	const int first = odb->GetFileChecksum(tank);
	EXPECT_NE(first, 0);

	// Another folder's Tank.xml: no key is read, the listeners hear of it
	// again and its checksum replaces the first.
	ASSERT_TRUE(Load("TANK", "<a iCrew=\"9\"><Turret/></a>", false, "second.xml"));
	EXPECT_EQ(odb->QueryIntValue(tank, "iCrew", nullptr), 4);
	EXPECT_EQ(odb->OpenKey("Tank\\Turret"), 0);
	EXPECT_STREQ(odb->GetKeyName(tank), "Tank");
	EXPECT_EQ(definitions.roots, (std::vector<std::string>{"Tank", "TANK"}));
	EXPECT_NE(odb->GetFileChecksum(tank), first);
	EXPECT_NE(odb->GetFileChecksum(tank), 0);

	odb->RemoveDefinitionListener(&definitions);
	// A removed definition listener hears nothing more.
	ASSERT_TRUE(Load("Jeep", "<a/>"));
	EXPECT_EQ(definitions.roots.size(), 2u);
}

TEST_F(ObjectDataBase, SiblingsWithOneTagAndReReading)
{
	// Sibling elements with one tag share one key. The later Wheel's values replace the earlier
	// one's, so iSize is 2 and sSide is gone.
	ASSERT_TRUE(Load("Tank", "<a><Wheel iSize=\"1\" sSide=\"left\"/><Wheel iSize=\"2\"/><Hull/></a>"));
	const long wheel = odb->OpenKey("Tank\\Wheel");
	ASSERT_NE(wheel, 0);
	std::vector<long> keys;
	EXPECT_EQ(odb->GetSubKeys(odb->OpenKey("Tank"), keys, nullptr), 2u);  // one Wheel key, one Hull
	EXPECT_EQ(odb->QueryIntValue(wheel, "iSize", nullptr), 2);
	EXPECT_STREQ(odb->QueryStringValue(wheel, "sSide", "gone"), "gone");

	SKeyCalls calls, other;
	// A listener added twice is called twice per change.
	odb->AddKeyListener(wheel, &calls);
	odb->AddKeyListener(wheel, &calls);
	odb->AddKeyListener(odb->OpenKey("Tank"), &other);
	SDefinitionCalls definitions;
	odb->AddDefinitionListener(&definitions);

	// A re-read gives every key its element's values again, makes keys for
	// new elements and leaves keys of vanished elements as they were.
	ASSERT_TRUE(Load("Tank", "<a iCrew=\"3\"><Wheel iSize=\"5\"/><Gun/></a>", true));
	EXPECT_EQ(odb->QueryIntValue(odb->OpenKey("Tank"), "iCrew", nullptr), 3);
	EXPECT_EQ(odb->QueryIntValue(wheel, "iSize", nullptr), 5);
	EXPECT_NE(odb->OpenKey("Tank\\Gun"), 0);
	EXPECT_NE(odb->OpenKey("Tank\\Hull"), 0);
	EXPECT_EQ(calls.handles, (std::vector<long>{wheel, wheel}));
	EXPECT_EQ(other.handles, (std::vector<long>{odb->OpenKey("Tank")}));
	EXPECT_TRUE(definitions.roots.empty());

	odb->RemoveKeyListener(&calls);
	calls.handles.clear();
	// RemoveKeyListener drops both registrations. The re-read Wheel has no iSize, so that value
	// disappears.
	ASSERT_TRUE(Load("Tank", "<a><Wheel/></a>", true));
	EXPECT_TRUE(calls.handles.empty());
	EXPECT_EQ(other.handles.size(), 2u);
	bool found = true;
	odb->QueryIntValue(wheel, "iSize", &found);
	EXPECT_FALSE(found);
}

TEST_F(ObjectDataBase, SubKeysAndNames)
{
	ASSERT_TRUE(Load("Tank", "<a><Engine><Sound/></Engine><Turret><Engine/></Turret><EngineX><Engine/></EngineX></a>"));
	ASSERT_TRUE(Load("BigTank", "<a><Engine/></a>"));
	ASSERT_TRUE(Load("Jeep", "<a/>"));
	const long tank = odb->OpenKey("Tank");

	// With handle 0, the path is a prefix matched against key names, giving direct children only.
	// "Tank\" gives Tank's children, not Sound. "Big" matches the root BigTank. Results come in
	// document and load order.
	struct { long handle; const char* path; std::vector<std::string> keys; } rows[] = {
	    {0, "", {"Tank", "BigTank", "Jeep"}},
	    {0, "Tank\\", {"Tank\\Engine", "Tank\\Turret", "Tank\\EngineX"}},
	    {0, "tank\\turret\\", {"Tank\\Turret\\Engine"}},
	    {0, "Tank", {"Tank"}},
	    {0, "Big", {"BigTank"}},
	    {tank, nullptr, {"Tank\\Engine", "Tank\\Turret", "Tank\\EngineX"}},
	    // BigTank\Engine contains the text "Tank" but is not below Tank.
	    {odb->OpenKey("Tank\\Engine"), nullptr, {"Tank\\Engine\\Sound"}},
	    {odb->OpenKey("Jeep"), nullptr, {}},
	    {0, nullptr, {}},
	};
	for (const auto& row : rows) {
		std::vector<long> out;
		EXPECT_EQ(odb->GetSubKeys(row.handle, out, row.path), row.keys.size()) << (row.path ? row.path : "(key)");
		EXPECT_EQ(Paths(out), row.keys) << (row.path ? row.path : "(key)");
	}
	// Handles found are appended to what the list held.
	std::vector<long> out{7};
	// The count returned is the list's whole size: the 7 already in it plus Jeep's none gives 1,
	// and Tank's three children then give 4.
	EXPECT_EQ(odb->GetSubKeys(odb->OpenKey("Jeep"), out, nullptr), 1u);
	EXPECT_EQ(odb->GetSubKeys(tank, out, nullptr), 4u);
	odb->FreeKeyList(out);
	EXPECT_TRUE(out.empty());
	// FreeKeyList also releases the list's storage.
	EXPECT_EQ(out.capacity(), 0u);

	std::vector<const char*> found;
	// Matches keys whose path ends in "\Engine". EngineX itself does not match, but its child
	// does. Tank's keys come before BigTank's in load order.
	odb->FindKeysByName("Engine", found);
	std::vector<std::string> names(found.begin(), found.end());
	EXPECT_EQ(names, (std::vector<std::string>{"Tank\\Engine", "Tank\\Turret\\Engine", "Tank\\EngineX\\Engine",
	                                           "BigTank\\Engine"}));
	found.clear();
	odb->FindKeysByName("Tank", found);  // root keys never match
	odb->FindKeysByName("engine", found);  // the ending compares case-sensitively
	odb->FindKeysByName(nullptr, found);
	EXPECT_TRUE(found.empty());
}

TEST_F(ObjectDataBase, StringLists)
{
	ASSERT_TRUE(Load("List", "<a sWeapons=\"a,b,,\" sOne=\"x--y--\" sPlain=\"abc\"/>"));
	const long key = odb->OpenKey("List");
	// Splitting keeps empty pieces, and a trailing separator adds an empty last piece: "x--y--"
	// gives x, y, "". An empty or null separator returns the whole text as one piece.
	struct { const char* name; const char* separator; std::vector<std::string> pieces; } rows[] = {
	    {"sWeapons", ",", {"a", "b", "", ""}},
	    {"sOne", "--", {"x", "y", ""}},
	    {"sPlain", ",", {"abc"}},
	    {"sPlain", "", {"abc"}},
	    {"sPlain", nullptr, {"abc"}},
	};
	for (const auto& row : rows) {
		base::TArray<base::CString*> out;
		EXPECT_TRUE(odb->QueryStringListValue(key, row.name, row.separator, out));
		std::vector<std::string> pieces;
		for (base::CString* piece : out) {
			pieces.push_back(piece->c_str());
			// The pieces belong to the caller, who must delete them.
			delete piece;
		}
		EXPECT_EQ(pieces, row.pieces) << row.name << " " << (row.separator ? row.separator : "(null)");
	}
}

TEST_F(ObjectDataBase, SetValue)
{
	ASSERT_TRUE(Load("Tank", "<a iCrew=\"4\" sModel=\"tank.x\"/>"));
	const long tank = odb->OpenKey("Tank");
	CAssertWatch checks;
	odb->SetValue(tank, "iCrew", base::CVariant(5));
	EXPECT_EQ(odb->QueryIntValue(tank, "iCrew", nullptr), 5);
	EXPECT_EQ(checks.Raised(), 0u);

	// A variant of another type is reported but still stored, so iCrew becomes a float.
	odb->SetValue(tank, "ICREW", base::CVariant(2.5f));
	EXPECT_EQ(checks.Last(), "ODB::SetValue: different type of variant");
	base::CVariant value;
	ASSERT_TRUE(odb->QueryValue(tank, "iCrew", value));
	EXPECT_EQ(value.getType(), base::CVariant::VAR_FLOAT);

	// SetValue only replaces existing values; it neither adds new names nor accepts handle 0.
	odb->SetValue(tank, "iNew", base::CVariant(1));
	odb->SetValue(0, "iCrew", base::CVariant(1));
	EXPECT_FALSE(odb->QueryValue(tank, "iNew", value));
	EXPECT_FLOAT_EQ(odb->QueryFloatValue(tank, "iCrew", nullptr), 2.5f);
}

TEST_F(ObjectDataBase, FileChecksum)
{
	// An empty file sums to 0, the same as an unreadable one.
	struct { const char* bytes; size_t size; uint32_t checksum; } rows[] = {
	    {"", 0, 0},
	    {"AB\xff", 3, 4943},
	    {"\xff\xff\xff\xff\xff\xff", 6, 9549703},
	    // Long enough for the sum to wrap past 2^32.
	    {"\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff", 12, 3795966446u},
	};
	for (const auto& row : rows) {
		base::CStdFile* file = new base::CStdFile(Write("sum.bin", std::string(row.bytes, row.size)).c_str());
		EXPECT_EQ(static_cast<uint32_t>(CTestODB::CalcFileChecksum(file)), row.checksum) << row.size;
		file->Release();
	}
	// A file that cannot be read has no checksum.
	base::CStdFile* gone = new base::CStdFile((m_Folder + "/missing.xml").c_str());
	EXPECT_EQ(CTestODB::CalcFileChecksum(gone), 0);
	gone->Release();
	EXPECT_EQ(CTestODB::CalcFileChecksum(nullptr), 0);

	// The checksum recorded for a root key is the one of its file's bytes.
	const std::string xml = "<a iCrew=\"4\"/>";
	ASSERT_TRUE(Load("Tank", xml));
	base::CStdFile* file = new base::CStdFile(Write("copy.xml", xml).c_str());
	EXPECT_EQ(odb->GetFileChecksum(odb->OpenKey("Tank")), CTestODB::CalcFileChecksum(file));
	file->Release();
	EXPECT_EQ(odb->GetFileChecksum(0), 0);
	// A handle that is not a root key has no recorded checksum.
	EXPECT_EQ(odb->GetFileChecksum(odb->OpenKey("Tank") + 1), 0);
}

TEST_F(ObjectDataBase, ChecksumTableBuckets)
{
	CODBChecksumTable table;
	// 16 and 16 + 17 * 16 share a bucket; both keep their own checksum.
	EXPECT_EQ(CODBChecksumTable::BucketOf(16), CODBChecksumTable::BucketOf(16 + 17 * 16));
	EXPECT_EQ(CODBChecksumTable::BucketOf(-1), (0xFFFFFFFFu >> 4) % 17);
	table.Set(16, 1);
	table.Set(16 + 17 * 16, 2);
	table.Set(16, 3);
	EXPECT_EQ(table.Get(16), 3);
	EXPECT_EQ(table.Get(16 + 17 * 16), 2);
	EXPECT_EQ(table.Get(17), 0);
}

TEST_F(ObjectDataBase, FilesWithoutTreeOrName)
{
	SDefinitionCalls definitions;
	odb->AddDefinitionListener(&definitions);
	CAssertWatch checks;
	// Each broken text fails to load and raises exactly one report.
	for (const char* xml : {"<a iCrew=\"4\">", "", "<a></b>", "not xml at all"}) {
		checks.Reset();
		EXPECT_FALSE(Load("Broken", xml)) << xml;
		EXPECT_EQ(checks.Raised(), 1u) << xml;
	}
	EXPECT_NE(checks.Last().find("no definitions read from"), std::string::npos) << checks.Last();
	// A null root name, or a re-read of a file that does not parse, also loads nothing.
	EXPECT_FALSE(Load(nullptr, "<a/>"));
	EXPECT_FALSE(Load("Broken", "<a/", true));
	EXPECT_EQ(odb->OpenKey("Broken"), 0);
	EXPECT_EQ(odb->GetRootKeyCount(), 0u);
	EXPECT_TRUE(definitions.roots.empty());
	EXPECT_EQ(odb->QueryIntValue(odb->OpenKey("Broken"), "iCrew", nullptr), 0);
}

TEST_F(ObjectDataBase, KeyLimit)
{
	// Distinct tags: one key each, beyond what a 16-bit index can count.
	std::string xml = "<a>";
	// With the root, this asks for kODBMaxKeys + 5 keys; only kODBMaxKeys (32768) fit, so the
	// report counts 5 keys not created.
	for (int i = 0; i < kODBMaxKeys + 4; ++i)
		xml += "<k" + std::to_string(i) + "/>";
	xml += "</a>";
	CAssertWatch checks;
	ASSERT_TRUE(Load("Many", xml));
	EXPECT_EQ(checks.Raised(), 1u);
	EXPECT_EQ(checks.Last(), "CObjectDataBase: 5 keys of \"Many\" were not created (32768 keys of at most 32768, "
	                         "object folder " + std::to_string(odb->GetObjectsFolderID()) + ")");
	const long last = odb->OpenKey(("Many\\k" + std::to_string(kODBMaxKeys - 2)).c_str());
	ASSERT_NE(last, 0);
	// The root holds index 0 and k(i) holds i + 1, so the last key made is k32766, at index 32767.
	EXPECT_EQ(KeyIndexProperty(last), 32767);
	EXPECT_EQ(odb->OpenKey(("Many\\k" + std::to_string(kODBMaxKeys - 1)).c_str()), 0);
	// Once the limit is reached, a new root can no longer be created.
	EXPECT_FALSE(Load("More", "<a/>"));
}

TEST(ObjectDataBaseSingleton, UseCountAndRegistration)
{
	gdb::IGameDataBase::CreateSingleton();
	ASSERT_EQ(CObjectDataBase::m_pSingleton, nullptr);
	CObjectDataBase::CreateSingleton();
	CObjectDataBase* odb = CObjectDataBase::m_pSingleton;
	ASSERT_NE(odb, nullptr);
	// A second CreateSingleton reuses the same object and counts another use.
	CObjectDataBase::CreateSingleton();
	EXPECT_EQ(CObjectDataBase::m_pSingleton, odb);
	EXPECT_EQ(&CObjectDataBase::GetSingleton(), odb);
	EXPECT_EQ(CObjectDataBase::GetSingletonPtr(), odb);

	void* object = nullptr;
	ASSERT_EQ(base::InstanceMill.BComQueryInterface(base::IID_OBJECTDATABASE, &object, "test"), 1);
	EXPECT_EQ(object, static_cast<base::IBComInterface*>(odb));
	void* part = nullptr;
	odb->QueryInterface(base::IID_OBJECTDATABASE, &part);
	EXPECT_EQ(part, static_cast<IObjectDataBase*>(odb));
	odb->QueryInterface(base::IID_GAMEDATABASE, &part);
	EXPECT_EQ(part, nullptr);
	// The interface lookup added a reference, which Release gives back.
	EXPECT_EQ(odb->GetRefCnt(), 2);
	odb->Release();

	CObjectDataBase::DeleteSingleton();
	EXPECT_EQ(CObjectDataBase::m_pSingleton, odb);  // one use is left
	// A reference held elsewhere keeps the object alive past the last use.
	odb->AddRef();
	// The test configuration is swapped in only for this call, so the log line can be read from
	// the ring.
	base::CFrameworkConfig config;  // keeps log lines in the ring
	config.AddLogInfosToCrashLog = 1;
	config.lognoconsole = 1;
	base::CFrameworkConfig* saved = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;
	const uint32_t logged = base::osGlobal.LogCount;
	CObjectDataBase::DeleteSingleton();
	base::pFrameworkConfig = saved;
	EXPECT_EQ(CObjectDataBase::m_pSingleton, nullptr);
	ASSERT_EQ(base::osGlobal.LogCount, logged + 1);
	EXPECT_NE(std::string(base::osGlobal.LogLines[logged % base::kRecentLines].c_str())
	              .find("CObjectDataBase::DeleteSingleton() will not be deleted RefCount(1)"),
	          std::string::npos);
	EXPECT_EQ(odb->GetRefCnt(), 1);
	odb->Release();
	object = &part;
	// With the singleton gone, the interface lookup finds nothing.
	EXPECT_EQ(base::InstanceMill.BComQueryInterface(base::IID_OBJECTDATABASE, &object, "test"), 0);
	CObjectDataBase::DeleteSingleton();  // nothing left to delete

	CAssertWatch checks;
	EXPECT_EQ(CObjectDataBase::GetSingletonPtr(), nullptr);
	EXPECT_EQ(checks.Last(), "ObjectDataBase Singleton object does not exist");
	gdb::IGameDataBase::DeleteSingleton();
}

TEST(ObjectDataBaseWithoutDatabase, NothingIsStored)
{
	ASSERT_EQ(gdb::IGameDataBase::m_pSingleton, nullptr);
	CAssertWatch checks;
	// Without a game database, no object folder can be made, so every key operation finds nothing.
	CObjectDataBase* odb = new CObjectDataBase;
	EXPECT_EQ(checks.Last(), "Can't create object folder");
	EXPECT_EQ(odb->GetObjectsFolderID(), 0);
	EXPECT_EQ(odb->OpenKey("Tank"), 0);
	EXPECT_FALSE(odb->IsValidKey(1));
	odb->Release();
}

TEST(ObjectDataBasePaths, RootKeyNameFromPath)
{
	CObjectDataBase odb;
	odb.SetDefinitionFolder("ObjectDataBase");
	// The root name is the file name without its last extension, and sub-folders are allowed. The
	// folder name is searched for case-sensitively anywhere in the path, so "ObjectDataBase.xml"
	// matches as well. On failure the output string is left unchanged.
	struct { const char* path; bool ok; const char* root; } rows[] = {
	    {"$0\\ObjectDataBase\\Tank.xml", true, "Tank"},
	    {"ObjectDataBase\\Vehicles\\Jeep.old.xml", true, "Jeep.old"},
	    {"ObjectDataBase\\NoExtension", true, "NoExtension"},
	    {"ObjectDataBase.xml", true, "ObjectDataBase"},
	    {"$0\\objectdatabase\\Tank.xml", false, "unchanged"},  // the folder compares case-sensitively
	    {"$0\\Menu\\Tank.xml", false, "unchanged"},
	    {"", false, "unchanged"},
	    {nullptr, false, "unchanged"},
	};
	for (const auto& row : rows) {
		base::CString root("unchanged");
		EXPECT_EQ(odb.GetKeyNameFromPath(row.path, root), row.ok) << (row.path ? row.path : "(null)");
		EXPECT_STREQ(root.c_str(), row.root) << (row.path ? row.path : "(null)");
	}
	// An empty folder name is found in every path that is not empty.
	odb.SetDefinitionFolder("");
	base::CString root;
	EXPECT_TRUE(odb.GetKeyNameFromPath("Menu\\Main.xml", root));
	EXPECT_STREQ(root.c_str(), "Main");
	EXPECT_FALSE(odb.GetKeyNameFromPath("", root));
	// A null folder name also accepts any path that is not empty.
	odb.SetDefinitionFolder(nullptr);
	EXPECT_TRUE(odb.GetKeyNameFromPath("Main", root));
}

}  // namespace
