/*
 * Tests CString and CKeyString table by table: the capacity growth rule, null against empty, and
 * assignment in place or into a new buffer. Further tests cover construction from parts and
 * numbers, editing, searching, comparison and hashing, number and bool parsing, and printf-style
 * and %1-style formatting. The rest cover the static Trim and Parse helpers, the free functions in
 * base, stream input and output, and case-insensitive keys. Most checks read a string through
 * Text, length and size, where size is the capacity.
 */
#include "base/String.h"

#include "platform/heapwarden/Heapwarden.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

using base::CKeyString;
using base::CString;

// The launchers share CString's layout across the library boundary.
static_assert(!std::is_polymorphic_v<CString>);
static_assert(std::has_virtual_destructor_v<CKeyString>);

namespace {

// Copies length bytes rather than stopping at a zero, so an embedded '\0' counts; a null string
// gives an empty result because its c_str is empty.
std::string Text(const CString& s)
{
	return std::string(s.c_str(), s.length());
}

// --- Growth and capacity ---

struct SGrowthCase
{
	const char* name;
	std::function<CString()> build;
	uint32_t length;
	uint32_t capacity;
};

TEST(StringGrowth, CapacityFollowsTheGrowthRule)
{
	// Appending to a default string leaves 64 spare beyond the length (3 + 64 = 67, 10 + 64 = 74).
	// Construction from text gives exactly the length, and step 8 gives 3 + 8 = 11.
	const SGrowthCase cases[] = {
		{"default + 'abc'", [] { CString s; s.append("abc"); return s; }, 3, 67},
		{"from text", [] { return CString("abc"); }, 3, 3},
		{"from text + one char", [] { CString s("abc"); s += 'd'; return s; }, 4, 68},
		{"default + 10 chars", [] { CString s; s.append("0123456789"); return s; }, 10, 74},
		{"default + 1000 chars",
		 [] { CString s; s.append(std::string(1000, 'x').c_str()); return s; }, 1000, 1256},
		// One character at a time: the step doubles at lengths 442 and 823.
		{"1000 single chars", [] { CString s; for (int i = 0; i < 1000; ++i) s += 'y'; return s; }, 1000, 1079},
		{"from the empty text", [] { return CString(""); }, 0, 0},
		{"growth step 8", [] { CString s; s.setsizegrowth(8); s.append("abc"); return s; }, 3, 11},
		// A zero step is raised to 1 before doubling instead of looping forever.
		{"growth step 0", [] { CString s; s.setsizegrowth(0); s.append("abcdefgh"); return s; }, 8, 10},
		{"insert into null", [] { CString s; s.insert(0, "ab"); return s; }, 2, 66},
	};
	for (const auto& c : cases) {
		const CString s = c.build();
		EXPECT_EQ(s.length(), c.length) << c.name;
		EXPECT_EQ(s.size(), c.capacity) << c.name;
		EXPECT_EQ(strlen(s.c_str()), c.length) << c.name;
	}
}

TEST(StringGrowth, StepDoublingIsKeptForLaterGrowth)
{
	CString s;
	s.append(std::string(1000, 'x').c_str());  // step now 256
	s.append(std::string(300, 'y').c_str());    // 1300 + 1 >= 1256: grows by 256
	EXPECT_EQ(s.length(), 1300u);
	EXPECT_EQ(s.size(), 1556u);
}

// --- Null and empty ---

TEST(StringNull, NullAndEmptyDiffer)
{
	const CString null;
	const CString fromNullPointer(static_cast<const char*>(nullptr));
	const CString empty("");
	EXPECT_TRUE(null.isnull());
	EXPECT_TRUE(fromNullPointer.isnull());
	EXPECT_FALSE(empty.isnull());
	EXPECT_TRUE(null.empty());
	EXPECT_TRUE(empty.empty());
	EXPECT_STREQ(null.c_str(), "");
	EXPECT_STREQ(static_cast<const char*>(null), "");
	// Null and empty are both empty() and both read as "", yet compare unequal: null matches a
	// null pointer and empty matches "".
	EXPECT_FALSE(null == empty);
	EXPECT_TRUE(null != empty);
	EXPECT_TRUE(null == fromNullPointer);
	EXPECT_TRUE(null == static_cast<const char*>(nullptr));
	EXPECT_FALSE(empty == static_cast<const char*>(nullptr));
	EXPECT_TRUE(empty == "");
	EXPECT_FALSE(null == "");
	EXPECT_EQ(null.size(), 0u);
}

TEST(StringNull, CopyKeepsNullAssignmentGivesEmpty)
{
	const CString null;
	const CString copy(null);
	EXPECT_TRUE(copy.isnull());
	CString assigned;
	// Unlike the copy above, assigning a null string yields a non-null empty one.
	assigned = null;
	EXPECT_FALSE(assigned.isnull());
	EXPECT_TRUE(assigned.empty());
}

// --- Assignment ---

TEST(StringAssign, InPlaceOrNewBuffer)
{
	struct SCase
	{
		const char* name;
		const char* start;  // nullptr: a null string
		const char* text;
		uint32_t n;
		const char* expected;
		uint32_t capacity;
		bool null;
	};
	// Text that fits keeps the old capacity. Longer text gets a new buffer of exactly the count,
	// so a count of 5 for "xy" still sizes the buffer to 5. Null text empties a buffer but leaves
	// a null string null, while empty text makes it non-null with capacity 0.
	const SCase cases[] = {
		{"fits: keeps the buffer", "abcdef", "xy", CString::kWholeText, "xy", 6, false},
		{"too long: new buffer of n", "ab", "wxyz", CString::kWholeText, "wxyz", 4, false},
		{"count cuts", "abcdef", "wxyz", 2, "wx", 6, false},
		{"count cuts, new buffer", nullptr, "wxyz", 2, "wx", 2, false},
		// A count beyond the text stops at its terminator in both paths.
		{"count beyond text, in place", "abcdefgh", "xy", 5, "xy", 8, false},
		{"count beyond text, new buffer", "a", "xy", 5, "xy", 5, false},
		{"null text into a buffer", "abc", nullptr, CString::kWholeText, "", 3, false},
		{"null text into null", nullptr, nullptr, CString::kWholeText, "", 0, true},
		{"empty text into null", nullptr, "", CString::kWholeText, "", 0, false},
	};
	for (const auto& c : cases) {
		CString s(c.start);
		s.assign(c.text, c.n);
		EXPECT_EQ(Text(s), c.expected) << c.name;
		EXPECT_EQ(s.length(), strlen(c.expected)) << c.name;
		EXPECT_EQ(s.size(), c.capacity) << c.name;
		EXPECT_EQ(s.isnull(), c.null) << c.name;
	}
}

TEST(StringAssign, FromItsOwnText)
{
	CString s("hello world");
	// The one-argument substr points into the string's own buffer, so assign reads from the text
	// it is replacing.
	s.assign(s.substr(6));
	EXPECT_EQ(Text(s), "world");
	CString t("abc");
	t.assign(t.c_str() + 1, 100);  // needs a new buffer; the old one is still read
	EXPECT_EQ(Text(t), "bc");
	const CString& same = t;
	t = same;
	EXPECT_EQ(Text(t), "bc");
}

TEST(StringAssign, FreeDetachClear)
{
	CString s("abc");
	s.clear();
	EXPECT_FALSE(s.isnull());
	// clear keeps the buffer and its capacity of 3, and the string stays non-null.
	EXPECT_EQ(s.size(), 3u);
	EXPECT_TRUE(s.empty());

	CString d("xyz");
	char* block = d.detach();
	EXPECT_STREQ(block, "xyz");
	EXPECT_TRUE(d.isnull());
	EXPECT_EQ(d.size(), 0u);
	// detach hands the buffer to the caller, who frees it from the pooled memory, and leaves the
	// string null.
	memory::MemMemory.FreePooled(block);

	CString f("abc");
	f.free();
	EXPECT_TRUE(f.isnull());
	EXPECT_EQ(f.length(), 0u);
	CString n;
	n.clear();
	EXPECT_TRUE(n.isnull());
}

TEST(StringConstruct, PartsAndNumbers)
{
	struct SCase
	{
		CString s;
		const char* expected;
	};
	// The two numbers act as start and end: (1, 4) of "abcdef" gives "bcd", an end past the text
	// stops at it, and an end before the start gives empty. Doubles print with the given number of
	// decimals, so 2.5 with none gives "2".
	const SCase cases[] = {
		{CString("abcdef", 1, 4), "bcd"},
		{CString("abc", 1, 10), "bc"},
		{CString("abc", 2, 1), ""},
		{CString(-5), "-5"},
		{CString(4000000000u), "4000000000"},
		{CString(int64_t(-1234567890123)), "-1234567890123"},
		{CString(3.14159, 2), "3.14"},
		{CString(2.5, 0), "2"},
		{CString(1e20, 1), "100000000000000000000.0"},
	};
	for (const auto& c : cases) {
		EXPECT_EQ(Text(c.s), c.expected);
		// Each of these strings is sized to exactly its length.
		EXPECT_EQ(c.s.size(), c.s.length()) << c.expected;
	}
	EXPECT_TRUE(CString(nullptr, 0, 3).isnull());
}

// --- Editing ---

struct SEditCase
{
	const char* name;
	const char* start;
	std::function<void(CString&)> edit;
	const char* expected;
};

TEST(StringEdit, AppendInsertRemove)
{
	// The separator is added only when the string already has text. remove with count 0, or with a
	// count reaching the end, cuts there; a start past the length is refused, as for insert.
	// substitute resumes after the inserted text, so "a" to "aa" counts 2 rather than looping. An
	// empty pattern replaces the whole text once, and a zero replacement char shortens the length
	// to the first match.
	const SEditCase cases[] = {
		{"append with separator to empty", "", [](CString& s) { s.append("a", CString::kWholeText, ','); }, "a"},
		{"append with separator", "x", [](CString& s) { s.append("a", CString::kWholeText, ','); }, "x,a"},
		{"appendwithseparator", "x", [](CString& s) { s.appendwithseparator("yz", '/'); }, "x/yz"},
		{"append count", "x", [](CString& s) { s.append("abcdef", 3); }, "xabc"},
		{"append null", "x", [](CString& s) { s.append(nullptr); }, "x"},
		{"+= text", "ab", [](CString& s) { s += "cd"; }, "abcd"},
		{"+= null text", "ab", [](CString& s) { s += static_cast<const char*>(nullptr); }, "ab"},
		{"+= string", "ab", [](CString& s) { s += CString("cd"); }, "abcd"},
		{"+= null string", "ab", [](CString& s) { s += CString(); }, "ab"},
		{"+= itself", "abc", [](CString& s) { s += s; }, "abcabc"},
		{"append own tail", "abc", [](CString& s) { s.append(s.c_str() + 1); }, "abcbc"},
		{"insert front", "cd", [](CString& s) { s.insert(0, "ab"); }, "abcd"},
		{"insert middle", "ad", [](CString& s) { s.insert(1, "bc"); }, "abcd"},
		{"insert end", "ab", [](CString& s) { s.insert(2, "cd"); }, "abcd"},
		{"insert count", "ad", [](CString& s) { s.insert(1, "bcxx", 2); }, "abcd"},
		{"insert own text", "abc", [](CString& s) { s.insert(1, s.c_str()); }, "aabcbc"},
		{"insert past the end is refused", "ab", [](CString& s) { s.insert(3, "x"); }, "ab"},
		{"insert negative is refused", "ab", [](CString& s) { s.insert(-1, "x"); }, "ab"},
		{"remove middle", "abcdef", [](CString& s) { s.remove(1, 2); }, "adef"},
		{"remove count 0 cuts", "abcdef", [](CString& s) { s.remove(2, 0); }, "ab"},
		{"remove to the end cuts", "abcdef", [](CString& s) { s.remove(4, 2); }, "abcd"},
		{"remove beyond the end cuts", "abcdef", [](CString& s) { s.remove(4, 10); }, "abcd"},
		{"remove past the end is refused", "ab", [](CString& s) { s.remove(3, 1); }, "ab"},
		{"remove on null", nullptr, [](CString& s) { s.remove(0, 0); }, ""},
		{"remove text", "a-b-c", [](CString& s) { EXPECT_EQ(s.remove("-"), 2); }, "abc"},
		{"substitute text", "a.b.c", [](CString& s) { EXPECT_EQ(s.substitute(".", "::"), 2); }, "a::b::c"},
		{"substitute keeps inserted text", "aXa", [](CString& s) { EXPECT_EQ(s.substitute("a", "aa"), 2); }, "aaXaa"},
		{"substitute none", "abc", [](CString& s) { EXPECT_EQ(s.substitute("x", "y"), 0); }, "abc"},
		{"substitute empty pattern", "abc", [](CString& s) { EXPECT_EQ(s.substitute("", "xy"), 1); }, "xy"},
		{"substitute char", "a.b.c", [](CString& s) { EXPECT_EQ(s.substitute('.', '/'), 2); }, "a/b/c"},
		{"substitute char to 0", "ab.cd", [](CString& s) { EXPECT_EQ(s.substitute('.', 0), 1); }, "ab"},
		{"lower case", "AbC", [](CString& s) { EXPECT_STREQ(s.toLCASE(), "abc"); }, "abc"},
		{"upper case", "AbC", [](CString& s) { EXPECT_STREQ(s.toUCASE(), "ABC"); }, "ABC"},
	};
	for (const auto& c : cases) {
		CString s(c.start);
		c.edit(s);
		EXPECT_EQ(Text(s), c.expected) << c.name;
		// After each edit the length must match strlen, so no edit here leaves a zero inside the
		// text.
		EXPECT_EQ(strlen(s.c_str()), s.length()) << c.name;
	}
}

TEST(StringEdit, ZeroCharacterCountsInLength)
{
	CString s("ab");
	// A zero appended as a character counts in the length, unlike the zero written by substitute.
	s += '\0';
	EXPECT_EQ(s.length(), 3u);
	EXPECT_EQ(Text(s), std::string("ab\0", 3));
}

TEST(StringEdit, Concatenation)
{
	const CString a("ab");
	EXPECT_EQ(Text(a + CString("cd")), "abcd");
	EXPECT_EQ(Text(a + "cd"), "abcd");
	EXPECT_EQ(Text("xy" + a), "xyab");
	// A null left operand adds nothing; the next line checks that the operand stays unchanged.
	EXPECT_EQ(Text(static_cast<const char*>(nullptr) + a), "ab");
	EXPECT_EQ(Text(a), "ab");
}

// --- Searching and parts ---

TEST(StringSearch, FindAndSearch)
{
	const CString s("Hello World, hello");
	struct SCase
	{
		int found;
		int expected;
	};
	// search takes the text, a start and a case flag. It gives -1 for a start at or past the end,
	// a negative start, null text or a null string. find_last_of with a string finds the last
	// occurrence of the whole text: "llo" starts at 15, not at the last 'o' (17). Case matters, so
	// "Hel" matches only at 0.
	const SCase cases[] = {
		{s.search("hello"), 13},
		{s.search("Hello"), 0},
		{s.search("Hello", 1), -1},
		{s.search("hello", 0, false), 0},
		{s.search("WORLD", 0, false), 6},
		{s.search("hello", 1, false), 13},
		{s.search("o", 18), -1},
		{s.search("o", 100), -1},
		{s.search("o", -1), -1},
		{s.search(nullptr), -1},
		{CString().search(""), -1},
		{s.find('o'), 4},
		{s.find('z'), CString::npos},
		{s.find_last_of('o'), 17},
		{s.find_last_of("llo"), 15},
		{s.find_last_of("Hel"), 0},
		{s.find_last_of("xyz"), CString::npos},
		{CString().find('a'), CString::npos},
		{CString().find_last_of('a'), CString::npos},
	};
	for (size_t i = 0; i < std::size(cases); ++i)
		EXPECT_EQ(cases[i].found, cases[i].expected) << "row " << i;

	EXPECT_TRUE(s.contains("World"));
	EXPECT_FALSE(s.contains("world"));
	EXPECT_TRUE(s.contains(','));
	EXPECT_FALSE(s.contains('z'));
	EXPECT_FALSE(CString().contains('a'));
	// The terminator is not content: an empty string does not contain '\0'.
	EXPECT_FALSE(CString("").contains('\0'));
}

TEST(StringSearch, Substr)
{
	const CString s("abcdef");
	// With a count, the result lies in one shared buffer that the next call overwrites. The
	// one-argument form points into the string and gives null at or past the end, for a negative
	// start and for a null string.
	EXPECT_STREQ(s.substr(2, 100), "cdef");
	EXPECT_STREQ(s.substr(6, 1), "");
	EXPECT_STREQ(s.substr(1, 2), "bc");
	EXPECT_STREQ(s.substr(1, 0), "");
	EXPECT_STREQ(s.substr(-1, 3), "");
	const char* first = s.substr(0, 3);
	s.substr(3, 3);
	EXPECT_STREQ(first, "def");  // the next call overwrites the result

	EXPECT_STREQ(s.substr(3), "def");
	EXPECT_EQ(s.substr(3), s.c_str() + 3);
	EXPECT_EQ(s.substr(6), nullptr);
	EXPECT_EQ(s.substr(-1), nullptr);
	EXPECT_EQ(CString().substr(0), nullptr);
}

TEST(StringSearch, SplitOnFirstAndBeforeFirst)
{
	struct SCase
	{
		const char* text;
		const char* before;
		const char* after;
		const char* beforeFirst;
	};
	// Without a separator, before becomes empty and after takes the whole text; getBeforeFirst
	// then gives empty.
	const SCase cases[] = {
		{"key=value", "key", "value", "key"},
		{"key", "", "key", ""},
		{"key=", "key", "", "key"},
		{"=value", "", "value", ""},
		{"a=b=c", "a", "b=c", "a"},
	};
	for (const auto& c : cases) {
		const CString s(c.text);
		CString before("old"), after("old");
		s.splitOnFirst('=', before, after);
		EXPECT_EQ(Text(before), c.before) << c.text;
		EXPECT_EQ(Text(after), c.after) << c.text;
		EXPECT_EQ(Text(s.getBeforeFirst('=')), c.beforeFirst) << c.text;
	}
	// The parts may be the string itself.
	CString s("name=rest");
	CString name;
	// after may be the string being split, which then holds only the rest.
	s.splitOnFirst('=', name, s);
	EXPECT_EQ(Text(name), "name");
	EXPECT_EQ(Text(s), "rest");
}

TEST(StringSearch, CopyToBuffer)
{
	char buffer[8];
	memset(buffer, 'z', sizeof(buffer));
	// copy writes "abc" and pads with zeros up to 5 bytes, leaving the byte after them untouched.
	CString("abc").copy(buffer, 5);
	EXPECT_EQ(std::string(buffer, 5), std::string("abc\0\0", 5));
	EXPECT_EQ(buffer[5], 'z');
}

// --- Comparison and hashing ---

TEST(StringCompare, OrderAndCase)
{
	const CString a("a"), b("b"), high("\x80"), null, empty("");
	EXPECT_TRUE(a < b);
	EXPECT_TRUE(b > a);
	EXPECT_TRUE(a <= a);
	EXPECT_TRUE(a >= a);
	EXPECT_TRUE(a < high);  // bytes compare unsigned
	// Null orders below "a" and level with "" under <, <= and >=, though == tells them apart.
	EXPECT_TRUE(null < a);
	EXPECT_FALSE(null < empty);
	EXPECT_TRUE(null <= empty && null >= empty);
	EXPECT_TRUE(CString("abc") == "abc");
	EXPECT_TRUE("abc" == CString("abc"));
	EXPECT_TRUE(CString("abc") != "ABC");

	struct SCase
	{
		const char* left;
		const char* right;
		int compare;
		bool equal;
	};
	// compareIgnoreCase gives 0 for two nulls and a positive result whenever only one side is
	// null, whichever side that is; "" and null differ.
	const SCase cases[] = {
		{"Hello", "hELLO", 0, true},
		{"abc", "abd", -1, false},
		{nullptr, nullptr, 0, true},
		{nullptr, "a", 1, false},
		{"a", nullptr, 1, false},
		{"", nullptr, 1, false},
	};
	for (const auto& c : cases) {
		const CString s(c.left);
		const int r = s.compareIgnoreCase(c.right);
		EXPECT_EQ((r > 0) - (r < 0), c.compare) << (c.left ? c.left : "null");
		EXPECT_EQ(s.isCaseInsensitiveEqualTo(c.right), c.equal) << (c.left ? c.left : "null");
	}
}

TEST(StringCompare, Hash)
{
	// The hash runs h = h * 31 + byte: ((97 * 31) + 98) * 31 + 99 = 96354. Bytes are unsigned, so
	// "\xff" gives 255, and null or empty text gives 0.
	EXPECT_EQ(CString("abc").hash(), 96354u);
	EXPECT_EQ(CString::hash("abc"), 96354u);
	EXPECT_EQ(CString().hash(), 0u);
	EXPECT_EQ(CString("").hash(), 0u);
	EXPECT_EQ(CString::hash(nullptr), 0u);
	EXPECT_EQ(CString("\xff").hash(), 255u);
}

// --- Conversion ---

TEST(StringConvert, Numbers)
{
	struct SIntCase
	{
		const char* text;
		int value;
		bool ok;
	};
	// toInteger stops at the first non-digit but then reports failure, so "12ab" gives 12 with ok
	// false. Leading blanks are skipped, trailing ones fail, and out-of-range values clamp to
	// INT_MAX or INT_MIN with ok true.
	const SIntCase ints[] = {
		{"12ab", 12, false}, {"42", 42, true},        {"-7", -7, true},
		{"", 0, false},      {nullptr, 0, false},     {"x", 0, false},
		{" 5", 5, true},     {"5 ", 5, false},        {"99999999999", INT_MAX, true},
		{"-99999999999", INT_MIN, true},
	};
	for (const auto& c : ints) {
		// ok starts as the opposite of the expected flag, so the check sees that it was written.
		bool ok = !c.ok;
		EXPECT_EQ(CString::toInteger(c.text, &ok), c.value) << (c.text ? c.text : "null");
		EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "null");
		EXPECT_EQ(CString(c.text).toInteger(), c.value);
	}

