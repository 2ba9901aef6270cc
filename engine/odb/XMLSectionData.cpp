/*
 * Converts one named text into a base::CVariant whose type comes from the first letter of the
 * name. Convert holds the letter switch and returns a three-way result. ReadXMLKeyValue runs it on
 * an attribute table it is given. ReadKeyValue first wraps one key/text pair in a reused one-entry
 * table, so the same CStdXMLParser getters do the parsing. Both report failures through
 * app.BrellAssert and differ only in when an unknown letter frees the variant.
 */
#include "engine/odb/XMLSectionData.h"

#include "engine/App.h"

#include <cctype>

namespace {

// Callers tell the two failures apart: only UNKNOWN_LETTER may lead to the variant being deleted.
enum EConversion
{
	CONVERTED,
	NOT_CONVERTED,   // the getter refused the text; the variant is unchanged
	UNKNOWN_LETTER,  // the name gives no type
};

struct SVector
{
	float x, y, z;
};

EConversion Convert(const base::TXMLAttributes& attributes, const char* key, base::CVariant& variant)
{
	using base::CStdXMLParser;
	// The cast to unsigned char keeps tolower defined for bytes from 0x80 up. A null key gives 0,
	// and an empty key gives '\0'; both fall to the default case.
	const char letter = key ? static_cast<char>(tolower(static_cast<unsigned char>(key[0]))) : 0;
	switch (letter) {
	case 'b': {
		bool value = false;
		if (!CStdXMLParser::GetBoolParam2(attributes, key, value))
			return NOT_CONVERTED;
		// The flag is stored as int 1 or 0, so the variant's type is int, not bool.
		variant = value ? 1 : 0;
		return CONVERTED;
	}
	case 'f': {
		float value = 0.0f;
		if (!CStdXMLParser::GetFloatParam2(attributes, key, value))
			return NOT_CONVERTED;
		variant = value;
		return CONVERTED;
	}
	case 'i': {
		int value = 0;
		if (!CStdXMLParser::GetIntParam2(attributes, key, value))
			return NOT_CONVERTED;
		variant = value;
		return CONVERTED;
	}
	case 'q': {
		static const float kNoQuad[4] = {0.0f, 0.0f, 0.0f, 0.0f};
		float quad[4];
		CStdXMLParser::GetQuad(attributes, key, quad, kNoQuad);
		// GetQuad's result is ignored and a missing text leaves the zero default, so 'q' always
		// counts as converted.
		variant = static_cast<const float*>(quad);
		return CONVERTED;
	}
	case 's': {
		base::CString value;
		if (!CStdXMLParser::GetStringParam2(attributes, key, value))
			return NOT_CONVERTED;
		variant = value;
		return CONVERTED;
	}
	case 'v': {
		const SVector kNoVector{0.0f, 0.0f, 0.0f};
		SVector v{};
		CStdXMLParser::GetVectParam(attributes, key, v, kNoVector);
		// The fourth float is 0, so "1 2 3" is stored as 1, 2, 3, 0.
		const float quad[4] = {v.x, v.y, v.z, 0.0f};
		variant = static_cast<const float*>(quad);
		return CONVERTED;
	}
	default:
		return UNKNOWN_LETTER;
	}
}

// The value as UTF-8 for a report; the empty text when it is missing.
base::CString ValueText(const base::TXMLAttributes& attributes, const char* key)
{
	return static_cast<base::CString>(attributes[key ? key : ""]);
}

}  // namespace

base::CVariant* CXMLSectionData::ReadXMLKeyValue(const base::TXMLAttributes& attributes, const char* key,
                                                 base::CVariant* variant, bool deleteOnError)
{
	static const char* const kReport =
	    "CXMLSectionData::ReadXMLKeyValue(const char* pszKey, const char* pszValue): Error in reading key(%s) "
	    "value(%s)";
	// A null variant is reported with the attribute's text but is never converted.
	if (!variant) {
		app.BrellAssert(1, kReport, key ? key : "", ValueText(attributes, key).c_str());
		return nullptr;
	}
	const EConversion result = Convert(attributes, key, *variant);
	if (result == CONVERTED)
		return variant;
	app.BrellAssert(1, kReport, key ? key : "", ValueText(attributes, key).c_str());
	// A refused text (NOT_CONVERTED) returns the variant unchanged even when deleteOnError is set.
	if (result == UNKNOWN_LETTER && deleteOnError) {
		delete variant;
		return nullptr;
	}
	return variant;
}

base::CVariant* CXMLSectionData::ReadKeyValue(const char* key, const char* valueText, base::CVariant* variant)
{
	static const char* const kReport =
	    "CXMLSectionData::ReadKeyValue(const char* pszKey, const char* pszValue): Error in reading key(%s) "
	    "value(%s)";
	// One reused table: a conversion costs no allocation once its buffers
	// are large enough.
	thread_local base::TXMLAttributes s_Table;
	thread_local base::CUniString s_Value;
	// Clearing both buffers first keeps the previous call's entry out of this conversion.
	s_Table.Clear();
	s_Value.Erase();
	s_Value.AppendFromASCII(valueText ? valueText : "");
	const char* name = key ? key : "";
	s_Table.Set(name, s_Value);

	// A null variant takes the unknown-letter path: it is reported, the delete of null does
	// nothing, and null is returned.
	const EConversion result = variant ? Convert(s_Table, name, *variant) : UNKNOWN_LETTER;
	if (result == CONVERTED)
		return variant;
	app.BrellAssert(1, kReport, name, static_cast<base::CString>(s_Value).c_str());
	if (result == UNKNOWN_LETTER) {
		delete variant;
		return nullptr;
	}
	return variant;
}
