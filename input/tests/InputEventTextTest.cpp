// The texts that describe bound inputs: a small string table, the keyboard
// layouts us, de and fr through XKB, and string-table texts that look like
// printf formats.
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "input/tests/InputTestUtil.h"

#include <cstdlib>

using namespace inputtest;
using namespace dinput;

namespace {

// The table leaves out some entries on purpose, such as input.Mouse.MMB, Key.Up, Key.<Invalid> and
// POV.<Invalid>. Their lookups come back as the index plus "_en". The texts holding %s, %n, %02d
// and %d show how one integer is put into a text.
constexpr const char* kTexts = R"(<STRINGTABLE>
  <STRING index="controls.unassigned"><ITEM language="en">unassigned</ITEM></STRING>
  <STRING index="input.Mouse.LMB"><ITEM language="en">Left Mouse</ITEM></STRING>
  <STRING index="input.Mouse.RMB"><ITEM language="en">Right Mouse</ITEM></STRING>
  <STRING index="input.Mouse.Button"><ITEM language="en">Mouse %d</ITEM></STRING>
  <STRING index="input.Mouse.Forward"><ITEM language="en">Mouse forward</ITEM></STRING>
  <STRING index="input.Joystick.Button"><ITEM language="en">Button %s%n%d</ITEM></STRING>
  <STRING index="input.Joystick.Slider.Up"><ITEM language="en">Slider %02d up</ITEM></STRING>
  <STRING index="input.Joystick.Slider"><ITEM language="en">Slider</ITEM></STRING>
  <STRING index="input.Joystick.Forward"><ITEM language="en">Stick forward</ITEM></STRING>
  <STRING index="input.Joystick.TwistRight"><ITEM language="en">Twist right</ITEM></STRING>
  <STRING index="input.Joystick.POV.Left"><ITEM language="en">Hat left</ITEM></STRING>
  <STRING index="Key.A"><ITEM language="en">key A</ITEM></STRING>
  <STRING index="Key.Space"><ITEM language="en">Space bar</ITEM></STRING>
  <STRING index="Key.NumPad 7"><ITEM language="en">Pad 7</ITEM></STRING>
  <STRING index="Key.Esc"><ITEM language="en">Escape</ITEM></STRING>
</STRINGTABLE>)";

// SetUp saves the command line, the config pointer and the layout variable before it changes them.
// It then writes the string files into the temporary root and creates both singletons before
// loading the table. TearDown deletes the singletons first, restores the variable and the globals,
// and calls the base TearDown last.
class Descriptions : public ControllerFiles
{
protected:
	void SetUp() override
	{
		ControllerFiles::SetUp();
		m_pSavedCommandLine = base::osGlobal.pCommandLine;
		base::osGlobal.pCommandLine = m_CommandLine;
		m_pSavedConfig = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &m_Config;
		// A flag is saved alongside the layout value, so an unset variable is restored as unset
		// rather than set to an empty string.
		const char* layout = std::getenv("XKB_DEFAULT_LAYOUT");
		m_bHadLayout = layout != nullptr;
		m_SavedLayout = layout ? layout : "";
		m_Root.Write("Strings/__init__.xml", "<STRINGTABLE defaultLanguage='en'/>");
		m_Root.Write("Strings/input.xml", kTexts);
		gdb::IGameDataBase::CreateSingleton();
		rsc::CCbsRscSystem::CreateSingleton();
		rsc::CCbsRscSystem::m_pSingleton->LoadStringTable("$0\\Strings", "en");
	}
	void TearDown() override
	{
		rsc::CCbsRscSystem::DeleteSingleton();
		gdb::IGameDataBase::DeleteSingleton();
		if (m_bHadLayout)
			setenv("XKB_DEFAULT_LAYOUT", m_SavedLayout.c_str(), 1);
		else
			unsetenv("XKB_DEFAULT_LAYOUT");
		base::blGlobal.pConfig = m_pSavedConfig;
		base::osGlobal.pCommandLine = m_pSavedCommandLine;
		ControllerFiles::TearDown();
	}
	// Describe takes over the one reference the caller passes. The text is preset to "left over",
	// which shows the cases where Describe writes nothing, such as mouse axis 3.
	static std::string Describe(CDX8InputEvent* event)
	{
		TRef<CDX8InputEvent> hold(event);
		base::CString text("left over");
		static_cast<IBrellInputEvent*>(event)->Describe(&text);
		return text.c_str();
	}
	// The key comes back with one reference, ready for Describe to release.
	static CDX8InputEvent* Key(uint32_t code)
	{
		auto* e = new CDX8InputEventKeyboardKey();
		e->AddRef();
		e->SetKeyCode(code);
		return e;
	}
	static std::string KeyText(uint32_t code) { return Describe(Key(code)); }

