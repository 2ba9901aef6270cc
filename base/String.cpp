/*
 * Keeps an owning, terminated text in pooled memory, with a length and a capacity beside the
 * buffer; a null buffer stands for empty text, and c_str then gives a static empty literal.
 * Appends and inserts grow the block in doubling steps kept in m_uGrowth. Edits whose source text
 * may lie in this string's own buffer copy it first, because growing frees the old block. Static
 * helpers trim and split caller-owned lines in place. The formatting methods write into
 * per-function static buffers or temporaries, then assign the result. CKeyString orders keys
 * without regard to case, and a hash functor folds case the same way.
 */
#include "base/String.h"

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"
#include "platform/os/Os.h"

#include <cinttypes>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace base {

namespace {

// appendRaw and insert refuse longer texts, so that length + 1 bytes still fits the 32-bit request
// PooledBlock accepts.
constexpr uint32_t kMaxLength = 0xFFFFFFFEu;  // the terminator must still fit
// The first digit of an insert is 1 to 9 and at most one digit follows, so inserts[number - 1]
// stays within 0..98.
constexpr int kMaxInserts = 99;               // formatMessage: %1 ... %99

const char kEmptyText[] = "";

// A request of 0 bytes, or one too large for 32 bits, gives null instead of a truncated
// allocation.
inline char* PooledBlock(uint64_t bytes)
{
	if (bytes == 0 || bytes > 0xFFFFFFFFu)
		return nullptr;
	return static_cast<char*>(memory::MemMemory.AllocPooled(static_cast<unsigned>(bytes), 1));
}

inline void PooledFree(char* block)
{
	if (block)
		memory::MemMemory.FreePooled(block);
}

// kWholeText measures with strlen; any other n measures with strnlen, so at most n bytes are read.
// For example, ("abc", 2) gives 2.
inline uint32_t TextLength(const char* text, uint32_t n)
{
	if (!text)
		return 0;
	return static_cast<uint32_t>(n == CString::kWholeText ? strlen(text) : strnlen(text, n));
}

}  // namespace

// --- Construction and assignment ---

CString::CString() = default;

// The capacity is set to exactly the length. A failed allocation leaves the members at their
// defaults.
CString::CString(const char* text)
{
	if (text) {
		const uint32_t n = TextLength(text, kWholeText);
		m_pBuf = StringAllocate(text, n);
		if (m_pBuf) {
			m_uCapacity = n;
			m_uLength = n;
		}
	}
}

// The length comes from strnlen over other's stored length, so a zero byte inside other's text
// ends the copy there; m_uHash is copied as it stands.
CString::CString(const CString& other) : m_uHash(other.m_uHash)
{
	if (other.m_pBuf) {
		const uint32_t n = TextLength(other.m_pBuf, other.m_uLength);
		m_pBuf = StringAllocate(other.m_pBuf, n);
		if (m_pBuf) {
			m_uCapacity = n;
			m_uLength = n;
		}
	}
}

// Takes [begin, end) and stops early at a terminator. For example, ("abcdef", 1, 4) gives "bcd",
// and ("ab", 0, 10) gives "ab". An end not above begin allocates an empty string.
CString::CString(const char* text, int begin, int end)
{
	if (!text)
		return;
	if (begin < 0) {
		base::BrellAssert(1, "CString: begin %d is negative.", begin);
		return;
	}
	const uint32_t n = end > begin ? TextLength(text + begin, static_cast<uint32_t>(end - begin)) : 0;
	m_pBuf = StringAllocate(text + begin, n);
	if (m_pBuf) {
		m_uCapacity = n;
		m_uLength = n;
	}
}

CString::CString(int value)
{
	initFormatted("%0d", value);
}

CString::CString(unsigned int value)
{
	initFormatted("%0u", value);
}

CString::CString(int64_t value)
{
	initFormatted("%0" PRId64, value);
}

CString::CString(double value, int precision)
{
	initFormatted("%.*f", precision, value);
}

CString::~CString()
{
	PooledFree(m_pBuf);
}

