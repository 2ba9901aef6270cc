// Events in the controller file: the common attributes of an "Event"
// element, each kind's child element and the name tables of their values.
#include "base/XMLParser.h"
#include "input/InputEvent.h"
#include "input/InputXML.h"

#include <cstring>

namespace {

// Reads and writes events in the controller file. CDX8InputEvent::ReadXML resets the event and
// takes the common attributes of an "Event" element; the kinds here then find their child element
// with FindKindNode and read their own fields. WriteXML writes the same attributes and adds the
// child with AddKindNode. Axes, directions, hat directions and keys are stored as names through
// the tables below: by code with InputNameOf or GetKeyName, and by text with InputCodeOf or
// GetKeyByName.
constexpr const char* kInvalidName = "<Invalid>";

// A name's position in its array is the code it stands for, so InputNameOf and InputCodeOf index
// these arrays directly.
const char* const kAxisNames[] = {"X-Axis", "Y-Axis", "Z-Axis"};
const char* const kDirectionNames[] = {"Negative", "Positive", "Both"};
const char* const kPOVDirectionNames[] = {"Up", "Right", "Down", "Left"};

// kKeyCodes sizes the code-indexed name table, so any code below 256 indexes it. kLastNamedKey
// bounds the search of GetKeyByName to codes that can have a name.
constexpr uint32_t kKeyCodes = 256;
constexpr uint32_t kLastNamedKey = 237;

struct SKeyName
{
	uint32_t Code;
	const char* Name;
};

// A sparse list in rising code order, in which every code must be below kKeyCodes. Codes not
// listed keep "<Invalid>". "," appears at both 51 and 146, and lookup by name finds 51 first.
const SKeyName kKeyNames[] = {
	{1, "Esc"}, {2, "1"}, {3, "2"}, {4, "3"}, {5, "4"}, {6, "5"}, {7, "6"}, {8, "7"}, {9, "8"}, {10, "9"},
	{11, "0"}, {12, "-"}, {13, "="}, {14, "Back"}, {15, "Tab"}, {16, "Q"}, {17, "W"}, {18, "E"}, {19, "R"},
	{20, "T"}, {21, "Y"}, {22, "U"}, {23, "I"}, {24, "O"}, {25, "P"}, {26, "["}, {27, "]"}, {28, "Return"},
	{29, "Left Control"}, {30, "A"}, {31, "S"}, {32, "D"}, {33, "F"}, {34, "G"}, {35, "H"}, {36, "J"},
	{37, "K"}, {38, "L"}, {39, ";"}, {40, "'"}, {41, "Grave"}, {42, "Left Shift"}, {43, "\\"}, {44, "Z"},
	{45, "X"}, {46, "C"}, {47, "V"}, {48, "B"}, {49, "N"}, {50, "M"}, {51, ","}, {52, "."}, {53, "/"},
	{54, "Right Shift"}, {55, "NumPad *"}, {56, "Left Alt"}, {57, "Space"}, {58, "Caps Lock"}, {59, "F1"},
	{60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"}, {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"},
	{68, "F10"}, {69, "NumLock"}, {70, "Scroll"}, {71, "NumPad 7"}, {72, "NumPad 8"}, {73, "NumPad 9"},
	{74, "NumPad -"}, {75, "NumPad 4"}, {76, "NumPad 5"}, {77, "NumPad 6"}, {78, "NumPad +"}, {79, "NumPad 1"},
	{80, "NumPad 2"}, {81, "NumPad 3"}, {82, "NumPad 0"}, {83, "NumPad ."}, {86, "OEM 102"}, {87, "F11"},
	{88, "F12"}, {100, "F13"}, {101, "F14"}, {102, "F15"}, {112, "Kana"}, {115, "ABNT C1"}, {121, "Convert"},
	{123, "No Convert"}, {125, "Yen"}, {126, "ABNT C2"}, {141, "NumPad ="}, {144, "Prev Track"}, {145, "@"},
	{146, ","}, {147, "_"}, {148, "Kanji"}, {149, "Stop"}, {150, "Ax"}, {151, "Unlabeled"},
	{153, "Next Track"}, {156, "NumPad Enter"}, {157, "Right Control"}, {160, "Mute"}, {161, "Calculator"},
	{162, "Play/Pause"}, {164, "Media Stop"}, {174, "Volume Down"}, {176, "Volume Up"}, {178, "Web Home"},
	{179, "NumPad ,"}, {181, "NumPad /"}, {183, "Print"}, {184, "Right Alt"}, {197, "Pause"}, {199, "Home"},
	{200, "Up"}, {201, "Page Up"}, {203, "Left"}, {205, "Right"}, {207, "End"}, {208, "Down"},
	{209, "Page Down"}, {210, "Ins"}, {211, "Del"}, {219, "Left Windows"}, {220, "Right Windows"},
	{221, "Apps"}, {222, "Power"}, {223, "Sleep"}, {227, "Wake"}, {229, "Web Search"}, {230, "Web Favorites"},
	{231, "Web Refresh"}, {232, "Web Stop"}, {233, "Web Forward"}, {234, "Web Back"}, {235, "My Computer"},
	{236, "Mail"}, {237, "Media Select"},
};

struct SKeyNameTable
{
	const char* Names[kKeyCodes];
	// Every slot is set to "<Invalid>" first, then the listed codes overwrite their own slots.
	SKeyNameTable()
	{
		for (const char*& name : Names)
			name = kInvalidName;
		for (const SKeyName& key : kKeyNames)
			Names[key.Code] = key.Name;
	}
};

const SKeyNameTable& KeyNames()
{
	// A function-local static, so the table is built on the first name lookup rather than at
	// static initialisation.
	static const SKeyNameTable table;
	return table;
}

template <size_t N>
const char* InputNameOf(const char* const (&names)[N], int code)
{
	// A negative code or one past the end gives "<Invalid>". For example, axis 3 against the three
	// axis names.
	return code >= 0 && static_cast<size_t>(code) < N ? names[code] : kInvalidName;
}

template <size_t N>
int InputCodeOf(const char* const (&names)[N], const char* name, int unmatched)
{
	// A null name skips the search and gives the unmatched code. Otherwise the first equal entry
	// wins.
	for (size_t code = 0; name && code < N; ++code)
		if (std::strcmp(names[code], name) == 0)
			return static_cast<int>(code);
	return unmatched;
}

void WriteIndex(base::CStdXMLTreeNode& node, const char* name, uint8_t value)
{
	input::SetAttribute(node, name, static_cast<int32_t>(value));
}

}  // namespace

