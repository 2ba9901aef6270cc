/*
 * Checks base::CVariant, which holds nothing, an int, unsigned, 64-bit int, float, double, string
 * or four-float quad, and how it converts between them. A table drives the five number conversions
 * and the text forms, with CAssertWatch counting assertions for strings that hold no number.
 * Further tests pin the out-of-range integer result, the process-wide float print precision, the
 * quad rules, isConvertibleTo, and how long text from the const char* conversion stays valid.
 */
#include "base/Variant.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using base::CString;
using base::CVariant;

namespace {

// FromDouble(3.9f) widens 3.9f and rounds it back, so the expected double is the float's own
// value, not 3.9.
float FromDouble(double d) { return static_cast<float>(d); }

}  // namespace

TEST(Variant, ConversionTable)
{
	// One row per stored value: its five number results, its text, and how many assertions those
	// five conversions raise.
	struct SRow
	{
		const char* what;
		CVariant value;
		int i;
		unsigned u;
		int64_t i64;
		float f;
		double d;
		const char* text;  // null: a null string
		unsigned asserts;  // raised over the five number conversions
	} rows[] = {
		{"empty", CVariant(), 0, 0, 0, 0.0f, 0.0, nullptr, 0},
		{"int", CVariant(-5), -5, 4294967291u, -5, -5.0f, -5.0, "-5", 0},
		{"unsigned", CVariant(4000000000u), -294967296, 4000000000u, 4000000000, 4e9f, 4e9, "4000000000", 0},
		{"int64 keeps its low 32 bits", CVariant(int64_t{0x100000005}), 5, 5u, 0x100000005, 4294967301.0f,
		 4294967301.0, "4294967301", 0},
		{"float truncates", CVariant(3.9f), 3, 3u, 3, 3.9f, FromDouble(3.9f), "3.9000", 0},
		{"negative float truncates", CVariant(-3.9f), -3, 0xFFFFFFFDu, -3, -3.9f, FromDouble(-3.9f), "-3.9000", 0},
		{"double truncates", CVariant(3.9), 3, 3u, 3, 3.9f, 3.9, "3.9000", 0},
		{"negative double truncates", CVariant(-3.9), -3, 0xFFFFFFFDu, -3, -3.9f, -3.9, "-3.9000", 0},
		// Beyond the int range a double keeps its low 32 bits through __int64.
		{"double beyond int", CVariant(3e9), -1294967296, 3000000000u, 3000000000, 3e9f, 3e9, "3000000000.0000", 0},
		// Large values convert straight, not through float or a 32-bit int.
		{"double above float precision", CVariant(16777217.0), 16777217, 16777217u, 16777217, 16777216.0f,
		 16777217.0, "16777217.0000", 0},
		{"double far beyond int", CVariant(1e15 + 1), -1530494975, 2764472321u, 1000000000000001, 1e15f, 1e15 + 1,
		 "1000000000000001.0000", 0},
		{"float beyond int", CVariant(1e10f), 1410065408, 1410065408u, 10000000000, 1e10f, 1e10,
		 "10000000000.0000", 0},
		{"string parses its start", CVariant("12abc"), 12, 12u, 12, 12.0f, 12.0, "12abc", 0},
		{"string parses a float in float precision", CVariant("0.1"), 0, 0u, 0, 0.1f, FromDouble(0.1f), "0.1", 0},
		{"negative string", CVariant("-3.75"), -3, 4294967293u, -3, -3.75f, -3.75, "-3.75", 0},
		{"string without a number", CVariant("abc"), 0, 0u, 0, 0.0f, 0.0, "abc", 5},
		{"null string", CVariant(static_cast<const char*>(nullptr)), 0, 0u, 0, 0.0f, 0.0, nullptr, 5},
	};
	// E.g. unsigned 4000000000 as int wraps to 4000000000 - 2^32 = -294967296, int -5 as unsigned
	// to 2^32 - 5 = 4294967291, and 1e10f as int keeps 10000000000 - 2 * 2^32 = 1410065408; floats
	// and doubles print with 4 decimals.
	for (const SRow& row : rows) {
		SCOPED_TRACE(row.what);
		CAssertWatch mark;
		EXPECT_EQ(static_cast<int>(row.value), row.i);
		EXPECT_EQ(static_cast<unsigned>(row.value), row.u);
		EXPECT_EQ(static_cast<int64_t>(row.value), row.i64);
		EXPECT_EQ(static_cast<float>(row.value), row.f);
		EXPECT_EQ(static_cast<double>(row.value), row.d);
		// Only "abc" and the null string raise, once per number conversion, and all five give
		// zero.
		EXPECT_EQ(mark.Raised(), row.asserts);
		if (row.asserts) {
			EXPECT_NE(mark.Last().find("Conversion failed."), std::string::npos);
		}

		// Only the empty variant and the null string give a null CString; the const char*
		// conversion gives "" for them, which EXPECT_STREQ tells apart from null.
		const CString text = row.value;
		EXPECT_EQ(text.isnull(), row.text == nullptr);
		EXPECT_STREQ(static_cast<const char*>(row.value), row.text ? row.text : "");
		EXPECT_STREQ(text.c_str(), row.text ? row.text : "");
	}
}

