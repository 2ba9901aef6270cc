/*
 * Tests base::CUniString, a string of 16-bit units that decodes UTF-8 as it is appended, keeping a
 * partly read sequence pending between appends. It converts back to UTF-8 through a CString cast
 * and ToCharBuffer, and has static array converters with length helpers. Most tests are tables
 * whose rows go through several paths that must agree. Misuse of CheckPart is observed through
 * CAssertWatch, which counts the asserts raised while it is in scope.
 */
#include "base/UniString.h"

#include "AssertWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Units = std::vector<unsigned short>;

// Copies the getSize units, leaving out the terminator.
Units UnitsOf(const base::CUniString& s)
{
	return Units(s.c_str(), s.c_str() + s.getSize());
}

// Appends each unit as an unsigned short, so no UTF-8 decoding takes place and any exact unit,
// such as 0xFFFF, can be built.
base::CUniString FromUnits(const Units& units)
{
	base::CUniString s;
	for (unsigned short u : units)
		s += u;
	return s;
}

}  // namespace

TEST(CUniString, DecodesUTF8AcrossAppends)
{
	// The malformed rows pin down what the decoder does now rather than rejecting input. For
	// example, in "lead followed by ascii" 0xC3 gives 0x3 << 6 = 0xC0 and 'A' (0x41) is added as
	// the low part, giving 0x101.
	struct
	{
		const char* name;
		std::vector<const char*> chunks;  // appended one after another
		Units units;
	} rows[] = {
		{"ascii", {"Az"}, {0x41, 0x7A}},
		{"two bytes", {"\xC3\xA9"}, {0xE9}},
		{"three bytes", {"\xE4\xB8\xAD"}, {0x4E2D}},
		{"largest two-byte", {"\xDF\xBF"}, {0x7FF}},
		{"largest unit", {"\xEF\xBF\xBF"}, {0xFFFF}},
		{"mixed", {"a\xC3\xA9" "b\xE4\xB8\xAD"}, {0x61, 0xE9, 0x62, 0x4E2D}},
		{"two bytes split", {"x\xC3", "\xA9y"}, {0x78, 0xE9, 0x79}},
		{"three bytes split after the lead", {"\xE4", "\xB8\xAD"}, {0x4E2D}},
		{"three bytes split in the middle", {"\xE4\xB8", "\xAD"}, {0x4E2D}},
		{"three bytes in three appends", {"\xE4", "\xB8", "\xAD"}, {0x4E2D}},
		// Malformed input: continuation bytes are taken on trust.
		{"stray continuation byte", {"\x80" "A"}, {0x41}},
		{"continuation at the end", {"a\xBF"}, {0x61, 0x7C0}},
		{"lead followed by ascii", {"\xC3" "A"}, {0x101}},
		{"four-byte lead", {"\xF0\x9F\x98\x80"}, {0x07D8, 0x0000}},
		{"lead of three, then a new lead", {"\xE4\xC3\xA9"}, {0x4000 + (0x43 << 6) + 0x29}},
	};
	// Each row is decoded three ways: appended in its chunks, appended byte by byte, and converted
	// in one UCS2FromUTF8 call. All three must give the same units, so the decoder state has to
	// survive every append boundary.
	for (const auto& r : rows) {
		base::CUniString s;
		for (const char* chunk : r.chunks)
			s += chunk;
		EXPECT_EQ(UnitsOf(s), r.units) << r.name;
		EXPECT_EQ(s.c_str()[s.getSize()], 0) << r.name;

		// The same bytes fed one char at a time.
		base::CUniString bytes;
		for (const char* chunk : r.chunks) {
			for (const char* p = chunk; *p; ++p)
				bytes += *p;
		}
		EXPECT_EQ(UnitsOf(bytes), r.units) << r.name;

		// One call over the whole input gives the same units.
		std::string joined;
		for (const char* chunk : r.chunks)
			joined += chunk;
		// The output is one slot longer than the byte count, which is enough because each byte
		// adds at most one unit. The 0xAAAA fill would show through in any slot the call left
		// unwritten, and resize keeps only the returned count.
		Units out(joined.size() + 1, 0xAAAA);
		const uint32_t n = base::CUniString::UCS2FromUTF8(joined.data(), static_cast<uint32_t>(joined.size()),
		                                                  out.data(), static_cast<uint32_t>(out.size()));
		out.resize(n);
		EXPECT_EQ(out, r.units) << r.name;
	}
}

