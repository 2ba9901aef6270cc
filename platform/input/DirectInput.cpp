// The core of the input layer: the DirectInput object, the devices with their
// cooperative levels, data formats, properties, acquisition, immediate state
// and keyboard ring, and the entry points through which the back ends report
// input. The back ends only say what the hardware does.
#include "platform/input/DirectInput.h"

#include "platform/input/Effect.h"
#include "platform/input/InputPrivate.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <set>

namespace dinput {

using namespace detail;

// The three formats are recognised by address, not by content: SetDataFormat accepts only the
// object matching the device's kind, so a caller's own copy with equal fields is rejected.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), kKeyboardStateBytes};
const DIDATAFORMAT c_dfDIMouse2 = {sizeof(DIDATAFORMAT), sizeof(DIMOUSESTATE2)};
const DIDATAFORMAT c_dfDIJoystick2 = {sizeof(DIDATAFORMAT), sizeof(DIJOYSTATE2)};

// Compares all bytes of the two records; the four fields fill the record without padding, so equal
// fields mean equal GUIDs.
bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

namespace {

// The size of the shared key table and of the keyboard state record, one byte per scan code.
constexpr int kAllKeys = 256;
constexpr int kMouseButtons = 8;
// Caps the set of paths in CDirectInput::m_Warned; once it is full, warnings about new files are
// dropped as well.
constexpr size_t kMaxWarnedFiles = 1024;
// Longest logged call text; vsnprintf truncates longer lines to this many characters.
constexpr int kCallChars = 255;

class CDevice;

// State shared by every DirectInput object and device, always read and written under Lock(). Keys
// and Buttons hold the immediate state for all keyboard and mouse devices (0x80 while down).
// Sequence numbers buffered items across all keyboards. BackEnd is set by the first
// DirectInput8Create and cleared when Objects returns to zero.
struct SLayer
{
	IBackEnd* BackEnd = nullptr;
	int Objects = 0;
	std::vector<CDevice*> Devices;
	uint8_t Keys[kAllKeys] = {};
	uint8_t Buttons[kMouseButtons] = {};
	uint32_t Sequence = 0;
	WarningHandler Handler = nullptr;
};

// A function-local static, built on first use.
SLayer& Layer()
{
	static SLayer layer;
	return layer;
}

// Valid only while at least one DirectInput object lives; BackEnd is null otherwise.
IBackEnd& Back() { return *Layer().BackEnd; }

// Eight upper-case hex digits, e.g. DIERR_INVALIDPARAM gives "0x80070057".
std::string Hex(HRESULT code)
{
	char text[16];
	snprintf(text, sizeof text, "0x%08X", static_cast<uint32_t>(code));
	return text;
}

// Returns true when the back end scripts this call; code then holds the scripted result and the
// caller returns it without doing the work. The format attribute lets the compiler check each
// call's arguments.
bool Begin(int device, fake::EOp op, HRESULT& code, const char* format, ...) __attribute__((format(printf, 4, 5)));
bool Begin(int device, fake::EOp op, HRESULT& code, const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const bool scripted = BeginCall(device, op, code, "", format, args);
	va_end(args);
	return scripted;
}

// Used only in log lines; a value outside the enum gives "DIPROP_?".
const char* PropertyName(EProperty property)
{
	switch (property) {
	case DIPROP_BUFFERSIZE: return "DIPROP_BUFFERSIZE";
	case DIPROP_AXISMODE: return "DIPROP_AXISMODE";
	case DIPROP_RANGE: return "DIPROP_RANGE";
	case DIPROP_DEADZONE: return "DIPROP_DEADZONE";
	case DIPROP_SATURATION: return "DIPROP_SATURATION";
	case DIPROP_FFGAIN: return "DIPROP_FFGAIN";
	case DIPROP_AUTOCENTER: return "DIPROP_AUTOCENTER";
	case DIPROP_CALIBRATIONMODE: return "DIPROP_CALIBRATIONMODE";
	case DIPROP_CALIBRATION: return "DIPROP_CALIBRATION";
	case DIPROP_INSTANCENAME: return "DIPROP_INSTANCENAME";
	case DIPROP_PRODUCTNAME: return "DIPROP_PRODUCTNAME";
	case DIPROP_CPOINTS: return "DIPROP_CPOINTS";
	case DIPROP_APPDATA: return "DIPROP_APPDATA";
	}
	return "DIPROP_?";
}

// Truncates to kMaxPathChars - 1 characters and always terminates the buffer.
void CopyName(char (&out)[kMaxPathChars], const std::string& name)
{
	snprintf(out, sizeof out, "%s", name.c_str());
}

// One per DirectInput8Create call. Each object counts in Layer().Objects, and its joystick count
// stays fixed at creation, so controllers added later are neither enumerated nor creatable through
// it.
class CDirectInput final : public TCounted<IDirectInput8>
{
public:
	explicit CDirectInput(int joysticks) : m_Joysticks(joysticks) {}