TEST(Variant, OutOfRangeNumbersGiveTheIndefiniteValue)
{
	// 2^63 as a double is just past INT64_MAX and NaN has no integer, so both land here; -2^63 is
	// INT64_MIN itself. The int result is the low 32 bits of INT64_MIN, which are zero.
	struct { double value; int64_t i64; int i; } rows[] = {
		{1e300, INT64_MIN, 0},
		{-1e300, INT64_MIN, 0},
		{9223372036854775808.0, INT64_MIN, 0},
		{-9223372036854775808.0, INT64_MIN, 0},
		{__builtin_nan(""), INT64_MIN, 0},
	};
	for (const auto& r : rows) {
		EXPECT_EQ(static_cast<int64_t>(CVariant(r.value)), r.i64) << r.value;
		EXPECT_EQ(static_cast<int>(CVariant(r.value)), r.i) << r.value;
		// The float form of each value must give the same 64-bit result.
		EXPECT_EQ(static_cast<int64_t>(CVariant(static_cast<float>(r.value))), r.i64) << r.value;
	}
}

TEST(Variant, PrecisionOfPrintedFloats)
{
	const CVariant f(1.5f), d(2.25);
	// The precision is process-wide; setPrecision returns the value it replaces.
	EXPECT_EQ(CVariant::getPrecision(), 4u);
	EXPECT_STREQ(static_cast<const char*>(f), "1.5000");
	EXPECT_EQ(CVariant::setPrecision(1), 4u);
	EXPECT_STREQ(static_cast<const char*>(f), "1.5");
	const CString text = d;
	EXPECT_STREQ(text.c_str(), "2.2");  // printf rounds the tie to even
	CVariant::setPrecision(0);
	// With 0 decimals -0.75 rounds to -1 and keeps its sign.
	EXPECT_STREQ(static_cast<const char*>(CVariant(-0.75)), "-1");
	// Restoring the default matters because other tests expect four decimals, as in "3.9000"; the
	// returned 0 is the value set just before.
	EXPECT_EQ(CVariant::setPrecision(CVariant::kDefaultPrecision), 0u);
}

TEST(Variant, FloatQuads)
{
	const float values[4] = {1.0f, -2.0f, 3.5f, 4.25f};
	CVariant quad;
	// Assigning a float array stores a separate copy of the four values, so held differs from
	// values but matches them byte for byte.
	quad = values;
	ASSERT_EQ(quad.getType(), CVariant::VAR_FLOATQUAD);
	const float* held = quad;
	ASSERT_NE(held, values);
	EXPECT_EQ(memcmp(held, values, sizeof values), 0);

	CVariant copy(quad);
	// A copied quad gets its own storage as well.
	EXPECT_NE(static_cast<const float*>(copy), held);
	EXPECT_EQ(memcmp(static_cast<const float*>(copy), values, sizeof values), 0);

	// A quad converts to nothing else.
	struct { const char* message; } quadRows[] = {
		{"float quad is not convertible to int."}, {"float quad is not convertible to unsigned."},
		{"float quad is not convertible to __int64."}, {"float quad is not convertible to float."},
		{"float quad is not convertible to double."}, {"float quad is not convertible to CString."},
	};
	int n = 0;
	for (const auto& r : quadRows) {
		CAssertWatch mark;
		// n counts the rows, so case k runs the conversion whose message is quadRows[k]; each
		// returns zero or null.
		switch (n++) {
		case 0: EXPECT_EQ(static_cast<int>(quad), 0); break;
		case 1: EXPECT_EQ(static_cast<unsigned>(quad), 0u); break;
		case 2: EXPECT_EQ(static_cast<int64_t>(quad), 0); break;
		case 3: EXPECT_EQ(static_cast<float>(quad), 0.0f); break;
		case 4: EXPECT_EQ(static_cast<double>(quad), 0.0); break;
		case 5: {
			const CString text = quad;
			EXPECT_TRUE(text.isnull());
			EXPECT_EQ(static_cast<const char*>(quad), nullptr);
			break;
		}
		}
		EXPECT_NE(mark.Last().find(r.message), std::string::npos) << r.message;
	}

	// Nothing else converts to a quad.
	struct { CVariant value; const char* message; } rows[] = {
		{CVariant(), "void is not convertible to float quad."},
		{CVariant(1), "int is not convertible to float quad."},
		{CVariant(1u), "unsigned is not convertible to float quad."},
		{CVariant(int64_t{1}), "__int64 is not convertible to float quad."},
		{CVariant(1.0f), "float is not convertible to float quad."},
		{CVariant(1.0), "double is not convertible to float quad."},
		{CVariant("1"), "string is not convertible to float quad."},
	};
	// Asking any non-quad value for const float* yields null, with a message naming its own type.
	for (const auto& r : rows) {
		CAssertWatch mark;
		EXPECT_EQ(static_cast<const float*>(r.value), nullptr);
		EXPECT_NE(mark.Last().find(r.message), std::string::npos) << r.message;
	}

	// A null float pointer empties the variant rather than storing a quad.
	quad = static_cast<const float*>(nullptr);
	EXPECT_EQ(quad.getType(), CVariant::VAR_EMPTY);
}

