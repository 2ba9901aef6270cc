// The characters of the keys on the keyboard layout in use: the display's
// own layout through SDL when the program runs on one, else an XKB keymap
// from the layout names of the environment.
#include "platform/input/InputPrivate.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

namespace dinput {

namespace {

constexpr uint32_t kFirstPrintable = 33;  // space and the controls below give none
constexpr uint32_t kFirstC1Control = 0x7F;
constexpr uint32_t kLastC1Control = 0x9F;
constexpr uint32_t kLastBmp = 0xFFFF;
constexpr uint32_t kFirstDeadKey = 0xFE50;  // XKB_KEY_dead_grave ...
constexpr uint32_t kLastDeadKey = 0xFE93;
constexpr uint32_t kEvdevOffset = 8;        // XKB keycodes are evdev codes + 8
constexpr uint8_t kLastPlainScanCode = 0x58;  // F12: scan codes equal evdev codes up to here

// Keys past F12 that may carry a character, by their evdev codes.
struct SExtraKey
{
	uint8_t ScanCode;
	uint32_t Evdev;
};
const SExtraKey kExtraKeys[] = {
	{0x70, 93},   // Kana: KEY_KATAKANAHIRAGANA
	{0x73, 89},   // ABNT C1: KEY_RO
	{0x79, 92},   // Convert: KEY_HENKAN
	{0x7B, 94},   // No Convert: KEY_MUHENKAN
	{0x7D, 124},  // Yen: KEY_YEN
};

const char* const kLayoutVariables[] = {"XKB_DEFAULT_RULES", "XKB_DEFAULT_MODEL", "XKB_DEFAULT_LAYOUT",
                                        "XKB_DEFAULT_VARIANT", "XKB_DEFAULT_OPTIONS"};

// The keymap of the environment's layout names, made again when they change.
class CXkbLayout
{
public:
	~CXkbLayout() { Drop(); }

	xkb_keymap* Keymap()
	{
		std::string names;
		for (const char* variable : kLayoutVariables) {
			const char* value = std::getenv(variable);
			names += value ? value : "";
			names += '\n';
		}
		if (m_pKeymap && names == m_Names)
			return m_pKeymap;
		Drop();
		m_Names = names;
		if (!m_pContext)
			m_pContext = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
		if (m_pContext)
			m_pKeymap = xkb_keymap_new_from_names(m_pContext, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
		return m_pKeymap;
	}

private:
	void Drop()
	{
		if (m_pKeymap)
			xkb_keymap_unref(m_pKeymap);
		m_pKeymap = nullptr;
		if (m_pContext)
			xkb_context_unref(m_pContext);
		m_pContext = nullptr;
	}

	xkb_context* m_pContext = nullptr;
	xkb_keymap* m_pKeymap = nullptr;
	std::string m_Names;
};

uint32_t Evdev(uint8_t scanCode)
{
	if (scanCode <= kLastPlainScanCode)
		return scanCode;
	for (const SExtraKey& key : kExtraKeys)
		if (key.ScanCode == scanCode)
			return key.Evdev;
	return 0;
}

// A symbol's character, upper-cased where that gives one.
uint32_t CharacterOf(xkb_keysym_t symbol)
{
	if (symbol >= kFirstDeadKey && symbol <= kLastDeadKey)
		return 0;
	const uint32_t upper = xkb_keysym_to_utf32(xkb_keysym_to_upper(symbol));
	return upper ? upper : xkb_keysym_to_utf32(symbol);
}

uint32_t XkbCharacter(uint8_t scanCode)
{
	static CXkbLayout layout;
	const uint32_t evdev = Evdev(scanCode);
	xkb_keymap* keymap = evdev ? layout.Keymap() : nullptr;
	if (!keymap)
		return 0;
	const xkb_keysym_t* symbols = nullptr;
	const int n = xkb_keymap_key_get_syms_by_level(keymap, evdev + kEvdevOffset, 0, 0, &symbols);
	return n > 0 && symbols ? CharacterOf(symbols[0]) : 0;
}

bool OnRealDisplay()
{
	if (win::CurrentBackEnd() != win::EBackEnd::Display || !SDL_WasInit(SDL_INIT_VIDEO))
		return false;
	const char* driver = SDL_GetCurrentVideoDriver();
	return driver && std::strcmp(driver, "dummy") != 0 && std::strcmp(driver, "offscreen") != 0;
}

uint32_t SdlCharacter(uint8_t scanCode)
{
	const int scancode = detail::SdlFromScanCode(scanCode);
	if (scancode == SDL_SCANCODE_UNKNOWN)
		return 0;
	const SDL_Keycode key = SDL_GetKeyFromScancode(static_cast<SDL_Scancode>(scancode));
	if (key <= 0 || (key & SDLK_SCANCODE_MASK))
		return 0;
	return CharacterOf(xkb_utf32_to_keysym(static_cast<uint32_t>(key)));
}

}  // namespace

uint16_t KeyCharacter(uint8_t scanCode)
{
	static std::mutex lock;
	std::lock_guard guard(lock);
	const uint32_t c = OnRealDisplay() ? SdlCharacter(scanCode) : XkbCharacter(scanCode);
	if (c < kFirstPrintable || (c >= kFirstC1Control && c <= kLastC1Control) || c > kLastBmp)
		return 0;
	return static_cast<uint16_t>(c);
}

}  // namespace dinput
