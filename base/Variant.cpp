#include "base/Variant.h"

#include "base/Assert.h"
#include "platform/heapwarden/Heapwarden.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace base {

// Shared by every variant; it starts at four decimals and changes only through setPrecision.
unsigned CVariant::s_uPrecision = CVariant::kDefaultPrecision;

namespace {

// The message is passed as the argument of "%s", so text holding a percent sign is printed rather
// than read as a format.
void Fail(const char* message) { base::BrellAssert(1, "%s", message); }

// Truncation toward zero. A value outside the 64-bit range (or NaN) gives
// the processor's "integer indefinite", the smallest 64-bit value.
int64_t TruncToInt64(double value)
{
	// This is 2^63 as a double. NaN fails both comparisons, so -3.7 gives -3, while 1e19 or NaN
	// gives INT64_MIN without reaching the cast, which is undefined out of range.
	constexpr double kTwo63 = 9223372036854775808.0;
	if (value >= -kTwo63 && value < kTwo63)
		return static_cast<int64_t>(value);
	return INT64_MIN;
}

// Keeps the low 32 bits as two's complement: 4294967297 (2^32 + 1) gives 1, and 4294967295 gives
// -1.
int32_t Low32(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(value))); }

// Copies kQuadFloats floats (16 bytes) into a new pooled block; when the pool gives none it
// returns null without copying.
float* NewQuad(const float* source)
{
	auto* quad = static_cast<float*>(memory::MemMemory.AllocPooled(sizeof(float) * CVariant::kQuadFloats, 0));
	if (quad)
		memcpy(quad, source, sizeof(float) * CVariant::kQuadFloats);
	return quad;
}

}  // namespace

// --- Construction and assignment ---

CVariant::CVariant() = default;

CVariant::CVariant(const CVariant& other) { copyFrom(other); }

CVariant::CVariant(int value) : m_Type(VAR_INT) { m_Value.i = value; }
CVariant::CVariant(unsigned int value) : m_Type(VAR_UNSIGNED) { m_Value.u = value; }
CVariant::CVariant(int64_t value) : m_Type(VAR_INT64) { m_Value.i64 = value; }
CVariant::CVariant(float value) : m_Type(VAR_FLOAT) { m_Value.f = value; }
CVariant::CVariant(double value) : m_Type(VAR_DOUBLE) { m_Value.d = value; }

CVariant::CVariant(const CString& value)
{
	m_Value.pString = new CString(value);
	m_Type = VAR_STRING;
}

CVariant::CVariant(const char* value)
{
	m_Value.pString = value ? new CString(value) : new CString();
	m_Type = VAR_STRING;
}

CVariant::~CVariant() { release(); }

void CVariant::release()
{
	// Only the string and quad tags own memory. The tag goes back to empty and the union is
	// zeroed, so a later release or the destructor frees nothing twice; freeing the cached text
	// here is why any assignment ends a pointer from operator const char*.
	if (m_Type == VAR_STRING)
		delete m_Value.pString;
	else if (m_Type == VAR_FLOATQUAD)
		memory::MemMemory.FreePooled(m_Value.pQuad);
	m_Type = VAR_EMPTY;
	m_Value.i64 = 0;
	if (m_pCachedText) {
		memory::MemMemory.FreePooled(m_pCachedText);
		m_pCachedText = nullptr;
	}
}

// Copies type and value into a released variant.
void CVariant::copyFrom(const CVariant& other)
{
	// Expects a variant that owns nothing. Strings and quads get their own deep copies, and the
	// other tags copy the union bits.
	if (other.m_Type == VAR_STRING) {
		m_Value.pString = new CString(*other.m_Value.pString);
	} else if (other.m_Type == VAR_FLOATQUAD) {
		m_Value.pQuad = NewQuad(other.m_Value.pQuad);
		// A quad block that cannot be had returns before the tag is set, so this variant stays
		// empty.
		if (!m_Value.pQuad)
			return;
	} else {
		m_Value = other.m_Value;
	}
	m_Type = other.m_Type;
}

// Each assignment builds the new value before it releases the old one, so
// that a value taken from the variant itself (its own text, say) survives.
CVariant& CVariant::operator=(const CVariant& other)
{
	if (this == &other)
		return *this;
	// The temporary holds the deep copy. After release() its union is taken over bit for bit and
	// its tag is cleared, so its destructor does not free the string or quad now owned here.
	CVariant copy(other);
	release();
	m_Type = copy.m_Type;
	m_Value = copy.m_Value;
	copy.m_Type = VAR_EMPTY;
	return *this;
}

