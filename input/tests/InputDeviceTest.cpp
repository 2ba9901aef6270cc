// The service's start-up over the devices, the joystick device class and the
// log lines of device failures.
#include "input/tests/InputTestUtil.h"
#include "platform/os/Os.h"

using namespace inputtest;
using namespace dinput;

namespace {

using Lines = std::vector<std::string>;

// The message boxes shown while RecordBox is installed, each stored as "title: text".
std::vector<std::string> g_Boxes;
// Answers OK so the caller goes on as if the user had closed the box.
int RecordBox(const char* title, const char* text, unsigned)
{
	g_Boxes.push_back(std::string(title) + ": " + text);
	return os::MB_ANSWER_OK;
}

// The calls of one device, without the device's name.
Lines CallsOfDevice(const std::string& device)
{
	Lines out;
	// rfind from position 0 is a prefix test; the substr drops the device name and the ": " after
	// it.
	for (const std::string& call : fake::Calls())
		if (call.rfind(device + ": ", 0) == 0)
			out.push_back(call.substr(device.size() + 2));
	return out;
}

}  // namespace

TEST_F(InputService, StartUpOpensTheControllersTheKeyboardAndTheMouse)
{
	fake::AddJoystick({});
	fake::AddJoystick({});
	// The second controller refuses its data format: it is left out.
	fake::Answer(fake::EOp::SetDataFormat, 1, DIERR_INVALIDPARAM);
	// Cleared so that only the start-up's own calls are compared below.
	fake::Calls().clear();
	CLogs logs;
	// The devices are opened in this constructor, so the checks right after it already find them.
	auto input = std::make_unique<CBrellInput>();
	EXPECT_EQ(input->GetJoysticks().GetSize(), 1);
	// The failure is logged twice, once by the joystick's SetDataFormat and once by Create, which
	// then gives up on that controller.
	EXPECT_TRUE(logs.Contains("CDX8InputDeviceJoystick::SetDataFormat -> [DIERR_INVALIDPARAM] An invalid parameter"));
	EXPECT_TRUE(logs.Contains("CDX8InputDevice::Create -> Could not set device's data format."));
	// The joystick sets its data format a second time, after EnumObjects and just before Acquire;
	// the keyboard sets its format before its cooperative level, the reverse of the joystick's
	// order.
	EXPECT_EQ(CallsOfDevice("joystick 0"),
	          (Lines{"SetCooperativeLevel 0x09", "SetDataFormat 272", "SetProperty DIPROP_BUFFERSIZE 100",
	                 "SetProperty DIPROP_AXISMODE 0", "SetProperty DIPROP_CALIBRATIONMODE 0",
	                 "SetProperty DIPROP_DEADZONE 1000", "SetProperty DIPROP_SATURATION 9000",
	                 "SetProperty DIPROP_AUTOCENTER 1", "EnumObjects 0", "SetDataFormat 272", "Acquire"}));
	EXPECT_EQ(CallsOfDevice("keyboard"),
	          (Lines{"SetDataFormat 256", "SetCooperativeLevel 0x06", "SetProperty DIPROP_BUFFERSIZE 100", "Acquire"}));
	// The mouse is not acquired at start-up, and Unacquire is its last call once the service is
	// destroyed.
	EXPECT_EQ(CallsOfDevice("mouse"), (Lines{"SetDataFormat 20", "SetCooperativeLevel 0x06", "SetProperty DIPROP_AXISMODE 0"}));
	input.reset();
	EXPECT_EQ(CallsOfDevice("mouse").back(), "Unacquire");
}

TEST_F(InputService, WithoutDirectInputTheServiceSaysSoAndReadsNothing)
{
	g_Boxes.clear();
	// Installed before Make because the box appears during start-up, and removed right after so
	// later boxes do not land in g_Boxes.
	os::SetMessageBoxHandler(&RecordBox);
	// Creating the DirectInput object itself fails with out-of-memory.
	fake::Answer(fake::EOp::Create, fake::kObject, DIERR_OUTOFMEMORY);
	CBrellInput& input = Make();
	os::SetMessageBoxHandler(nullptr);
	EXPECT_EQ(g_Boxes, Lines{"Error: Could not instantiate DirectX 8.1 Input!"});
	EXPECT_FALSE(input.HasDirectInput());
	// Without DirectInput every read gives 0 and no effect plays, and the two updates run without
	// a device.
	EXPECT_EQ(input.GetKey(0), 0);
	input.Update(100);
	input.Update(200);
	EXPECT_EQ(input.ReadAxisInternal(0x01030000, 2), 0);
	EXPECT_EQ(input.PlayEffect("any", 1, 0), nullptr);
}

