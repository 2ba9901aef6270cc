// The SDL back end without a screen: SDL's dummy display and a virtual game
// controller; keyboard, mouse and focus come as pushed SDL events.
#include "platform/input/DirectInput.h"
#include "platform/window/Window.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using namespace dinput;

namespace {

// Records one call of the virtual pad's rumble callback: the low and high frequency motor
// strengths on SDL's 0..0xFFFF scale.
struct SRumble
{
	Uint16 Low, High;
	bool operator==(const SRumble&) const = default;
};
// The callback ignores its userdata pointer and records here instead. SetUp clears the vector so
// each test sees only its own rumbles.
std::vector<SRumble> g_Rumbles;

int SDLCALL OnRumble(void*, Uint16 low, Uint16 high)
{
	g_Rumbles.push_back({low, high});
	return 0;
}

// Window procedure for the test class; every message gets the default handling.
long Proc(void* hWnd, unsigned msg, uintptr_t wParam, intptr_t lParam)
{
	return win::DefWindowProc(hWnd, msg, wParam, lParam);
}

class SdlInput : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Both variables are set before win::Startup starts SDL. The dummy driver needs no screen,
		// and background joystick events let the pad report while the window lacks focus.
		setenv("SDL_VIDEODRIVER", "dummy", 1);
		setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
		ASSERT_TRUE(win::Startup(win::EBackEnd::Display)) << win::LastError();
		ASSERT_TRUE(win::RegisterClass({"InputTestClass", &Proc, 0, win::ECursor::Arrow}));
		m_Wnd = win::CreateWindow("InputTestClass", "Input", win::EWindowStyle::Windowed, 0, 0, 320, 240);
		ASSERT_NE(m_Wnd, nullptr) << win::LastError();
		// SDL's window id is kept so that pushed keyboard and focus events name this window.
		m_WindowId = SDL_GetWindowID(static_cast<SDL_Window*>(win::NativeHandle(m_Wnd)));

		ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
		// Describes a virtual controller with every SDL controller axis and button and a rumble
		// callback, but no haptic device.
		SDL_VirtualJoystickDesc pad{};
		pad.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
		pad.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
		pad.naxes = SDL_CONTROLLER_AXIS_MAX;
		pad.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
		pad.name = "Virtual Pad";
		pad.Rumble = &OnRumble;
		m_Pad = SDL_JoystickAttachVirtualEx(&pad);
		ASSERT_GE(m_Pad, 0) << SDL_GetError();
		m_pJoystick = SDL_JoystickOpen(m_Pad);  // the test's own handle, to move the pad
		ASSERT_NE(m_pJoystick, nullptr);
		g_Rumbles.clear();
		ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &m_pInput, nullptr), DI_OK);
	}
	void TearDown() override
	{
		// Devices are released before the interface that created them, and SDL objects are closed
		// before SDL is shut down.
		for (IDirectInputDevice8* d : m_Devices)
			d->Release();
		if (m_pInput)
			m_pInput->Release();
		if (m_pJoystick)
			SDL_JoystickClose(m_pJoystick);
		// m_Pad stays -1 when attaching failed, so only a real virtual index is detached.
		if (m_Pad >= 0)
			SDL_JoystickDetachVirtual(m_Pad);
		SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
		win::Shutdown();
	}

	// Creates a device, sets its data format and cooperative level, and records it for TearDown.
	// It uses EXPECT because gtest's ASSERT works only in void functions, and it returns nullptr
	// when creation fails.
	IDirectInputDevice8* Device(const GUID& guid, const DIDATAFORMAT& format, uint32_t level)
	{
		IDirectInputDevice8* d = nullptr;
		EXPECT_EQ(m_pInput->CreateDevice(guid, &d, nullptr), DI_OK);
		if (!d)
			return nullptr;
		m_Devices.push_back(d);
		EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
		EXPECT_EQ(d->SetCooperativeLevel(m_Wnd, level), DI_OK);
		return d;
	}
	static void SetDword(IDirectInputDevice8* d, EProperty p, uint32_t value)
	{
		// The header gives the struct size, the header size, object 0 and DIPH_DEVICE, so the
		// property applies to the whole device.
		DIPROPDWORD prop{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, value};
		EXPECT_EQ(d->SetProperty(p, &prop.diph), DI_OK);
	}
	// SDL_PushEvent returns 1 when the event was queued.
	void Push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
	// Simulates a focus change with a window event addressed by id to the test window.
	void Focus(bool gained)
	{
		SDL_Event e{};
		e.type = SDL_WINDOWEVENT;
		e.window.windowID = m_WindowId;
		e.window.event = gained ? SDL_WINDOWEVENT_FOCUS_GAINED : SDL_WINDOWEVENT_FOCUS_LOST;
		Push(e);
	}
	// repeat marks an auto-repeat key-down, which the keyboard is expected to skip.
	void Key(SDL_Scancode key, bool down, bool repeat = false)
	{
		SDL_Event e{};
		e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
		e.key.windowID = m_WindowId;
		e.key.repeat = repeat;
		e.key.keysym.scancode = key;
		Push(e);
	}

	void* m_Wnd = nullptr;
	Uint32 m_WindowId = 0;
	int m_Pad = -1;
	SDL_Joystick* m_pJoystick = nullptr;
	IDirectInput8* m_pInput = nullptr;
	std::vector<IDirectInputDevice8*> m_Devices;
};

}  // namespace

