// Input events: the reference count, the factories and kind names, and what
// each kind matches, compares, copies and reads through its physical axis
// code.
#include "input/InputEvent.h"
#include "input/tests/InputTestUtil.h"

using namespace inputtest;

namespace {

class InputEvents : public InputService
{
};

// Message takes the device class first, but the aggregate puts the kind first and the class
// second. So Message(2, 2, 1, -300) is device class 2, kind 2, index 1 and value -300, with device
// 0.
SInputMessage Message(int32_t deviceClass, int32_t kind, uint32_t index, int32_t value = 0, int32_t device = 0)
{
	return SInputMessage{kind, deviceClass, index, value, device};
}

// A new object with the reference a factory would give it.
template <class T>
T* Ref(T* object)
{
	// A new event starts with a count of 0, as the first test shows, so this single AddRef brings
	// it to 1. TRef then drops that one reference and destroys the object.
	object->AddRef();
	return object;
}

// This makes a fresh event holding the one reference a TRef takes over. Its kind must be
// default-constructible.
template <class TKind>
TKind* New() { return Ref(new TKind()); }

}  // namespace

// The events share one counter across their interfaces. AddRef through either pointer counts
// toward the same total, and two Releases bring it back to zero.
TEST_F(InputEvents, ReferencesCountThroughEveryInterface)
{
	CAssertWatch asserts;
	auto* key = new CDX8InputEventKeyboardKey();
	EXPECT_EQ(key->GetRefCount(), 0);
	IBrellInputEventKeyboardKey* typed = key;
	IBrellInputEvent* plain = key;
	typed->AddRef();
	plain->AddRef();
	EXPECT_EQ(key->GetRefCount(), 2);
	void* out = key;
	// The id 1 is not an interface the event answers, so QueryInterface writes null. The out
	// pointer is seeded with the event first, so a call that left it untouched would fail.
	plain->QueryInterface(1, &out);
	EXPECT_EQ(out, nullptr);
	plain->QueryInterface(1, nullptr);
	EXPECT_EQ(asserts.Last(), "Encoutered invalid (NULL) argument!");
	typed->Release();
	plain->Release();  // the last one: gone (ASan would see a leak otherwise)

	auto* none = new CDX8InputEventNone();
	asserts.Reset();
	// Releasing at a count of 0 reports an assertion and drives the count to -1 without deleting.
	// The AddRef brings it back to 0 before the explicit delete. Raised() being 1 shows that the
	// delete itself reports nothing.
	none->Release();  // at 0: reported, not destroyed
	EXPECT_EQ(asserts.Last(), "Encoutered invalid reference count!");
	EXPECT_EQ(none->GetRefCount(), -1);
	none->AddRef();
	delete none;
	EXPECT_EQ(asserts.Raised(), 1u);
}

// SpawnInstance accepts only the types 1 through 10. Type 0, type 11 and negative types each
// return null and report the same assertion text. Names are indexed by type, and index 0 is
// "<Invalid>".
TEST_F(InputEvents, FactoriesAndKindNames)
{
	CAssertWatch asserts;
	// Saw() looks for the text among everything reported so far. Because it is not a last-only
	// check, each bad type is checked for the report.
	for (int type : {0, 11, -1}) {
		EXPECT_EQ(CDX8InputEvent::SpawnInstance(type), nullptr);
		EXPECT_TRUE(asserts.Saw("CDX8InputEvent::SpawnInstance -> Unknown event type. Could not spawn an instance. "
		                        "Investigate me!"));
	}
	const char* names[] = {"<Invalid>",    "Joystick Button", "Joystick Movement", "Joystick Rotation",
	                       "Joystick Slider", "Joystick POV", "Keyboard Key",      "Mouse Button",
	                       "Mouse Movement",  "Mouse Factor", "None"};
	for (int type = 1; type <= 10; ++type) {
		TRef<CDX8InputEvent> event(CDX8InputEvent::SpawnInstance(type));
		ASSERT_NE(event.get(), nullptr) << type;
		EXPECT_EQ(event->GetType(), type);
		EXPECT_EQ(event->GetRefCount(), 1);
		// A spawned event starts unbound to any device, with device -1, and with an attack/release
		// of -1.
		EXPECT_EQ(event->GetDevice(), -1);
		EXPECT_FLOAT_EQ(event->GetAttackRelease(), -1.0f);
		EXPECT_STREQ(CDX8InputEvent::GetTypeName(type), names[type]);
		EXPECT_EQ(CDX8InputEvent::GetTypeByName(names[type]), type);
	}
	EXPECT_STREQ(CDX8InputEvent::GetTypeName(0), "<Invalid>");
	EXPECT_STREQ(CDX8InputEvent::GetTypeName(42), "<Invalid>");
	// GetTypeByName needs the exact case and spacing. The reserved name "<Invalid>" maps to 0 just
	// as an unknown or empty name does.
	for (const char* name : {"mouse movement", "MouseMovement", "", "<Invalid>"})
		EXPECT_EQ(CDX8InputEvent::GetTypeByName(name), 0) << name;
}

