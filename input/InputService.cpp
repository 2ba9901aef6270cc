#include "input/InputService.h"

#include "base/Logging.h"
#include "base/String.h"
#include "engine/App.h"
#include "engine/Global.h"
#include "platform/os/Folder.h"
#include "platform/os/Os.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

using namespace dinput;

namespace {

constexpr uint16_t kVirtualKeyEscape = 27;
constexpr int kVirtualKeyControl = 0x11;
constexpr double kMouseFactorScale = 64.0;
constexpr int32_t kAxisCentre = 32768;
constexpr int32_t kAxisStep = 256;
constexpr int kHatReading = 127;
constexpr int kMaxFailureChars = 127;
constexpr const char* kEffectExtension = ".ffe";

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
	if (direction == CBrellInput::kDirectionNegative)
		v = v < 0 ? -v : 0;
	else if (direction == CBrellInput::kDirectionPositive)
		v = v > 0 ? v : 0;
	return static_cast<int>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

bool EndsWithNoCase(const std::string& text, const char* suffix)
{
	const size_t n = std::strlen(suffix);
	return text.size() > n && os::StrICmp(text.c_str() + text.size() - n, suffix) == 0;
}

}  // namespace

namespace input {

// A centred hat (all bits set) is in no sector.
bool IsInPOVSector(int direction, uint32_t value)
{
	switch (direction) {
	case 0: return value <= 4500 || (value >= 31500 && value <= 36000);
	case 1: return value >= 4500 && value <= 13500;
	case 2: return value >= 13500 && value <= 22500;
	case 3: return value >= 22500 && value <= 31500;
	default: return false;
	}
}

IBrellInput* CreateInputService() { return new (std::nothrow) CBrellInput(); }

}  // namespace input

IBrellKeyboardReceiver::~IBrellKeyboardReceiver() = default;
IBrellInput::~IBrellInput() = default;

// --- SKeyStateBlock ---

void SKeyStateBlock::Write(int key, bool down)
{
	if (key < 0 || key >= kKeys)
		return;
	if (bLocked && !Keys[key])
		return;  // a locked block only lets keys go up
	const uint8_t value = down ? 1 : 0;
	if (Keys[key] == value)
		return;
	Keys[key] = value;
	if (down)
		++iKeysDown;
	else if (iKeysDown > 0)
		--iKeysDown;
}

void SKeyStateBlock::Reset()
{
	for (int key = 0; key < kKeys; ++key)
		Write(key, false);
	iKeysDown = 0;
}

// --- Creation ---

CBrellInput::CBrellInput()
{
	for (uint32_t& mask : m_DeviceFocus)
		mask = 0xFFFFFFFFu;
	m_KeyBlocks[0].bLocked = true;
	m_Property.diph = {sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE};
	StartUp();
}

void CBrellInput::StartUp()
{
	SetWarningHandler(&WarnInput);
	IDirectInput8* directInput = nullptr;
	if (Failed(DirectInput8Create(base::osGlobal.hInstance, DIRECTINPUT_VERSION, &directInput, nullptr)) ||
	    !directInput) {
		os::MessageBox("Error", "Could not instantiate DirectX 8.1 Input!", os::MB_STYLE_OK);
		return;
	}
	m_pDirectInput = directInput;
	m_hWnd = base::osGlobal.hWnd;

	m_pDirectInput->EnumDevices(
	    DI8DEVCLASS_GAMECTRL,
	    [](const DIDEVICEINSTANCE* device, void* context) {
		    auto* self = static_cast<CBrellInput*>(context);
		    SCooperativeLevel level;
		    level.hWnd = self->m_hWnd;
		    level.bExclusive = 1;
		    CDX8InputDeviceJoystick& joystick = self->m_Joysticks.Add();
		    if (!joystick.Create(self->m_pDirectInput, device->guidInstance, level))
			    self->m_Joysticks.RemoveAt(self->m_Joysticks.GetSize() - 1);
		    return DIENUM_CONTINUE;
	    },
	    this, DIEDFL_ATTACHEDONLY);

	LoadEffectFiles();

	if ((m_pKeyboard = CreateSystemDevice(GUID_SysKeyboard, c_dfDIKeyboard))) {
		m_Property.dwData = kKeyBufferItems;
		m_pKeyboard->SetProperty(DIPROP_BUFFERSIZE, &m_Property.diph);
		m_pKeyboard->Acquire();
	}
	// The first reading acquires the mouse.
	if ((m_pMouse = CreateSystemDevice(GUID_SysMouse, c_dfDIMouse2))) {
		m_Property.dwData = DIPROPAXISMODE_ABS;
		m_pMouse->SetProperty(DIPROP_AXISMODE, &m_Property.diph);
	}
}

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
	if (last != '/' && last != '\\')
		folder += '\\';
	std::vector<os::SFolderItem> items;
	if (!os::ListFolder(folder.c_str(), items))
		return;
	for (const os::SFolderItem& item : items) {
		if (item.isFolder || !EndsWithNoCase(item.name, kEffectExtension))
			continue;
		base::CString path = folder;
		path += item.name.c_str();
		const std::string name = item.name.substr(0, item.name.rfind('.'));
		LoadEffect(path.c_str(), name.c_str());
	}
}

