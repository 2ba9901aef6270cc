// The device layer over the fake back end: acquisition and focus, the
// keyboard ring, mouse sums, controller objects and values, properties,
// scripted answers and effects.
#include "platform/input/DirectInput.h"
#include "platform/input/InputFake.h"
#include "platform/input/InputPrivate.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace dinput;

namespace {

// Only its address is passed as the window handle; the value is never read.
int g_Window;  // a window handle for the cooperative levels; the fake has one focus

class FakeDevices : public ::testing::Test
{
protected:
	void SetUp() override
	{
		// Every test starts the fake back end anew and empties its joysticks, scripted answers and
		// call log.
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		fake::Reset();
	}
	void TearDown() override
	{
		// Devices are released before the object that made them.
		for (IDirectInputDevice8* d : m_Devices)
			d->Release();
		if (m_pInput)
			m_pInput->Release();
		fake::Reset();
		win::Shutdown();
	}

	IDirectInput8* Input()
	{
		// Made on first use, so a test can add fake joysticks first; joysticks added later are not
		// seen by the object.
		if (!m_pInput) {
			EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &m_pInput, nullptr), DI_OK);
		}
		return m_pInput;
	}

	// A device with its format and level set.
	IDirectInputDevice8* Device(const GUID& guid, const DIDATAFORMAT& format, uint32_t level)
	{
		IDirectInputDevice8* d = nullptr;
		EXPECT_EQ(Input()->CreateDevice(guid, &d, nullptr), DI_OK);
		// On a failed creation the test gets nullptr and the failure is already recorded.
		if (!d)
			return nullptr;
		m_Devices.push_back(d);
		EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
		EXPECT_EQ(d->SetCooperativeLevel(&g_Window, level), DI_OK);
		return d;
	}
	IDirectInputDevice8* Keyboard(uint32_t items)
	{
		IDirectInputDevice8* d = Device(GUID_SysKeyboard, c_dfDIKeyboard, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
		// The ring size must be set before Acquire, since an acquired device refuses it.
		EXPECT_EQ(SetDword(d, DIPROP_BUFFERSIZE, items), DI_OK);
		return d;
	}
	static HRESULT SetDword(IDirectInputDevice8* d, EProperty p, uint32_t value)
	{
		// dwObj 0 with DIPH_DEVICE sets the property for the whole device.
		DIPROPDWORD prop{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, value};
		return d->SetProperty(p, &prop.diph);
	}
	// The items of one read (up to 8) as "scan:down" strings, and its answer.
	static std::vector<std::string> Read(IDirectInputDevice8* d, HRESULT* answer = nullptr)
	{
		DIDEVICEOBJECTDATA items[8] = {};
		uint32_t count = 8;
		// count goes in as the room in items and comes back as the number filled; e.g. DIK_Q
		// pressed reads "16:down".
		const HRESULT r = d->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &count, 0);
		if (answer)
			*answer = r;
		std::vector<std::string> out;
		for (uint32_t i = 0; i < count; ++i)
			out.push_back(std::to_string(items[i].dwOfs) + (items[i].dwData & 0x80 ? ":down" : ":up"));
		return out;
	}

	IDirectInput8* m_pInput = nullptr;
	std::vector<IDirectInputDevice8*> m_Devices;
};

using Items = std::vector<std::string>;

}  // namespace