	struct SFloatCase
	{
		const char* text;
		float value;
		bool ok;
	};
	// toFloat, unlike toInteger, accepts trailing text: "1.5x" gives 1.5 with ok true.
	const SFloatCase floats[] = {
		{"1.5x", 1.5f, true}, {"-2.25", -2.25f, true}, {"", 0.0f, false}, {nullptr, 0.0f, false}, {"abc", 0.0f, false},
	};
	for (const auto& c : floats) {
		bool ok = !c.ok;
		EXPECT_FLOAT_EQ(CString(c.text).toFloat(&ok), c.value) << (c.text ? c.text : "null");
		EXPECT_EQ(ok, c.ok) << (c.text ? c.text : "null");
	}

	EXPECT_TRUE(CString::toBool("TRUE"));
	EXPECT_TRUE(CString("True").toBool());
	// Only "true", in any case, counts as true; "1" does not. value reads the leading number.
	EXPECT_FALSE(CString("1").toBool());
	EXPECT_FALSE(CString().toBool());
	EXPECT_FALSE(CString::toBool(nullptr));
	EXPECT_EQ(CString("17 apples").value(), 17);
	EXPECT_EQ(CString().value(), 0);
}

// --- Formatting ---

const char* VFormat(CString& s, const char* fmt, ...)
{
	// Forwards the variable arguments so that vformat is exercised with a real va_list.
	va_list args;
	va_start(args, fmt);
	const char* r = s.vformat(fmt, args);
	va_end(args);
	return r;
}