TEST_F(InputService, AServerHasNoDevicesAndNoBox)
{
	win::Shutdown();  // the headless back end of a dedicated server
	g_Boxes.clear();
	os::SetMessageBoxHandler(&RecordBox);
	CBrellInput& input = Make();
	os::SetMessageBoxHandler(nullptr);
	// No box is shown and DirectInput counts as present, yet no keyboard, mouse or joystick is
	// opened.
	EXPECT_EQ(g_Boxes, Lines{});
	EXPECT_TRUE(input.HasDirectInput());
	EXPECT_FALSE(input.HasKeyboard());
	EXPECT_FALSE(input.HasMouse());
	EXPECT_EQ(input.GetJoysticks().GetSize(), 0);
	input.Update(100);
	input.Update(200);
}

TEST_F(InputService, JoystickControlsAreTheOffsetsTheRecordHas)
{
	fake::SJoystick sliders;
	sliders.Axes = 0;
	sliders.Sliders = 3;
	sliders.Buttons = 0;
	fake::AddJoystick(sliders);
	fake::SJoystick many;
	many.Axes = 6;
	many.Hats = 6;
	many.Buttons = 130;
	fake::AddJoystick(many);
	CBrellInput& input = Make();
	ASSERT_EQ(input.GetJoysticks().GetSize(), 2);

	const base::TValArray<int32_t>& three = input.GetJoysticks().ElementAt(0)->GetControls();
	std::vector<int32_t> offsets(three.GetData(), three.GetData() + three.GetSize());
	EXPECT_EQ(offsets, (std::vector<int32_t>{24, 28, 28}));

	// Hats past the fourth and buttons past the 128th have no place in the
	// record: they are not listed (hat 5 would land on button 4).
	CDX8InputDeviceJoystick& stick = *input.GetJoysticks().ElementAt(1);
	// 6 axes, the first 4 of the 6 hats and the first 128 of the 130 buttons give 138 controls.
	EXPECT_EQ(stick.GetControls().GetSize(), 6 + 4 + 128);
	// Button 4 at 52 puts button 0 at 48 and button 127, the last one in the record, at 175; 176
	// lies past it.
	EXPECT_TRUE(stick.HasControl(44));
	EXPECT_TRUE(stick.HasControl(52));  // button 4 itself
	EXPECT_TRUE(stick.HasControl(175));
	EXPECT_FALSE(stick.HasControl(176));
	// The count still reports every button the device has, 130, more than the record holds.
	EXPECT_EQ(stick.GetButtonCount(), 130);

	CAssertWatch asserts;
	// Out-of-range indexes assert and read as up.
	EXPECT_FALSE(stick.IsButtonDown(-1));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'a_iButton >= 0'.");
	EXPECT_FALSE(stick.IsButtonDown(130));
	EXPECT_EQ(asserts.Last(), "Assertion failed: 'a_iButton < this->GetButtonCount()'.");
	EXPECT_FALSE(stick.IsButtonDown(129));  // counted, but past the record
	fake::SetButton(1, 3, true);
	// UpdateState reads a new record; the previous record, taken before the press, still shows
	// button 3 up.
	ASSERT_TRUE(stick.UpdateState());
	EXPECT_TRUE(stick.IsButtonDown(3));
	EXPECT_EQ(stick.GetPreviousState().rgbButtons[3], 0);

	// The list grows without copying a live joystick: both still read.
	for (int i = 0; i < 20; ++i) {
		CDX8InputDeviceJoystick& extra = input.GetJoysticks().Add();
		// Each added joystick is default-made and has no device.
		EXPECT_FALSE(extra.IsValid());
	}
	EXPECT_TRUE(input.GetJoysticks().ElementAt(1)->UpdateState());
	EXPECT_TRUE(input.GetJoysticks().ElementAt(1)->IsButtonDown(3));
}