// Movement matches only its own device class 2, kind 2 and the axis index (Y is index 1). The
// value it reads is the magnitude on the matching side. For example, NEG with -300 gives 300, and
// 0 matches either side with 0. A slider matches on the low byte of the index and hands back the
// raw signed value. A key does the same with its code, so 0x11E matches key 30. A POV accepts a
// sector in hundredths of a degree: UP takes 0 through 4500 and 31500 through 36000, and the
// diagonal 4500 is shared with RIGHT. None and MouseFactor never match.
TEST_F(InputEvents, WhatEachKindMatches)
{
	auto stickY = [](int direction) {
		auto* e = new CDX8InputEventJoystickMovement();
		e->SetAxis(INPUTAXIS_Y);
		e->SetDirection(direction);
		return e;
	};
	auto* slider = new CDX8InputEventJoystickSlider();
	slider->SetSlider(1);
	slider->SetDirection(INPUTDIRECTION_NEGATIVE);
	auto* key = new CDX8InputEventKeyboardKey();
	key->SetKeyCode(30);
	auto* hatUp = new CDX8InputEventJoystickPOV();
	auto* hatRight = new CDX8InputEventJoystickPOV();
	hatRight->SetPOVDirection(INPUTPOV_RIGHT);
	auto* rotation = new CDX8InputEventJoystickRotation();
	auto* mouseButton = new CDX8InputEventMouseButton();
	mouseButton->SetButton(2);
	TRef<CDX8InputEvent> events[] = {
		TRef<CDX8InputEvent>(Ref(stickY(INPUTDIRECTION_NEGATIVE))), TRef<CDX8InputEvent>(Ref(stickY(INPUTDIRECTION_POSITIVE))),
		TRef<CDX8InputEvent>(Ref(stickY(INPUTDIRECTION_BOTH))),     TRef<CDX8InputEvent>(Ref(slider)),
		TRef<CDX8InputEvent>(Ref(key)),                             TRef<CDX8InputEvent>(Ref(hatUp)),
		TRef<CDX8InputEvent>(Ref(hatRight)),                        TRef<CDX8InputEvent>(Ref(rotation)),
		TRef<CDX8InputEvent>(Ref(mouseButton)),                     TRef<CDX8InputEvent>(New<CDX8InputEventNone>()),
		TRef<CDX8InputEvent>(New<CDX8InputEventMouseFactor>()),
	};
	enum { NEG, POS, BOTH, SLIDER, KEY, UP, RIGHT, ROTATION, MOUSE_BUTTON, NONE, FACTOR };
	struct { int event; SInputMessage message; bool match; float value; } rows[] = {
		{NEG, Message(2, 2, 1, -300), true, 300.0f}, {NEG, Message(2, 2, 1, 0), true, 0.0f},
		{NEG, Message(2, 2, 1, 25), false, 0.0f},    {POS, Message(2, 2, 1, 25), true, 25.0f},
		{POS, Message(2, 2, 1, 0), true, 0.0f},      {POS, Message(2, 2, 1, -300), false, 0.0f},
		{BOTH, Message(2, 2, 1, -300), true, 300.0f}, {BOTH, Message(2, 2, 1, 25), true, 25.0f},
		{BOTH, Message(2, 2, 0, 25), false, 0.0f},   {BOTH, Message(1, 2, 1, 25), false, 0.0f},
		{BOTH, Message(2, 3, 1, 25), false, 0.0f},   {ROTATION, Message(2, 3, 0, -7), true, 7.0f},
		{SLIDER, Message(2, 4, 1, -700), true, -700.0f}, {SLIDER, Message(2, 4, 0x101, 5), true, 5.0f},
		{KEY, Message(0, 0, 30), true, 1.0f},        {KEY, Message(0, 0, 0x11E), true, 1.0f},
		{KEY, Message(1, 0, 30), false, 0.0f},       {KEY, Message(0, 0, 31), false, 0.0f},
		{MOUSE_BUTTON, Message(1, 1, 2), true, 1.0f}, {MOUSE_BUTTON, Message(2, 1, 2), false, 0.0f},
		{UP, Message(2, 5, 0, 0), true, 1.0f},       {UP, Message(2, 5, 0, 4500), true, 1.0f},
		{UP, Message(2, 5, 0, 31500), true, 1.0f},   {UP, Message(2, 5, 0, 36000), true, 1.0f},
		{UP, Message(2, 5, 0, 4501), false, 0.0f},   {UP, Message(2, 5, 0, -1), false, 0.0f},
		{UP, Message(2, 5, 1, 0), false, 0.0f},      {RIGHT, Message(2, 5, 0, 4500), true, 1.0f},
		{RIGHT, Message(2, 5, 0, 13500), true, 1.0f}, {NONE, Message(0, 0, 0), false, 0.0f},
		{FACTOR, Message(1, 2, 0, 5), false, 0.0f},
	};
	for (const auto& r : rows) {
		// The value is preset to -1 because every non-matching row expects 0. This shows that
		// Matches writes 0 even on a miss.
		float value = -1.0f;
		EXPECT_EQ(events[r.event]->Matches(&r.message, &value), r.match) << r.event << " " << r.message.iValue;
		EXPECT_FLOAT_EQ(value, r.value) << r.event << " " << r.message.iValue;
	}
	// The value pointer may be null; a null message is reported.
	const SInputMessage hit = Message(0, 0, 30);
	EXPECT_TRUE(events[KEY]->Matches(&hit, nullptr));
	CAssertWatch asserts;
	// The cast picks the message-pointer overload. A null message reports an assertion and returns
	// false.
	EXPECT_FALSE(events[KEY]->Matches(static_cast<const SInputMessage*>(nullptr), nullptr));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pMessage'.");
}