CBrellInput::~CBrellInput()
{
	// The controllers' references go first.
	for (int32_t i = 0; i < m_Controllers.GetSize(); ++i)
		if (IBrellController* controller = *m_Controllers.ElementAt(i))
			controller->Release();
	m_Controllers.RemoveAll();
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
	if (device >= static_cast<uint32_t>(kDevices))
		return;
	m_DeviceFocus[device] = replace ? mask : m_DeviceFocus[device] | mask;
}

bool CBrellInput::HasDeviceFocus(uint32_t device, uint32_t mask)
{
	return device < static_cast<uint32_t>(kDevices) && (m_DeviceFocus[device] & mask) != 0;
}

// The action maps and controllers of the controller manager: none yet.
void CBrellInput::SetMouseAxisModeForAll(int) {}
void CBrellInput::SetMouseSensitivityForAll(float) {}
void CBrellInput::EnableJoystickForAll(bool) {}
void CBrellInput::EnableForceFeedbackForAll(bool) {}
IBrellInputActionMap* CBrellInput::GetFirstActionMap() { return nullptr; }
IBrellInputActionMap* CBrellInput::GetNextActionMap() { return nullptr; }
void CBrellInput::FindEventConflicts(IBrellInputActionMap*, int32_t, int, int, IBrellInputEvent*,
                                     base::TValArray<SEventLocation>*)
{
}
void CBrellInput::SetEvent(IBrellInputActionMap*, int32_t, int, int, IBrellInputEvent*) {}
bool CBrellInput::LoadMapping(const char*) { return false; }
int CBrellInput::GetControllerCount() { return 0; }
IBrellController* CBrellInput::GetController(int) { return nullptr; }
IBrellController* CBrellInput::CreateController(const char*) { return nullptr; }
void CBrellInput::ReleaseController(IBrellController*) {}
bool CBrellInput::StartCapture(bool, bool, InputCaptureCallback, void*) { return false; }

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
	if (m_iKeyboardTarget == 1) {
		// The game's held keys are let go.
		std::memset(m_KeyDown, 0, sizeof m_KeyDown);
		UpdateControllers(true);
	} else {
		m_KeyBlocks[0].Write(kVirtualKeyControl, false);
	}
	m_KeyBlocks[m_iKeyboardTarget].bLocked = true;
	m_iKeyboardTarget = target;
	m_KeyBlocks[target].bLocked = false;
}

bool CBrellInput::IsKeyDown(int scanCode)
{
	return scanCode >= 0 && scanCode < SKeyStateBlock::kKeys && m_KeyDown[scanCode] == 0x80;
}

