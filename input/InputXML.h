// How the input files hold values: numbers as "%d" and "%f" texts in the
// "C" locale whatever the process locale, attributes read and written on the
// base library's XML nodes.
//
// Controller files come from mods: a number is read like "%d" or "%f" (white
// space, a sign, the digits; what follows is ignored), but NaN, infinities
// and numbers out of the type's range are unreadable, and an unreadable
// value leaves its field as it was.
#pragma once

#include "base/String.h"

#include <cstdint>

namespace base {
class CStdXMLTreeNode;
}

namespace input {

bool ReadInt(const char* text, int32_t& out);
bool ReadFloat(const char* text, float& out);
// "%d" and "%f" (six decimals).
base::CString IntText(int32_t value);
base::CString FloatText(float value);

// An attribute's value as UTF-8; "" when it is missing.
base::CString Attribute(const base::CStdXMLTreeNode& node, const char* name);
// The attribute read into a field that keeps its value when the attribute is
// missing or unreadable; true when it was read.
bool ReadIntAttribute(const base::CStdXMLTreeNode& node, const char* name, int32_t& field);
bool ReadFloatAttribute(const base::CStdXMLTreeNode& node, const char* name, float& field);

// A new element with an empty attribute table, and one appended to a parent.
base::CStdXMLTreeNode* NewElement(const char* name);
base::CStdXMLTreeNode& AddElement(base::CStdXMLTreeNode& parent, const char* name);
// Sets (or replaces) an attribute for the writer; the text reads back as it
// is ("%" and the controls are written as "%" and two hexadecimal digits).
void SetAttribute(base::CStdXMLTreeNode& node, const char* name, const char* value);
void SetAttribute(base::CStdXMLTreeNode& node, const char* name, int32_t value);
void SetAttribute(base::CStdXMLTreeNode& node, const char* name, float value);

}  // namespace input
