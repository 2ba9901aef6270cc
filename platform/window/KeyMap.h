// Keys and characters of the display in the engine's codes: SDL scancodes as
// virtual-key codes, text as characters of code page 1252. Private to the
// window layer.
#pragma once

#include <cstdint>

namespace win::detail {

struct SVirtualKey
{
	uint8_t Code;   // 0: the key has no virtual-key code and sends nothing
	bool Extended;  // bit 24 of the key messages' lParam
};

// By the key's place on the keyboard (a US layout), whatever the layout in use.
SVirtualKey VirtualKeyFromScancode(int sdlScancode);

// VK_SHIFT, VK_CONTROL or VK_MENU for a sided modifier, else 0.
uint8_t GenericKey(uint8_t virtualKey);

// Decodes the next UTF-8 sequence at text and advances past it; a malformed
// sequence gives U+FFFD and advances one byte. False at the terminator.
bool NextCodePoint(const char*& text, uint32_t& codePoint);

// The code page 1252 character of a code point; '?' when it has none, 0 for
// the control characters (the key messages give those).
uint8_t CharFromCodePoint(uint32_t codePoint);
// The code point of a code page 1252 character ('?' for the five undefined ones).
uint32_t CodePointFromChar(uint8_t c);

}  // namespace win::detail
