// One device of the device layer (CDX8InputDevice) and the one concrete kind,
// a game controller with its state records, its controls and its
// force-feedback effects (CDX8InputDeviceJoystick). The keyboard and the mouse
// are driven by the input service directly. Every device-layer failure
// becomes one log line (LogError); misuse of an empty device is reported
// through the engine assertion. Main thread only.
#pragma once

#include "base/ValArray.h"
#include "input/DIHandle.h"
#include "input/InputEffect.h"
#include "input/InputTable.h"
#include "platform/input/DirectInput.h"

#include <cstdint>

// SetCooperativeLevel's choice.
struct SCooperativeLevel
{
	void* hWnd = nullptr;
	uint32_t bForeground : 1;  // clear: background
	uint32_t bExclusive : 1;   // clear: non-exclusive
	uint32_t bNoWindowsKey : 1;
	uint32_t uRest : 29;

	SCooperativeLevel() : bForeground(0), bExclusive(0), bNoWindowsKey(0), uRest(0) {}
};

// GetCapabilities' record; the caller's higher flag bits stay as they were.
struct SDeviceCaps
{
	uint32_t bAlias : 1;
	uint32_t bAttached : 1;
	uint32_t bDeadBand : 1;
	uint32_t bEmulated : 1;
	uint32_t bForceFeedback : 1;
	uint32_t bFFFade : 1;
	uint32_t bFFAttack : 1;
	uint32_t bHidden : 1;
	uint32_t bPhantom : 1;
	uint32_t bPolledDataFormat : 1;
	uint32_t bPolledDevice : 1;
	uint32_t bPosNegCoefficients : 1;
	uint32_t bPosNegSaturation : 1;
	uint32_t bSaturation : 1;
	uint32_t bStartDelay : 1;
	uint32_t uRest : 17;
	uint32_t uAxes;
	uint32_t uButtons;
	uint32_t uPOVs;
	uint32_t uFFSamplePeriod;
	uint32_t uFFMinTimeResolution;
	uint32_t uFirmwareRevision;
	uint32_t uHardwareRevision;
	uint32_t uFFDriverVersion;
};

enum EInputDeviceProperty : int32_t
{
	EInputDeviceProperty_AppData = 0,
	EInputDeviceProperty_AutoCenter = 1,
	EInputDeviceProperty_AxisMode = 2,
	EInputDeviceProperty_BufferSize = 3,
	EInputDeviceProperty_Calibration = 4,
	EInputDeviceProperty_CalibrationMode = 5,
	EInputDeviceProperty_CPoints = 6,
	EInputDeviceProperty_DeadZone = 7,
	EInputDeviceProperty_FFGain = 8,
	EInputDeviceProperty_InstanceName = 9,
	EInputDeviceProperty_ProductName = 10,
	EInputDeviceProperty_Range = 11,
	EInputDeviceProperty_Saturation = 12,
};

class CDX8InputDevice
{
public:
	CDX8InputDevice() = default;
	// A device is never copied: a copy's end would unacquire the device the
	// original still uses. Moving hands the device on.
	CDX8InputDevice(const CDX8InputDevice&) = delete;
	CDX8InputDevice& operator=(const CDX8InputDevice&) = delete;
	CDX8InputDevice(CDX8InputDevice&&) = default;
	CDX8InputDevice& operator=(CDX8InputDevice&&) = default;

	virtual int GetType() = 0;
	virtual bool OnCreate() = 0;
	virtual bool SetDataFormat() = 0;
	virtual bool IsValid() const { return static_cast<bool>(m_Device); }
	virtual bool Create(dinput::IDirectInput8* a_pDirectInput8, const dinput::GUID& instance,
	                    const SCooperativeLevel& level);
	// Unacquires and lets the device go.
	virtual void ReleaseDevice();
	virtual ~CDX8InputDevice();

	bool GetCapabilities(SDeviceCaps* caps);
	bool SetProperty(EInputDeviceProperty property, uint32_t value);
	bool SetCooperativeLevel(const SCooperativeLevel& level);
	bool Acquire();
	bool Poll();
	bool Unacquire();
	dinput::IDirectInputDevice8* GetDevice() const { return m_Device.Get(); }

	// One INFO line: "context -> text of the code"; nothing when another
	// program has the device.
	static void LogError(const char* context, dinput::HRESULT code);

protected:
	void ReleaseBase();

private:
	input::TDIHandle<dinput::IDirectInputDevice8> m_Device;
};

class CDX8InputDeviceJoystick : public CDX8InputDevice
{
public:
	static constexpr int kDeviceClass = 2;
	// Properties set at creation.
	static constexpr uint32_t kBufferItems = 100;
	static constexpr uint32_t kDeadZone = 1000;
	static constexpr uint32_t kSaturation = 9000;

	CDX8InputDeviceJoystick();
	CDX8InputDeviceJoystick(CDX8InputDeviceJoystick&& other) noexcept;
	CDX8InputDeviceJoystick& operator=(CDX8InputDeviceJoystick&& other) noexcept;
	~CDX8InputDeviceJoystick() override;

	int GetType() override { return kDeviceClass; }
	bool OnCreate() override;
	bool SetDataFormat() override;
	void ReleaseDevice() override;
	// Polls, keeps the current state as the previous one and reads anew.
	virtual bool UpdateState();

	int GetButtonCount();
	bool IsButtonDown(int a_iButton);
	// Whether the device reported a control at this offset of the record.
	bool HasControl(int32_t offset) const;
	const dinput::DIJOYSTATE2& GetCurrentState() const { return m_Current; }
	const dinput::DIJOYSTATE2& GetPreviousState() const { return m_Previous; }
	const base::TValArray<int32_t>& GetControls() const { return m_Controls; }

	CDX8InputMultiEffect* FindEffect(const char* name);
	bool LoadEffect(const char* name, const char* path);

private:
	static int OnObject(const dinput::DIDEVICEOBJECTINSTANCE* object, void* context);

	// Entries hold their multi-effect in place; moving a joystick moves the table.
	input::TNameTable<CDX8InputMultiEffect>* m_pEffects;
	dinput::DIJOYSTATE2 m_Current{};
	dinput::DIJOYSTATE2 m_Previous{};
	base::TValArray<int32_t> m_Controls;
};
