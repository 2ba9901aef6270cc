// The text form of game-database values: the exact text of every type, the
// reading rules (what a short or wrong text leaves), names at the limit,
// short buffers and the types without a text form.
#include "base/tests/AssertWatch.h"
#include "effects/gendispatch/GENCmdDispatch.h"
#include "engine/gdb/GameRecords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

using namespace gdb;

namespace {

template <class T>
SDataRef Ref(T& value, EGDB_DATATYPEFCC fcc, int count = 1)
{
	// Builds a reference to the whole object: the size is the byte size of `value` and the count
	// defaults to 1, so every test row reads or writes the entire record.
	return {&value, count, 0, static_cast<int>(sizeof value), fcc};
}

// Returns what DataToString wrote. The buffer is pre-filled with 'x', so a conversion that wrote
// too little shows up as stray 'x' characters instead of passing unnoticed. The conversion itself
// must also succeed.
std::string Text(SDataRef ref, int size = gendispatch::kValueTextBytes)
{
	std::vector<char> buffer(static_cast<size_t>(size), 'x');
	EXPECT_TRUE(CGENCmdDispatch::DataToString(&ref, buffer.data(), size));
	return buffer.data();
}

template <class T>
std::vector<uint8_t> Bytes(const T& value)
{
	// The raw object bytes, padding included, so two records compare equal only when every byte
	// matches.
	const auto* p = reinterpret_cast<const uint8_t*>(&value);
	return std::vector<uint8_t>(p, p + sizeof value);
}

// The repetitions of a token.
std::string Times(const std::string& token, int n)
{
	// A count of zero or less gives an empty string.
	std::string out;
	for (int i = 0; i < n; ++i)
		out += token;
	return out;
}

// A name of `length` copies of 'n', used to probe the 255-character name limit.
std::string Name(size_t length) { return std::string(length, 'n'); }

}  // namespace

TEST(ValueText, EachBaseTypeIsWrittenInItsOwnForm)
{
	int8_t i8 = -5;
	uint8_t u8 = 200;
	int16_t i16 = -300;
	uint16_t u16 = 65535;
	int32_t i32 = -7;
	uint32_t u32 = 4294967295u;
	float r32 = 1.5f;
	double r64 = -2.25;
	// A property id is written in lower-case hexadecimal without a prefix: 0x1F00A gives "1f00a".
	int32_t id = 0x1F00A;
	char text[80] = "abc";
	struct SRow
	{
		SDataRef ref;
		const char* text;
	};
	const SRow rows[] = {
	    {Ref(i8, fccINT8), "-5"},
	    {Ref(u8, fccUINT8), "200"},
	    {Ref(i16, fccINT16), "-300"},
	    {Ref(u16, fccUINT16), "65535"},
	    {Ref(i32, fccINT32), "-7"},
	    {Ref(u32, fccUINT32), "4294967295"},
	    {Ref(r32, fccREAL32), "1.500000"},
	    {Ref(r64, fccREAL64), "-2.250000"},
	    {Ref(id, fccPROPERTYID), "1f00a"},
	    {{text, 80, 0, 80, fccASTRING}, "abc"},
	};
	for (const SRow& row : rows)
		EXPECT_EQ(Text(row.ref), row.text);
}