// SpawnFromMessage picks the kind from the device class and kind, and copies the device. For an
// axis, the sign of the value sets the direction. A negative value (-240) gives direction 0 with
// scaling -1, and 0 gives direction 1 with scaling 1. Buttons, keys and hats get direction 2. A
// key keeps only the low byte of the index, so 0x11E becomes 0x1E. A hat's direction comes from
// the angle: 4500 gives UP, 27000 and 31500 give LEFT, and 36000 or above gives UP.
TEST_F(InputEvents, MessagesBecomeEventsOfTheirKind)
{
	struct { SInputMessage message; int type; int direction; float scaling; int field; } rows[] = {
		{Message(0, 0, 0x11E, 0, 0), INPUTEVENT_KEYBOARD_KEY, 2, 1.0f, 0x1E},
		{Message(1, 1, 4, 0, 1), INPUTEVENT_MOUSE_BUTTON, 2, 1.0f, 4},
		{Message(1, 2, 2, -240, 1), INPUTEVENT_MOUSE_MOVEMENT, 0, -1.0f, 2},
		{Message(2, 1, 7, 0, 3), INPUTEVENT_JOYSTICK_BUTTON, 2, 1.0f, 7},
		{Message(2, 2, 1, 0, 2), INPUTEVENT_JOYSTICK_MOVEMENT, 1, 1.0f, 1},
		{Message(2, 3, 2, -5000, 2), INPUTEVENT_JOYSTICK_ROTATION, 0, -1.0f, 2},
		{Message(2, 4, 1, -3000, 2), INPUTEVENT_JOYSTICK_SLIDER, 0, -1.0f, 1},
		{Message(2, 5, 1, 31500, 2), INPUTEVENT_JOYSTICK_POV, 2, 1.0f, INPUTPOV_LEFT},
		{Message(2, 5, 0, 4500, 2), INPUTEVENT_JOYSTICK_POV, 2, 1.0f, INPUTPOV_UP},
		{Message(2, 5, 0, 27000, 2), INPUTEVENT_JOYSTICK_POV, 2, 1.0f, INPUTPOV_LEFT},
		// A full circle is up, as the sectors have it.
		{Message(2, 5, 0, 36000, 2), INPUTEVENT_JOYSTICK_POV, 2, 1.0f, INPUTPOV_UP},
		{Message(2, 5, 0, 99999, 2), INPUTEVENT_JOYSTICK_POV, 2, 1.0f, INPUTPOV_UP},
	};
	for (const auto& r : rows) {
		TRef<CDX8InputEvent> event(CDX8InputEvent::SpawnFromMessage(r.message));
		ASSERT_NE(event.get(), nullptr) << r.type;
		EXPECT_EQ(event->GetType(), r.type);
		EXPECT_EQ(event->GetRefCount(), 1);
		EXPECT_EQ(event->GetDirection(), r.direction) << r.type;
		EXPECT_FLOAT_EQ(event->GetScaling(), r.scaling) << r.type;
		EXPECT_EQ(event->GetDevice(), r.message.iDevice);
		float value = 0;
		// A hat spawned from an angle above 36000 is not expected to match the message it came
		// from, so Matches is checked only for angles up to 36000.
		if (r.type != INPUTEVENT_JOYSTICK_POV || r.message.iValue <= 36000) {
			EXPECT_TRUE(event->Matches(&r.message, &value)) << r.type;
		}
		int field = -1;
		// Each spawned kind is read through its own interface to get the field that names its
		// input. The field stays -1 if no cast succeeds, which fails every row, since all of the
		// expected fields are set.
		if (auto* k = dynamic_cast<CDX8InputEventKeyboardKey*>(event.get()))
			field = static_cast<int>(k->GetKeyCode());
		else if (auto* b = dynamic_cast<IBrellInputEventMouseButton*>(event.get()))
			field = b->GetButton();
		else if (auto* m = dynamic_cast<IBrellInputEventMouseMovement*>(event.get()))
			field = m->GetAxis();
		else if (auto* jb = dynamic_cast<IBrellInputEventJoystickButton*>(event.get()))
			field = jb->GetButton();
		else if (auto* jm = dynamic_cast<IBrellInputEventJoystickMovement*>(event.get()))
			field = jm->GetAxis();
		else if (auto* jr = dynamic_cast<IBrellInputEventJoystickRotation*>(event.get()))
			field = jr->GetAxis();
		else if (auto* js = dynamic_cast<IBrellInputEventJoystickSlider*>(event.get()))
			field = js->GetSlider();
		else if (auto* hat = dynamic_cast<IBrellInputEventJoystickPOV*>(event.get()))
			field = hat->GetPOVDirection();
		EXPECT_EQ(field, r.field) << r.type;
	}
	// These all return null: an unknown device class 3, a kind that the class does not have
	// (keyboard kind 1, mouse kind 3), and joystick kind 6.
	for (const SInputMessage& m : {Message(3, 0, 0), Message(0, 1, 0), Message(1, 3, 0), Message(2, 6, 0)})
		EXPECT_EQ(CDX8InputEvent::SpawnFromMessage(m), nullptr) << m.iDeviceClass << " " << m.iKind;
}