	HRESULT CreateDevice(const GUID& instance, IDirectInputDevice8** out, void* outer) override;
	HRESULT EnumDevices(uint32_t deviceClass, EnumDevicesCallback callback, void* context, uint32_t flags) override;

	// The first warning about a file; later ones about it are dropped.
	void WarnOnce(const char* path, const std::string& text)
	{
		// insert reports false for a path already warned about; the size check comes first so a
		// full set blocks every path.
		if (m_Warned.size() >= kMaxWarnedFiles || !m_Warned.insert(path).second)
			return;
		Warn(text);
	}

private:
	~CDirectInput() override = default;
	void Destroy() override;

	int m_Joysticks;  // seen when the object was made
	std::set<std::string> m_Warned;
};

// m_Device is kKeyboard, kMouse or a joystick index. The constructor takes a reference on the
// owner and registers the device in Layer().Devices, which is how the Input* entry points reach
// it.
class CDevice final : public TCounted<IDirectInputDevice8>
{
public:
	CDevice(CDirectInput* owner, int device) : m_pOwner(owner), m_Device(device)
	{
		m_pOwner->AddRef();
		Layer().Devices.push_back(this);
	}

	bool IsKeyboard() const { return m_Device == kKeyboard; }
	bool IsMouse() const { return m_Device == kMouse; }
	// Joysticks are the non-negative device numbers; CreateDevice likewise treats negative numbers
	// as the keyboard or mouse.
	bool IsJoystick() const { return m_Device >= 0; }

