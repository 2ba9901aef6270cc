// The value of one hexadecimal digit, for the readers of percent escapes and
// hexadecimal numbers at every floor.
#pragma once

namespace os {

// 0 to 15 for '0'-'9', 'a'-'f' and 'A'-'F'; -1 for any other character. A
// negative char converts to a large code and so is no digit.
constexpr int HexDigit(char32_t c)
{
	if (c >= '0' && c <= '9')
		return static_cast<int>(c - '0');
	if (c >= 'a' && c <= 'f')
		return static_cast<int>(c - 'a' + 10);
	if (c >= 'A' && c <= 'F')
		return static_cast<int>(c - 'A' + 10);
	return -1;
}

}  // namespace os