TEST(ValueText, RecordsAreTokensEachFollowedByABlank)
{
	T_VECTOR2D v2 = {0.5f, -1};
	T_VECTOR3D v3 = {1, 2, 3};
	T_QUATERNION q = {0, 0, 0, 1};
	T_4x4MATRIX identity = {};
	// Indices 0, 5, 10 and 15 of the 16 values are the diagonal of the 4x4 matrix.
	for (int i = 0; i < 4; ++i)
		identity.Val[i * 5] = 1;
	// The colour's integer is written as a signed decimal: 0xFF00FF00 is 4278255360, and minus
	// 2^32 that is -16711936.
	T_COLORT colour = {0.5f, 0xFF00FF00u};
	T_TIMELINE timeline = {};
	timeline.values[0] = {0.25f, 1};
	timeline.variation = 2;
	timeline.count = 200;
	T_COLORLINE line = {};
	line.values[7] = {1, 0xFFFFFFFFu};
	line.count = 8;
	T_SUNFLARES flares = {};
	flares.iTextureIndex[4] = 3;
	T_PEDATA pe = {};
	strcpy(pe.m_szName, "spark");
	pe.m_fT = 1;
	pe.m_iLoops = -1;
	pe.m_iUpdate = 2;
	T_SOUNDDATA sound = {};
	sound.m_fT = 0.5f;
	sound.m_iPEIndex = 3;

	const std::string zero = "0.000000 ";
	struct SRow
	{
		const char* name;
		SDataRef ref;
		std::string text;
	};
	const SRow rows[] = {
	    {"vector2", Ref(v2, fccT_VECTOR2D), "0.500000 -1.000000 "},
	    {"vector3", Ref(v3, fccT_VECTOR3D), "1.000000 2.000000 3.000000 "},
	    {"quaternion", Ref(q, fccT_QUATERNION), "0.000000 0.000000 0.000000 1.000000 "},
	    {"matrix", Ref(identity, fccT_4x4MATRIX),
	     "1.000000 " + Times(zero, 4) + "1.000000 " + Times(zero, 4) + "1.000000 " + Times(zero, 4) + "1.000000"},
	    {"colour", Ref(colour, fccT_COLORT), "0.500000 -16711936 "},
	    {"timeline", Ref(timeline, fccT_TIMELINE), "0.250000 1.000000 " + Times(zero, 30) + "2.000000 200 "},
	    {"colour-line", Ref(line, fccT_COLORLINE), Times(zero + "0 ", 7) + "1.000000 -1 8 "},
	    {"sun-flares", Ref(flares, fccT_SUNFLARES), Times(zero, 15) + "0 0 0 0 3 "},
	    {"effect-entry", Ref(pe, fccT_PEDATA), "spark 1.000000 0.000000 0.000000 0.000000 -1 2 "},
	    // Outside a container an empty name stays empty.
	    {"sound-entry", Ref(sound, fccT_SOUNDDATA), " 0.500000 3 0 "},
	};
	for (const SRow& row : rows)
		EXPECT_EQ(Text(row.ref), row.text) << row.name;
}

TEST(ValueText, ContainersNameEmptyEntriesByTheirDefault)
{
	T_PEDATACONTAINER effects = {};
	strcpy(effects.m_sPEData[1].m_szName, "smoke");
	effects.m_iPEDataCount = 2;
	const std::string empty = "0.000000 0.000000 0.000000 0.000000 0 0 ";
	const std::string text = Text(Ref(effects, fccT_PEDATACONTAINER));
	// Twelve entries, each an empty name written as "defaultEmitter", followed by four zero floats
	// and two zero ints. The second entry keeps its own name. The container's count comes last.
	EXPECT_EQ(text, "defaultEmitter " + empty + "smoke " + empty + Times("defaultEmitter " + empty, 10) + "2 ");

	// Read back, the default is a name like any other.
	T_PEDATACONTAINER again = {};
	SDataRef ref = Ref(again, fccT_PEDATACONTAINER);
	ASSERT_TRUE(CGENCmdDispatch::StringToData(&ref, text.c_str()));
	EXPECT_STREQ(again.m_sPEData[0].m_szName, "defaultEmitter");
	EXPECT_STREQ(again.m_sPEData[1].m_szName, "smoke");
	EXPECT_EQ(again.m_iPEDataCount, 2);

	T_SOUNDDATACONTAINER sounds = {};
	// The first 36 characters are one whole empty sound entry ("defaultSound", a float and two
	// ints) plus the start of the next default name.
	EXPECT_EQ(Text(Ref(sounds, fccT_SOUNDDATACONTAINER)).substr(0, 36), "defaultSound 0.000000 0 0 defaultSou");
}