	// Keeps the caller's dwSize, zeroes every other field, then fills them. A joystick index the
	// back end no longer lists reports only DIDC_ATTACHED with type 0.
	HRESULT GetCapabilities(DIDEVCAPS* caps) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::GetCapabilities, code, "GetCapabilities"))
			return code;
		if (!caps || caps->dwSize != sizeof(DIDEVCAPS))
			return DIERR_INVALIDPARAM;
		// Zeroes from just past dwSize to the end of the record.
		std::memset(reinterpret_cast<uint8_t*>(caps) + sizeof caps->dwSize, 0, sizeof(DIDEVCAPS) - sizeof caps->dwSize);
		caps->dwFlags = DIDC_ATTACHED;
		if (IsKeyboard()) {
			caps->dwDevType = DI8DEVTYPE_KEYBOARD;
			caps->dwButtons = kAllKeys;
		} else if (IsMouse()) {
			caps->dwDevType = DI8DEVTYPE_MOUSE;
			caps->dwAxes = 3;
			caps->dwButtons = 5;
		} else if (const SJoystickInfo* info = Info()) {
			caps->dwDevType = info->Gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK;
			caps->dwFlags |= DIDC_POLLEDDEVICE | DIDC_POLLEDDATAFORMAT;
			if (info->Effects)
				caps->dwFlags |= DIDC_FORCEFEEDBACK | (info->Rumble ? 0 : DIDC_FFATTACK | DIDC_FFFADE | DIDC_STARTDELAY);
			// Sliders count as axes; any object kind other than axis, slider or button counts as a
			// POV.
			for (const SObject& object : info->Objects) {
				if (object.Kind == EObject::Axis || object.Kind == EObject::Slider)
					++caps->dwAxes;
				else if (object.Kind == EObject::Button)
					++caps->dwButtons;
				else
					++caps->dwPOVs;
			}
		}
		return DI_OK;
	}

	HRESULT EnumObjects(EnumObjectsCallback callback, void* context, uint32_t flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::EnumObjects, code, "EnumObjects %u", flags))
			return code;
		if (!callback)
			return DIERR_INVALIDPARAM;
		// The keyboard and the mouse have no joystick info and report no objects, with success.
		const SJoystickInfo* info = Info();
		if (!info)
			return DI_OK;
		// A copy: the callback may reach the back end.
		const std::vector<SObject> objects = info->Objects;
		for (const SObject& object : objects) {
			DIDEVICEOBJECTINSTANCE instance{};
			instance.dwSize = sizeof instance;
			instance.guidType = object.Type;
			// 0xFFFFFFFF for an object beyond the joystick record's slots.
			instance.dwOfs = ObjectOffset(object);
			const uint32_t kind = object.Kind == EObject::Button ? DIDFT_PSHBUTTON
			                      : object.Kind == EObject::Pov  ? DIDFT_POV
			                                                     : DIDFT_ABSAXIS;
			// The instance sits in bits 8 to 23: button 3 gives 0x300 | DIDFT_PSHBUTTON = 0x304.
			// Sliders are reported as DIDFT_ABSAXIS like axes.
			instance.dwType = kind | DIDFT_MAKEINSTANCE(static_cast<uint32_t>(object.Instance));
			snprintf(instance.tszName, sizeof instance.tszName, "%s %d",
			         object.Kind == EObject::Button ? "Button" : object.Kind == EObject::Pov ? "Hat" : "Axis",
			         object.Instance);
			if (callback(&instance, context) == DIENUM_STOP)
				break;
		}
		return DI_OK;
	}

	HRESULT SetProperty(EProperty property, const DIPROPHEADER* header) override
	{
		std::lock_guard guard(Lock());
		// Read before validation only for the log line; a header of the wrong size logs 0.
		const uint32_t value = header && header->dwSize == sizeof(DIPROPDWORD)
		                           ? reinterpret_cast<const DIPROPDWORD*>(header)->dwData
		                           : 0;
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::SetProperty, code, "SetProperty %s %u", PropertyName(property), value))
			return code;
		if (!header || header->dwHeaderSize != sizeof(DIPROPHEADER) || header->dwSize != sizeof(DIPROPDWORD))
			return DIERR_INVALIDPARAM;
		if (header->dwHow != DIPH_DEVICE || header->dwObj != 0)
			return DIERR_UNSUPPORTED;  // only properties of the whole device
		switch (property) {
		case DIPROP_BUFFERSIZE:
			// Resizing discards any buffered items. A size of 0 leaves the device unbuffered:
			// OnKey stores nothing and GetDeviceData answers DIERR_NOTBUFFERED.
			if (m_bAcquired)
				return DIERR_ACQUIRED;
			if (value > kMaxBufferItems)
				return DIERR_INVALIDPARAM;
			m_Ring.assign(value, DIDEVICEOBJECTDATA{});
			m_RingHead = m_RingCount = 0;
			return DI_OK;
		case DIPROP_AXISMODE:
			// Here the value is checked before the acquired state, so an out-of-range mode answers
			// DIERR_INVALIDPARAM even while acquired.
			if (value > DIPROPAXISMODE_REL)
				return DIERR_INVALIDPARAM;
			if (m_bAcquired)
				return DIERR_ACQUIRED;
			m_AxisMode = value;
			return DI_OK;
		// Allowed while acquired; stamped into the uAppData of each item buffered afterwards.
		case DIPROP_APPDATA: m_AppData = value; return DI_OK;
		case DIPROP_RANGE:
		case DIPROP_CALIBRATION:
		case DIPROP_CPOINTS:
		case DIPROP_INSTANCENAME:
		case DIPROP_PRODUCTNAME:
			return DIERR_INVALIDPARAM;  // not 32-bit properties; the range stays 0..65535
		default: break;
		}
		// The keyboard and the mouse stop here for every remaining property.
		if (!IsJoystick())
			return DIERR_UNSUPPORTED;
		switch (property) {
		case DIPROP_DEADZONE:
		case DIPROP_SATURATION:
		case DIPROP_FFGAIN:
			// Values are 0..10000 of the half range, e.g. 2500 treats the inner quarter of each
			// half as centred.
			if (value > kFullRange)
				return DIERR_INVALIDPARAM;
			if (property == DIPROP_DEADZONE)
				m_DeadZone = value;
			else if (property == DIPROP_SATURATION)
				m_Saturation = value;
			else
				Back().SetGain(m_Device, value);
			return DI_OK;
		case DIPROP_CALIBRATIONMODE:
		case DIPROP_AUTOCENTER:
			// Calibration mode is range-checked and accepted with no further effect.
			if (value > 1)
				return DIERR_INVALIDPARAM;
			if (property == DIPROP_AUTOCENTER)
				Back().SetAutoCenter(m_Device, value == DIPROPAUTOCENTER_ON);
			return DI_OK;
		default: return DIERR_UNSUPPORTED;
		}
	}

	// Needs a data format first. A foreground device also needs its window to have focus. Success
	// clears the lost and overflow flags and empties the ring, so nothing from before this Acquire
	// is read.
	HRESULT Acquire() override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::Acquire, code, "Acquire"))
			return code;
		if (!m_pFormat)
			return DIERR_INVALIDPARAM;
		if (m_bAcquired)
			return DI_NOEFFECT;
		if ((m_Level & DISCL_FOREGROUND) && !Back().HasFocus(m_hWnd))
			return DIERR_OTHERAPPHASPRIO;
		m_bAcquired = true;
		m_bLost = false;
		m_bOverflow = false;
		m_RingHead = m_RingCount = 0;
		return DI_OK;
	}

	HRESULT Unacquire() override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::Unacquire, code, "Unacquire"))
			return code;
		if (!m_bAcquired)
			return DI_NOEFFECT;
		// Drop(false), so later reads answer DIERR_NOTACQUIRED rather than DIERR_INPUTLOST.
		Drop(false);
		return DI_OK;
	}

	HRESULT GetDeviceState(uint32_t size, void* out) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::GetDeviceState, code, "GetDeviceState %u", size))
			return code;
		// size must equal the chosen format's record: 256, 20 or 272 bytes.
		if (!out || !m_pFormat || size != m_pFormat->dwDataSize)
			return DIERR_INVALIDPARAM;
		if (!m_bAcquired)
			return m_bLost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
		if (IsKeyboard()) {
			std::memcpy(out, Layer().Keys, kAllKeys);
		} else if (IsMouse()) {
			// Fills lX, lY and lZ from the sums and zeroes the buttons before they are copied in.
			DIMOUSESTATE2 state{m_MouseX, m_MouseY, m_MouseZ, {}};
			std::memcpy(state.rgbButtons, Layer().Buttons, kMouseButtons);
			// In relative mode the sums restart at each read, so the next read gives the motion
			// since this one; in absolute mode they keep growing.
			if (m_AxisMode == DIPROPAXISMODE_REL)
				m_MouseX = m_MouseY = m_MouseZ = 0;
			std::memcpy(out, &state, sizeof state);
		} else {
			// ReadJoystick overwrites the whole 272-byte record.
			ReadJoystick(*static_cast<DIJOYSTATE2*>(out));
		}
		return DI_OK;
	}

	HRESULT GetDeviceData(uint32_t recordSize, DIDEVICEOBJECTDATA* out, uint32_t* count, uint32_t flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::GetDeviceData, code, "GetDeviceData %u", count ? *count : 0))
			return code;
		if (!count || recordSize != sizeof(DIDEVICEOBJECTDATA))
			return DIERR_INVALIDPARAM;
		const uint32_t wanted = *count;
		*count = 0;
		if (!m_bAcquired)
			return m_bLost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
		if (m_Ring.empty())
			return DIERR_NOTBUFFERED;
		// Only the keyboard's items are kept; other devices have none.
		const uint32_t n = std::min<uint32_t>(wanted, static_cast<uint32_t>(m_RingCount));
		// A null out still counts and, without DIGDD_PEEK, removes items. Example: ring of 4, head
		// 3, 2 items: slots 3 and 0 are copied, then head becomes (3 + 2) % 4 = 1 and the count 0.
		for (uint32_t i = 0; i < n && out; ++i)
			out[i] = m_Ring[(m_RingHead + i) % m_Ring.size()];
		*count = n;
		// The overflow result is reported by every read, peeks included, and cleared only by a
		// read that removes items.
		const HRESULT result = m_bOverflow ? DI_BUFFEROVERFLOW : DI_OK;
		if (!(flags & DIGDD_PEEK)) {
			m_RingHead = (m_RingHead + n) % m_Ring.size();
			m_RingCount -= n;
			m_bOverflow = false;
		}
		return result;
	}

	HRESULT SetDataFormat(const DIDATAFORMAT* format) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::SetDataFormat, code, "SetDataFormat %u", format ? format->dwDataSize : 0))
			return code;
		if (m_bAcquired)
			return DIERR_ACQUIRED;
		const DIDATAFORMAT* own = IsKeyboard() ? &c_dfDIKeyboard : IsMouse() ? &c_dfDIMouse2 : &c_dfDIJoystick2;
		// A null format never matches, so it is rejected here too.
		if (format != own)
			return DIERR_INVALIDPARAM;
		m_pFormat = format;
		return DI_OK;
	}

	HRESULT SetCooperativeLevel(void* hWnd, uint32_t flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::SetCooperativeLevel, code, "SetCooperativeLevel 0x%02X", flags))
			return code;
		const bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
		const bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
		// Exactly one of exclusive/non-exclusive and one of foreground/background must be set, and
		// foreground needs a window: 0x06 with a window passes, 0x03 does not.
		if (exclusive == shared || foreground == background || (foreground && !hWnd))
			return DIERR_INVALIDPARAM;
		if (m_bAcquired)
			return DIERR_ACQUIRED;
		m_hWnd = hWnd;
		m_Level = flags;
		return DI_OK;
	}

	HRESULT Poll() override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::Poll, code, "Poll"))
			return code;
		if (!m_bAcquired)
			return m_bLost ? DIERR_INPUTLOST : DIERR_NOTACQUIRED;
		if (!IsJoystick())
			return DI_NOEFFECT;  // the keyboard and the mouse need no polling
		// Refreshes every joystick in the back end, not only this one.
		Back().UpdateJoysticks();
		return DI_OK;
	}

	HRESULT CreateEffect(const GUID& type, const DIEFFECT* parameters, IDirectInputEffect** out, void*) override
	{
		std::lock_guard guard(Lock());
		EEffectType kind = EEffectType::Constant;
		// kind stays Constant only when the GUID is unknown, and is then used for nothing but the
		// "?" log name.
		const bool known = EffectTypeFromGuid(type, kind);
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::CreateEffect, code, "CreateEffect %s", known ? EffectTypeName(kind) : "?"))
			return code;
		if (!out)
			return DIERR_INVALIDPARAM;
		*out = nullptr;
		// An unknown effect GUID answers DIERR_DEVICENOTREG; the keyboard, the mouse or a joystick
		// without effects answers DIERR_UNSUPPORTED.
		if (!known)
			return DIERR_DEVICENOTREG;
		const SJoystickInfo* info = Info();
		if (!info || !info->Effects)
			return DIERR_UNSUPPORTED;
		CEffectPlayer* player = Back().NewEffectPlayer(m_Device, kind);
		// The back end may still refuse the type by returning no player.
		if (!player)
			return DIERR_UNSUPPORTED;
		return CreateEffectObject(this, m_Device, kind, player, parameters, out);
	}

	HRESULT EnumEffectsInFile(const char* path, EnumEffectsInFileCallback callback, void* context,
	                          uint32_t flags) override
	{
		std::lock_guard guard(Lock());
		HRESULT code = DI_OK;
		if (Begin(m_Device, fake::EOp::EnumEffectsInFile, code, "EnumEffectsInFile %s", path ? path : "(null)"))
			return code;
		if (!path || !callback)
			return DIERR_INVALIDPARAM;
		(void)flags;  // effects are played as the device can: modifying is what this layer always does
		std::vector<SFileEffect> effects;
		std::string warning;
		const bool read = ReadEffectFile(path, effects, warning);
		// A warning is reported even when the file was read, at most once per path for this
		// DirectInput object.
		if (!warning.empty())
			m_pOwner->WarnOnce(path, warning);
		if (!read)
			return DIERR_NOTFOUND;
		for (const SFileEffect& effect : effects) {
			SEffectRecord record;
			MakeEffectRecord(effect.Params, record);
			DIFILEEFFECT file{};
			file.dwSize = sizeof file;
			file.GuidEffect = EffectTypeGuid(effect.Params.Type);
			// Points into the loop's own record, valid only during this callback; a callback that
			// keeps the parameters must copy them.
			file.lpDiEffect = &record.Effect;
			CopyName(file.szFriendlyName, effect.Name);
			if (callback(&file, context) == DIENUM_STOP)
				break;
		}
		return DI_OK;
	}

	// --- Input from the back end (under the lock) ---

	void OnKey(uint8_t scanCode, bool down, uint32_t timeMs)
	{
		// The immediate key table is already updated by InputKey; this only buffers.
		if (!m_bAcquired || m_Ring.empty())
			return;
		if (m_RingCount == m_Ring.size()) {
			m_bOverflow = true;  // a full ring keeps the oldest items
			return;
		}
		// The slot after the newest item: ring of 8, head 6, 3 items gives slot (6 + 3) % 8 = 1.
		DIDEVICEOBJECTDATA& item = m_Ring[(m_RingHead + m_RingCount) % m_Ring.size()];
		// Sequence is pre-incremented and shared by all keyboards, so the first item is 1 and
		// numbers interleave across devices.
		item = {scanCode, down ? 0x80u : 0u, timeMs, ++Layer().Sequence, m_AppData};
		++m_RingCount;
	}

	void OnMouse(int dx, int dy, int dz)
	{
		// Motion arriving while unacquired is lost, not summed.
		if (!m_bAcquired)
			return;
		m_MouseX += dx;
		m_MouseY += dy;
		m_MouseZ += dz;
	}

	void OnFocusChanged()
	{
		// Background devices and unacquired ones are left alone; a dropped foreground device
		// answers DIERR_INPUTLOST until reacquired.
		if (m_bAcquired && (m_Level & DISCL_FOREGROUND) && !Back().HasFocus(m_hWnd))
			Drop(true);
	}

