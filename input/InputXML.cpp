/*
 * Reads and writes the numbers and attributes of the input files. ReadInt and ReadFloat skip white
 * space and a usable plus sign, then parse with std::from_chars, which ignores the process locale,
 * and they write their output only on success. IntText and FloatText print with std::to_chars into
 * a stack buffer. The attribute readers pass the node's text through those parsers, so an empty or
 * bad value fails and leaves the field unchanged. SetAttribute escapes the text before storing it
 * as a Unicode string.
 */
#include "input/InputXML.h"

#include "base/Assert.h"
#include "base/UniString.h"
#include "base/XMLParser.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace input {

namespace {

constexpr int kNumberChars = 64;  // "%f" of the largest float needs 46

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Where the number of a "%d" or "%f" scan starts: after white space and a
// plus sign that is followed by the number.
const char* NumberStart(const char* text)
{
	while (IsSpace(*text))
		++text;
	// std::from_chars rejects a leading '+', so the sign is dropped here, but only when a digit or
	// '.' follows it. " +12x" therefore reads 12, while "+-5" and "+" still fail.
	if (text[0] == '+' && ((text[1] >= '0' && text[1] <= '9') || text[1] == '.'))
		++text;
	return text;
}

}  // namespace

void ReportCheck(const char* expression) { base::BrellAssert(1, "Assertion failed: '%s'.", expression); }

bool ReadInt(const char* text, int32_t& out)
{
	if (!text)
		return false;
	const char* p = NumberStart(text);
	int32_t value = 0;
	// A value outside int32_t sets result_out_of_range, so the field keeps its old value. '-' is
	// accepted by from_chars itself, so "-7" reads -7.
	const auto [end, ec] = std::from_chars(p, p + std::strlen(p), value, 10);
	if (ec != std::errc() || end == p)
		return false;
	out = value;
	return true;
}

bool ReadFloat(const char* text, float& out)
{
	if (!text)
		return false;
	const char* p = NumberStart(text);
	float value = 0.0f;
	const auto [end, ec] = std::from_chars(p, p + std::strlen(p), value, std::chars_format::general);
	// The general format accepts "inf" and "nan", and this check turns them away.
	if (ec != std::errc() || end == p || !std::isfinite(value))
		return false;
	out = value;
	return true;
}

base::CString IntText(int32_t value)
{
	char text[kNumberChars];
	// One byte is kept free for the terminator. An int32_t needs at most 11 characters, so the
	// write always fits.
	const auto result = std::to_chars(text, text + sizeof text - 1, value);
	*result.ptr = 0;
	return base::CString(text);
}

base::CString FloatText(float value)
{
	char text[kNumberChars];
	// Fixed notation with 6 decimals gives the same text as "%f". For example, 1.5f is written as
	// "1.500000".
	const auto result = std::to_chars(text, text + sizeof text - 1, static_cast<double>(value),
	                                  std::chars_format::fixed, 6);
	if (result.ec != std::errc())
		return base::CString("0.000000");
	*result.ptr = 0;
	return base::CString(text);
}

base::CString Attribute(const base::CStdXMLTreeNode& node, const char* name)
{
	return static_cast<base::CString>(node[name]);
}

bool ReadIntAttribute(const base::CStdXMLTreeNode& node, const char* name, int32_t& field)
{
	return ReadInt(Attribute(node, name).c_str(), field);
}

bool ReadFloatAttribute(const base::CStdXMLTreeNode& node, const char* name, float& field)
{
	return ReadFloat(Attribute(node, name).c_str(), field);
}

bool ReadFlagAttribute(const base::CStdXMLTreeNode& node, const char* name, uint32_t& field)
{
	int32_t value = 0;
	if (!ReadIntAttribute(node, name, value))
		return false;
	field = static_cast<uint32_t>(value);
	return true;
}

void CheckElementName(const base::CStdXMLTreeNode& node, const char* name)
{
	// A mismatch is only reported; the caller goes on reading the node.
	if (node.Name() == name)
		return;
	char expression[128];
	std::snprintf(expression, sizeof expression, "CString( \"%s\" ) == a_Node.Name()", name);
	ReportCheck(expression);
}

base::CStdXMLTreeNode* NewElement(const char* name)
{
	auto* attributes = new base::TXMLAttributes();
	attributes->SetUnknownResult(base::CUniString());
	return new base::CStdXMLTreeNode(attributes, base::CString(name));
}

base::CStdXMLTreeNode& AddElement(base::CStdXMLTreeNode& parent, const char* name)
{
	base::CStdXMLTreeNode* child = NewElement(name);
	parent.AddChildNode(child);
	return *child;
}

void SetAttribute(base::CStdXMLTreeNode& node, const char* name, const char* value)
{
	// A node without an attribute table is left unchanged.
	if (!node.GetAttributes())
		return;
	// The reader takes "%" and two hexadecimal digits for that character:
	// so are written "%" itself and the controls, which XML cannot hold.
	base::CString text;
	for (const char* p = value ? value : ""; *p; ++p) {
		const auto c = static_cast<unsigned char>(*p);
		// "50%" is written as "50%25", and a tab is written as "%09". Bytes from 0x80 upward pass
		// unchanged, so UTF-8 text survives.
		if (c == '%' || c < 0x20 || c == 0x7F) {
			char code[4];
			// The buffer holds '%', two hexadecimal digits and the terminator.
			std::snprintf(code, sizeof code, "%%%02X", c);
			text += code;
		} else {
			text += *p;
		}
	}
	node.GetAttributes()->SetResult(base::CUniString(text), name);
}

void SetAttribute(base::CStdXMLTreeNode& node, const char* name, int32_t value)
{
	SetAttribute(node, name, IntText(value).c_str());
}

void SetAttribute(base::CStdXMLTreeNode& node, const char* name, float value)
{
	SetAttribute(node, name, FloatText(value).c_str());
}

}  // namespace input