TEST(StringFormat, PrintfAndCut)
{
	CString s;
	EXPECT_STREQ(s.format("%d-%s-%.1f", 7, "x", 2.5), "7-x-2.5");
	EXPECT_EQ(Text(s), "7-x-2.5");
	EXPECT_STREQ(VFormat(s, "<%5d>", 42), "<   42>");

	const std::string big(3000, 'q');
	s.format("%s", big.c_str());
	// Output is cut at 2047 characters, by format and vformat alike, even when the text is exactly
	// that long.
	EXPECT_EQ(s.length(), 2047u);
	EXPECT_EQ(Text(s), big.substr(0, 2047));
	VFormat(s, "%s", big.c_str());
	EXPECT_EQ(s.length(), 2047u);
	s.format("%s", std::string(2047, 'r').c_str());
	EXPECT_EQ(s.length(), 2047u);

	CString own("abc");
	// The arguments point into the string being formatted, and the result still reads them intact.
	own.format("%s+%s", own.c_str(), own.c_str());
	EXPECT_EQ(Text(own), "abc+abc");
}

TEST(StringFormat, MessageInserts)
{
	struct SCase
	{
		const char* fmt;
		const char* expected;
	};
	const char* a = "alpha";
	const char* b = "beta";
	// %1 and %2 insert arguments, %% gives % and %n a newline. An unknown sequence, a trailing %
	// or %0 gives an empty result, which stays non-null.
	const SCase cases[] = {
		{"%1 and %2", "alpha and beta"},
		{"%2 before %1", "beta before alpha"},
		{"%1%1", "alphaalpha"},
		{"100%% sure%nnext", "100% sure\nnext"},
		{"plain", "plain"},
		{"", ""},
		{"bad %x sequence", ""},
		{"trailing %", ""},
		{"zero %0", ""},
	};
	for (const auto& c : cases) {
		CString s("previous");
		EXPECT_STREQ(s.formatMessage(c.fmt, a, b), c.expected) << c.fmt;
		EXPECT_FALSE(s.isnull()) << c.fmt;
	}

	CString s;
	// %10 reads as the tenth argument, not as %1 followed by 0. A null argument inserts nothing,
	// and a null format gives empty.
	s.formatMessage("%10|%1", "1", "2", "3", "4", "5", "6", "7", "8", "9", "ten");
	EXPECT_EQ(Text(s), "ten|1");
	s.formatMessage("[%1]", static_cast<const char*>(nullptr));
	EXPECT_EQ(Text(s), "[]");
	s.formatMessage(nullptr);
	EXPECT_EQ(Text(s), "");
}