void CBrellInput::AddReceiver(IBrellKeyboardReceiver* receiver)
{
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
	for (int32_t i = m_Receivers.GetSize() - 1; i >= 0; --i)
		if (*m_Receivers.ElementAt(i) == receiver) {
			receiver->m_pOwner = nullptr;
			m_Receivers.RemoveAt(i);
			return;
		}
}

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
			for (int attempt = 1; code == DIERR_INPUTLOST && attempt < kMaxAcquireAttempts; ++attempt)
				code = m_pKeyboard->Acquire();
			if (Failed(code)) {
				snprintf(where, sizeof where, "CBrellInput::GetKey(prio:%d)", priority);
				LogKeyboardFailure(where, code);
			}
		}
		if (items == 0)
			return 0;
		if (m_LastKey.dwOfs >= static_cast<uint32_t>(SKeyStateBlock::kKeys))
			continue;
		const int key = static_cast<int>(m_LastKey.dwOfs);
		const bool pressed = (m_LastKey.dwData & 0x80) != 0;
		m_KeyBlocks[1].Write(key, pressed);
		m_KeyDown[key] = pressed && !m_KeyBlocks[1].bLocked ? 0x80 : 0;
		if (pressed)
			return 1;
	}
}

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
	while (GetKey(0) == 1) {
	}
	std::memset(m_KeyDown, 0, sizeof m_KeyDown);
	ReadAxisInternal(kClassButton << 16, kDirectionSigned);
}

// --- Force feedback ---

bool CBrellInput::LoadEffect(const char* path, const char* name)
{
	for (int32_t i = 0; i < m_Joysticks.GetSize(); ++i)
		m_Joysticks.ElementAt(i)->LoadEffect(name, path);
	return true;
}

CDX8InputMultiEffect* CBrellInput::PlayEffect(const char* name, int iterations, int joystick)
{
	if (joystick < 0 || joystick >= m_Joysticks.GetSize())
		return nullptr;
	CDX8InputMultiEffect* effect = m_Joysticks.ElementAt(joystick)->FindEffect(name);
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
	if (m_uLastUpdate == 0) {
		m_uLastUpdate = timeMs;
		return;
	}
	if (static_cast<int32_t>(m_uLastUpdate) > static_cast<int32_t>(timeMs)) {
		m_uLastUpdate = 0;
		return;
	}
	const uint32_t elapsed = timeMs - m_uLastUpdate;
	m_uLastUpdate = timeMs;

	if (m_pMouse && m_iMouseRead)
		m_PrevMouseState = m_MouseState;
	m_iMouseRead = 0;
	if (m_pMouse && elapsed != 0)
		ReadMouse();

	if (!m_pKeyboard)
		return;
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
	if (m_iMouseRead)
		return;
	if (Failed(m_pMouse->Acquire()))
		return;  // tried again at the next reading
	m_pMouse->Poll();
	m_pMouse->GetDeviceState(sizeof m_MouseState, &m_MouseState);
	m_MouseDelta.lX = m_MouseState.lX - m_PrevMouseState.lX;
	m_MouseDelta.lY = m_MouseState.lY - m_PrevMouseState.lY;
	m_MouseDelta.lZ = m_MouseState.lZ - m_PrevMouseState.lZ;
	std::memcpy(m_MouseDelta.rgbButtons, m_MouseState.rgbButtons, sizeof m_MouseDelta.rgbButtons);
	m_iMouseRead = 1;
}

void CBrellInput::DrainKeys()
{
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
	const bool toInterface = m_iKeyboardTarget == 0 && m_KeyBlocks[1].iKeysDown == 0;
	while (app.GetBufferedKeyboardEventsCount() > 0) {
		const base::SBufferedKeyboardInputEvent event = app.GetFirstKeyboardEvent();
		app.PopKeyboardEvent();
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
	for (int32_t i = m_Controllers.GetSize() - 1; i >= 0; --i) {
		if (i >= m_Controllers.GetSize())
			continue;  // an update took controllers away
		IBrellController* controller = *m_Controllers.ElementAt(i);
		if (controller && (all || controller->GetMode() == eCtrlFed))
			controller->Update();
	}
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
		record = m_KeyDown;
		size = sizeof m_KeyDown;
	} else if (device == kMouseDevice || device == kUnswitchedMouseDevice) {
		if (!m_pMouse)
			return 0;
		ReadMouse();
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
	if (kind == kClassAxis)
		return Directed((value - kAxisCentre) / kAxisStep, direction);
	if (kind == kClassRelative)
		return Directed(value, direction);
	if (kind >= kClassHatUp && kind <= kClassHatLeft)
		return input::IsInPOVSector(static_cast<int>(kind - kClassHatUp), raw) ? kHatReading : 0;
	return 0;
}
