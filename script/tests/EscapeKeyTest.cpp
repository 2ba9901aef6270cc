// The Escape key that no window takes runs the main script's OnQuitApp; a
// released Escape, a typed character 27 and an Escape that a modal window's
// listener takes do not. The interface's keyboard receiver over the real
// interpreter and a main script that counts its calls.
#include "script/tests/ScriptTestUtil.h"

#include "ui/App.h"
#include "ui/Window.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using scripttest::CScriptTest;

// Takes the keys while `takes` is set.
class CKeyTaker : public O2DS::CDefaultWindowListener
{
public:
	bool OnVirtualKeyDown(O2DS::I2DWindow*, uint16_t) override { return takes; }
	bool OnVirtualKeyUp(O2DS::I2DWindow*, uint16_t) override { return takes; }
	bool takes = true;
};

class EscapeKey : public CScriptTest
{
protected:
	void SetUp() override
	{
		CScriptTest::SetUp();
		Start();
		main = Load("CountsQuits.py", "quits = 0\n\ndef OnQuitApp():\n    global quits\n    quits += 1\n    return 0\n");
		ASSERT_NE(main, nullptr);
		Scripts().SetMainScript(main);
		ui = std::make_unique<uitesting::CUiHarness>(640, 480);
	}
	void TearDown() override
	{
		Scripts().SetMainScript(nullptr);
		ui.reset();
		CScriptTest::TearDown();
	}
	int Quits() { return std::stoi(Eval(main, "quits")); }
	void Send(base::EKeyboardEventType type, uint16_t key) { ui->App().HandleKeyEvent(type, key); }

	CScript* main = nullptr;
	std::unique_ptr<uitesting::CUiHarness> ui;
};

TEST_F(EscapeKey, OnlyAnEscapePressThatNoWindowTakesQuits)
{
	Send(base::KEYBOARD_EVENT_KEYDOWN, O2DS::kKeyEscape);
	EXPECT_EQ(Quits(), 1);
	const struct
	{
		base::EKeyboardEventType type;
		uint16_t key;
	} silent[] = {{base::KEYBOARD_EVENT_KEYUP, O2DS::kKeyEscape},
	              {base::KEYBOARD_EVENT_CHAR, O2DS::kKeyEscape},
	              {base::KEYBOARD_EVENT_KEYDOWN, 13}};
	for (const auto& row : silent) {
		Send(row.type, row.key);
		EXPECT_EQ(Quits(), 1) << int(row.type) << " " << row.key;
	}

	// A modal window whose listener takes the key keeps Escape from the
	// script, pressed and released alike.
	O2DS::C2DApp& app = ui->App();
	O2DS::I2DWindow* dialog = app.CreateI2DWindow("dlg", nullptr);
	dialog->setFlag(O2DS::WND_MODAL);
	dialog->Enable();
	dialog->Show(false);
	ASSERT_EQ(app.GetModalWindow(), dialog);
	CKeyTaker taker;
	dialog->AddWindowListener(&taker);
	Send(base::KEYBOARD_EVENT_KEYDOWN, O2DS::kKeyEscape);
	Send(base::KEYBOARD_EVENT_KEYUP, O2DS::kKeyEscape);
	EXPECT_EQ(Quits(), 1);
	// Once it lets the key pass, Escape quits again; the released key never.
	taker.takes = false;
	Send(base::KEYBOARD_EVENT_KEYDOWN, O2DS::kKeyEscape);
	Send(base::KEYBOARD_EVENT_KEYUP, O2DS::kKeyEscape);
	EXPECT_EQ(Quits(), 2);
	dialog->RemoveWindowListener(&taker);

	// While the input is on the player the interface hears no key.
	app.FocusInputOnPlayer(true);
	Send(base::KEYBOARD_EVENT_KEYDOWN, O2DS::kKeyEscape);
	EXPECT_EQ(Quits(), 2);
	app.FocusInputOnPlayer(false);

	// Without a main script nothing is called.
	Scripts().SetMainScript(nullptr);
	Send(base::KEYBOARD_EVENT_KEYDOWN, O2DS::kKeyEscape);
	EXPECT_EQ(Quits(), 2);
}

}  // namespace