// --- Static text operations ---

TEST(StringStatic, Trim)
{
	struct SCase
	{
		const char* text;
		const char* characters;
		bool utf8;
		const char* expected;
	};
	// Without a character set, Trim strips whitespace, and with utf8 off it also strips the bytes
	// of a multibyte letter, as in "caf". With utf8 on, a complete sequence stays and a stray \xff
	// goes. The result points into the buffer.
	const SCase cases[] = {
		{"  abc \t\n", nullptr, false, "abc"},
		{"abc", nullptr, false, "abc"},
		{"   ", nullptr, false, ""},
		{"", nullptr, false, ""},
		{"a", nullptr, false, "a"},
		{"a  ", nullptr, false, "a"},
		{"--abc-", "-", false, "abc"},
		{"x-abc-x", "-x", false, "abc"},
		{"caf\xc3\xa9", nullptr, true, "caf\xc3\xa9"},
		{"caf\xc3\xa9", nullptr, false, "caf"},
		{"\xc3\xa9t\xc3\xa9", nullptr, true, "\xc3\xa9t\xc3\xa9"},
		{"\xe2\x82\xac", nullptr, true, "\xe2\x82\xac"},
		{"\xe2\x82 ab", nullptr, true, "\x82 ab"},  // incomplete lead byte is blank
		{"ab\xff", nullptr, true, "ab"},
	};
	for (const auto& c : cases) {
		std::string buffer(c.text);
		char* first = CString::Trim(buffer.data(), c.characters, c.utf8);
		EXPECT_STREQ(first, c.expected) << c.text;
		EXPECT_GE(first, buffer.data());
		EXPECT_LE(first, buffer.data() + buffer.size());
	}
	EXPECT_EQ(CString::Trim(nullptr), nullptr);
	char blanks[] = "  ";
	// A buffer of blanks only trims to its own start.
	EXPECT_EQ(CString::Trim(blanks), blanks);
}

