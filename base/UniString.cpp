/*
 * Converts between UTF-8 bytes and 16-bit units and implements editing, search and comparison over
 * them. CUTF16String keeps the units in a TArray whose last element is a 0 terminator, which
 * Append, InsertUnit, RemoveUnits and resize keep in place. CUniString changes its text only
 * through these or through the byte-at-a-time decoder in putChar, whose state lasts between calls.
 * Comparisons with UTF-8 text encode the units on the fly with Encode instead of decoding the
 * text.
 */
#include "base/UniString.h"

#include "base/Assert.h"

#include <cstring>

namespace base {

namespace {

// The UTF-8 bytes of one unit; returns 1, 2 or 3.
int Encode(unsigned short unit, unsigned char bytes[3])
{
	// The byte count follows the unit's range: 0xE9 gives C3 A9, 0x20AC gives E2 82 AC.
	if (unit < 0x80) {
		bytes[0] = static_cast<unsigned char>(unit);
		return 1;
	}
	if (unit < 0x800) {
		bytes[0] = static_cast<unsigned char>(0xC0 | (unit >> 6));
		bytes[1] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
		return 2;
	}
	bytes[0] = static_cast<unsigned char>(0xE0 | (unit >> 12));
	bytes[1] = static_cast<unsigned char>(0x80 | ((unit >> 6) & 0x3F));
	bytes[2] = static_cast<unsigned char>(0x80 | (unit & 0x3F));
	return 3;
}

int EncodedLength(unsigned short unit)
{
	return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3;
}

}  // namespace

// ---------------------------------------------------------------- CUTF16String

CUTF16String::CUTF16String() : m_Units(kInitialCapacity)
{
	m_Units.Add(0);
}

CUTF16String::CUTF16String(const CUTF16String& source) : m_Units(source.m_Units) {}

CUTF16String& CUTF16String::operator=(const CUTF16String& source)
{
	m_Units = source.m_Units;
	return *this;
}

CUTF16String::~CUTF16String() = default;

bool CUTF16String::Append(unsigned short unit)
{
	const uint32_t count = m_Units.GetSize();
	// The new 0 becomes the terminator and the old one takes the unit: appending 'c' to "ab" turns
	// a,b,0 into a,b,0,0 and then a,b,c,0.
	m_Units.Add(0);
	if (m_Units.GetSize() == count)
		return false;  // reported by the array; the text is unchanged
	m_Units[count - 1] = unit;
	return true;
}

bool CUTF16String::InsertUnit(uint32_t position, unsigned short unit)
{
	const uint32_t count = m_Units.GetSize();
	// Index count - 1 is the terminator; inserting at or past it appends, so nothing lands behind
	// it.
	if (position >= count - 1)
		return Append(unit);
	m_Units.Insert(position, unit);
	return m_Units.GetSize() != count;
}

void CUTF16String::RemoveUnits(uint32_t start, uint32_t count)
{
	const uint32_t size = getSize();
	if (start >= size || count == 0)
		return;
	// "hello" with start 1 and count 2 moves "lo" and the terminator down to give "hlo"; an
	// overlong count is cut to the rest of the text.
	if (count > size - start)
		count = size - start;
	unsigned short* units = m_Units.first();
	// The tail moves down together with the terminator.
	memmove(units + start, units + start + count, (size + 1 - start - count) * sizeof(unsigned short));
	m_Units.resize(size + 1 - count);
}

unsigned short CUTF16String::putChar(unsigned short unit)
{
	Append(unit);
	return unit;
}

unsigned short CUTF16String::putChar(unsigned char byte)
{
	// A continuation with no unit to continue (the text was emptied in the
	// middle of a sequence) starts afresh.
	if (m_uDecodeState != DECODE_NONE && getSize() == 0)
		m_uDecodeState = DECODE_NONE;

	switch (m_uDecodeState) {
	case DECODE_NONE: {
		unsigned short unit;
		uint32_t next;
		if (byte < 0x80) {
			unit = byte;
			next = DECODE_NONE;
		} else if (byte >= 0xE0) {
			// The shift keeps the lead byte's low four bits at the top of the unit; E2 82 AC
			// builds 0x2000, 0x2080 and then 0x20AC over three calls.
			unit = static_cast<unsigned short>(byte << 12);
			next = DECODE_FIRST_OF_TWO;
		} else {
			// Every byte from 0x80 to 0xDF lands here as a two-byte lead: C3 gives 0x00C0, and A9
			// then adds 0x29 for 0xE9.
			unit = static_cast<unsigned short>((byte & 0x1F) << 6);
			next = DECODE_LAST;
		}
		// The state moves on only when the unit was appended, so a failed append leaves no
		// continuation to patch an older unit.
		if (Append(unit))
			m_uDecodeState = next;
		return unit;
	}
	case DECODE_LAST:
	case DECODE_SECOND_OF_TWO: {
		unsigned short& last = m_Units[getSize() - 1];
		last = static_cast<unsigned short>(last + (byte & 0x7F));
		m_uDecodeState = DECODE_NONE;
		return last;
	}
	case DECODE_FIRST_OF_TWO: {
		unsigned short& last = m_Units[getSize() - 1];
		last = static_cast<unsigned short>(last + ((byte & 0x7F) << 6));
		m_uDecodeState = DECODE_SECOND_OF_TWO;
		return last;
	}
	default:
		base::BrellAssert(1, "CUniString:Error in converting UTF8 to UTF16");
		return 0;
	}
}

int CUTF16String::getUTF8(int index, unsigned char* b1, unsigned char* b2, unsigned char* b3) const
{
	unsigned char bytes[3] = {0, 0, 0};
	// A negative index or one past the text encodes unit 0: one byte 0 and a return of 1.
	const int n = Encode(index < 0 ? 0 : at(static_cast<uint32_t>(index)), bytes);
	if (b1)
		*b1 = bytes[0];
	if (b2)
		*b2 = bytes[1];
	if (b3)
		*b3 = bytes[2];
	return n;
}

unsigned short CUTF16String::at(uint32_t index) const
{
	return index < m_Units.GetSize() ? m_Units.first()[index] : 0;
}

unsigned short& CUTF16String::operator[](uint32_t index)
{
	// Size 2 and index 4 resize to 5, adding three 0 units before the terminator.
	if (index >= getSize()) {
		resize(index + 1);
		// A text that could not grow leaves no unit to hand out.
		if (index >= getSize())
			return array_detail::Scratch<unsigned short>();
	}
	return m_Units[index];
}

void CUTF16String::resize(uint32_t n)
{
	if (n >= TArray<unsigned short>::kMaxCapacity) {
		base::BrellAssert(1, "TArray::Add: maximum size reached, cannot add more elements");
		return;
	}
	const uint32_t size = getSize();
	if (n > size) {
		m_Units.resize(n + 1);
		if (m_Units.GetSize() != n + 1)
			return;  // reported by the array; the text is unchanged
		// Zeroes from the old terminator through the new one, so the added units and the
		// terminator are all 0.
		memset(m_Units.first() + size, 0, (n + 1 - size) * sizeof(unsigned short));
	} else {
		m_Units.resize(n + 1);
		m_Units[n] = 0;
	}
}

// ------------------------------------------------------------------ CUniString

CUniString::CUniString() = default;

CUniString::CUniString(const CUniString& source) = default;

CUniString::CUniString(const CUniString& source, uint32_t start, uint32_t count)
{
	const uint32_t size = source.getSize();
	if (start >= size)
		return;
	// Size 5, start 3 and count 10 copy two units; a start at or past the end gives an empty
	// string.
	if (count > size - start)
		count = size - start;
	for (uint32_t i = 0; i < count; ++i)
		m_String.Append(source.at(start + i));
}

CUniString::CUniString(const char* utf8)
{
	AppendUTF8(utf8);
}

CUniString::CUniString(const CString& utf8)
{
	AppendUTF8(utf8.c_str());
}

CUniString::~CUniString() = default;

CUniString& CUniString::operator=(const CUniString& source)
{
	if (&source != this)
		m_String = source.m_String;
	return *this;
}

CUniString& CUniString::operator=(const CString& utf8)
{
	// Erase empties the text, and the decoder then drops any pending sequence on its next byte
	// because the text is empty.
	Erase();
	AppendUTF8(utf8.c_str());
	return *this;
}

CUniString& CUniString::operator=(const char* utf8)
{
	Erase();
	AppendUTF8(utf8);
	return *this;
}

void CUniString::AppendUTF8(const char* utf8)
{
	if (!utf8)
		return;
	// The loop stops at the first 0 byte; a sequence cut at the end of one text is completed by
	// the next append.
	for (const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8); *p; ++p)
		m_String.putChar(*p);
}