// The first vsnprintf only measures and uses a copy of the list, since that pass uses the
// arguments up; the second pass writes n + 1 bytes. A negative count leaves the string empty.
void CString::initFormatted(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	va_list copy;
	va_copy(copy, args);
	const int n = vsnprintf(nullptr, 0, fmt, copy);
	va_end(copy);
	if (n >= 0) {
		m_pBuf = PooledBlock(static_cast<uint64_t>(n) + 1);
		if (m_pBuf) {
			vsnprintf(m_pBuf, static_cast<size_t>(n) + 1, fmt, args);
			m_uCapacity = static_cast<uint32_t>(n);
			m_uLength = static_cast<uint32_t>(n);
		}
	}
	va_end(args);
}

// Copies at most n bytes, and strncpy zero-fills when text is shorter; the byte at n is always set
// to 0. The block comes from the pool and belongs to the caller.
char* CString::StringAllocate(const char* text, uint32_t n)
{
	if (!text)
		return nullptr;
	char* block = PooledBlock(static_cast<uint64_t>(n) + 1);
	if (!block)
		return nullptr;
	strncpy(block, text, n);
	block[n] = 0;
	return block;
}

CString& CString::assign(const char* text, uint32_t n)
{
	// The copied characters stop at a terminator in both paths, so a count
	// larger than the text never reads past it.
	const uint32_t len = TextLength(text, n);
	if (n == kWholeText || !text)
		n = len;
	// A capacity of 0 always takes the allocation path, so the reuse path never writes through a
	// null buffer.
	if (m_uCapacity != 0 && n <= m_uCapacity) {
		memmove(m_pBuf, text ? text : kEmptyText, len);  // text may lie in this buffer
		m_pBuf[len] = 0;
		m_uLength = len;
		return *this;
	}
	// The new block is taken before the old one goes: text may lie in it.
	char* block = StringAllocate(text, n);
	PooledFree(m_pBuf);
	m_pBuf = block;
	// Capacity is the requested count and length the measured one: assign("abc", 10) on a small
	// string allocates 11 bytes, capacity 10, length 3.
	m_uCapacity = block ? n : 0;
	m_uLength = block ? static_cast<uint32_t>(strlen(block)) : 0;
	return *this;
}

CString& CString::operator=(const char* text)
{
	return assign(text, kWholeText);
}

CString& CString::operator=(const CString& other)
{
	if (this == &other)
		return *this;
	assign(other.c_str(), kWholeText);
	m_uHash = other.m_uHash;
	return *this;
}

void CString::free()
{
	PooledFree(m_pBuf);
	m_pBuf = nullptr;
	m_uCapacity = 0;
	m_uLength = 0;
}

// The caller receives the pooled block, possibly null, and this string becomes empty without
// freeing it.
char* CString::detach()
{
	char* block = m_pBuf;
	m_pBuf = nullptr;
	m_uCapacity = 0;
	m_uLength = 0;
	return block;
}

// Buffer and capacity stay, so later appends can reuse them.
void CString::clear()
{
	if (m_pBuf)
		m_pBuf[0] = 0;
	m_uLength = 0;
}

const char* CString::c_str() const
{
	return m_pBuf ? m_pBuf : kEmptyText;
}

// --- Growth ---

bool CString::grow(uint32_t newLength)
{
	// A zero step would never reach the length.
	uint64_t step = m_uGrowth != 0 ? m_uGrowth : 1;
	// The step doubles until six steps reach newLength, and later growth starts from it. Growth 0,
	// newLength 20: 1, 2, 4 (24 ≥ 20), so 25 bytes with capacity 24.
	while (step * 6 < newLength)
		step *= 2;
	m_uGrowth = static_cast<uint32_t>(step);
	char* block = PooledBlock(newLength + step + 1);
	if (!block)
		return false;
	if (m_uLength)
		memcpy(block, m_pBuf, m_uLength);
	PooledFree(m_pBuf);
	// Only the old text is terminated here; the caller writes the new characters and the length.
	block[m_uLength] = 0;
	m_pBuf = block;
	m_uCapacity = static_cast<uint32_t>(newLength + step);
	return true;
}

bool CString::owns(const char* p) const
{
	if (!m_pBuf || !p)
		return false;
	const uintptr_t a = reinterpret_cast<uintptr_t>(p);
	const uintptr_t b = reinterpret_cast<uintptr_t>(m_pBuf);
	// The one-past-capacity address counts too, covering the terminator's slot.
	return a >= b && a <= b + m_uCapacity;
}

