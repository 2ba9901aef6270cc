// The window messages of the engine: ids and parameter packing.
//
// The window procedure and the mouse handler were written against Windows
// messages. The message layer over SDL posts the same ids with the same
// parameter layout, so both keep their form and can be driven in tests by
// posting synthetic messages. Values are those of Windows.
//
// lParam of the mouse messages packs the client position as two signed
// 16-bit words (x low, y high); wParam of WM_MOUSEWHEEL carries the button
// flags in its low word and the signed wheel distance in its high word, in
// steps of WHEEL_DELTA per notch (positive away from the user), and its
// lParam holds the cursor's screen position, as on Windows.
//
// Key messages carry the virtual-key code in wParam (VK_SHIFT, VK_CONTROL and
// VK_MENU for either side; the key state table also has the sided entries)
// and in lParam the repeat count 1 (bits 0-15), the extended-key flag (bit
// 24), Alt held (bit 29), the key was down before (bit 30) and the key is
// being released (bit 31); bits 16-23 (the hardware scan code) are 0.
// WM_CHAR carries a character of Windows code page 1252 in wParam.
#pragma once

#include <cstdint>

// --- Window ---
constexpr unsigned int WM_NULL = 0x0000;
constexpr unsigned int WM_CREATE = 0x0001;
constexpr unsigned int WM_DESTROY = 0x0002;
constexpr unsigned int WM_MOVE = 0x0003;
constexpr unsigned int WM_SIZE = 0x0005;
constexpr unsigned int WM_ACTIVATE = 0x0006;
constexpr unsigned int WM_SETFOCUS = 0x0007;
constexpr unsigned int WM_KILLFOCUS = 0x0008;
constexpr unsigned int WM_PAINT = 0x000F;
constexpr unsigned int WM_CLOSE = 0x0010;
constexpr unsigned int WM_QUIT = 0x0012;
constexpr unsigned int WM_ACTIVATEAPP = 0x001C;
constexpr unsigned int WM_SETCURSOR = 0x0020;
constexpr unsigned int WM_MOUSEACTIVATE = 0x0021;

// --- Keyboard ---
constexpr unsigned int WM_KEYDOWN = 0x0100;
constexpr unsigned int WM_KEYUP = 0x0101;
constexpr unsigned int WM_CHAR = 0x0102;
constexpr unsigned int WM_SYSKEYDOWN = 0x0104;
constexpr unsigned int WM_SYSKEYUP = 0x0105;
constexpr unsigned int WM_SYSCHAR = 0x0106;

// --- Mouse ---
constexpr unsigned int WM_MOUSEMOVE = 0x0200;
constexpr unsigned int WM_LBUTTONDOWN = 0x0201;
constexpr unsigned int WM_LBUTTONUP = 0x0202;
constexpr unsigned int WM_LBUTTONDBLCLK = 0x0203;
constexpr unsigned int WM_RBUTTONDOWN = 0x0204;
constexpr unsigned int WM_RBUTTONUP = 0x0205;
constexpr unsigned int WM_RBUTTONDBLCLK = 0x0206;
constexpr unsigned int WM_MBUTTONDOWN = 0x0207;
constexpr unsigned int WM_MBUTTONUP = 0x0208;
constexpr unsigned int WM_MBUTTONDBLCLK = 0x0209;
constexpr unsigned int WM_MOUSEWHEEL = 0x020A;

constexpr unsigned int WM_USER = 0x0400;

// One notch of the wheel.
constexpr int WHEEL_DELTA = 120;

// Button and modifier flags in wParam of the mouse messages.
constexpr unsigned int MK_LBUTTON = 0x0001;
constexpr unsigned int MK_RBUTTON = 0x0002;
constexpr unsigned int MK_SHIFT = 0x0004;
constexpr unsigned int MK_CONTROL = 0x0008;
constexpr unsigned int MK_MBUTTON = 0x0010;

// The state in the low word of WM_ACTIVATE's wParam.
constexpr unsigned int WA_INACTIVE = 0;
constexpr unsigned int WA_ACTIVE = 1;
constexpr unsigned int WA_CLICKACTIVE = 2;

// The kind of WM_SIZE in wParam; lParam holds width (low) and height (high).
constexpr unsigned int SIZE_RESTORED = 0;
constexpr unsigned int SIZE_MINIMIZED = 1;
constexpr unsigned int SIZE_MAXIMIZED = 2;

// The result of WM_MOUSEACTIVATE and the hit-test code in the low word of
// WM_SETCURSOR's lParam (its high word is the mouse message that caused it).
constexpr long MA_ACTIVATE = 1;
constexpr long MA_ACTIVATEANDEAT = 2;
constexpr unsigned int HTCLIENT = 1;

// Bits of lParam of the key messages.
constexpr int64_t KF_EXTENDED = 1 << 24;
constexpr int64_t KF_ALTDOWN = 1 << 29;
constexpr int64_t KF_REPEAT = 1 << 30;
constexpr int64_t KF_UP = int64_t(1) << 31;