TEST(StringStatic, Parse)
{
	struct SCase
	{
		const char* line;
		int maximum;
		char separator;
		std::vector<std::string> parts;
	};
	// Quotes keep separators inside one part and stay in it. Repeated separators collapse, blanks
	// around a separator are trimmed, a trailing separator gives a last empty part, and an empty
	// line gives one empty part. Parse writes into the line and stops at maximum parts.
	const SCase cases[] = {
		{"one \"two three\" four", 2, ' ', {"one", "\"two three\""}},
		{"one \"two three\" four", 5, ' ', {"one", "\"two three\"", "four"}},
		{"", 3, ' ', {""}},
		{"a,,b", 4, ',', {"a", "b"}},
		{"a , b ,c", 4, ',', {"a", "b", "c"}},
		{"a,b,", 4, ',', {"a", "b", ""}},
		{"a,b,c", 1, ',', {"a"}},
		{"\"x,y\",z", 3, ',', {"\"x,y\"", "z"}},
	};
	for (const auto& c : cases) {
		std::string line(c.line);
		char* parts[6];
		// Marks every slot so the checks below can see that unused slots up to maximum are set to
		// null.
		for (char*& p : parts)
			p = reinterpret_cast<char*>(1);
		const int count = CString::Parse(line.data(), parts, c.maximum, c.separator);
		ASSERT_EQ(count, static_cast<int>(c.parts.size())) << c.line;
		for (int i = 0; i < count; ++i)
			EXPECT_STREQ(parts[i], c.parts[i].c_str()) << c.line << " part " << i;
		for (int i = count; i < c.maximum; ++i)
			EXPECT_EQ(parts[i], nullptr) << c.line << " part " << i;
	}
	char* parts[1] = {reinterpret_cast<char*>(1)};
	// A null line gives no parts and still nulls the first slot; a maximum of 0 gives none.
	EXPECT_EQ(CString::Parse(nullptr, parts, 1, ' '), 0);
	EXPECT_EQ(parts[0], nullptr);
	EXPECT_EQ(CString::Parse(parts[0], parts, 0, ' '), 0);
}

