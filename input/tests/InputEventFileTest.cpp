// Events in the controller file: the common attributes, every kind's child
// element, the name tables and the numbers as the file holds them.
#include "base/XMLParser.h"
#include "input/InputAction.h"
#include "input/InputXML.h"
#include "input/tests/InputTestUtil.h"

#include <cmath>
#include <limits>

using namespace inputtest;

namespace {

// Events are read from and written to XML nodes directly, without a loaded controller file.
class EventFile : public InputService
{
protected:
	// The event read from the first "Event" element of an XML text.
	static TRef<CDX8InputEvent> Read(const std::string& xml)
	{
		auto tree = ParseXML(xml);
		EXPECT_NE(tree, nullptr) << xml;
		if (!tree)
			return TRef<CDX8InputEvent>();
		const base::CStdXMLTreeNode* node = tree->GetNode("Event", nullptr, nullptr, true);
		// When the Type names no kind no event is spawned, and the TRef returned holds null.
		CDX8InputEvent* event =
		    CDX8InputEvent::SpawnInstance(CDX8InputEvent::GetTypeByName(input::Attribute(*node, "Type").c_str()));
		if (event)
			event->ReadXML(*node);
		return TRef<CDX8InputEvent>(event);
	}
	// The event written into an "Event" element.
	static std::unique_ptr<base::CStdXMLTreeNode> Write(const CDX8InputEvent& event)
	{
		std::unique_ptr<base::CStdXMLTreeNode> node(input::NewElement("Event"));
		input::SetAttribute(*node, "Type", CDX8InputEvent::GetTypeName(event.GetType()));
		event.WriteXML(*node);
		return node;
	}
	static std::string Child(const base::CStdXMLTreeNode& node, const char* attribute)
	{
		const base::CStdXMLTreeNodeList& children = node.GetChildNodeList();
		// Only the first child is looked at; an event without a child gives "<no child>".
		return children.GetSize() ? input::Attribute(*children[0], attribute).c_str() : "<no child>";
	}
};

}  // namespace

TEST_F(EventFile, CommonAttributes)
{
	// A bare None event has attack/release -1, scaling 1, minimum 0, offset 0 and device -1, and
	// is visible.
	TRef<CDX8InputEvent> bare = Read(R"(<Event Type="None"/>)");
	EXPECT_FLOAT_EQ(bare->GetAttackRelease(), -1.0f);
	EXPECT_FLOAT_EQ(bare->GetScaling(), 1.0f);
	EXPECT_FLOAT_EQ(bare->GetMinimum(), 0.0f);
	EXPECT_EQ(bare->GetOffset(), 0);
	EXPECT_EQ(bare->GetDevice(), -1);
	EXPECT_FALSE(bare->IsHidden());

	// A value that does not read keeps its default; Hidden "1.9" reads as 1 and Offset " +12abc"
	// as 12, since blanks, a sign and trailing text are allowed, while NaN, infinities and numbers
	// out of range are refused.
	struct { const char* attributes; float scaling; float minimum; int offset; bool hidden; } rows[] = {
		{R"(Scaling="x")", 1.0f, 0.0f, 0, false},
		{R"(Hidden="1.9" Offset=" +12abc")", 1.0f, 0.0f, 12, true},
		{R"(scaling="-2.5" MINIMUM="  3")", -2.5f, 3.0f, 0, false},  // names in any case
		{R"(Scaling="nan" Minimum="inf")", 1.0f, 0.0f, 0, false},     // unreadable
		{R"(Scaling="1e999" Offset="99999999999")", 1.0f, 0.0f, 0, false},
		{R"(Scaling="-.5" Offset="-7")", -0.5f, 0.0f, -7, false},
	};
	for (const auto& r : rows) {
		TRef<CDX8InputEvent> e = Read(std::string("<Event Type=\"None\" ") + r.attributes + "/>");
		EXPECT_FLOAT_EQ(e->GetScaling(), r.scaling) << r.attributes;
		EXPECT_FLOAT_EQ(e->GetMinimum(), r.minimum) << r.attributes;
		EXPECT_EQ(e->GetOffset(), r.offset) << r.attributes;
		EXPECT_EQ(e->IsHidden(), r.hidden) << r.attributes;
	}

	CAssertWatch asserts;
	auto tree = ParseXML(R"(<Other Scaling="2"/>)");
	TRef<CDX8InputEvent> none(CDX8InputEvent::SpawnInstance(INPUTEVENT_NONE));
	// The wrong element name asserts, yet the attributes are still read.
	none->ReadXML(*tree);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'CString( \"Event\" ) == a_Node.Name()'.");
	EXPECT_FLOAT_EQ(none->GetScaling(), 2.0f);

	none->SetScaling(-1.0f);
	none->SetAttackRelease(0.25f);
	auto written = Write(*none);
	// Floats are written with six decimals and the device and hidden flag as integers; a None
	// event writes no child.
	EXPECT_EQ(input::Attribute(*written, "Scaling"), "-1.000000");
	EXPECT_EQ(input::Attribute(*written, "AttackRelease"), "0.250000");
	EXPECT_EQ(input::Attribute(*written, "Device"), "-1");
	EXPECT_EQ(input::Attribute(*written, "Hidden"), "0");
	EXPECT_EQ(written->GetChildNodeList().GetSize(), 0u);
}

