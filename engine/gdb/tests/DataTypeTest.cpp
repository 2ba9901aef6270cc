// Data types, member paths and debug texts.
#include "base/tests/AssertWatch.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "engine/gdb/DataToString.h"
#include "engine/gdb/GameDataTypes.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets its own list, holding the default types and then the game record types, so types
// added in one test cannot leak into another.
struct SDataTypes : ::testing::Test
{
	SDataTypes()
	{
		gdb::AddDefaultDataTypes(list);
		gdb::RegisterGameDataTypes(list);
	}
	gdb::CDataTypeList list;
};

}  // namespace

TEST_F(SDataTypes, MemberPaths)
{
	// Each row gives the byte offset, element count and byte size that the path's target should
	// have within a zeroed record.
	struct SRow { const char* type; const char* path; int offset; int count; int size; };
	// Members are packed with no padding: Position.y is Position's offset 16 plus 8, Val[5] is 5 *
	// 4 = 20, and ids[127] is 1 + 127 * 4 = 509 because idCount takes one byte. A null or empty
	// path names the whole 85-byte camera record.
	const SRow rows[] = {
		{"T_CAMERA", "Position", 16, 1, 24},
		{"T_CAMERA", "position", 16, 1, 24},           // names compare without case
		{"T_CAMERA", "Position.y", 24, 1, 8},
		{"T_CAMERA", "Rotation.w", 12, 1, 4},
		{"T_4x4MATRIX", "Val", 0, 16, 64},
		{"T_4x4MATRIX", "Val[5]", 20, 1, 4},
		{"T_4x4MATRIX", "Val[15]", 60, 1, 4},
		{"T_PEDATACONTAINER", "m_sPEData[2]", 2 * 280, 1, 280},
		{"T_PEDATACONTAINER", "m_sPEData[3].m_szName", 3 * 280, 256, 256},
		{"T_EFFECTTEMPLATE", "m_sPECont.m_sPEData[11].m_iUpdate", 3362, 1, 4},
		{"T_CONFIG", "SoundConfig.VoiceVolume", 484, 1, 4},
		{"T_CONFIG", "TerrainShadows.Objects.LOD2.Magnitude", 170, 1, 4},
		{"T_WEATHER", "snowy3.FogDensity[10]", 6204, 1, 4},
		{"T_SERVERCONFIG", "moneyspirit1_amount[2]", 1085, 1, 4},
		{"T_SGP3DOBJECTIDLIST", "idCount;", 0, 1, 1},
		{"T_SGP3DOBJECTIDLIST", "ids[127]", 1 + 127 * 4, 1, 4},
		{"T_TIMELINE", "values[1].y", 12, 1, 4},
		{"T_CAMERA", nullptr, 0, 1, 85},
		{"T_CAMERA", "", 0, 1, 85},
	};
	for (const SRow& r : rows) {
		SCOPED_TRACE(std::string(r.type) + " " + (r.path ? r.path : "(null)"));
		const gdb::CDataType* type = list.GetDataType(r.type);
		ASSERT_NE(type, nullptr);
		std::vector<char> data(type->GetSize());
		gdb::SDataRef ref{};
		// Get returns the target address and fills ref with the same pointer, offset, count and
		// size.
		void* p = type->Get(r.path, &ref, data.data());
		ASSERT_EQ(p, data.data() + r.offset);
		EXPECT_EQ(ref.pData, p);
		EXPECT_EQ(ref.offset, r.offset);
		EXPECT_EQ(ref.count, r.count);
		EXPECT_EQ(ref.size, r.size);
	}
}