// --- Free functions ---

TEST(StringFunctions, NumbersToText)
{
	EXPECT_EQ(Text(base::IntToString(-123)), "-123");
	// Hex has eight lowercase digits, and -1 shows its two's-complement bits.
	EXPECT_EQ(Text(base::IntToHex(255)), "000000ff");
	EXPECT_EQ(Text(base::IntToHex(-1)), "ffffffff");
	EXPECT_EQ(Text(base::FloatToString(1.5f, 6, 2)), "  1.50");
	EXPECT_EQ(Text(base::FloatToString(-0.125f, 0, 3)), "-0.125");
	// Width 120 is capped, leaving a text of 99 characters.
	EXPECT_EQ(base::FloatToString(1e30f, 120, 1).length(), 99u);
}

TEST(StringFunctions, CopiesAndCase)
{
	char* copy = base::StrNew(CString("abc"));
	EXPECT_STREQ(copy, "abc");
	base::StrDispose(copy);
	char* empty = base::StrNew(CString());
	EXPECT_STREQ(empty, "");
	base::StrDispose(empty);
	base::StrDispose(nullptr);

	EXPECT_EQ(Text(base::StrUpper(CString("aBc1"))), "ABC1");
	EXPECT_EQ(Text(base::StrLower(CString("aBc1"))), "abc1");
	CString s("MiXeD");
	base::strLower(s);
	EXPECT_EQ(Text(s), "mixed");

	struct SCase
	{
		int size;
		bool nullDestination;
		int result;
		const char* copied;
	};
	// StrStringCopy copies at most size - 1 characters and returns how many it copied: size 3
	// gives "he" and 2. Size 0 gives -1, and a null destination returns 6, the length plus the
	// terminator.
	const SCase cases[] = {
		{0, false, -1, nullptr}, {10, true, 6, nullptr}, {10, false, 5, "hello"},
		{3, false, 2, "he"},     {1, false, 0, ""},      {6, false, 5, "hello"},
	};
	for (const auto& c : cases) {
		char buffer[16];
		memset(buffer, 'z', sizeof(buffer));
		EXPECT_EQ(base::StrStringCopy(c.nullDestination ? nullptr : buffer, CString("hello"), c.size), c.result)
			<< c.size;
		if (c.copied) {
			EXPECT_STREQ(buffer, c.copied) << c.size;
		}
	}
}