TEST_F(InputEvents, PhysicalAxisCodes)
{
	// The rows hold raw events with a count of 0. This lambda gives each one a reference that
	// `hold` drops at its end, so every row's event is destroyed after its code is read.
	auto code = [](CDX8InputEvent* e, int device) {
		TRef<CDX8InputEvent> hold(Ref(e));
		e->SetDevice(device);
		return e->GetPhysicalAxis();
	};
	auto stick = new CDX8InputEventJoystickMovement();
	stick->SetAxis(INPUTAXIS_Y);
	auto unassigned = new CDX8InputEventJoystickMovement();
	unassigned->SetAxis(INPUTAXIS_Y);
	auto hat = new CDX8InputEventJoystickPOV();
	hat->SetPOV(1);
	hat->SetPOVDirection(INPUTPOV_DOWN);
	auto mouseButton = new CDX8InputEventMouseButton();
	mouseButton->SetButton(2);
	auto stickButton = new CDX8InputEventJoystickButton();
	stickButton->SetButton(5);
	auto key = new CDX8InputEventKeyboardKey();
	key->SetKeyCode(0x1E);
	auto wheel = new CDX8InputEventMouseMovement();
	wheel->SetAxis(INPUTAXIS_Z);
	auto twist = new CDX8InputEventJoystickRotation();
	twist->SetAxis(INPUTAXIS_Z);
	auto slider = new CDX8InputEventJoystickSlider();
	slider->SetSlider(1);
	auto unassignedKey = new CDX8InputEventKeyboardKey();
	// The top byte follows the device, so device 3 gives 0x03… and device 0 gives 0x00…. An
	// unassigned device (-1) gives 0 for movement and keys. MouseFactor gives 0xFF000003
	// regardless of device. None always gives 0x77777777, even with device 5.
	struct { CDX8InputEvent* event; int device; uint32_t code; } rows[] = {
		{stick, 3, 0x03010004}, {unassigned, -1, 0}, {hat, 2, 0x02120024}, {mouseButton, 1, 0x0102000E},
		{stickButton, 2, 0x02020035}, {key, 0, 0x0002001E}, {wheel, 1, 0x01030008}, {twist, 2, 0x02010014},
		{slider, 4, 0x0401001C}, {unassignedKey, -1, 0},
		{new CDX8InputEventMouseFactor(), -1, 0xFF000003}, {new CDX8InputEventNone(), -1, 0x77777777},
		{new CDX8InputEventNone(), 5, 0x77777777},
	};
	for (const auto& r : rows)
		EXPECT_EQ(code(r.event, r.device), r.code) << std::hex << r.code;
}