TEST(CUniString, DecodingStopsAtTheInputAndOutputLimits)
{
	// n stops inside a sequence: the byte behind it is never read.
	const char bytes[] = "\xE4\xB8\xAD";
	unsigned short out[4] = {0, 0, 0, 0};
	// With n = 2 only the lead and the first continuation are read. The partial sequence still
	// yields a unit, 0x4E00, which lacks the bits of the third byte; with n = 1 the lead alone
	// gives 0x4000.
	EXPECT_EQ(base::CUniString::UCS2FromUTF8(bytes, 2, out, 4), 1u);
	EXPECT_EQ(out[0], 0x4E00);
	EXPECT_EQ(base::CUniString::UCS2FromUTF8(bytes, 1, out, 4), 1u);
	EXPECT_EQ(out[0], 0x4000);
	// The output limit of 2 caps the units written, so out[2] keeps its earlier 0.
	EXPECT_EQ(base::CUniString::UCS2FromUTF8("abc", 3, out, 2), 2u);
	EXPECT_EQ(out[2], 0);  // untouched
	EXPECT_EQ(base::CUniString::UCS2FromUTF8(nullptr, 3, out, 2), 0u);

	struct
	{
		const char* text;
		uint32_t units;
	} rows[] = {{"abc", 3}, {"\xC3\xA9", 1}, {"\xE4\xB8\xAD" "a", 2}, {"", 0}};
	// UCS2Length counts decoded units, not bytes: the four bytes "\xE4\xB8\xAD" "a" make 2 units.
	for (const auto& r : rows)
		EXPECT_EQ(base::CUniString::UCS2Length(r.text, static_cast<uint32_t>(strlen(r.text))), r.units) << r.text;
}

TEST(CUniString, PendingSequenceOfAnEmptiedText)
{
	// A sequence cut off by emptying the text has no unit left to continue:
	// the next byte starts afresh.
	base::CUniString s("ab\xC3");
	// Assigning "Z" drops the 0xC3 that was pending from "ab\xC3".
	s = "Z";
	EXPECT_EQ(UnitsOf(s), (Units{0x5A}));
	s += "\xE4";
	// Erase leaves the pending 0xE4 with no unit to continue, so 0xAD is read as a new lead
	// (masked with 0x1F) and 'q' (0x71) completes it.
	s.Erase();
	s += "\xAD" "q";
	EXPECT_EQ(UnitsOf(s), (Units{((0xAD & 0x1F) << 6) + 0x71}));

	// With units left, the pending sequence carries over an assignment of
	// units, as the decoder state belongs to the string.
	base::CUniString t("a\xC3");
	t = base::CUniString("bc");
	// The 0x80 is taken as the continuation of the 0xC3 pending from "a\xC3" and adds no unit.
	t += "\x80";
	EXPECT_EQ(UnitsOf(t), (Units{0x62, 0x63}));
}

