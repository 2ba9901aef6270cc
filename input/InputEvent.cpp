// The reference count of the input objects, the event base with its
// factories, and what each event kind matches, compares and reads.
#include "input/InputEvent.h"

#include "base/Assert.h"

#include <cstdlib>
#include <cstring>

namespace {

// The largest int32_t. AddRef refuses to step past it, so the count never wraps negative.
constexpr int32_t kMaxRefCount = 2147483647;

// Indexed by event type, so the order must follow the type numbers and the count must equal
// kTypes. GetTypeByName matches only the exact text.
const char* const kTypeNames[CDX8InputEvent::kTypes] = {
	"<Invalid>",      "Joystick Button", "Joystick Movement", "Joystick Rotation", "Joystick Slider", "Joystick POV",
	"Keyboard Key",   "Mouse Button",    "Mouse Movement",    "Mouse Factor",      "None",
};

// Control classes of physical axis codes, and where the controls lie in the
// devices' state records.
constexpr uint32_t kClassAxis = 1;
// Class numbers land in bits 16 to 23 of DeviceCode. A hat adds its direction number to
// kClassHatUp, so each hat direction gets its own class.
constexpr uint32_t kClassButton = 2;
constexpr uint32_t kClassRelative = 3;
constexpr uint32_t kClassHatUp = 0x10;
// Byte offsets into the state records. Each slider and each hat takes 4 bytes, so slider 1 lies at
// 28 and hat 2 at 40.
constexpr uint32_t kMouseButtonsAt = 12;
constexpr uint32_t kRotationsAt = 12;
constexpr uint32_t kSlidersAt = 24;
constexpr uint32_t kHatsAt = 32;
constexpr uint32_t kJoystickButtonsAt = 48;
// Fixed codes, returned whatever device the event names.
constexpr uint32_t kMouseFactorCode = 0xFF000003u;
constexpr uint32_t kNoControlCode = 0x77777777u;

// Message kinds by device class.
constexpr int32_t kMessageKey = 0;
// Compared with SInputMessage::iKind. A kind only has meaning together with iDeviceClass, which is
// why SpawnFromMessage reads both.
constexpr int32_t kMessageButton = 1;
constexpr int32_t kMessageMovement = 2;
constexpr int32_t kMessageRotation = 3;
constexpr int32_t kMessageSlider = 4;
constexpr int32_t kMessageHat = 5;

// A reading divided by a quarter gives the direction number in SetDirectionFromValue.
constexpr int32_t kDegreesPerQuarter = 9000;  // hat angles in 1/100 degree
constexpr int32_t kFullCircle = 36000;

// Controls are indexed by the low byte of uIndex and higher bits are ignored, so 0x105 and 0x05
// both select control 5.
uint8_t LowByte(uint32_t index) { return static_cast<uint8_t>(index & 0xFF); }

// Returned by KindShape for every type it does not list; -1 is not any message kind constant.
const input::SKindShape kNoShape = {-1, 0, 0, ""};
const input::SKindShape kJoystickButtonShape = {kMessageButton, kClassButton, kJoystickButtonsAt, "JoystickButton"};
const input::SKindShape kJoystickMovementShape = {kMessageMovement, kClassAxis, 0, "JoystickMovement"};
const input::SKindShape kJoystickRotationShape = {kMessageRotation, kClassAxis, kRotationsAt, "JoystickRotation"};
const input::SKindShape kMouseButtonShape = {kMessageButton, kClassButton, kMouseButtonsAt, "MouseButton"};
const input::SKindShape kMouseMovementShape = {kMessageMovement, kClassRelative, 0, "MouseMovement"};

}  // namespace

