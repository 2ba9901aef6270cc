// CBrellInput, the input service behind IBrellInput: the DirectInput object,
// the keyboard, the mouse, the game controllers, the two key-state blocks,
// the typed-key receivers, the controller manager with the action maps and
// the controllers it drives, and the capture of an input for rebinding. The
// reader of physical axis codes (ReadAxisInternal) is what controllers read
// through.
#pragma once

#include "base/ValArray.h"
#include "input/BrellController.h"
#include "input/BrellInput.h"
#include "input/ControllerManager.h"
#include "input/InputDevice.h"
#include "platform/input/DirectInput.h"

#include <cstdint>

// Keys held on one side of the keyboard: block 0 takes the window's messages
// (virtual-key codes), block 1 the DirectInput keys (scan codes). A locked
// block only lets keys go up.
struct SKeyStateBlock
{
	static constexpr int kKeys = 256;

	bool bLocked = false;
	int32_t iKeysDown = 0;
	uint8_t Keys[kKeys] = {};

	void Write(int key, bool down);
	// Releases every key; the lock stays as it was.
	void Reset();
};

class CBrellInput : public IBrellInput
{
public:
	// Physical axis codes: device in bits 24..31, class in 16..23, byte offset
	// in 0..15.
	static constexpr uint32_t kNoAxis = 0;
	static constexpr uint32_t kMouseFactorCode = 0xFF000003u;
	static constexpr uint32_t kNoControlCode = 0x77777777u;
	static constexpr uint32_t kKeyboardDevice = 0;
	static constexpr uint32_t kMouseDevice = 1;
	static constexpr uint32_t kFirstJoystickDevice = 2;
	static constexpr uint32_t kLastJoystickDevice = 31;
	static constexpr uint32_t kUnswitchedMouseDevice = 0xFE;  // the mouse whatever EnableMouse says
	static constexpr uint32_t kClassAxis = 1;
	static constexpr uint32_t kClassButton = 2;
	static constexpr uint32_t kClassRelative = 3;
	static constexpr uint32_t kClassHatUp = 0x10;  // ... 0x13 left
	static constexpr uint32_t kClassHatLeft = 0x13;
	static constexpr int kDirectionNegative = 0;
	static constexpr int kDirectionPositive = 1;
	static constexpr int kDirectionSigned = 2;
	static constexpr int kDevices = 256;
	static constexpr uint32_t kKeyBufferItems = 100;
	static constexpr int kDrainPriority = 100000;
	// Acquisitions tried while the device answers that input was lost.
	static constexpr int kMaxAcquireAttempts = 16;
	// Changes the capture takes for a move: of the wheel, of a stick.
	static constexpr int32_t kCaptureWheelChange = 100;
	static constexpr int32_t kCaptureAxisChange = 1000;
	static constexpr int kMaxValue = 127;  // of actions and axes
	static constexpr const char* kEffectsFolder = "$0\\Data\\Input\\Effects\\";

	CBrellInput();
	~CBrellInput() override;

	bool IsInputEnabled() override { return m_bInputEnabled; }
	int GetKeyboardTarget() override { return m_iKeyboardTarget; }
	int GetKey(int priority) override;
	void EnableInput(bool enable) override { m_bInputEnabled = enable; }
	void EnableMouse(int enable) override { m_iMouseEnabled = enable; }
	void SetDeviceFocus(uint32_t device, uint32_t mask, bool replace) override;
	void SetMouseFactor(float factor) override { m_fMouseFactor = factor; }
	void SetKeyboardTarget(int target) override;
	void SetMouseAxisModeForAll(int mode) override;
	void SetMouseSensitivityForAll(float sensitivity) override;
	void EnableJoystickForAll(bool enable) override;
	void EnableForceFeedbackForAll(bool enable) override;
	bool IsKeyDown(int scanCode) override;
	bool HasDeviceFocus(uint32_t device, uint32_t mask) override;
	IBrellInputActionMap* GetFirstActionMap() override;
	IBrellInputActionMap* GetNextActionMap() override;
	void FindEventConflicts(IBrellInputActionMap* map, int32_t axis, int action, int event, IBrellInputEvent* candidate,
	                        base::TValArray<SEventLocation>* conflicts) override;
	void SetEvent(IBrellInputActionMap* map, int32_t axis, int action, int event, IBrellInputEvent* value) override;
	bool LoadMapping(const char* fileName) override;
	bool LoadEffect(const char* path, const char* name) override;
	CDX8InputMultiEffect* PlayEffect(const char* name, int iterations, int joystick) override;
	void StopEffect(CDX8InputMultiEffect* effect) override;
	void SetEffectAmplitude(CDX8InputMultiEffect* effect, float amplitude) override;
	void AddReceiver(IBrellKeyboardReceiver* receiver) override;
	void RemoveReceiver(IBrellKeyboardReceiver* receiver) override;
	int GetControllerCount() override;
	IBrellController* GetController(int index) override;
	IBrellController* CreateController(const char* name) override;
	void ReleaseController(IBrellController* controller) override;
	void Update(uint32_t timeMs) override;
	void Flush(int unused) override;
	bool StartCapture(bool on, bool axesOnly, InputCaptureCallback callback, void* context) override;