private:
	~CDevice() override = default;

	void Destroy() override
	{
		auto& devices = Layer().Devices;
		// The owner is saved before delete and released last, so it outlives the device; if that
		// was its last reference, its Destroy may stop the back end.
		devices.erase(std::find(devices.begin(), devices.end(), this));
		CDirectInput* owner = m_pOwner;
		delete this;
		owner->Release();
	}

	const SJoystickInfo* Info() const
	{
		// Null for the keyboard, the mouse, and a joystick index past the back end's current
		// count.
		return IsJoystick() && m_Device < Back().JoystickCount() ? &Back().Joystick(m_Device) : nullptr;
	}

	static uint32_t ObjectOffset(const SObject& object)
	{
		constexpr uint32_t kNone = 0xFFFFFFFFu;
		switch (object.Kind) {
		// Axis 2 gives 8 (DIJOFS_Z); slider 1 gives 28, hat 3 gives 44, button 5 gives 53.
		case EObject::Axis: return object.Instance < kJoystickAxes ? 4u * static_cast<uint32_t>(object.Instance) : kNone;
		case EObject::Slider: return object.Instance < kJoystickSliders ? DIJOFS_SLIDER(object.Instance) : kNone;
		case EObject::Pov: return object.Instance < kJoystickHats ? DIJOFS_POV(object.Instance) : kNone;
		case EObject::Button: return object.Instance < kJoystickButtons ? DIJOFS_BUTTON(object.Instance) : kNone;
		}
		return kNone;
	}

	void ReadJoystick(DIJOYSTATE2& out)
	{
		// Defaults: axes centred, hats centred, buttons up, so a joystick the back end no longer
		// lists reads at rest. The velocity, acceleration and force fields stay zero.
		std::memset(&out, 0, sizeof out);
		SJoystickRaw raw{};
		for (int32_t& axis : raw.Axes)
			axis = 32767;
		for (uint32_t& pov : raw.Pov)
			pov = 0xFFFFFFFFu;
		if (Info())
			Back().ReadJoystick(m_Device, raw);
		// Same order as raw.Axes: the six axes, then the two sliders.
		int32_t* axes[kJoystickAxes + kJoystickSliders] = {&out.lX,  &out.lY,  &out.lZ,           &out.lRx,
		                                                   &out.lRy, &out.lRz, &out.rglSlider[0], &out.rglSlider[1]};
		for (int i = 0; i < kJoystickAxes + kJoystickSliders; ++i)
			*axes[i] = ApplyDeadZone(raw.Axes[i], m_DeadZone, m_Saturation);
		std::memcpy(out.rgdwPOV, raw.Pov, sizeof raw.Pov);
		std::memcpy(out.rgbButtons, raw.Buttons, sizeof raw.Buttons);
	}

	void Drop(bool lost)
	{
		m_bAcquired = false;
		// lost decides whether later reads answer DIERR_INPUTLOST or DIERR_NOTACQUIRED.
		m_bLost = lost;
		m_bOverflow = false;
		m_RingHead = m_RingCount = 0;
	}

	CDirectInput* m_pOwner;
	int m_Device;
	void* m_hWnd = nullptr;
	// A device acquires without SetCooperativeLevel, as non-exclusive background.
	uint32_t m_Level = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
	// Null until SetDataFormat; Acquire and GetDeviceState fail without it.
	const DIDATAFORMAT* m_pFormat = nullptr;
	bool m_bAcquired = false;
	bool m_bLost = false;
	bool m_bOverflow = false;
	// Circular buffer: m_RingHead is the oldest item and m_RingCount the number held; its size is
	// DIPROP_BUFFERSIZE, 0 meaning unbuffered.
	std::vector<DIDEVICEOBJECTDATA> m_Ring;
	size_t m_RingHead = 0;
	size_t m_RingCount = 0;
	uint32_t m_AxisMode = DIPROPAXISMODE_ABS;
	uint32_t m_DeadZone = 0;
	// Full range: the output reaches its ends only at the raw extremes.
	uint32_t m_Saturation = kFullRange;
	uint32_t m_AppData = 0;
	int32_t m_MouseX = 0, m_MouseY = 0, m_MouseZ = 0;
};

