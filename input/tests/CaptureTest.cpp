// Binding an input by pressing it (the capture of Update) on the fake
// devices, and rebinding across the action maps: conflicts, exclusive maps
// and linked axes.
#include "input/tests/InputTestUtil.h"

using namespace inputtest;
using namespace dinput;

namespace {

// "type:code:direction" of every captured event.
void Captured(IBrellInputEvent* event, void* context)
{
	// The line has the form "type:code:direction", with the code in 8 hex digits. "6:0002001F:2"
	// is a keyboard event on device 0, class 2, at offset 0x1F (the S key's scan code), with the
	// signed direction.
	auto* seen = static_cast<std::vector<std::string>*>(context);
	char text[64];
	snprintf(text, sizeof text, "%d:%08X:%d", event->GetType(), event->GetPhysicalAxis(), event->GetDirection());
	seen->push_back(text);
}

using Seen = std::vector<std::string>;

// The stick has 6 axes, 2 sliders and one hat. The first Update only stores the time and the
// second one reads, so every test starts from settled device states.
class Capture : public InputService
{
protected:
	void SetUp() override
	{
		InputService::SetUp();
		fake::SJoystick stick;
		stick.Axes = 6;
		stick.Sliders = 2;
		stick.Hats = 1;
		fake::AddJoystick(stick);
		Make();
		Input().Update(1000);
		Input().Update(1064);
		m_uNow = 1064;
	}
	// Each tick advances the clock by 64 ms. An Update with no elapsed time does not read the
	// devices, so a capture would see nothing in it.
	Seen Tick()
	{
		m_Seen.clear();
		Input().Update(m_uNow += 64);
		return m_Seen;
	}
	uint32_t m_uNow = 0;
	Seen m_Seen;
};

}  // namespace

TEST_F(Capture, KeysButTheEscapeKey)
{
	fake::Key(DIK_A, true);
	Input().Update(m_uNow += 64);
	ASSERT_TRUE(Input().IsKeyDown(DIK_A));
	ASSERT_EQ(Input().GetKeyStateBlock(1).iKeysDown, 1);

	Input().StartCapture(true, false, &Captured, &m_Seen);
	fake::Key(DIK_ESCAPE, true);
	// Escape is never captured.
	EXPECT_EQ(Tick(), Seen{});
	// A key let go while capturing is let go, not bound.
	fake::Key(DIK_A, false);
	EXPECT_EQ(Tick(), Seen{});
	EXPECT_FALSE(Input().IsKeyDown(DIK_A));
	EXPECT_EQ(Input().GetKeyStateBlock(1).iKeysDown, 0);
	fake::Key(DIK_S, true);
	// The first newly pressed key is bound: S, scan code 0x1F, in the button class of the
	// keyboard.
	EXPECT_EQ(Tick(), Seen{"6:0002001F:2"});
	// Disarmed, the keys go to the game again.
	Input().StartCapture(false, false, nullptr, nullptr);
	fake::Key(DIK_D, true);
	EXPECT_EQ(Tick(), Seen{});
	EXPECT_TRUE(Input().IsKeyDown(DIK_D));
}

TEST_F(Capture, MouseButtonsAndWheelTurns)
{
	// The wheel turned before arming counts from zero: the priming finds it.
	fake::MouseWheel(kWheelNotch);
	EXPECT_TRUE(Input().StartCapture(true, false, &Captured, &m_Seen));
	EXPECT_EQ(Tick(), Seen{});
	fake::MouseMove(300, -200);
	EXPECT_EQ(Tick(), Seen{});  // movement is never bound
	// A wheel change of 60 is below kCaptureWheelChange (100), so nothing is captured.
	fake::MouseWheel(60);  // not more than 100
	EXPECT_EQ(Tick(), Seen{});
	fake::MouseWheel(kWheelNotch);
	// The mouse is device 1 and the wheel is class 3 at offset 8, lZ of DIMOUSESTATE2. A turn up
	// gives direction 1; a turn down gives 0.
	EXPECT_EQ(Tick(), Seen{"8:01030008:1"});
	fake::MouseWheel(-kWheelNotch);
	EXPECT_EQ(Tick(), Seen{"8:01030008:0"});
	fake::MouseButton(1, true);
	// Mouse buttons start at offset 12 in DIMOUSESTATE2, so button 1 is at offset 0x0D.
	EXPECT_EQ(Tick(), Seen{"7:0102000D:2"});
	EXPECT_EQ(Tick(), Seen{"7:0102000D:2"});  // armed until turned off
}