TEST(CUniString, EncodesToUTF8)
{
	struct
	{
		unsigned short unit;
		const char* utf8;
		int bytes;
	} rows[] = {
		{0x41, "A", 1},           {0x7F, "\x7F", 1},         {0x80, "\xC2\x80", 2},
		{0xE9, "\xC3\xA9", 2},    {0x7FF, "\xDF\xBF", 2},    {0x800, "\xE0\xA0\x80", 3},
		{0x4E2D, "\xE4\xB8\xAD", 3}, {0xFFFF, "\xEF\xBF\xBF", 3},
	};
	// The rows sit on both sides of the 1/2/3-byte limits (0x7F/0x80 and 0x7FF/0x800). Each unit
	// is encoded through the CString cast, decoded back, measured with UTF8Length, and written by
	// CUTF16String::getUTF8 into three byte slots.
	for (const auto& r : rows) {
		base::CUniString s = FromUnits({r.unit});
		EXPECT_STREQ(static_cast<base::CString>(s).c_str(), r.utf8) << r.unit;
		EXPECT_EQ(base::CUniString(r.utf8) == s, 1) << r.unit;  // round trip
		EXPECT_EQ(base::CUniString::UTF8Length(s.c_str(), 1), static_cast<uint32_t>(r.bytes));

		base::CUTF16String buffer;
		buffer.putChar(r.unit);
		// The 0xAA fill makes any slot the encoder did not write visible; the loop below requires
		// the unused slots to be zeroed.
		unsigned char b[3] = {0xAA, 0xAA, 0xAA};
		EXPECT_EQ(buffer.getUTF8(0, &b[0], &b[1], &b[2]), r.bytes);
		EXPECT_EQ(memcmp(b, r.utf8, r.bytes), 0);
		for (int i = r.bytes; i < 3; ++i)
			EXPECT_EQ(b[i], 0);
	}

	// A long text converts in full.
	std::string longText;
	// 300 repeats give 1200 bytes and 600 units, which must convert back without being cut short.
	for (int i = 0; i < 300; ++i)
		longText += "\xE4\xB8\xAD" "a";
	EXPECT_STREQ(static_cast<base::CString>(base::CUniString(longText.c_str())).c_str(), longText.c_str());
}

TEST(CUniString, EmptyString)
{
	base::CUniString s;
	EXPECT_EQ(s.getSize(), 0u);
	EXPECT_EQ(s.length(), 0u);
	ASSERT_NE(s.c_str(), nullptr);
	EXPECT_EQ(s.c_str()[0], 0);
	// at() past the size returns 0 instead of failing, even at 100 on an empty string.
	EXPECT_EQ(s.at(0), 0);
	EXPECT_EQ(s.at(100), 0);
	EXPECT_EQ(s == "", 1);
	EXPECT_EQ(s == static_cast<const char*>(nullptr), 1);
	EXPECT_EQ(static_cast<base::CString>(s) == "", true);
	EXPECT_EQ(base::CUniString(static_cast<const char*>(nullptr)).getSize(), 0u);
	char buffer[1] = {'x'};
	// With room for one byte, only the terminator is written and the buffer is returned.
	EXPECT_EQ(s.ToCharBuffer(buffer, 1), buffer);
	EXPECT_EQ(buffer[0], 0);
}

TEST(CUniString, ToCharBufferNeedsRoomToSpare)
{
	struct
	{
		const char* text;
		int size;
		bool fits;
		const char* kept;
	} rows[] = {
		{"abc", 4, false, "ab"}, {"abc", 5, true, "abc"}, {"\xC3\xA9", 3, false, ""},
		{"\xC3\xA9", 4, true, "\xC3\xA9"}, {"", 1, true, ""},   {"a", 0, false, nullptr},
	};
	for (const auto& r : rows) {
		char buffer[16];
		memset(buffer, 'x', sizeof buffer);
		char* result = base::CUniString(r.text).ToCharBuffer(buffer, r.size);
		EXPECT_EQ(result, r.fits ? buffer : nullptr) << r.text << " " << r.size;
		if (r.kept) {
			EXPECT_STREQ(buffer, r.kept) << r.text << " " << r.size;
		}
		// buffer[size] must still be 'x', so no write goes beyond size bytes.
		EXPECT_EQ(buffer[r.size], 'x') << r.text << " " << r.size;  // nothing past the buffer
	}
}

