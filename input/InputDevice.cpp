/*
 * Wraps a DirectInput 8 device behind a held pointer. Create releases any earlier device, creates
 * the new one, sets its cooperative level and data format, lets the derived class finish in
 * OnCreate and acquires it. Failed device calls are logged at info level through LogError, while
 * calls on an invalid instance are reported through BrellAssert. The joystick class reads the
 * DIJOYSTATE2 layout: OnCreate sets its properties and lists the controls it finds as state
 * offsets, and UpdateState polls and keeps the current and previous state. Force-feedback effects
 * live in a table by name, which ReleaseDevice empties.
 */
#include "input/InputDevice.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <cstring>
#include <utility>

using namespace dinput;

namespace {

// Both report through BrellAssert with the same first argument: ReportInputCheck wraps the failed
// condition in an assertion message, and Invalid passes its text as it is.
void ReportInputCheck(const char* text) { base::BrellAssert(1, "Assertion failed: '%s'.", text); }
void Invalid(const char* text) { base::BrellAssert(1, "%s", text); }

// The device-layer property of each EInputDeviceProperty, in its order.
const EProperty kProperties[] = {
	DIPROP_APPDATA,  DIPROP_AUTOCENTER, DIPROP_AXISMODE,     DIPROP_BUFFERSIZE,  DIPROP_CALIBRATION,
	DIPROP_CALIBRATIONMODE, DIPROP_CPOINTS, DIPROP_DEADZONE, DIPROP_FFGAIN, DIPROP_INSTANCENAME,
	DIPROP_PRODUCTNAME, DIPROP_RANGE, DIPROP_SATURATION,
};
// Thirteen entries indexed by EInputDeviceProperty, so their order must follow the enumeration;
// SetProperty refuses any value outside 0 to 12.
constexpr int kPropertyCount = static_cast<int>(sizeof kProperties / sizeof kProperties[0]);

}  // namespace

// --- CDX8InputDevice ---

CDX8InputDevice::~CDX8InputDevice() { ReleaseBase(); }

void CDX8InputDevice::LogError(const char* context, HRESULT code)
{
	// Codes without a case keep the default text. All codes except the early return are logged
	// with the caller's context, e.g. "CDX8InputDevice::Poll -> [DIERR_NOTACQUIRED] ...".
	const char* text = "Unkown error";
	switch (code) {
	case DIERR_OTHERAPPHASPRIO: return;  // another program has the device: not a fault
	case DI_BUFFEROVERFLOW: text = "[DI_BUFFEROVERFLOW] The device buffer overflowed and some input was lost."; break;
	case DI_WRITEPROTECT: text = "[DI_WRITEPROTECT] No error"; break;
	case E_PENDING: text = "[E_PENDING] Data is not yet available"; break;
	case DIERR_NOINTERFACE: text = "[DIERR_NOINTERFACE] The object does not support the specified interface"; break;
	case DIERR_DEVICENOTREG:
		text = "[DIERR_DEVICENOTREG] The device or device instance is not registered with DirectInput.";
		break;
	case DIERR_NOTBUFFERED: text = "[DIERR_NOTBUFFERED] The device is not buffered."; break;
	case DIERR_MAPFILEFAIL:
		text = "[DIERR_MAPFILEFAIL] An error has occurred either reading the vendor-supplied action-mapping file for "
		       "the device or reading or writing the user configuration mapping file for the device.";
		break;
	case DIERR_NOTACQUIRED:
		text = "[DIERR_NOTACQUIRED] The operation cannot be performed unless the device is acquired";
		break;
	case DIERR_OUTOFMEMORY:
		text = "[DIERR_OUTOFMEMORY] The DirectInput subsystem could not allocate sufficient memory to complete the call";
		break;
	case DIERR_NOTINITIALIZED: text = "[DIERR_NOTINITIALIZED] The device has not been initialized"; break;
	case DIERR_INPUTLOST:
		text = "[DIERR_INPUTLOST] Some input was lost. Use Device_SetProperty( EInputDeviceProperty_BufferSize, iSize "
		       ") to increase the buffer's size.";
		break;
	case DIERR_INVALIDPARAM:
		text = "[DIERR_INVALIDPARAM] An invalid parameter was passed to the returning function, or the object was not "
		       "in a state that permitted the function to be called.";
		break;
	default: break;
	}
	logging.Log(base::LOG_INFO, "%s -> %s", context, text);
}