TEST_F(FakeDevices, KeyboardRingFollowsAcquisitionFocusAndItsSize)
{
	IDirectInputDevice8* kb = Keyboard(3);
	// The key still shows in the immediate state read further down.
	fake::Key(DIK_A, true);  // before the acquisition: no item
	EXPECT_EQ(Read(kb), Items{});
	ASSERT_EQ(kb->Acquire(), DI_OK);
	EXPECT_EQ(kb->Acquire(), DI_NOEFFECT);
	EXPECT_EQ(kb->Poll(), DI_NOEFFECT);

	// A full ring drops the newest items; the read after says so once.
	for (uint8_t key : {DIK_Q, DIK_W, DIK_E, DIK_S})
		fake::Key(key, true);
	HRESULT answer = DI_OK;
	// With 3 places, Q, W and E fill the ring and S is dropped.
	EXPECT_EQ(Read(kb, &answer), (Items{"16:down", "17:down", "18:down"}));
	EXPECT_EQ(answer, DI_BUFFEROVERFLOW);
	fake::Key(DIK_Q, false);
	EXPECT_EQ(Read(kb, &answer), Items{"16:up"});
	// The overflow is reported only once.
	EXPECT_EQ(answer, DI_OK);

	// The immediate state is the keys down, wherever their items went.
	uint8_t keys[256] = {};
	ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
	EXPECT_EQ(keys[DIK_A], 0x80);
	// S is down although its item was dropped.
	EXPECT_EQ(keys[DIK_S], 0x80);
	EXPECT_EQ(keys[DIK_Q], 0);
	// A state buffer one byte short of 256 is refused.
	EXPECT_EQ(kb->GetDeviceState(sizeof keys - 1, keys), DIERR_INVALIDPARAM);

	// Losing the focus unacquires, empties the ring and releases the keys.
	fake::Key(DIK_D, true);
	// D was pressed while acquired, but after the loss neither an item nor the key state is left.
	fake::Focus(false);
	EXPECT_EQ(Read(kb, &answer), Items{});
	EXPECT_EQ(answer, DIERR_INPUTLOST);
	EXPECT_EQ(kb->Poll(), DIERR_INPUTLOST);
	// At the foreground level, acquiring without the focus is refused.
	EXPECT_EQ(kb->Acquire(), DIERR_OTHERAPPHASPRIO);
	fake::Key(DIK_W, true);  // another program's key
	fake::Focus(true);
	ASSERT_EQ(kb->Acquire(), DI_OK);
	ASSERT_EQ(kb->GetDeviceState(sizeof keys, keys), DI_OK);
	// Losing the focus released A, and W, pressed while unfocused, gives no item.
	EXPECT_EQ(keys[DIK_A], 0);
	EXPECT_EQ(Read(kb), Items{});

	// Rules of the calls.
	EXPECT_EQ(SetDword(kb, DIPROP_BUFFERSIZE, 10), DIERR_ACQUIRED);
	EXPECT_EQ(kb->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
	EXPECT_EQ(kb->Unacquire(), DI_OK);
	EXPECT_EQ(kb->Unacquire(), DI_NOEFFECT);
	EXPECT_EQ(Read(kb, &answer), Items{});
	EXPECT_EQ(answer, DIERR_NOTACQUIRED);
	// One item more than kMaxBufferItems is refused.
	EXPECT_EQ(SetDword(kb, DIPROP_BUFFERSIZE, kMaxBufferItems + 1), DIERR_INVALIDPARAM);
	EXPECT_EQ(kb->SetDataFormat(&c_dfDIMouse2), DIERR_INVALIDPARAM);
	EXPECT_EQ(kb->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);
	EXPECT_EQ(kb->SetCooperativeLevel(&g_Window, DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND),
	          DIERR_INVALIDPARAM);
	// A keyboard has no axes, so a dead zone does not apply.
	EXPECT_EQ(SetDword(kb, DIPROP_DEADZONE, 100), DIERR_UNSUPPORTED);
}

TEST_F(FakeDevices, MouseSumsMotionAndWheelAndKeepsItsButtons)
{
	IDirectInputDevice8* mouse = Device(GUID_SysMouse, c_dfDIMouse2, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
	DIMOUSESTATE2 state{};
	// A device that is not acquired gives no state.
	EXPECT_EQ(mouse->GetDeviceState(sizeof state, &state), DIERR_NOTACQUIRED);
	ASSERT_EQ(mouse->Acquire(), DI_OK);
	fake::MouseMove(5, -3);
	fake::MouseMove(2, 1);
	fake::MouseWheel(kWheelNotch);
	fake::MouseButton(1, true);
	ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
	// Motion adds up: 5 + 2 = 7 and -3 + 1 = -2; one notch reads 120.
	EXPECT_EQ(state.lX, 7);
	EXPECT_EQ(state.lY, -2);
	EXPECT_EQ(state.lZ, 120);
	EXPECT_EQ(state.rgbButtons[0], 0);
	// Button 1 is the right button in the record's order.
	EXPECT_EQ(state.rgbButtons[1], 0x80);
	ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
	EXPECT_EQ(state.lX, 7);  // absolute: the sums stay

	ASSERT_EQ(mouse->Unacquire(), DI_OK);
	fake::MouseMove(100, 100);  // not acquired: not counted
	ASSERT_EQ(SetDword(mouse, DIPROP_AXISMODE, DIPROPAXISMODE_REL), DI_OK);
	ASSERT_EQ(mouse->Acquire(), DI_OK);
	fake::MouseMove(1, 1);
	ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
	// The 7 kept from before plus the new 1 make 8; the 100 moved while unacquired is not counted.
	EXPECT_EQ(state.lX, 8);
	ASSERT_EQ(mouse->GetDeviceState(sizeof state, &state), DI_OK);
	EXPECT_EQ(state.lX, 0);  // relative: each read gives the motion since the last
	uint32_t count = 4;
	// No buffer size was set, so the mouse has no ring to read.
	EXPECT_EQ(mouse->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), nullptr, &count, 0), DIERR_NOTBUFFERED);
}

