#include "platform/os/HexDigit.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(HexDigit, DigitsOfBothCasesAndNothingElse)
{
	const struct { char32_t c; int value; } rows[] = {
		{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
		{'/', -1}, {':', -1}, {'@', -1}, {'G', -1}, {'`', -1}, {'g', -1}, {0, -1},
		{0x0661, -1},   // a digit of another script
		{0x10030, -1},  // a wide character whose low byte is '0'
	};
	for (const auto& r : rows)
		EXPECT_EQ(os::HexDigit(r.c), r.value) << static_cast<uint32_t>(r.c);
	// A byte above 127 in a signed char is no digit.
	EXPECT_EQ(os::HexDigit(static_cast<char>(0xC6)), -1);
	EXPECT_EQ(os::HexDigit(uint16_t{0xFF46}), -1);  // the full-width 'f'
	static_assert(os::HexDigit('b') == 11);
}