void CString::appendRaw(const char* p, uint32_t n, char separator)
{
	// The temporary's buffer is not this string's, so the second call takes the plain path.
	if (owns(p)) {
		CString copy;
		copy.appendRaw(p, n, 0);
		appendRaw(copy.m_pBuf, n, separator);
		return;
	}
	// The separator goes in only between texts: "a" plus "b" with ',' gives "a,b", while an empty
	// string gives just "b".
	const uint32_t sep = (separator != 0 && m_uLength != 0) ? 1 : 0;
	const uint64_t newLength = static_cast<uint64_t>(m_uLength) + sep + n;
	if (newLength > kMaxLength)
		return;
	// The + 1 keeps room for the terminator; a capacity of 0 always grows, whatever the length.
	if (newLength + 1 >= m_uCapacity && !grow(static_cast<uint32_t>(newLength)))
		return;
	if (sep)
		m_pBuf[m_uLength++] = separator;
	if (n)
		memcpy(m_pBuf + m_uLength, p, n);
	m_uLength += n;
	m_pBuf[m_uLength] = 0;
}

// --- Appending and editing ---

CString& CString::append(const char* text, uint32_t n, char separator)
{
	if (text)
		appendRaw(text, TextLength(text, n), separator);
	return *this;
}

CString& CString::appendwithseparator(const char* text, char separator)
{
	return append(text, kWholeText, separator);
}

CString& CString::operator+=(const char* text)
{
	return append(text, kWholeText, 0);
}

CString& CString::operator+=(const CString& other)
{
	// Uses other's stored length instead of measuring its text again.
	if (other.m_uLength)
		appendRaw(other.m_pBuf, other.m_uLength, 0);
	return *this;
}

CString& CString::operator+=(char c)
{
	appendRaw(&c, 1, 0);
	return *this;
}

CString& CString::insert(int position, const char* text, uint32_t n)
{
	if (!text)
		return *this;
	if (position < 0 || static_cast<uint32_t>(position) > m_uLength) {
		base::BrellAssert(1, "CString::insert: position %d is outside the text (length %u).", position,
		                m_uLength);
		return *this;
	}
	n = TextLength(text, n);
	if (owns(text)) {
		const CString copy(text, 0, static_cast<int>(n));
		return insert(position, copy.c_str(), copy.m_uLength);
	}
	const uint64_t newLength = static_cast<uint64_t>(m_uLength) + n;
	if (newLength > kMaxLength)
		return *this;
	if (newLength + 1 >= m_uCapacity && !grow(static_cast<uint32_t>(newLength)))
		return *this;
	const uint32_t pos = static_cast<uint32_t>(position);
	// Moves the tail together with its terminator. For example, "abef" with "cd" at 2 moves "ef\0"
	// to 4 and gives "abcdef".
	memmove(m_pBuf + pos + n, m_pBuf + pos, m_uLength - pos + 1);
	if (n)
		memcpy(m_pBuf + pos, text, n);
	m_uLength += n;
	return *this;
}

CString& CString::remove(int position, int count)
{
	// A position equal to the length is accepted and appends nothing when the count is cut off.
	if (position < 0 || static_cast<uint32_t>(position) > m_uLength || count < 0) {
		base::BrellAssert(1, "CString::remove: position %d, count %d is outside the text (length %u).",
		                position, count, m_uLength);
		return *this;
	}
	if (!m_pBuf)
		return *this;
	const uint32_t pos = static_cast<uint32_t>(position);
	const uint64_t end = static_cast<uint64_t>(pos) + static_cast<uint32_t>(count);
	// A count of 0, or one that reaches the end, cuts the text at position. "abcdef".remove(1, 2)
	// moves "def\0" and gives "adef".
	if (count != 0 && end < m_uLength) {
		memmove(m_pBuf + pos, m_pBuf + end, m_uLength - end + 1);
		m_uLength -= static_cast<uint32_t>(count);
	} else {
		m_pBuf[pos] = 0;
		m_uLength = pos;
	}
	return *this;
}

