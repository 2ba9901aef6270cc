// base::CVariant: a small typed value that converts between its types on
// demand.
//
// A variant holds nothing, an int, an unsigned, an __int64, a float, a double,
// an owned string or an owned quad of four floats. A conversion never changes
// the value; one that is not possible raises the engine assertion and gives 0
// (or null). Numbers convert to integers by truncation toward zero; strings
// parse with sscanf, so "12abc" is 12. The text from operator const char*
// stays valid until the next such conversion, the next assignment or the
// variant's end. Variants have no lock and belong to the main thread; the
// print precision is one value for every variant.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace base {

class CVariant
{
public:
	enum EVarType : uint32_t
	{
		VAR_EMPTY = 0,
		VAR_INT = 1,
		VAR_UNSIGNED = 2,
		VAR_INT64 = 3,
		VAR_FLOAT = 4,
		VAR_DOUBLE = 5,
		VAR_STRING = 6,
		VAR_FLOATQUAD = 7,
	};

	static constexpr unsigned kDefaultPrecision = 4;
	static constexpr unsigned kQuadFloats = 4;

	CVariant();
	CVariant(const CVariant& other);
	CVariant(int value);
	CVariant(unsigned int value);
	CVariant(int64_t value);
	CVariant(float value);
	CVariant(double value);
	CVariant(const CString& value);
	// A null text gives a null string.
	CVariant(const char* value);
	~CVariant();

	CVariant& operator=(const CVariant& other);
	CVariant& operator=(int value);
	CVariant& operator=(unsigned int value);
	CVariant& operator=(int64_t value);
	CVariant& operator=(float value);
	CVariant& operator=(double value);
	CVariant& operator=(const char* value);
	CVariant& operator=(const CString& value);
	// Four floats; a null pointer leaves the variant empty.
	CVariant& operator=(const float* quad);

	EVarType getType() const { return m_Type; }
	static unsigned getPrecision() { return s_uPrecision; }
	// Decimals printed for floats and doubles; returns the previous value.
	static unsigned setPrecision(unsigned precision);

	operator double() const;
	operator float() const;
	operator int() const;
	operator unsigned int() const;
	operator int64_t() const;
	operator CString() const;
	operator const char*() const;
	operator const float*() const;

	bool isConvertibleTo(EVarType type) const;

private:
	void release();
	void copyFrom(const CVariant& other);
	CString text() const;
	void setCachedText(const char* text) const;
	// The value as a 64-bit integer, truncated toward zero; false (after the
	// assertion) when there is none.
	bool toInt64(int64_t& out, const char* quadMessage, bool parseAs32, bool parseUnsigned) const;
	bool toDouble(double& out, const char* quadMessage) const;

	static bool stringToInt(const CString& text, int& out);
	static bool stringToUnsigned(const CString& text, unsigned& out);
	static bool stringToInt64(const CString& text, int64_t& out);
	static bool stringToFloat(const CString& text, float& out);

	EVarType m_Type = VAR_EMPTY;
	union
	{
		int i;
		unsigned u;
		int64_t i64;
		float f;
		double d;
		CString* pString;
		float* pQuad;
	} m_Value = {};
	mutable char* m_pCachedText = nullptr;

	static unsigned s_uPrecision;
};

}  // namespace base
