// The input layer's inside: what a back end (SDL, the fake, none) offers the
// core, the effect parameters as the core keeps them, and the entry points
// through which a back end reports input as it happens.
#pragma once

#include "platform/input/DirectInput.h"
#include "platform/input/InputFake.h"

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace dinput::detail {

// --- Effects ---

enum class EEffectType
{
	Constant,
	Ramp,
	Square,
	Sine,
	Triangle,
	SawtoothUp,
	SawtoothDown,
	Spring,
	Damper,
	Inertia,
	Friction,
};
constexpr int kEffectTypes = 11;

// The name in effect files and logs ("ConstantForce", "Sine", ...).
const char* EffectTypeName(EEffectType type);
const GUID& EffectTypeGuid(EEffectType type);
bool EffectTypeFromGuid(const GUID& guid, EEffectType& type);
bool EffectTypeFromName(const char* name, EEffectType& type);
bool IsPeriodic(EEffectType type);
bool IsCondition(EEffectType type);

// An effect's parameters; times in microseconds, levels in 0..10000 units.
struct SEffectParams
{
	EEffectType Type = EEffectType::Constant;
	uint32_t Duration = INFINITE;
	uint32_t Gain = kFullRange;
	uint32_t TriggerButton = DIEB_NOTRIGGER;
	uint32_t StartDelay = 0;
	int32_t Direction = 0;  // hundredths of a degree
	bool HasEnvelope = false;
	DIENVELOPE Envelope{};
	DICONSTANTFORCE Constant{};
	DIRAMPFORCE Ramp{};
	DIPERIODIC Periodic{};
	DICONDITION Condition{};
};

// The strength a rumble motor plays for an effect: |level| x gain, 0..1.
double RumbleStrength(const SEffectParams& params);

// One effect on one device of a back end.
class CEffectPlayer
{
public:
	virtual ~CEffectPlayer() = default;
	// Uploads the effect, or updates it when it is on the device already.
	virtual HRESULT Download(const SEffectParams& params) = 0;
	virtual HRESULT Start(uint32_t iterations) = 0;
	virtual HRESULT Stop() = 0;
	virtual void Unload() = 0;
	virtual bool Playing() = 0;
	// Played by other means than the device's own effects (rumble).
	virtual bool Emulated() const = 0;
};

// --- Devices ---

enum class EObject
{
	Axis,
	Slider,
	Pov,
	Button,
};
struct SObject
{
	GUID Type;
	EObject Kind;
	int Instance;
};

struct SJoystickInfo
{
	std::string Name;
	bool Gamepad = false;
	std::vector<SObject> Objects;  // in the order EnumObjects reports them
	bool Effects = false;          // plays force-feedback effects (or rumble)
	bool Rumble = false;           // only as rumble
};

// A controller's reading before the dead zone: axes X..Rz then the two
// sliders, each 0..65535.
struct SJoystickRaw
{
	int32_t Axes[kJoystickAxes + kJoystickSliders];
	uint32_t Pov[kJoystickHats];
	uint8_t Buttons[kJoystickButtons];
};

// Device numbers in scripts and logs; controllers count from 0.
constexpr int kKeyboard = fake::kKeyboard;
constexpr int kMouse = fake::kMouse;
constexpr int kObject = fake::kObject;

class IBackEnd
{
public:
	virtual ~IBackEnd() = default;
	// Called when the first DirectInput object is made; false fails it.
	virtual bool Start() = 0;
	// Called when the last one is released.
	virtual void Stop() = 0;
	virtual bool HasKeyboardAndMouse() const = 0;
	virtual int JoystickCount() const = 0;
	virtual const SJoystickInfo& Joystick(int index) const = 0;
	virtual void UpdateJoysticks() = 0;
	virtual void ReadJoystick(int index, SJoystickRaw& out) = 0;
	// Whether the window (a window-layer handle) holds the keyboard focus.
	virtual bool HasFocus(void* hWnd) = 0;
	// Null when the controller cannot play the type.
	virtual CEffectPlayer* NewEffectPlayer(int joystick, EEffectType type) = 0;
	virtual void SetGain(int, uint32_t) {}
	virtual void SetAutoCenter(int, bool) {}
	// The fake's scripted answers and call log.
	virtual bool Scripted(fake::EOp, int, HRESULT&) { return false; }
	virtual bool Logs() const { return false; }
	virtual void Note(int, const std::string&) {}
};

IBackEnd& NullBackEnd();
IBackEnd& SdlBackEnd();
IBackEnd& FakeBackEnd();

// The back end of the live DirectInput objects.
IBackEnd& BackEnd();

// Logs a call into a fake device ("<prefix><text>") and answers whether a
// script answers it, with the scripted code.
bool BeginCall(int device, fake::EOp op, HRESULT& code, const char* prefix, const char* format, va_list args)
    __attribute__((format(printf, 5, 0)));

// The layer's one lock: held by every operation and by the input entry points.
std::recursive_mutex& Lock();

// The reference count of the layer's objects over one of their interfaces:
// the count starts at 1; the last Release calls Destroy, which ends the
// object. Both run under the layer's lock.
template <class Interface>
class TCounted : public Interface
{
public:
	uint32_t AddRef() override
	{
		std::lock_guard guard(Lock());
		return ++m_Refs;
	}
	uint32_t Release() override
	{
		std::lock_guard guard(Lock());
		if (--m_Refs != 0)
			return m_Refs;
		Destroy();
		return 0;
	}

protected:
	virtual ~TCounted() = default;
	virtual void Destroy() = 0;

private:
	uint32_t m_Refs = 1;
};

// --- Input entry points (each takes the lock) ---

void InputKey(uint8_t scanCode, bool down, uint32_t timeMs);
void InputMouseMove(int dx, int dy);
void InputMouseWheel(int delta);
void InputMouseButton(int button, bool down);
// Some window's focus changed: foreground devices whose window lost it are
// lost; lost tells that the keyboard left the program, releasing every key
// and button.
void InputFocusChanged(bool lost);

// --- Helpers ---

// A raw axis value (0..65535) after the dead zone and saturation.
int32_t ApplyDeadZone(int32_t raw, uint32_t deadZone, uint32_t saturation);
// The scan code of an SDL scancode; 0 when the key has none.
uint8_t ScanCodeFromSdl(int sdlScancode);
// The SDL scancode of a scan code; SDL_SCANCODE_UNKNOWN (0) when it has none.
int SdlFromScanCode(uint8_t scanCode);
// Text for a device number ("keyboard", "joystick 2").
std::string DeviceName(int device);
// Reports a warning through the handler (or standard error).
void Warn(const std::string& text);

}  // namespace dinput::detail