namespace input {

// Only five types have a shape. Sliders, hats, keys and the remaining types get kNoShape.
const SKindShape& KindShape(int type)
{
	switch (type) {
	case INPUTEVENT_JOYSTICK_BUTTON: return kJoystickButtonShape;
	case INPUTEVENT_JOYSTICK_MOVEMENT: return kJoystickMovementShape;
	case INPUTEVENT_JOYSTICK_ROTATION: return kJoystickRotationShape;
	case INPUTEVENT_MOUSE_BUTTON: return kMouseButtonShape;
	case INPUTEVENT_MOUSE_MOVEMENT: return kMouseMovementShape;
	default: return kNoShape;
	}
}

// Rejects a reading on the wrong side of a one-sided direction. Zero passes both sides, and a
// direction that is neither side accepts any sign. The value is the magnitude, so -300 on the
// negative half gives 300. Widening to long long before llabs keeps the magnitude of the most
// negative int32_t representable.
bool MatchHalf(int direction, int32_t value, float* a_pValue)
{
	if ((direction == INPUTDIRECTION_NEGATIVE && value > 0) || (direction == INPUTDIRECTION_POSITIVE && value < 0))
		return false;
	*a_pValue = static_cast<float>(std::llabs(static_cast<long long>(value)));
	return true;
}

// A button-style match: the value is always 1 when the low byte of index equals field.
bool MatchIndex(uint32_t field, uint32_t index, float* a_pValue)
{
	if (field != LowByte(index))
		return false;
	*a_pValue = 1.0f;
	return true;
}

}  // namespace input

// --- CDX8InputBase ---

void CDX8InputBase::AddRef()
{
	// At the maximum, the count stays unchanged and the assertion fires.
	if (m_iRefCount == kMaxRefCount) {
		base::BrellAssert(1, "Reference count has reached maximum!");
		return;
	}
	++m_iRefCount;
}

void CDX8InputBase::Release()
{
	if (m_iRefCount < 1)
		base::BrellAssert(1, "Encoutered invalid reference count!");
	// The object deletes itself when its last reference goes. It must therefore be heap-allocated
	// and must not be touched after its final Release.
	if (--m_iRefCount == 0)
		delete this;
}

// No interface is offered: any request only clears *out.
void CDX8InputBase::QueryInterface(unsigned int, void** out) const
{
	if (!out) {
		base::BrellAssert(1, "Encoutered invalid (NULL) argument!");
		return;
	}
	*out = nullptr;
}

// An object destroyed while still counted raises the assertion; deletion through Release arrives
// here with a count of 0.
CDX8InputBase::~CDX8InputBase()
{
	if (m_iRefCount != 0)
		base::BrellAssert(1, "This instance is still being referenced!");
}

// --- CDX8InputEvent ---

CDX8InputEvent::~CDX8InputEvent() = default;

// Pointer form of the virtual Matches. A null message asserts and fails. A null a_pValue is
// allowed, because the match writes to a local first.
bool CDX8InputEvent::Matches(const SInputMessage* a_pMessage, float* a_pValue)
{
	if (!a_pMessage) {
		input::ReportCheck("NULL != a_pMessage");
		return false;
	}
	float value = 0.0f;
	const bool match = Matches(*a_pMessage, &value);
	if (a_pValue)
		*a_pValue = value;
	return match;
}

// A null string asserts; otherwise the call goes on to the reference overload.
void CDX8InputEvent::Describe(base::CString* a_pstrDescription)
{
	if (!a_pstrDescription) {
		input::ReportCheck("NULL != a_pstrDescription");
		return;
	}
	Describe(*a_pstrDescription);
}

// Base equality uses only type and direction; the kinds below also compare their control index.
bool CDX8InputEvent::IsEqual(const CDX8InputEvent& other) const
{
	return GetType() == other.GetType() && GetDirection() == other.GetDirection();
}

// Restores the defaults: no value, no smoothing, unit scaling, no minimum or offset, and no device
// (-1).
void CDX8InputEvent::Reset()
{
	m_fValue = 0.0f;
	m_fAttackRelease = kNoSmoothing;
	m_fScaling = 1.0f;
	m_fMinimum = 0.0f;
	m_iOffset = 0;
	m_iDevice = -1;
	m_uHidden = 0;
}