TEST(StringFunctions, TrimCopiesAndInPlace)
{
	struct SCase
	{
		const char* text;
		const char* trimmed;  // below 33
		const char* blanks;   // blanks only
	};
	// StrTrim strips bytes below 33 by default, so tabs, newlines and also \xe9 go, while the
	// blanks-only form strips spaces alone. The in-place strTrim with false matches that
	// blanks-only form.
	const SCase cases[] = {
		{"  a b  ", "a b", "a b"},
		{"\t a \n", "a", "\t a \n"},
		{"a  ", "a", "a"},
		{"a ", "a", "a"},
		{" a", "a", "a"},
		{"   ", "", ""},
		{"", "", ""},
		{"x\xe9", "x", "x\xe9"},
	};
	for (const auto& c : cases) {
		const CString s(c.text);
		EXPECT_EQ(Text(base::StrTrim(s)), c.trimmed) << '"' << c.text << '"';
		EXPECT_EQ(Text(base::StrTrim(s, true)), c.blanks) << '"' << c.text << '"';
		CString inPlace(c.text);
		base::strTrim(inPlace, false);
		EXPECT_EQ(Text(inPlace), c.blanks) << '"' << c.text << '"';
	}
	CString null;
	base::strTrim(null, true);
	// A null string stays null after an in-place trim.
	EXPECT_TRUE(null.isnull());
	EXPECT_TRUE(base::StrTrim(CString()).empty());
}

TEST(StringFunctions, ParseTokens)
{
	struct SCase
	{
		const char* text;
		bool skip;
		const char* token;
		const char* rest;
	};
	// StrParse takes the first token out of text and returns it, skipping leading delimiters. With
	// skip on, it also drops the delimiters after the token, giving "two" rather than " two".
	const SCase cases[] = {
		{"  one two", true, "one", "two"},
		{"  one two", false, "one", " two"},
		{"one", true, "one", ""},
		{";;", true, "", ""},
		{"", true, "", ""},
		{"a;b", true, "a", "b"},
	};
	const CString delimiters(" ;");
	for (const auto& c : cases) {
		CString text(c.text);
		EXPECT_EQ(Text(base::StrParse(text, delimiters, c.skip)), c.token) << c.text;
		EXPECT_EQ(Text(text), c.rest) << c.text;
	}
	CString null;
	EXPECT_TRUE(base::StrParse(null, delimiters, true).empty());
	EXPECT_TRUE(null.isnull());
}

