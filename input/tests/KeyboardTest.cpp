// The service's keyboard: buffered DirectInput keys, the two key-state
// blocks and the keyboard target, the window key dispatch to receivers and
// the controller updates the keys cause.
#include "input/tests/InputTestUtil.h"

using namespace inputtest;
using namespace dinput;

namespace {

using Seen = std::vector<std::string>;

}  // namespace

TEST_F(InputService, GetKeyTakesItemsUpToThePressAfterThem)
{
	CBrellInput& input = Make();
	fake::Key(DIK_A, true);
	fake::Key(DIK_A, false);
	fake::Key(DIK_D, true);
	EXPECT_EQ(input.GetKey(0), 1);
	EXPECT_TRUE(input.IsKeyDown(DIK_A));
	EXPECT_EQ(input.GetKey(0), 1);
	EXPECT_FALSE(input.IsKeyDown(DIK_A));
	EXPECT_TRUE(input.IsKeyDown(DIK_D));
	EXPECT_EQ(input.GetKey(0), 0);
	EXPECT_EQ(input.GetKeyStateBlock(1).iKeysDown, 1);
	EXPECT_FALSE(input.IsKeyDown(256));
	EXPECT_FALSE(input.IsKeyDown(-1));

	// Flush takes what is buffered and forgets what is held.
	fake::Key(DIK_S, true);
	input.Flush(0);
	EXPECT_FALSE(input.IsKeyDown(DIK_D));
	EXPECT_FALSE(input.IsKeyDown(DIK_S));
	EXPECT_EQ(input.GetKey(0), 0);
}

TEST_F(InputService, WithoutAKeyboardNothingIsRead)
{
	fake::Answer(fake::EOp::CreateDevice, fake::kObject, DIERR_DEVICENOTREG, 2);  // keyboard and mouse
	CBrellInput& input = Make();
	EXPECT_FALSE(input.HasKeyboard());
	EXPECT_FALSE(input.HasMouse());
	EXPECT_EQ(input.GetKey(0), 0);
	EXPECT_EQ(input.ReadAxisInternal(0x00020000 | DIK_A, 2), 0);
	CRecordingReceiver ui;
	input.AddReceiver(&ui);
	WindowKey(WM_KEYDOWN, 27);
	input.Update(100);
	input.Update(200);
	EXPECT_EQ(ui.Seen, Seen{});  // without a keyboard the window keys are not dispatched
}

TEST_F(InputService, KeysOfTheOtherSideNeverCountAsHeld)
{
	CBrellInput& input = Make();
	input.SetKeyboardTarget(0);
	fake::Key(DIK_W, true);
	EXPECT_EQ(input.GetKey(0), 1);
	EXPECT_FALSE(input.IsKeyDown(DIK_W));  // block 1 is locked while the interface has the keyboard
	EXPECT_EQ(input.GetKeyStateBlock(1).iKeysDown, 0);
	input.SetKeyboardTarget(1);
	EXPECT_FALSE(input.IsKeyDown(DIK_W));
	fake::Key(DIK_W, false);
	EXPECT_EQ(input.GetKey(0), 0);
	EXPECT_EQ(input.GetKeyStateBlock(1).iKeysDown, 0);

	// Ctrl held on the interface's side is let go when the game takes over.
	input.SetKeyboardTarget(0);
	WindowKey(WM_KEYDOWN, 0x11);
	input.Update(100);
	input.Update(200);
	EXPECT_EQ(input.GetKeyStateBlock(0).iKeysDown, 1);
	input.SetKeyboardTarget(0);  // the current target: nothing changes
	EXPECT_EQ(input.GetKeyStateBlock(0).iKeysDown, 1);
	input.SetKeyboardTarget(1);
	EXPECT_EQ(input.GetKeyStateBlock(0).iKeysDown, 0);
	EXPECT_TRUE(input.GetKeyStateBlock(0).bLocked);
	EXPECT_FALSE(input.GetKeyStateBlock(1).bLocked);
	WindowKey(WM_KEYUP, 0x11);  // the window procedure's own Ctrl flag
}

TEST_F(InputService, AKeyboardTargetOtherThanTheTwoSidesIsRefused)
{
	CBrellInput& input = Make();
	for (int target : {2, -1, 1000}) {
		CAssertWatch asserts;
		input.SetKeyboardTarget(target);
		EXPECT_TRUE(asserts.Saw("Assertion failed: '0 == a_iTarget || 1 == a_iTarget'.")) << target;
		EXPECT_EQ(input.GetKeyboardTarget(), 1);
		EXPECT_FALSE(input.GetKeyStateBlock(1).bLocked);
	}
}

TEST_F(InputService, TheInterfaceGetsWindowKeysOnlyWhileItHasTheKeyboard)
{
	CBrellInput& input = Make();
	CRecordingReceiver ui, off;
	off.m_bEnabled = false;
	input.AddReceiver(&ui);
	input.AddReceiver(&ui);
	input.AddReceiver(&off);
	EXPECT_EQ(ui.m_pOwner, &input);
	input.Update(1000);

	// The game has the keyboard: only Escape presses get through.
	WindowKey(WM_KEYDOWN, 'W');
	WindowKey(WM_KEYDOWN, 27);
	WindowKey(WM_KEYUP, 27);
	input.Update(1064);
	EXPECT_EQ(ui.Seen, Seen{"0:27"});
	EXPECT_EQ(off.Seen, Seen{});

	// The interface has it, and no game key is held: everything.
	ui.Seen.clear();
	input.SetKeyboardTarget(0);
	WindowKey(WM_KEYDOWN, 'Q');
	WindowKey(WM_CHAR, 'q');
	input.Update(1128);
	EXPECT_EQ(ui.Seen, (Seen{"0:81", "2:113"}));

	// A focus change clears both sides, updates every controller and is not passed on.
	CCountingController& live = AddController(eCtrlLive);
	ui.Seen.clear();
	CApp::AppWndProc(nullptr, WM_SETFOCUS, 0, 0);
	input.Update(1192);
	EXPECT_EQ(ui.Seen, Seen{});
	EXPECT_EQ(input.GetKeyStateBlock(0).iKeysDown, 0);
	EXPECT_GE(live.Updates, 1);

	input.RemoveReceiver(&off);
	input.RemoveReceiver(&off);
	EXPECT_EQ(off.m_pOwner, nullptr);
	input.RemoveReceiver(&ui);
	EXPECT_EQ(ui.m_pOwner, nullptr);
	WindowKey(WM_KEYDOWN, 27);
	input.Update(1256);
	EXPECT_EQ(ui.Seen, Seen{});
}

