// The input model's objects: CDX8InputBase, the reference count of every
// event, action, axis, action map and controller, and the input events, one
// class per kind (CDX8InputEvent and the ten kinds under it).
//
// An object starts with count 0; every factory (SpawnInstance,
// SpawnFromMessage, Clone, the action and axis copies) hands it out with one
// reference, every container adds the one it keeps, and the Release that
// brings the count to exactly 0 deletes it. Counts are plain integers: main
// thread only.
#pragma once

#include "base/String.h"
#include "input/BrellInput.h"
#include "input/InputXML.h"

#include <cstdint>

namespace base {
class CStdXMLTreeNode;
}

class CDX8InputBase : public virtual IBrellInputBase
{
public:
	void AddRef() override;
	void Release() override;
	// Offers no interface.
	void QueryInterface(unsigned int id, void** out) const override;
	virtual ~CDX8InputBase();

	int32_t GetRefCount() const { return m_iRefCount; }

protected:
	CDX8InputBase() = default;
	// A copy is a new object: its count starts at 0.
	CDX8InputBase(const CDX8InputBase&) : IBrellInputBase() {}
	CDX8InputBase& operator=(const CDX8InputBase&) { return *this; }

private:
	int32_t m_iRefCount = 0;
};

namespace input {

// A reference held for a scope, so that the object outlives what the scope
// does with it (a rebinding may release the event it was handed).
class CHeldRef
{
public:
	explicit CHeldRef(IBrellInputBase* object) : m_pObject(object)
	{
		if (m_pObject)
			m_pObject->AddRef();
	}
	~CHeldRef()
	{
		if (m_pObject)
			m_pObject->Release();
	}
	CHeldRef(const CHeldRef&) = delete;
	CHeldRef& operator=(const CHeldRef&) = delete;

private:
	IBrellInputBase* m_pObject;
};

// A new object with one reference, for its creator.
template <class T, class... TArgs>
T* NewRef(TArgs&&... args)
{
	T* object = new T(static_cast<TArgs&&>(args)...);
	object->AddRef();
	return object;
}

}  // namespace input

// The common part of every event kind.
class CDX8InputEvent : public CDX8InputBase, public virtual IBrellInputEvent
{
public:
	static constexpr int kTypes = 11;  // ids 0 (invalid) to 10
	static constexpr float kNoSmoothing = -1.0f;

	~CDX8InputEvent() override;

	// --- IBrellInputEvent ---
	int GetDirection() const override { return INPUTDIRECTION_BOTH; }
	float GetValue() const override { return m_fValue; }
	float GetAttackRelease() const override { return m_fAttackRelease; }
	float GetScaling() const override { return m_fScaling; }
	float GetMinimum() const override { return m_fMinimum; }
	int GetOffset() const override { return m_iOffset; }
	void SetValue(float value) override { m_fValue = value; }
	void SetAttackRelease(float rate) override { m_fAttackRelease = rate; }
	void SetScaling(float scaling) override { m_fScaling = scaling; }
	void SetMinimum(float minimum) override { m_fMinimum = minimum; }
	void SetOffset(int offset) override { m_iOffset = offset; }
	bool IsHidden() const override { return m_uHidden != 0; }
	void SetHidden(bool hidden) override { m_uHidden = hidden ? 1 : 0; }
	// Reports a null message; the kind's test with a value that starts at 0.
	bool Matches(const SInputMessage* a_pMessage, float* a_pValue) final;
	// Reports a null pointer; else the kind's text.
	void Describe(base::CString* a_pstrDescription) final;
	// A new event of the kind with equal fields and one reference.
	CDX8InputEvent* Clone() override = 0;