void CDirectInput::Destroy()
{
	delete this;
	// When the last DirectInput object goes, the back end stops and is forgotten, so the next
	// DirectInput8Create chooses it afresh; shared keys and buttons are released.
	SLayer& layer = Layer();
	if (--layer.Objects == 0) {
		layer.BackEnd->Stop();
		layer.BackEnd = nullptr;
		std::memset(layer.Keys, 0, sizeof layer.Keys);
		std::memset(layer.Buttons, 0, sizeof layer.Buttons);
	}
}

HRESULT CDirectInput::CreateDevice(const GUID& instance, IDirectInputDevice8** out, void*)
{
	std::lock_guard guard(Lock());
	int device = kObject;
	// An unmatched GUID keeps kObject and answers DIERR_DEVICENOTREG. A joystick GUID must equal
	// GUID_Joystick of its own Data2, below the count seen at creation.
	if (instance == GUID_SysKeyboard)
		device = kKeyboard;
	else if (instance == GUID_SysMouse)
		device = kMouse;
	else if (instance == GUID_Joystick(static_cast<uint16_t>(instance.Data2)) && instance.Data2 < m_Joysticks)
		device = instance.Data2;
	HRESULT code = DI_OK;
	if (Begin(kObject, fake::EOp::CreateDevice, code, "CreateDevice %s", DeviceName(device).c_str()))
		return code;
	if (!out)
		return DIERR_INVALIDPARAM;
	*out = nullptr;
	// The keyboard and the mouse are refused when the back end has none, as with the headless one.
	if (device == kObject || (device < 0 && !Back().HasKeyboardAndMouse()))
		return DIERR_DEVICENOTREG;
	*out = new CDevice(this, device);
	return DI_OK;
}