TEST(ValueText, EveryTypeWithATextFormReadsBackItsOwnText)
{
	// Values that six decimals hold exactly.
	auto fill = [](auto& record, size_t floatsFrom, size_t floatsTo) {
		auto* bytes = reinterpret_cast<uint8_t*>(&record);
		for (size_t i = 0; i < sizeof record; ++i)
			bytes[i] = static_cast<uint8_t>(i * 7 + 1);
		for (size_t at = floatsFrom; at + 4 <= floatsTo; at += 4) {
			// Only float slots inside [floatsFrom, floatsTo) are overwritten. Offsets are
			// multiples of 4, so the values are whole numbers from -3 upward (offset 0 gives -3,
			// offset 4 gives -2), and each one survives six decimals unchanged.
			const float v = static_cast<float>(at) * 0.25f - 3;
			memcpy(bytes + at, &v, 4);
		}
	};
	T_4x4MATRIX matrix;
	fill(matrix, 0, sizeof matrix);
	T_TIMELINE timeline;
	// 132 bytes are 33 floats: the 32 pair values and the variation. The integer count keeps its
	// byte pattern.
	fill(timeline, 0, 132);
	T_COLORLINE line;
	fill(line, 0, 0);
	for (T_COLORT& c : line.values)
		c.m_fT = 0.75f;
	T_SUNFLARES flares;
	// 60 bytes are the 15 floats; the five texture indices keep the byte pattern.
	fill(flares, 0, 60);
	T_WEATHERSTATE weather;
	fill(weather, 0, 0);
	auto floats = [&weather](size_t offset, int n, float value) {
		for (int i = 0; i < n; ++i)
			memcpy(reinterpret_cast<uint8_t*>(&weather) + offset + 4 * i, &value, 4);
	};
	for (size_t offset : {offsetof(T_WEATHERSTATE, Angles), offsetof(T_WEATHERSTATE, SkyDomeSA),
	                      offsetof(T_WEATHERSTATE, SkyDomeAF), offsetof(T_WEATHERSTATE, FogDensity),
	                      offsetof(T_WEATHERSTATE, SunFlareSize), offsetof(T_WEATHERSTATE, SunFlareAlpha)})
		floats(offset, 11, 1.0f);
	floats(offsetof(T_WEATHERSTATE, CloudDensity), 3, -0.5f);
	floats(offsetof(T_WEATHERSTATE, RainGravity), 6, -0.5f);  // gravity and variation
	T_PEDATACONTAINER effects;
	fill(effects, 0, 0);
	for (T_PEDATA& e : effects.m_sPEData) {
		// The name tail is zeroed before copying. The record is cleared before it is read back, so
		// any bytes left after the terminator would make the comparison fail.
		memset(e.m_szName, 0, sizeof e.m_szName);
		strcpy(e.m_szName, "emitter_1");
		// All four floats of an entry get 0.5 so that they print exactly; the two ints keep the
		// byte pattern.
		e.m_fT = e.m_fSizeFactor = e.m_fTimeFactor = e.m_fEmitterFactor = 0.5f;
	}
	T_SOUNDDATACONTAINER sounds;
	fill(sounds, 0, 0);
	for (T_SOUNDDATA& e : sounds.m_sSoundData) {
		memset(e.m_szName, 0, sizeof e.m_szName);
		strcpy(e.m_szName, Name(255).c_str());  // the longest name a record holds
		e.m_fT = 2;
	}
	struct SRow
	{
		const char* name;
		SDataRef ref;
	};
	const SRow rows[] = {
	    {"matrix", Ref(matrix, fccT_4x4MATRIX)},
	    {"timeline", Ref(timeline, fccT_TIMELINE)},
	    {"colour-line", Ref(line, fccT_COLORLINE)},
	    {"sun-flares", Ref(flares, fccT_SUNFLARES)},
	    {"weather", Ref(weather, fccT_WEATHERSTATE)},
	    {"effects", Ref(effects, fccT_PEDATACONTAINER)},
	    {"sounds", Ref(sounds, fccT_SOUNDDATACONTAINER)},
	};
	for (const SRow& row : rows) {
		const std::vector<uint8_t> before(static_cast<uint8_t*>(row.ref.pData),
		                                  static_cast<uint8_t*>(row.ref.pData) + row.ref.size);
		const std::string text = Text(row.ref);
		// Clearing the record before reading means every byte that matches afterwards must have
		// come from the text.
		memset(row.ref.pData, 0, static_cast<size_t>(row.ref.size));
		SDataRef ref = row.ref;
		ASSERT_TRUE(CGENCmdDispatch::StringToData(&ref, text.c_str())) << row.name;
		EXPECT_EQ(std::vector<uint8_t>(static_cast<uint8_t*>(ref.pData), static_cast<uint8_t*>(ref.pData) + ref.size),
		          before)
		    << row.name << ": " << text;
	}
}

