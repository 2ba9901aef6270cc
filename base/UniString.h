// 16-bit text: UCS-2, one code unit per character, no surrogate pairs.
//
// base::CUTF16String holds the units in a TArray that always ends with a 0
// unit, so the text is getSize() units followed by the terminator. Its UTF-8
// decoder keeps its position inside a multi-byte sequence between appends, so
// a sequence split over two appends is joined. The decoder takes the form of
// continuation bytes on trust: malformed input gives odd units, never a fault.
//
// base::CUniString is the engine's wide string built on it: made from UTF-8
// (const char* or base::CString), turned back into UTF-8, edited, searched and
// compared. Strings have no locks and belong to the main thread.
#pragma once

#include "base/Array.h"
#include "base/String.h"

#include <cstdint>

namespace base {

class CUniString;

class CUTF16String
{
public:
	static constexpr uint32_t kInitialCapacity = 16;

	CUTF16String();
	// The copy's decoder starts with no sequence pending.
	CUTF16String(const CUTF16String& source);
	// Copies the units; the target's decoder state stays.
	CUTF16String& operator=(const CUTF16String& source);
	virtual ~CUTF16String();

	// Appends one unit; returns it.
	unsigned short putChar(unsigned short unit);
	// One step of the UTF-8 decoder; returns the unit written or updated.
	unsigned short putChar(unsigned char byte);
	// The UTF-8 bytes of the unit at index (bytes not needed set to 0);
	// returns how many are needed: 1, 2 or 3.
	int getUTF8(int index, unsigned char* b1, unsigned char* b2, unsigned char* b3) const;

	// The unit at index; 0 at and past the terminator.
	unsigned short at(uint32_t index) const;
	unsigned short operator[](uint32_t index) const { return at(index); }
	// A unit of the text; an index at or past the end first extends the text
	// with 0 units up to and including index.
	unsigned short& operator[](uint32_t index);

	// The text becomes n units (new ones 0) followed by the terminator.
	void resize(uint32_t n);
	uint32_t getSize() const { return m_Units.GetSize() - 1; }
	const unsigned short* RawPointer() const { return m_Units.first(); }
	unsigned short* RawPointer() { return m_Units.first(); }

private:
	friend class CUniString;

	// Decoder positions inside a UTF-8 sequence.
	enum EDecodeState : uint32_t
	{
		DECODE_NONE = 0,         // no sequence pending
		DECODE_LAST = 1,         // the one continuation byte of a 2-byte sequence
		DECODE_FIRST_OF_TWO = 2,  // the first continuation byte of a 3-byte sequence
		DECODE_SECOND_OF_TWO = 3,
	};

	// Appends unit before the terminator; false when the array cannot grow.
	bool Append(unsigned short unit);
	bool InsertUnit(uint32_t position, unsigned short unit);
	void RemoveUnits(uint32_t start, uint32_t count);

	TArray<unsigned short> m_Units;
	uint32_t m_uDecodeState = DECODE_NONE;
};

class CUniString
{
public:
	static constexpr uint32_t kMaxPosition = 0x7FFFFFFFu;

	CUniString();
	CUniString(const CUniString& source);
	// Units start .. start + count of source, never past its end.
	CUniString(const CUniString& source, uint32_t start, uint32_t count);
	// From UTF-8; a null text gives an empty string.
	CUniString(const char* utf8);
	CUniString(const CString& utf8);
	virtual ~CUniString();

	CUniString& operator=(const CUniString& source);
	CUniString& operator=(const CString& utf8);
	CUniString& operator=(const char* utf8);

	// --- Appending ---
	CUniString& operator+=(const char* utf8);
	CUniString& operator+=(const CString& utf8);
	CUniString& operator+=(char byte);  // one byte for the decoder
	CUniString& operator+=(unsigned short unit);
	CUniString& operator+=(const CUniString& other);
	// Bytes below 0x80 become units; others are skipped.
	CUniString& AppendFromASCII(const char* text);
	CUniString& AppendFromASCII(char c);

	// --- Editing ---
	void Erase();
	// Positions at or past the end append; negative positions do nothing.
	void Insert(int position, unsigned short unit);
	// Removes up to count units from start; nothing for a negative start or
	// one past the end.
	void Delete(int start, uint32_t count);
	// Keeps only units start .. start + n, never past the end.
	void Truncate(uint32_t start, uint32_t n);

	// --- Reading ---
	const unsigned short* c_str() const { return m_String.RawPointer(); }
	unsigned short at(uint32_t index) const { return m_String.at(index); }
	unsigned short operator[](uint32_t index) const { return m_String.at(index); }
	unsigned short& operator[](uint32_t index) { return m_String[index]; }
	uint32_t getSize() const { return m_String.getSize(); }
	uint32_t length() const { return m_String.getSize(); }
	bool Contains(unsigned short unit) const;
	// The first index from start where part occurs; start for an empty part;
	// -1 when part is longer than the rest or does not occur.
	int FindMatch(const CUniString& part, uint32_t start) const;

	// --- Comparison (1 or 0) ---
	int operator==(const CUniString& other) const;
	// The UTF-8 encoding of the units equals the text; a null text is empty.
	int operator==(const CString& utf8) const;
	int operator==(const char* utf8) const;
	// Whether the text from unit begin starts with part; an empty part matches.
	int CheckPart(uint32_t begin, const CUniString& part) const;
	int CheckPart(uint32_t begin, const CString& part) const;
	int CheckPart(uint32_t begin, const char* part) const;

	// --- Conversion ---
	operator CString() const;
	// UTF-8 and a terminator; null (with what fitted, terminated) as soon as
	// the bytes written, the next character's bytes and one more byte would
	// reach size.
	char* ToCharBuffer(char* buffer, int size) const;

	// --- Conversions over arrays ---
	// Bytes needed for up to n units, stopping at a 0 unit.
	static uint32_t UTF8Length(const unsigned short* units, uint32_t n);
	// Encodes up to n units (stopping at a 0 unit) and never more bytes than
	// outLength, then a terminator: out needs outLength + 1 bytes.
	static void UTF8FromUCS2(const unsigned short* units, uint32_t n, char* out, uint32_t outLength);
	// Units that n bytes of UTF-8 decode to: bytes below 0x80 and lead bytes.
	static uint32_t UCS2Length(const char* utf8, uint32_t n);
	// Decodes until n bytes are used or outMax units written; no terminator.
	// Returns the number of units.
	static uint32_t UCS2FromUTF8(const char* utf8, uint32_t n, unsigned short* out, uint32_t outMax);

private:
	void AppendUTF8(const char* utf8);
	int EncodedStartsWith(uint32_t begin, const char* bytes, uint32_t n) const;

	CUTF16String m_String;
};

}  // namespace base