TEST_F(SdlInput, AGameControllerReadsItsSticksTriggersPadAndButtons)
{
	std::vector<DIDEVICEINSTANCE> found;
	// Collects every attached game controller, copying each instance into the vector passed as the
	// context pointer.
	m_pInput->EnumDevices(
	    DI8DEVCLASS_GAMECTRL,
	    [](const DIDEVICEINSTANCE* d, void* out) {
		    static_cast<std::vector<DIDEVICEINSTANCE>*>(out)->push_back(*d);
		    return DIENUM_CONTINUE;
	    },
	    &found, DIEDFL_ATTACHEDONLY);
	// Only the virtual pad is attached, so exactly one device must be found.
	ASSERT_EQ(found.size(), 1u);
	EXPECT_STREQ(found[0].tszInstanceName, "Virtual Pad");
	EXPECT_EQ(found[0].dwDevType, DI8DEVTYPE_GAMEPAD);

	IDirectInputDevice8* pad = Device(found[0].guidInstance, c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
	DIDEVCAPS caps{};
	caps.dwSize = sizeof caps;
	ASSERT_EQ(pad->GetCapabilities(&caps), DI_OK);
	// Six axes cover SDL's two sticks and two triggers, and the one POV is built from the four pad
	// buttons.
	EXPECT_EQ(caps.dwAxes, 6u);
	EXPECT_EQ(caps.dwPOVs, 1u);
	EXPECT_EQ(caps.dwButtons, 16u);  // SDL's twenty without the four of the pad
	EXPECT_NE(caps.dwFlags & DIDC_FORCEFEEDBACK, 0u);
	// Dead zone 1000 and saturation 9000 are 10% and 90% of 10000.
	SetDword(pad, DIPROP_DEADZONE, 1000);
	SetDword(pad, DIPROP_SATURATION, 9000);
	ASSERT_EQ(pad->Acquire(), DI_OK);  // a background device needs no focus

	// 16384 is half of full travel. After the 10% dead zone and 90% saturation, (0.5 - 0.1) / (0.9
	// - 0.1) is still 0.5, so X reads 32768 + 16384 = 49152 on the 0..65535 scale.
	SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_LEFTX, 16384);
	SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_LEFTY, -2000);  // inside the dead zone
	SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_RIGHTX, 31000);  // past the saturation
	// -32768 is full travel to one side, so Ry reads 0. The right trigger at full gives an Rz of
	// 65535.
	SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_RIGHTY, -32768);
	SDL_JoystickSetVirtualAxis(m_pJoystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
	// Up and right together give the diagonal POV of 4500, in hundredths of a degree.
	SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 1);
	SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 1);
	SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_B, 1);
	SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_MISC1, 1);
	ASSERT_EQ(pad->Poll(), DI_OK);
	DIJOYSTATE2 state{};
	ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
	EXPECT_EQ(state.lX, 49152);
	EXPECT_EQ(state.lY, 32767);
	EXPECT_EQ(state.lZ, 32767);  // a trigger at rest is the centre
	EXPECT_EQ(state.lRx, 65535);
	EXPECT_EQ(state.lRy, 0);
	EXPECT_EQ(state.lRz, 65535);
	EXPECT_EQ(state.rgdwPOV[0], 4500u);
	// The pad has no second POV, so it reads as centred, 0xFFFFFFFF.
	EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
	// Button 0 is A, which was left unpressed.
	EXPECT_EQ(state.rgbButtons[0], 0);
	EXPECT_EQ(state.rgbButtons[1], 0x80);   // B
	EXPECT_EQ(state.rgbButtons[11], 0x80);  // MISC1, after the pad's four
	// Releasing both pad buttons must centre the POV again.
	SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_DPAD_UP, 0);
	SDL_JoystickSetVirtualButton(m_pJoystick, SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0);
	ASSERT_EQ(pad->Poll(), DI_OK);
	ASSERT_EQ(pad->GetDeviceState(sizeof state, &state), DI_OK);
	EXPECT_EQ(state.rgdwPOV[0], 0xFFFFFFFFu);
}

