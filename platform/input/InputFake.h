// The fake back end of the input device layer, for tests: after
// win::Startup(win::EBackEnd::Fake) a DirectInput object has a keyboard, a
// mouse and the game controllers added here, whatever the machine has. The
// calls below play what a user would do, script the answers of the next calls
// and keep a log of every call into a fake device.
//
// Devices are read by DirectInput objects made after they are added. Input
// goes where a display's would: to acquired devices while the (fake) window
// has the focus, which it has until Focus(false).
#pragma once

#include "platform/input/DirectInput.h"

#include <cstdint>
#include <string>
#include <vector>

namespace dinput::fake {

// Forgets every controller, scripted answer and log line; the focus returns.
void Reset();

struct SJoystick
{
	const char* Name = "Fake Joystick";
	int Axes = 2;        // the first n of X, Y, Z, Rx, Ry, Rz
	int Sliders = 0;     // objects; only two have a place in the record
	int Hats = 0;
	int Buttons = 4;
	bool ForceFeedback = false;
};
// Adds a controller; answers its index (its instance GUID_Joystick(index)).
int AddJoystick(const SJoystick& joystick);

// Raw values before the dead zone and saturation: axis 0..5 is X..Rz, 6 and 7
// the sliders, each 0..65535 (32767 at rest); hats in hundredths of a degree.
void SetAxis(int joystick, int axis, int32_t value);
void SetButton(int joystick, int button, bool down);
void SetHat(int joystick, int hat, uint32_t value);

void Key(uint8_t scanCode, bool down);
void MouseMove(int dx, int dy);
// In kWheelNotch units, positive away from the user.
void MouseWheel(int delta);
void MouseButton(int button, bool down);
void Focus(bool gained);

// The operations whose answers can be scripted.
enum class EOp
{
	Create,         // DirectInput8Create
	CreateDevice,
	EnumDevices,
	SetCooperativeLevel,
	SetDataFormat,
	SetProperty,
	Acquire,
	Unacquire,
	Poll,
	GetDeviceState,
	GetDeviceData,
	GetCapabilities,
	EnumObjects,
	CreateEffect,
	EnumEffectsInFile,
	EffectStart,
	EffectStop,
	EffectDownload,
	EffectUnload,
	EffectGetStatus,
	EffectSetParameters,
};
// Device numbers of Answer and the log: controllers count from 0.
constexpr int kKeyboard = -1;
constexpr int kMouse = -2;
constexpr int kObject = -3;  // the DirectInput object itself
constexpr int kAnyDevice = -4;

// The next `times` calls of op on the device answer code without doing
// anything else. Scripts of one op and device are used in the order given.
void Answer(EOp op, int device, HRESULT code, int times = 1);

// One line per call into a fake device, e.g. "joystick 0: SetProperty
// DIPROP_DEADZONE 1000", "joystick 0: Effect Sine SetParameters gain 5000";
// a scripted answer adds " -> 0x8007001E". Tests read and clear it.
std::vector<std::string>& Calls();
// Whether calls are logged (they are at first and after Reset); a test that
// counts allocations turns the log off.
void KeepCalls(bool keep);

}  // namespace dinput::fake