TEST_F(Capture, JoystickControls)
{
	Input().StartCapture(true, false, &Captured, &m_Seen);
	EXPECT_EQ(Tick(), Seen{});
	fake::SetAxis(0, 1, 65535);  // Y
	// Y sits at offset 4 of the joystick record. Its full positive throw gives direction 1.
	EXPECT_EQ(Tick(), Seen{"2:02010004:1"});
	EXPECT_EQ(Tick(), Seen{});  // no further change
	fake::SetAxis(0, 5, 0);  // Rz
	// Rz is at offset 0x14 and the second slider at 0x1C. Each reports its own type, 3 and 4.
	EXPECT_EQ(Tick(), Seen{"3:02010014:0"});
	fake::SetAxis(0, 7, 0);  // the second slider
	EXPECT_EQ(Tick(), Seen{"4:0201001C:0"});
	fake::SetHat(0, 0, 27000);
	// 27000 is the left sector of the first hat, class 0x13 at offset 0x20. A centred hat
	// (0xFFFFFFFF) binds nothing.
	EXPECT_EQ(Tick(), Seen{"5:02130020:2"});
	fake::SetHat(0, 0, 0xFFFFFFFFu);
	EXPECT_EQ(Tick(), Seen{});

	// Axes only: buttons and hats are passed over.
	Input().StartCapture(true, true, &Captured, &m_Seen);
	fake::SetButton(0, 2, true);
	fake::SetHat(0, 0, 9000);
	EXPECT_EQ(Tick(), Seen{});
	fake::SetAxis(0, 0, 0);
	EXPECT_EQ(Tick(), Seen{"2:02010000:0"});
	Input().StartCapture(true, false, &Captured, &m_Seen);
	// Re-armed without axesOnly, the button that is still held (offset 0x30 + 2) is reported. It
	// is the only event of this tick.
	EXPECT_EQ(Tick(), Seen{"1:02020032:2"});
}

namespace {

// Axis 1 of Infantry and axis 1 of Vehicles share Linked="5". Infantry's button there carries
// shaping values (AttackRelease 2, Offset 4, Minimum 1) for the rebinding tests.
constexpr const char* kInfantry = R"(<Controller><ActionMap>
  <Axis Index="1" Linked="5"><Action><Event Type="Joystick Button" Device="2" AttackRelease="2" Offset="4" Minimum="1">
    <JoystickButton Button="3"/></Event></Action></Axis>
  <Axis Index="2"><Action><Event Type="Keyboard Key" Device="0"><KeyboardKey Key="W"/></Event></Action></Axis>
</ActionMap></Controller>)";
constexpr const char* kVehicles = R"(<Controller><ActionMap>
  <Axis Index="1" Linked="5"><Action><Event Type="Keyboard Key" Device="0"><KeyboardKey Key="W"/></Event></Action></Axis>
  <Axis Index="2"><Action><Event Type="Joystick Button" Device="2"><JoystickButton Button="3"/></Event></Action></Axis>
</ActionMap></Controller>)";
// Air is exclusive, so its bindings count as conflicts for every map.
constexpr const char* kAir = R"(<Controller><ActionMap Exclusive="1">
  <Axis Index="9"><Action><Event Type="Keyboard Key" Device="0"><KeyboardKey Key="W"/></Event>
    <Event Type="Joystick Button" Device="2"><JoystickButton Button="8"/></Event></Action></Axis>