// Each typed assignment builds a temporary and goes through the copying assignment, so the old
// value and cached text are released the same way.
CVariant& CVariant::operator=(int value) { return *this = CVariant(value); }
CVariant& CVariant::operator=(unsigned int value) { return *this = CVariant(value); }
CVariant& CVariant::operator=(int64_t value) { return *this = CVariant(value); }
CVariant& CVariant::operator=(float value) { return *this = CVariant(value); }
CVariant& CVariant::operator=(double value) { return *this = CVariant(value); }
CVariant& CVariant::operator=(const char* value) { return *this = CVariant(value); }
CVariant& CVariant::operator=(const CString& value) { return *this = CVariant(value); }

CVariant& CVariant::operator=(const float* quad)
{
	// The quad is copied before release(), so a pointer into this variant's own quad is still
	// readable; a null pointer or a failed copy leaves the variant empty.
	float* copy = quad ? NewQuad(quad) : nullptr;
	release();
	if (copy) {
		m_Value.pQuad = copy;
		m_Type = VAR_FLOATQUAD;
	}
	return *this;
}

unsigned CVariant::setPrecision(unsigned precision)
{
	// Returns the old value so a caller can set a precision for a while and then restore it.
	const unsigned previous = s_uPrecision;
	s_uPrecision = precision;
	return previous;
}

// --- Parsers ---

bool CVariant::stringToInt(const CString& text, int& out) { return sscanf(text.c_str(), "%d", &out) == 1; }

// Each parser is true only when sscanf stores exactly one value; "abc" or an empty string stores
// none and gives false.
bool CVariant::stringToUnsigned(const CString& text, unsigned& out) { return sscanf(text.c_str(), "%u", &out) == 1; }

bool CVariant::stringToInt64(const CString& text, int64_t& out)
{
	return sscanf(text.c_str(), "%" SCNd64, &out) == 1;
}

bool CVariant::stringToFloat(const CString& text, float& out) { return sscanf(text.c_str(), "%f", &out) == 1; }

// --- Conversions ---

// Numbers as a 64-bit integer, truncated toward zero; false for the other
// types (after the assertion for an invalid one).
bool CVariant::toInt64(int64_t& out, const char* quadMessage, bool parseAs32, bool parseUnsigned) const
{
	// Zeroing first means an empty variant and every failing path leave 0 for the conversion
	// operators, which ignore the return value.
	out = 0;
	switch (m_Type) {
	case VAR_EMPTY: return true;
	case VAR_INT: out = m_Value.i; return true;
	case VAR_UNSIGNED: out = m_Value.u; return true;
	case VAR_INT64: out = m_Value.i64; return true;
	// Straight from the float or double: no detour through a narrower type.
	case VAR_FLOAT: out = TruncToInt64(m_Value.f); return true;
	case VAR_DOUBLE: out = TruncToInt64(m_Value.d); return true;
	case VAR_STRING: {
		bool parsed;
		// parseUnsigned is tested before parseAs32, so the narrower parses match operator unsigned
		// int and operator int.
		if (parseUnsigned) {
			unsigned v = 0;
			parsed = stringToUnsigned(*m_Value.pString, v);
			out = v;
		} else if (parseAs32) {
			int v = 0;
			parsed = stringToInt(*m_Value.pString, v);
			out = v;
		} else {
			parsed = stringToInt64(*m_Value.pString, out);
		}
		if (!parsed) {
			// out goes back to 0 whatever the chosen parser left in it.
			out = 0;
			Fail("Conversion failed.");
		}
		return parsed;
	}
	// A quad reports the caller's message, so the assertion names the target type.
	case VAR_FLOATQUAD: Fail(quadMessage); return false;
	default: Fail("Invalid variant type."); return false;
	}
}

bool CVariant::toDouble(double& out, const char* quadMessage) const
{
	out = 0;
	switch (m_Type) {
	case VAR_EMPTY: return true;
	case VAR_INT: out = m_Value.i; return true;
	case VAR_UNSIGNED: out = m_Value.u; return true;
	case VAR_INT64: out = static_cast<double>(m_Value.i64); return true;
	case VAR_FLOAT: out = m_Value.f; return true;
	case VAR_DOUBLE: out = m_Value.d; return true;
	// Strings go through stringToFloat, so a parsed value has single precision before it widens to
	// double.
	case VAR_STRING: {
		float v = 0;
		if (!stringToFloat(*m_Value.pString, v)) {
			Fail("Conversion failed.");
			return false;
		}
		out = v;
		return true;
	}
	case VAR_FLOATQUAD: Fail(quadMessage); return false;
	default: Fail("Invalid variant type."); return false;
	}
}

CVariant::operator double() const
{
	double v;
	toDouble(v, "float quad is not convertible to double.");
	return v;
}