bool CDX8InputDevice::Create(IDirectInput8* a_pDirectInput8, const GUID& instance, const SCooperativeLevel& level)
{
	if (!a_pDirectInput8) {
		Invalid("CDX8InputDevice::Create -> Invalid parameter (a_pDirectInput8 == NULL)!");
		return false;
	}
	// This call is virtual, so a joystick also drops its controls, effects and saved states before
	// the new device replaces the old one.
	ReleaseDevice();
	IDirectInputDevice8* device = nullptr;
	const HRESULT code = a_pDirectInput8->CreateDevice(instance, &device, nullptr);
	// The result is adopted before it is checked, so whatever CreateDevice returned is held, and
	// later released, even on failure.
	m_Device.Adopt(device);
	if (Failed(code)) {
		LogError("CDX8InputDevice::Create", code);
		return false;
	}
	// The steps run in this order: cooperative level, data format, OnCreate, acquisition. The
	// first failure stops Create, and the created device stays held.
	if (!SetCooperativeLevel(level)) {
		logging.Log(base::LOG_INFO, "CDX8InputDevice::Create -> Could not set cooperative level.");
		return false;
	}
	if (!SetDataFormat()) {
		logging.Log(base::LOG_INFO, "CDX8InputDevice::Create -> Could not set device's data format.");
		return false;
	}
	if (!OnCreate()) {
		logging.Log(base::LOG_INFO, "CDX8InputDevice::OnCreate -> Could not create derived instance.");
		return false;
	}
	// The acquisition's result is not checked: Create returns true even when the device cannot be
	// acquired yet, and Poll acquires it again later.
	Acquire();
	return true;
}

void CDX8InputDevice::ReleaseDevice() { ReleaseBase(); }

void CDX8InputDevice::ReleaseBase()
{
	// The device is unacquired before its reference is dropped.
	if (m_Device)
		m_Device->Unacquire();
	m_Device.Adopt(nullptr);
}

bool CDX8InputDevice::Acquire()
{
	if (!IsValid()) {
		Invalid("CDX8InputDevice::Acquire -> Instance is invalid!");
		return false;
	}
	// The format again before every acquisition.
	if (!SetDataFormat()) {
		logging.Log(base::LOG_INFO, "CDX8InputDevice::Acquire -> Could not set data format.");
		return false;
	}
	const HRESULT code = m_Device->Acquire();
	if (Failed(code)) {
		LogError("CDX8InputDevice::Acquire", code);
		return false;
	}
	return true;
}

bool CDX8InputDevice::Poll()
{
	if (!IsValid()) {
		Invalid("CDX8InputDevice::Poll -> Instance is invalid!");
		return false;
	}
	const HRESULT code = m_Device->Poll();
	// Any success code counts, so a device that needs no polling also returns true.
	if (Succeeded(code))
		return true;
	// Acquired again now, so that the next poll works.
	if (code == DIERR_NOTACQUIRED)
		Acquire();
	// The failure is still logged and returned for this call.
	LogError("CDX8InputDevice::Poll", code);
	return false;
}

// Returns false for an invalid instance without any report, unlike the other methods.
bool CDX8InputDevice::Unacquire() { return IsValid() && Succeeded(m_Device->Unacquire()); }