// Packs device, class and offset into one code: device 1, class 2 and offset 48 give 0x01020030.
// An event with a negative device gets code 0. The class must stay below 256 and the offset below
// 65536, or the fields overlap.
uint32_t CDX8InputEvent::DeviceCode(uint32_t controlClass, uint32_t offset) const
{
	if (m_iDevice < 0)
		return 0;
	return (static_cast<uint32_t>(m_iDevice) << 24) | (controlClass << 16) | offset;
}

// Each new event starts with one reference, taken here, which the caller owns and must end with
// Release. Unknown types assert and return null.
CDX8InputEvent* CDX8InputEvent::SpawnInstance(int type)
{
	CDX8InputEvent* event = nullptr;
	switch (type) {
	case INPUTEVENT_JOYSTICK_BUTTON: event = new CDX8InputEventJoystickButton(); break;
	case INPUTEVENT_JOYSTICK_MOVEMENT: event = new CDX8InputEventJoystickMovement(); break;
	case INPUTEVENT_JOYSTICK_ROTATION: event = new CDX8InputEventJoystickRotation(); break;
	case INPUTEVENT_JOYSTICK_SLIDER: event = new CDX8InputEventJoystickSlider(); break;
	case INPUTEVENT_JOYSTICK_POV: event = new CDX8InputEventJoystickPOV(); break;
	case INPUTEVENT_KEYBOARD_KEY: event = new CDX8InputEventKeyboardKey(); break;
	case INPUTEVENT_MOUSE_BUTTON: event = new CDX8InputEventMouseButton(); break;
	case INPUTEVENT_MOUSE_MOVEMENT: event = new CDX8InputEventMouseMovement(); break;
	case INPUTEVENT_MOUSE_FACTOR: event = new CDX8InputEventMouseFactor(); break;
	case INPUTEVENT_NONE: event = new CDX8InputEventNone(); break;
	default:
		base::BrellAssert(1, "CDX8InputEvent::SpawnInstance -> Unknown event type. Could not spawn an instance. "
		                   "Investigate me!");
		return nullptr;
	}
	event->AddRef();
	return event;
}

// Builds the event a raw message describes. An unknown device class or kind returns null without
// an assertion.
CDX8InputEvent* CDX8InputEvent::SpawnFromMessage(const SInputMessage& message)
{
	const uint8_t low = LowByte(message.uIndex);
	// The sign of the reading picks the half: -500 gives the negative direction with scaling -1,
	// while zero and above give positive.
	const bool negative = message.iValue < 0;
	const int direction = negative ? INPUTDIRECTION_NEGATIVE : INPUTDIRECTION_POSITIVE;
	const float scaling = negative ? -1.0f : 1.0f;
	// Axes keep the whole index, while keys, buttons, sliders and hats take only its low byte.
	const int axis = static_cast<int>(message.uIndex);
	CDX8InputEvent* event = nullptr;
	switch (message.iDeviceClass) {
	case CDX8InputEventKeyboard::kDeviceClass:
		if (message.iKind == kMessageKey) {
			auto* key = new CDX8InputEventKeyboardKey();
			key->SetKeyCode(low);
			event = key;
		}
		break;
	case CDX8InputEventMouse::kDeviceClass:
		if (message.iKind == kMessageButton) {
			auto* button = new CDX8InputEventMouseButton();
			button->SetButton(low);
			event = button;
		} else if (message.iKind == kMessageMovement) {
			auto* movement = new CDX8InputEventMouseMovement();
			movement->SetAxis(axis);
			movement->SetDirection(direction);
			movement->SetScaling(scaling);
			event = movement;
		}
		break;
	case CDX8InputEventJoystick::kDeviceClass:
		switch (message.iKind) {
		case kMessageButton: {
			auto* button = new CDX8InputEventJoystickButton();
			button->SetButton(low);
			event = button;
			break;
		}
		case kMessageMovement: {
			auto* movement = new CDX8InputEventJoystickMovement();
			movement->SetAxis(axis);
			movement->SetDirection(direction);
			movement->SetScaling(scaling);
			event = movement;
			break;
		}
		case kMessageRotation: {
			auto* rotation = new CDX8InputEventJoystickRotation();
			rotation->SetAxis(axis);
			rotation->SetDirection(direction);
			rotation->SetScaling(scaling);
			event = rotation;
			break;
		}
		case kMessageSlider: {
			auto* slider = new CDX8InputEventJoystickSlider();
			slider->SetSlider(low);
			slider->SetDirection(direction);
			slider->SetScaling(scaling);
			event = slider;
			break;
		}
		case kMessageHat: {
			auto* hat = new CDX8InputEventJoystickPOV();
			hat->SetPOV(low);
			hat->SetDirectionFromValue(message.iValue);
			event = hat;
			break;
		}
		default: break;
		}
		break;
	default: break;
	}
	if (!event)
		return nullptr;
	// The device number and the first reference are set only once an event was made.
	event->SetDevice(message.iDevice);
	event->AddRef();
	return event;
}

