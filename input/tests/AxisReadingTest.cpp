// Readings of physical axis codes, the mouse read once per tick and the
// clock of Update.
#include "input/tests/InputTestUtil.h"

using namespace inputtest;
using namespace dinput;

namespace {

class AxisReading : public InputService
{
protected:
	// A stick with X, Y, Z, one slider, one hat and four buttons, and a
	// mouse that moved (5, -3) and one wheel notch in the last tick.
	void SetUp() override
	{
		InputService::SetUp();
		fake::SJoystick stick;
		stick.Axes = 3;
		stick.Sliders = 1;
		stick.Hats = 1;
		stick.Buttons = 4;
		fake::AddJoystick(stick);
		fake::SetAxis(0, 0, 0);
		fake::SetAxis(0, 1, 65535);
		fake::SetHat(0, 0, 9000);
		fake::SetButton(0, 1, true);
		Make();
		Input().Update(1000);
		Input().Update(1064);
		fake::MouseMove(5, -3);
		fake::MouseWheel(kWheelNotch);
		Input().Update(1128);
	}
};

}  // namespace

TEST_F(AxisReading, CodesReadTheirDevicesRecords)
{
	struct { uint32_t code; int direction; int value; } rows[] = {
		{0, 2, 0}, {0x77777777, 2, 0}, {0xFF000003, 2, 64},
		{0x20010000, 2, 0}, {0xFD010000, 2, 0}, {0xFF010000, 2, 0},  // no such device
		{0x03010000, 2, 0},                                          // joystick index past the count
		{0x0201000C, 2, 0},                                          // Rx: not a control of the stick
		{0x02010000, 2, -128}, {0x02010000, 0, 128}, {0x02010000, 1, 0},   // X at 0
		{0x02010004, 2, 127}, {0x02010004, 0, 0}, {0x02010004, 1, 127},    // Y at 65535
		{0x02010008, 2, 0}, {0x02010018, 2, 0},                            // Z and the slider at rest
		{0x02100020, 2, 0}, {0x02110020, 2, 127}, {0x02120020, 2, 0}, {0x02130020, 2, 0},  // hat right
		{0x02100024, 2, 0},                                                // the second hat, centred
		{0x02020030, 2, 0}, {0x02020031, 2, 0x80},                         // buttons 0 and 1
		{0x01030000, 2, 5}, {0x01030000, 0, 0}, {0x01030000, 1, 5},        // mouse X delta
		{0x01030004, 0, 3}, {0x01030008, 2, 120}, {0xFE030000, 2, 5},      // Y, wheel, the unswitched mouse
		{0x0102000C, 2, 0}, {0x02050000, 2, 0},                            // a button up; an unknown class
		// Offsets past the record read nothing, whatever the class.
		{0x0102010B, 2, 0}, {0x01030014, 2, 0}, {0x01030011, 2, 0}, {0x0210041C, 2, 0},
		{0x02020110, 2, 0}, {0x00020100, 2, 0}, {0x000300FD, 2, 0},
	};
	for (const auto& r : rows)
		EXPECT_EQ(Input().ReadAxisInternal(r.code, r.direction), r.value)
		    << std::hex << "0x" << r.code << std::dec << " direction " << r.direction;

	Input().EnableMouse(0);
	EXPECT_EQ(Input().ReadAxisInternal(0x01030000, 2), 0);
	EXPECT_EQ(Input().ReadAxisInternal(0xFE030000, 2), 5);
	Input().SetMouseFactor(1.5f);
	EXPECT_EQ(Input().ReadAxisInternal(0xFF000003, 2), 96);
	Input().SetMouseFactor(-0.99f);
	EXPECT_EQ(Input().ReadAxisInternal(0xFF000003, 2), -63);
}

TEST_F(AxisReading, TheMouseIsReadOncePerTickAndTheJoystickAtEveryReading)
{
	fake::Calls().clear();
	fake::MouseMove(100, 0);  // after this tick's reading: the next tick's
	for (int i = 0; i < 3; ++i)
		EXPECT_EQ(Input().ReadAxisInternal(0x01030000, 2), 5);
	EXPECT_EQ(CallsOf("mouse: GetDeviceState"), 0);
	EXPECT_EQ(Input().ReadAxisInternal(0x02010000, 2), -128);
	EXPECT_EQ(Input().ReadAxisInternal(0x02010004, 2), 127);
	EXPECT_EQ(CallsOf("joystick 0: GetDeviceState"), 2);

	Input().Update(1192);
	EXPECT_EQ(CallsOf("mouse: GetDeviceState"), 1);
	EXPECT_EQ(Input().ReadAxisInternal(0x01030000, 2), 100);

	// A tick without time does not read; the delta then spans both ticks.
	fake::MouseMove(1, 0);
	Input().Update(1192);
	fake::MouseMove(2, 0);
	Input().Update(1256);
	EXPECT_EQ(Input().GetMouseDelta().lX, 3);

	// A mouse that cannot be had reads 0 and is tried again at the next reading.
	fake::MouseMove(7, 0);
	fake::Answer(fake::EOp::Acquire, fake::kMouse, DIERR_OTHERAPPHASPRIO);
	Input().Update(1320);
	EXPECT_EQ(Input().GetMouseDelta().lX, 3);
	EXPECT_EQ(Input().ReadAxisInternal(0x01030000, 2), 7);
}

