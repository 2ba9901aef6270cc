/*
 * Tests that CXMLSectionData converts a key and its text into a CVariant, chosen by the key's
 * first letter, through both the attribute-list form and the plain form. The table kRows drives
 * the main test: each row gives the key, the value or no attribute, the expected description and
 * whether a report is due. CAssertWatch counts raised assertions and keeps the last text, which is
 * compared with the function's format filled in by Report. Describe turns a variant into short
 * text so results compare as strings. The other tests cover failures on a variant that already
 * holds a value, unknown first letters, a null variant and bytes above 0x7F in plain text.
 */
#include "engine/odb/XMLSectionData.h"
#include "engine/odb/tests/OdbTestUtil.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using base::CVariant;

// The expected texts are the functions' own formats; Report fills in key and value, and a missing
// value is written as empty text.
const char* const kXMLReport =
    "CXMLSectionData::ReadXMLKeyValue(const char* pszKey, const char* pszValue): Error in reading key(%s) value(%s)";
const char* const kPlainReport =
    "CXMLSectionData::ReadKeyValue(const char* pszKey, const char* pszValue): Error in reading key(%s) value(%s)";

std::string Report(const char* format, const char* key, const char* value)
{
	// Reports longer than 511 characters are cut by snprintf, and the comparison would then fail.
	char text[512];
	snprintf(text, sizeof text, format, key, value);
	return text;
}

// What a variant holds, as text: "empty", "int 1", "float 3.5", "string x",
// "quad 1 2 3 0".
std::string Describe(const CVariant& v)
{
	char text[128];
	switch (v.getType()) {
	case CVariant::VAR_EMPTY: return "empty";
	case CVariant::VAR_INT: snprintf(text, sizeof text, "int %d", static_cast<int>(v)); return text;
	// The float is widened to double for %g, so 3.5 shows as "float 3.5" and 2 shows as "float 2".
	case CVariant::VAR_FLOAT: snprintf(text, sizeof text, "float %g", static_cast<double>(static_cast<float>(v))); return text;
	case CVariant::VAR_STRING: return std::string("string ") + static_cast<const char*>(v);
	case CVariant::VAR_FLOATQUAD: {
		// The variant gives its four floats through a pointer, so "1 2 3" read as a v key shows as
		// "quad 1 2 3 0".
		const float* q = v;
		snprintf(text, sizeof text, "quad %g %g %g %g", q[0], q[1], q[2], q[3]);
		return text;
	}
	default: return "other";
	}
}

struct SRow
{
	const char* key;
	const char* value;  // null: no such attribute
	const char* result;
	bool reported;
};

// The rows show that b accepts 1, 0, true and FALSE; i rejects trailing text while f keeps the
// leading number of "3.5x"; F and S act as f and s; v needs three numbers and q four, with fewer
// giving an all-zero quad and no report; an empty or missing value is reported for b, i and s but
// not for v.
const SRow kRows[] = {
    {"bFlag", "1", "int 1", false},
    {"bFlag", "true", "int 1", false},
    {"bFlag", "FALSE", "int 0", false},
    {"bFlag", "0", "int 0", false},
    {"bFlag", "yes", "empty", true},
    {"bFlag", nullptr, "empty", true},
    {"iCount", "12", "int 12", false},
    {"iCount", "-7", "int -7", false},
    {"iCount", "12abc", "empty", true},
    {"iCount", "", "empty", true},
    {"fSpeed", "3.5x", "float 3.5", false},
    {"fSpeed", "x3", "empty", true},
    {"FMass", "2", "float 2", false},
    {"fMass", "2", "float 2", false},
    {"vPos", "1 2 3", "quad 1 2 3 0", false},
    {"vPos", "1 2", "quad 0 0 0 0", false},
    {"vPos", nullptr, "quad 0 0 0 0", false},
    {"qColor", "1 2 3 4", "quad 1 2 3 4", false},
    {"qColor", "1 2 3", "quad 0 0 0 0", false},
    {"sName", "tank.x", "string tank.x", false},
    {"SName", "Tank", "string Tank", false},
    {"sName", "", "empty", true},
    {"sName", nullptr, "empty", true},
};