TEST(ValueText, NumbersAreReadAsTheirTypeReadsThem)
{
	struct SRow
	{
		EGDB_DATATYPEFCC fcc;
		const char* text;
		int64_t before;
		// Only the low 1, 2 or 4 bytes of the 8-byte value are compared; higher bytes may keep
		// what they held.
		int64_t after;  // the low bytes of the type
	};
	const SRow rows[] = {
	    {fccINT32, "0x1F", 5, 31},
	    {fccINT32, "0X1f", 5, 31},
	    {fccINT32, "31", 5, 31},
	    {fccINT32, "abc", 5, 0},
	    {fccINT32, "0xZZ", 5, 5},  // the hexadecimal form leaves a non-number alone
	    {fccINT32, " -12 and more", 5, -12},
	    {fccUINT32, "4294967295", 5, 0xFFFFFFFF},
	    {fccUINT32, "0xFFFFFFFF", 5, 0xFFFFFFFF},
	    {fccUINT8, "300", 5, 44},
	    {fccINT8, "-1", 5, 0xFF},
	    {fccINT16, "70000", 5, 70000 & 0xFFFF},
	    {fccUINT16, "x", 5, 0},
	    {fccPROPERTYID, "1f00a", 5, 0x1F00A},
	    {fccPROPERTYID, "0x1f00a", 5, 0x1F00A},
	    {fccPROPERTYID, "ffffffff", 5, 0xFFFFFFFF},
	};
	for (const SRow& row : rows) {
		int64_t value = row.before;
		SDataRef ref = {&value, 1, 0, 8, row.fcc};
		EXPECT_TRUE(CGENCmdDispatch::StringToData(&ref, row.text)) << row.text;
		const int bytes = row.fcc == fccUINT8 || row.fcc == fccINT8 ? 1 : row.fcc == fccINT16 || row.fcc == fccUINT16 ? 2 : 4;
		// For a 2-byte type this is (1 << 16) - 1, which is 0xFFFF.
		const uint64_t mask = (uint64_t{1} << (8 * bytes)) - 1;
		EXPECT_EQ(static_cast<uint64_t>(value) & mask, static_cast<uint64_t>(row.after) & mask) << row.text;
	}

	float f = 7;
	SDataRef real = Ref(f, fccREAL32);
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&real, "2.5e1"));
	EXPECT_EQ(f, 25.0f);
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&real, "1e300"));  // beyond a float: its infinity
	EXPECT_EQ(f, INFINITY);
	// A non-number real also reads as 0 and still counts as a success.
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&real, "none"));
	EXPECT_EQ(f, 0.0f);
}

