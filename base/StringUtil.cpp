/*
 * Free helpers for number text, pooled copies, case changes, trimming, front-of-string parsing and
 * stream input and output. TrimRange takes a predicate that marks the characters to trim. StrTrim
 * builds a copy from the range it finds, and strTrim edits the string in place. StrParse and
 * StrParseCommandLine take one token from the front and leave the rest in text, so repeated calls
 * walk through the text.
 */
#include "base/StringUtil.h"

#include "platform/heapwarden/Heapwarden.h"

#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>
#include <string>

namespace base {

namespace {

constexpr int kNumberChars = 99;  // FloatToString cuts here

bool IsDelimiter(const CString& delimiters, char c)
{
	// A zero byte never counts as a delimiter.
	return c != 0 && memchr(delimiters.c_str(), c, delimiters.length()) != nullptr;
}

// First and one-past-last kept character; first == end when nothing is kept.
template <typename TTrimmed>
void TrimRange(const CString& text, TTrimmed trimmed, uint32_t& first, uint32_t& end)
{
	const char* p = text.c_str();
	const uint32_t len = text.length();
	first = 0;
	while (first < len && trimmed(p[first]))
		++first;
	end = len;
	// Stopping at first means an all-trimmed text gives first == end == length.
	while (end > first && trimmed(p[end - 1]))
		--end;
}

bool BelowBlank(char c)
{
	// Signed, so bytes 0x80 and above are negative and are trimmed along with controls and the
	// space; "\t x\xA0" trims to "x".
	return static_cast<signed char>(c) < 33;
}

bool IsBlank(char c)
{
	return c == ' ';
}

}  // namespace

CString IntToString(int value)
{
	char text[16];
	// 16 bytes fit the longest value, "-2147483648", plus the terminator.
	snprintf(text, sizeof(text), "%d", value);
	return CString(text);
}

CString IntToHex(int value)
{
	char text[16];
	// The cast prints negatives as their unsigned bits: -1 gives "ffffffff".
	snprintf(text, sizeof(text), "%08x", static_cast<uint32_t>(value));
	return CString(text);
}

CString FloatToString(float value, int width, int precision)
{
	char text[kNumberChars + 1];
	snprintf(text, sizeof(text), "%*.*f", width, precision, static_cast<double>(value));
	return CString(text);
}

char* StrNew(const CString& text)
{
	const uint32_t len = text.length();
	// One extra byte for the terminator, so an empty text still gets a block holding just the
	// terminator.
	char* copy = static_cast<char*>(memory::MemMemory.AllocPooled(len + 1, 1));
	if (copy) {
		if (len)
			memcpy(copy, text.c_str(), len);
		copy[len] = 0;
	}
	return copy;
}

void StrDispose(char* text)
{
	if (text)
		memory::MemMemory.FreePooled(text);
}

CString StrUpper(const CString& text)
{
	CString copy(text);
	copy.toUCASE();
	return copy;
}

CString StrLower(const CString& text)
{
	CString copy(text);
	copy.toLCASE();
	return copy;
}

void strLower(CString& text)
{
	text.toLCASE();
}

int StrStringCopy(char* destination, const CString& text, int size)
{
	if (size < 1)
		return -1;
	// With no destination, it returns the size a full copy needs, terminator included.
	if (!destination)
		return static_cast<int>(text.length()) + 1;
	// strncpy leaves no terminator when the text fills the limit. With size 4, "hello" becomes
	// "hel" and the function returns 3.
	destination[size - 1] = 0;
	const size_t limit = static_cast<size_t>(size - 1);
	strncpy(destination, text.c_str(), limit);
	return static_cast<int>(strnlen(text.c_str(), limit));
}

CString StrTrim(const CString& text)
{
	uint32_t first, end;
	TrimRange(text, BelowBlank, first, end);
	return CString(text.c_str(), static_cast<int>(first), static_cast<int>(end));
}

CString StrTrim(const CString& text, bool /*flag*/)
{
	uint32_t first, end;
	TrimRange(text, IsBlank, first, end);
	return CString(text.c_str(), static_cast<int>(first), static_cast<int>(end));
}

void strTrim(CString& text, bool /*flag*/)
{
	// A null string stays null instead of becoming empty.
	if (text.isnull())
		return;
	uint32_t first, end;
	TrimRange(text, IsBlank, first, end);
	if (first == end) {
		text.clear();
		return;
	}
	// The tail is cut first; cutting the head first would shift end by first characters.
	if (end < text.length())
		text.remove(static_cast<int>(end), 0);
	if (first > 0)
		text.remove(0, static_cast<int>(first));
}

CString StrParse(CString& text, const CString& delimiters, bool skipDelimiter)
{
	// An empty or null text returns the empty text and leaves text unchanged.
	if (text.empty())
		return CString("");
	const char* p = text.c_str();
	const uint32_t len = text.length();
	uint32_t pos = 0;
	while (pos < len && IsDelimiter(delimiters, p[pos]))
		++pos;
	const uint32_t start = pos;
	// For "  ab,cd" with " ," the token is "ab". text becomes "cd" when skipping, or ",cd"
	// otherwise, and the next call skips that leading comma anyway.
	while (pos < len && !IsDelimiter(delimiters, p[pos]))
		++pos;
	CString token(p, static_cast<int>(start), static_cast<int>(pos));
	if (pos < len && skipDelimiter)
		++pos;
	text.assign(p + pos);  // assign copies within its own buffer safely
	return token;
}

bool StrParseCommandLine(CString& text, const CString& delimiters, bool skipDelimiter, CString& token)
{
	if (text.empty())
		return false;
	// Only cleared when there is input, so on a false return token keeps its old value.
	token.clear();
	const char* p = text.c_str();
	const uint32_t len = text.length();
	uint32_t pos = 0;
	while (pos < len && IsDelimiter(delimiters, p[pos]))
		++pos;
	bool quoted = false;
	// Quotes toggle a mode in which delimiters are kept, and the quotes are dropped. With " " as
	// the delimiter, `"b c" d` gives "b c" and leaves "d". An unclosed quote runs to the end.
	for (; pos < len; ++pos) {
		const char c = p[pos];
		if (c == '"') {
			quoted = !quoted;
			continue;
		}
		if (!quoted && IsDelimiter(delimiters, c))
			break;
		token += c;
	}
	if (pos < len && skipDelimiter)
		++pos;
	text.assign(p + pos);
	return true;
}

std::istream& operator>>(std::istream& in, CString& text)
{
	std::string line;
	std::getline(in, line);
	std::string kept;
	kept.reserve(line.size());
	for (char c : line) {
		const unsigned char u = static_cast<unsigned char>(c);
		// Keeps bytes 32 to 127. A tab, a carriage return left by a CRLF line and bytes 0x80 and
		// above are dropped; getline has already taken the newline.
		if (u >= 32 && u < 0x80)
			kept += c;
	}
	text.assign(kept.c_str());
	return in;
}

std::ostream& operator<<(std::ostream& out, const CString& text)
{
	// Writes length bytes, so embedded zeros go out too, and a null string writes nothing.
	return out.write(text.c_str(), static_cast<std::streamsize>(text.length()));
}

}  // namespace base