CUniString& CUniString::operator+=(const char* utf8)
{
	AppendUTF8(utf8);
	return *this;
}

CUniString& CUniString::operator+=(const CString& utf8)
{
	AppendUTF8(utf8.c_str());
	return *this;
}

CUniString& CUniString::operator+=(char byte)
{
	m_String.putChar(static_cast<unsigned char>(byte));
	return *this;
}

// Bypasses the decoder without changing its state, so while a sequence is pending the next
// continuation byte adds to this unit.
CUniString& CUniString::operator+=(unsigned short unit)
{
	m_String.putChar(unit);
	return *this;
}

CUniString& CUniString::operator+=(const CUniString& other)
{
	// The count is taken first, so appending a string to itself doubles it.
	const uint32_t n = other.getSize();
	for (uint32_t i = 0; i < n; ++i)
		m_String.Append(other.at(i));
	return *this;
}

CUniString& CUniString::AppendFromASCII(const char* text)
{
	if (!text)
		return *this;
	for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
		if (*p < 0x80)
			m_String.Append(*p);
	}
	return *this;
}

CUniString& CUniString::AppendFromASCII(char c)
{
	const unsigned char byte = static_cast<unsigned char>(c);
	if (byte < 0x80)
		m_String.Append(byte);
	return *this;
}