TEST(ValueText, ShortAndWrongRecordTexts)
{
	// A vector that lacks a number stays as it was, and that is a success.
	T_VECTOR3D v = {7, 8, 9};
	SDataRef vector = Ref(v, fccT_VECTOR3D);
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&vector, "1 2"));
	EXPECT_EQ(Bytes(v), Bytes(T_VECTOR3D{7, 8, 9}));
	T_TIMELINE t = {};
	t.count = 9;
	SDataRef timeline = Ref(t, fccT_TIMELINE);
	// 33 numbers fill the 32 values and the variation, but without the count nothing at all is
	// written: values[0].x stays 0.
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&timeline, (Times("1 ", 33)).c_str()));  // no count
	EXPECT_EQ(t.count, 9);
	EXPECT_EQ(t.values[0].x, 0.0f);

	// An entry of six values fails; the six stay written.
	T_PEDATA pe = {};
	SDataRef entry = Ref(pe, fccT_PEDATA);
	// The name and five numbers fill the four floats and m_iLoops. The missing m_iUpdate makes the
	// call fail, and it stays 0.
	EXPECT_FALSE(CGENCmdDispatch::StringToData(&entry, "fire 1 2 3 4 5"));
	EXPECT_STREQ(pe.m_szName, "fire");
	EXPECT_EQ(pe.m_fEmitterFactor, 4.0f);
	EXPECT_EQ(pe.m_iLoops, 5);
	EXPECT_EQ(pe.m_iUpdate, 0);

	// A weather text that ends early keeps what it had.
	T_WEATHERSTATE w = {};
	SDataRef weather = Ref(w, fccT_WEATHERSTATE);
	// Eleven angles, then two diffuse values; "x" fails the read. The eleven angles and the two
	// diffuse values stay written, and the third diffuse value keeps its 0.
	EXPECT_FALSE(CGENCmdDispatch::StringToData(&weather, (Times("2 ", 11) + "5 6 x").c_str()));
	EXPECT_EQ(w.Angles[10], 2.0f);
	EXPECT_EQ(w.SunLightDiffuse[1], 6u);
	EXPECT_EQ(w.SunLightDiffuse[2], 0u);
}

TEST(ValueText, ContainersReportWhatTheyCannotRead)
{
	// One complete PEDATA entry: a name, four floats and two ints.
	const std::string entry = "e 1 1 1 1 1 1 ";
	struct SRow
	{
		const char* name;
		std::string text;
		const char* message;
		int firstEntriesRead;
	};
	const SRow rows[] = {
	    {"eleven-entries", Times(entry, 11), "StringToData: Can't read PEDATA (1)", 11},
	    {"no-count", Times(entry, 12), "StringToData: Can't read PEDATA (2)", 12},
	    {"name-of-256", Times(entry, 3) + Name(256) + " 1 1 1 1 1 1 " + Times(entry, 8) + "1",
	     "StringToData: Can't read PEDATA (1)", 3},
	};
	for (const SRow& row : rows) {
		T_PEDATACONTAINER c = {};
		c.m_iPEDataCount = 77;
		SDataRef ref = Ref(c, fccT_PEDATACONTAINER);
		CAssertWatch watch;
		EXPECT_FALSE(CGENCmdDispatch::StringToData(&ref, row.text.c_str())) << row.name;
		EXPECT_TRUE(watch.Saw(row.message)) << row.name << ": " << watch.Last();
		// The count is never written when reading fails, in any of the three cases.
		EXPECT_EQ(c.m_iPEDataCount, 77) << row.name;
		for (int i = 0; i < 12; ++i)
			EXPECT_EQ(std::string(c.m_sPEData[i].m_szName), i < row.firstEntriesRead ? "e" : "") << row.name << " " << i;
	}
	T_SOUNDDATACONTAINER s = {};
	SDataRef sounds = Ref(s, fccT_SOUNDDATACONTAINER);
	CAssertWatch watch;
	// One full sound entry (a name, a float and two ints), then no second entry; reported as case
	// (1).
	EXPECT_FALSE(CGENCmdDispatch::StringToData(&sounds, "a 1 2 3"));
	EXPECT_TRUE(watch.Saw("StringToData: Can't read SOUNDDATA (1)"));

	// A name of 255 characters is the longest an entry takes.
	T_PEDATA pe = {};
	SDataRef one = Ref(pe, fccT_PEDATA);
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&one, (Name(255) + " 1 1 1 1 1 1").c_str()));
	EXPECT_EQ(strlen(pe.m_szName), 255u);
	// A 256-character name is refused before anything is written, so the earlier name and m_fT
	// stay as they were.
	EXPECT_FALSE(CGENCmdDispatch::StringToData(&one, (Name(256) + " 2 2 2 2 2 2").c_str()));
	EXPECT_EQ(strlen(pe.m_szName), 255u);
	EXPECT_EQ(pe.m_fT, 1.0f);
}

