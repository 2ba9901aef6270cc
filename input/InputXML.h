// How the input files hold values: numbers as "%d" and "%f" texts in the
// "C" locale whatever the process locale, attributes read and written on the
// base library's XML nodes; and the report of a failed check.
//
// Controller files come from mods: a number is read like "%d" or "%f" (white
// space, a sign, the digits; what follows is ignored), but NaN, infinities
// and numbers out of the type's range are unreadable, and an unreadable
// value leaves its field as it was.
#pragma once

#include "base/String.h"
#include "base/XMLParser.h"

#include <cstdint>

namespace input {

// Reports a failed check of the input model through the engine assertion:
// "Assertion failed: '<expression>'."
void ReportCheck(const char* expression);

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
// A 32-bit flag read as "%d".
bool ReadFlagAttribute(const base::CStdXMLTreeNode& node, const char* name, uint32_t& field);
// Reports an element of another name than the reader's ("Assertion failed:
// 'CString( "<name>" ) == a_Node.Name()'."); the reader reads on.
void CheckElementName(const base::CStdXMLTreeNode& node, const char* name);
// Each child element of the name (exact, with case), in document order.
template <class TVisit>
void ForEachChild(const base::CStdXMLTreeNode& node, const char* name, TVisit visit);

// A new element with an empty attribute table, and one appended to a parent.
base::CStdXMLTreeNode* NewElement(const char* name);
base::CStdXMLTreeNode& AddElement(base::CStdXMLTreeNode& parent, const char* name);
// Sets (or replaces) an attribute for the writer; the text reads back as it
// is ("%" and the controls are written as "%" and two hexadecimal digits).
void SetAttribute(base::CStdXMLTreeNode& node, const char* name, const char* value);
void SetAttribute(base::CStdXMLTreeNode& node, const char* name, int32_t value);
void SetAttribute(base::CStdXMLTreeNode& node, const char* name, float value);

template <class TVisit>
void ForEachChild(const base::CStdXMLTreeNode& node, const char* name, TVisit visit)
{
	const base::CStdXMLTreeNodeList& children = node.GetChildNodeList();
	for (uint32_t i = 0; i < children.GetSize(); ++i)
		if (const base::CStdXMLTreeNode* child = children[i]; child && child->Name() == name)
			visit(*child);
}

}  // namespace input
