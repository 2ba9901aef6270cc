/*
 * Translates between SDL input and the engine's Windows-style codes. A scancode becomes a
 * virtual-key code and extended flag by lookup in a table that is built at compile time. Sided
 * modifiers map to their generic code. UTF-8 text is decoded one code point at a time and narrowed
 * to a code page 1252 byte, and single bytes can be widened back. The scancode table is filled
 * first from runs for letters, digits, function keys and keypad digits, then from kScancodeRows,
 * so a row there wins over a run entry. The functions keep no state beyond the constant tables.
 */
#include "platform/window/KeyMap.h"

#include "platform/window/Messages.h"

#include <SDL_scancode.h>

namespace win::detail {

namespace {

// One entry of kScancodeRows; Extended ends up as the KF_EXTENDED bit in lParam of the key
// messages.
struct SScancodeRow
{
	SDL_Scancode Scancode;
	uint8_t Code;
	bool Extended;
};

// Keys that are not letters, digits or function keys (those follow below as
// runs). Extended keys are those Windows marks so: the grey navigation block,
// the arrows, the right-hand Control and Alt, keypad Enter and divide.
constexpr SScancodeRow kScancodeRows[] = {
	{SDL_SCANCODE_RETURN, VK_RETURN, false},
	{SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
	{SDL_SCANCODE_BACKSPACE, VK_BACK, false},
	{SDL_SCANCODE_TAB, VK_TAB, false},
	{SDL_SCANCODE_SPACE, VK_SPACE, false},
	{SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
	{SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false},
	{SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
	{SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false},
	{SDL_SCANCODE_BACKSLASH, VK_OEM_5, false},
	{SDL_SCANCODE_NONUSHASH, VK_OEM_5, false},
	{SDL_SCANCODE_SEMICOLON, VK_OEM_1, false},
	{SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false},
	{SDL_SCANCODE_GRAVE, VK_OEM_3, false},
	{SDL_SCANCODE_COMMA, VK_OEM_COMMA, false},
	{SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false},
	{SDL_SCANCODE_SLASH, VK_OEM_2, false},
	{SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
	{SDL_SCANCODE_CAPSLOCK, VK_CAPITAL, false},
	{SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT, true},
	{SDL_SCANCODE_SCROLLLOCK, VK_SCROLL, false},
	{SDL_SCANCODE_PAUSE, VK_PAUSE, false},
	{SDL_SCANCODE_INSERT, VK_INSERT, true},
	{SDL_SCANCODE_HOME, VK_HOME, true},
	{SDL_SCANCODE_PAGEUP, VK_PRIOR, true},
	{SDL_SCANCODE_DELETE, VK_DELETE, true},
	{SDL_SCANCODE_END, VK_END, true},
	{SDL_SCANCODE_PAGEDOWN, VK_NEXT, true},
	{SDL_SCANCODE_RIGHT, VK_RIGHT, true},
	{SDL_SCANCODE_LEFT, VK_LEFT, true},
	{SDL_SCANCODE_DOWN, VK_DOWN, true},
	{SDL_SCANCODE_UP, VK_UP, true},
	{SDL_SCANCODE_NUMLOCKCLEAR, VK_NUMLOCK, true},
	{SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true},
	{SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
	{SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false},
	{SDL_SCANCODE_KP_PLUS, VK_ADD, false},
	{SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
	{SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false},
	{SDL_SCANCODE_KP_CLEAR, VK_CLEAR, false},
	{SDL_SCANCODE_APPLICATION, VK_APPS, true},
	{SDL_SCANCODE_LCTRL, VK_LCONTROL, false},
	{SDL_SCANCODE_LSHIFT, VK_LSHIFT, false},
	{SDL_SCANCODE_LALT, VK_LMENU, false},
	{SDL_SCANCODE_LGUI, VK_LWIN, true},
	{SDL_SCANCODE_RCTRL, VK_RCONTROL, true},
	{SDL_SCANCODE_RSHIFT, VK_RSHIFT, false},
	{SDL_SCANCODE_RALT, VK_RMENU, true},
	{SDL_SCANCODE_RGUI, VK_RWIN, true},
};

struct STable
{
	// Indexed by SDL scancode; entries that no run or row sets stay {0, false}, which
	// VirtualKeyFromScancode hands back as a key that sends nothing.
	SVirtualKey Keys[SDL_NUM_SCANCODES] = {};

	// Uses only constant expressions, so kTable is built at compile time. The order matters:
	// kScancodeRows is applied last and overrides any run entry with the same scancode.
	constexpr STable()
	{
		for (int i = 0; i < 26; ++i)
			Keys[SDL_SCANCODE_A + i] = {static_cast<uint8_t>('A' + i), false};
		// SDL counts the digits 1..9, 0 like the keyboard row.
		for (int i = 0; i < 9; ++i)
			Keys[SDL_SCANCODE_1 + i] = {static_cast<uint8_t>('1' + i), false};
		Keys[SDL_SCANCODE_0] = {'0', false};
		for (int i = 0; i < 12; ++i)
			Keys[SDL_SCANCODE_F1 + i] = {static_cast<uint8_t>(VK_F1 + i), false};
		// F13 onward continue the virtual-key range after F12 by arithmetic: SDL_SCANCODE_F13 + 2
		// (F15) gets VK_F12 + 3, that is 0x7E.
		for (int i = 0; i < 12; ++i)
			Keys[SDL_SCANCODE_F13 + i] = {static_cast<uint8_t>(VK_F12 + 1 + i), false};
		// The keypad digits likewise run 1..9, 0.
		for (int i = 0; i < 9; ++i)
			Keys[SDL_SCANCODE_KP_1 + i] = {static_cast<uint8_t>(VK_NUMPAD0 + 1 + i), false};
		Keys[SDL_SCANCODE_KP_0] = {static_cast<uint8_t>(VK_NUMPAD0), false};
		for (const SScancodeRow& row : kScancodeRows)
			Keys[row.Scancode] = {row.Code, row.Extended};
	}
};

constexpr STable kTable;

// Code page 1252 at 0x80-0x9F; 0 marks the five bytes it leaves undefined.
constexpr uint16_t kCp1252High[32] = {
	0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
	0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
	0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
	0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

}  // namespace

SVirtualKey VirtualKeyFromScancode(int sdlScancode)
{
	// Scancodes outside the table, negative ones included, give code 0 like an unmapped key.
	if (sdlScancode < 0 || sdlScancode >= SDL_NUM_SCANCODES)
		return {0, false};
	return kTable.Keys[sdlScancode];
}

uint8_t GenericKey(uint8_t virtualKey)
{
	// Only the six sided modifiers map to a generic code. Every other key gives 0, so callers can
	// test the result as a flag. ApplyKey relies on each left code being one below its right code.
	switch (virtualKey) {
	case VK_LSHIFT:
	case VK_RSHIFT: return VK_SHIFT;
	case VK_LCONTROL:
	case VK_RCONTROL: return VK_CONTROL;
	case VK_LMENU:
	case VK_RMENU: return VK_MENU;
	default: return 0;
	}
}

bool NextCodePoint(const char*& text, uint32_t& codePoint)
{
	// Reads the text as unsigned bytes, so the masks and the 0x80 test work for bytes above 0x7F.
	const auto* p = reinterpret_cast<const unsigned char*>(text);
	// A null pointer counts as the end of the text, like the terminator.
	if (!p || !*p)
		return false;
	constexpr uint32_t kReplacement = 0xFFFD;
	const unsigned lead = p[0];
	int length = 0;
	uint32_t value = 0;
	uint32_t minimum = 0;
	if (lead < 0x80) {
		codePoint = lead;
		text += 1;
		return true;
	} else if ((lead & 0xE0) == 0xC0) {
		length = 2, value = lead & 0x1F, minimum = 0x80;
	} else if ((lead & 0xF0) == 0xE0) {
		length = 3, value = lead & 0x0F, minimum = 0x800;
	} else if ((lead & 0xF8) == 0xF0) {
		length = 4, value = lead & 0x07, minimum = 0x10000;
	} else {
		codePoint = kReplacement;
		text += 1;
		return true;
	}
	// Each continuation byte adds six bits. For C3 A9, value starts at 0x03 and becomes (0x03 <<
	// 6) | 0x29 = 0xE9. That is at least 0x80, so the result is U+00E9 and text advances 2.
	for (int i = 1; i < length; ++i) {
		if ((p[i] & 0xC0) != 0x80) {  // also stops at the terminator
			codePoint = kReplacement;
			text += 1;
			return true;
		}
		value = (value << 6) | (p[i] & 0x3F);
	}
	// Overlong forms, surrogates and values past U+10FFFF are not characters.
	if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
		// C0 80 decodes to 0, which is below the minimum 0x80, so it gives U+FFFD and only the
		// lead byte is skipped. The next call then sees 80 as a stray byte and gives U+FFFD again.
		codePoint = kReplacement;
		text += 1;
		return true;
	}
	codePoint = value;
	text += length;
	return true;
}

uint8_t CharFromCodePoint(uint32_t codePoint)
{
	// Control code points give 0, which InputText takes as "queue nothing".
	if (codePoint < 0x20 || codePoint == 0x7F)
		return 0;
	// ASCII and the range 0xA0-0xFF have the same values as code page 1252 bytes.
	if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF))
		return static_cast<uint8_t>(codePoint);
	// Searches the 32 high bytes in order. A match at index i is byte 0x80 + i, so a code point
	// equal to kCp1252High[3] becomes 0x83. Any other code point gives '?'.
	for (int i = 0; i < 32; ++i)
		if (kCp1252High[i] != 0 && kCp1252High[i] == codePoint)
			return static_cast<uint8_t>(0x80 + i);
	return '?';
}

uint32_t CodePointFromChar(uint8_t c)
{
	// Bytes below 0x80 and from 0xA0 up equal their code points. Only 0x80-0x9F go through the
	// table, and its zero entries become '?'.
	if (c < 0x80 || c >= 0xA0)
		return c;
	return kCp1252High[c - 0x80] ? kCp1252High[c - 0x80] : '?';
}

}  // namespace win::detail
