// Typed values from named texts: the first letter of a value's name, in
// either case, gives its type.
//
//   b  flag            int 1 or 0 ("1"/"true", "0"/"false", any case)
//   f  float           leading number of the text
//   i  int             the whole text must be a decimal number
//   q  four floats     float quad; defaults 0, 0, 0, 0 without a report
//   s  string          a non-empty text
//   v  three floats    float quad x, y, z, 0; defaults 0, 0, 0 without a report
//
// A text that does not convert is reported through the engine assertion and
// leaves the variant as it was (a fresh variant stays empty). A name with any
// other first letter, or an empty one, is reported and gives no variant.
//
// A variant that may be destroyed here must come from new (the pooled
// allocator); otherwise it belongs to the caller. Main thread only: the
// attribute getters and ReadKeyValue keep their texts in shared storage.
#pragma once

#include "base/Variant.h"
#include "base/XMLParser.h"

class CXMLSectionData
{
public:
	// Converts the attribute key of attributes into *variant and returns it.
	// For an unknown letter: destroys the variant and returns null when
	// deleteOnError is set, else returns it unchanged. A null variant is
	// reported and gives null.
	static base::CVariant* ReadXMLKeyValue(const base::TXMLAttributes& attributes, const char* key,
	                                       base::CVariant* variant, bool deleteOnError);
	// Converts valueText as the value of key. Bytes from 0x80 up are dropped
	// from the text (it is read as ASCII). For an unknown letter the variant
	// is always destroyed and null returned.
	static base::CVariant* ReadKeyValue(const char* key, const char* valueText, base::CVariant* variant);
};
