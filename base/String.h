// The engine's 8-bit strings.
//
// base::CString is a zero-terminated text with an explicit length, capacity
// and growth step; its buffer comes from the pooled allocator. A string
// without a buffer is a null string: it is empty, but it is not equal to a
// string that holds the empty text. c_str() never returns null.
//
// base::CKeyString is the case-insensitive key of the engine's hash maps and
// name-ordered maps; base::CStringHashFunctionObject is its hash functor.
//
// Strings have no locks and belong to the main thread. format, vformat and
// substr(int, int) keep their results in function-wide static storage.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace base {

class CString
{
public:
	static constexpr int npos = -1;
	// Passed as a count: up to the terminator of the text.
	static constexpr uint32_t kWholeText = 0xFFFFFFFFu;
	static constexpr uint32_t kDefaultGrowth = 64;
	static constexpr int kFormatChars = 2047;  // format/vformat cut here

	CString();
	CString(const char* text);
	CString(const CString& other);
	// Up to end - begin characters of text + begin, stopping at a terminator.
	CString(const char* text, int begin, int end);
	explicit CString(int value);
	explicit CString(unsigned int value);
	explicit CString(int64_t value);
	CString(double value, int precision);
	~CString();

	CString& assign(const char* text, uint32_t n = kWholeText);
	CString& operator=(const char* text);
	CString& operator=(const CString& other);

	// A pooled block of n + 1 bytes with the first n characters of text and a
	// terminator at n; null for a null text or when the allocator fails.
	static char* StringAllocate(const char* text, uint32_t n);

	void free();
	// The caller takes the buffer and returns it with MemMemory.FreePooled.
	char* detach();
	void clear();

	void setsizegrowth(uint32_t step) { m_uGrowth = step; }
	uint32_t size() const { return m_uCapacity; }
	uint32_t length() const { return m_uLength; }
	bool empty() const { return m_uLength == 0; }
	bool isnull() const { return m_pBuf == nullptr; }
	const char* c_str() const;
	operator const char*() const { return c_str(); }

	// --- Appending and editing ---
	CString& append(const char* text, uint32_t n = kWholeText, char separator = 0);
	CString& appendwithseparator(const char* text, char separator);
	CString& operator+=(const char* text);
	CString& operator+=(const CString& other);
	CString& operator+=(char c);
	CString& insert(int position, const char* text, uint32_t n = kWholeText);
	// A count of 0, or one that reaches the end, cuts the string at position.
	CString& remove(int position, int count);
	int substitute(char from, char to);
	int substitute(const char* from, const char* to);
	int remove(const char* text);
	const char* toLCASE();
	const char* toUCASE();

	// --- Searching and parts ---
	int search(const char* text, int start = 0, bool caseSensitive = true) const;
	bool contains(const char* text) const;
	bool contains(char c) const;
	int find(char c) const;
	int find_last_of(char c) const;
	int find_last_of(const char* text) const;
	// A pointer into this string's buffer, or null when start is out of range.
	const char* substr(int start) const;
	// At most n characters from start, in storage shared by every call.
	const char* substr(int start, int n) const;
	CString getBeforeFirst(char c) const;
	void splitOnFirst(char c, CString& before, CString& after) const;
	void copy(char* destination, int n) const;

	// --- Comparison and hashing ---
	bool operator==(const CString& other) const;
	bool operator==(const char* text) const;
	bool operator!=(const CString& other) const { return !(*this == other); }
	bool operator!=(const char* text) const { return !(*this == text); }
	bool operator<(const CString& other) const;
	bool operator>(const CString& other) const;
	bool operator<=(const CString& other) const;
	bool operator>=(const CString& other) const;
	int compareIgnoreCase(const char* text) const;
	bool isCaseInsensitiveEqualTo(const char* text) const;
	uint32_t hash() const;
	static uint32_t hash(const char* text);
	void rehash() { m_uHash = hash(); }

	// --- Conversion ---
	int value() const;
	static bool toBool(const char* text);
	bool toBool() const;
	static int toInteger(const char* text, bool* ok = nullptr);
	int toInteger(bool* ok = nullptr) const;
	static float toFloat(const char* text, bool* ok = nullptr);
	float toFloat(bool* ok = nullptr) const;

	// --- Formatting ---
	const char* format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	const char* vformat(const char* fmt, va_list args);
	// Insert sequences %1 ... %99 (each a const char* argument), "%%" and
	// "%n" (a line break); any other sequence leaves the empty text.
	const char* formatMessage(const char* fmt, ...);
	const char* vformatMessage(const char* fmt, va_list args);

	CString operator+(const CString& other) const;
	CString operator+(const char* text) const;

	// --- Static text operations ---
	// Trims text in place at both ends; returns the first kept character.
	static char* Trim(char* text, const char* characters = nullptr, bool utf8 = false);
	// Splits line in place at separator into at most maximum parts.
	static int Parse(char* line, char** parts, int maximum, char separator);

private:
	bool grow(uint32_t newLength);
	bool owns(const char* p) const;
	void appendRaw(const char* p, uint32_t n, char separator);
	void initFormatted(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
	const char* vformatInto(char* buffer, const char* fmt, va_list args);

	char* m_pBuf = nullptr;
	uint32_t m_uCapacity = 0;
	uint32_t m_uLength = 0;
	uint32_t m_uGrowth = kDefaultGrowth;
	uint32_t m_uHash = 0;
};

CString operator+(const char* left, const CString& right);

// A map key: ordered by case-insensitive comparison, a null text counting as
// the empty text.
class CKeyString : public CString
{
public:
	CKeyString() = default;
	CKeyString(const char* text);
	// Copies the text; a null text becomes the empty text.
	CKeyString(const CKeyString& other);
	virtual ~CKeyString();

	CKeyString& operator=(const char* text);
	CKeyString& operator=(const CKeyString& other);

	bool operator<(const CKeyString& other) const;
};

// h = h * 31 + (ch | 0x20) over at most limit + 1 characters, modulo modulus.
uint32_t HashStringNoCase(const char* text, uint32_t modulus, uint32_t limit);

class CStringHashFunctionObject
{
public:
	static constexpr uint32_t kKeyHashLimit = 64;

	explicit CStringHashFunctionObject(uint32_t buckets = 0) : m_uBuckets(buckets) {}

	uint32_t operator()(const CKeyString& key) const;

	uint32_t m_uBuckets;
};

}  // namespace base

#include "base/StringUtil.h"