namespace input {

const char* GetAxisName(int axis) { return InputNameOf(kAxisNames, axis); }
int GetAxisByName(const char* name) { return InputCodeOf(kAxisNames, name, INPUTAXIS_X); }
const char* GetDirectionName(int direction) { return InputNameOf(kDirectionNames, direction); }
int GetDirectionByName(const char* name) { return InputCodeOf(kDirectionNames, name, INPUTDIRECTION_POSITIVE); }
const char* GetPOVDirectionName(int direction) { return InputNameOf(kPOVDirectionNames, direction); }
int GetPOVDirectionByName(const char* name) { return InputCodeOf(kPOVDirectionNames, name, INPUTPOV_UP); }

// Codes 238 to 255 lie inside the table and give "<Invalid>", as do codes of 256 and above.
const char* GetKeyName(uint32_t key) { return key < kKeyCodes ? KeyNames().Names[key] : kInvalidName; }

uint32_t GetKeyByName(const char* name)
{
	// The search starts at code 0, whose slot holds "<Invalid>". So that text yields 0, the same
	// result as any unmatched text.
	for (uint32_t key = 0; name && key <= kLastNamedKey; ++key)
		if (std::strcmp(KeyNames().Names[key], name) == 0)
			return key;
	return 0;
}

// A decimal attribute whose low 8 bits are an index; a text without a
// leading number leaves the field as it is.
void ReadIndexAttribute(const base::CStdXMLTreeNode& node, const char* name, uint8_t& field)
{
	int32_t value = 0;
	// Only the low byte is kept: 260 becomes 4. When the read fails, the field keeps its value,
	// which after Reset is the default.
	if (ReadIntAttribute(node, name, value))
		field = static_cast<uint8_t>(value & 0xFF);
}

void ReadAxisElement(const base::CStdXMLTreeNode& node, int32_t& axis, int32_t& direction)
{
	// A name with no entry gives axis X and direction positive, the defaults passed to
	// InputCodeOf.
	axis = GetAxisByName(Attribute(node, "Axis").c_str());
	direction = GetDirectionByName(Attribute(node, "Direction").c_str());
}

void WriteAxisElement(base::CStdXMLTreeNode& node, int32_t axis, int32_t direction)
{
	SetAttribute(node, "Axis", GetAxisName(axis));
	SetAttribute(node, "Direction", GetDirectionName(direction));
}

}  // namespace input

// --- The common attributes ---

void CDX8InputEvent::ReadXML(const base::CStdXMLTreeNode& a_Node)
{
	// Reset is virtual, so it also clears the kind's own fields. Attributes missing from the
	// element then keep their defaults instead of earlier values. The kinds call this before
	// reading their child element, which depends on that order.
	Reset();
	// Reading goes on after this check whatever the element's name is.
	input::CheckElementName(a_Node, "Event");
	input::ReadFloatAttribute(a_Node, "AttackRelease", m_fAttackRelease);
	input::ReadFloatAttribute(a_Node, "Scaling", m_fScaling);
	input::ReadFloatAttribute(a_Node, "Minimum", m_fMinimum);
	input::ReadIntAttribute(a_Node, "Offset", m_iOffset);
	input::ReadIntAttribute(a_Node, "Device", m_iDevice);
	input::ReadFlagAttribute(a_Node, "Hidden", m_uHidden);
}