TEST(XMLSectionData, ConvertsByFirstLetter)
{
	for (const SRow& row : kRows) {
		base::TXMLAttributes attributes;
		if (row.value)
			attributes.Set(row.key, base::CUniString(row.value));
		CAssertWatch checks;
		// In every row the call returns the very variant it was given, failures included, so the
		// test deletes it itself.
		CVariant* variant = new CVariant;
		CVariant* result = CXMLSectionData::ReadXMLKeyValue(attributes, row.key, variant, true);
		ASSERT_EQ(result, variant) << row.key << "=" << (row.value ? row.value : "(none)");
		EXPECT_EQ(Describe(*result), row.result) << row.key << "=" << (row.value ? row.value : "(none)");
		EXPECT_EQ(checks.Raised(), row.reported ? 1u : 0u) << row.key << "=" << (row.value ? row.value : "(none)");
		if (row.reported) {
			EXPECT_EQ(checks.Last(), Report(kXMLReport, row.key, row.value ? row.value : ""));
		}
		delete result;

		// The plain form gives the same values and reports with its own text.
		checks.Reset();
		variant = new CVariant;
		// The plain form has no missing attribute, so a row without a value passes empty text and
		// must still give the same result.
		result = CXMLSectionData::ReadKeyValue(row.key, row.value ? row.value : "", variant);
		ASSERT_EQ(result, variant) << row.key;
		EXPECT_EQ(Describe(*result), row.result) << row.key << " (plain)";
		if (row.reported) {
			EXPECT_EQ(checks.Last(), Report(kPlainReport, row.key, row.value ? row.value : ""));
		}
		delete result;
	}
}

TEST(XMLSectionData, FailedConversionKeepsTheHeldValue)
{
	base::TXMLAttributes attributes;
	attributes.Set("bFlag", base::CUniString("yes"));
	// A variant that already holds int 7 keeps it after a failed bool read and after a failed int
	// read.
	CVariant* variant = new CVariant(7);
	EXPECT_EQ(CXMLSectionData::ReadXMLKeyValue(attributes, "bFlag", variant, true), variant);
	EXPECT_EQ(Describe(*variant), "int 7");
	EXPECT_EQ(CXMLSectionData::ReadKeyValue("iCount", "12abc", variant), variant);
	EXPECT_EQ(Describe(*variant), "int 7");
	delete variant;
}

TEST(XMLSectionData, UnknownLetter)
{
	base::TXMLAttributes attributes;
	attributes.Set("Model", base::CUniString("tank.x"));

	// Kept unchanged without deleteOnError, destroyed with it; reported both times.
	CAssertWatch checks;
	CVariant* variant = new CVariant("held");
	EXPECT_EQ(CXMLSectionData::ReadXMLKeyValue(attributes, "Model", variant, false), variant);
	EXPECT_EQ(Describe(*variant), "string held");
	EXPECT_EQ(checks.Last(), Report(kXMLReport, "Model", "tank.x"));
	// For an unknown letter, deleteOnError set makes the call return null; the variant is not
	// deleted here afterwards.
	EXPECT_EQ(CXMLSectionData::ReadXMLKeyValue(attributes, "Model", variant, true), nullptr);
	EXPECT_EQ(checks.Raised(), 2u);

	// A first character that is an unknown letter, a digit or nothing at all is unknown; each call
	// returns null and the report names the key.
	for (const char* key : {"Model", "xValue", "", "1abc"}) {
		checks.Reset();
		EXPECT_EQ(CXMLSectionData::ReadKeyValue(key, "5", new CVariant), nullptr) << key;
		EXPECT_EQ(checks.Last(), Report(kPlainReport, key, "5"));
	}
	checks.Reset();
	// A null key and value are reported as empty texts.
	EXPECT_EQ(CXMLSectionData::ReadKeyValue(nullptr, nullptr, new CVariant), nullptr);
	EXPECT_EQ(checks.Last(), Report(kPlainReport, "", ""));
	checks.Reset();
	EXPECT_EQ(CXMLSectionData::ReadXMLKeyValue(attributes, nullptr, new CVariant, true), nullptr);
	EXPECT_EQ(checks.Raised(), 1u);
}

TEST(XMLSectionData, NullVariantIsReported)
{
	base::TXMLAttributes attributes;
	attributes.Set("iCount", base::CUniString("3"));
	CAssertWatch checks;
	// A null variant gives null and one report per call, so two calls raise two.
	EXPECT_EQ(CXMLSectionData::ReadXMLKeyValue(attributes, "iCount", nullptr, true), nullptr);
	EXPECT_EQ(CXMLSectionData::ReadKeyValue("iCount", "3", nullptr), nullptr);
	EXPECT_EQ(checks.Raised(), 2u);
}

TEST(XMLSectionData, PlainTextIsReadAsASCII)
{
	// Reading stops at the first byte above 0x7F, so only the three leading ASCII letters are
	// kept.
	CVariant* variant = CXMLSectionData::ReadKeyValue("sName", "Caf\xC3\xA9", new CVariant);
	ASSERT_NE(variant, nullptr);
	EXPECT_EQ(Describe(*variant), "string Caf");
	delete variant;

	// Nothing of one call is left for the next.
	variant = CXMLSectionData::ReadKeyValue("sOther", "\xC3\xA9", new CVariant);
	ASSERT_NE(variant, nullptr);
	EXPECT_EQ(Describe(*variant), "empty");
	delete variant;
}

}  // namespace