TEST_F(FakeDevices, ControllersListTheirObjectsAndReadThroughTheDeadZone)
{
	fake::SJoystick desc;
	desc.Name = "Stick";
	// Three axes, a slider, a hat and two buttons give the seven objects listed below.
	desc.Axes = 3;
	desc.Sliders = 1;
	desc.Hats = 1;
	desc.Buttons = 2;
	fake::AddJoystick(desc);
	std::vector<std::string> names;
	Input()->EnumDevices(
	    DI8DEVCLASS_GAMECTRL,
	    [](const DIDEVICEINSTANCE* d, void* out) {
		    static_cast<std::vector<std::string>*>(out)->push_back(d->tszInstanceName);
		    return DIENUM_CONTINUE;
	    },
	    &names, DIEDFL_ATTACHEDONLY);
	EXPECT_EQ(names, std::vector<std::string>{"Stick"});
	fake::AddJoystick(desc);  // after the object was made: not seen by it
	IDirectInputDevice8* none = nullptr;
	EXPECT_EQ(Input()->CreateDevice(GUID_Joystick(1), &none, nullptr), DIERR_DEVICENOTREG);

	IDirectInputDevice8* stick = Device(GUID_Joystick(0), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
	std::vector<std::pair<uint32_t, uint32_t>> objects;  // offset, instance
	stick->EnumObjects(
	    [](const DIDEVICEOBJECTINSTANCE* o, void* out) {
		    static_cast<decltype(objects)*>(out)->push_back({o->dwOfs, DIDFT_GETINSTANCE(o->dwType)});
		    return DIENUM_CONTINUE;
	    },
	    &objects, DIDFT_ALL);
	// DIJOYSTATE2 offsets: X, Y, Z at 0, 4, 8, the first slider at 24, the first POV at 32 and the
	// buttons from 48.
	EXPECT_EQ(objects, (decltype(objects){{0, 0}, {4, 1}, {8, 2}, {24, 0}, {32, 0}, {48, 0}, {49, 1}}));
	DIDEVCAPS caps{};
	caps.dwSize = sizeof caps;
	ASSERT_EQ(stick->GetCapabilities(&caps), DI_OK);
	// The slider counts as an axis: 3 + 1 = 4.
	EXPECT_EQ(caps.dwAxes, 4u);
	EXPECT_EQ(caps.dwButtons, 2u);
	EXPECT_EQ(caps.dwPOVs, 1u);
	EXPECT_EQ(caps.dwFlags & DIDC_FORCEFEEDBACK, 0u);

	// A dead zone of 10% and saturation at 90% of the half range from the centre.
	ASSERT_EQ(SetDword(stick, DIPROP_DEADZONE, 1000), DI_OK);
	ASSERT_EQ(SetDword(stick, DIPROP_SATURATION, 9000), DI_OK);
	EXPECT_EQ(SetDword(stick, DIPROP_SATURATION, 10001), DIERR_INVALIDPARAM);
	ASSERT_EQ(stick->Acquire(), DI_OK);
	fake::SetAxis(0, 0, 65535);
	fake::SetAxis(0, 1, 35000);  // inside the dead zone
	// Exactly half way the mapping gives back the same value, 49152.
	fake::SetAxis(0, 2, 49152);  // half way: (0.5 - 0.1) / 0.8 of the half range
	fake::SetHat(0, 0, 9000);
	fake::SetButton(0, 1, true);
	ASSERT_EQ(stick->Poll(), DI_OK);
	DIJOYSTATE2 state{};
	ASSERT_EQ(stick->GetDeviceState(sizeof state, &state), DI_OK);
	EXPECT_EQ(state.lX, 65535);
	// Within the dead zone the axis reads as centre, 32767.
	EXPECT_EQ(state.lY, 32767);
	EXPECT_EQ(state.lZ, 49152);
	// The slider was never set and reads the centre.
	EXPECT_EQ(state.rglSlider[0], 32767);
	EXPECT_EQ(state.rgdwPOV[0], 9000u);
	// The stick has one hat, so the second POV reads as centred.
	EXPECT_EQ(state.rgdwPOV[1], 0xFFFFFFFFu);
	EXPECT_EQ(state.rgbButtons[0], 0);
	EXPECT_EQ(state.rgbButtons[1], 0x80);
}

TEST(DeadZone, MapsAroundTheCentre)
{
	// Each row is raw value, dead zone, saturation and expected output; raw values outside
	// 0..65535 clamp, and with dead zone equal to saturation an axis reads only centre or an end.
	struct { int32_t raw; uint32_t dead, saturation; int32_t out; } rows[] = {
		{32767, 0, 10000, 32767},   {32768, 0, 10000, 32768},   {0, 0, 10000, 0},
		{65535, 0, 10000, 65535},   {30000, 1000, 9000, 32767}, {3000, 1000, 9000, 0},
		{63000, 1000, 9000, 65535}, {-5, 0, 10000, 0},          {70000, 0, 10000, 65535},
		{40000, 5000, 5000, 32767}, {60000, 5000, 5000, 65535},
	};
	for (const auto& r : rows)
		EXPECT_EQ(detail::ApplyDeadZone(r.raw, r.dead, r.saturation), r.out) << r.raw << " " << r.dead;
}

TEST_F(FakeDevices, ScriptedAnswersComeFirstAndEveryCallIsLogged)
{
	// The scripted failure leaves the out pointer null.
	fake::Answer(fake::EOp::Create, fake::kObject, DIERR_OUTOFMEMORY);
	IDirectInput8* failed = nullptr;
	EXPECT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, &failed, nullptr), DIERR_OUTOFMEMORY);
	EXPECT_EQ(failed, nullptr);

	IDirectInputDevice8* kb = Keyboard(4);
	fake::Calls().clear();
	// The last argument lets the answer serve two calls; the third Acquire gets the real result.
	fake::Answer(fake::EOp::Acquire, fake::kKeyboard, DIERR_INPUTLOST, 2);
	// A keyboard call does not use a mouse's scripted answer.
	fake::Answer(fake::EOp::Acquire, fake::kMouse, DIERR_GENERIC);  // another device's
	EXPECT_EQ(kb->Acquire(), DIERR_INPUTLOST);
	EXPECT_EQ(kb->Acquire(), DIERR_INPUTLOST);
	EXPECT_EQ(kb->Acquire(), DI_OK);
	// A scripted answer is logged with its code in hex, a real success with no code.
	EXPECT_EQ(fake::Calls(), (std::vector<std::string>{"keyboard: Acquire -> 0x8007001E",
	                                                   "keyboard: Acquire -> 0x8007001E", "keyboard: Acquire"}));
}

