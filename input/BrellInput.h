// Input: the engine's one input service (registry id 5) over the input
// device layer (platform/input): keyboard, mouse, game controllers and their
// force-feedback effects.
//
// Once per game-logic tick the frame function calls Update: the mouse is read
// once (every reading in that tick sees the same motion since the previous
// tick), the buffered DirectInput keys drive the controllers, and the
// window's keyboard messages reach the keyboard receivers. The keyboard
// belongs either to the game (target 1) or to the user interface (target 0);
// a key that went down while the other side owned it never counts as held on
// this side, and Escape presses always reach the receivers. Game code reads
// inputs through controllers, never from the devices.
//
// Devices are found once, at creation: a controller plugged in later is not
// seen. A device that cannot be had is left out and reads 0; nothing throws.
// The service holds no references to its receivers; it holds one to each
// controller in its list. Main thread only: receivers and controllers are
// called synchronously from Update and may call back into the service.
#pragma once

#include "base/Com.h"
#include "base/ValArray.h"
#include "engine/App.h"

#include <cstdint>

namespace base {
class CString;
}

class IBrellInput;
class IBrellInputActionMap;
class IBrellInputAxis;
class IBrellInputAction;
class IBrellInputEvent;
class IBrellController;
class CDX8InputMultiEffect;

// Receives the window's keyboard events (the user-interface application).
class IBrellKeyboardReceiver
{
public:
	IBrellKeyboardReceiver() = default;
	IBrellKeyboardReceiver(const IBrellKeyboardReceiver&) = default;
	IBrellKeyboardReceiver& operator=(const IBrellKeyboardReceiver&) = default;

	virtual void HandleKeyEvent(base::EKeyboardEventType type, uint16_t key) = 0;
	virtual ~IBrellKeyboardReceiver();

	IBrellInput* m_pOwner = nullptr;  // set by AddReceiver, cleared by RemoveReceiver
	bool m_bEnabled = true;           // receivers that are not enabled are skipped
};

// One place of a binding in the action maps (no references held).
struct SEventLocation
{
	IBrellInputActionMap* pActionMap;
	IBrellInputAxis* pAxis;
	IBrellInputAction* pAction;
	IBrellInputEvent* pEvent;
};

using InputCaptureCallback = void (*)(IBrellInputEvent* event, void* context);

// The reference-counted base of the input objects' interfaces.
class IBrellInputBase : public base::IBComInterface
{
protected:
	~IBrellInputBase() = default;
};

enum EControllerMode : int32_t
{
	eCtrlLive = 0,  // values are read from the devices through the action map
	eCtrlOff = 1,   // every value is 0 and updates notify nothing
	eCtrlFed = 2,   // values are those stored with SetAxisState
};

class IBrellControllerListener
{
public:
	enum EAxisState : int32_t
	{
		eAxisActivated = 1,  // the axis left 0 (or changed sign)
		eAxisReleased = 2,   // the axis returned to 0 (or changed sign)
	};
	virtual void OnCtrlAxis(IBrellController* controller, int32_t axis, EAxisState state) = 0;

protected:
	~IBrellControllerListener() = default;
};

// A named controller over one action map: what game code reads inputs
// through (axis values -127..127, or -1.0..1.0).
class IBrellController : public IBrellInputBase
{
public:
	virtual IBrellInputActionMap* GetActionMap() = 0;
	virtual EControllerMode GetMode() = 0;
	virtual int16_t GetAxisValue(int32_t axis, bool immediate) = 0;
	virtual float GetAxisFloat(int32_t axis) = 0;
	virtual float GetAxisFloat(int32_t axis, bool immediate) = 0;
	virtual void SetMode(EControllerMode mode) = 0;
	virtual void SetAxisState(int32_t axis, int16_t value) = 0;
	virtual void ClearAxisStates(uint32_t unused) = 0;
	virtual int CheckFocus(uint32_t mask) = 0;
	virtual void GetName(base::CString* a_pstrName) = 0;
	virtual bool AxisHasEventOfType(int32_t axis, int kind) = 0;
	virtual void AddListener(IBrellControllerListener* listener) = 0;
	virtual void RemoveListener(IBrellControllerListener* listener) = 0;
	virtual void Update() = 0;
	virtual CDX8InputMultiEffect* PlayEffect(const char* name, int repeats, int joystick) = 0;
	virtual void StopEffect(CDX8InputMultiEffect* effect) = 0;

protected:
	~IBrellController() = default;
};

class IBrellInput : public base::IBCom
{
public:
	~IBrellInput() override;

	virtual bool IsInputEnabled() = 0;
	// 0: the keyboard belongs to the user interface, 1: to the game.
	virtual int GetKeyboardTarget() = 0;
	// 1 when a key press was taken from the keyboard buffer; priority only
	// goes into the log.
	virtual int GetKey(int priority) = 0;
	virtual void EnableInput(bool enable) = 0;
	// 0: mouse readings under device 1 give 0.
	virtual void EnableMouse(int enable) = 0;
	virtual void SetDeviceFocus(uint32_t device, uint32_t mask, bool replace) = 0;
	virtual void SetMouseFactor(float factor) = 0;
	virtual void SetKeyboardTarget(int target) = 0;
	virtual void SetMouseAxisModeForAll(int mode) = 0;
	virtual void SetMouseSensitivityForAll(float sensitivity) = 0;
	virtual void EnableJoystickForAll(bool enable) = 0;
	virtual void EnableForceFeedbackForAll(bool enable) = 0;
	// Whether a DirectInput key (0..255) is down.
	virtual bool IsKeyDown(int scanCode) = 0;
	virtual bool HasDeviceFocus(uint32_t device, uint32_t mask) = 0;
	virtual IBrellInputActionMap* GetFirstActionMap() = 0;
	virtual IBrellInputActionMap* GetNextActionMap() = 0;
	virtual void FindEventConflicts(IBrellInputActionMap* map, int32_t axis, int action, int event,
	                                IBrellInputEvent* candidate, base::TValArray<SEventLocation>* conflicts) = 0;
	virtual void SetEvent(IBrellInputActionMap* map, int32_t axis, int action, int event, IBrellInputEvent* value) = 0;
	virtual bool LoadMapping(const char* fileName) = 0;
	// Every controller loads the effect file under the name; true.
	virtual bool LoadEffect(const char* path, const char* name) = 0;
	// The joystick's effect of the name, started (iterations < 0: endless);
	// null when there is none.
	virtual CDX8InputMultiEffect* PlayEffect(const char* name, int iterations, int joystick) = 0;
	virtual void StopEffect(CDX8InputMultiEffect* effect) = 0;
	// Amplitude 0..1 (clamped; NaN counts as 0).
	virtual void SetEffectAmplitude(CDX8InputMultiEffect* effect, float amplitude) = 0;
	virtual void AddReceiver(IBrellKeyboardReceiver* receiver) = 0;
	virtual void RemoveReceiver(IBrellKeyboardReceiver* receiver) = 0;
	virtual int GetControllerCount() = 0;
	virtual IBrellController* GetController(int index) = 0;
	virtual IBrellController* CreateController(const char* name) = 0;
	virtual void ReleaseController(IBrellController* controller) = 0;
	// Once per game-logic tick, with the application time in milliseconds.
	virtual void Update(uint32_t timeMs) = 0;
	virtual void Flush(int unused) = 0;
	virtual bool StartCapture(bool on, bool axesOnly, InputCaptureCallback callback, void* context) = 0;
};

namespace input {

// The input service, with its one reference (the object registry's creation
// of id 5).
IBrellInput* CreateInputService();

}  // namespace input