bool CDX8InputDevice::SetCooperativeLevel(const SCooperativeLevel& level)
{
	if (!IsValid()) {
		Invalid("CDX8InputDevice::SetCooperativeLevel -> Instance is invalid!");
		return false;
	}
	// Foreground or background, and exclusive or non-exclusive, each take one flag of a pair, and
	// the Windows-key flag is added only when asked for. A foreground, non-exclusive level without
	// the Windows key gives DISCL_FOREGROUND | DISCL_NONEXCLUSIVE | DISCL_NOWINKEY.
	const uint32_t flags = (level.bForeground ? DISCL_FOREGROUND : DISCL_BACKGROUND) |
	                       (level.bExclusive ? DISCL_EXCLUSIVE : DISCL_NONEXCLUSIVE) |
	                       (level.bNoWindowsKey ? DISCL_NOWINKEY : 0);
	const HRESULT code = m_Device->SetCooperativeLevel(level.hWnd, flags);
	if (Failed(code)) {
		LogError("CDX8InputDevice::SetCooperativeLevel", code);
		return false;
	}
	return true;
}

bool CDX8InputDevice::SetProperty(EInputDeviceProperty property, uint32_t value)
{
	if (!IsValid()) {
		Invalid("CDX8InputDevice::SetProperty -> Instance is invalid!");
		return false;
	}
	// A value outside the table is logged rather than asserted.
	if (property < 0 || property >= kPropertyCount) {
		logging.Log(base::LOG_INFO,
		            "CDX8InputDevice::SetProperty -> Encountered invalid value for enumeration 'EInputDeviceProperty'.");
		return false;
	}
	// The header gives the record's size, its header size, object 0 and DIPH_DEVICE, so the value
	// applies to the whole device rather than to one control.
	DIPROPDWORD record{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, value};
	const HRESULT code = m_Device->SetProperty(kProperties[property], &record.diph);
	if (Failed(code)) {
		LogError("CDX8InputDevice::SetProperty", code);
		return false;
	}
	return true;
}

bool CDX8InputDevice::GetCapabilities(SDeviceCaps* caps)
{
	if (!IsValid()) {
		Invalid("CDX8InputDevice::GetCapabilities-> Instance is invalid!");
		return false;
	}
	// dwSize must be set before the call, as DirectInput requires for its size-stamped records.
	DIDEVCAPS record{};
	record.dwSize = sizeof record;
	const HRESULT code = m_Device->GetCapabilities(&record);
	if (Failed(code)) {
		LogError("CDX8InputDevice::GetCapabilities", code);
		return false;
	}
	// A null caps only checks that the query succeeds.
	if (!caps)
		return true;
	// Each DIDC flag bit becomes one bool; the counts and revisions are copied as they are.
	const uint32_t f = record.dwFlags;
	caps->bAlias = (f & DIDC_ALIAS) != 0;
	caps->bAttached = (f & DIDC_ATTACHED) != 0;
	caps->bDeadBand = (f & DIDC_DEADBAND) != 0;
	caps->bEmulated = (f & DIDC_EMULATED) != 0;
	caps->bForceFeedback = (f & DIDC_FORCEFEEDBACK) != 0;
	caps->bFFFade = (f & DIDC_FFFADE) != 0;
	caps->bFFAttack = (f & DIDC_FFATTACK) != 0;
	caps->bHidden = (f & DIDC_HIDDEN) != 0;
	caps->bPhantom = (f & DIDC_PHANTOM) != 0;
	caps->bPolledDataFormat = (f & DIDC_POLLEDDATAFORMAT) != 0;
	caps->bPolledDevice = (f & DIDC_POLLEDDEVICE) != 0;
	caps->bPosNegCoefficients = (f & DIDC_POSNEGCOEFFICIENTS) != 0;
	caps->bPosNegSaturation = (f & DIDC_POSNEGSATURATION) != 0;
	caps->bSaturation = (f & DIDC_SATURATION) != 0;
	caps->bStartDelay = (f & DIDC_STARTDELAY) != 0;
	caps->uAxes = record.dwAxes;
	caps->uButtons = record.dwButtons;
	caps->uPOVs = record.dwPOVs;
	caps->uFFSamplePeriod = record.dwFFSamplePeriod;
	caps->uFFMinTimeResolution = record.dwFFMinTimeResolution;
	caps->uFirmwareRevision = record.dwFirmwareRevision;
	caps->uHardwareRevision = record.dwHardwareRevision;
	caps->uFFDriverVersion = record.dwFFDriverVersion;
	return true;
}