	// --- The kinds' own operations ---
	// Whether the message is this input; the kind writes the magnitude on a
	// match.
	virtual bool Matches(const SInputMessage& message, float* a_pValue) = 0;
	// Whether both name the same physical input (kind, direction, fields).
	virtual bool IsEqual(const CDX8InputEvent& other) const;
	virtual void Describe(base::CString& out) = 0;
	// Every field back to its default.
	virtual void Reset();
	// The common attributes of an "Event" element; kinds then read their
	// child element.
	virtual void ReadXML(const base::CStdXMLTreeNode& a_Node);
	virtual void WriteXML(base::CStdXMLTreeNode& a_Node) const;

	int GetDevice() const { return m_iDevice; }
	void SetDevice(int device) { m_iDevice = device; }

	// A new event of the kind id with one reference; null (reported) for an
	// unknown id.
	static CDX8InputEvent* SpawnInstance(int type);
	// A new event for the input that produced the message, with one
	// reference; null when no kind fits.
	static CDX8InputEvent* SpawnFromMessage(const SInputMessage& message);
	static const char* GetTypeName(int type);
	// Exact, with case; 0 for a name of no kind.
	static int GetTypeByName(const char* name);

protected:
	// Copies copy every field (a reset and the common and kind's fields, in
	// effect); the count of a copy starts at 0.
	CDX8InputEvent() = default;
	CDX8InputEvent(const CDX8InputEvent&) = default;
	CDX8InputEvent& operator=(const CDX8InputEvent&) = default;
	// The device byte of a physical axis code; -1 (no device) gives code 0.
	uint32_t DeviceCode(uint32_t controlClass, uint32_t offset) const;
	// The kind's child element of an "Event" element; null (reported) when
	// there is none.
	const base::CStdXMLTreeNode* FindKindNode(const base::CStdXMLTreeNode& a_Node, const char* name) const;
	static base::CStdXMLTreeNode& AddKindNode(base::CStdXMLTreeNode& a_Node, const char* name);

private:
	float m_fValue = 0.0f;
	float m_fAttackRelease = kNoSmoothing;
	float m_fScaling = 1.0f;
	float m_fMinimum = 0.0f;
	int32_t m_iOffset = 0;
	int32_t m_iDevice = -1;
	uint32_t m_uHidden = 0;
};

namespace input {

// How the axis and button kinds name their control: the message kind they
// match, the control class and the first offset of their physical axis
// code, and their element in the controller file.
struct SKindShape
{
	int32_t MessageKind;
	uint32_t ControlClass;
	uint32_t FirstOffset;
	const char* Element;
};
const SKindShape& KindShape(int type);

// The half-axis test of a movement: the magnitude on a match.
bool MatchHalf(int direction, int32_t value, float* a_pValue);
// The index test of a key or button (the low 8 bits of the message's
// index): 1.0 on a match.
bool MatchIndex(uint32_t field, uint32_t index, float* a_pValue);
// The other event as the kind of this one when both are of the same kind and
// direction; a foreign class is reported.
template <class TKind>
const TKind* SameKind(const CDX8InputEvent& self, const CDX8InputEvent& other)
{
	if (!self.CDX8InputEvent::IsEqual(other))
		return nullptr;
	const auto* kind = dynamic_cast<const TKind*>(&other);
	if (!kind)
		ReportCheck("NULL != pEvent");
	return kind;
}
// The texts of the axis kinds by kind, axis and direction.
void DescribeAxis(int type, int axis, int direction, base::CString& out);
// The kinds' child elements: an axis and a direction by name, an index.
void ReadAxisElement(const base::CStdXMLTreeNode& node, int32_t& axis, int32_t& direction);
void WriteAxisElement(base::CStdXMLTreeNode& node, int32_t axis, int32_t direction);
void ReadIndexAttribute(const base::CStdXMLTreeNode& node, const char* name, uint8_t& field);

}  // namespace input

// --- Device classes: only the device test of Matches ---

class CDX8InputEventKeyboard : public CDX8InputEvent, public virtual IBrellInputEventKeyboard
{
public:
	static constexpr int kDeviceClass = 0;
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	bool Matches(const SInputMessage& message, float* a_pValue) override;
};