</ActionMap></Controller>)";

class Rebinding : public ControllerFiles
{
protected:
	void SetUp() override
	{
		ControllerFiles::SetUp();
		WriteController("Infantry", kInfantry);
		WriteController("Vehicles", kVehicles);
		WriteController("Air", kAir);
		Make();
		ASSERT_TRUE(Input().LoadMapping(WriteList("*\nInfantry\nVehicles\nAir\n").c_str()));
	}
	CDX8InputActionMap& Map(const char* name) { return *Input().GetManager().FindActionMap(name); }
	// Returns null when the action has no event at that index.
	static CDX8InputEvent* At(CDX8InputActionMap& map, int key, int action, int event)
	{
		const CDX8InputAction* a = *map.FindAxis(key)->GetActions().ElementAt(action);
		return a->GetEvents().IsValidIndex(event) ? *a->GetEvents().ElementAt(event) : nullptr;
	}
	// Takes a reference for the caller. The attack-release defaults to -1 unless a value is given.
	static CDX8InputEvent* Button(uint8_t button, float attackRelease = -1.0f)
	{
		auto* e = new CDX8InputEventJoystickButton();
		e->AddRef();
		e->SetButton(button);
		e->SetDevice(2);
		e->SetAttackRelease(attackRelease);
		return e;
	}
	// Returns the map names in the order FindEventConflicts found them. It also checks that each
	// location names an axis and an event of the candidate's type.
	std::vector<std::string> Conflicts(const char* map, int key, CDX8InputEvent* event)
	{
		base::TValArray<SEventLocation> found;
		Input().FindEventConflicts(&Map(map), key, 0, 0, event, &found);
		std::vector<std::string> names;
		for (int32_t i = 0; i < found.GetSize(); ++i) {
			base::CString name;
			found.ElementAt(i)->pActionMap->GetName(&name);
			EXPECT_NE(found.ElementAt(i)->pAxis, nullptr);
			EXPECT_EQ(found.ElementAt(i)->pEvent->GetType(), event->GetType());
			names.push_back(name.c_str());
		}
		return names;
	}
};

}  // namespace

TEST_F(Rebinding, ConflictsReachExclusiveMapsAndLinkedAxes)
{
	TRef<CDX8InputEvent> w(CDX8InputEvent::SpawnInstance(INPUTEVENT_KEYBOARD_KEY));
	dynamic_cast<CDX8InputEventKeyboardKey*>(w.get())->SetKeyCode(DIK_W);
	// W on axis 2 of Infantry meets Infantry's own W and the W of exclusive Air. Vehicles holds W
	// only on axis 1, which is not linked to axis 2.
	EXPECT_EQ(Conflicts("Infantry", 2, w.get()), (std::vector<std::string>{"Infantry", "Air"}));
	EXPECT_EQ(Conflicts("Infantry", 1, w.get()), (std::vector<std::string>{"Infantry", "Vehicles", "Air"}));  // linked
	// Axis 77 does not exist, yet Infantry's own W and exclusive Air are still reported.
	EXPECT_EQ(Conflicts("Infantry", 77, w.get()), (std::vector<std::string>{"Infantry", "Air"}));
	EXPECT_EQ(Conflicts("Vehicles", 2, w.get()), (std::vector<std::string>{"Vehicles", "Air"}));
	// The other maps in table order: Vehicles (bucket 3) before Infantry (10).
	EXPECT_EQ(Conflicts("Air", 9, w.get()), (std::vector<std::string>{"Air", "Vehicles", "Infantry"}));

	CAssertWatch asserts;
	TRef<CDX8InputActionMap> foreign(new CDX8InputActionMap());
	foreign->AddRef();
	base::TValArray<SEventLocation> found;
	// A null event or a null map is only reported; nothing is added to the list.
	Input().FindEventConflicts(&Map("Air"), 9, 0, 0, nullptr, &found);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != pEvent'.");
	Input().SetEvent(nullptr, 9, 0, 0, w.get());
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != pActionMap'.");
	EXPECT_EQ(found.GetSize(), 0);
}