// --- CDX8InputDeviceJoystick ---

CDX8InputDeviceJoystick::CDX8InputDeviceJoystick() : m_pEffects(new input::TNameTable<CDX8InputMultiEffect>()) {}

// The effects table moves by pointer and the source is left null, so only one object deletes it;
// the control list is copied and then emptied in the source.
CDX8InputDeviceJoystick::CDX8InputDeviceJoystick(CDX8InputDeviceJoystick&& other) noexcept
    : CDX8InputDevice(std::move(other)),
      m_pEffects(std::exchange(other.m_pEffects, nullptr)),
      m_Current(other.m_Current),
      m_Previous(other.m_Previous),
      m_Controls(other.m_Controls)
{
	other.m_Controls.RemoveAll();
}

CDX8InputDeviceJoystick& CDX8InputDeviceJoystick::operator=(CDX8InputDeviceJoystick&& other) noexcept
{
	if (&other == this)
		return *this;
	// This object's own device and effects table are released before the source's are taken over.
	ReleaseDevice();
	delete m_pEffects;
	CDX8InputDevice::operator=(std::move(other));
	m_pEffects = std::exchange(other.m_pEffects, nullptr);
	m_Current = other.m_Current;
	m_Previous = other.m_Previous;
	m_Controls = other.m_Controls;
	other.m_Controls.RemoveAll();
	return *this;
}

CDX8InputDeviceJoystick::~CDX8InputDeviceJoystick()
{
	m_Controls.RemoveAll();
	// The effects table is deleted before the device reference is dropped.
	delete m_pEffects;
	m_pEffects = nullptr;
	ReleaseBase();
}

bool CDX8InputDeviceJoystick::SetDataFormat()
{
	if (!IsValid()) {
		ReportInputCheck("this->IsValid()");
		return false;
	}
	// The format fixes the record layout that UpdateState reads into m_Current with sizeof
	// m_Current, so the two must agree.
	const HRESULT code = GetDevice()->SetDataFormat(&c_dfDIJoystick2);
	if (Failed(code)) {
		LogError("CDX8InputDeviceJoystick::SetDataFormat", code);
		return false;
	}
	return true;
}

bool CDX8InputDeviceJoystick::OnCreate()
{
	if (!IsValid()) {
		ReportInputCheck("this->IsValid()");
		return false;
	}
	// The result of each property call is ignored, so a device that refuses one is still created.
	// Axes are read as absolute, calibrated values with the class's dead zone and saturation.
	SetProperty(EInputDeviceProperty_BufferSize, kBufferItems);
	SetProperty(EInputDeviceProperty_AxisMode, DIPROPAXISMODE_ABS);
	SetProperty(EInputDeviceProperty_CalibrationMode, DIPROPCALIBRATIONMODE_COOKED);
	SetProperty(EInputDeviceProperty_DeadZone, kDeadZone);
	SetProperty(EInputDeviceProperty_Saturation, kSaturation);
	SetProperty(EInputDeviceProperty_AutoCenter, DIPROPAUTOCENTER_ON);
	// EnumObjects calls OnObject once per object with this instance as context, which fills
	// m_Controls.
	GetDevice()->EnumObjects(&OnObject, this, DIDFT_ALL);
	return true;
}

