/*
 * Converts one game-database value between its bytes and text. DataToString sizes each element
 * with ElementSize, renders it with ElementText and joins the texts with blanks. StringToData
 * splits the text at blanks and tabs and converts each token with StoreElement into a scratch
 * buffer. It copies that buffer over the value only after every token has converted. ASTRING
 * values take a separate path in both directions that copies characters instead of converting
 * numbers, and a code to which ElementSize gives 0 makes both functions fail.
 */
#include "engine/gdb/DataToString.h"

#include <charconv>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string_view>
#include <vector>

namespace gdb {

namespace {

// memcpy reads the value from bytes that need not be aligned for T.
template <class T>
T Read(const unsigned char* p)
{
	T value;
	memcpy(&value, p, sizeof value);
	return value;
}

// The text of one element; false for a code that is not a base type.
bool ElementText(EGDB_DATATYPEFCC fcc, const unsigned char* p, char* out, size_t size)
{
	switch (static_cast<uint32_t>(fcc)) {
	case fccINT8: snprintf(out, size, "%d", Read<int8_t>(p)); return true;
	case fccINT16: snprintf(out, size, "%d", Read<int16_t>(p)); return true;
	case fccINT32: snprintf(out, size, "%d", Read<int32_t>(p)); return true;
	case fccINT64: snprintf(out, size, "%" PRId64, Read<int64_t>(p)); return true;
	case fccUINT8: snprintf(out, size, "%u", Read<uint8_t>(p)); return true;
	case fccUINT16: snprintf(out, size, "%u", Read<uint16_t>(p)); return true;
	case fccUINT32: snprintf(out, size, "%u", Read<uint32_t>(p)); return true;
	case fccUINT64: snprintf(out, size, "%" PRIu64, Read<uint64_t>(p)); return true;
	// %g keeps six significant digits, so 3.14159265 is written as 3.14159.
	case fccREAL32: snprintf(out, size, "%g", static_cast<double>(Read<float>(p))); return true;
	case fccREAL64: snprintf(out, size, "%g", Read<double>(p)); return true;
	// Property ids are written as eight hex digits with leading zeros: 0x1a gives 0000001a.
	case fccPROPERTYID: snprintf(out, size, "%08x", Read<uint32_t>(p)); return true;
	case fccFOLDERID: snprintf(out, size, "%d", Read<int32_t>(p)); return true;
	default: return false;
	}
}

// Bytes per element; 0 marks every code that neither conversion handles, compound types included.
int ElementSize(EGDB_DATATYPEFCC fcc)
{
	switch (static_cast<uint32_t>(fcc)) {
	case fccINT8: case fccUINT8: case fccASTRING: return 1;
	case fccINT16: case fccUINT16: return 2;
	case fccINT32: case fccUINT32: case fccREAL32: case fccPROPERTYID: case fccFOLDERID: return 4;
	case fccINT64: case fccUINT64: case fccREAL64: return 8;
	default: return 0;
	}
}

// Only blanks and tabs separate tokens; any other character, a newline too, stays part of a token
// and makes its conversion fail.
bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// A whole token as an integer of the range [low, high], in base 10 or 16.
template <class T>
bool ParseInteger(std::string_view token, int base, T& out)
{
	// One leading '+' is dropped because from_chars rejects it; the check below refuses a second
	// one, so "++5" fails.
	if (!token.empty() && token.front() == '+')
		token.remove_prefix(1);
	// The prefix is cut only when digits follow it: "0x" alone stays whole, from_chars reads just
	// its "0", and the leftover "x" gets it refused.
	if (base == 16 && token.size() > 2 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X'))
		token.remove_prefix(2);
	if (token.empty() || token.front() == '+')
		return false;
	const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), out, base);
	// The token must be used up: "12a" reads 12 but stops before 'a' and is refused.
	return ec == std::errc() && end == token.data() + token.size();
}

template <class T, class Wide>
bool StoreInteger(std::string_view token, int base, unsigned char* p)
{
	Wide wide;
	// The wider type catches values that overflow T: "300" for an int8_t parses as 300 and fails
	// the range check. Unsigned types parse into uint64_t, whose from_chars refuses a leading '-'.
	if (!ParseInteger(token, base, wide) || wide < static_cast<Wide>(std::numeric_limits<T>::min()) ||
	    wide > static_cast<Wide>(std::numeric_limits<T>::max()))
		return false;
	const T value = static_cast<T>(wide);
	memcpy(p, &value, sizeof value);
	return true;
}

template <class T>
bool StoreReal(std::string_view token, unsigned char* p)
{
	if (!token.empty() && token.front() == '+')
		token.remove_prefix(1);
	double wide = 0;
	const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), wide);
	// A value beyond double's range is refused through ec; one that fits a double but not T, such
	// as 1e39 for a float, is refused by the magnitude check.
	if (token.empty() || ec != std::errc() || end != token.data() + token.size() || !std::isfinite(wide) ||
	    std::fabs(wide) > static_cast<double>(std::numeric_limits<T>::max()))
		return false;
	const T value = static_cast<T>(wide);
	memcpy(p, &value, sizeof value);
	return true;
}