	// The reading of one physical input; direction 0 the negative half as a
	// positive number, 1 the positive half, 2 signed.
	int ReadAxisInternal(uint32_t code, int direction);
	// Updates the controllers from the last to the first: all of them, or
	// only those in mode eCtrlFed. Each holds a reference while it updates;
	// its listeners may change the list.
	void UpdateControllers(bool all);
	// The value of an action or an axis, -127..127: the sum of the events'
	// contributions (smoothed unless immediate; joystick kinds left out when
	// disabled), clamped.
	int GetActionValue(const CDX8InputAction* a_pAction, bool immediate, bool joystickDisabled);
	int GetAxisValue(const CDX8InputAxis* a_pAxis, bool immediate, bool joystickDisabled);
	// Whether an event reads a device whose focus mask shares a bit with the
	// mask; events of no device ("None", the mouse factor) do not count.
	bool ActionHasDeviceFocus(const CDX8InputAction* a_pAction, uint32_t mask);
	bool AxisHasDeviceFocus(const CDX8InputAxis* a_pAxis, uint32_t mask);

	// What the service drives and owns (the controller list holds a
	// reference to each).
	CInputControllerManager& GetManager() { return m_mgrControllers; }
	base::TValArray<CBrellController*>& GetControllers() { return m_mgrControllers.GetControllers(); }
	base::TValArray<CDX8InputDeviceJoystick>& GetJoysticks() { return m_Joysticks; }
	const SKeyStateBlock& GetKeyStateBlock(int index) const { return m_KeyBlocks[index & 1]; }
	bool HasKeyboard() const { return m_pKeyboard != nullptr; }
	bool HasMouse() const { return m_pMouse != nullptr; }
	bool HasDirectInput() const { return m_pDirectInput != nullptr; }
	const dinput::DIMOUSESTATE2& GetMouseDelta() const { return m_MouseDelta; }

private:
	void StartUp();
	// The system keyboard or mouse with its data format and its non-exclusive
	// foreground level; null when there is none.
	dinput::IDirectInputDevice8* CreateSystemDevice(const dinput::GUID& guid, const dinput::DIDATAFORMAT& format);
	void LoadEffectFiles();
	void ReadMouse();
	// Acquires, again while input was lost (a bounded number of times).
	bool AcquireKeyboard(const char* where);
	void ReleaseKeysShownUp();
	// A DirectInput key item into block 1 and the key-down table.
	void ApplyKey(uint32_t key, bool pressed);
	void DrainKeys();
	void DispatchWindowKeys();
	// The contribution of one event to its action.
	float Contribution(CDX8InputEvent& event, bool immediate);

	// The capture: the first input of the keyboard, the mouse or a joystick.
	bool DetectKeyboard(SInputMessage& message);
	bool DetectMouse(SInputMessage& message);
	bool DetectJoysticks(SInputMessage& message);
	void DispatchCapture(const SInputMessage& message);
	// The action maps but one (null: all), in table order.
	template <class TVisit>
	void ForMaps(const CDX8InputActionMap* except, TVisit visit);

	CInputControllerManager m_mgrControllers;
	InputCaptureCallback m_pCaptureCallback = nullptr;
	void* m_pCaptureContext = nullptr;
	bool m_bCaptureOn = false;
	bool m_bDetectDigital = true;
	dinput::IDirectInput8* m_pDirectInput = nullptr;
	void* m_hWnd = nullptr;
	uint32_t m_uLastUpdate = 0;
	bool m_bInputEnabled = true;
	uint32_t m_DeviceFocus[kDevices];
	dinput::DIPROPDWORD m_Property{};
	int32_t m_iMouseEnabled = 1;
	dinput::IDirectInputDevice8* m_pMouse = nullptr;
	dinput::DIMOUSESTATE2 m_MouseState{};
	dinput::DIMOUSESTATE2 m_PrevMouseState{};
	dinput::DIMOUSESTATE2 m_MouseDelta{};
	int32_t m_iMouseRead = 0;
	float m_fMouseFactor = 1.0f;
	base::TValArray<CDX8InputDeviceJoystick> m_Joysticks;
	SKeyStateBlock m_KeyBlocks[2];
	base::TValArray<IBrellKeyboardReceiver*> m_Receivers;
	int32_t m_iKeyRead = 0;
	dinput::IDirectInputDevice8* m_pKeyboard = nullptr;
	uint8_t m_KeyDown[SKeyStateBlock::kKeys] = {};
	int32_t m_iKeyboardTarget = 1;
	dinput::DIDEVICEOBJECTDATA m_LastKey{};
};