// Paths that would reach outside the record, or name nothing, resolve to
// nothing and leave a zeroed reference.
TEST_F(SDataTypes, PathsOutsideTheRecordAreRefused)
{
	// Built at run time: a 40-character member name, a path of 16 dot-separated parts, and a path
	// padded with 260 spaces.
	const std::string longName(40, 'a');
	std::string manyParts = "x";
	for (int i = 0; i < 15; ++i)
		manyParts += ".x";
	const std::string longPath = "Val" + std::string(260, ' ');
	struct SRow { const char* type; std::string path; };
	const SRow rows[] = {
		{"T_4x4MATRIX", "Val[16]"},                    // one past the end
		{"T_4x4MATRIX", "Val[-1]"},
		{"T_4x4MATRIX", "Val[99999999]"},
		{"T_CAMERA", "Position[1]"},                   // a single member has one element
		{"T_PEDATACONTAINER", "m_sPEData[12].m_fT"},   // past the last element of a nested array
		{"T_CAMERA", "Nothing"},
		{"T_CAMERA", "Position.w"},
		{"T_CAMERA", "Position.x.y"},                  // x has no members
		{"T_CAMERA", "Position."},
		{"T_CAMERA", longName},
		{"T_VECTOR3D", manyParts},                     // 16 components
		{"T_4x4MATRIX", longPath},
	};
	for (const SRow& r : rows) {
		SCOPED_TRACE(r.path);
		const gdb::CDataType* type = list.GetDataType(r.type);
		std::vector<char> data(type->GetSize());
		// Starts with non-zero junk, so the checks below show that a refused Get clears the
		// reference.
		gdb::SDataRef ref{reinterpret_cast<void*>(1), 7, 7, 7, gdb::fccINT8};
		EXPECT_EQ(type->Get(r.path.c_str(), &ref, data.data()), nullptr);
		EXPECT_EQ(ref.pData, nullptr);
		EXPECT_EQ(ref.offset, 0);
		EXPECT_EQ(ref.size, 0);
	}
}

TEST(DataTypeList, RegistrationAndLookup)
{
	gdb::CDataTypeList list;
	gdb::AddDefaultDataTypes(list);
	EXPECT_STREQ(list.GetDataType("int32")->GetName(), "INT32");
	// Type names compare without case. A lookup by FCC finds the type's index, while an unknown
	// code, name or index gives null.
	EXPECT_EQ(list.GetDataType(gdb::MakeFCC("i32 "))->GetIndex(), 2);
	EXPECT_EQ(static_cast<uint32_t>(gdb::fccINT32), 0x20323369u);
	// MakeFCC puts the first character in the lowest byte, so 'c' (0x63) forms the last two digits
	// of 0x67666E63.
	EXPECT_EQ(static_cast<uint32_t>(gdb::MakeFCC("cnfg")), 0x67666E63u);
	EXPECT_EQ(list.GetDataType(gdb::MakeFCC("none")), nullptr);
	EXPECT_EQ(list.GetDataType("nosuchtype"), nullptr);
	EXPECT_EQ(list.GetDataType(99), nullptr);

	// A record of sizes 1, 4 and 2: size 7, offsets 0, 1 and 5.
	gdb::CDataType* type = list.AddDataType("T_TEST", gdb::MakeFCC("test"));
	ASSERT_NE(type, nullptr);
	EXPECT_TRUE(type->AddProperty(&list, "INT8", "a", 1, gdb::gdbAccessShared, 8));
	EXPECT_TRUE(type->AddProperty(&list, "REAL32", "b", 1, gdb::gdbAccessShared, 8));
	EXPECT_TRUE(type->AddProperty(&list, "UINT16", "c", 1, gdb::gdbAccessShared, 8));
	// The size is the plain sum of the members, with no padding before the four-byte member.
	EXPECT_EQ(type->GetSize(), 7);
	char data[7] = {};
	gdb::SDataRef ref{};
	for (auto [path, offset] : {std::pair{"a", 0}, {"b", 1}, {"c", 5}}) {
		ASSERT_NE(type->Get(path, &ref, data), nullptr);
		EXPECT_EQ(ref.offset, offset) << path;
	}

	// Refusals: reported, and the list stays consistent.
	CAssertWatch watch;
	// A second type with an FCC already in use is refused and reported once. The first type keeps
	// the code, and the refused name is not registered.
	EXPECT_EQ(list.AddDataType("T_OTHER", gdb::MakeFCC("test")), nullptr);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_STREQ(list.GetDataType(gdb::MakeFCC("test"))->GetName(), "T_TEST");
	EXPECT_EQ(list.GetDataType("T_OTHER"), nullptr);
	// The count includes T_TEST, showing the refused add left no entry behind.
	EXPECT_EQ(list.GetDataTypeCount(), 14);
	watch.Reset();
	// An unknown member type, a 40-character name and a count of 0 are each refused with one
	// report. None of them changes the record's size or member count.
	EXPECT_FALSE(type->AddProperty(&list, "NOTYPE", "d", 1, gdb::gdbAccessShared, 8));
	EXPECT_FALSE(type->AddProperty(&list, "INT8", std::string(40, 'n').c_str(), 1, gdb::gdbAccessShared, 8));
	EXPECT_FALSE(type->AddProperty(&list, "INT8", "e", 0, gdb::gdbAccessShared, 8));
	EXPECT_EQ(watch.Raised(), 3u);
	EXPECT_EQ(type->GetSize(), 7);
	EXPECT_EQ(type->GetMemberCount(), 3u);
	// A 40-character type name is refused as well.
	EXPECT_EQ(list.AddDataType(std::string(40, 'T').c_str(), gdb::MakeFCC("long")), nullptr);
}