TEST_F(SdlInput, EffectsPlayAsRumbleWhereThereIsNoHapticDevice)
{
	// GUID_Joystick(0) is taken to be the virtual pad, the only joystick attached in SetUp.
	IDirectInputDevice8* pad = Device(GUID_Joystick(0), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
	// The magnitude is negative, but the rumble uses only its size. 5000 of 10000 at full gain
	// gives 32768 on both motors.
	DICONSTANTFORCE push{-5000};
	DIEFFECT params{};
	params.dwSize = sizeof params;
	params.dwDuration = 200 * 1000;
	params.dwGain = 10000;
	params.cbTypeSpecificParams = sizeof push;
	params.lpvTypeSpecificParams = &push;
	IDirectInputEffect* effect = nullptr;
	ASSERT_EQ(pad->CreateEffect(GUID_ConstantForce, &params, &effect, nullptr), DI_OK);
	// The effect runs for two iterations. Starting it sends one rumble at once, so exactly one
	// entry is expected.
	ASSERT_EQ(effect->Start(2, 0), DI_OK);
	EXPECT_EQ(g_Rumbles, (std::vector<SRumble>{{32768, 32768}}));
	uint32_t status = 0;
	ASSERT_EQ(effect->GetEffectStatus(&status), DI_OK);
	// DIEGES_EMULATED marks an effect played through rumble rather than a haptic device.
	EXPECT_EQ(status, DIEGES_PLAYING | DIEGES_EMULATED);

	// A new gain while playing goes to the motors at once.
	params.dwGain = 5000;
	// At half gain both motors get 16384, half of the earlier 32768.
	ASSERT_EQ(effect->SetParameters(&params, DIEP_GAIN), DI_OK);
	ASSERT_EQ(g_Rumbles.size(), 2u);
	EXPECT_EQ(g_Rumbles[1], (SRumble{16384, 16384}));
	// Stopping sends zero to both motors and leaves only the emulated flag.
	ASSERT_EQ(effect->Stop(), DI_OK);
	EXPECT_EQ(g_Rumbles.back(), (SRumble{0, 0}));
	ASSERT_EQ(effect->GetEffectStatus(&status), DI_OK);
	EXPECT_EQ(status, DIEGES_EMULATED);
	effect->Release();

	// Conditions need a device of their own.
	DICONDITION spring{};
	params.cbTypeSpecificParams = sizeof spring;
	params.lpvTypeSpecificParams = &spring;
	IDirectInputEffect* none = nullptr;
	EXPECT_EQ(pad->CreateEffect(GUID_Spring, &params, &none, nullptr), DIERR_UNSUPPORTED);
}

TEST_F(SdlInput, KeyboardAndMouseFollowTheWindowsFocusAndItsEvents)
{
	// Foreground devices can be acquired only while the window has focus.
	IDirectInputDevice8* kb = Device(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
	IDirectInputDevice8* mouse = Device(GUID_SysMouse, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
	// The 16-item buffer lets GetDeviceData return key changes as items.
	SetDword(kb, DIPROP_BUFFERSIZE, 16);
	EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);  // the dummy display gives no focus
	Focus(true);
	ASSERT_EQ(kb->Acquire(), DI_OK);
	ASSERT_EQ(mouse->Acquire(), DI_OK);

	Key(SDL_SCANCODE_A, true);
	Key(SDL_SCANCODE_A, true, true);  // a repeat: no item
	Key(SDL_SCANCODE_RCTRL, true);
	Key(SDL_SCANCODE_A, false);
	DIDEVICEOBJECTDATA items[8] = {};
	uint32_t count = 8;
	// Reads up to 8 items; count comes back as the number returned.
	ASSERT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &count, 0), DI_OK);
	// Three items are expected: A down, right Ctrl down and A up, with the repeat adding none.
	ASSERT_EQ(count, 3u);
	EXPECT_EQ(items[0].dwOfs, DIK_A);
	EXPECT_EQ(items[0].dwData, 0x80u);
	EXPECT_EQ(items[1].dwOfs, DIK_RCONTROL);
	EXPECT_EQ(items[2].dwOfs, DIK_A);
	EXPECT_EQ(items[2].dwData, 0u);
	// Sequence numbers grow in event order.
	EXPECT_LT(items[0].dwSequence, items[2].dwSequence);

	SDL_Event e{};
	e.type = SDL_MOUSEMOTION;
	e.motion.xrel = 3;
	e.motion.yrel = -2;
	// Two relative motions add up: 3 + 3 and -2 + -2 give 6 and -4.
	Push(e);
	Push(e);
	e = {};
	e.type = SDL_MOUSEWHEEL;
	e.wheel.y = 2;
	e.wheel.preciseY = 2.0f;
	Push(e);
	// The second wheel event keeps y = 2 but is flipped with a preciseY of 0.5. The expected Z
	// counts it as minus half a notch, so the direction and preciseY decide the amount, not y.
	e.wheel.direction = SDL_MOUSEWHEEL_FLIPPED;
	e.wheel.preciseY = 0.5f;
	Push(e);
	e = {};
	e.type = SDL_MOUSEBUTTONDOWN;
	// SDL's right button is DirectInput's button 1.
	e.button.button = SDL_BUTTON_RIGHT;
	Push(e);
	DIMOUSESTATE2 state{};
	ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
	EXPECT_EQ(state.lX, 6);
	EXPECT_EQ(state.lY, -4);
	EXPECT_EQ(state.lZ, 2 * kWheelNotch - kWheelNotch / 2);
	EXPECT_EQ(state.rgbButtons[1], 0x80);
	EXPECT_EQ(state.rgbButtons[2], 0);

	// The focus goes: the devices are lost, the keys and buttons let go.
	Focus(false);
	count = 8;
	// After the focus is lost, reads fail with DIERR_INPUTLOST until the devices are acquired
	// again.
	EXPECT_EQ(kb->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &count, 0), DIERR_INPUTLOST);
	EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), DIERR_INPUTLOST);
	EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
	Focus(true);
	ASSERT_EQ(kb->Acquire(), DI_OK);
	// Right Ctrl was still down when the focus went, and after the focus returns it must read as
	// released.
	uint8_t keys[256] = {};
	ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
	EXPECT_EQ(keys[DIK_RCONTROL], 0);
	ASSERT_EQ(mouse->Acquire(), DI_OK);
	ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
	// The right mouse button, pressed before the focus went, likewise reads as released.
	EXPECT_EQ(state.rgbButtons[1], 0);
}