void CDX8InputEvent::WriteXML(base::CStdXMLTreeNode& a_Node) const
{
	// These are the six attributes ReadXML reads, with Hidden written as an integer flag.
	input::SetAttribute(a_Node, "AttackRelease", m_fAttackRelease);
	input::SetAttribute(a_Node, "Scaling", m_fScaling);
	input::SetAttribute(a_Node, "Minimum", m_fMinimum);
	input::SetAttribute(a_Node, "Offset", m_iOffset);
	input::SetAttribute(a_Node, "Device", m_iDevice);
	input::SetAttribute(a_Node, "Hidden", static_cast<int32_t>(m_uHidden));
}

const base::CStdXMLTreeNode* CDX8InputEvent::FindKindNode(const base::CStdXMLTreeNode& a_Node, const char* name) const
{
	const base::CStdXMLTreeNodeList& children = a_Node.GetChildNodeList();
	// An element with no children is reported and gives null. The caller then keeps its reset kind
	// fields.
	if (children.GetSize() == 0) {
		input::ReportCheck("NULL != pXMLNodeList");
		return nullptr;
	}
	for (uint32_t i = 0; i < children.GetSize(); ++i) {
		const base::CStdXMLTreeNode* child = children[i];
		// A null entry is reported and skipped, and the search goes on.
		if (!child) {
			input::ReportCheck("NULL != pXMLNode");
			continue;
		}
		// The first child with the kind's name is used, and any later ones are ignored.
		if (child->Name() == name)
			return child;
	}
	// Reached when no child has the name.
	input::ReportCheck("NULL != pXMLNodeSelf");
	return nullptr;
}

base::CStdXMLTreeNode& CDX8InputEvent::AddKindNode(base::CStdXMLTreeNode& a_Node, const char* name)
{
	return input::AddElement(a_Node, name);
}

// --- The kinds' child elements ---

void CDX8InputEventKeyboardKey::ReadXML(const base::CStdXMLTreeNode& a_Node)
{
	CDX8InputEvent::ReadXML(a_Node);
	// The key is read by name, so a code written as "<Invalid>" reads back as key 0.
	if (const base::CStdXMLTreeNode* node = FindKindNode(a_Node, "KeyboardKey"))
		m_uKey = input::GetKeyByName(input::Attribute(*node, "Key").c_str());
}

void CDX8InputEventKeyboardKey::WriteXML(base::CStdXMLTreeNode& a_Node) const
{
	CDX8InputEvent::WriteXML(a_Node);
	input::SetAttribute(AddKindNode(a_Node, "KeyboardKey"), "Key", input::GetKeyName(m_uKey));
}

void CDX8InputEventJoystickSlider::ReadXML(const base::CStdXMLTreeNode& a_Node)
{
	CDX8InputEvent::ReadXML(a_Node);
	if (const base::CStdXMLTreeNode* node = FindKindNode(a_Node, "JoystickSlider")) {
		input::ReadIndexAttribute(*node, "Slider", m_uSlider);
		// The direction is read even when the Slider attribute is absent; an unknown name gives
		// positive.
		m_iDirection = input::GetDirectionByName(input::Attribute(*node, "Direction").c_str());
	}
}

void CDX8InputEventJoystickSlider::WriteXML(base::CStdXMLTreeNode& a_Node) const
{
	CDX8InputEvent::WriteXML(a_Node);
	base::CStdXMLTreeNode& node = AddKindNode(a_Node, "JoystickSlider");
	// The index is written as a decimal integer, which ReadIndexAttribute reads back.
	WriteIndex(node, "Slider", m_uSlider);
	input::SetAttribute(node, "Direction", input::GetDirectionName(m_iDirection));
}

void CDX8InputEventJoystickPOV::ReadXML(const base::CStdXMLTreeNode& a_Node)
{
	CDX8InputEvent::ReadXML(a_Node);
	if (const base::CStdXMLTreeNode* node = FindKindNode(a_Node, "JoystickPOV")) {
		input::ReadIndexAttribute(*node, "POV", m_uPOV);
		// An unknown hat direction name gives up.
		m_iPOVDirection = input::GetPOVDirectionByName(input::Attribute(*node, "Direction").c_str());
	}
}

void CDX8InputEventJoystickPOV::WriteXML(base::CStdXMLTreeNode& a_Node) const
{
	CDX8InputEvent::WriteXML(a_Node);
	base::CStdXMLTreeNode& node = AddKindNode(a_Node, "JoystickPOV");
	WriteIndex(node, "POV", m_uPOV);
	input::SetAttribute(node, "Direction", input::GetPOVDirectionName(m_iPOVDirection));
}