HRESULT CDirectInput::EnumDevices(uint32_t deviceClass, EnumDevicesCallback callback, void* context, uint32_t flags)
{
	std::lock_guard guard(Lock());
	HRESULT code = DI_OK;
	if (Begin(kObject, fake::EOp::EnumDevices, code, "EnumDevices %u 0x%X", deviceClass, flags))
		return code;
	if (!callback)
		return DIERR_INVALIDPARAM;
	// Other classes enumerate nothing and still succeed; DI8DEVCLASS_GAMECTRL lists only
	// joysticks.
	if (deviceClass != DI8DEVCLASS_ALL && deviceClass != DI8DEVCLASS_GAMECTRL)
		return DI_OK;
	std::vector<DIDEVICEINSTANCE> found;
	auto add = [&](const GUID& guid, uint32_t type, const std::string& name) {
		DIDEVICEINSTANCE d{};
		d.dwSize = sizeof d;
		d.guidInstance = guid;
		d.guidProduct = guid;
		d.dwDevType = type;
		CopyName(d.tszInstanceName, name);
		CopyName(d.tszProductName, name);
		found.push_back(d);
	};
	if (deviceClass == DI8DEVCLASS_ALL && Back().HasKeyboardAndMouse()) {
		add(GUID_SysKeyboard, DI8DEVTYPE_KEYBOARD, "Keyboard");
		add(GUID_SysMouse, DI8DEVTYPE_MOUSE, "Mouse");
	}
	// Joysticks gone since creation drop out, but new ones past the creation count are never
	// added.
	const int count = std::min(m_Joysticks, Back().JoystickCount());
	for (int i = 0; i < count; ++i) {
		const SJoystickInfo& info = Back().Joystick(i);
		add(GUID_Joystick(static_cast<uint16_t>(i)), info.Gamepad ? DI8DEVTYPE_GAMEPAD : DI8DEVTYPE_JOYSTICK, info.Name);
	}
	// The whole list is built before the first callback, so the callback runs after every back-end
	// query.
	for (const DIDEVICEINSTANCE& d : found)
		if (callback(&d, context) == DIENUM_STOP)
			break;
	return DI_OK;
}