TEST(StringFunctions, ParseCommandLine)
{
	struct SCase
	{
		const char* text;
		bool skip;
		bool result;
		const char* token;
		const char* rest;
	};
	// Quotes group text that contains spaces and are dropped from the token, even in mid-word: a"b
	// c"d gives "ab cd". Only empty input returns false, leaving the token as it was; blanks alone
	// return true with an empty token.
	const SCase cases[] = {
		{"run \"C:\\My Files\\x\" -q", true, true, "run", "\"C:\\My Files\\x\" -q"},
		{"\"C:\\My Files\\x\" -q", true, true, "C:\\My Files\\x", "-q"},
		{"  -q  -v", false, true, "-q", "  -v"},
		{"a\"b c\"d e", true, true, "ab cd", "e"},
		{"   ", true, true, "", ""},
		{"", true, false, "old", ""},
	};
	const CString delimiters(" ");
	for (const auto& c : cases) {
		CString text(c.text);
		CString token("old");
		EXPECT_EQ(base::StrParseCommandLine(text, delimiters, c.skip, token), c.result) << c.text;
		EXPECT_EQ(Text(token), c.token) << c.text;
		EXPECT_EQ(Text(text), c.rest) << c.text;
	}
}

TEST(StringFunctions, Streams)
{
	std::istringstream in("ab\x01" "c\xc3\xa9\r\nsecond\nlast");
	// Reading a line drops the control byte, the non-ASCII bytes and the carriage return, so the
	// first line gives "abc".
	CString line;
	in >> line;
	EXPECT_EQ(Text(line), "abc");
	in >> line;
	EXPECT_EQ(Text(line), "second");
	in >> line;
	EXPECT_EQ(Text(line), "last");

	std::ostringstream out;
	CString zero("x");
	zero += '\0';
	zero += 'y';
	// Output writes length bytes, the embedded zero included, and a null string writes nothing.
	out << CString("ab") << zero << CString();
	EXPECT_EQ(out.str(), std::string("abx\0y", 5));
}

// --- Keys ---

TEST(StringKey, OrderIgnoresCase)
{
	std::map<CKeyString, int> map;
	map[CKeyString("Texture")] = 1;
	map[CKeyString("TEXTURE")] = 2;
	map[CKeyString("model")] = 3;
	// Keys compare without case, so "TEXTURE" replaced the value of "Texture" while the first
	// spelling stays as the key.
	ASSERT_EQ(map.size(), 2u);
	EXPECT_EQ(map.begin()->first, "model");  // "model" < "Texture" without case
	EXPECT_EQ(map[CKeyString("texture")], 2);
	EXPECT_EQ(Text(map.rbegin()->first), "Texture");  // the first spelling stays

	const CKeyString null;
	// As keys, null and "" are equivalent, unlike under CString's ==.
	EXPECT_FALSE(null < CKeyString(""));
	EXPECT_FALSE(CKeyString("") < null);
	EXPECT_TRUE(null < CKeyString("a"));
}

TEST(StringKey, CopyAndAssign)
{
	const CKeyString null;
	const CKeyString copy(null);
	// Unlike a CString copy, a copy of a null key is empty but not null.
	EXPECT_FALSE(copy.isnull());
	EXPECT_TRUE(copy.empty());

	CKeyString key;
	key = "Name";
	EXPECT_EQ(Text(key), "Name");
	CKeyString other("x");
	other = key;
	EXPECT_EQ(Text(other), "Name");
}

TEST(StringKey, HashIgnoresCaseAndStopsAfter65Characters)
{
	const base::CStringHashFunctionObject hash(16);
	EXPECT_EQ(hash(CKeyString("Texture")), hash(CKeyString("tEXTURE")));
	EXPECT_EQ(hash(CKeyString()), 0u);
	EXPECT_EQ(hash(CKeyString("")), 0u);

	const std::string prefix(65, 'k');
	// Only the first 65 characters are hashed, so texts that differ only after them hash alike.
	EXPECT_EQ(hash(CKeyString((prefix + "a").c_str())), hash(CKeyString((prefix + "zzz").c_str())));

	// The 65th character still counts.
	const std::string shorter(64, 'k');
	EXPECT_NE(base::HashStringNoCase((shorter + "a").c_str(), 0xFFFFFFFFu, 64),
	          base::HashStringNoCase((shorter + "b").c_str(), 0xFFFFFFFFu, 64));
	// With a limit of 0, "ab" and "abc" hash alike.
	EXPECT_EQ(base::HashStringNoCase("ab", 1000, 0), base::HashStringNoCase("abc", 1000, 0));
	// A single letter hashes to its code with bit 0x20 set, so 'a' gives 97.
	EXPECT_EQ(base::HashStringNoCase("a", 0xFFFFFFFFu, 64), 'a' | 0x20u);

	// Whatever the name, the result stays below the bucket count.
	for (uint32_t buckets : {1u, 7u, 16u})
		for (const char* name : {"a", "Model", "some\\long\\path\\name.xml"})
			EXPECT_LT(base::CStringHashFunctionObject(buckets)(CKeyString(name)), buckets);
	// No buckets: no division by zero.
	EXPECT_EQ(base::HashStringNoCase("A", 0, 64), 'a' | 0x20u);
}

}  // namespace