TEST_F(SDataTypes, DebugText)
{
	const gdb::CDataType* camera = list.GetDataType(gdb::fccT_CAMERA);
	gdb::T_CAMERA record{};
	// Distinct non-zero values in separate members, so each shows where it lands in the text.
	record.Rotation.w = 1.0f;
	record.Position.y = 2.5;
	record.Mode = -3;
	record.SGPObject = 0x1F7FFF;
	record.trackingenabled = 1;
	int offset = 0;
	base::CString text;
	// CreateDebugString appends to text and advances offset by the bytes it walked, here the whole
	// 85-byte record. Nested records print in braces, and SGPObject prints as eight lower-case hex
	// digits.
	camera->CreateDebugString(reinterpret_cast<unsigned char*>(&record), offset, text);
	EXPECT_EQ(offset, 85);
	EXPECT_STREQ(text.c_str(),
	             "Rotation { x:0 y:0 z:0 w:1  } Position { x:0 y:2.5 z:0  } PrevPosition { x:0 y:0 z:0  } "
	             "Mode:-3 RotationSpeedScale:0 MoveSpeedScale:0 MoveSpeedPower:0 SGPObject:001f7fff trackingenabled:1 ");

	// Arrays are not shown, a compound array shows its first element, and the
	// offset passes every element.
	const gdb::CDataType* timeline = list.GetDataType(gdb::fccT_TIMELINE);
	std::vector<unsigned char> data(timeline->GetSize());
	offset = 0;
	text = "";
	timeline->CreateDebugString(data.data(), offset, text);
	EXPECT_EQ(offset, 133);
	EXPECT_STREQ(text.c_str(), "values { x:0 y:0  } variation:0 count:0 ");
	// Sixteen four-byte elements, so offset moves by 64.
	const gdb::CDataType* matrix = list.GetDataType(gdb::fccT_4x4MATRIX);
	std::vector<unsigned char> m(64);
	offset = 0;
	text = "";
	matrix->CreateDebugString(m.data(), offset, text);
	EXPECT_STREQ(text.c_str(), "Val::Array not supported");
	EXPECT_EQ(offset, 64);
}

TEST(DataToString, Values)
{
	int32_t i = -7;
	uint64_t u = 18446744073709551615ull;
	double d = 0.25;
	char s[8] = "abc";
	int32_t id = 0x1F7FFF;
	struct SRow { void* p; int count; gdb::EGDB_DATATYPEFCC fcc; const char* text; };
	const SRow rows[] = {
		{&i, 1, gdb::fccINT32, "-7"},
		{&u, 1, gdb::fccUINT64, "18446744073709551615"},
		{&d, 1, gdb::fccREAL64, "0.25"},
		{s, 8, gdb::fccASTRING, "abc"},
		{&id, 1, gdb::fccPROPERTYID, "001f7fff"},
	};
	for (const SRow& r : rows) {
		gdb::SDataRef ref{r.p, r.count, 0, 0, r.fcc};
		char out[32];
		EXPECT_TRUE(gdb::DataToString(&ref, out, sizeof out));
		EXPECT_STREQ(out, r.text);
	}
	gdb::SDataRef ref{&u, 1, 0, 8, gdb::fccUINT64};
	// UINT64 max has 20 digits, far more than the 3 characters plus terminator that fit in 4
	// bytes.
	char small[4];
	gdb::DataToString(&ref, small, sizeof small);
	EXPECT_STREQ(small, "");  // a value that does not fit is left out whole
	gdb::SDataRef compound{&u, 1, 0, 8, gdb::MakeFCC("camP")};
	// A compound FCC has no text form, so DataToString returns false.
	EXPECT_FALSE(gdb::DataToString(&compound, small, sizeof small));
}