TEST(CUniString, EditingOperations)
{
	struct
	{
		const char* name;
		void (*edit)(base::CUniString&);
		const char* after;
	} rows[] = {
		{"Truncate(1, 2)", [](base::CUniString& s) { s.Truncate(1, 2); }, "bc"},
		{"Truncate(3, 9)", [](base::CUniString& s) { s.Truncate(3, 9); }, "de"},
		{"Truncate(5, 1)", [](base::CUniString& s) { s.Truncate(5, 1); }, ""},
		{"Delete(1, 2)", [](base::CUniString& s) { s.Delete(1, 2); }, "ade"},
		{"Delete(3, 100)", [](base::CUniString& s) { s.Delete(3, 100); }, "abc"},
		{"Delete(0, 5)", [](base::CUniString& s) { s.Delete(0, 5); }, ""},
		{"Delete(-1, 2)", [](base::CUniString& s) { s.Delete(-1, 2); }, "abcde"},
		{"Delete(5, 1)", [](base::CUniString& s) { s.Delete(5, 1); }, "abcde"},
		{"Delete(6, 1)", [](base::CUniString& s) { s.Delete(6, 1); }, "abcde"},
		{"Insert(0, x)", [](base::CUniString& s) { s.Insert(0, 'x'); }, "xabcde"},
		{"Insert(2, x)", [](base::CUniString& s) { s.Insert(2, 'x'); }, "abxcde"},
		{"Insert(5, x)", [](base::CUniString& s) { s.Insert(5, 'x'); }, "abcdex"},
		{"Insert(99, x)", [](base::CUniString& s) { s.Insert(99, 'x'); }, "abcdex"},
		{"Insert(-1, x)", [](base::CUniString& s) { s.Insert(-1, 'x'); }, "abcde"},
		{"Erase", [](base::CUniString& s) { s.Erase(); }, ""},
		{"AppendFromASCII", [](base::CUniString& s) { s.AppendFromASCII("f\xC3\xA9g").AppendFromASCII('\x80'); }, "abcdefg"},
		{"append itself", [](base::CUniString& s) { s += s; }, "abcdeabcde"},
		{"part of another", [](base::CUniString& s) { s = base::CUniString(base::CUniString("0123"), 2, 9); }, "23"},
		{"part past the end", [](base::CUniString& s) { s = base::CUniString(base::CUniString("0123"), 4, 1); }, ""},
		{"from CString", [](base::CUniString& s) { s = base::CString("\xC3\xA9t\xC3\xA9"); }, "\xC3\xA9t\xC3\xA9"},
	};
	for (const auto& r : rows) {
		base::CUniString s("abcde");
		r.edit(s);
		EXPECT_STREQ(static_cast<base::CString>(s).c_str(), r.after) << r.name;
		EXPECT_EQ(s.c_str()[s.getSize()], 0) << r.name;
	}

	// Inserting many units keeps the text whole.
	base::CUniString grown;
	// Each insert goes at the front, so the last one ('9', for i = 99) ends up first and the first
	// one ('0') ends up last.
	for (int i = 0; i < 100; ++i)
		grown.Insert(0, static_cast<unsigned short>('0' + i % 10));
	EXPECT_EQ(grown.getSize(), 100u);
	EXPECT_EQ(grown.at(0), '9');
	EXPECT_EQ(grown.at(99), '0');
}

TEST(CUniString, WritingPastTheEndKeepsTheTerminator)
{
	base::CUniString s("ab");
	// Writing past the end through operator[] grows the string to index 4, fills the gap with 0
	// units and moves the terminator to index 5. A later += appends after 'z'.
	s[4] = 'z';
	EXPECT_EQ(UnitsOf(s), (Units{'a', 'b', 0, 0, 'z'}));
	EXPECT_EQ(s.c_str()[5], 0);
	s[1] = 'B';
	EXPECT_EQ(s.at(1), 'B');
	s += "c";
	EXPECT_EQ(s.getSize(), 6u);
	EXPECT_EQ(s.at(5), 'c');
}