int CString::substitute(char from, char to)
{
	int count = 0;
	for (uint32_t i = 0; i < m_uLength; ++i) {
		if (m_pBuf[i] == from) {
			m_pBuf[i] = to;
			++count;
		}
	}
	// Replacing with 0 ends the text at the first replaced byte, so the length is measured again.
	if (to == 0 && count)
		m_uLength = static_cast<uint32_t>(strlen(m_pBuf));
	return count;
}

int CString::substitute(const char* from, const char* to)
{
	if (!from)
		return 0;
	if (!to)
		to = kEmptyText;
	// remove and insert edit this buffer, so patterns that lie in it are copied first.
	if (owns(from) || owns(to)) {
		const CString f(from), t(to);
		return substitute(f.c_str(), t.c_str());
	}
	const int fromLen = static_cast<int>(strlen(from));
	const int toLen = static_cast<int>(strlen(to));
	int count = 0;
	// Searching resumes after the inserted text, so replacements are not matched again. "aXbX"
	// with "X" to "YY" gives "aYYbYY", count 2.
	for (int pos = search(from, 0, true); pos != npos; pos = search(from, pos + toLen, true)) {
		remove(pos, fromLen);
		insert(pos, to, static_cast<uint32_t>(toLen));
		++count;
	}
	return count;
}

int CString::remove(const char* text)
{
	return substitute(text, kEmptyText);
}

const char* CString::toLCASE()
{
	if (m_pBuf)
		os::StrLwr(m_pBuf);
	return c_str();
}

const char* CString::toUCASE()
{
	if (m_pBuf)
		os::StrUpr(m_pBuf);
	return c_str();
}

// --- Searching and parts ---

int CString::search(const char* text, int start, bool caseSensitive) const
{
	// A start outside the text, including any start in an empty string, gives npos. The case-blind
	// path searches uppercased copies of both texts.
	if (!text || start < 0 || static_cast<uint32_t>(start) >= m_uLength)
		return npos;
	if (caseSensitive) {
		const char* hit = strstr(m_pBuf + start, text);
		return hit ? static_cast<int>(hit - m_pBuf) : npos;
	}
	CString haystack(*this), needle(text);
	haystack.toUCASE();
	needle.toUCASE();
	return haystack.search(needle.c_str(), start, true);
}

bool CString::contains(const char* text) const
{
	return search(text, 0, true) != npos;
}

bool CString::contains(char c) const
{
	return m_uLength != 0 && memchr(m_pBuf, c, m_uLength) != nullptr;
}

int CString::find(char c) const
{
	if (!m_uLength)
		return npos;
	const void* hit = memchr(m_pBuf, c, m_uLength);
	return hit ? static_cast<int>(static_cast<const char*>(hit) - m_pBuf) : npos;
}

int CString::find_last_of(char c) const
{
	for (uint32_t i = m_uLength; i-- > 0;)
		if (m_pBuf[i] == c)
			return static_cast<int>(i);
	return npos;
}

// Looks for the whole text, last occurrence first: "a.b.c" with ".b" gives 1.
int CString::find_last_of(const char* text) const
{
	if (!text)
		return npos;
	const size_t n = strlen(text);
	for (uint32_t i = m_uLength; i-- > 0;)
		if (strncmp(m_pBuf + i, text, n) == 0)
			return static_cast<int>(i);
	return npos;
}

const char* CString::substr(int start) const
{
	// The pointer is into this buffer, so it is only valid until the string next changes.
	if (start < 0 || static_cast<uint32_t>(start) >= m_uLength)
		return nullptr;
	return m_pBuf + start;
}

const char* CString::substr(int start, int n) const
{
	// One shared static holds every result, and the next call overwrites it. The count is capped
	// to the rest: "hello" (1, 10) gives "ello".
	static CString s_Part;
	if (n <= 0 || start < 0 || static_cast<uint32_t>(start) >= m_uLength) {
		s_Part.assign(kEmptyText);
		return s_Part.c_str();
	}
	const uint32_t rest = m_uLength - static_cast<uint32_t>(start);
	const uint32_t count = static_cast<uint32_t>(n) < rest ? static_cast<uint32_t>(n) : rest;
	s_Part.assign(m_pBuf + start, count);
	return s_Part.c_str();
}

