// Actions and axes: their values read through the input service, their
// lists, their part of the controller file, the four directions of a loaded
// axis and the conflicts of rebinding.
#include "input/InputAction.h"
#include "input/tests/InputTestUtil.h"

using namespace inputtest;
using namespace dinput;

namespace {

// Each test gets a service built over one default joystick, with the global frame time set to 20
// for the test and put back afterwards.
class Actions : public InputService
{
protected:
	void SetUp() override
	{
		InputService::SetUp();
		// Saved so TearDown can restore the global, which outlives the fixture and would otherwise
		// carry 20 into later tests.
		m_uSavedFrameTime = base::blGlobal.TCs;
		// With an attack/release of 0.5, this 20 gives the step of 10 per evaluation that the
		// smoothing checks count on.
		base::blGlobal.TCs = 20;
		fake::AddJoystick({});
		// The joystick must be added before Make, since the service opens the fake devices it
		// finds while it is built.
		Make();
	}
	void TearDown() override
	{
		// Restored before the base TearDown, the reverse of the order in SetUp.
		base::blGlobal.TCs = m_uSavedFrameTime;
		InputService::TearDown();
	}
	// The mouse factor's reading is the factor times 64.
	void Reading(int value) { Input().SetMouseFactor(static_cast<float>(value) / 64.0f); }
	// The default attackRelease of -1 is also what an event read from a file gets when the
	// attribute is absent; with it the action gives the full value at once, as the first checks
	// show.
	static CDX8InputEvent* Factor(float scaling, float minimum = 0.0f, float attackRelease = -1.0f)
	{
		CDX8InputEvent* e = CDX8InputEvent::SpawnInstance(INPUTEVENT_MOUSE_FACTOR);
		e->SetScaling(scaling);
		e->SetMinimum(minimum);
		e->SetAttackRelease(attackRelease);
		return e;
	}
	// An action holding the events, which it takes over.
	static TRef<CDX8InputAction> ActionOf(std::initializer_list<CDX8InputEvent*> events)
	{
		// AddRef supplies the one reference the returned TRef adopts; AddEvent takes its own
		// reference to each event, so releasing the spawn reference leaves the action as the
		// events' only owner.
		auto* action = new CDX8InputAction();
		action->AddRef();
		for (CDX8InputEvent* e : events) {
			action->AddEvent(e);
			e->Release();
		}
		return TRef<CDX8InputAction>(action);
	}
	int Value(const TRef<CDX8InputAction>& action, bool immediate = false, bool noJoystick = false)
	{
		return Input().GetActionValue(action.get(), immediate, noJoystick);
	}

	uint32_t m_uSavedFrameTime = 0;
};

// A text that does not parse still yields an empty axis, never a null one.
TRef<CDX8InputAxis> AxisFrom(const std::string& xml)
{
	auto tree = ParseXML(xml);
	auto* axis = new CDX8InputAxis();
	axis->AddRef();
	if (tree)
		axis->ReadXML(*tree);
	return TRef<CDX8InputAxis>(axis);
}

}  // namespace

