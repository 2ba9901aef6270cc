/*
 * Checks that CFormatter turns a printf-style format and its arguments into text of any length and
 * hands it out as char*, const char* and CString. The first test compares produced and expected
 * text for empty, plain, 63-, 64- and 10002-character results. The second checks that both pointer
 * conversions give the same buffer and that a CString gets the same five characters. The third
 * shows that a null format yields a null pointer and a null CString.
 */
#include "base/Formatter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using base::CFormatter;
using base::CString;

namespace {

TEST(Formatter, FormatsTextsOfAnyLength)
{
	const std::string big(10000, 'w');
	const char* emptyFormat = "";
	struct SCase
	{
		std::string expected;
		std::string produced;
	};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
	// Each produced text is copied into a std::string at once, because the temporary CFormatter
	// and its buffer end with the full expression.
	const SCase cases[] = {
		{"7 apples", static_cast<const char*>(CFormatter("%d %s", 7, "apples"))},
		{"", static_cast<const char*>(CFormatter("%s", ""))},
		{"", static_cast<const char*>(CFormatter(emptyFormat))},
		{"plain", static_cast<const char*>(CFormatter("plain"))},
		// Longer than the format: the buffer doubles until it fits.
		{"<" + big + ">", static_cast<const char*>(CFormatter("<%s>", big.c_str()))},
		{std::string(63, 'z'), static_cast<const char*>(CFormatter("%s", std::string(63, 'z').c_str()))},
		{std::string(64, 'z'), static_cast<const char*>(CFormatter("%s", std::string(64, 'z').c_str()))},
	};
#pragma GCC diagnostic pop
	for (const auto& c : cases)
		EXPECT_EQ(c.produced, c.expected);
}

TEST(Formatter, Conversions)
{
	CFormatter f("%s-%d", "id", 42);
	char* text = f;
	EXPECT_STREQ(text, "id-42");
	const CFormatter& cf = f;
	EXPECT_EQ(static_cast<const char*>(cf), text);
	const CString s = f;
	EXPECT_STREQ(s.c_str(), "id-42");
	EXPECT_EQ(s.size(), 5u);

	const CString direct = CFormatter("%03d", 5);
	EXPECT_STREQ(direct.c_str(), "005");
}

TEST(Formatter, NullFormatGivesNoText)
{
	CFormatter f(nullptr);
	EXPECT_EQ(static_cast<char*>(f), nullptr);
	const CString s = f;
	EXPECT_TRUE(s.isnull());
}

}  // namespace