TEST(ValueText, StringsAreCutToTheirMemberAndTheBuffer)
{
	char member[80];
	memset(member, '#', sizeof member);
	SDataRef ref = {member, 80, 0, 80, fccASTRING};
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&ref, std::string(100, 'a').c_str()));
	// 79 characters fit; the last byte of the member is left alone, so this member now has no
	// terminator.
	EXPECT_EQ(std::string(member, 79), std::string(79, 'a'));
	EXPECT_EQ(member[79], '#');  // never written
	EXPECT_TRUE(CGENCmdDispatch::StringToData(&ref, "short"));
	EXPECT_STREQ(member, "short");

	// The text of a member without a terminator ends with the member.
	memset(member, 'b', sizeof member);
	// With no terminator, the text stops at the member's 80 bytes.
	EXPECT_EQ(Text(ref), std::string(80, 'b'));
	// A 4-byte buffer takes 3 characters and the terminator.
	EXPECT_EQ(Text(ref, 4), "bbb");
}

TEST(ValueText, TextsThatDoNotFitTheBufferAreRefusedWhole)
{
	T_VECTOR3D v = {1, 2, 3};
	float f = 123456.0f;
	T_PEDATACONTAINER c = {};
	for (T_PEDATA& e : c.m_sPEData)
		memset(e.m_szName, 'n', 255);
	struct SRow
	{
		const char* name;
		SDataRef ref;
		int size;
		bool fits;
	};
	const SRow rows[] = {
	    {"vector-exact", Ref(v, fccT_VECTOR3D), 28, true},
	    {"vector-one-short", Ref(v, fccT_VECTOR3D), 27, false},
	    {"real-short", Ref(f, fccREAL32), 13, false},
	    {"real-exact", Ref(f, fccREAL32), 14, true},
	    {"container-of-long-names", Ref(c, fccT_PEDATACONTAINER), gendispatch::kValueTextBytes, true},
	    {"container-short", Ref(c, fccT_PEDATACONTAINER), 2048, false},
	};
	for (const SRow& row : rows) {
		std::vector<char> buffer(static_cast<size_t>(row.size), 'x');
		EXPECT_EQ(CGENCmdDispatch::DataToString(&row.ref, buffer.data(), row.size), row.fits) << row.name;
		if (!row.fits) {
			// A refused text leaves only an empty string, never a partial one.
			EXPECT_EQ(buffer[0], 0) << row.name;
		}
	}
}

TEST(ValueText, TypesWithoutATextFormConvertInNeitherDirection)
{
	T_EFFECTTEMPLATE effect = {};
	int64_t wide = 5;
	struct SRow
	{
		SDataRef ref;
	};
	const SRow rows[] = {
	    {Ref(wide, fccINT64)},
	    {Ref(wide, fccUINT64)},
	    {Ref(wide, fccFOLDERID)},
	    {Ref(effect, fccT_EFFECTTEMPLATE)},
	};
	for (const SRow& row : rows) {
		char buffer[64] = "full";
		EXPECT_FALSE(CGENCmdDispatch::DataToString(&row.ref, buffer, sizeof buffer));
		// Even on failure the buffer is emptied: "full" becomes "".
		EXPECT_EQ(buffer[0], 0);
		SDataRef ref = row.ref;
		EXPECT_FALSE(CGENCmdDispatch::StringToData(&ref, "1 2 3"));
	}
	// The failed reads left both values untouched.
	EXPECT_EQ(wide, 5);
	EXPECT_EQ(effect.m_iCylces, 0);
}