TEST_F(Actions, ValuesSumTheContributionsAndClamp)
{
	CAssertWatch asserts;
	// An action without events sums nothing and reads 0.
	EXPECT_EQ(Value(ActionOf({})), 0);
	Reading(100);
	// A reading of 100 with scaling 1 contributes 100 per event, so three give 300, clamped to
	// 127; the negative sum of -300 clamps to -127, not -128.
	EXPECT_EQ(Value(ActionOf({Factor(1), Factor(1), Factor(1)})), 127);
	EXPECT_EQ(Value(ActionOf({Factor(-1), Factor(-1), Factor(-1)})), -127);
	Reading(37);
	// 37 × -0.1 = -3.7, which truncates to -3.
	EXPECT_EQ(Value(ActionOf({Factor(-0.1f)})), -3);  // toward zero

	// The dead zone counts after the scaling, strictly.
	Reading(5);
	// The scaled value -5 has magnitude 5, which is not above the minimum of 5, so it reads 0; at
	// a reading of 6 the -6 passes through whole, not reduced by the minimum.
	EXPECT_EQ(Value(ActionOf({Factor(-1, 5)})), 0);
	Reading(6);
	EXPECT_EQ(Value(ActionOf({Factor(-1, 5)})), -6);

	// Attack/release moves 0.5 x 20 ms a non-immediate evaluation.
	TRef<CDX8InputAction> smooth = ActionOf({Factor(1, 0, 0.5f)});
	Reading(127);
	// Each evaluation moves 10 toward the target 127, starting from 0.
	for (int expected : {10, 20, 30})
		EXPECT_EQ(Value(smooth), expected);
	EXPECT_EQ(Value(smooth, true), 127);  // immediate: the raw reading, the state kept
	// The immediate call left the state at 30, so twenty more steps would reach 230; they stop at
	// 127 instead.
	for (int i = 0; i < 20; ++i)
		Value(smooth);
	EXPECT_EQ(Value(smooth), 127);
	Reading(0);
	// With the reading dropped to 0 the state falls by one step: 127 - 10.
	EXPECT_EQ(Value(smooth), 117);
	for (int i = 0; i < 20; ++i)
		Value(smooth);
	// Twenty steps of 10 from 117 would pass zero; the value stops at 0.
	EXPECT_EQ(Value(smooth), 0);

	// An axis sums its actions.
	auto* axis = new CDX8InputAxis();
	// The TRef adopts a reference and the AddRef below provides it, the same pattern as in
	// ActionOf.
	TRef<CDX8InputAxis> holdAxis(axis);
	axis->AddRef();
	Reading(64);
	// The TRef from ActionOf dies at the end of the statement, so the action lives on only through
	// the reference the axis holds.
	axis->AddAction(ActionOf({Factor(2)}).get());
	axis->AddAction(ActionOf({Factor(-2)}).get());
	// At a reading of 64, 64 × 2 + 64 × -2 = 0.
	EXPECT_EQ(Input().GetAxisValue(axis, false, false), 0);
	axis->RemoveAction(1);
	// With index 1 gone only the 128 is left, which clamps to 127.
	EXPECT_EQ(Input().GetAxisValue(axis, false, false), 127);
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();

	// A null action or axis raises an assertion and reads 0.
	EXPECT_EQ(Input().GetActionValue(nullptr, false, false), 0);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pAction'.");
	EXPECT_EQ(Input().GetAxisValue(nullptr, false, false), 0);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pAxis'.");
}

TEST_F(Actions, JoystickKindsCanBeLeftOut)
{
	// A joystick button on device 2 with scaling 0.25, and a keyboard key on device 0 with scaling
	// 0.5.
	auto* button = CDX8InputEvent::SpawnInstance(INPUTEVENT_JOYSTICK_BUTTON);
	button->SetDevice(2);
	button->SetScaling(0.25f);
	auto* key = CDX8InputEvent::SpawnInstance(INPUTEVENT_KEYBOARD_KEY);
	dynamic_cast<CDX8InputEventKeyboardKey*>(key)->SetKeyCode(DIK_A);
	key->SetDevice(0);
	key->SetScaling(0.5f);
	TRef<CDX8InputAction> action = ActionOf({button, key});
	fake::SetButton(0, 0, true);
	fake::Key(DIK_A, true);
	// The presses set on the fake devices reach the service only through Update.
	Input().Update(1000);
	Input().Update(1064);
	// Both inputs are pressed, so 0.25 × 128 + 0.5 × 128 = 96 and a pressed input is worth 128
	// before scaling; leaving out joystick kinds drops the button's 32 and leaves 64.
	EXPECT_EQ(Value(action), 96);
	EXPECT_EQ(Value(action, false, true), 64);
}