TEST(CUniString, SearchAndCompare)
{
	// The text is 11 units long, é being one unit. FindMatch returns a unit index or -1. An empty
	// part is found at the start position, and a start equal to the size finds nothing.
	const base::CUniString text("h\xC3\xA9llo h\xC3\xA9llo");  // "héllo héllo"
	struct
	{
		const char* part;
		uint32_t start;
		int found;
	} finds[] = {
		{"llo", 0, 2}, {"llo", 3, 8}, {"llo", 9, -1}, {"h\xC3\xA9", 1, 6}, {"", 4, 4},
		{"héllo héllo!", 0, -1}, {"x", 0, -1}, {"o", 11, -1}, {"o", 10, 10},
	};
	for (const auto& f : finds)
		EXPECT_EQ(text.FindMatch(base::CUniString(f.part), f.start), f.found) << f.part << " " << f.start;

	struct
	{
		uint32_t begin;
		const char* part;
		int result;
	} parts[] = {
		{0, "h\xC3\xA9", 1}, {1, "\xC3\xA9ll", 1}, {1, "\xC3", 1},  // the 8-bit form compares bytes
		{2, "llo", 1},       {2, "lo", 0},         {11, "", 1},    {10, "o", 1}, {10, "oo", 0},
	};
	for (const auto& p : parts) {
		EXPECT_EQ(text.CheckPart(p.begin, p.part), p.result) << p.begin << " " << p.part;
		EXPECT_EQ(text.CheckPart(p.begin, base::CString(p.part)), p.result) << p.begin << " " << p.part;
	}
	EXPECT_EQ(text.CheckPart(1, base::CUniString("\xC3\xA9l")), 1);
	EXPECT_EQ(text.CheckPart(1, base::CUniString("\xC3\xA9x")), 0);
	EXPECT_EQ(text.CheckPart(10, base::CUniString("oo")), 0);
	{
		// Any begin past the size raises the assert with the message below and returns 0, for both
		// the 8-bit and the unit form.
		CAssertWatch watch;
		EXPECT_EQ(text.CheckPart(12, "o"), 0);
		EXPECT_EQ(text.CheckPart(12, base::CUniString()), 0);
		EXPECT_EQ(watch.Raised(), 2u);
		EXPECT_EQ(watch.Last(), "CUniString::CheckPart() Begin is greater than size!");
	}

	EXPECT_TRUE(text.Contains(0xE9));
	EXPECT_FALSE(text.Contains('z'));
	EXPECT_FALSE(text.Contains(0));  // the terminator is not text

	struct
	{
		const char* other;
		int equal;
	} compares[] = {
		{"h\xC3\xA9llo h\xC3\xA9llo", 1}, {"h\xC3\xA9llo", 0}, {"h\xC3\xA9llo h\xC3\xA9llo!", 0},
		{"hello hello", 0}, {"", 0},
	};
	for (const auto& c : compares) {
		EXPECT_EQ(text == c.other, c.equal) << c.other;
		EXPECT_EQ(text == base::CString(c.other), c.equal) << c.other;
		EXPECT_EQ(text == base::CUniString(c.other), c.equal) << c.other;
	}
}

TEST(CUniString, ArrayConversions)
{
	const Units units{'a', 0xE9, 0x4E2D, 0, 'z'};
	// Bytes per unit: 'a' 1 + 0xE9 2 + 0x4E2D 3 = 6. The 0 unit ends the count, so 'z' adds
	// nothing.
	EXPECT_EQ(base::CUniString::UTF8Length(units.data(), 5), 6u);  // stops at the 0 unit
	EXPECT_EQ(base::CUniString::UTF8Length(units.data(), 2), 3u);

	struct
	{
		uint32_t n, outLength;
		const char* out;
	} rows[] = {
		{5, 6, "a\xC3\xA9\xE4\xB8\xAD"},
		{2, 6, "a\xC3\xA9"},
		{5, 4, "a\xC3\xA9"},  // the third character would not fit
		{5, 2, "a"},
		{5, 0, ""},
	};
	for (const auto& r : rows) {
		char out[16];
		memset(out, 'x', sizeof out);
		base::CUniString::UTF8FromUCS2(units.data(), r.n, out, r.outLength);
		EXPECT_STREQ(out, r.out) << r.n << " " << r.outLength;
		EXPECT_EQ(out[r.outLength + 1], 'x');
	}
}