class CDX8InputEventMouse : public CDX8InputEvent, public virtual IBrellInputEventMouse
{
public:
	static constexpr int kDeviceClass = 1;
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	bool Matches(const SInputMessage& message, float* a_pValue) override;
};

class CDX8InputEventJoystick : public CDX8InputEvent, public virtual IBrellInputEventJoystick
{
public:
	static constexpr int kDeviceClass = 2;
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	bool Matches(const SInputMessage& message, float* a_pValue) override;
};

// --- The kinds ---

class CDX8InputEventNone : public CDX8InputEvent, public virtual IBrellInputEventNone
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_NONE; }
	uint32_t GetPhysicalAxis() const override;
	bool Matches(const SInputMessage&, float*) override { return false; }
	void Describe(base::CString& out) override;
	CDX8InputEventNone* Clone() override;
};

class CDX8InputEventKeyboardKey : public CDX8InputEventKeyboard, public IBrellInputEventKeyboardKey
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;

	int GetType() const override { return INPUTEVENT_KEYBOARD_KEY; }
	uint32_t GetPhysicalAxis() const override;
	bool Matches(const SInputMessage& message, float* a_pValue) override;
	bool IsEqual(const CDX8InputEvent& other) const override;
	void Describe(base::CString& out) override;
	void Reset() override;
	CDX8InputEventKeyboardKey* Clone() override;
	void ReadXML(const base::CStdXMLTreeNode& a_Node) override;
	void WriteXML(base::CStdXMLTreeNode& a_Node) const override;

	uint32_t GetKeyCode() const override { return m_uKey; }
	void SetKeyCode(uint32_t key) override { m_uKey = key; }

private:
	uint32_t m_uKey = 0;
};

class CDX8InputEventMouseFactor : public CDX8InputEventMouse, public IBrellInputEventMouseFactor
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_MOUSE_FACTOR; }
	uint32_t GetPhysicalAxis() const override;
	bool Matches(const SInputMessage&, float*) override { return false; }
	void Describe(base::CString& out) override;
	CDX8InputEventMouseFactor* Clone() override;
};

// The kinds that name a control by an axis and a half of it (mouse movement,
// joystick movement and rotation), over their device class.
template <class TDevice>
class TDX8InputEventAxis : public TDevice
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetDirection() const override { return m_iDirection; }
	uint32_t GetPhysicalAxis() const override
	{
		return this->DeviceCode(Shape().ControlClass, Shape().FirstOffset + 4u * static_cast<uint32_t>(m_iAxis));
	}
	bool Matches(const SInputMessage& message, float* a_pValue) override
	{
		return TDevice::Matches(message, a_pValue) && message.iKind == Shape().MessageKind &&
		       message.uIndex == static_cast<uint32_t>(m_iAxis) && input::MatchHalf(m_iDirection, message.iValue, a_pValue);
	}
	bool IsEqual(const CDX8InputEvent& other) const override
	{
		const auto* same = input::SameKind<TDX8InputEventAxis>(*this, other);
		return same && same->m_iAxis == m_iAxis;
	}
	void Describe(base::CString& out) override { input::DescribeAxis(this->GetType(), m_iAxis, m_iDirection, out); }
	void Reset() override
	{
		CDX8InputEvent::Reset();
		m_iAxis = INPUTAXIS_X;
		m_iDirection = INPUTDIRECTION_BOTH;
	}
	void ReadXML(const base::CStdXMLTreeNode& a_Node) override
	{
		CDX8InputEvent::ReadXML(a_Node);
		if (const base::CStdXMLTreeNode* node = this->FindKindNode(a_Node, Shape().Element))
			input::ReadAxisElement(*node, m_iAxis, m_iDirection);
	}
	void WriteXML(base::CStdXMLTreeNode& a_Node) const override
	{
		CDX8InputEvent::WriteXML(a_Node);
		input::WriteAxisElement(this->AddKindNode(a_Node, Shape().Element), m_iAxis, m_iDirection);
	}
	void SetDirection(int direction) { m_iDirection = direction; }