	// m_Config is protected so that tests can change it. blGlobal.pConfig points here for the
	// whole test, and bFlipMouseButton set in one step stays set for the steps after it.
	gdb::T_CONFIG m_Config{};

private:
	// This is a writable buffer that SetUp puts in place of the process command line while a test
	// runs.
	char m_CommandLine[32] = "KorvathQuarrow.exe";
	char* m_pSavedCommandLine = nullptr;
	void* m_pSavedConfig = nullptr;
	bool m_bHadLayout = false;
	std::string m_SavedLayout;
};

template <class TKind>
TKind* NewEvent()
{
	auto* e = new TKind();
	e->AddRef();
	return e;
}

}  // namespace

// None is shown with a "^3" prefix. A missing text shows as its index plus "_en". Button 4 is put
// into "Mouse %d". A direction the kind does not know, such as 7, is described like BOTH. The hat
// index does not change the text, while an unknown hat direction (9) looks up the name
// "<Invalid>".
TEST_F(Descriptions, EveryKindDescribesItself)
{
	auto mouseButton = [](uint8_t button) {
		auto* e = NewEvent<CDX8InputEventMouseButton>();
		e->SetButton(button);
		return e;
	};
	auto movement = [](CDX8InputEvent* e, int axis, int direction) {
		if (auto* m = dynamic_cast<CDX8InputEventMouseMovement*>(e))
			m->SetAxis(axis), m->SetDirection(direction);
		if (auto* j = dynamic_cast<CDX8InputEventJoystickMovement*>(e))
			j->SetAxis(axis), j->SetDirection(direction);
		if (auto* r = dynamic_cast<CDX8InputEventJoystickRotation*>(e))
			r->SetAxis(axis), r->SetDirection(direction);
		return e;
	};
	auto slider = [](uint8_t index, int direction) {
		auto* e = NewEvent<CDX8InputEventJoystickSlider>();
		e->SetSlider(index);
		e->SetDirection(direction);
		return e;
	};
	auto hat = [](uint8_t index, int direction) {
		auto* e = NewEvent<CDX8InputEventJoystickPOV>();
		e->SetPOV(index);
		e->SetPOVDirection(direction);
		return e;
	};
	auto button = [](uint8_t index) {
		auto* e = NewEvent<CDX8InputEventJoystickButton>();
		e->SetButton(index);
		return e;
	};
	struct { CDX8InputEvent* event; const char* text; } rows[] = {
		{NewEvent<CDX8InputEventNone>(), "^3unassigned"},
		{NewEvent<CDX8InputEventMouseFactor>(), "Mouse Factor"},
		{mouseButton(0), "Left Mouse"},
		{mouseButton(1), "Right Mouse"},
		{mouseButton(2), "input.Mouse.MMB_en"},  // the string table's marker of a missing text
		{mouseButton(4), "Mouse 4"},
		{movement(NewEvent<CDX8InputEventMouseMovement>(), INPUTAXIS_Y, INPUTDIRECTION_NEGATIVE), "Mouse forward"},
		{movement(NewEvent<CDX8InputEventMouseMovement>(), INPUTAXIS_Z, INPUTDIRECTION_BOTH), "Mouse Wheel"},
		{movement(NewEvent<CDX8InputEventMouseMovement>(), 3, INPUTDIRECTION_BOTH), "left over"},
		{movement(NewEvent<CDX8InputEventJoystickMovement>(), INPUTAXIS_Y, INPUTDIRECTION_BOTH), "Joystick Axis Y"},
		{movement(NewEvent<CDX8InputEventJoystickMovement>(), INPUTAXIS_Y, INPUTDIRECTION_NEGATIVE), "Stick forward"},
		{movement(NewEvent<CDX8InputEventJoystickMovement>(), INPUTAXIS_X, 7), "Joystick Axis X"},
		{movement(NewEvent<CDX8InputEventJoystickRotation>(), INPUTAXIS_Z, INPUTDIRECTION_POSITIVE), "Twist right"},
		{movement(NewEvent<CDX8InputEventJoystickRotation>(), INPUTAXIS_X, INPUTDIRECTION_BOTH), "Joystick Twist X"},
		{slider(1, INPUTDIRECTION_NEGATIVE), "Slider 01 up"},
		{slider(1, INPUTDIRECTION_BOTH), "Slider"},
		{hat(0, INPUTPOV_LEFT), "Hat left"},
		{hat(3, INPUTPOV_LEFT), "Hat left"},
		{hat(0, 9), "input.Joystick.POV.<Invalid>_en"},
		// A text is never a format: one integer, the rest as it is.
		{button(5), "Button %s%n5"},
	};
	for (const auto& r : rows)
		EXPECT_EQ(Describe(r.event), r.text) << r.text;

	CAssertWatch asserts;
	TRef<CDX8InputEvent> none(NewEvent<CDX8InputEventNone>());
	// A null output string reports an assertion instead of being written.
	static_cast<IBrellInputEvent*>(none.get())->Describe(nullptr);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pstrDescription'.");
}