template <class F>
void ForDevices(F f)
{
	// A copy: a device may go while another is told.
	const std::vector<CDevice*> devices = Layer().Devices;
	for (CDevice* device : devices)
		f(*device);
}

}  // namespace

HRESULT DirectInput8Create(void*, uint32_t version, IDirectInput8** out, void*)
{
	std::lock_guard guard(Lock());
	if (!out)
		return DIERR_INVALIDPARAM;
	*out = nullptr;
	SLayer& layer = Layer();
	// A running back end is reused; otherwise the window layer's current back end chooses one.
	IBackEnd& back = layer.BackEnd ? *layer.BackEnd
	                 : win::CurrentBackEnd() == win::EBackEnd::Display ? SdlBackEnd()
	                 : win::CurrentBackEnd() == win::EBackEnd::Fake    ? FakeBackEnd()
	                                                                   : NullBackEnd();
	HRESULT code = DI_OK;
	// The scripted check comes before the version check, so a scripted result is returned for any
	// version.
	const bool scripted = back.Scripted(fake::EOp::Create, kObject, code);
	if (back.Logs())
		back.Note(kObject, scripted ? "DirectInput8Create -> " + Hex(code) : "DirectInput8Create");
	if (scripted)
		return code;
	if (version != DIRECTINPUT_VERSION)
		return DIERR_INVALIDPARAM;
	if (!layer.BackEnd) {
		// On a failed start nothing is stored and no object is made.
		if (!back.Start())
			return DIERR_GENERIC;
		layer.BackEnd = &back;
	}
	++layer.Objects;
	*out = new CDirectInput(back.JoystickCount());
	return DI_OK;
}

void SetWarningHandler(WarningHandler handler)
{
	std::lock_guard guard(Lock());
	// Null sends warnings to standard error again.
	Layer().Handler = handler;
}