// IsEqual compares only what names the physical input: the kind, the key code, the axis, the
// direction and the hat direction. Device, scaling and the hidden flag are ignored. Comparing two
// different kinds returns false without reporting an assertion.
TEST_F(InputEvents, EqualityNamesThePhysicalInput)
{
	CAssertWatch asserts;
	TRef<CDX8InputEventKeyboardKey> a(New<CDX8InputEventKeyboardKey>()), b(New<CDX8InputEventKeyboardKey>());
	a->SetKeyCode(17);
	b->SetKeyCode(17);
	b->SetDevice(3);
	b->SetScaling(-2.0f);
	b->SetHidden(true);
	EXPECT_TRUE(a->IsEqual(*b));
	b->SetKeyCode(18);
	EXPECT_FALSE(a->IsEqual(*b));

	TRef<CDX8InputEventJoystickMovement> negative(New<CDX8InputEventJoystickMovement>()),
	    positive(New<CDX8InputEventJoystickMovement>());
	negative->SetDirection(INPUTDIRECTION_NEGATIVE);
	positive->SetDirection(INPUTDIRECTION_POSITIVE);
	EXPECT_FALSE(negative->IsEqual(*positive));
	positive->SetDirection(INPUTDIRECTION_NEGATIVE);
	EXPECT_TRUE(negative->IsEqual(*positive));
	positive->SetAxis(INPUTAXIS_Z);
	EXPECT_FALSE(negative->IsEqual(*positive));

	TRef<CDX8InputEventNone> none1(New<CDX8InputEventNone>()), none2(New<CDX8InputEventNone>());
	none2->SetDevice(4);
	EXPECT_TRUE(none1->IsEqual(*none2));
	TRef<CDX8InputEventMouseFactor> factor(New<CDX8InputEventMouseFactor>());
	EXPECT_FALSE(none1->IsEqual(*factor));
	EXPECT_FALSE(a->IsEqual(*none1));

	TRef<CDX8InputEventJoystickPOV> up(New<CDX8InputEventJoystickPOV>()), left(New<CDX8InputEventJoystickPOV>());
	left->SetPOVDirection(INPUTPOV_LEFT);
	EXPECT_FALSE(up->IsEqual(*left));
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
}