protected:
	const input::SKindShape& Shape() const { return input::KindShape(this->GetType()); }

	int32_t m_iAxis = INPUTAXIS_X;
	int32_t m_iDirection = INPUTDIRECTION_BOTH;
};

// The button kinds (mouse and joystick), over their device class.
template <class TDevice>
class TDX8InputEventButton : public TDevice
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	uint32_t GetPhysicalAxis() const override { return this->DeviceCode(Shape().ControlClass, Shape().FirstOffset + m_uButton); }
	bool Matches(const SInputMessage& message, float* a_pValue) override
	{
		return TDevice::Matches(message, a_pValue) && message.iKind == Shape().MessageKind &&
		       input::MatchIndex(m_uButton, message.uIndex, a_pValue);
	}
	bool IsEqual(const CDX8InputEvent& other) const override
	{
		const auto* same = input::SameKind<TDX8InputEventButton>(*this, other);
		return same && same->m_uButton == m_uButton;
	}
	void Reset() override
	{
		CDX8InputEvent::Reset();
		m_uButton = 0;
	}
	void ReadXML(const base::CStdXMLTreeNode& a_Node) override
	{
		CDX8InputEvent::ReadXML(a_Node);
		if (const base::CStdXMLTreeNode* node = this->FindKindNode(a_Node, Shape().Element))
			input::ReadIndexAttribute(*node, "Button", m_uButton);
	}
	void WriteXML(base::CStdXMLTreeNode& a_Node) const override
	{
		CDX8InputEvent::WriteXML(a_Node);
		input::SetAttribute(this->AddKindNode(a_Node, Shape().Element), "Button", static_cast<int32_t>(m_uButton));
	}

protected:
	const input::SKindShape& Shape() const { return input::KindShape(this->GetType()); }

	uint8_t m_uButton = 0;
};

class CDX8InputEventMouseMovement : public TDX8InputEventAxis<CDX8InputEventMouse>,
                                    public IBrellInputEventMouseMovement
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_MOUSE_MOVEMENT; }
	CDX8InputEventMouseMovement* Clone() override { return input::NewRef<CDX8InputEventMouseMovement>(*this); }
	int GetAxis() const override { return m_iAxis; }
	void SetAxis(int axis) override { m_iAxis = axis; }
};

class CDX8InputEventJoystickMovement : public TDX8InputEventAxis<CDX8InputEventJoystick>,
                                       public IBrellInputEventJoystickMovement
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_JOYSTICK_MOVEMENT; }
	CDX8InputEventJoystickMovement* Clone() override { return input::NewRef<CDX8InputEventJoystickMovement>(*this); }
	int GetAxis() const override { return m_iAxis; }
	void SetAxis(int axis) override { m_iAxis = axis; }
};

class CDX8InputEventJoystickRotation : public TDX8InputEventAxis<CDX8InputEventJoystick>,
                                       public IBrellInputEventJoystickRotation
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_JOYSTICK_ROTATION; }
	CDX8InputEventJoystickRotation* Clone() override { return input::NewRef<CDX8InputEventJoystickRotation>(*this); }
	int GetAxis() const override { return m_iAxis; }
	void SetAxis(int axis) override { m_iAxis = axis; }
};

class CDX8InputEventMouseButton : public TDX8InputEventButton<CDX8InputEventMouse>, public IBrellInputEventMouseButton
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_MOUSE_BUTTON; }
	void Describe(base::CString& out) override;
	CDX8InputEventMouseButton* Clone() override { return input::NewRef<CDX8InputEventMouseButton>(*this); }
	uint8_t GetButton() const override { return m_uButton; }
	void SetButton(uint8_t button) override { m_uButton = button; }
};

