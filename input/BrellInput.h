// Input: the engine's one input service (registry id 5) over the input
// device layer (platform/input): keyboard, mouse, game controllers and their
// force-feedback effects; the input model that turns them into the values
// game code reads: events (one physical control each), actions, axes and an
// action map per controller name, stored in the controller files
// "$0\Bin\Config\Controller_<name>.xml" (input/README.md), and the
// controllers that read those maps.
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
// controller in its list, and a controller that leaves the list is switched
// off first, so other holders keep a valid object that reads 0. Input objects
// are reference counted through any of their interfaces; factories hand them
// out with one reference. Controller files and the list file come from mods:
// names are plain (letters, digits, '_', '-', at most 63 characters), files
// are at most 1 MiB, and what cannot be read is refused with a warning. Main
// thread only: receivers, listeners and the capture callback are called
// synchronously from Update and may call back into the service; steady
// Updates allocate nothing.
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

// The reference-counted base of the input objects' interfaces. Every input
// object (event, action, axis, action map, controller) carries one count
// reached through any of its interfaces: interfaces derive from it
// virtually.
class IBrellInputBase : public base::IBComInterface
{
protected:
	~IBrellInputBase() = default;
};

// --- Input events ---

// Kind ids of the events (GetType); 1 to 5 are the joystick kinds.
enum EInputEventType : int32_t
{
	INPUTEVENT_INVALID = 0,
	INPUTEVENT_JOYSTICK_BUTTON = 1,
	INPUTEVENT_JOYSTICK_MOVEMENT = 2,
	INPUTEVENT_JOYSTICK_ROTATION = 3,
	INPUTEVENT_JOYSTICK_SLIDER = 4,
	INPUTEVENT_JOYSTICK_POV = 5,
	INPUTEVENT_KEYBOARD_KEY = 6,
	INPUTEVENT_MOUSE_BUTTON = 7,
	INPUTEVENT_MOUSE_MOVEMENT = 8,
	INPUTEVENT_MOUSE_FACTOR = 9,
	INPUTEVENT_NONE = 10,
};

// Axes (0 X, 1 Y, 2 Z), halves of an axis and hat directions.
enum EInputAxis : int32_t
{
	INPUTAXIS_X = 0,
	INPUTAXIS_Y = 1,
	INPUTAXIS_Z = 2,
};
enum EInputDirection : int32_t
{
	INPUTDIRECTION_NEGATIVE = 0,  // the negative half, read as a positive magnitude
	INPUTDIRECTION_POSITIVE = 1,
	INPUTDIRECTION_BOTH = 2,      // signed
};
enum EInputPOVDirection : int32_t
{
	INPUTPOV_UP = 0,
	INPUTPOV_RIGHT = 1,
	INPUTPOV_DOWN = 2,
	INPUTPOV_LEFT = 3,
};

// The raw device message of a control that was pressed or moved while
// binding (StartCapture).
struct SInputMessage
{
	// Keyboard: 0 key. Mouse: 1 button, 2 movement. Joystick: 1 button,
	// 2 movement, 3 rotation, 4 slider, 5 hat.
	int32_t iKind;
	int32_t iDeviceClass;  // 0 keyboard, 1 mouse, 2 joystick
	// Key code, button, axis 0..2, slider or hat; movements and rotations
	// use all 32 bits, the others the low 8.
	uint32_t uIndex;
	int32_t iValue;   // a movement's change, a hat's angle (1/100 degree)
	int32_t iDevice;  // 0 keyboard, 1 mouse, joystick index + 2
};

// One physical input (a key, a button, one half of an axis, ...) with the
// shaping of its reading: attack/release smoothing, scaling, dead zone.
class IBrellInputEvent : public virtual IBrellInputBase
{
public:
	virtual int GetDirection() const = 0;  // EInputDirection
	virtual float GetValue() const = 0;
	virtual float GetAttackRelease() const = 0;
	virtual float GetScaling() const = 0;
	virtual float GetMinimum() const = 0;
	virtual int GetOffset() const = 0;
	virtual void SetValue(float value) = 0;
	virtual void SetAttackRelease(float rate) = 0;
	virtual void SetScaling(float scaling) = 0;
	virtual void SetMinimum(float minimum) = 0;
	virtual void SetOffset(int offset) = 0;
	virtual bool IsHidden() const = 0;
	virtual void SetHidden(bool hidden) = 0;
	virtual int GetType() const = 0;  // EInputEventType
	// Device in bits 24..31, control class in 16..23, byte offset in 0..15.
	virtual uint32_t GetPhysicalAxis() const = 0;
	// Whether the message is this input; *a_pValue (when not null) gets its
	// magnitude, 0 on a miss.
	virtual bool Matches(const SInputMessage* a_pMessage, float* a_pValue) = 0;
	// A readable, localised text of the bound input.
	virtual void Describe(base::CString* a_pstrDescription) = 0;
	// A copy with one reference for the caller.
	virtual IBrellInputEvent* Clone() = 0;

protected:
	~IBrellInputEvent() = default;
};