int CDX8InputDeviceJoystick::OnObject(const DIDEVICEOBJECTINSTANCE* object, void* context)
{
	auto* self = static_cast<CDX8InputDeviceJoystick*>(context);
	// Every object returns DIENUM_CONTINUE, even a null object or context, so the enumeration
	// always runs to the end.
	if (!object || !self)
		return DIENUM_CONTINUE;
	const GUID& type = object->guidType;
	const int32_t instance = static_cast<int32_t>(DIDFT_GETINSTANCE(object->dwType));
	// The six axes are the leading LONG fields of DIJOYSTATE2, so axis i sits at offset 4 * i: X
	// gives 0 and Rz (i = 5) gives 20.
	const GUID* const axes[kJoystickAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,
	                                          &GUID_RxAxis, &GUID_RyAxis, &GUID_RzAxis};
	for (int i = 0; i < kJoystickAxes; ++i)
		if (type == *axes[i]) {
			self->m_Controls.Add() = 4 * i;
			return DIENUM_CONTINUE;
		}
	if (type == GUID_Slider) {
		// The first slider found takes slider 0's offset and the next takes slider 1's, chosen by
		// checking whether slider 0 is already listed.
		self->m_Controls.Add() = self->HasControl(DIJOFS_SLIDER(0)) ? DIJOFS_SLIDER(1) : DIJOFS_SLIDER(0);
	} else if (type == GUID_POV) {
		// Hats past the record's four would land among the buttons.
		if (instance < kJoystickHats)
			self->m_Controls.Add() = static_cast<int32_t>(DIJOFS_POV(instance));
	} else if (type == GUID_Button) {
		// Buttons numbered kJoystickButtons or higher are not listed.
		if (instance < kJoystickButtons)
			self->m_Controls.Add() = static_cast<int32_t>(DIJOFS_BUTTON(instance));
	}
	return DIENUM_CONTINUE;
}

bool CDX8InputDeviceJoystick::HasControl(int32_t offset) const
{
	// A linear search over the list built by OnObject.
	for (int32_t i = m_Controls.GetSize() - 1; i >= 0; --i)
		if (*m_Controls.ElementAt(i) == offset)
			return true;
	return false;
}

bool CDX8InputDeviceJoystick::UpdateState()
{
	if (!IsValid()) {
		ReportInputCheck("this->IsValid()");
		return false;
	}
	if (!Poll())
		return false;
	// The previous state is saved just before the read, so comparing the two gives the change
	// since the last update.
	m_Previous = m_Current;
	const HRESULT code = GetDevice()->GetDeviceState(sizeof m_Current, &m_Current);
	if (Failed(code)) {
		LogError("CDX8InputDeviceJoystick::UpdateState", code);
		return false;
	}
	return true;
}

int CDX8InputDeviceJoystick::GetButtonCount()
{
	// The capabilities are queried on each call, and a failed query gives 0 buttons.
	SDeviceCaps caps{};
	return GetCapabilities(&caps) ? static_cast<int>(caps.uButtons) : 0;
}

bool CDX8InputDeviceJoystick::IsButtonDown(int a_iButton)
{
	if (a_iButton < 0) {
		ReportInputCheck("a_iButton >= 0");
		return false;
	}
	// Each call queries the capabilities again through GetButtonCount.
	if (a_iButton >= GetButtonCount()) {
		ReportInputCheck("a_iButton < this->GetButtonCount()");
		return false;
	}
	// Buttons the device reports beyond the record's array read as up; the high bit of a button
	// byte marks it as pressed.
	return a_iButton < kJoystickButtons && (m_Current.rgbButtons[a_iButton] & 0x80) != 0;
}

void CDX8InputDeviceJoystick::ReleaseDevice()
{
	// Effects are cleared before the device reference is dropped, and both states are zeroed so
	// that a new device starts from no input.
	if (m_pEffects)
		m_pEffects->Clear();
	m_Controls.RemoveAll();
	ReleaseBase();
	std::memset(&m_Current, 0, sizeof m_Current);
	std::memset(&m_Previous, 0, sizeof m_Previous);
}

CDX8InputMultiEffect* CDX8InputDeviceJoystick::FindEffect(const char* name)
{
	// Null for a null name, or when the table has been moved away.
	return m_pEffects && name ? m_pEffects->Find(name) : nullptr;
}

bool CDX8InputDeviceJoystick::LoadEffect(const char* name, const char* path)
{
	if (!IsValid() || !m_pEffects) {
		ReportInputCheck("this->IsValid()");
		return false;
	}
	// A null name, or one already loaded, is refused without a report.
	if (!name || m_pEffects->Find(name))
		return false;
	// The entry is added before loading and removed when loading fails, so the same name can be
	// loaded again later.
	if (!m_pEffects->Add(name).Load(GetDevice(), path, name)) {
		m_pEffects->Remove(name);
		return false;
	}
	return true;
}