TEST_F(EventFile, EveryKindRoundTrips)
{
	CAssertWatch asserts;
	// Every kind from 1 to 10 gets non-default values in each field it has, joystick button 200
	// included, and must read back equal.
	for (int type = 1; type <= 10; ++type) {
		TRef<CDX8InputEvent> event(CDX8InputEvent::SpawnInstance(type));
		event->SetDevice(3);
		event->SetScaling(-1.5f);
		event->SetAttackRelease(0.5f);
		event->SetMinimum(2.0f);
		event->SetOffset(9);
		event->SetHidden(true);
		if (auto* e = dynamic_cast<IBrellInputEventJoystickButton*>(event.get()))
			e->SetButton(200);
		if (auto* e = dynamic_cast<CDX8InputEventJoystickMovement*>(event.get()))
			e->SetAxis(INPUTAXIS_Z), e->SetDirection(INPUTDIRECTION_BOTH);
		if (auto* e = dynamic_cast<CDX8InputEventJoystickRotation*>(event.get()))
			e->SetAxis(INPUTAXIS_Y), e->SetDirection(INPUTDIRECTION_NEGATIVE);
		if (auto* e = dynamic_cast<CDX8InputEventJoystickSlider*>(event.get()))
			e->SetSlider(1), e->SetDirection(INPUTDIRECTION_NEGATIVE);
		if (auto* e = dynamic_cast<IBrellInputEventJoystickPOV*>(event.get()))
			e->SetPOV(3), e->SetPOVDirection(INPUTPOV_LEFT);
		if (auto* e = dynamic_cast<IBrellInputEventKeyboardKey*>(event.get()))
			e->SetKeyCode(0xD3);
		if (auto* e = dynamic_cast<IBrellInputEventMouseButton*>(event.get()))
			e->SetButton(4);
		if (auto* e = dynamic_cast<CDX8InputEventMouseMovement*>(event.get()))
			e->SetAxis(INPUTAXIS_Y), e->SetDirection(INPUTDIRECTION_POSITIVE);

		auto node = Write(*event);
		TRef<CDX8InputEvent> back(CDX8InputEvent::SpawnInstance(type));
		back->ReadXML(*node);
		EXPECT_TRUE(back->IsEqual(*event)) << type;
		EXPECT_EQ(back->GetDevice(), 3) << type;
		EXPECT_FLOAT_EQ(back->GetScaling(), -1.5f) << type;
		EXPECT_FLOAT_EQ(back->GetAttackRelease(), 0.5f) << type;
		EXPECT_FLOAT_EQ(back->GetMinimum(), 2.0f) << type;
		EXPECT_EQ(back->GetOffset(), 9) << type;
		EXPECT_TRUE(back->IsHidden()) << type;
		EXPECT_EQ(back->GetPhysicalAxis(), event->GetPhysicalAxis()) << type;
		// Kinds from the mouse factor up write no child element; all kinds below it write exactly
		// one.
		EXPECT_EQ(node->GetChildNodeList().GetSize(), type >= INPUTEVENT_MOUSE_FACTOR ? 0u : 1u) << type;
	}
	// None of the setters or round trips asserted, the button number 200 included.
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();

	TRef<CDX8InputEventJoystickMovement> stick(new CDX8InputEventJoystickMovement());
	stick->AddRef();
	// Only the axis is set, so Both is the direction written by default.
	stick->SetAxis(INPUTAXIS_Z);
	auto node = Write(*stick);
	EXPECT_EQ(node->GetChildNodeList()[0]->Name(), "JoystickMovement");
	EXPECT_EQ(Child(*node, "Axis"), "Z-Axis");
	EXPECT_EQ(Child(*node, "Direction"), "Both");
}