TEST(Variant, IsConvertibleTo)
{
	struct
	{
		CVariant value;
		CVariant::EVarType target;
		bool convertible;
	} rows[] = {
		{CVariant("12abc"), CVariant::VAR_INT, true},
		{CVariant("12abc"), CVariant::VAR_DOUBLE, true},
		{CVariant("abc"), CVariant::VAR_INT, false},
		{CVariant("abc"), CVariant::VAR_FLOAT, false},
		{CVariant("abc"), CVariant::VAR_STRING, true},
		{CVariant("1"), CVariant::VAR_FLOATQUAD, false},
		{CVariant("-7"), CVariant::VAR_UNSIGNED, true},  // as sscanf("%u") reads it
		{CVariant("123456789012"), CVariant::VAR_INT64, true},
		{CVariant(1.5), CVariant::VAR_FLOATQUAD, true},  // only strings are examined
		{CVariant(), CVariant::VAR_INT, true},
	};
	// Strings are judged by parsing, so "12abc" passes on its leading number; non-strings answer
	// true for every valid type, even a double to a quad, which the conversion itself refuses.
	for (const auto& r : rows)
		EXPECT_EQ(r.value.isConvertibleTo(r.target), r.convertible) << static_cast<const char*>(r.value);

	// 0, 8 and 100 are not accepted as targets: each raises "Invalid variant type." and returns
	// false.
	for (uint32_t bad : {0u, 8u, 100u}) {
		CAssertWatch mark;
		EXPECT_FALSE(CVariant(1).isConvertibleTo(static_cast<CVariant::EVarType>(bad)));
		EXPECT_NE(mark.Last().find("Invalid variant type."), std::string::npos);
	}
}

TEST(Variant, AssignmentAndCopies)
{
	CVariant v("first");
	CVariant copy(v);
	// The copy of "first" keeps its own string, so reassigning v leaves it unchanged.
	v = 7;
	EXPECT_EQ(v.getType(), CVariant::VAR_INT);
	EXPECT_STREQ(static_cast<const char*>(copy), "first");

	// The text handed out stays until the next conversion to text.
	const char* seven = v;
	EXPECT_STREQ(seven, "7");
	CVariant other(v);  // the cached text is not copied
	EXPECT_STREQ(static_cast<const char*>(other), "7");
	// Converting other filled other's own text, so the pointer from v still reads "7".
	EXPECT_STREQ(seven, "7");

	// A value taken from the variant itself survives the assignment.
	v = static_cast<const char*>(v);
	EXPECT_EQ(v.getType(), CVariant::VAR_STRING);
	EXPECT_STREQ(static_cast<const char*>(v), "7");
	v = static_cast<const char*>(v);
	EXPECT_STREQ(static_cast<const char*>(v), "7");
	const CString name("name");
	v = name;
	const auto& same = v;
	// Self-assignment through a reference keeps the string.
	v = same;
	EXPECT_STREQ(static_cast<const char*>(v), "name");

	struct { CVariant value; CVariant::EVarType type; } rows[] = {
		{CVariant(1), CVariant::VAR_INT}, {CVariant(1u), CVariant::VAR_UNSIGNED},
		{CVariant(int64_t{1}), CVariant::VAR_INT64}, {CVariant(1.0f), CVariant::VAR_FLOAT},
		{CVariant(1.0), CVariant::VAR_DOUBLE}, {CVariant(CString("1")), CVariant::VAR_STRING},
	};
	for (const auto& r : rows) {
		// Assigning another variant takes its type as well as its value, and each of these reads
		// back as int 1.
		v = r.value;
		EXPECT_EQ(v.getType(), r.type);
		EXPECT_EQ(static_cast<int>(v), 1) << r.type;
	}
	// Assigning an empty variant returns v to VAR_EMPTY.
	v = CVariant();
	EXPECT_EQ(v.getType(), CVariant::VAR_EMPTY);
}