namespace detail {

// Same precondition as Back(): a DirectInput object must exist.
IBackEnd& BackEnd() { return Back(); }

bool BeginCall(int device, fake::EOp op, HRESULT& code, const char* prefix, const char* format, va_list args)
{
	IBackEnd& back = Back();
	// Logging is independent of scripting; a scripted call logs e.g. "GetDeviceState 20 ->
	// 0x8007001E".
	const bool scripted = back.Scripted(op, device, code);
	if (back.Logs()) {
		char call[kCallChars + 1];
		// Truncated to kCallChars characters.
		vsnprintf(call, sizeof call, format, args);
		std::string line = std::string(prefix) + call;
		if (scripted)
			line += " -> " + Hex(code);
		back.Note(device, line);
	}
	return scripted;
}

std::recursive_mutex& Lock()
{
	// Recursive, because locked functions reach others that lock again on the same thread:
	// WarnOnce calls Warn inside EnumEffectsInFile, and enumeration callbacks may call back into
	// the layer.
	static std::recursive_mutex lock;
	return lock;
}

void InputKey(uint8_t scanCode, bool down, uint32_t timeMs)
{
	std::lock_guard guard(Lock());
	// Scan code 0 is ignored entirely.
	if (scanCode == 0)
		return;
	// Updated even when no keyboard device exists or is acquired.
	Layer().Keys[scanCode] = down ? 0x80 : 0;
	ForDevices([&](CDevice& d) {
		if (d.IsKeyboard())
			d.OnKey(scanCode, down, timeMs);
	});
}

void InputMouseMove(int dx, int dy)
{
	std::lock_guard guard(Lock());
	// Mouse motion has no shared state; only acquired mouse devices sum it.
	ForDevices([&](CDevice& d) {
		if (d.IsMouse())
			d.OnMouse(dx, dy, 0);
	});
}

void InputMouseWheel(int delta)
{
	std::lock_guard guard(Lock());
	ForDevices([&](CDevice& d) {
		// The delta goes into Z; one wheel notch is kWheelNotch.
		if (d.IsMouse())
			d.OnMouse(0, 0, delta);
	});
}

void InputMouseButton(int button, bool down)
{
	std::lock_guard guard(Lock());
	// Buttons feed only the shared table and are never buffered; numbers outside 0..7 are ignored.
	if (button >= 0 && button < kMouseButtons)
		Layer().Buttons[button] = down ? 0x80 : 0;
}

void InputFocusChanged(bool lost)
{
	std::lock_guard guard(Lock());
	// Ignored while no back end runs.
	if (!Layer().BackEnd)
		return;
	// Devices check focus first; only a loss releases the shared keys and buttons.
	ForDevices([](CDevice& d) { d.OnFocusChanged(); });
	if (lost) {
		// The keyboard went elsewhere: every key and button is up.
		std::memset(Layer().Keys, 0, sizeof Layer().Keys);
		std::memset(Layer().Buttons, 0, sizeof Layer().Buttons);
	}
}

int32_t ApplyDeadZone(int32_t raw, uint32_t deadZone, uint32_t saturation)
{
	constexpr double kCentre = 32767.5;
	// Maps 0..65535 to -1..1 around 32767.5. Example: raw 49151, dead zone 2000, saturation 10000:
	// d is about 0.49998, low 0.2, high 1.0, out (0.49998 - 0.2) / 0.8 is about 0.37498, and the
	// result is floor(32767.5 + 12287.2) = 45054.
	const double d = (std::clamp(raw, 0, 65535) - kCentre) / kCentre;
	const double magnitude = std::fabs(d);
	const double low = deadZone / static_cast<double>(kFullRange);
	const double high = saturation / static_cast<double>(kFullRange);
	double out;
	// Raw 32767 lands inside any dead zone and returns floor(32767.5) = 32767.
	if (magnitude <= low)
		out = 0.0;
	else if (magnitude >= high || high <= low)
		out = 1.0;
	else
		out = (magnitude - low) / (high - low);
	const double value = std::floor(kCentre + std::copysign(out, d) * kCentre);
	return static_cast<int32_t>(std::clamp(value, 0.0, 65535.0));
}

// Used for log lines and CreateDevice's log; any other number is named as a joystick.
std::string DeviceName(int device)
{
	switch (device) {
	case kKeyboard: return "keyboard";
	case kMouse: return "mouse";
	case kObject: return "DirectInput";
	default: return "joystick " + std::to_string(device);
	}
}

void Warn(const std::string& text)
{
	std::lock_guard guard(Lock());
	// Takes the lock so the handler cannot change during the call; text goes to standard error
	// with a newline when no handler is set.
	if (Layer().Handler)
		Layer().Handler(text.c_str());
	else
		fprintf(stderr, "%s\n", text.c_str());
}

// --- The back end without devices (a dedicated server) ---

namespace {

// No keyboard or mouse, no joysticks, never any focus and no effect players: foreground devices
// cannot acquire and CreateDevice refuses the keyboard and the mouse. m_None only answers
// Joystick, which a count of 0 keeps from being reached through Info.
class CNullBackEnd final : public IBackEnd
{
public:
	bool Start() override { return true; }
	void Stop() override {}
	bool HasKeyboardAndMouse() const override { return false; }
	int JoystickCount() const override { return 0; }
	const SJoystickInfo& Joystick(int) const override { return m_None; }
	void UpdateJoysticks() override {}
	void ReadJoystick(int, SJoystickRaw&) override {}
	bool HasFocus(void*) override { return false; }
	CEffectPlayer* NewEffectPlayer(int, EEffectType) override { return nullptr; }

private:
	SJoystickInfo m_None;
};

}  // namespace

IBackEnd& NullBackEnd()
{
	// A single function-local static shared by every DirectInput object.
	static CNullBackEnd back;
	return back;
}

}  // namespace detail

}  // namespace dinput