void CUniString::Erase()
{
	m_String.resize(0);
}

void CUniString::Insert(int position, unsigned short unit)
{
	base::BrellAssert(getSize() > kMaxPosition, "CUniString::Insert()Size is out of position range!");
	// Negative positions are turned away before the cast to an unsigned position.
	if (position < 0)
		return;
	m_String.InsertUnit(static_cast<uint32_t>(position), unit);
}

void CUniString::Delete(int start, uint32_t count)
{
	base::BrellAssert(getSize() > kMaxPosition, "CUniString::Delete()Size is out of position range!");
	if (start < 0 || static_cast<uint32_t>(start) > getSize())
		return;
	m_String.RemoveUnits(static_cast<uint32_t>(start), count);
}

void CUniString::Truncate(uint32_t start, uint32_t n)
{
	const uint32_t size = getSize();
	if (start >= size) {
		Erase();
		return;
	}
	if (n > size - start)
		n = size - start;
	// The tail goes first so start still indexes the right unit; "abcdef" with start 1 and n 3
	// becomes "abcd" and then "bcd".
	m_String.RemoveUnits(start + n, size - start - n);
	m_String.RemoveUnits(0, start);
}

bool CUniString::Contains(unsigned short unit) const
{
	const unsigned short* units = c_str();
	// Only the text is scanned, not the terminator, so Contains(0) finds only 0 units inside the
	// text.
	for (uint32_t i = 0; i < getSize(); ++i) {
		if (units[i] == unit)
			return true;
	}
	return false;
}

int CUniString::FindMatch(const CUniString& part, uint32_t start) const
{
	const uint32_t n = part.getSize();
	// An empty part returns start even when start is past the end.
	if (n == 0)
		return static_cast<int>(start);
	const uint32_t size = getSize();
	// Testing start first keeps size - start from wrapping; "banana" searched for "na" from 3
	// tests index 3, then matches at 4.
	if (start > size || n > size - start)
		return -1;
	const unsigned short* units = c_str();
	for (uint32_t i = start; i + n <= size; ++i) {
		if (memcmp(units + i, part.c_str(), n * sizeof(unsigned short)) == 0)
			return static_cast<int>(i);
	}
	return -1;
}

int CUniString::operator==(const CUniString& other) const
{
	const uint32_t n = getSize();
	return n == other.getSize() && memcmp(c_str(), other.c_str(), n * sizeof(unsigned short)) == 0;
}

int CUniString::operator==(const CString& utf8) const
{
	return *this == utf8.c_str();
}

int CUniString::operator==(const char* utf8) const
{
	const char* text = utf8 ? utf8 : "";
	const uint32_t n = static_cast<uint32_t>(strlen(text));
	// The prefix test alone would let the units of "éx" equal the bytes C3 A9; the length, counted
	// up to any 0 unit, rules that out.
	return EncodedStartsWith(0, text, n) && UTF8Length(c_str(), getSize()) == n;
}

int CUniString::EncodedStartsWith(uint32_t begin, const char* bytes, uint32_t n) const
{
	const unsigned char* want = reinterpret_cast<const unsigned char*>(bytes);
	uint32_t matched = 0;
	// Units are encoded one at a time and compared byte by byte: running out of units first gives
	// 0, and an n of 0 gives 1. A text ending inside a character's bytes matches on the bytes
	// compared, so unit 0xE9 starts with the single byte C3.
	for (uint32_t i = begin; matched < n; ++i) {
		if (i >= getSize())
			return 0;
		unsigned char encoded[3];
		const int k = Encode(at(i), encoded);
		for (int j = 0; j < k && matched < n; ++j, ++matched) {
			if (encoded[j] != want[matched])
				return 0;
		}
	}
	return 1;
}

