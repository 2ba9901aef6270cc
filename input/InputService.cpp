/*
 * Wraps DirectInput's keyboard, mouse and game controllers for the engine. Construction creates
 * the DirectInput object, adds each attached controller that opens, loads effect files for them
 * and sets up the system keyboard and mouse. Each Update call reads the mouse, runs capture
 * detection while a capture callback is set, then drains buffered keyboard data and hands the
 * window's key events to receivers. Two SKeyStateBlocks track keys: block 0 is fed by window
 * events, block 1 by DirectInput data, and m_KeyDown mirrors block 1 while it is unlocked.
 * Controllers pull values through GetAxisValue and GetActionValue, which decode packed control
 * codes in ReadAxisInternal.
 */
#include "input/InputService.h"

#include "base/Logging.h"
#include "base/String.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "platform/os/Folder.h"
#include "platform/os/Os.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace dinput;

namespace {

// A key-down with this value reaches receivers even when the interface is not the keyboard target.
constexpr uint16_t kVirtualKeyEscape = 27;
// Released in block 0 when the target moves from 0 to 1, so a held control key is not left down
// there.
constexpr int kVirtualKeyControl = 0x11;
// Multiplies m_fMouseFactor for a kMouseFactorCode reading; a factor of 0.5 reads as 32.
constexpr double kMouseFactorScale = 64.0;
// Axis readings are (raw - 32768) / 256: raw 40960 reads 32, raw 0 reads -128.
constexpr int32_t kAxisCentre = 32768;
constexpr int32_t kAxisStep = 256;
// The reading of a hat whose position lies in the asked sector.
constexpr int kHatReading = 127;
// Size of the caller text in GetKey's log line, without its terminator; snprintf cuts longer text.
constexpr int kMaxFailureChars = 127;
// Matched without regard to case; the name before the last dot becomes the effect name.
constexpr const char* kEffectExtension = ".ffe";

// Installed as the warning handler by StartUp and removed by the destructor.
void WarnInput(const char* text) { logging.Log(base::LOG_WARN, "%s", text); }

// The log line of a failed keyboard acquisition or read: "<where> DIERR_..."
// for the three codes the service names, "<where> err(<code>)" otherwise,
// nothing while another program has the keyboard.
void LogKeyboardFailure(const char* where, HRESULT code)
{
	const char* name = nullptr;
	switch (code) {
	case DIERR_OTHERAPPHASPRIO: return;
	case DIERR_NOTACQUIRED: name = "DIERR_NOTACQUIRED"; break;
	case DIERR_NOTINITIALIZED: name = "DIERR_NOTINITIALIZED"; break;
	case DIERR_INVALIDPARAM: name = "DIERR_INVALIDPARAM"; break;
	default: break;
	}
	if (name)
		logging.Log(base::LOG_INFO, "%s %s", where, name);
	else
		logging.Log(base::LOG_INFO, "%s err(%d)", where, static_cast<int>(code));
}

// Direction 0: the negative half as a positive number, 1: the positive half,
// otherwise the signed value.
int Directed(int64_t v, int direction)
{
	// Direction negative: -40 gives 40 and 25 gives 0; direction positive: 25 gives 25 and -40
	// gives 0.
	if (direction == CBrellInput::kDirectionNegative)
		v = v < 0 ? -v : 0;
	else if (direction == CBrellInput::kDirectionPositive)
		v = v > 0 ? v : 0;
	// The 64-bit argument lets the negation of INT32_MIN come out as 2147483648 and clamp to
	// INT32_MAX instead of wrapping.
	return static_cast<int>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

bool EndsWithNoCaseInput(const std::string& text, const char* suffix)
{
	const size_t n = std::strlen(suffix);
	// The strict comparison means a name that is only ".ffe", with nothing before it, does not
	// match.
	return text.size() > n && os::StrICmp(text.c_str() + text.size() - n, suffix) == 0;
}

}  // namespace

namespace input {

// Returns null if allocation fails; the constructor runs StartUp, so devices are open when this
// returns.
IBrellInput* CreateInputService() { return new (std::nothrow) CBrellInput(); }

}  // namespace input

IBrellKeyboardReceiver::~IBrellKeyboardReceiver() = default;
IBrellInput::~IBrellInput() = default;

// --- SKeyStateBlock ---

void SKeyStateBlock::Write(int key, bool down)
{
	// iKeysDown counts only real transitions, so it stays equal to the number of keys held; keys
	// outside 0..kKeys-1 are ignored.
	if (key < 0 || key >= kKeys)
		return;
	if (bLocked && !Keys[key])
		return;  // a locked block only lets keys go up
	const uint8_t value = down ? 1 : 0;
	// A repeated press or release leaves the count unchanged.
	if (Keys[key] == value)
		return;
	Keys[key] = value;
	if (down)
		++iKeysDown;
	else if (iKeysDown > 0)
		--iKeysDown;
}

// Goes through Write, which lets keys go up even on a locked block.
void SKeyStateBlock::Reset()
{
	for (int key = 0; key < kKeys; ++key)
		Write(key, false);
	// Zeroing after the walk leaves the count at zero whatever it held before.
	iKeysDown = 0;
}

// --- Creation ---

CBrellInput::CBrellInput()
{
	// Every focus bit starts set, so HasDeviceFocus is true for any non-zero mask until a mask is
	// replaced.
	for (uint32_t& mask : m_DeviceFocus)
		mask = 0xFFFFFFFFu;
	// Block 0 refuses key-downs until SetKeyboardTarget(0) unlocks it.
	m_KeyBlocks[0].bLocked = true;
	// One property header serves both SetProperty calls in StartUp; only dwData changes between
	// them, and DIPH_DEVICE with object 0 addresses the whole device.
	m_Property.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
	StartUp();
}

void CBrellInput::StartUp()
{
	SetWarningHandler(&WarnInput);
	IDirectInput8* directInput = nullptr;
	// On failure a message box is shown and the call returns with no device created.
	if (Failed(DirectInput8Create(base::osGlobal.hInstance, DIRECTINPUT_VERSION, &directInput, nullptr)) ||
	    !directInput) {
		os::MessageBox("Error", "Could not instantiate DirectX 8.1 Input!", os::MB_STYLE_OK);
		return;
	}
	m_pDirectInput = directInput;
	m_hWnd = base::osGlobal.hWnd;

	// Each callback adds a joystick slot and removes it again if Create fails, so joystick i is
	// always a created device and answers device code kFirstJoystickDevice + i.
	m_pDirectInput->EnumDevices(
	    DI8DEVCLASS_GAMECTRL,
	    [](const DIDEVICEINSTANCE* device, void* context) {
		    auto* self = static_cast<CBrellInput*>(context);
		    SCooperativeLevel level;
		    level.hWnd = self->m_hWnd;
		    // Controllers are opened exclusively, while the keyboard and mouse are opened
		    // non-exclusive.
		    level.bExclusive = 1;
		    CDX8InputDeviceJoystick& joystick = self->m_Joysticks.Add();
		    if (!joystick.Create(self->m_pDirectInput, device->guidInstance, level))
			    self->m_Joysticks.RemoveAt(self->m_Joysticks.GetSize() - 1);
		    return DIENUM_CONTINUE;
	    },
	    this, DIEDFL_ATTACHEDONLY);

	// Has to follow the enumeration: LoadEffectFiles returns at once when there are no joysticks.
	LoadEffectFiles();

	if ((m_pKeyboard = CreateSystemDevice(GUID_SysKeyboard, c_dfDIKeyboard))) {
		// Buffered keyboard data is what GetKey and DetectKeyboard read with GetDeviceData.
		m_Property.dwData = kKeyBufferItems;
		m_pKeyboard->SetProperty(DIPROP_BUFFERSIZE, &m_Property.diph);
		m_pKeyboard->Acquire();
	}
	// The first reading acquires the mouse.
	if ((m_pMouse = CreateSystemDevice(GUID_SysMouse, c_dfDIMouse2))) {
		// Absolute mode makes lX, lY and lZ running positions; ReadMouse gets motion by
		// subtracting the previous state.
		m_Property.dwData = DIPROPAXISMODE_ABS;
		m_pMouse->SetProperty(DIPROP_AXISMODE, &m_Property.diph);
	}
}

// Returns null if creation fails, releasing any device handed back with the failure.
IDirectInputDevice8* CBrellInput::CreateSystemDevice(const GUID& guid, const DIDATAFORMAT& format)
{
	IDirectInputDevice8* device = nullptr;
	if (Failed(m_pDirectInput->CreateDevice(guid, &device, nullptr))) {
		if (device)
			device->Release();
		return nullptr;
	}
	// Results ignored: a device that refuses them reads nothing.
	device->SetDataFormat(&format);
	device->SetCooperativeLevel(m_hWnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
	return device;
}

void CBrellInput::LoadEffectFiles()
{
	if (m_Joysticks.IsEmpty())
		return;  // nobody would take an effect
	base::CString folder = CApp::CreatePathName(kEffectsFolder);
	const char last = folder.empty() ? '\0' : folder.c_str()[folder.length() - 1];
	// A folder not ending in a separator gets a backslash, so "x.FFE" in it loads from folder +
	// "\\x.FFE" as effect "x".
	if (last != '/' && last != '\\')
		folder += '\\';
	std::vector<os::SFolderItem> items;
	if (!os::ListFolder(folder.c_str(), items))
		return;
	for (const os::SFolderItem& item : items) {
		if (item.isFolder || !EndsWithNoCaseInput(item.name, kEffectExtension))
			continue;
		base::CString path = folder;
		path += item.name.c_str();
		// rfind takes the last dot, so "a.b.ffe" loads as effect "a.b".
		const std::string name = item.name.substr(0, item.name.rfind('.'));
		LoadEffect(path.c_str(), name.c_str());
	}
}

// Devices go before the DirectInput object that created them; the object is released last.
CBrellInput::~CBrellInput()
{
	// The controllers and maps go first; controllers still held elsewhere
	// are off and no longer reach the service.
	m_mgrControllers.DestroyControllers();
	m_mgrControllers.ClearActionMaps();
	for (IDirectInputDevice8** device : {&m_pMouse, &m_pKeyboard})
		if (*device) {
			(*device)->Unacquire();
			(*device)->Release();
			*device = nullptr;
		}
	m_Joysticks.RemoveAll();
	if (m_pDirectInput)
		m_pDirectInput->Release();
	m_pDirectInput = nullptr;
	m_Receivers.RemoveAll();
	SetWarningHandler(nullptr);
}

// --- Settings ---

void CBrellInput::SetDeviceFocus(uint32_t device, uint32_t mask, bool replace)
{
	// Device indices at or past kDevices are ignored.
	if (device >= static_cast<uint32_t>(kDevices))
		return;
	// Without replace, bits are only added; only a replacing call can clear them.
	m_DeviceFocus[device] = replace ? mask : m_DeviceFocus[device] | mask;
}

bool CBrellInput::HasDeviceFocus(uint32_t device, uint32_t mask)
{
	return device < static_cast<uint32_t>(kDevices) && (m_DeviceFocus[device] & mask) != 0;
}

// --- Action maps and controllers ---

template <class TVisit>
void CBrellInput::ForMaps(const CDX8InputActionMap* except, TVisit visit)
{
	// Visits every non-null map except the one given, in the manager's order.
	const CInputControllerManager::TActionMaps& maps = m_mgrControllers.GetActionMaps();
	for (const auto* e = maps.First(); e; e = maps.Next(e))
		if (e->Value && e->Value != except)
			visit(*e->Value);
}

void CBrellInput::SetMouseAxisModeForAll(int mode)
{
	ForMaps(nullptr, [mode](CDX8InputActionMap& map) { map.SetMouseAxisMode(mode); });
}

void CBrellInput::SetMouseSensitivityForAll(float sensitivity)
{
	ForMaps(nullptr, [sensitivity](CDX8InputActionMap& map) { map.SetMouseSensitivity(sensitivity); });
}

void CBrellInput::EnableJoystickForAll(bool enable)
{
	ForMaps(nullptr, [enable](CDX8InputActionMap& map) { map.EnableJoystick(enable); });
}

void CBrellInput::EnableForceFeedbackForAll(bool enable)
{
	ForMaps(nullptr, [enable](CDX8InputActionMap& map) { map.EnableForceFeedback(enable); });
}

// Both walks use iteration state held by the manager: GetFirstActionMap starts it and
// GetNextActionMap continues it.
IBrellInputActionMap* CBrellInput::GetFirstActionMap() { return m_mgrControllers.FirstActionMap(); }
IBrellInputActionMap* CBrellInput::GetNextActionMap() { return m_mgrControllers.NextActionMap(); }

bool CBrellInput::LoadMapping(const char* fileName)
{
	// A null file name is passed on as an empty string.
	return m_mgrControllers.LoadMapping(base::CString(fileName ? fileName : ""));
}

int CBrellInput::GetControllerCount() { return GetControllers().GetSize(); }

IBrellController* CBrellInput::GetController(int index)
{
	// An index out of range reports the check and returns null.
	if (!GetControllers().IsValidIndex(index)) {
		input::ReportCheck("this->m_mgrControllers.GetControllers().IsValidIndex( a_iIndex )");
		return nullptr;
	}
	return *GetControllers().ElementAt(index);
}

IBrellController* CBrellInput::CreateController(const char* name)
{
	CBrellController* controller = m_mgrControllers.CreateController(base::CString(name ? name : ""));
	controller->SetInput(this);
	return controller;
}

void CBrellInput::ReleaseController(IBrellController* controller)
{
	// A null or foreign controller reports the check and is not released.
	auto* pController = dynamic_cast<CBrellController*>(controller);
	if (!pController) {
		input::ReportCheck("NULL != pController");
		return;
	}
	m_mgrControllers.ReleaseController(pController);
}

// --- Rebinding ---

void CBrellInput::FindEventConflicts(IBrellInputActionMap* map, int32_t axis, int, int, IBrellInputEvent* candidate,
                                     base::TValArray<SEventLocation>* conflicts)
{
	CDX8InputActionMap* pActionMap = input::AsActionMap(map);
	if (!pActionMap) {
		input::ReportCheck("NULL != pActionMap");
		return;
	}
	CDX8InputEvent* pEvent = input::AsEvent(candidate);
	if (!pEvent) {
		input::ReportCheck("NULL != pEvent");
		return;
	}
	// With no list the search is skipped, after map and event have been checked.
	if (!conflicts)
		return;
	// The own map is always searched; another map only when either map is exclusive or both bind
	// this axis to the same non-zero linked group, such as group 3 in both. Linked 0 never forms a
	// group.
	pActionMap->FindConflicts(*pEvent, *conflicts);
	const CDX8InputAxis* own = pActionMap->FindAxis(axis);
	const int32_t linked = own ? own->GetLinked() : 0;
	ForMaps(pActionMap, [&](CDX8InputActionMap& other) {
		const CDX8InputAxis* theirs = other.FindAxis(axis);
		const bool sameGroup = linked != 0 && theirs && theirs->GetLinked() == linked;
		if (pActionMap->IsExclusive() || other.IsExclusive() || sameGroup)
			other.FindConflicts(*pEvent, *conflicts);
	});
}

void CBrellInput::SetEvent(IBrellInputActionMap* map, int32_t axis, int action, int event, IBrellInputEvent* value)
{
	CDX8InputActionMap* pActionMap = input::AsActionMap(map);
	if (!pActionMap) {
		input::ReportCheck("NULL != pActionMap");
		return;
	}
	CDX8InputEvent* pEvent = input::AsEvent(value);
	if (!pEvent) {
		input::ReportCheck("NULL != pEvent");
		return;
	}
	// Map and event are held until return, across the conflict removal and rebinding below.
	input::CHeldRef holdMap(pActionMap);
	input::CHeldRef holdEvent(pEvent);

	// The new binding keeps the shaping of the one of its kind it replaces.
	if (const CDX8InputAxis* target = pActionMap->FindAxis(axis); target && target->GetActions().IsValidIndex(action))
		if (const CDX8InputAction* place = *target->GetActions().ElementAt(action);
		    place && place->GetEvents().IsValidIndex(event))
			if (const CDX8InputEvent* old = *place->GetEvents().ElementAt(event);
			    old && old->GetType() == pEvent->GetType()) {
				pEvent->SetAttackRelease(old->GetAttackRelease());
				pEvent->SetOffset(old->GetOffset());
				pEvent->SetMinimum(old->GetMinimum());
				pEvent->SetScaling(old->GetScaling());
			}
	// Unlike FindEventConflicts, linked groups play no part here: conflicts leave other maps only
	// when exclusivity is involved.
	ForMaps(pActionMap, [&](CDX8InputActionMap& other) {
		if (pActionMap->IsExclusive() || other.IsExclusive())
			other.RemoveConflicts(*pEvent);
	});
	pActionMap->SetEvent(axis, action, event, pEvent);
	// After the binding, each other map is offered every axis of this map, by its key, to copy if
	// linked.
	ForMaps(pActionMap, [&](CDX8InputActionMap& other) {
		const CDX8InputActionMap::TAxes& axes = pActionMap->GetAxes();
		for (const auto* e = axes.First(); e; e = axes.Next(e))
			if (e->Value)
				other.CopyLinkedAxis(e->Key, e->Value);
	});
}

// --- Capture ---

bool CBrellInput::StartCapture(bool on, bool axesOnly, InputCaptureCallback callback, void* context)
{
	// The mouse states are cleared, so the first DetectMouse compares against zero.
	m_bCaptureOn = on;
	m_bDetectDigital = !axesOnly;
	m_pCaptureCallback = callback;
	m_pCaptureContext = context;
	m_MouseState = {};
	m_PrevMouseState = {};
	m_MouseDelta = {};
	// The next comparison of the sticks starts from now.
	for (int32_t i = 0; i < m_Joysticks.GetSize(); ++i)
		m_Joysticks.ElementAt(i)->UpdateState();
	SInputMessage message{};
	// Only whether a mouse button or wheel change is found now is returned; the message itself is
	// not dispatched.
	return DetectMouse(message);
}

bool CBrellInput::DetectKeyboard(SInputMessage& message)
{
	if (!m_pKeyboard)
		return false;
	// A failed poll reacquires the keyboard and detects nothing this tick.
	if (Failed(m_pKeyboard->Poll())) {
		m_pKeyboard->Acquire();
		return false;
	}
	for (;;) {
		DIDEVICEOBJECTDATA item{};
		uint32_t items = 1;
		const HRESULT code = m_pKeyboard->GetDeviceData(sizeof item, &item, &items, 0);
		// An overflow has lost items: keys the device now shows up are released and nothing is
		// detected.
		if (code == DI_BUFFEROVERFLOW) {
			ReleaseKeysShownUp();
			return false;
		}
		if (code != DI_OK || items == 0)
			return false;
		if (item.dwOfs >= static_cast<uint32_t>(SKeyStateBlock::kKeys))
			continue;
		// Releases are the keyboard's state as GetKey would take it; presses
		// are bindings.
		if (!(item.dwData & 0x80)) {
			ApplyKey(item.dwOfs, false);
			continue;
		}
		// Kind 0 with the scan code as index; items still buffered after this press are left for
		// GetKey.
		message = {0, CDX8InputEventKeyboard::kDeviceClass, item.dwOfs & 0xFF, 0,
		           static_cast<int32_t>(kKeyboardDevice)};
		return true;
	}
}

bool CBrellInput::DetectMouse(SInputMessage& message)
{
	if (!m_pMouse)
		return false;
	if (Failed(m_pMouse->Poll())) {
		m_pMouse->Acquire();
		return false;
	}
	if (Failed(m_pMouse->GetDeviceState(sizeof m_MouseState, &m_MouseState)))
		return false;
	bool found = false;
	// The lowest pressed button wins and is reported as kind 1.
	for (uint32_t button = 0; button < sizeof m_MouseState.rgbButtons && !found; ++button)
		if (m_MouseState.rgbButtons[button] & 0x80) {
			message = {1, CDX8InputEventMouse::kDeviceClass, button, 0, static_cast<int32_t>(kMouseDevice)};
			found = true;
		}
	const int64_t wheel = static_cast<int64_t>(m_MouseState.lZ) - m_PrevMouseState.lZ;
	// A wheel move is taken only past kCaptureWheelChange either way and only when no button is
	// pressed; it is reported as kind 2 with the move as value.
	if (!found && (wheel > kCaptureWheelChange || wheel < -kCaptureWheelChange)) {
		message = {2, CDX8InputEventMouse::kDeviceClass, INPUTAXIS_Z, static_cast<int32_t>(wheel),
		           static_cast<int32_t>(kMouseDevice)};
		found = true;
	}
	// Slow turns of the wheel add up until one is found.
	if (found) {
		// The previous state advances only on a find, so small moves keep adding up against the
		// old position.
		m_PrevMouseState = m_MouseState;
		m_MouseDelta = m_MouseState;
	}
	return found;
}

bool CBrellInput::DetectJoysticks(SInputMessage& message)
{
	for (int32_t i = 0; i < m_Joysticks.GetSize(); ++i) {
		CDX8InputDeviceJoystick& joystick = *m_Joysticks.ElementAt(i);
		// Each stick is compared with the state its UpdateState kept before; the first find of
		// buttons, then axes, then hats returns.
		if (!joystick.UpdateState())
			continue;
		const DIJOYSTATE2& now = joystick.GetCurrentState();
		const DIJOYSTATE2& before = joystick.GetPreviousState();
		const int32_t device = static_cast<int32_t>(kFirstJoystickDevice) + i;
		auto found = [&](int32_t kind, uint32_t index, int32_t value) {
			message = {kind, CDX8InputEventJoystick::kDeviceClass, index, value, device};
			return true;
		};
		if (m_bDetectDigital)
			for (uint32_t button = 0; button < static_cast<uint32_t>(kJoystickButtons); ++button)
				if (now.rgbButtons[button] & 0x80)
					return found(1, button, 0);
		const int32_t axesNow[] = {now.lX, now.lY, now.lZ, now.lRx, now.lRy, now.lRz, now.rglSlider[0], now.rglSlider[1]};
		const int32_t axesBefore[] = {before.lX,  before.lY,  before.lZ,          before.lRx,
		                              before.lRy, before.lRz, before.rglSlider[0], before.rglSlider[1]};
		// Axis/3 picks the kind and axis%3 the index: lX..lZ give kind 2 with index 0..2, lRx..lRz
		// kind 3, and the sliders kind 4; axis 6, the first slider, gives kind 4 with index 0.
		for (uint32_t axis = 0; axis < 8; ++axis) {
			const int64_t change = static_cast<int64_t>(axesNow[axis]) - axesBefore[axis];
			if (change > kCaptureAxisChange || change < -kCaptureAxisChange)
				return found(2 + static_cast<int32_t>(axis / 3), axis % 3, static_cast<int32_t>(change));
		}
		if (m_bDetectDigital)
			for (uint32_t hat = 0; hat < static_cast<uint32_t>(kJoystickHats); ++hat)
				if (now.rgdwPOV[hat] != before.rgdwPOV[hat] && now.rgdwPOV[hat] != 0xFFFFFFFFu)
					return found(5, hat, static_cast<int32_t>(now.rgdwPOV[hat]));
	}
	return false;
}

void CBrellInput::DispatchCapture(const SInputMessage& message)
{
	// Escape is never captured, and mouse axis messages other than the wheel are dropped.
	if (message.iDeviceClass == CDX8InputEventKeyboard::kDeviceClass && message.uIndex == DIK_ESCAPE)
		return;
	if (message.iDeviceClass == CDX8InputEventMouse::kDeviceClass && message.iKind == 2 &&
	    message.uIndex != INPUTAXIS_Z)
		return;
	CDX8InputEvent* event = CDX8InputEvent::SpawnFromMessage(message);
	if (!event)
		return;
	// The event is released once the callback returns.
	m_pCaptureCallback(event, m_pCaptureContext);
	event->Release();
}

// --- Keyboard ---

void CBrellInput::SetKeyboardTarget(int target)
{
	if (target != 0 && target != 1) {
		// Only two blocks exist: any other target would write past them.
		app.BrellAssert(1, "Assertion failed: '%s'.", "0 == a_iTarget || 1 == a_iTarget");
		return;
	}
	if (target == m_iKeyboardTarget)
		return;
	// When the game side is left, m_KeyDown is cleared and every controller updates, so bound
	// actions see their keys up.
	if (m_iKeyboardTarget == 1) {
		// The game's held keys are let go.
		std::memset(m_KeyDown, 0, sizeof m_KeyDown);
		UpdateControllers(true);
	} else {
		m_KeyBlocks[0].Write(kVirtualKeyControl, false);
	}
	// The old block is locked: it still takes key-ups but no new key-downs.
	m_KeyBlocks[m_iKeyboardTarget].bLocked = true;
	m_iKeyboardTarget = target;
	m_KeyBlocks[target].bLocked = false;
}

bool CBrellInput::IsKeyDown(int scanCode)
{
	// Only 0x80 counts as down; ApplyKey writes 0x80 or 0 only.
	return scanCode >= 0 && scanCode < SKeyStateBlock::kKeys && m_KeyDown[scanCode] == 0x80;
}

void CBrellInput::AddReceiver(IBrellKeyboardReceiver* receiver)
{
	// Null and already added receivers are ignored.
	if (!receiver)
		return;
	for (int32_t i = 0; i < m_Receivers.GetSize(); ++i)
		if (*m_Receivers.ElementAt(i) == receiver)
			return;
	receiver->m_pOwner = this;
	m_Receivers.Add() = receiver;
}

void CBrellInput::RemoveReceiver(IBrellKeyboardReceiver* receiver)
{
	// Removes the last match and clears its owner; an absent receiver changes nothing.
	for (int32_t i = m_Receivers.GetSize() - 1; i >= 0; --i)
		if (*m_Receivers.ElementAt(i) == receiver) {
			receiver->m_pOwner = nullptr;
			m_Receivers.RemoveAt(i);
			return;
		}
}

// Reads one buffered item per pass and returns 1 on a press, 0 once the buffer is empty or a read
// fails; releases are applied and reading goes on. m_iKeyRead tells DrainKeys the buffer was read
// this tick.
int CBrellInput::GetKey(int priority)
{
	if (!m_pKeyboard)
		return 0;
	m_iKeyRead = 1;
	char where[kMaxFailureChars + 1];
	for (;;) {
		uint32_t items = 1;
		HRESULT code = m_pKeyboard->Acquire();
		const bool read = Succeeded(code);
		if (read)
			code = m_pKeyboard->GetDeviceData(sizeof m_LastKey, &m_LastKey, &items, 0);
		if (code != DI_OK) {
			items = 0;
			// The item and what was lost before it are gone: keys let go
			// meanwhile must not stay held.
			if (read && code == DI_BUFFEROVERFLOW)
				ReleaseKeysShownUp();
			// A lost keyboard is reacquired up to kMaxAcquireAttempts - 1 more times.
			for (int attempt = 1; code == DIERR_INPUTLOST && attempt < kMaxAcquireAttempts; ++attempt)
				code = m_pKeyboard->Acquire();
			if (Failed(code)) {
				snprintf(where, sizeof where, "CBrellInput::GetKey(prio:%d)", priority);
				LogKeyboardFailure(where, code);
			}
		}
		if (items == 0)
			return 0;
		// Offsets outside the key blocks are skipped.
		if (m_LastKey.dwOfs >= static_cast<uint32_t>(SKeyStateBlock::kKeys))
			continue;
		const bool pressed = (m_LastKey.dwData & 0x80) != 0;
		ApplyKey(m_LastKey.dwOfs, pressed);
		if (pressed)
			return 1;
	}
}

void CBrellInput::ApplyKey(uint32_t key, bool pressed)
{
	if (key >= static_cast<uint32_t>(SKeyStateBlock::kKeys))
		return;
	m_KeyBlocks[1].Write(static_cast<int>(key), pressed);
	// A press sets m_KeyDown only while block 1 is unlocked: with target 0, block 1 refuses the
	// press and the key reads 0.
	m_KeyDown[key] = pressed && !m_KeyBlocks[1].bLocked ? 0x80 : 0;
}

// After an overflow, keys the device shows up are released in block 1 and m_KeyDown; keys still
// down are left as they were. If the state cannot be read, nothing changes.
void CBrellInput::ReleaseKeysShownUp()
{
	uint8_t state[SKeyStateBlock::kKeys] = {};
	if (Failed(m_pKeyboard->GetDeviceState(sizeof state, state)))
		return;
	for (int key = 0; key < SKeyStateBlock::kKeys; ++key)
		if (!(state[key] & 0x80)) {
			m_KeyBlocks[1].Write(key, false);
			m_KeyDown[key] = 0;
		}
}

// Expects m_pKeyboard to be set; returns true once acquired, and logs the failure otherwise.
bool CBrellInput::AcquireKeyboard(const char* where)
{
	HRESULT code = m_pKeyboard->Acquire();
	for (int attempt = 1; code == DIERR_INPUTLOST && attempt < kMaxAcquireAttempts; ++attempt)
		code = m_pKeyboard->Acquire();
	if (Failed(code)) {
		LogKeyboardFailure(where, code);
		return false;
	}
	return true;
}

void CBrellInput::Flush(int)
{
	if (!m_pKeyboard)
		return;
	// Reads presses until the buffer is empty, then clears what they set in m_KeyDown.
	while (GetKey(0) == 1) {
	}
	std::memset(m_KeyDown, 0, sizeof m_KeyDown);
	ReadAxisInternal(kClassButton << 16, kDirectionSigned);
}

// --- Force feedback ---

bool CBrellInput::LoadEffect(const char* path, const char* name)
{
	// Every joystick loads the file under the same name; true is returned whatever they do.
	for (int32_t i = 0; i < m_Joysticks.GetSize(); ++i)
		m_Joysticks.ElementAt(i)->LoadEffect(name, path);
	return true;
}

CDX8InputMultiEffect* CBrellInput::PlayEffect(const char* name, int iterations, int joystick)
{
	// An index out of range, or a name the joystick has not loaded, gives null.
	if (joystick < 0 || joystick >= m_Joysticks.GetSize())
		return nullptr;
	CDX8InputMultiEffect* effect = m_Joysticks.ElementAt(joystick)->FindEffect(name);
	// A negative count plays without end (DirectInput's INFINITE).
	if (effect)
		effect->Start(iterations < 0 ? INFINITE : static_cast<uint32_t>(iterations));
	return effect;
}

void CBrellInput::StopEffect(CDX8InputMultiEffect* effect)
{
	if (effect)
		effect->Unload();
}

void CBrellInput::SetEffectAmplitude(CDX8InputMultiEffect* effect, float amplitude)
{
	if (effect)
		effect->SetAmplitude(amplitude);
}

// --- Per tick ---

void CBrellInput::Update(uint32_t timeMs)
{
	// A last time of 0 marks an unprimed clock: the call only records the time. Last 1000 and now
	// 1016 give elapsed 16.
	if (m_uLastUpdate == 0) {
		m_uLastUpdate = timeMs;
		return;
	}
	// Time running back, compared as signed 32-bit values, resets the clock and skips the tick;
	// the next call primes it again.
	if (static_cast<int32_t>(m_uLastUpdate) > static_cast<int32_t>(timeMs)) {
		m_uLastUpdate = 0;
		return;
	}
	const uint32_t elapsed = timeMs - m_uLastUpdate;
	m_uLastUpdate = timeMs;

	// The previous state advances only after a tick that read the mouse, so deltas reach back to
	// the last read.
	if (m_pMouse && m_iMouseRead)
		m_PrevMouseState = m_MouseState;
	m_iMouseRead = 0;
	// With elapsed 0 the read waits for the first mouse reading, which calls ReadMouse itself.
	if (m_pMouse && elapsed != 0)
		ReadMouse();

	if (m_bCaptureOn && m_pCaptureCallback) {
		SInputMessage message{};
		// Short-circuit order: keyboard, then mouse, then sticks; at most one message is
		// dispatched per tick.
		if (DetectKeyboard(message) || DetectMouse(message) || DetectJoysticks(message))
			DispatchCapture(message);
	}

	if (!m_pKeyboard)
		return;
	// With target 0 buffered keys are drained before window events; with target 1 window events go
	// first.
	if (m_iKeyboardTarget == 0) {
		DrainKeys();
		DispatchWindowKeys();
	} else {
		DispatchWindowKeys();
		DrainKeys();
	}
}

void CBrellInput::ReadMouse()
{
	// At most one read per tick: Update clears m_iMouseRead.
	if (m_iMouseRead)
		return;
	if (Failed(m_pMouse->Acquire()))
		return;  // tried again at the next reading
	m_pMouse->Poll();
	m_pMouse->GetDeviceState(sizeof m_MouseState, &m_MouseState);
	// Deltas of absolute positions; buttons are copied as read, not differenced.
	m_MouseDelta.lX = m_MouseState.lX - m_PrevMouseState.lX;
	m_MouseDelta.lY = m_MouseState.lY - m_PrevMouseState.lY;
	m_MouseDelta.lZ = m_MouseState.lZ - m_PrevMouseState.lZ;
	std::memcpy(m_MouseDelta.rgbButtons, m_MouseState.rgbButtons, sizeof m_MouseDelta.rgbButtons);
	m_iMouseRead = 1;
}

void CBrellInput::DrainKeys()
{
	// Skipped when GetKey already read the buffer this tick. Each press updates controllers: all
	// of them while the game is target and block 0 holds no key, only eCtrlFed ones otherwise; one
	// more update follows the last press.
	if (!m_iKeyRead) {
		auto all = [this] { return m_iKeyboardTarget == 1 && m_KeyBlocks[0].iKeysDown == 0; };
		while (GetKey(kDrainPriority) == 1)
			UpdateControllers(all());
		UpdateControllers(all());
	}
	m_iKeyRead = 0;
}

void CBrellInput::DispatchWindowKeys()
{
	const int32_t count = m_Receivers.GetSize();
	// Computed once, before the events: while the game is target or block 1 holds a key, only an
	// escape key-down reaches receivers.
	const bool toInterface = m_iKeyboardTarget == 0 && m_KeyBlocks[1].iKeysDown == 0;
	while (app.GetBufferedKeyboardEventsCount() > 0) {
		const base::SBufferedKeyboardInputEvent event = app.GetFirstKeyboardEvent();
		app.PopKeyboardEvent();
		// A focus event clears both blocks and m_KeyDown and updates every controller, so no key
		// stays held across the focus change.
		if (event.Type == base::KEYBOARD_EVENT_FOCUS) {
			m_KeyBlocks[0].Reset();
			m_KeyBlocks[1].Reset();
			std::memset(m_KeyDown, 0, sizeof m_KeyDown);
			UpdateControllers(true);
			continue;
		}
		if (event.Type == base::KEYBOARD_EVENT_KEYDOWN || event.Type == base::KEYBOARD_EVENT_KEYUP)
			m_KeyBlocks[0].Write(event.Value, event.Type == base::KEYBOARD_EVENT_KEYDOWN);
		if (!toInterface && !(event.Type == base::KEYBOARD_EVENT_KEYDOWN && event.Value == kVirtualKeyEscape))
			continue;
		// Receivers may remove receivers: the live size bounds the walk.
		for (int32_t i = 0; i < count && i < m_Receivers.GetSize(); ++i) {
			IBrellKeyboardReceiver* receiver = *m_Receivers.ElementAt(i);
			if (receiver && receiver->m_bEnabled)
				receiver->HandleKeyEvent(event.Type, event.Value);
		}
	}
}

void CBrellInput::UpdateControllers(bool all)
{
	base::TValArray<CBrellController*>& controllers = GetControllers();
	// Walked from the end; each controller is held while it updates.
	for (int32_t i = controllers.GetSize() - 1; i >= 0; --i) {
		if (i >= controllers.GetSize())
			continue;  // an update took controllers away
		CBrellController* controller = *controllers.ElementAt(i);
		if (!controller)
			continue;
		input::CHeldRef hold(controller);
		// all updates every controller, otherwise only those in eCtrlFed mode.
		if (all || controller->GetMode() == eCtrlFed)
			controller->Update();
	}
}

// --- Values ---

float CBrellInput::Contribution(CDX8InputEvent& event, bool immediate)
{
	float value = static_cast<float>(ReadAxisInternal(event.GetPhysicalAxis(), event.GetDirection()));
	const float rate = event.GetAttackRelease();
	// A positive rate moves the stored value toward the reading by rate x TCs per call: rate 2 and
	// TCs 10 give step 20, so from 0 toward 127 it reads 20, then 40.
	if (!immediate && rate > 0.0f) {
		const float step = rate * static_cast<float>(base::blGlobal.TCs);
		const float current = event.GetValue();
		const float next = current < value ? std::min(current + step, value) : std::max(current - step, value);
		event.SetValue(next);
		value = next;
	}
	value *= event.GetScaling();
	const float minimum = event.GetMinimum();
	// Dead zone: with minimum 10, 10 reads 0 and 11 reads 11.
	return value < -minimum || value > minimum ? value : 0.0f;
}

int CBrellInput::GetActionValue(const CDX8InputAction* a_pAction, bool immediate, bool joystickDisabled)
{
	if (!a_pAction) {
		input::ReportCheck("NULL != a_pAction");
		return 0;
	}
	float sum = 0.0f;
	const base::TValArray<CDX8InputEvent*>& events = a_pAction->GetEvents();
	for (int32_t i = 0; i < events.GetSize(); ++i) {
		CDX8InputEvent* pEvent = *events.ElementAt(i);
		if (!pEvent) {
			input::ReportCheck("NULL != pEvent");
			continue;
		}
		const int type = pEvent->GetType();
		// Joystick event types are left out while joysticks are disabled.
		if (joystickDisabled && type >= INPUTEVENT_JOYSTICK_BUTTON && type <= INPUTEVENT_JOYSTICK_POV)
			continue;
		sum += Contribution(*pEvent, immediate);
	}
	if (!(sum == sum))
		return 0;  // NaN scalings set by scripts
	// Clamped to +-kMaxValue before the cast to int.
	return static_cast<int>(std::clamp(sum, -static_cast<float>(kMaxValue), static_cast<float>(kMaxValue)));
}

int CBrellInput::GetAxisValue(const CDX8InputAxis* a_pAxis, bool immediate, bool joystickDisabled)
{
	if (!a_pAxis) {
		input::ReportCheck("NULL != a_pAxis");
		return 0;
	}
	int sum = 0;
	const base::TValArray<CDX8InputAction*>& actions = a_pAxis->GetActions();
	for (int32_t i = 0; i < actions.GetSize(); ++i)
		sum += GetActionValue(*actions.ElementAt(i), immediate, joystickDisabled);
	// Each action is already clamped, so the sum stays within the action count times kMaxValue
	// before its own clamp.
	return std::clamp(sum, -kMaxValue, kMaxValue);
}

bool CBrellInput::ActionHasDeviceFocus(const CDX8InputAction* a_pAction, uint32_t mask)
{
	if (!a_pAction) {
		input::ReportCheck("NULL != a_pAction");
		return false;
	}
	const base::TValArray<CDX8InputEvent*>& events = a_pAction->GetEvents();
	for (int32_t i = 0; i < events.GetSize(); ++i) {
		const CDX8InputEvent* pEvent = *events.ElementAt(i);
		if (!pEvent) {
			input::ReportCheck("NULL != pEvent");
			continue;
		}
		// The codes of no control name no device.
		const uint32_t code = pEvent->GetPhysicalAxis();
		if (code == kNoAxis || code == kNoControlCode || code == kMouseFactorCode)
			continue;
		// The top byte of a code is its device; the first event whose device has focus answers
		// true.
		if (HasDeviceFocus(code >> 24, mask))
			return true;
	}
	return false;
}

bool CBrellInput::AxisHasDeviceFocus(const CDX8InputAxis* a_pAxis, uint32_t mask)
{
	if (!a_pAxis) {
		input::ReportCheck("NULL != a_pAxis");
		return false;
	}
	const base::TValArray<CDX8InputAction*>& actions = a_pAxis->GetActions();
	for (int32_t i = 0; i < actions.GetSize(); ++i)
		if (const CDX8InputAction* action = *actions.ElementAt(i); action && ActionHasDeviceFocus(action, mask))
			return true;
	return false;
}

// --- Readings ---

int CBrellInput::ReadAxisInternal(uint32_t code, int direction)
{
	if (code == kNoAxis)
		return 0;
	if (code == kMouseFactorCode) {
		const double scaled = m_fMouseFactor * kMouseFactorScale;
		return std::isfinite(scaled) && std::fabs(scaled) < INT32_MAX ? static_cast<int>(scaled) : 0;
	}
	const uint32_t device = code >> 24;
	const uint32_t kind = (code >> 16) & 0xFF;
	const uint32_t offset = code & 0xFFFF;

	const uint8_t* record = nullptr;
	uint32_t size = 0;
	if (device == kKeyboardDevice) {
		if (!m_pKeyboard || !AcquireKeyboard("CBrellInput::ReadAxisInternal()"))
			return 0;
		m_pKeyboard->Poll();
		// Keyboard readings come from m_KeyDown, which GetKey and ApplyKey fill, not from the
		// device state.
		record = m_KeyDown;
		size = sizeof m_KeyDown;
	} else if (device == kMouseDevice || device == kUnswitchedMouseDevice) {
		if (!m_pMouse)
			return 0;
		ReadMouse();
		// kMouseDevice honours m_iMouseEnabled; kUnswitchedMouseDevice reads even when it is off.
		if (!m_iMouseRead || (device == kMouseDevice && !m_iMouseEnabled))
			return 0;
		record = reinterpret_cast<const uint8_t*>(&m_MouseDelta);
		size = sizeof m_MouseDelta;
	} else if (device >= kFirstJoystickDevice && device <= kLastJoystickDevice) {
		const int32_t index = static_cast<int32_t>(device - kFirstJoystickDevice);
		if (index >= m_Joysticks.GetSize())
			return 0;
		CDX8InputDeviceJoystick& joystick = *m_Joysticks.ElementAt(index);
		joystick.UpdateState();
		// An axis the stick lacks reads 0.
		if (kind == kClassAxis && !joystick.HasControl(static_cast<int32_t>(offset)))
			return 0;
		record = reinterpret_cast<const uint8_t*>(&joystick.GetCurrentState());
		size = sizeof(DIJOYSTATE2);
	} else {
		return 0;
	}

	// Every read stays inside the device's record.
	auto read32 = [&](uint32_t& out) {
		if (offset + sizeof out > size)
			return false;
		std::memcpy(&out, record + offset, sizeof out);
		return true;
	};
	uint32_t raw = 0;
	if (kind == kClassButton)
		return offset < size ? record[offset] : 0;
	if (!read32(raw))
		return 0;
	const int64_t value = static_cast<int32_t>(raw);
	// Worked: raw 40960 gives (40960 - 32768) / 256 = 32, then the direction applies.
	if (kind == kClassAxis)
		return Directed((value - kAxisCentre) / kAxisStep, direction);
	if (kind == kClassRelative)
		return Directed(value, direction);
	if (kind >= kClassHatUp && kind <= kClassHatLeft)
		return CDX8InputEventJoystickPOV::IsInPOVSector(static_cast<int>(kind - kClassHatUp), raw) ? kHatReading : 0;
	return 0;
}