TEST_F(EventFile, KindElementsAndNameTables)
{
	CAssertWatch asserts;
	// Packs a kind's fields into one number: the axis, POV or slider times 10 plus the direction,
	// or the key code or button alone, and -1 for a kind without such fields.
	auto field = [](const TRef<CDX8InputEvent>& e) -> int {
		if (auto* k = dynamic_cast<IBrellInputEventKeyboardKey*>(e.get()))
			return static_cast<int>(k->GetKeyCode());
		if (auto* b = dynamic_cast<IBrellInputEventMouseButton*>(e.get()))
			return b->GetButton();
		if (auto* m = dynamic_cast<IBrellInputEventJoystickMovement*>(e.get()))
			return m->GetAxis() * 10 + m->GetDirection();
		if (auto* h = dynamic_cast<IBrellInputEventJoystickPOV*>(e.get()))
			return h->GetPOV() * 10 + h->GetPOVDirection();
		if (auto* s = dynamic_cast<IBrellInputEventJoystickSlider*>(e.get()))
			return s->GetSlider() * 10 + e->GetDirection();
		return -1;
	};
	// Element and value names must match in case, so "both", "esc" and "Joystickbutton" are not
	// recognized, while attribute names match in any case; a missing or unknown movement direction
	// reads as 1, and "North" is no POV direction and reads as 0.
	struct { const char* xml; int field; const char* report; } rows[] = {
		{R"(<Event Type="Joystick Movement"><JoystickMovement Axis="Z-Axis" Direction="Both"/></Event>)", 22, ""},
		{R"(<Event Type="Joystick Movement"><JoystickMovement Axis="Y-Axis" Direction="both"/></Event>)", 11, ""},
		{R"(<Event Type="Joystick Movement"><JoystickMovement axis="W-Axis"/></Event>)", 1, ""},
		{R"(<Event Type="Joystick POV"><JoystickPOV POV="1" Direction="Left"/></Event>)", 13, ""},
		{R"(<Event Type="Joystick POV"><JoystickPOV POV="2" Direction="North"/></Event>)", 20, ""},
		{R"(<Event Type="Joystick Slider"><JoystickSlider Slider="257" Direction="Negative"/></Event>)", 10, ""},
		{R"(<Event Type="Keyboard Key"><KeyboardKey Key=","/></Event>)", 51, ""},
		{R"(<Event Type="Keyboard Key"><KeyboardKey Key="NumPad 7"/></Event>)", 71, ""},
		{R"(<Event Type="Keyboard Key"><KeyboardKey Key="&lt;Invalid&gt;"/></Event>)", 0, ""},
		{R"(<Event Type="Keyboard Key"><KeyboardKey Key="esc"/></Event>)", 0, ""},
		{R"(<Event Type="Mouse Button"><MouseButton Button="258"/></Event>)", 2, ""},
		{R"(<Event Type="Mouse Button"><MouseButton Button="x"/></Event>)", 0, ""},
		{R"(<Event Type="Mouse Button"><Other/><MouseButton Button="1"/><MouseButton Button="3"/></Event>)", 1, ""},
		{R"(<Event Type="Joystick Button"><Joystickbutton Button="4"/></Event>)", -1,
		 "Assertion failed: 'NULL != pXMLNodeSelf'."},
		{R"(<Event Type="Mouse Button"/>)", 0, "Assertion failed: 'NULL != pXMLNodeList'."},
	};
	// Across the rows, 257 becomes slider 1 and 258 button 2, each taken modulo 256; of several
	// children only the first MouseButton counts, and a missing child asserts and leaves button 0.
	for (const auto& r : rows) {
		asserts.Reset();
		TRef<CDX8InputEvent> e = Read(r.xml);
		ASSERT_NE(e.get(), nullptr) << r.xml;
		EXPECT_EQ(field(e), r.field) << r.xml;
		EXPECT_EQ(asserts.Last(), r.report) << r.xml;
	}

	// Reading resets the kind's fields first.
	auto tree = ParseXML(R"(<Event Type="Mouse Button"><MouseButton Button="x"/></Event>)");
	TRef<CDX8InputEventMouseButton> button(new CDX8InputEventMouseButton());
	button->AddRef();
	button->SetButton(6);
	button->ReadXML(*tree);
	// The old 6 is gone: the unreadable "x" leaves the reset value 0.
	EXPECT_EQ(button->GetButton(), 0);

	// Codes without a name are written as "<Invalid>" and read back as 0;
	// a name two codes share reads as the lower one.
	TRef<CDX8InputEventKeyboardKey> key(new CDX8InputEventKeyboardKey());
	key->AddRef();
	// 0, 84 and 238 have no name and come back as 0; 146 is written as "," and comes back as 51.
	for (uint32_t code : {0u, 84u, 238u, 146u}) {
		key->SetKeyCode(code);
		auto node = Write(*key);
		TRef<CDX8InputEvent> back(CDX8InputEvent::SpawnInstance(INPUTEVENT_KEYBOARD_KEY));
		back->ReadXML(*node);
		EXPECT_EQ(dynamic_cast<CDX8InputEventKeyboardKey*>(back.get())->GetKeyCode(), code == 146 ? 51u : 0u) << code;
	}
	EXPECT_STREQ(input::GetKeyName(146), ",");
	EXPECT_STREQ(input::GetKeyName(1), "Esc");
	EXPECT_STREQ(input::GetKeyName(237), "Media Select");
	// Indexes outside each table give "<Invalid>".
	EXPECT_STREQ(input::GetAxisName(3), "<Invalid>");
	EXPECT_STREQ(input::GetDirectionName(-1), "<Invalid>");
	EXPECT_STREQ(input::GetPOVDirectionName(4), "<Invalid>");

	// The mouse factor and "None" ignore any child.
	asserts.Reset();
	TRef<CDX8InputEvent> factor = Read(R"(<Event Type="Mouse Factor" Device="1"><MouseButton Button="2"/></Event>)");
	EXPECT_EQ(factor->GetType(), INPUTEVENT_MOUSE_FACTOR);
	// The stray MouseButton child raises no assertion.
	EXPECT_EQ(asserts.Raised(), 0u);
}

