// The texts that describe bound inputs in the player's control settings:
// string-table texts under fixed keys, the keyboard layout's characters and
// a few fixed English texts.
//
// String-table texts come from content and mods, so they are never used as
// printf formats: the one integer they may show (a button, slider or hat
// index) is put in by FormatIndexed.
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "input/InputEvent.h"
#include "input/InputXML.h"
#include "platform/input/DirectInput.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr int kMaxFieldChars = 32;  // width and precision of the integer conversion
constexpr uint16_t kFirstCharacter = 33;

// The string table's text of a key; the key itself without a resource
// system.
base::CString InputText(const char* key)
{
	if (rsc::CCbsRscSystem* system = rsc::CCbsRscSystem::m_pSingleton)
		return system->GetString(key);
	return base::CString(key);
}

bool IsIntegerConversion(char c) { return c && std::strchr("diuxXo", c); }

// The text of a key formatted with one integer.
base::CString IndexedText(const char* key, int value)
{
	base::CString out;
	input::FormatIndexed(InputText(key).c_str(), value, out);
	return out;
}

// Keys whose text is their name whatever the layout: the numeric pad.
bool IsNumPadKey(uint32_t key)
{
	return key == 55 || (key >= 71 && key <= 83) || key == 141 || key == 156 || key == 179 || key == 181;
}

bool FlipMouseButton()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config && config->bFlipMouseButton;
}

// The texts of an axis kind by axis and direction: the keys of the negative
// and positive halves and the fixed text of both.
struct SAxisTexts
{
	const char* Negative;
	const char* Positive;
	const char* Both;
};

const SAxisTexts kMouseAxes[] = {
	{"input.Mouse.Left", "input.Mouse.Right", "Mouse Axis X"},
	{"input.Mouse.Forward", "input.Mouse.Back", "Mouse Axis Y"},
	{"input.Mouse.Wheel.Down", "input.Mouse.Wheel.Up", "Mouse Wheel"},
};
const SAxisTexts kJoystickAxisTexts[] = {
	{"input.Joystick.Left", "input.Joystick.Right", "Joystick Axis X"},
	{"input.Joystick.Forward", "input.Joystick.Back", "Joystick Axis Y"},
	{"input.Joystick.Up", "input.Joystick.Down", "Joystick Axis Z"},
};
const SAxisTexts kJoystickRotations[] = {
	{"input.Joystick.TwistUp", "input.Joystick.TwistDown", "Joystick Twist X"},
	{"input.Joystick.TwistForward", "input.Joystick.TwistBack", "Joystick Twist Y"},
	{"input.Joystick.TwistLeft", "input.Joystick.TwistRight", "Joystick Twist Z"},
};

}  // namespace

namespace input {

// An axis above Z leaves the text as it was.
void DescribeAxis(int type, int axis, int direction, base::CString& out)
{
	const SAxisTexts* texts = type == INPUTEVENT_MOUSE_MOVEMENT     ? kMouseAxes
	                          : type == INPUTEVENT_JOYSTICK_ROTATION ? kJoystickRotations
	                                                                 : kJoystickAxisTexts;
	if (axis < 0 || axis > INPUTAXIS_Z)
		return;
	const SAxisTexts& t = texts[axis];
	if (direction == INPUTDIRECTION_NEGATIVE)
		out = InputText(t.Negative);
	else if (direction == INPUTDIRECTION_POSITIVE)
		out = InputText(t.Positive);
	else
		out = t.Both;
}

void FormatIndexed(const char* text, int value, base::CString& out)
{
	out = "";
	bool used = false;
	const char* p = text ? text : "";
	while (*p) {
		if (*p != '%') {
			const char* percent = std::strchr(p, '%');
			const size_t n = percent ? static_cast<size_t>(percent - p) : std::strlen(p);
			out.append(p, static_cast<uint32_t>(n));
			p += n;
			continue;
		}
		if (p[1] == '%') {
			out += '%';
			p += 2;
			continue;
		}
		// A conversion: flags, width, precision, length, conversion letter.
		const char* q = p + 1;
		base::CString conversion("%");
		while (*q && std::strchr("-+ #0", *q))
			conversion += *q++;
		auto field = [&q] {
			int n = 0;
			while (*q >= '0' && *q <= '9') {
				n = n * 10 + (*q++ - '0');
				if (n > kMaxFieldChars)
					n = kMaxFieldChars;
			}
			return n;
		};
		const char* digits = q;
		const int width = field();
		if (q != digits)
			conversion.append(IntText(width).c_str());
		if (*q == '.') {
			++q;
			conversion += '.';
			conversion.append(IntText(field()).c_str());
		}
		while (*q && std::strchr("hlLqjzt", *q))
			++q;
		if (!used && IsIntegerConversion(*q)) {
			conversion += *q++;
			char number[2 * kMaxFieldChars + 16];
			if (conversion.c_str()[conversion.length() - 1] == 'd' || conversion.c_str()[conversion.length() - 1] == 'i')
				std::snprintf(number, sizeof number, conversion.c_str(), value);
			else
				std::snprintf(number, sizeof number, conversion.c_str(), static_cast<unsigned>(value));
			out += number;
			used = true;
		} else {
			// Anything else is text.
			if (*q)
				++q;
			out.append(p, static_cast<uint32_t>(q - p));
		}
		p = q;
	}
}

}  // namespace input

void CDX8InputEventNone::Describe(base::CString& out)
{
	out = "^3";
	out += InputText("controls.unassigned");
}

void CDX8InputEventMouseFactor::Describe(base::CString& out) { out = "Mouse Factor"; }

void CDX8InputEventMouseButton::Describe(base::CString& out)
{
	switch (m_uButton) {
	case 0: out = InputText("input.Mouse.LMB"); break;
	case 1: out = InputText("input.Mouse.RMB"); break;
	case 2: out = InputText("input.Mouse.MMB"); break;
	default: out = IndexedText("input.Mouse.Button", m_uButton); break;
	}
}

void CDX8InputEventJoystickButton::Describe(base::CString& out)
{
	out = IndexedText("input.Joystick.Button", m_uButton);
}

void CDX8InputEventJoystickSlider::Describe(base::CString& out)
{
	const char* key = m_iDirection == INPUTDIRECTION_NEGATIVE   ? "input.Joystick.Slider.Up"
	                  : m_iDirection == INPUTDIRECTION_POSITIVE ? "input.Joystick.Slider.Down"
	                                                            : "input.Joystick.Slider";
	out = IndexedText(key, m_uSlider);
}

void CDX8InputEventJoystickPOV::Describe(base::CString& out)
{
	base::CString key("input.Joystick.POV.");
	key += input::GetPOVDirectionName(m_iPOVDirection);
	out = InputText(key.c_str());
}

void CDX8InputEventKeyboardKey::Describe(base::CString& out)
{
	const uint16_t c = IsNumPadKey(m_uKey) || m_uKey > 0xFF ? 0 : dinput::KeyCharacter(static_cast<uint8_t>(m_uKey));
	base::CString nameKey("Key.");
	nameKey += input::GetKeyName(m_uKey);
	if (c < kFirstCharacter) {
		out = InputText(nameKey.c_str());
		return;
	}
	base::CUniString character;
	character += c;
	out = static_cast<base::CString>(character);
	if (FlipMouseButton()) {
		out += " (";
		out += InputText(nameKey.c_str());
		out += ")";
	}
}