CString CString::getBeforeFirst(char c) const
{
	const int pos = find(c);
	if (pos == npos)
		return CString(kEmptyText);
	return CString(m_pBuf, 0, pos);
}

void CString::splitOnFirst(char c, CString& before, CString& after) const
{
	// Without c, before becomes empty and after the whole text: "key=val" on '=' gives "key" and
	// "val".
	const int pos = find(c);
	if (pos == npos) {
		const CString whole(c_str());
		before.assign(kEmptyText);
		after.assign(whole.c_str());
		return;
	}
	// before or after may be this string: take both parts first.
	const CString head(m_pBuf, 0, pos);
	// A separator as the last character gives after a null text, which leaves it empty.
	const bool tailEmpty = static_cast<uint32_t>(pos) + 1 >= m_uLength;
	const CString tail(tailEmpty ? nullptr : m_pBuf + pos + 1);
	before.assign(head.c_str());
	after.assign(tailEmpty ? nullptr : tail.c_str());
}

void CString::copy(char* destination, int n) const
{
	// strncpy adds no terminator when the text has n or more characters.
	if (destination && n > 0)
		strncpy(destination, c_str(), static_cast<size_t>(n));
}

// --- Comparison and hashing ---

bool CString::operator==(const CString& other) const
{
	// Only a null buffer equals a null buffer: CString() and CString("") differ here, though the
	// ordering operators below treat both as "".
	if (!m_pBuf || !other.m_pBuf)
		return !m_pBuf && !other.m_pBuf;
	return strcmp(m_pBuf, other.m_pBuf) == 0;
}

bool CString::operator==(const char* text) const
{
	if (!m_pBuf || !text)
		return !m_pBuf && !text;
	return strcmp(m_pBuf, text) == 0;
}

bool CString::operator<(const CString& other) const
{
	return strcmp(c_str(), other.c_str()) < 0;
}

bool CString::operator>(const CString& other) const
{
	return strcmp(c_str(), other.c_str()) > 0;
}

bool CString::operator<=(const CString& other) const
{
	return strcmp(c_str(), other.c_str()) <= 0;
}

bool CString::operator>=(const CString& other) const
{
	return strcmp(c_str(), other.c_str()) >= 0;
}

int CString::compareIgnoreCase(const char* text) const
{
	// A null on either side alone gives 1, whichever side it is on.
	if (!m_pBuf || !text)
		return (!m_pBuf && !text) ? 0 : 1;
	return os::StrICmp(m_pBuf, text);
}

bool CString::isCaseInsensitiveEqualTo(const char* text) const
{
	if (!m_pBuf || !text)
		return !m_pBuf && !text;
	return os::StrICmp(m_pBuf, text) == 0;
}

uint32_t CString::hash() const
{
	uint32_t h = 0;
	// Multiplies by 31 over unsigned bytes, wrapping mod 2^32: "ab" gives 97 * 31 + 98 = 3105.
	for (uint32_t i = 0; i < m_uLength; ++i)
		h = h * 31 + static_cast<unsigned char>(m_pBuf[i]);
	return h;
}

uint32_t CString::hash(const char* text)
{
	uint32_t h = 0;
	if (text)
		for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p)
			h = h * 31 + *p;
	return h;
}

// --- Conversion ---

int CString::value() const
{
	return m_pBuf ? atoi(m_pBuf) : 0;
}

bool CString::toBool(const char* text)
{
	// Only "true" in any case gives true; everything else, null included, gives false.
	return text && os::StrICmp(text, "true") == 0;
}

bool CString::toBool() const
{
	return toBool(m_pBuf);
}

int CString::toInteger(const char* text, bool* ok)
{
	if (ok)
		*ok = false;
	if (!text || !*text)
		return 0;
	char* end = nullptr;
	const long v = strtol(text, &end, 10);
	// ok needs the whole text consumed: "12x" gives 12 with ok false.
	if (ok)
		*ok = end != text && *end == 0;
	// The range of a 32-bit long, as the engine's texts were written for.
	if (v > INT_MAX)
		return INT_MAX;
	if (v < INT_MIN)
		return INT_MIN;
	return static_cast<int>(v);
}