TEST(StringToData, ValuesAreRangeCheckedAndWholeOrNotAtAll)
{
	struct SRow
	{
		gdb::EGDB_DATATYPEFCC fcc;
		int count;
		const char* text;
		bool ok;
		const char* back;  // DataToString afterwards
	};
	// Integers must fit the target type: 128 overflows INT8, and -1 is refused for UINT8. A
	// leading '+' and surrounding spaces are accepted, but trailing letters or a fraction are not.
	// Floats are refused when out of range (1e39 for REAL32), infinite, or written with a comma.
	// Property ids read as hex with or without 0x. Fewer values than elements fill the leading
	// ones, while too many values or one bad value writes nothing. A string needs room for its
	// terminator, so "abcd" does not fit in 4 bytes.
	const SRow rows[] = {
		{gdb::fccINT8, 1, "-128", true, "-128"},
		{gdb::fccINT8, 1, "128", false, "0"},
		{gdb::fccUINT8, 1, "255", true, "255"},
		{gdb::fccUINT8, 1, "-1", false, "0"},
		{gdb::fccINT16, 1, "+300", true, "300"},
		{gdb::fccINT32, 1, "2147483648", false, "0"},
		{gdb::fccINT32, 1, "12abc", false, "0"},
		{gdb::fccINT32, 1, "1.5", false, "0"},
		{gdb::fccINT32, 1, "  42  ", true, "42"},
		{gdb::fccUINT32, 1, "4294967295", true, "4294967295"},
		{gdb::fccINT64, 1, "-9223372036854775808", true, "-9223372036854775808"},
		{gdb::fccUINT64, 1, "18446744073709551616", false, "0"},
		{gdb::fccREAL32, 1, "2.5", true, "2.5"},
		{gdb::fccREAL32, 1, "1e39", false, "0"},
		{gdb::fccREAL32, 1, "2,5", false, "0"},  // "C" locale only
		{gdb::fccREAL64, 1, "inf", false, "0"},
		{gdb::fccREAL64, 1, "-0.125", true, "-0.125"},
		{gdb::fccPROPERTYID, 1, "0x1f7fff", true, "001f7fff"},
		{gdb::fccPROPERTYID, 1, "1F7FFF", true, "001f7fff"},
		{gdb::fccINT32, 3, "1 2", true, "1 2 0"},
		{gdb::fccINT32, 3, "1 2 3 4", false, "0 0 0"},
		{gdb::fccINT32, 3, "1 x 3", false, "0 0 0"},
		{gdb::fccINT32, 1, "", false, "0"},
		{gdb::fccINT32, 1, " ", false, "0"},
		{gdb::fccASTRING, 4, "abc", true, "abc"},
		{gdb::fccASTRING, 4, "abcd", false, ""},
		{gdb::fccASTRING, 4, "", true, ""},
		{gdb::MakeFCC("camP"), 1, "1", false, ""},
	};
	for (const SRow& r : rows) {
		// Zeroed for each row, so the text read back shows only what StringToData wrote; aligned
		// to 8 bytes for the 64-bit types.
		alignas(8) unsigned char data[32] = {};
		gdb::SDataRef ref{data, r.count, 0, 0, r.fcc};
		EXPECT_EQ(gdb::StringToData(&ref, r.text), r.ok) << r.text;
		char out[64];
		// Reading back checks what reached memory, for example "0 0 0" after a refused array.
		gdb::DataToString(&ref, out, sizeof out);
		EXPECT_STREQ(out, r.back) << r.text;
	}
	char name[8] = "old";
	gdb::SDataRef ref{name, 8, 0, 0, gdb::fccASTRING};
	ASSERT_TRUE(gdb::StringToData(&ref, "x"));
	EXPECT_EQ(std::string(name, 8), std::string("x\0\0\0\0\0\0\0", 8));  // no old bytes behind the text
	// A null reference or null text is refused.
	EXPECT_FALSE(gdb::StringToData(nullptr, "1"));
	EXPECT_FALSE(gdb::StringToData(&ref, nullptr));
}