TEST_F(AxisReading, TheFirstUpdateAndAClockGoingBackOnlyStoreTheTime)
{
	fake::Calls().clear();
	Input().Update(500);  // earlier than the last: forgotten
	Input().Update(600);  // stored
	EXPECT_EQ(CallsOf("mouse: GetDeviceState"), 0);
	Input().Update(664);
	EXPECT_EQ(CallsOf("mouse: GetDeviceState"), 1);
}

TEST_F(AxisReading, KeyboardCodesReadTheKeyDownTable)
{
	fake::Key(DIK_LCONTROL, true);
	EXPECT_EQ(Input().ReadAxisInternal(0x00020000 | DIK_LCONTROL, 2), 0);  // not yet taken from the buffer
	Input().Update(1192);
	EXPECT_EQ(Input().ReadAxisInternal(0x00020000 | DIK_LCONTROL, 2), 0x80);
	EXPECT_TRUE(Input().IsKeyDown(DIK_LCONTROL));
	EXPECT_FALSE(Input().IsKeyDown(DIK_RCONTROL));

	struct { HRESULT code; const char* line; } rows[] = {
		{DIERR_NOTACQUIRED, "CBrellInput::ReadAxisInternal() DIERR_NOTACQUIRED"},
		{DIERR_NOTINITIALIZED, "CBrellInput::ReadAxisInternal() DIERR_NOTINITIALIZED"},
		{DIERR_INVALIDPARAM, "CBrellInput::ReadAxisInternal() DIERR_INVALIDPARAM"},
		{DIERR_UNSUPPORTED, "CBrellInput::ReadAxisInternal() err(-2147467263)"},
		{DIERR_OTHERAPPHASPRIO, nullptr},
	};
	for (const auto& r : rows) {
		CLogs logs;
		fake::Answer(fake::EOp::Acquire, fake::kKeyboard, r.code);
		EXPECT_EQ(Input().ReadAxisInternal(0x00020000 | DIK_LCONTROL, 2), 0);
		EXPECT_EQ(logs.Lines().size(), r.line ? 1u : 0u);
		if (r.line) {
			EXPECT_TRUE(logs.Contains(r.line)) << r.line;
		}
	}
}

TEST_F(InputService, SettingsAndDeviceFocus)
{
	CBrellInput& input = Make();
	EXPECT_TRUE(input.IsInputEnabled());
	input.EnableInput(false);
	EXPECT_FALSE(input.IsInputEnabled());
	EXPECT_TRUE(input.HasDeviceFocus(2, 0x10));
	input.SetDeviceFocus(2, 0x4, true);
	EXPECT_FALSE(input.HasDeviceFocus(2, 0x10));
	input.SetDeviceFocus(2, 0x10, false);
	EXPECT_TRUE(input.HasDeviceFocus(2, 0x10));
	EXPECT_TRUE(input.HasDeviceFocus(2, 0x4));
	input.SetDeviceFocus(256, 0, true);  // ignored
	EXPECT_FALSE(input.HasDeviceFocus(256, 0xFFFFFFFF));
	EXPECT_EQ(input.GetFirstActionMap(), nullptr);
	EXPECT_EQ(input.GetControllerCount(), 0);
}

TEST(PovSector, BordersBelongToBothNeighbours)
{
	struct { int direction; uint32_t value; bool in; } rows[] = {
		{0, 0, true}, {0, 4500, true}, {0, 4501, false}, {0, 31500, true}, {0, 36000, true}, {0, 36001, false},
		{1, 4500, true}, {1, 13500, true}, {2, 13500, true}, {2, 22500, true}, {3, 22500, true}, {3, 31500, true},
		{3, 31501, false}, {0, 0xFFFFFFFFu, false}, {4, 0, false}, {-1, 0, false},
	};
	for (const auto& r : rows)
		EXPECT_EQ(CDX8InputEventJoystickPOV::IsInPOVSector(r.direction, r.value), r.in) << r.direction << " " << r.value;
}