TEST_F(Rebinding, SetEventAcrossTheMaps)
{
	// A button where a button stood takes over its shaping; the linked axis
	// of the other map becomes a copy.
	TRef<CDX8InputEvent> seven(Button(7));
	// The new button replaces Infantry's button on axis 1 and takes over its shaping values (2, 4,
	// 1).
	Input().SetEvent(&Map("Infantry"), 1, 0, 0, seven.get());
	EXPECT_EQ(At(Map("Infantry"), 1, 0, 0), seven.get());
	EXPECT_FLOAT_EQ(seven->GetAttackRelease(), 2.0f);
	EXPECT_EQ(seven->GetOffset(), 4);
	EXPECT_FLOAT_EQ(seven->GetMinimum(), 1.0f);
	// Vehicles' axis 1 is linked through Linked="5", so it gets its own copy of the event, equal
	// but not the same object.
	CDX8InputEvent* copied = At(Map("Vehicles"), 1, 0, 0);
	ASSERT_NE(copied, nullptr);
	EXPECT_NE(copied, seven.get());
	EXPECT_TRUE(copied->IsEqual(*seven));
	EXPECT_FLOAT_EQ(copied->GetAttackRelease(), 2.0f);
	EXPECT_EQ(At(Map("Vehicles"), 2, 0, 0)->GetType(), INPUTEVENT_JOYSTICK_BUTTON);

	// A button where a key stood keeps its own values; the exclusive map
	// gives the button up.
	TRef<CDX8InputEvent> eight(Button(8, 0.7f));
	// The button replaces a key, so it keeps its own attack-release of 0.7.
	Input().SetEvent(&Map("Infantry"), 2, 0, 0, eight.get());
	EXPECT_FLOAT_EQ(eight->GetAttackRelease(), 0.7f);
	// Air is exclusive, so its button 8 event becomes a None event, while its W at index 0 stays.
	EXPECT_EQ(At(Map("Air"), 9, 0, 1)->GetType(), INPUTEVENT_NONE);
	EXPECT_EQ(At(Map("Air"), 9, 0, 0)->GetType(), INPUTEVENT_KEYBOARD_KEY);
	// The two references are the test's own and Infantry's.
	EXPECT_EQ(eight->GetRefCount(), 2);

	// The rebound maps save as they are now.
	Map("Infantry").Save();
	// Saving the map writes the rebinding back to its file.
	EXPECT_NE(ReadController("Infantry").find("Button='8'"), std::string::npos);
}

TEST_F(Rebinding, ACapturedInputIsBound)
{
	struct SContext
	{
		CBrellInput* Input;
		CDX8InputActionMap* Map;
	} context{&Input(), &Map("Vehicles")};
	// The callback binds the captured event and disarms the capture from inside itself.
	Input().StartCapture(
	    true, false,
	    [](IBrellInputEvent* event, void* p) {
		    auto* c = static_cast<SContext*>(p);
		    c->Input->SetEvent(c->Map, 2, 0, 0, event);
		    c->Input->StartCapture(false, false, nullptr, nullptr);
	    },
	    &context);
	Input().Update(1000);
	fake::Key(DIK_E, true);
	Input().Update(1064);
	const CDX8InputEvent* bound = At(Map("Vehicles"), 2, 0, 0);
	ASSERT_EQ(bound->GetType(), INPUTEVENT_KEYBOARD_KEY);
	// E has scan code 0x12, so the bound code is 0x00020012: keyboard device, button class, offset
	// 0x12.
	EXPECT_EQ(bound->GetPhysicalAxis(), 0x00020012u);
	// After the callback returns, only the map holds a reference to the captured event.
	EXPECT_EQ(bound->GetRefCount(), 1);
}
