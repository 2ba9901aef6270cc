/*
 * Checks the translation tables behind keyboard input: SDL scancodes to virtual key codes with
 * their extended flag, and UTF-8 text to single-byte code page 1252 characters and back. Each
 * table-driven row is checked on its own, and its input is streamed into the failure message.
 */
#include "platform/window/KeyMap.h"
#include "platform/window/Messages.h"

#include <SDL_scancode.h>
#include <gtest/gtest.h>

#include <string>

using namespace win::detail;

TEST(KeyMap, ScancodesGiveTheVirtualKeysOfTheirPlace)
{
	// The virtual key follows the key's position. Left and right modifiers keep separate codes,
	// and right Control, right Alt, the arrows, keypad Enter and Divide, Delete and Page Up are
	// extended. Unknown, unmapped and out-of-range scancodes, including -1 and SDL_NUM_SCANCODES,
	// give code 0.
	struct { int scancode; unsigned code; bool extended; } rows[] = {
		{SDL_SCANCODE_A, 'A', false}, {SDL_SCANCODE_Z, 'Z', false},
		{SDL_SCANCODE_1, '1', false}, {SDL_SCANCODE_9, '9', false}, {SDL_SCANCODE_0, '0', false},
		{SDL_SCANCODE_F1, VK_F1, false}, {SDL_SCANCODE_F7, VK_F7, false}, {SDL_SCANCODE_F11, VK_F11, false},
		{SDL_SCANCODE_F12, VK_F12, false}, {SDL_SCANCODE_F13, 0x7C, false},
		{SDL_SCANCODE_LEFT, VK_LEFT, true}, {SDL_SCANCODE_UP, VK_UP, true},
		{SDL_SCANCODE_RIGHT, VK_RIGHT, true}, {SDL_SCANCODE_DOWN, VK_DOWN, true},
		{SDL_SCANCODE_LSHIFT, VK_LSHIFT, false}, {SDL_SCANCODE_RSHIFT, VK_RSHIFT, false},
		{SDL_SCANCODE_LCTRL, VK_LCONTROL, false}, {SDL_SCANCODE_RCTRL, VK_RCONTROL, true},
		{SDL_SCANCODE_LALT, VK_LMENU, false}, {SDL_SCANCODE_RALT, VK_RMENU, true},
		{SDL_SCANCODE_KP_0, VK_NUMPAD0, false}, {SDL_SCANCODE_KP_1, VK_NUMPAD0 + 1, false},
		{SDL_SCANCODE_KP_9, VK_NUMPAD0 + 9, false}, {SDL_SCANCODE_KP_ENTER, VK_RETURN, true},
		{SDL_SCANCODE_KP_DIVIDE, VK_DIVIDE, true}, {SDL_SCANCODE_KP_MULTIPLY, VK_MULTIPLY, false},
		{SDL_SCANCODE_KP_MINUS, VK_SUBTRACT, false}, {SDL_SCANCODE_KP_PLUS, VK_ADD, false},
		{SDL_SCANCODE_KP_PERIOD, VK_DECIMAL, false},
		{SDL_SCANCODE_RETURN, VK_RETURN, false}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE, false},
		{SDL_SCANCODE_BACKSPACE, VK_BACK, false}, {SDL_SCANCODE_TAB, VK_TAB, false},
		{SDL_SCANCODE_SPACE, VK_SPACE, false}, {SDL_SCANCODE_DELETE, VK_DELETE, true},
		{SDL_SCANCODE_PAGEUP, VK_PRIOR, true}, {SDL_SCANCODE_PAUSE, VK_PAUSE, false},
		{SDL_SCANCODE_SEMICOLON, VK_OEM_1, false}, {SDL_SCANCODE_EQUALS, VK_OEM_PLUS, false},
		{SDL_SCANCODE_COMMA, VK_OEM_COMMA, false}, {SDL_SCANCODE_MINUS, VK_OEM_MINUS, false},
		{SDL_SCANCODE_PERIOD, VK_OEM_PERIOD, false}, {SDL_SCANCODE_SLASH, VK_OEM_2, false},
		{SDL_SCANCODE_GRAVE, VK_OEM_3, false}, {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4, false},
		{SDL_SCANCODE_BACKSLASH, VK_OEM_5, false}, {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6, false},
		{SDL_SCANCODE_APOSTROPHE, VK_OEM_7, false}, {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102, false},
		{SDL_SCANCODE_UNKNOWN, 0, false}, {SDL_SCANCODE_VOLUMEUP, 0, false},
		{-1, 0, false}, {SDL_NUM_SCANCODES, 0, false},
	};
	for (const auto& r : rows) {
		const SVirtualKey key = VirtualKeyFromScancode(r.scancode);
		EXPECT_EQ(key.Code, r.code) << "scancode " << r.scancode;
		EXPECT_EQ(key.Extended, r.extended) << "scancode " << r.scancode;
	}
}

TEST(KeyMap, TextBecomesCodePage1252)
{
	struct { const char* utf8; std::string chars; } rows[] = {
		{"a Z", "a Z"},
		{"\xC3\xA9", "\xE9"},           // e acute
		{"\xE2\x82\xAC", "\x80"},       // euro sign
		{"\xC5\x93", "\x9C"},           // oe ligature
		{"\xE4\xB8\xAD", "?"},          // no such character
		{"\xF0\x9F\x98\x80", "?"},      // beyond the basic plane
		{"\xC3", "?"},                  // cut sequence
		{"\xC0\x80", "??"},             // overlong form
		{"\xED\xA0\x80", "???"},        // a surrogate
		{"\xC2\x85", "?"},              // a C1 control has no character
		{"\t\x7F", ""},                 // control characters come from the keys
	};
	for (const auto& r : rows) {
		std::string got;
		const char* p = r.utf8;
		uint32_t cp = 0;
		// NextCodePoint advances p over the text and returns false at its end. A malformed
		// sequence comes out as one '?' per byte, so an overlong pair gives two and a surrogate
		// gives three. CharFromCodePoint returns 0 for control characters, which are dropped, and
		// '?' for anything the code page lacks.
		while (NextCodePoint(p, cp))
			if (const uint8_t c = CharFromCodePoint(cp))
				got += static_cast<char>(c);
		EXPECT_EQ(got, r.chars) << r.utf8;
	}
	// Back from the code page: 0x80 is the euro sign U+20AC, an unassigned 0x81 gives '?', and
	// 0xE9 keeps its value.
	EXPECT_EQ(CodePointFromChar(0x80), 0x20ACu);
	EXPECT_EQ(CodePointFromChar(0x81), static_cast<uint32_t>('?'));
	EXPECT_EQ(CodePointFromChar(0xE9), 0xE9u);
}
