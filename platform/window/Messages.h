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
// steps of WHEEL_DELTA per notch (positive away from the user).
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

// Virtual key codes in wParam of WM_KEYDOWN and WM_KEYUP that the window
// procedure tests.
constexpr unsigned int VK_SHIFT = 0x10;
constexpr unsigned int VK_CONTROL = 0x11;
constexpr unsigned int VK_ESCAPE = 0x1B;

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