class IBrellInputEventNone : public virtual IBrellInputEvent
{
protected:
	~IBrellInputEventNone() = default;
};

class IBrellInputEventKeyboard : public virtual IBrellInputEvent
{
protected:
	~IBrellInputEventKeyboard() = default;
};

class IBrellInputEventKeyboardKey : public virtual IBrellInputEventKeyboard
{
public:
	virtual uint32_t GetKeyCode() const = 0;  // a DirectInput key code
	virtual void SetKeyCode(uint32_t key) = 0;

protected:
	~IBrellInputEventKeyboardKey() = default;
};

class IBrellInputEventMouse : public virtual IBrellInputEvent
{
protected:
	~IBrellInputEventMouse() = default;
};

class IBrellInputEventMouseFactor : public virtual IBrellInputEventMouse
{
protected:
	~IBrellInputEventMouseFactor() = default;
};

class IBrellInputEventMouseMovement : public virtual IBrellInputEventMouse
{
public:
	virtual int GetAxis() const = 0;  // EInputAxis; Z is the wheel
	virtual void SetAxis(int axis) = 0;

protected:
	~IBrellInputEventMouseMovement() = default;
};

class IBrellInputEventMouseButton : public virtual IBrellInputEventMouse
{
public:
	virtual uint8_t GetButton() const = 0;  // 0 left, 1 right, 2 middle, ...
	virtual void SetButton(uint8_t button) = 0;

protected:
	~IBrellInputEventMouseButton() = default;
};

class IBrellInputEventJoystick : public virtual IBrellInputEvent
{
protected:
	~IBrellInputEventJoystick() = default;
};

class IBrellInputEventJoystickSlider : public virtual IBrellInputEventJoystick
{
public:
	virtual uint8_t GetSlider() const = 0;
	virtual void SetSlider(uint8_t slider) = 0;

protected:
	~IBrellInputEventJoystickSlider() = default;
};

class IBrellInputEventJoystickRotation : public virtual IBrellInputEventJoystick
{
public:
	virtual int GetAxis() const = 0;  // the axis the stick turns about
	virtual void SetAxis(int axis) = 0;

protected:
	~IBrellInputEventJoystickRotation() = default;
};

class IBrellInputEventJoystickMovement : public virtual IBrellInputEventJoystick
{
public:
	virtual int GetAxis() const = 0;
	virtual void SetAxis(int axis) = 0;

protected:
	~IBrellInputEventJoystickMovement() = default;
};

class IBrellInputEventJoystickButton : public virtual IBrellInputEventJoystick
{
public:
	virtual uint8_t GetButton() const = 0;
	virtual void SetButton(uint8_t button) = 0;

protected:
	~IBrellInputEventJoystickButton() = default;
};

class IBrellInputEventJoystickPOV : public virtual IBrellInputEventJoystick
{
public:
	virtual uint8_t GetPOV() const = 0;  // the hat
	virtual int GetPOVDirection() const = 0;  // EInputPOVDirection
	virtual void SetPOV(uint8_t hat) = 0;
	virtual void SetPOVDirection(int direction) = 0;

protected:
	~IBrellInputEventJoystickPOV() = default;
};

// --- Actions, axes and action maps ---

// A named list of events: whichever is active drives it. Containers hold one
// reference to each element; entries may be null.
class IBrellInputAction : public virtual IBrellInputBase
{
public:
	virtual void GetName(base::CString* a_pstrName) = 0;
	virtual void SetName(const base::CString& name) = 0;
	virtual bool IsHidden() const = 0;
	virtual void SetHidden(bool hidden) = 0;
	virtual bool HasEventOfType(int type) = 0;
	virtual void AddEvent(IBrellInputEvent* a_pIEvent) = 0;
	virtual void RemoveEvent(int index) = 0;
	// Index -1 or the count appends; the event gets the action's scaling.
	virtual void SetEvent(int index, IBrellInputEvent* a_pIEvent) = 0;
	virtual IBrellInputEvent* GetEvent(int index) = 0;
	virtual int GetEventCount() = 0;
	virtual bool Matches(const SInputMessage* a_pMessage, float* a_pValue) = 0;
	virtual IBrellInputAction* Clone() = 0;

protected:
	~IBrellInputAction() = default;
};