int CString::toInteger(bool* ok) const
{
	return toInteger(m_pBuf, ok);
}

float CString::toFloat(const char* text, bool* ok)
{
	if (ok)
		*ok = false;
	if (!text || !*text)
		return 0.0f;
	char* end = nullptr;
	const double v = strtod(text, &end);
	// Any parsed prefix is enough for ok: "1.5m" gives 1.5 with ok true.
	if (ok)
		*ok = end != text;
	return static_cast<float>(v);
}

float CString::toFloat(bool* ok) const
{
	return toFloat(m_pBuf, ok);
}

// --- Formatting ---

const char* CString::vformatInto(char* buffer, const char* fmt, va_list args)
{
	if (!fmt)
		return assign(kEmptyText).c_str();
	const int n = os::VsnPrintf(buffer, kFormatChars, fmt, args);
	// The buffer must hold kFormatChars + 1 bytes; longer output is cut to kFormatChars.
	buffer[n >= 0 && n < kFormatChars ? n : kFormatChars] = 0;
	return assign(buffer).c_str();
}

const char* CString::format(const char* fmt, ...)
{
	// Each method has its own static buffer.
	static char s_Buffer[kFormatChars + 1];
	va_list args;
	va_start(args, fmt);
	const char* text = vformatInto(s_Buffer, fmt, args);
	va_end(args);
	return text;
}

const char* CString::vformat(const char* fmt, va_list args)
{
	static char s_Buffer[kFormatChars + 1];
	return vformatInto(s_Buffer, fmt, args);
}

const char* CString::formatMessage(const char* fmt, ...)
{
	va_list args;
	va_start(args, fmt);
	const char* text = vformatMessage(fmt, args);
	va_end(args);
	return text;
}

// Expands %1 to %99 with const char* arguments, %% to '%' and %n to a newline: "%1 and %2%n" with
// "a" and "b" gives "a and b\n".
const char* CString::vformatMessage(const char* fmt, va_list args)
{
	if (!fmt)
		return assign(kEmptyText).c_str();
	// First pass: check every sequence and find the highest insert number,
	// which tells how many arguments there are.
	int highest = 0;
	for (const char* p = fmt; *p; ++p) {
		if (*p != '%')
			continue;
		++p;
		if (*p == '%' || *p == 'n')
			continue;
		// Any other sequence, including a trailing '%', makes the whole result empty before an
		// argument is read.
		if (*p < '1' || *p > '9')
			return assign(kEmptyText).c_str();
		int number = *p - '0';
		if (p[1] >= '0' && p[1] <= '9')
			number = number * 10 + (*++p - '0');
		if (number > highest)
			highest = number;
	}
	const char* inserts[kMaxInserts] = {};
	// Exactly the highest number of arguments is read, in order, so an unused lower number still
	// takes its argument.
	for (int i = 0; i < highest; ++i)
		inserts[i] = va_arg(args, const char*);

	CString out(kEmptyText);
	for (const char* p = fmt; *p; ++p) {
		if (*p != '%') {
			out += *p;
			continue;
		}
		++p;
		if (*p == '%') {
			out += '%';
		} else if (*p == 'n') {
			out += '\n';
		} else {
			int number = *p - '0';
			if (p[1] >= '0' && p[1] <= '9')
				number = number * 10 + (*++p - '0');
			// A null insert adds nothing, because append skips null text.
			out += inserts[number - 1];
		}
	}
	// The result is built apart from this string, since fmt or an insert may be its own text.
	return assign(out.c_str()).c_str();
}

CString CString::operator+(const CString& other) const
{
	CString result(*this);
	result += other;
	return result;
}

CString CString::operator+(const char* text) const
{
	CString result(*this);
	result += text;
	return result;
}

CString operator+(const char* left, const CString& right)
{
	CString result(left);
	result += right;
	return result;
}

// --- Static text operations ---

