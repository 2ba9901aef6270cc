// Free functions of the base library on 8-bit strings. Included by
// base/String.h; include that header, not this one.
#pragma once

#include "base/String.h"

#include <iosfwd>

namespace base {

CString IntToString(int value);
// Lower-case hexadecimal of the 32-bit value, padded with '0' to 8 digits.
CString IntToHex(int value);
// The value printed as "%<width>.<precision>f", at most 99 characters.
CString FloatToString(float value, int width, int precision);

// A pooled, zero-terminated copy of the text; StrDispose returns it.
char* StrNew(const CString& text);
void StrDispose(char* text);

CString StrUpper(const CString& text);
CString StrLower(const CString& text);
void strLower(CString& text);

// Copies at most size - 1 characters and terminates the destination; returns
// the number copied, -1 when size < 1, or the size needed (length + 1) when
// destination is null.
int StrStringCopy(char* destination, const CString& text, int size);

// Without leading and trailing characters below 33 (as a signed char).
CString StrTrim(const CString& text);
// Without leading and trailing blanks; the flag does not change the result.
CString StrTrim(const CString& text, bool flag);
void strTrim(CString& text, bool flag);

// Removes the first token from text and returns it. With skipDelimiter the
// remaining text starts behind the delimiter that ended the token.
CString StrParse(CString& text, const CString& delimiters, bool skipDelimiter);
// As StrParse, but double quotes group delimiters into the token and are
// dropped; false for an empty text.
bool StrParseCommandLine(CString& text, const CString& delimiters, bool skipDelimiter, CString& token);

// Reads one line; characters below 32 and from 0x80 up are dropped.
std::istream& operator>>(std::istream& in, CString& text);
std::ostream& operator<<(std::ostream& out, const CString& text);

}  // namespace base