const char* CDX8InputEvent::GetTypeName(int type)
{
	// Any type out of range, negative ones included, gets the invalid name.
	return type >= 0 && type < kTypes ? kTypeNames[type] : kTypeNames[INPUTEVENT_INVALID];
}

int CDX8InputEvent::GetTypeByName(const char* name)
{
	// A null name skips the loop and gives the invalid type.
	for (int type = 0; name && type < kTypes; ++type)
		if (std::strcmp(kTypeNames[type], name) == 0)
			return type;
	return INPUTEVENT_INVALID;
}

// --- Device classes ---

bool CDX8InputEventKeyboard::Matches(const SInputMessage& message, float*)
{
	// Each device-class kind matches on the device class alone.
	return message.iDeviceClass == kDeviceClass;
}

bool CDX8InputEventMouse::Matches(const SInputMessage& message, float*)
{
	return message.iDeviceClass == kDeviceClass;
}

bool CDX8InputEventJoystick::Matches(const SInputMessage& message, float*)
{
	return message.iDeviceClass == kDeviceClass;
}

// --- None and the mouse factor ---

uint32_t CDX8InputEventNone::GetPhysicalAxis() const { return kNoControlCode; }
CDX8InputEventNone* CDX8InputEventNone::Clone() { return input::NewRef<CDX8InputEventNone>(*this); }

uint32_t CDX8InputEventMouseFactor::GetPhysicalAxis() const { return kMouseFactorCode; }
CDX8InputEventMouseFactor* CDX8InputEventMouseFactor::Clone() { return input::NewRef<CDX8InputEventMouseFactor>(*this); }

// --- Keyboard key ---

uint32_t CDX8InputEventKeyboardKey::GetPhysicalAxis() const
{
	// A key is coded in the button class, at its key code as offset.
	return DeviceCode(kClassButton, m_uKey);
}

bool CDX8InputEventKeyboardKey::Matches(const SInputMessage& message, float* a_pValue)
{
	return CDX8InputEventKeyboard::Matches(message, a_pValue) && message.iKind == kMessageKey &&
	       input::MatchIndex(m_uKey, message.uIndex, a_pValue);
}

bool CDX8InputEventKeyboardKey::IsEqual(const CDX8InputEvent& other) const
{
	// Equal only when other is the same kind with the same key.
	const auto* key = input::SameKind<CDX8InputEventKeyboardKey>(*this, other);
	return key && key->m_uKey == m_uKey;
}

void CDX8InputEventKeyboardKey::Reset()
{
	CDX8InputEvent::Reset();
	m_uKey = 0;
}

CDX8InputEventKeyboardKey* CDX8InputEventKeyboardKey::Clone() { return input::NewRef<CDX8InputEventKeyboardKey>(*this); }

// --- Joystick slider ---