namespace {

// A lead byte with the continuation bytes its leading one bits announce.
bool IsCompleteUtf8Lead(const unsigned char* p)
{
	int follow;
	// For example, 0xC3 0xA9 announces one continuation and passes. A terminator fails the
	// 10xxxxxx test, so reading ends there.
	if ((*p & 0xE0) == 0xC0)
		follow = 1;
	else if ((*p & 0xF0) == 0xE0)
		follow = 2;
	else if ((*p & 0xF8) == 0xF0)
		follow = 3;
	else
		return false;
	for (int i = 1; i <= follow; ++i)
		if ((p[i] & 0xC0) != 0x80)  // stops at the terminator too
			return false;
	return true;
}

bool IsTrimmed(const char* p, const char* characters, bool utf8)
{
	const unsigned char c = static_cast<unsigned char>(*p);
	// As a signed char, every byte from 0x80 up counts below 33. In UTF-8 mode continuation bytes
	// and complete lead bytes are kept.
	bool blank = static_cast<signed char>(c) < 33;
	if (blank && utf8 && c >= 0x80)
		blank = !((c & 0xC0) == 0x80 || IsCompleteUtf8Lead(reinterpret_cast<const unsigned char*>(p)));
	if (blank)
		return true;
	return characters && strchr(characters, c) != nullptr;
}

}  // namespace

// Edits in place: ends the text after the last kept byte and returns a pointer past leading
// blanks. "  ab \n" gives text + 2, holding "ab".
char* CString::Trim(char* text, const char* characters, bool utf8)
{
	if (!text)
		return nullptr;
	char* first = text;
	while (*first && IsTrimmed(first, characters, utf8))
		++first;
	if (!*first) {
		text[0] = 0;
		return text;
	}
	char* last = first + strlen(first) - 1;
	while (last > first && IsTrimmed(last, characters, utf8))
		--last;
	last[1] = 0;
	return first;
}

// Splits in place. Runs of separators collapse, and quotes protect separators but stay in the
// parts. `a,,"b,c", d` on ',' gives "a", `"b,c"` and "d".
int CString::Parse(char* line, char** parts, int maximum, char separator)
{
	if (!parts || maximum < 1)
		return 0;
	for (int i = 0; i < maximum; ++i)
		parts[i] = nullptr;
	if (!line)
		return 0;
	parts[0] = line;
	int count = 1;
	bool quoted = false;
	for (char* p = line; *p;) {
		if (*p == '"') {
			quoted = !quoted;
			++p;
			continue;
		}
		if (*p != separator || quoted) {
			++p;
			continue;
		}
		*p = 0;
		// At the maximum the separator is still cut and the rest dropped: "a,b,c" with maximum 2
		// gives "a" and "b".
		if (count >= maximum)
			break;
		++p;
		while (*p == separator)
			++p;
		parts[count++] = p;
		if (*p == '"') {
			quoted = true;
			++p;
		}
	}
	for (int i = 0; i < count; ++i)
		parts[i] = Trim(parts[i], nullptr, true);
	return count;
}

// --- Keys ---

CKeyString::CKeyString(const char* text) : CString(text) {}

// Takes only the text, so m_uHash is left at its default rather than copied.
CKeyString::CKeyString(const CKeyString& other) : CString(other.c_str()) {}

CKeyString::~CKeyString() = default;

CKeyString& CKeyString::operator=(const char* text)
{
	assign(text, kWholeText);
	return *this;
}

CKeyString& CKeyString::operator=(const CKeyString& other)
{
	CString::operator=(other);
	return *this;
}

// Keys differing only in case order as equal.
bool CKeyString::operator<(const CKeyString& other) const
{
	return os::StrICmp(c_str(), other.c_str()) < 0;
}

uint32_t HashStringNoCase(const char* text, uint32_t modulus, uint32_t limit)
{
	uint32_t h = 0;
	uint32_t count = 0;
	if (text) {
		for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
			// OR 0x20 folds ASCII capitals to lower case ('A' 0x41 becomes 0x61). Since the count
			// is checked after hashing, limit + 1 characters are hashed.
			h = h * 31 + (*p | 0x20u);
			if (++count > limit)
				break;
		}
	}
	// No buckets: the hash stays unreduced rather than dividing by zero.
	return modulus ? h % modulus : h;
}

uint32_t CStringHashFunctionObject::operator()(const CKeyString& key) const
{
	return HashStringNoCase(key.c_str(), m_uBuckets, kKeyHashLimit);
}

}  // namespace base