TEST_F(InputService, AReceiverThatRemovesOthersEndsTheWalkAtTheLiveSize)
{
	CBrellInput& input = Make();
	CRecordingReceiver first, second;
	input.AddReceiver(&first);
	input.AddReceiver(&second);
	first.OnKey = [&] { input.RemoveReceiver(&second); };
	input.Update(1000);
	CAssertWatch asserts;
	WindowKey(WM_KEYDOWN, 27);
	input.Update(1064);
	EXPECT_EQ(first.Seen, Seen{"0:27"});
	EXPECT_EQ(second.Seen, Seen{});
	EXPECT_EQ(asserts.Raised(), 0u) << asserts.Last();
}

TEST_F(InputService, BufferedKeysDriveTheControllers)
{
	CBrellInput& input = Make();
	CCountingController& live = AddController(eCtrlLive);
	CCountingController& fed = AddController(eCtrlFed);
	input.Update(1000);
	live.Updates = fed.Updates = 0;

	// Two presses: an update after each and one more.
	fake::Key(DIK_A, true);
	fake::Key(DIK_D, true);
	input.Update(1064);
	EXPECT_EQ(live.Updates, 3);
	EXPECT_EQ(fed.Updates, 3);

	// Somebody read the keys in this tick: the service leaves the buffer be.
	fake::Key(DIK_S, true);
	input.GetKey(0);
	input.Update(1128);
	EXPECT_EQ(live.Updates, 3);
	input.Update(1192);
	EXPECT_EQ(live.Updates, 4);

	// A window key still held from the interface's turn: only fed controllers
	// are updated by the game's keys.
	input.SetKeyboardTarget(0);  // lets the game's keys go: every controller
	EXPECT_EQ(live.Updates, 5);
	WindowKey(WM_KEYDOWN, 'M');
	input.Update(1256);
	EXPECT_EQ(live.Updates, 5);
	EXPECT_EQ(fed.Updates, 6);
	input.SetKeyboardTarget(1);
	input.Update(1320);
	EXPECT_EQ(live.Updates, 5);
	EXPECT_EQ(fed.Updates, 7);
}

TEST_F(InputService, AReleaseLostToAFullBufferDoesNotLeaveTheKeyHeld)
{
	CBrellInput& input = Make();
	fake::Key(DIK_A, true);
	ASSERT_EQ(input.GetKey(0), 1);
	ASSERT_TRUE(input.IsKeyDown(DIK_A));
	for (uint32_t i = 0; i < CBrellInput::kKeyBufferItems / 2; ++i) {
		fake::Key(DIK_Q, true);
		fake::Key(DIK_Q, false);
	}
	fake::Key(DIK_A, false);  // no room left: lost
	EXPECT_EQ(input.GetKey(0), 0);  // the read that reports the loss gives no item
	EXPECT_FALSE(input.IsKeyDown(DIK_A));
	EXPECT_EQ(input.GetKeyStateBlock(1).iKeysDown, 0);
}

TEST_F(InputService, KeyboardFailuresAreLoggedByNameAndAnotherProgramsKeyboardSilently)
{
	CBrellInput& input = Make();
	struct { HRESULT code; const char* line; } rows[] = {
		{DIERR_NOTACQUIRED, "CBrellInput::GetKey(prio:7) DIERR_NOTACQUIRED"},
		{DIERR_NOTINITIALIZED, "CBrellInput::GetKey(prio:7) DIERR_NOTINITIALIZED"},
		{DIERR_INVALIDPARAM, "CBrellInput::GetKey(prio:7) DIERR_INVALIDPARAM"},
		{DIERR_GENERIC, "CBrellInput::GetKey(prio:7) err(-2147467259)"},
		{DIERR_OTHERAPPHASPRIO, nullptr},
	};
	for (const auto& r : rows) {
		CLogs logs;
		fake::Answer(fake::EOp::Acquire, fake::kKeyboard, r.code);
		EXPECT_EQ(input.GetKey(7), 0);
		EXPECT_EQ(logs.Lines().size(), r.line ? 1u : 0u) << r.code;
		if (r.line) {
			EXPECT_TRUE(logs.Contains(r.line)) << r.line;
		}
	}

	// Lost input is acquired again, a bounded number of times.
	CLogs logs;
	fake::Answer(fake::EOp::Acquire, fake::kKeyboard, DIERR_INPUTLOST, 1000);
	fake::Calls().clear();
	EXPECT_EQ(input.ReadAxisInternal(0x00020000 | DIK_A, 2), 0);
	EXPECT_EQ(CallsOf("keyboard: Acquire"), CBrellInput::kMaxAcquireAttempts);
	EXPECT_TRUE(logs.Contains("CBrellInput::ReadAxisInternal() err(-2147024866)"));
}