class CDX8InputEventJoystickButton : public TDX8InputEventButton<CDX8InputEventJoystick>,
                                     public IBrellInputEventJoystickButton
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;
	int GetType() const override { return INPUTEVENT_JOYSTICK_BUTTON; }
	void Describe(base::CString& out) override;
	CDX8InputEventJoystickButton* Clone() override { return input::NewRef<CDX8InputEventJoystickButton>(*this); }
	uint8_t GetButton() const override { return m_uButton; }
	void SetButton(uint8_t button) override { m_uButton = button; }
};

class CDX8InputEventJoystickSlider : public CDX8InputEventJoystick, public IBrellInputEventJoystickSlider
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;

	int GetType() const override { return INPUTEVENT_JOYSTICK_SLIDER; }
	int GetDirection() const override { return m_iDirection; }
	uint32_t GetPhysicalAxis() const override;
	bool Matches(const SInputMessage& message, float* a_pValue) override;
	bool IsEqual(const CDX8InputEvent& other) const override;
	void Describe(base::CString& out) override;
	void Reset() override;
	CDX8InputEventJoystickSlider* Clone() override;
	void ReadXML(const base::CStdXMLTreeNode& a_Node) override;
	void WriteXML(base::CStdXMLTreeNode& a_Node) const override;

	uint8_t GetSlider() const override { return m_uSlider; }
	void SetSlider(uint8_t slider) override { m_uSlider = slider; }
	void SetDirection(int direction) { m_iDirection = direction; }

private:
	uint8_t m_uSlider = 0;
	int32_t m_iDirection = INPUTDIRECTION_BOTH;
};

class CDX8InputEventJoystickPOV : public CDX8InputEventJoystick, public IBrellInputEventJoystickPOV
{
public:
	using CDX8InputEvent::Describe;
	using CDX8InputEvent::Matches;

	int GetType() const override { return INPUTEVENT_JOYSTICK_POV; }
	uint32_t GetPhysicalAxis() const override;
	bool Matches(const SInputMessage& message, float* a_pValue) override;
	bool IsEqual(const CDX8InputEvent& other) const override;
	void Describe(base::CString& out) override;
	void Reset() override;
	CDX8InputEventJoystickPOV* Clone() override;
	void ReadXML(const base::CStdXMLTreeNode& a_Node) override;
	void WriteXML(base::CStdXMLTreeNode& a_Node) const override;

	uint8_t GetPOV() const override { return m_uPOV; }
	int GetPOVDirection() const override { return m_iPOVDirection; }
	void SetPOV(uint8_t hat) override { m_uPOV = hat; }
	void SetPOVDirection(int direction) override { m_iPOVDirection = direction; }
	// The direction of a hat's angle (1/100 degree): the quarter it lies in
	// from up clockwise; up outside 0..35999.
	void SetDirectionFromValue(int32_t value);
	// Whether a hat's reading lies in the sector of a direction: 0 up,
	// 1 right, 2 down, 3 left; borders belong to both sides, a centred hat
	// (all bits set) to none.
	static bool IsInPOVSector(int direction, uint32_t value);

private:
	uint8_t m_uPOV = 0;
	int32_t m_iPOVDirection = INPUTPOV_UP;
};

// The name tables of the controller file: a code's text ("<Invalid>" for a
// code without one) and a text's code (exact, with case; the first code of
// that text, else the table's code for unmatched texts: axis X, direction
// positive, hat direction up, key 0).
namespace input {

const char* GetAxisName(int axis);
int GetAxisByName(const char* name);
const char* GetDirectionName(int direction);
int GetDirectionByName(const char* name);
const char* GetPOVDirectionName(int direction);
int GetPOVDirectionByName(const char* name);
// DirectInput key codes 1..237 have names ("Esc", "A", "NumPad 7", ...).
const char* GetKeyName(uint32_t key);
uint32_t GetKeyByName(const char* name);

// A description text (from the string table, so from content and mods) with
// its first integer conversion ("%d", "%x", ... with flags, width up to 32
// and precision) formatted with the value and "%%" made "%"; every other
// "%" sequence is kept as text.
void FormatIndexed(const char* text, int value, base::CString& out);

}  // namespace input