TEST(InputNumbers, ReadAndWrittenInTheCLocale)
{
	// Leading blanks, a sign and trailing text are accepted, as "+.25x" gives 0.25; reading stops
	// at the comma of "1,5" and gives 1, since the C locale's decimal point is the dot; NaN,
	// infinities and 1e40, beyond float's range, are refused.
	struct { const char* text; bool ok; float value; } floats[] = {
		{"1.5", true, 1.5f}, {" \t-2", true, -2.0f}, {"+.25x", true, 0.25f}, {"1e3", true, 1000.0f},
		{"", false, 0}, {"x1", false, 0}, {"nan", false, 0}, {"-inf", false, 0}, {"infinity", false, 0},
		{"1e40", false, 0}, {"+-1", false, 0}, {"1,5", true, 1.0f},
	};
	for (const auto& r : floats) {
		float v = 0;
		EXPECT_EQ(input::ReadFloat(r.text, v), r.ok) << r.text;
		// On a failed read v is expected to stay 0.
		EXPECT_FLOAT_EQ(v, r.ok ? r.value : 0.0f) << r.text;
	}
	// "1.9" reads as 1, and 2147483648, one past the largest int32, is refused.
	struct { const char* text; bool ok; int32_t value; } ints[] = {
		{"12", true, 12}, {"1.9", true, 1}, {" -3", true, -3}, {"+4", true, 4}, {"2147483647", true, 2147483647},
		{"2147483648", false, 0}, {"abc", false, 0}, {"", false, 0},
	};
	for (const auto& r : ints) {
		int32_t v = 0;
		EXPECT_EQ(input::ReadInt(r.text, v), r.ok) << r.text;
		EXPECT_EQ(v, r.ok ? r.value : 0) << r.text;
	}
	EXPECT_EQ(input::FloatText(10.0f), "10.000000");
	EXPECT_EQ(input::FloatText(-1.0f), "-1.000000");
	// The largest float has 39 digits before the point; with the point and six decimals the text
	// is 46 characters.
	EXPECT_EQ(input::FloatText(std::numeric_limits<float>::max()).length(), 46u);
	// The lowest int32 is written in full with its sign.
	EXPECT_EQ(input::IntText(-2147483647 - 1), "-2147483648");
}