// A key with a character in the layout shows that character. Space, the numeric pad and control
// keys use the table text instead. A key with neither a character nor a table text shows its index
// plus "_en", and 0 and 300 fall to "<Invalid>". With bFlipMouseButton set, a layout character
// gets the table text added in parentheses, but pad keys still show only the table text.
TEST_F(Descriptions, KeysByTheLayout)
{
	setenv("XKB_DEFAULT_LAYOUT", "us", 1);
	EXPECT_EQ(KeyText(30), "A");
	EXPECT_EQ(KeyText(57), "Space bar");  // the space is no character here
	EXPECT_EQ(KeyText(71), "Pad 7");      // the numeric pad never uses the layout
	EXPECT_EQ(KeyText(1), "Escape");      // a control character
	EXPECT_EQ(KeyText(0xC8), "Key.Up_en");
	EXPECT_EQ(KeyText(0), "Key.<Invalid>_en");
	EXPECT_EQ(KeyText(300), "Key.<Invalid>_en");
	m_Config.bFlipMouseButton = 1;
	EXPECT_EQ(KeyText(30), "A (key A)");
	EXPECT_EQ(KeyText(71), "Pad 7");
	m_Config.bFlipMouseButton = 0;

	// The layout variable is set before each row, so each row's layout applies to its own call.
	// Keys with no character in a layout give 0. These include the dead key in de and keys without
	// a character, such as 0x0F, 0x3B, 0xC8 and 0x39 in us.
	struct { const char* layout; uint8_t key; uint16_t character; } rows[] = {
		{"us", 0x15, 'Y'}, {"us", 0x1A, '['}, {"us", 0x29, '`'}, {"us", 0x02, '1'}, {"us", 0x0F, 0},
		{"de", 0x15, 'Z'}, {"de", 0x2C, 'Y'}, {"de", 0x1A, 0xDC}, {"de", 0x27, 0xD6}, {"de", 0x0D, 0},
		{"de", 0x29, 0},  // dead keys give none
		{"fr", 0x10, 'A'}, {"fr", 0x1E, 'Q'}, {"fr", 0x02, '&'}, {"fr", 0x03, 0xC9}, {"fr", 0x1A, 0},
		{"us", 0x3B, 0}, {"us", 0xC8, 0}, {"us", 0x39, 0},
	};
	for (const auto& r : rows) {
		setenv("XKB_DEFAULT_LAYOUT", r.layout, 1);
		EXPECT_EQ(KeyCharacter(r.key), r.character) << r.layout << " " << int(r.key);
	}
	setenv("XKB_DEFAULT_LAYOUT", "de", 1);
	EXPECT_EQ(KeyText(0x1A), "\xC3\x9C");  // Ü as UTF-8
}

// Only the first integer conversion is filled in: d, i, u, x or X, with flags, width, precision
// and an l length. %% before it becomes %. A * width, a non-integer conversion, later conversions
// and a lone % all stay as literal text. Very large widths and precisions are capped rather than
// honoured.
TEST(FormatIndexed, OneIntegerAndTheRestAsText)
{
	struct { const char* text; int value; const char* out; } rows[] = {
		{"Mouse %d", 4, "Mouse 4"}, {"no number", 4, "no number"}, {"%d%%", 50, "50%"},
		{"%s%n%d", 3, "%s%n3"}, {"%d and %d", 1, "1 and %d"}, {"%5d|", 7, "    7|"},
		{"%-3i|", 7, "7  |"}, {"%x", 255, "ff"}, {"%X", 255, "FF"}, {"%03u", 5, "005"},
		{"%ld", 9, "9"}, {"%*d", 9, "%*d"}, {"%", 1, "%"}, {"100%", 1, "100%"},
		{"%999999d", 1, "                               1"}, {"%.40d", 1, "00000000000000000000000000000001"},
		{"%c", 65, "%c"}, {"%f", 1, "%f"}, {"", 1, ""},
	};
	for (const auto& r : rows) {
		base::CString out;
		input::FormatIndexed(r.text, r.value, out);
		EXPECT_EQ(out, r.out) << r.text;
	}
}
