// Controllers: modes, values, the hold-off after switching on, the
// notifications of their updates, listeners that call back into the service,
// device focus and effects.
#include "input/tests/InputTestUtil.h"

using namespace inputtest;
using namespace dinput;

namespace {

// Axis 1 reads the mouse factor, axis 2 the key W, axis 3 nothing.
constexpr const char* kWindowSystem = R"(<Controller><ActionMap>
  <Axis Index="1"><Action><Event Type="Mouse Factor"/></Action></Axis>
  <Axis Index="2"><Action><Event Type="Keyboard Key" Device="0"><KeyboardKey Key="W"/></Event></Action></Axis>
  <Axis Index="3"><Action><Event Type="None"/></Action></Axis>
</ActionMap></Controller>)";

class CListener : public IBrellControllerListener
{
public:
	void OnCtrlAxis(IBrellController* controller, int32_t axis, EAxisState state) override
	{
		Heard.push_back(std::to_string(axis) + (state == eAxisActivated ? "+" : "-"));
		Last = controller;
		if (OnAxis)
			OnAxis();
	}
	std::vector<std::string> Heard;
	IBrellController* Last = nullptr;
	std::function<void()> OnAxis;
};

using Heard = std::vector<std::string>;

class Controllers : public ControllerFiles
{
protected:
	void SetUp() override
	{
		ControllerFiles::SetUp();
		WriteController("WindowSystem", kWindowSystem);
		m_List = WriteList("*\nWindowSystem\n");
		Make();
		ASSERT_TRUE(Input().LoadMapping(m_List.c_str()));
		m_pController = Input().CreateController("WindowSystem");
	}
	// Axis 1's value.
	void Axis1(int value) { Input().SetMouseFactor(static_cast<float>(value) / 64.0f); }
	void Tick(uint32_t ms = 64)
	{
		base::blGlobal.GameTimeLogic += ms;
		Input().UpdateControllers(true);
	}
	// Switched on, its hold-off passed.
	void GoLive()
	{
		m_pController->SetMode(eCtrlLive);
		base::blGlobal.GameTimeLogic += 65;
	}

	std::string m_List;
	IBrellController* m_pController = nullptr;
	CListener m_Listener;
};

}  // namespace

TEST_F(Controllers, ModesAndValues)
{
	Axis1(100);
	EXPECT_EQ(m_pController->GetMode(), eCtrlOff);
	EXPECT_EQ(m_pController->GetAxisValue(1, true), 0);
	m_pController->SetMode(eCtrlLive);
	EXPECT_EQ(m_pController->GetAxisValue(1, true), 100);
	Axis1(127);
	EXPECT_FLOAT_EQ(m_pController->GetAxisFloat(1), 1.0f);
	Axis1(-127);
	EXPECT_FLOAT_EQ(m_pController->GetAxisFloat(1, true), -1.0f);
	Input().EnableInput(false);
	EXPECT_EQ(m_pController->GetAxisValue(1, true), 0);
	Input().EnableInput(true);

	CAssertWatch asserts;
	EXPECT_EQ(m_pController->GetAxisValue(9, true), 0);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'this->GetActionMap().GetAxes().IsValidKey( a_idAxis )'.");
	EXPECT_TRUE(m_pController->AxisHasEventOfType(2, INPUTEVENT_KEYBOARD_KEY));
	EXPECT_FALSE(m_pController->AxisHasEventOfType(2, INPUTEVENT_MOUSE_FACTOR));
	EXPECT_FALSE(m_pController->AxisHasEventOfType(9, INPUTEVENT_NONE));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != pIAxis'.");

	// Fed values ignore the devices and the input switch.
	m_pController->SetMode(eCtrlFed);
	m_pController->SetAxisState(1, 300);
	Input().EnableInput(false);
	EXPECT_EQ(m_pController->GetAxisValue(1, false), 300);
	EXPECT_FLOAT_EQ(m_pController->GetAxisFloat(1), 1.0f);
	EXPECT_EQ(m_pController->GetAxisValue(77, false), 0);
	m_pController->ClearAxisStates(0);
	EXPECT_EQ(m_pController->GetAxisValue(1, false), 0);

	base::CString name;
	m_pController->GetName(&name);
	EXPECT_EQ(name, "WindowSystem");
	m_pController->GetName(nullptr);
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'NULL != a_pstrName'.");
}

TEST_F(Controllers, UpdatesNotifyChangesOfSign)
{
	m_pController->AddListener(&m_Listener);
	m_pController->AddListener(&m_Listener);
	GoLive();
	for (int value : {0, 40, 127, 0, 50, -50, -20, 0})
		Axis1(value), Tick();
	EXPECT_EQ(m_Listener.Heard, (Heard{"1+", "1-", "1+", "1-", "1+", "1-"}));
	EXPECT_EQ(m_Listener.Last, m_pController);

	// Without listeners nothing changes; a listener added later hears changes
	// from the values seen before.
	m_Listener.Heard.clear();
	Axis1(40);
	Tick();
	m_pController->RemoveListener(&m_Listener);
	Axis1(0);
	Tick();
	m_pController->AddListener(&m_Listener);
	Axis1(40);
	Tick();
	Axis1(0);
	Tick();
	EXPECT_EQ(m_Listener.Heard, (Heard{"1+", "1-"}));

	// Off, or input switched off, forgets the values: they are news again.
	m_Listener.Heard.clear();
	Axis1(60);
	Tick();
	Input().EnableInput(false);
	Tick();
	Input().EnableInput(true);
	Tick();
	m_pController->SetMode(eCtrlFed);
	m_pController->SetAxisState(2, -5);
	Tick();
	EXPECT_EQ(m_Listener.Heard, (Heard{"1+", "1+", "2+", "1-"}));  // keys 3, 2, 1: one bucket, newest first
}

