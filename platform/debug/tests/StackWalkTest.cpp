/*
 * Checks base::LogStackWalk: entry 0 names the function that called it with file and line, entry 1
 * names that function's caller, and no entry past count is touched.
 */
#include "platform/debug/StackWalk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Kept out of line so WalkHere is its own frame, entry 0.
__attribute__((noinline)) int WalkHere(base::SCallStack* entries, int count)
{
	base::LogStackWalk(entries, count);
	// The line of the call above, which entry 0 must report.
	const int line = __LINE__ - 1;
	asm volatile("" ::: "memory");  // keeps the call from becoming a tail call
	return line;
}

}  // namespace

TEST(StackWalk, NamesTheCallingFunctionWithFileAndLine)
{
	base::InitStackWalk();
	base::SCallStack entries[8];
	// Cleared, so entries that were not filled read as empty strings.
	for (auto& e : entries) {
		e.Function[0] = 0;
		e.File[0] = 0;
		e.Line = 0;
	}
	const int line = WalkHere(entries, 8);
	EXPECT_NE(std::string(entries[0].Function).find("WalkHere"), std::string::npos) << entries[0].Function;
	EXPECT_NE(std::string(entries[0].File).find("StackWalkTest.cpp"), std::string::npos) << entries[0].File;
	EXPECT_EQ(entries[0].Line, line);
	EXPECT_NE(std::string(entries[1].Function).find("StackWalk_NamesTheCallingFunctionWithFileAndLine_Test::TestBody"),
	          std::string::npos) << entries[1].Function;
	base::ShutDownStackWalk();
}

TEST(StackWalk, KeepsWithinTheGivenCount)
{
	base::SCallStack entries[3];
	memset(entries, 0, sizeof entries);
	// Entry 2 lies past count 2 and must keep its 'x'.
	entries[2].Function[0] = 'x';
	entries[2].Function[1] = 0;
	base::LogStackWalk(entries, 2);
	EXPECT_NE(entries[0].Function[0], 0);
	EXPECT_STREQ(entries[2].Function, "x");
	for (const auto& e : entries) {
		EXPECT_LT(strlen(e.Function), sizeof e.Function);
		EXPECT_LT(strlen(e.File), sizeof e.File);
	}
}