TEST_F(InputEvents, ClonesCopyEveryField)
{
	TRef<CDX8InputEventJoystickPOV> hat(New<CDX8InputEventJoystickPOV>());
	hat->SetPOV(2);
	hat->SetPOVDirection(INPUTPOV_DOWN);
	hat->SetDevice(3);
	hat->SetScaling(-0.5f);
	hat->SetOffset(7);
	// The cast calls Clone through the base interface, which returns an IBrellInputEvent. The
	// dynamic_cast then proves that the copy keeps its concrete kind. The slider's Clone below
	// returns the slider type directly.
	TRef<IBrellInputEvent> copy(static_cast<IBrellInputEvent*>(hat.get())->Clone());
	auto* pov = dynamic_cast<CDX8InputEventJoystickPOV*>(copy.get());
	ASSERT_NE(pov, nullptr);
	EXPECT_EQ(pov->GetRefCount(), 1);
	EXPECT_EQ(pov->GetPOV(), 2);
	EXPECT_EQ(pov->GetPOVDirection(), INPUTPOV_DOWN);
	EXPECT_EQ(pov->GetDevice(), 3);
	EXPECT_FLOAT_EQ(pov->GetScaling(), -0.5f);
	EXPECT_EQ(pov->GetOffset(), 7);

	// A slider keeps its direction (a copy that lost it would change the
	// bindings a linked axis copies).
	TRef<CDX8InputEventJoystickSlider> slider(New<CDX8InputEventJoystickSlider>());
	slider->SetSlider(1);
	slider->SetDirection(INPUTDIRECTION_NEGATIVE);
	TRef<CDX8InputEventJoystickSlider> sliderCopy(slider->Clone());
	EXPECT_EQ(sliderCopy->GetSlider(), 1);
	EXPECT_EQ(sliderCopy->GetDirection(), INPUTDIRECTION_NEGATIVE);
	EXPECT_TRUE(sliderCopy->IsEqual(*slider));

	// Assignment resets, then copies.
	TRef<CDX8InputEventMouseMovement> from(New<CDX8InputEventMouseMovement>()), to(New<CDX8InputEventMouseMovement>());
	from->SetAxis(INPUTAXIS_Y);
	from->SetDirection(INPUTDIRECTION_POSITIVE);
	from->SetValue(12.0f);
	// The target's hidden flag is set beforehand so the test can show that assignment resets
	// fields the source does not carry. The reference count stays 1, so the TRef still holds the
	// only reference.
	to->SetHidden(true);
	*to = *from;
	EXPECT_EQ(to->GetAxis(), INPUTAXIS_Y);
	EXPECT_EQ(to->GetDirection(), INPUTDIRECTION_POSITIVE);
	EXPECT_FLOAT_EQ(to->GetValue(), 12.0f);
	EXPECT_FALSE(to->IsHidden());
	EXPECT_EQ(to->GetRefCount(), 1);
}