TEST_F(Controllers, TheHoldOffAfterSwitchingOn)
{
	m_pController->AddListener(&m_Listener);
	Axis1(90);
	base::blGlobal.GameTimeLogic = 6400;
	m_pController->SetMode(eCtrlLive);
	EXPECT_EQ(dynamic_cast<CBrellController*>(m_pController)->GetHoldOff(), 6464u);
	Tick(0);
	Tick(64);  // 6464: not yet past
	EXPECT_EQ(m_Listener.Heard, Heard{});
	Tick(1);
	EXPECT_EQ(m_Listener.Heard, Heard{"1+"});

	// A new game time (joining a server) sets the clock back: once passed,
	// the hold-off is gone and the controller keeps reporting.
	base::blGlobal.GameTimeLogic = 64;
	Axis1(0);
	Tick();
	EXPECT_EQ(m_Listener.Heard, (Heard{"1+", "1-"}));

	// Set back while it runs: gone too.
	m_Listener.Heard.clear();
	base::blGlobal.GameTimeLogic = 100000;
	m_pController->SetMode(eCtrlLive);
	base::blGlobal.GameTimeLogic = 0;
	Axis1(30);
	Tick(0);
	EXPECT_EQ(m_Listener.Heard, Heard{"1+"});
	m_pController->SetMode(eCtrlOff);
	EXPECT_EQ(dynamic_cast<CBrellController*>(m_pController)->GetHoldOff(), 0u);
}

TEST_F(Controllers, ListenersMayCallBackIntoTheService)
{
	// Run under the sanitizer build, these show that nothing reached a
	// released controller, map or axis.
	m_pController->AddListener(&m_Listener);
	IBrellController* other = Input().CreateController("WindowSystem");
	CListener second;
	other->AddListener(&second);
	other->SetMode(eCtrlLive);
	GoLive();
	Axis1(50);

	// A new mapping from inside the first notification (the newest
	// controller updates first): both controllers leave the list, the rest
	// of the walk ends.
	int loads = 0;
	second.OnAxis = [&] {
		if (loads++ == 0)
			Input().LoadMapping(m_List.c_str());
	};
	fake::Key(DIK_W, true);
	Input().GetKey(0);
	Tick();
	EXPECT_EQ(loads, 1);
	EXPECT_EQ(Input().GetControllerCount(), 0);
	EXPECT_EQ(second.Heard, Heard{"2+"});
	EXPECT_EQ(m_Listener.Heard, Heard{});

	// A controller that releases itself from its own notification.
	IBrellController* self = Input().CreateController("WindowSystem");
	CListener releasing;
	releasing.OnAxis = [&] { Input().ReleaseController(self); };
	self->AddListener(&releasing);
	IBrellController* bystander = Input().CreateController("WindowSystem");
	CListener watching;
	bystander->AddListener(&watching);
	for (IBrellController* c : {self, bystander})
		c->SetMode(eCtrlLive);
	base::blGlobal.GameTimeLogic += 65;
	Tick();
	EXPECT_EQ(releasing.Heard.size(), 1u);
	EXPECT_EQ(Input().GetControllerCount(), 1);
	EXPECT_EQ(Input().GetController(0), bystander);
	EXPECT_EQ(watching.Heard, (Heard{"2+", "1+"}));

	// A listener that takes an axis away and releases the other controller.
	IBrellController* last = Input().CreateController("WindowSystem");
	last->SetMode(eCtrlLive);
	CListener remover;
	remover.OnAxis = [&] {
		if (remover.Heard.size() > 1)
			return;
		Input().GetManager().FindActionMap("WindowSystem")->RemoveAxis(1);
		Input().ReleaseController(bystander);
	};
	last->AddListener(&remover);
	base::blGlobal.GameTimeLogic += 65;
	CAssertWatch asserts;
	Tick();
	EXPECT_EQ(remover.Heard, Heard{"2+"});
	EXPECT_EQ(Input().GetControllerCount(), 1);
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
}

TEST_F(Controllers, FocusAndEffects)
{
	EXPECT_EQ(m_pController->CheckFocus(0), 0);
	EXPECT_EQ(m_pController->CheckFocus(1), -1);  // the key of axis 2
	// The mouse factor and "None" read no device: axes of them alone are
	// never in focus.
	Input().GetManager().FindActionMap("WindowSystem")->RemoveAxis(2);
	EXPECT_EQ(m_pController->CheckFocus(0xFFFFFFFF), 0);
	Input().SetDeviceFocus(0, 0, true);
	WriteController("WindowSystem", kWindowSystem);
	ASSERT_TRUE(Input().LoadMapping(m_List.c_str()));
	m_pController = Input().CreateController("WindowSystem");
	EXPECT_EQ(m_pController->CheckFocus(0xFFFFFFFF), 0);
	Input().SetDeviceFocus(0, 4, false);
	EXPECT_EQ(m_pController->CheckFocus(4), -1);

	EXPECT_EQ(m_pController->PlayEffect("Rumble", 1, 0), nullptr);  // force feedback off
	Input().EnableForceFeedbackForAll(true);
	EXPECT_EQ(m_pController->PlayEffect("Rumble", 1, 0), nullptr);  // no joystick has it
	m_pController->StopEffect(nullptr);
}