// Virtual-key codes: wParam of the key messages and the index of the key
// state table. Letters and digits are their upper-case ASCII codes ('A',
// '0'); the punctuation keys are named by their place on a US keyboard.
constexpr unsigned int VK_LBUTTON = 0x01;
constexpr unsigned int VK_RBUTTON = 0x02;
constexpr unsigned int VK_MBUTTON = 0x04;
constexpr unsigned int VK_BACK = 0x08;
constexpr unsigned int VK_TAB = 0x09;
constexpr unsigned int VK_CLEAR = 0x0C;
constexpr unsigned int VK_RETURN = 0x0D;
constexpr unsigned int VK_SHIFT = 0x10;
constexpr unsigned int VK_CONTROL = 0x11;
constexpr unsigned int VK_MENU = 0x12;  // Alt
constexpr unsigned int VK_PAUSE = 0x13;
constexpr unsigned int VK_CAPITAL = 0x14;
constexpr unsigned int VK_ESCAPE = 0x1B;
constexpr unsigned int VK_SPACE = 0x20;
constexpr unsigned int VK_PRIOR = 0x21;  // Page Up
constexpr unsigned int VK_NEXT = 0x22;   // Page Down
constexpr unsigned int VK_END = 0x23;
constexpr unsigned int VK_HOME = 0x24;
constexpr unsigned int VK_LEFT = 0x25;
constexpr unsigned int VK_UP = 0x26;
constexpr unsigned int VK_RIGHT = 0x27;
constexpr unsigned int VK_DOWN = 0x28;
constexpr unsigned int VK_SNAPSHOT = 0x2C;  // Print Screen
constexpr unsigned int VK_INSERT = 0x2D;
constexpr unsigned int VK_DELETE = 0x2E;
constexpr unsigned int VK_LWIN = 0x5B;
constexpr unsigned int VK_RWIN = 0x5C;
constexpr unsigned int VK_APPS = 0x5D;
constexpr unsigned int VK_NUMPAD0 = 0x60;  // ... VK_NUMPAD9 = 0x69
constexpr unsigned int VK_MULTIPLY = 0x6A;
constexpr unsigned int VK_ADD = 0x6B;
constexpr unsigned int VK_SUBTRACT = 0x6D;
constexpr unsigned int VK_DECIMAL = 0x6E;
constexpr unsigned int VK_DIVIDE = 0x6F;
constexpr unsigned int VK_F1 = 0x70;
constexpr unsigned int VK_F2 = 0x71;
constexpr unsigned int VK_F3 = 0x72;
constexpr unsigned int VK_F4 = 0x73;
constexpr unsigned int VK_F5 = 0x74;
constexpr unsigned int VK_F6 = 0x75;
constexpr unsigned int VK_F7 = 0x76;
constexpr unsigned int VK_F8 = 0x77;
constexpr unsigned int VK_F9 = 0x78;
constexpr unsigned int VK_F10 = 0x79;
constexpr unsigned int VK_F11 = 0x7A;
constexpr unsigned int VK_F12 = 0x7B;
constexpr unsigned int VK_NUMLOCK = 0x90;
constexpr unsigned int VK_SCROLL = 0x91;
constexpr unsigned int VK_LSHIFT = 0xA0;
constexpr unsigned int VK_RSHIFT = 0xA1;
constexpr unsigned int VK_LCONTROL = 0xA2;
constexpr unsigned int VK_RCONTROL = 0xA3;
constexpr unsigned int VK_LMENU = 0xA4;
constexpr unsigned int VK_RMENU = 0xA5;
constexpr unsigned int VK_OEM_1 = 0xBA;       // ;:
constexpr unsigned int VK_OEM_PLUS = 0xBB;    // =+
constexpr unsigned int VK_OEM_COMMA = 0xBC;   // ,<
constexpr unsigned int VK_OEM_MINUS = 0xBD;   // -_
constexpr unsigned int VK_OEM_PERIOD = 0xBE;  // .>
constexpr unsigned int VK_OEM_2 = 0xBF;       // /?
constexpr unsigned int VK_OEM_3 = 0xC0;       // `~
constexpr unsigned int VK_OEM_4 = 0xDB;       // [{
constexpr unsigned int VK_OEM_5 = 0xDC;       // \|
constexpr unsigned int VK_OEM_6 = 0xDD;       // ]}
constexpr unsigned int VK_OEM_7 = 0xDE;       // '"
constexpr unsigned int VK_OEM_102 = 0xE2;     // the extra key beside left Shift on ISO keyboards

// --- Packing ---
constexpr uint16_t LOWORD(uint64_t value) { return static_cast<uint16_t>(value & 0xFFFFu); }
constexpr uint16_t HIWORD(uint64_t value) { return static_cast<uint16_t>((value >> 16) & 0xFFFFu); }

// Two 16-bit words in the low 32 bits, zero-extended as Windows does.
constexpr int64_t MAKELPARAM(int low, int high)
{
	return static_cast<int64_t>((static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16) |
	                            static_cast<uint16_t>(low));
}
constexpr uint64_t MAKEWPARAM(int low, int high) { return static_cast<uint64_t>(MAKELPARAM(low, high)); }

// The signed client position of a mouse message.
constexpr int GET_X_LPARAM(int64_t lParam) { return static_cast<int16_t>(LOWORD(static_cast<uint64_t>(lParam))); }
constexpr int GET_Y_LPARAM(int64_t lParam) { return static_cast<int16_t>(HIWORD(static_cast<uint64_t>(lParam))); }

// The signed wheel distance of WM_MOUSEWHEEL, in units of WHEEL_DELTA per notch.
constexpr int GET_WHEEL_DELTA_WPARAM(uint64_t wParam) { return static_cast<int16_t>(HIWORD(wParam)); }
constexpr unsigned int GET_KEYSTATE_WPARAM(uint64_t wParam) { return LOWORD(wParam); }