// A named list of actions, read by game code through a controller; a loaded
// axis has four: positive and negative rebindable, positive and negative
// fixed (hidden).
class IBrellInputAxis : public virtual IBrellInputBase
{
public:
	virtual void GetName(base::CString* a_pstrName) = 0;
	virtual void SetName(const base::CString& name) = 0;
	virtual bool IsHidden() const = 0;
	virtual void SetHidden(bool hidden) = 0;
	virtual bool HasEventOfType(int type) = 0;
	virtual void AddAction(IBrellInputAction* a_pIAction) = 0;
	virtual void RemoveAction(int index) = 0;
	virtual void SetAction(int index, IBrellInputAction* a_pIAction) = 0;
	virtual IBrellInputAction* GetAction(int index) = 0;
	virtual int GetActionCount() = 0;
	virtual IBrellInputAxis* Clone() = 0;

protected:
	~IBrellInputAxis() = default;
};

// One controller's configuration: axes by integer key and device settings,
// stored in "$0\Bin\Config\Controller_<name>.xml".
class IBrellInputActionMap : public virtual IBrellInputBase
{
public:
	virtual bool IsExclusive() const = 0;
	virtual bool IsJoystickEnabled() const = 0;
	virtual bool IsForceFeedbackEnabled() const = 0;
	virtual void GetName(base::CString* a_pstrName) = 0;
	virtual int GetMouseAxisMode() const = 0;
	virtual float GetMouseSensitivity() const = 0;
	virtual void SetName(const base::CString& name) = 0;
	virtual void SetMouseAxisMode(int mode) = 0;
	virtual void SetMouseSensitivity(float sensitivity) = 0;
	virtual void EnableJoystick(bool enable) = 0;
	virtual void EnableForceFeedback(bool enable) = 0;
	// The map's own walk over its keys (one cursor per map).
	virtual bool GetFirstAxisKey(int* a_piKey) = 0;
	virtual bool GetNextAxisKey(int* a_piKey) = 0;
	virtual bool HasAxis(int key) = 0;
	virtual IBrellInputAxis* GetAxis(int key) = 0;
	virtual void SetAxis(int key, IBrellInputAxis* axis) = 0;
	virtual bool RemoveAxis(int key) = 0;
	// Copies the source over the axis of the key when both share a linked
	// group.
	virtual void CopyLinkedAxis(int key, IBrellInputAxis* source) = 0;
	virtual void ClearEvent(int axisKey, int action, int event) = 0;
	// Binds the event there; the same input elsewhere in the map becomes
	// "None".
	virtual void SetEvent(int a_iAxisKey, int a_iAction, int a_iEvent, IBrellInputEvent* event) = 0;
	virtual void RemoveConflicts(IBrellInputEvent* event) = 0;
	virtual bool Load() = 0;
	virtual void Save() = 0;

protected:
	~IBrellInputActionMap() = default;
};

// --- Controllers ---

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
// through (axis values -127..127, or -1.0..1.0). Listeners hear an axis
// leave 0 and return to 0; they may call back into the input service.
class IBrellController : public virtual IBrellInputBase
{
public:
	virtual IBrellInputActionMap* GetActionMap() = 0;
	virtual EControllerMode GetMode() = 0;
	virtual int16_t GetAxisValue(int32_t a_idAxis, bool immediate) = 0;
	virtual float GetAxisFloat(int32_t axis) = 0;
	virtual float GetAxisFloat(int32_t axis, bool immediate) = 0;
	virtual void SetMode(EControllerMode mode) = 0;
	virtual void SetAxisState(int32_t axis, int16_t value) = 0;
	virtual void ClearAxisStates(uint32_t unused) = 0;
	// -1 when an axis reads a device whose focus mask shares a bit with the
	// mask, else 0.
	virtual int CheckFocus(uint32_t mask) = 0;
	virtual void GetName(base::CString* a_pstrName) = 0;
	virtual bool AxisHasEventOfType(int32_t axis, int type) = 0;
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