TEST_F(InputService, DeviceMisuseIsReportedAndFailuresLoggedByCode)
{
	// A default-made joystick has no device, so each call below is refused and reported.
	CDX8InputDeviceJoystick empty;
	CAssertWatch asserts;
	SCooperativeLevel level;
	// A null DirectInput object is refused with a message of its own.
	EXPECT_FALSE(empty.Create(nullptr, GUID_Joystick(0), level));
	EXPECT_EQ(asserts.Last(), "CDX8InputDevice::Create -> Invalid parameter (a_pDirectInput8 == NULL)!");
	struct { bool (*call)(CDX8InputDeviceJoystick&); const char* text; } misuse[] = {
		{[](CDX8InputDeviceJoystick& j) { return j.Acquire(); }, "CDX8InputDevice::Acquire -> Instance is invalid!"},
		{[](CDX8InputDeviceJoystick& j) { return j.Poll(); }, "CDX8InputDevice::Poll -> Instance is invalid!"},
		{[](CDX8InputDeviceJoystick& j) { return j.GetCapabilities(nullptr); },
		 "CDX8InputDevice::GetCapabilities-> Instance is invalid!"},
		{[](CDX8InputDeviceJoystick& j) { return j.SetProperty(EInputDeviceProperty_DeadZone, 1); },
		 "CDX8InputDevice::SetProperty -> Instance is invalid!"},
		{[](CDX8InputDeviceJoystick& j) { return j.UpdateState(); }, "Assertion failed: 'this->IsValid()'."},
		{[](CDX8InputDeviceJoystick& j) { return j.LoadEffect("e", "x.ffe"); }, "Assertion failed: 'this->IsValid()'."},
	};
	// Every misuse returns false and leaves its own text as the last report.
	for (const auto& m : misuse) {
		EXPECT_FALSE(m.call(empty));
		EXPECT_EQ(asserts.Last(), m.text);
	}

	// Each code maps to a bracketed name and a text after "Context -> "; a code without an entry,
	// here DIERR_GENERIC, gets the catch-all text.
	struct { HRESULT code; const char* text; } rows[] = {
		{DI_BUFFEROVERFLOW, "[DI_BUFFEROVERFLOW] The device buffer overflowed and some input was lost."},
		{DI_WRITEPROTECT, "[DI_WRITEPROTECT] No error"},
		{E_PENDING, "[E_PENDING] Data is not yet available"},
		{DIERR_NOTACQUIRED, "[DIERR_NOTACQUIRED] The operation cannot be performed unless the device is acquired"},
		{DIERR_INPUTLOST, "[DIERR_INPUTLOST] Some input was lost. Use Device_SetProperty( "
		                  "EInputDeviceProperty_BufferSize, iSize ) to increase the buffer's size."},
		{DIERR_GENERIC, "Unkown error"},
	};
	for (const auto& r : rows) {
		CLogs logs;
		CDX8InputDevice::LogError("Context", r.code);
		ASSERT_EQ(logs.Lines().size(), 1u);
		EXPECT_NE(logs.Lines()[0].find(std::string("Context -> ") + r.text), std::string::npos) << logs.Lines()[0];
	}
	CLogs logs;
	// This code is left out of the log by both the device's and the effect's LogError.
	CDX8InputDevice::LogError("Context", DIERR_OTHERAPPHASPRIO);
	CDX8InputEffect::LogError("Context", DIERR_OTHERAPPHASPRIO);
	EXPECT_EQ(logs.Lines(), Lines{});

	// A property the enumeration does not know.
	fake::AddJoystick({});
	CBrellInput& input = Make();
	logs.Reset();
	// 13 is outside EInputDeviceProperty, so the call is refused and logged as such.
	EXPECT_FALSE(input.GetJoysticks().ElementAt(0)->SetProperty(static_cast<EInputDeviceProperty>(13), 1));
	EXPECT_TRUE(logs.Contains(
	    "CDX8InputDevice::SetProperty -> Encountered invalid value for enumeration 'EInputDeviceProperty'."));
	// A poll of a device that lost its acquisition acquires it and fails this once.
	ASSERT_TRUE(input.GetJoysticks().ElementAt(0)->Unacquire());
	fake::Calls().clear();
	logs.Reset();
	// The failed poll itself sets the data format again and then acquires, so the poll after it
	// succeeds.
	EXPECT_FALSE(input.GetJoysticks().ElementAt(0)->Poll());
	EXPECT_EQ(CallsOfDevice("joystick 0"), (Lines{"Poll", "SetDataFormat 272", "Acquire"}));
	EXPECT_TRUE(logs.Contains("CDX8InputDevice::Poll -> [DIERR_NOTACQUIRED]"));
	EXPECT_TRUE(input.GetJoysticks().ElementAt(0)->Poll());
}