// One element from a whole token; false for a code that is not a base type.
bool StoreElement(EGDB_DATATYPEFCC fcc, std::string_view token, unsigned char* p)
{
	switch (static_cast<uint32_t>(fcc)) {
	// Integer members are decimal; signed types are parsed through int64_t, unsigned ones through
	// uint64_t.
	case fccINT8: return StoreInteger<int8_t, int64_t>(token, 10, p);
	case fccINT16: return StoreInteger<int16_t, int64_t>(token, 10, p);
	case fccINT32: return StoreInteger<int32_t, int64_t>(token, 10, p);
	case fccINT64: return StoreInteger<int64_t, int64_t>(token, 10, p);
	case fccUINT8: return StoreInteger<uint8_t, uint64_t>(token, 10, p);
	case fccUINT16: return StoreInteger<uint16_t, uint64_t>(token, 10, p);
	case fccUINT32: return StoreInteger<uint32_t, uint64_t>(token, 10, p);
	case fccUINT64: return StoreInteger<uint64_t, uint64_t>(token, 10, p);
	case fccREAL32: return StoreReal<float>(token, p);
	case fccREAL64: return StoreReal<double>(token, p);
	case fccPROPERTYID: return StoreInteger<uint32_t, uint64_t>(token, 16, p);
	case fccFOLDERID: return StoreInteger<int32_t, int64_t>(token, 10, p);
	default: return false;
	}
}

}  // namespace

bool DataToString(const SDataRef* ref, char* out, int size)
{
	// Without room even for a terminator, out is left untouched.
	if (!out || size < 1)
		return false;
	// Emptied first, so every later failure leaves an empty text.
	out[0] = 0;
	if (!ref || !ref->pData || ref->count < 1)
		return false;
	const int elementSize = ElementSize(ref->fcc);
	if (elementSize == 0)
		return false;
	const unsigned char* p = static_cast<const unsigned char*>(ref->pData);

	if (ref->fcc == fccASTRING) {
		int n = 0;
		// Stops at the first zero byte, at count characters or at size - 1 characters: "abcdef"
		// with size 4 gives "abc".
		while (n < ref->count && n < size - 1 && p[n])
			++n;
		memcpy(out, p, n);
		out[n] = 0;
		return true;
	}

	size_t used = 0;
	for (int i = 0; i < ref->count; ++i) {
		// 64 bytes hold the longest text these formats give, such as the 20 characters of the
		// lowest int64.
		char element[64];
		// The result is not checked: every code ElementSize accepts, apart from the ASTRING
		// handled above, has a case in ElementText.
		ElementText(ref->fcc, p + i * elementSize, element, sizeof element);
		const size_t need = strlen(element) + (i ? 1 : 0);
		// An element that does not fit whole ends the text, yet the result is still true. With
		// size 6 and elements 12, 345 and 6 only "12" is written, since "12 345" needs six
		// characters and five fit.
		if (used + need > static_cast<size_t>(size - 1))
			break;
		if (i)
			out[used++] = ' ';
		memcpy(out + used, element, strlen(element));
		used += strlen(element);
	}
	out[used] = 0;
	return true;
}

bool StringToData(const SDataRef* ref, const char* text)
{
	if (!ref || !ref->pData || ref->count < 1 || !text)
		return false;
	const int elementSize = ElementSize(ref->fcc);
	if (elementSize == 0)
		return false;
	unsigned char* p = static_cast<unsigned char*>(ref->pData);

	if (ref->fcc == fccASTRING) {
		const size_t length = strlen(text);
		// The terminator needs a byte: with count 8 a text of 7 characters fits and one of 8 is
		// refused.
		if (length + 1 > static_cast<size_t>(ref->count))
			return false;
		memcpy(p, text, length);
		// Zeroes every byte after the text, the terminator included.
		memset(p + length, 0, static_cast<size_t>(ref->count) - length);
		return true;
	}

	// Every element is converted before any is stored.
	std::vector<unsigned char> values;
	const std::string_view all(text);
	size_t at = 0;
	int count = 0;
	while (true) {
		while (at < all.size() && IsBlank(all[at]))
			++at;
		if (at == all.size())
			break;
		size_t end = at;
		while (end < all.size() && !IsBlank(all[end]))
			++end;
		// A token past the member's count refuses the whole text: "1 2 3" for a count of 2 stores
		// nothing.
		if (count == ref->count)
			return false;
		values.resize(values.size() + static_cast<size_t>(elementSize));
		// The element's address is taken after the resize, which may move the buffer.
		if (!StoreElement(ref->fcc, all.substr(at, end - at), values.data() + values.size() - elementSize))
			return false;
		++count;
		at = end;
	}
	// A text of only blanks stores nothing and fails.
	if (count == 0)
		return false;
	// Only the converted elements are written: "5" into a count of 3 changes element 0 and keeps
	// the others.
	memcpy(p, values.data(), values.size());
	return true;
}

}  // namespace gdb