int CUniString::CheckPart(uint32_t begin, const CUniString& part) const
{
	if (begin > getSize()) {
		base::BrellAssert(1, "CUniString::CheckPart() Begin is greater than size!");
		return 0;
	}
	const uint32_t n = part.getSize();
	// A begin equal to the size is allowed and matches only an empty part.
	if (n > getSize() - begin)
		return 0;
	return memcmp(c_str() + begin, part.c_str(), n * sizeof(unsigned short)) == 0;
}

int CUniString::CheckPart(uint32_t begin, const CString& part) const
{
	return CheckPart(begin, part.c_str());
}

int CUniString::CheckPart(uint32_t begin, const char* part) const
{
	if (begin > getSize()) {
		base::BrellAssert(1, "CUniString::CheckPart() Begin is greater than size!");
		return 0;
	}
	const char* text = part ? part : "";
	return EncodedStartsWith(begin, text, static_cast<uint32_t>(strlen(text)));
}

CUniString::operator CString() const
{
	CString out("");
	char chunk[256];
	uint32_t used = 0;
	for (uint32_t i = 0; i < getSize(); ++i) {
		// A unit takes up to three bytes, so the chunk is flushed once fewer than three are free;
		// at 254 bytes used, 257 > 256 flushes.
		if (used + 3 > sizeof chunk) {
			out.append(chunk, used);
			used = 0;
		}
		used += static_cast<uint32_t>(Encode(at(i), reinterpret_cast<unsigned char*>(chunk + used)));
	}
	if (used > 0)
		out.append(chunk, used);
	return out;
}

char* CUniString::ToCharBuffer(char* buffer, int size) const
{
	if (!buffer || size < 1)
		return nullptr;
	int written = 0;
	for (uint32_t i = 0; i < getSize(); ++i) {
		const unsigned short unit = at(i);
		// Size 4 holds "ab" and its terminator; a third unit fails since 2 + 1 + 1 reaches 4,
		// leaving "ab" terminated and returning null.
		if (written + EncodedLength(unit) + 1 >= size) {
			buffer[written] = 0;
			return nullptr;
		}
		written += Encode(unit, reinterpret_cast<unsigned char*>(buffer + written));
	}
	buffer[written] = 0;
	return buffer;
}

uint32_t CUniString::UTF8Length(const unsigned short* units, uint32_t n)
{
	uint32_t bytes = 0;
	for (uint32_t i = 0; units && i < n && units[i] != 0; ++i)
		bytes += static_cast<uint32_t>(EncodedLength(units[i]));
	return bytes;
}

void CUniString::UTF8FromUCS2(const unsigned short* units, uint32_t n, char* out, uint32_t outLength)
{
	if (!out)
		return;
	uint32_t written = 0;
	for (uint32_t i = 0; units && i < n && units[i] != 0; ++i) {
		// A character is written whole or not at all, so written never passes outLength and
		// out[written] stays within the outLength + 1 bytes.
		if (written + static_cast<uint32_t>(EncodedLength(units[i])) > outLength)
			break;
		written += static_cast<uint32_t>(Encode(units[i], reinterpret_cast<unsigned char*>(out + written)));
	}
	out[written] = 0;
}

uint32_t CUniString::UCS2Length(const char* utf8, uint32_t n)
{
	uint32_t units = 0;
	const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
	for (uint32_t i = 0; p && i < n; ++i) {
		// Continuation bytes 0x80 to 0xBF are not counted: "a" C3 A9 counts 2.
		if (p[i] < 0x80 || p[i] >= 0xC0)
			++units;
	}
	return units;
}

uint32_t CUniString::UCS2FromUTF8(const char* utf8, uint32_t n, unsigned short* out, uint32_t outMax)
{
	const unsigned char* p = reinterpret_cast<const unsigned char*>(utf8);
	if (!p || !out)
		return 0;
	uint32_t written = 0;
	uint32_t i = 0;
	// outMax is checked before each unit, so decoding may stop before n bytes are used; the caller
	// learns only the unit count.
	while (i < n && written < outMax) {
		const unsigned char lead = p[i++];
		unsigned short unit;
		if (lead < 0x80) {
			unit = lead;
		} else if (lead >= 0xE0) {
			unit = static_cast<unsigned short>(lead << 12);
			if (i < n)
				unit = static_cast<unsigned short>(unit + ((p[i++] & 0x7F) << 6));
			if (i < n)
				unit = static_cast<unsigned short>(unit + (p[i++] & 0x7F));
		} else {
			unit = static_cast<unsigned short>((lead & 0x1F) << 6);
			if (i < n)
				unit = static_cast<unsigned short>(unit + (p[i++] & 0x7F));
		}
		out[written++] = unit;
	}
	return written;
}

}  // namespace base
