/*
 * Checks how base::CStringTokenizer splits text into tokens. A table of text, delimiter set and
 * returnDelimiters flag is run through countTokens on one tokenizer and drained through
 * hasMoreTokens and nextToken on a second. Separate tests cover calling nextToken without asking
 * first, switching the delimiter set part way through, and copies or assignments that go on from
 * the same position.
 */
#include "base/StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using base::CString;
using base::CStringTokenizer;

namespace {

// Drains t, so t is at its end afterwards; each token is copied into a std::string so whole
// vectors can be compared with the expected ones.
std::vector<std::string> Tokens(CStringTokenizer& t)
{
	std::vector<std::string> out;
	while (t.hasMoreTokens())
		out.emplace_back(t.nextToken().c_str());
	return out;
}

TEST(StringTokenizer, SplitsAtDelimiters)
{
	struct SCase
	{
		const char* text;
		const char* delimiters;
		bool returnDelimiters;
		std::vector<std::string> tokens;
	};
	// Runs of delimiters collapse unless returnDelimiters is set, and then each delimiter byte is
	// its own token: "x.y z" with " ." gives x, ".", y, " ", z. An empty delimiter set leaves the
	// whole text as one token.
	const SCase cases[] = {
		{"a||b", "|", false, {"a", "b"}},
		{"a||b", "|", true, {"a", "|", "|", "b"}},
		{"a b", "", false, {"a b"}},
		{"a b", "", true, {"a b"}},
		{"  set render coll 1 ", " .", false, {"set", "render", "coll", "1"}},
		{"x.y z", " .", false, {"x", "y", "z"}},
		{"x.y z", " .", true, {"x", ".", "y", " ", "z"}},
		{"", " ", false, {}},
		{"   ", " ", false, {}},
		{"abc", " ", false, {"abc"}},
		{"a\xe9" "b", "\xe9", false, {"a", "b"}},  // a delimiter from 0x80 up
		{"a\xe9" "b", "\xe9" "z", false, {"a", "b"}},
	};
	for (const auto& c : cases) {
		// Counting uses its own tokenizer so that draining t below cannot affect the count.
		CStringTokenizer counted(c.text, c.delimiters, c.returnDelimiters);
		EXPECT_EQ(counted.countTokens(), static_cast<int>(c.tokens.size())) << c.text;
		EXPECT_EQ(counted.countTokens(), static_cast<int>(c.tokens.size())) << "count does not move";
		CStringTokenizer t(c.text, c.delimiters, c.returnDelimiters);
		EXPECT_EQ(Tokens(t), c.tokens) << '"' << c.text << "\" / \"" << c.delimiters << '"';
		EXPECT_FALSE(t.hasMoreElements());
		// Past the end, nextToken gives an empty string and the count is zero.
		EXPECT_STREQ(t.nextToken().c_str(), "");
		EXPECT_EQ(t.countTokens(), 0);
	}
}

TEST(StringTokenizer, NextTokenWithoutAsking)
{
	CStringTokenizer t(CString(" one two "), CString(" "));
	EXPECT_STREQ(t.nextToken().c_str(), "one");
	EXPECT_EQ(t.countTokens(), 1);
	EXPECT_STREQ(t.nextToken().c_str(), "two");
	EXPECT_STREQ(t.nextToken().c_str(), "");
	EXPECT_FALSE(t.hasMoreTokens());
}

TEST(StringTokenizer, ChangingTheDelimiters)
{
	CStringTokenizer t("key=a b,c", "=");
	EXPECT_STREQ(t.nextToken().c_str(), "key");
	EXPECT_TRUE(t.hasMoreTokens());  // computes the next position for "="
	// The new set is used from the current position, not from the one
	// computed for the old set.
	EXPECT_STREQ(t.nextToken(CString(", ")).c_str(), "=a");
	// The set passed to nextToken stays in force for later calls: "=a" ended at the space, and "b"
	// now ends at the comma.
	EXPECT_STREQ(t.nextToken().c_str(), "b");
	EXPECT_STREQ(t.nextToken().c_str(), "c");
	EXPECT_FALSE(t.hasMoreTokens());
}

TEST(StringTokenizer, CopiesContinueAtTheSamePlace)
{
	CStringTokenizer t("a b c", " ");
	EXPECT_STREQ(t.nextToken().c_str(), "a");
	// The copy is taken after "a". Draining the copy leaves t where it was, as the last check
	// shows, so each object keeps its own position.
	CStringTokenizer copy(t);
	EXPECT_EQ(Tokens(copy), (std::vector<std::string>{"b", "c"}));
	CStringTokenizer assigned("x", "");
	assigned = t;
	EXPECT_EQ(Tokens(assigned), (std::vector<std::string>{"b", "c"}));
	EXPECT_EQ(Tokens(t), (std::vector<std::string>{"b", "c"}));
}

}  // namespace