TEST_F(FakeDevices, EffectsDownloadOnCreationAndOnStartAndChangeTheirGain)
{
	fake::SJoystick desc;
	desc.ForceFeedback = true;
	fake::AddJoystick(desc);
	fake::SJoystick plain;
	fake::AddJoystick(plain);
	IDirectInputDevice8* wheel = Device(GUID_Joystick(0), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_BACKGROUND);
	IDirectInputDevice8* stick = Device(GUID_Joystick(1), c_dfDIJoystick2, DISCL_EXCLUSIVE | DISCL_BACKGROUND);

	IDirectInputEffect* effect = nullptr;
	// The second joystick has no force feedback, so it gets no effects.
	EXPECT_EQ(stick->CreateEffect(GUID_Sine, nullptr, &effect, nullptr), DIERR_UNSUPPORTED);
	// GUID_Key names no effect type.
	EXPECT_EQ(wheel->CreateEffect(GUID_Key, nullptr, &effect, nullptr), DIERR_DEVICENOTREG);

	// Without parameters an effect cannot play until it gets them.
	ASSERT_EQ(wheel->CreateEffect(GUID_Sine, nullptr, &effect, nullptr), DI_OK);
	EXPECT_EQ(effect->Start(1, 0), DIERR_INCOMPLETEEFFECT);
	// Magnitude 5000, offset 0, phase 0 and a period of 100000 us.
	DIPERIODIC wave{5000, 0, 0, 100000};
	DIEFFECT params{};
	params.dwSize = sizeof params;
	params.dwGain = 10000;
	params.cbTypeSpecificParams = sizeof wave;
	params.lpvTypeSpecificParams = &wave;
	ASSERT_EQ(effect->SetParameters(&params, DIEP_TYPESPECIFICPARAMS | DIEP_GAIN), DI_OK);
	fake::Calls().clear();
	ASSERT_EQ(effect->Start(2, 0), DI_OK);
	uint32_t status = 0;
	ASSERT_EQ(effect->GetEffectStatus(&status), DI_OK);
	EXPECT_EQ(status, DIEGES_PLAYING);
	params.dwGain = 5000;
	ASSERT_EQ(effect->SetParameters(&params, DIEP_GAIN), DI_OK);
	ASSERT_EQ(effect->Stop(), DI_OK);
	ASSERT_EQ(effect->Unload(), DI_OK);
	ASSERT_EQ(effect->GetEffectStatus(&status), DI_OK);
	// After Unload the effect no longer reports playing.
	EXPECT_EQ(status, 0u);
	// Each call is logged with its arguments: Start with iterations 2 and flags 0, SetParameters
	// with its flags and the new gain.
	EXPECT_EQ(fake::Calls(),
	          (std::vector<std::string>{"joystick 0: Effect Sine Start 2 0x0", "joystick 0: Effect Sine GetEffectStatus",
	                                    "joystick 0: Effect Sine SetParameters 0x4 gain 5000",
	                                    "joystick 0: Effect Sine Stop", "joystick 0: Effect Sine Unload",
	                                    "joystick 0: Effect Sine GetEffectStatus"}));

	// Out of range or of the wrong type: refused, nothing changes.
	params.dwGain = 10001;
	EXPECT_EQ(effect->SetParameters(&params, DIEP_GAIN), DIERR_INVALIDPARAM);
	DICONSTANTFORCE push{500};
	params.dwGain = 10000;
	params.cbTypeSpecificParams = sizeof push;
	params.lpvTypeSpecificParams = &push;
	// Constant-force parameters do not fit a Sine effect.
	EXPECT_EQ(effect->SetParameters(&params, DIEP_TYPESPECIFICPARAMS), DIERR_INVALIDPARAM);
	effect->Release();

	IDirectInputEffect* constant = nullptr;
	push.lMagnitude = -10001;
	// A magnitude past -10000 fails the creation and leaves the out pointer null.
	EXPECT_EQ(wheel->CreateEffect(GUID_ConstantForce, &params, &constant, nullptr), DIERR_INVALIDPARAM);
	EXPECT_EQ(constant, nullptr);
}