CVariant::operator float() const
{
	// An __int64 is rounded once, straight to float.
	if (m_Type == VAR_INT64)
		return static_cast<float>(m_Value.i64);
	if (m_Type == VAR_FLOAT)
		return m_Value.f;
	double v;
	toDouble(v, "float quad is not convertible to float.");
	return static_cast<float>(v);
}

CVariant::operator int() const
{
	int64_t v;
	toInt64(v, "float quad is not convertible to int.", true, false);
	// Strings parse as 32-bit ints; other values truncate to 64 bits and are then cut to the low
	// 32, so 3000000000.0 becomes -1294967296.
	return Low32(v);
}

CVariant::operator unsigned int() const
{
	int64_t v;
	toInt64(v, "float quad is not convertible to unsigned.", false, true);
	// Keeps the low 32 bits: an int -1, or a double -1.5 truncated to -1, gives 4294967295.
	return static_cast<uint32_t>(static_cast<uint64_t>(v));
}

CVariant::operator int64_t() const
{
	int64_t v;
	toInt64(v, "float quad is not convertible to __int64.", false, false);
	return v;
}

CString CVariant::text() const
{
	switch (m_Type) {
	case VAR_EMPTY: return CString();
	case VAR_INT: return CString(m_Value.i);
	case VAR_UNSIGNED: return CString(m_Value.u);
	case VAR_INT64: return CString(m_Value.i64);
	case VAR_FLOAT: return CString(static_cast<double>(m_Value.f), static_cast<int>(s_uPrecision));
	case VAR_DOUBLE: return CString(m_Value.d, static_cast<int>(s_uPrecision));
	case VAR_STRING: return *m_Value.pString;
	case VAR_FLOATQUAD: Fail("float quad is not convertible to CString."); return CString();
	default: Fail("Invalid variant type."); return CString();
	}
}

CVariant::operator CString() const { return text(); }

void CVariant::setCachedText(const char* text) const
{
	// The copy is made before the old block is freed, so a text pointing into the old cached block
	// is still readable.
	char* copy = CString::StringAllocate(text, static_cast<uint32_t>(strlen(text)));
	if (m_pCachedText)
		memory::MemMemory.FreePooled(m_pCachedText);
	m_pCachedText = copy;
}

CVariant::operator const char*() const
{
	switch (m_Type) {
	// Empty and string values need no cache; the string's pointer lives as long as the held
	// CString.
	case VAR_EMPTY: return "";
	case VAR_STRING: return m_Value.pString->c_str();
	case VAR_FLOATQUAD: Fail("float quad is not convertible to CString."); return nullptr;
	case VAR_INT:
	case VAR_UNSIGNED:
	case VAR_INT64:
	case VAR_FLOAT:
	case VAR_DOUBLE: {
		// The CString from text() ends with this statement, so its characters are copied into the
		// pooled cache that outlives the call; a null cache gives "".
		setCachedText(text().c_str());
		return m_pCachedText ? m_pCachedText : "";
	}
	default: Fail("Invalid variant type."); return nullptr;
	}
}

CVariant::operator const float*() const
{
	switch (m_Type) {
	case VAR_FLOATQUAD: return m_Value.pQuad;
	case VAR_EMPTY: Fail("void is not convertible to float quad."); return nullptr;
	case VAR_INT: Fail("int is not convertible to float quad."); return nullptr;
	case VAR_UNSIGNED: Fail("unsigned is not convertible to float quad."); return nullptr;
	case VAR_INT64: Fail("__int64 is not convertible to float quad."); return nullptr;
	case VAR_FLOAT: Fail("float is not convertible to float quad."); return nullptr;
	case VAR_DOUBLE: Fail("double is not convertible to float quad."); return nullptr;
	case VAR_STRING: Fail("string is not convertible to float quad."); return nullptr;
	default: Fail("Invalid variant type."); return nullptr;
	}
}

bool CVariant::isConvertibleTo(EVarType type) const
{
	// VAR_EMPTY and values past VAR_FLOATQUAD are rejected as targets.
	if (type == VAR_EMPTY || type > VAR_FLOATQUAD) {
		Fail("Invalid variant type.");
		return false;
	}
	// Only a held string is checked by parsing; for every other held type the answer is true for
	// any valid target.
	if (type == m_Type || m_Type != VAR_STRING)
		return true;
	const CString& text = *m_Value.pString;
	switch (type) {
	case VAR_INT: { int v; return stringToInt(text, v); }
	case VAR_UNSIGNED: { unsigned v; return stringToUnsigned(text, v); }
	case VAR_INT64: { int64_t v; return stringToInt64(text, v); }
	case VAR_FLOAT:
	case VAR_DOUBLE: { float v; return stringToFloat(text, v); }
	default: return false;  // a float quad
	}
}

}  // namespace base