uint32_t CDX8InputEventJoystickSlider::GetPhysicalAxis() const
{
	// Slider 1 on device 0 gives class 1 and offset 28, so the code is 0x0001001C.
	return DeviceCode(kClassAxis, kSlidersAt + 4u * m_uSlider);
}

bool CDX8InputEventJoystickSlider::Matches(const SInputMessage& message, float* a_pValue)
{
	// Unlike buttons, the value is the raw reading, sign included, and the direction is not
	// checked here.
	if (!CDX8InputEventJoystick::Matches(message, a_pValue) || message.iKind != kMessageSlider ||
	    m_uSlider != LowByte(message.uIndex))
		return false;
	*a_pValue = static_cast<float>(message.iValue);
	return true;
}

bool CDX8InputEventJoystickSlider::IsEqual(const CDX8InputEvent& other) const
{
	const auto* slider = input::SameKind<CDX8InputEventJoystickSlider>(*this, other);
	return slider && slider->m_uSlider == m_uSlider;
}

void CDX8InputEventJoystickSlider::Reset()
{
	CDX8InputEvent::Reset();
	m_uSlider = 0;
	// Sliders default to both halves.
	m_iDirection = INPUTDIRECTION_BOTH;
}

CDX8InputEventJoystickSlider* CDX8InputEventJoystickSlider::Clone() { return input::NewRef<CDX8InputEventJoystickSlider>(*this); }

// --- Joystick hat ---

uint32_t CDX8InputEventJoystickPOV::GetPhysicalAxis() const
{
	// Each hat direction has its own class: hat 0 with direction number 2 gives class 0x12 at
	// offset 32.
	return DeviceCode(kClassHatUp + static_cast<uint32_t>(m_iPOVDirection), kHatsAt + 4u * m_uPOV);
}

bool CDX8InputEventJoystickPOV::Matches(const SInputMessage& message, float* a_pValue)
{
	// The reading is cast to unsigned, so a negative reading becomes a value above 36000 and falls
	// in no sector.
	return CDX8InputEventJoystick::Matches(message, a_pValue) && message.iKind == kMessageHat &&
	       IsInPOVSector(m_iPOVDirection, static_cast<uint32_t>(message.iValue)) &&
	       input::MatchIndex(m_uPOV, message.uIndex, a_pValue);
}

bool CDX8InputEventJoystickPOV::IsEqual(const CDX8InputEvent& other) const
{
	const auto* hat = input::SameKind<CDX8InputEventJoystickPOV>(*this, other);
	return hat && hat->m_uPOV == m_uPOV && hat->m_iPOVDirection == m_iPOVDirection;
}

void CDX8InputEventJoystickPOV::Reset()
{
	CDX8InputEvent::Reset();
	m_uPOV = 0;
	m_iPOVDirection = INPUTPOV_UP;
}

CDX8InputEventJoystickPOV* CDX8InputEventJoystickPOV::Clone() { return input::NewRef<CDX8InputEventJoystickPOV>(*this); }

// value / 9000 picks the quarter: 13500 gives 1 and 31499 gives 3, while negative readings and
// readings of 36000 or more give up.
void CDX8InputEventJoystickPOV::SetDirectionFromValue(int32_t value)
{
	// A full circle is up again, as the sectors have it.
	m_iPOVDirection = value < 0 || value >= kFullCircle ? INPUTPOV_UP : value / kDegreesPerQuarter;
}

// Each sector spans 9000 around its direction, and neighbouring sectors share their borders, so
// 4500 counts as both up and right.
bool CDX8InputEventJoystickPOV::IsInPOVSector(int direction, uint32_t value)
{
	switch (direction) {
	case INPUTPOV_UP: return value <= 4500 || (value >= 31500 && value <= 36000);
	case INPUTPOV_RIGHT: return value >= 4500 && value <= 13500;
	case INPUTPOV_DOWN: return value >= 13500 && value <= 22500;
	case INPUTPOV_LEFT: return value >= 22500 && value <= 31500;
	default: return false;
	}
}