TEST_F(Actions, ListsAndReferences)
{
	CAssertWatch asserts;
	auto* action = new CDX8InputAction();
	TRef<CDX8InputAction> hold(action);
	action->AddRef();
	// An action without a name reports "[Unnamed]".
	EXPECT_EQ(action->GetNameText(), "[Unnamed]");
	action->SetScaling(-1.0f);

	TRef<CDX8InputEvent> key(CDX8InputEvent::SpawnInstance(INPUTEVENT_KEYBOARD_KEY));
	// Index -1 appends, and the appended event takes the action's scaling of -1; its count of 2 is
	// the test's TRef plus the action's reference.
	action->SetEvent(-1, key.get());
	EXPECT_EQ(action->GetEventCount(), 1);
	EXPECT_FLOAT_EQ(key->GetScaling(), -1.0f);
	EXPECT_EQ(key->GetRefCount(), 2);
	action->AddEvent(key.get());  // already there
	// Adding an event the action already holds neither lists it twice nor takes a second
	// reference.
	EXPECT_EQ(action->GetEventCount(), 1);
	EXPECT_EQ(key->GetRefCount(), 2);

	TRef<CDX8InputEvent> button(CDX8InputEvent::SpawnInstance(INPUTEVENT_MOUSE_BUTTON));
	// With one event, index 3 is out of range: the call asserts and takes no reference.
	action->SetEvent(3, button.get());
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->m_arrEvents.IsValidIndex( a_iIndex )'.");
	EXPECT_EQ(button->GetRefCount(), 1);
	action->SetEvent(0, button.get());  // replaces the key
	// Replacing drops the action's reference to the old key, leaving only the test's.
	EXPECT_EQ(key->GetRefCount(), 1);
	EXPECT_EQ(action->GetEvent(0), static_cast<IBrellInputEvent*>(button.get()));
	EXPECT_TRUE(action->HasEventOfType(INPUTEVENT_MOUSE_BUTTON));
	EXPECT_FALSE(action->HasEventOfType(INPUTEVENT_KEYBOARD_KEY));
	// A null event asserts and is not added.
	action->AddEvent(nullptr);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pIEvent'.");
	// A get past the end returns null.
	EXPECT_EQ(action->GetEvent(5), nullptr);

	// The two messages differ only in their third field; a match writes 1 into value and a miss
	// writes 0, overwriting whatever was there.
	const SInputMessage left{1, 1, 0, 0, 1};
	float value = -1;
	EXPECT_TRUE(action->Matches(&left, &value));
	EXPECT_FLOAT_EQ(value, 1.0f);
	const SInputMessage right{1, 1, 1, 0, 1};
	EXPECT_FALSE(action->Matches(&right, &value));
	EXPECT_FLOAT_EQ(value, 0.0f);

	// A clone is deep.
	TRef<IBrellInputAction> copy(action->Clone());
	auto* copied = input::AsAction(copy.get());
	ASSERT_NE(copied, nullptr);
	// The clone's event is a separate object, not the button itself.
	EXPECT_NE(*copied->GetEvents().ElementAt(0), button.get());
	EXPECT_FLOAT_EQ(copied->GetScaling(), -1.0f);
	// Removing the button from the original returns it to the test's single reference while the
	// clone keeps its own event, so the clone never held the button.
	action->RemoveEvent(0);
	EXPECT_EQ(button->GetRefCount(), 1);
	EXPECT_EQ(copied->GetEventCount(), 1);
}

TEST_F(Actions, FileReadingSkipsUnknownKinds)
{
	CAssertWatch asserts;
	auto tree = ParseXML(R"(<Action Name="Fire" Hidden="1" Scaling="-2">
	  <Event Type="Keybord Key"/><Event Type="&lt;Invalid&gt;"/><Event Type="None"/><event Type="None"/><Other/>
	</Action>)");
	auto* action = new CDX8InputAction();
	TRef<CDX8InputAction> hold(action);
	action->AddRef();
	int skipped = 0;
	// Of the five children only the "None" Event becomes an event; the two Event elements whose
	// Type names no kind are counted in skipped and raise the pEvent assertion, while the
	// lower-case event element and Other are neither read nor counted.
	action->ReadXML(*tree, &skipped);
	EXPECT_EQ(action->GetNameText(), "Fire");
	EXPECT_TRUE(action->IsHidden());
	// The action's own Scaling attribute is read as written, -2.
	EXPECT_FLOAT_EQ(action->GetScaling(), -2.0f);
	EXPECT_EQ(action->GetEventCount(), 1);
	EXPECT_EQ(skipped, 2);
	EXPECT_TRUE(asserts.Saw("Assertion failed: 'NULL != pEvent'."));
}

TEST_F(Actions, LoadedAxesHaveFourDirections)
{
	TRef<CDX8InputAxis> axis = AxisFrom(R"(<Axis Name="Turn" Linked="3">
	  <Action Name="Left"><Event Type="Keyboard Key" Scaling="-1"><KeyboardKey Key="A"/></Event></Action>
	  <Action Name="Look"><Event Type="Mouse Movement" Scaling="2"><MouseMovement Axis="Y-Axis" Direction="Both"/></Event>
	    <Event Type="Mouse Movement" Scaling="-1"><MouseMovement Axis="Z-Axis" Direction="Negative"/></Event></Action>
	</Axis>)");
	// Linked="3" is read back as 3.
	EXPECT_EQ(axis->GetLinked(), 3);
	// SplitDirections turns the two loaded actions into four.
	axis->SplitDirections();
	ASSERT_EQ(axis->GetActionCount(), 4);
	auto action = [&](int i) { return *axis->GetActions().ElementAt(i); };
	// The first action is empty, unnamed, visible and of scaling 1.
	EXPECT_EQ(action(0)->GetEventCount(), 0);
	EXPECT_EQ(action(0)->GetNameText(), "[Unnamed]");
	EXPECT_FLOAT_EQ(action(0)->GetScaling(), 1.0f);
	EXPECT_FALSE(action(0)->IsHidden());
	// The key and the wheel, which keeps its hidden flag.
	ASSERT_EQ(action(1)->GetEventCount(), 2);
	EXPECT_EQ((*action(1)->GetEvents().ElementAt(0))->GetType(), INPUTEVENT_KEYBOARD_KEY);
	EXPECT_FALSE((*action(1)->GetEvents().ElementAt(1))->IsHidden());
	// The joined action takes the name "Look", not "Left", although its first event is the key
	// from "Left".
	EXPECT_EQ(action(1)->GetNameText(), "Look");
	// The mouse, made hidden.
	ASSERT_EQ(action(2)->GetEventCount(), 1);
	EXPECT_TRUE((*action(2)->GetEvents().ElementAt(0))->IsHidden());
	EXPECT_TRUE(action(2)->IsHidden());
	// The action keeps the mouse event's scaling of 2.
	EXPECT_FLOAT_EQ(action(2)->GetScaling(), 2.0f);
	// The last action is empty, hidden and of scaling -1.
	EXPECT_EQ(action(3)->GetEventCount(), 0);
	EXPECT_FLOAT_EQ(action(3)->GetScaling(), -1.0f);
	EXPECT_TRUE(action(3)->IsHidden());
}

TEST_F(Actions, ConflictsAreTheVisibleBindingsOfTheSameInput)
{
	TRef<CDX8InputAxis> axis = AxisFrom(R"(<Axis>
	  <Action><Event Type="Keyboard Key" Device="0"><KeyboardKey Key="W"/></Event>
	          <Event Type="Keyboard Key" Hidden="1"><KeyboardKey Key="W"/></Event></Action>
	  <Action Hidden="1"><Event Type="Keyboard Key"><KeyboardKey Key="W"/></Event></Action>
	  <Action><Event Type="Keyboard Key"><KeyboardKey Key="S"/></Event><Event Type="None"/></Action>
	</Axis>)");
	TRef<CDX8InputEvent> w(CDX8InputEvent::SpawnInstance(INPUTEVENT_KEYBOARD_KEY));
	dynamic_cast<CDX8InputEventKeyboardKey*>(w.get())->SetKeyCode(DIK_W);
	base::TValArray<SEventLocation> found;
	// Only the visible W in the visible first action is a conflict: the hidden W beside it and the
	// W in the hidden second action are passed over, and S does not match.
	axis->FindConflicts(*w, found);
	ASSERT_EQ(found.GetSize(), 1);
	EXPECT_EQ(found.ElementAt(0)->pAxis, static_cast<IBrellInputAxis*>(axis.get()));
	EXPECT_EQ(found.ElementAt(0)->pAction, static_cast<IBrellInputAction*>(*axis->GetActions().ElementAt(0)));
	// The axis was searched on its own, so no action map is recorded.
	EXPECT_EQ(found.ElementAt(0)->pActionMap, nullptr);

	// Removing turns the conflicting binding into a None event in place rather than erasing it, so
	// the other events keep their indexes.
	axis->RemoveConflicts(*w);
	auto type = [&](int action, int event) {
		return (*(*axis->GetActions().ElementAt(action))->GetEvents().ElementAt(event))->GetType();
	};
	EXPECT_EQ(type(0, 0), INPUTEVENT_NONE);
	EXPECT_EQ(type(0, 1), INPUTEVENT_KEYBOARD_KEY);  // hidden binding
	EXPECT_EQ(type(1, 0), INPUTEVENT_KEYBOARD_KEY);  // hidden action
	EXPECT_EQ(type(2, 0), INPUTEVENT_KEYBOARD_KEY);

	TRef<CDX8InputEvent> none(CDX8InputEvent::SpawnInstance(INPUTEVENT_NONE));
	const CDX8InputEvent* kept = *(*axis->GetActions().ElementAt(2))->GetEvents().ElementAt(1);
	axis->RemoveConflicts(*none);  // "None" stays itself
	// The None at action 2, event 1 is still the very same object.
	EXPECT_EQ(*(*axis->GetActions().ElementAt(2))->GetEvents().ElementAt(1), kept);

	// A hidden axis reports nothing, although None events now sit at action 0, event 0 and at
	// action 2, event 1.
	axis->SetHidden(true);
	found.RemoveAll();
	axis->FindConflicts(*none, found);
	EXPECT_EQ(found.GetSize(), 0);
}
