// The module "BrellInput" in the real interpreter over the input service on
// the fake devices, with the content's controller list and files: typed
// keys, focus masks, controllers read through GetState and refused once a
// new mapping dropped them.
#include "script/tests/ScriptTestUtil.h"

#include "base/AppTimer.h"
#include "base/tests/AssertWatch.h"
#include "input/BrellInput.h"
#include "platform/input/InputFake.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

namespace fake = dinput::fake;
namespace fs = std::filesystem;

// Every reading of the application clock is one game-logic tick later.
uint32_t g_NowMs = 0;
// Each call adds 64 ms and returns the new value. With SetUp's start of 1000, the readings are
// 1064, 1128, 1192 and so on.
uint32_t NextTick() { return g_NowMs += 64; }

class BrellInputModule : public scripttest::CScriptTest
{
protected:
	void SetUp() override
	{
		CScriptTest::SetUp();
		ASSERT_TRUE(win::Startup(win::EBackEnd::Fake));
		fake::Reset();
		// The old window handle is kept so TearDown can restore it. The int member serves only as
		// a non-null address.
		m_pSavedWindow = base::osGlobal.hWnd;
		base::osGlobal.hWnd = &m_Window;
		// Without KQ_SOURCE_DIR, the content is looked up relative to the current directory.
		const char* source = getenv("KQ_SOURCE_DIR");
		const fs::path content = fs::path(source ? source : ".") / "content" / "Input";
		const fs::path config = m_Root.root / "Bin" / "Config";
		fs::create_directories(config);
		for (const char* name : {"alltest.map", "Controller_WindowSystem.xml", "Controller_Infantry.xml"}) {
			std::error_code error;
			fs::copy_file(content / name, config / name, error);
			// A missing content file fails SetUp with the file's path and the error message.
			ASSERT_FALSE(error) << content / name << ": " << error.message();
		}
		m_List = (config / "alltest.map").string();
		// The clock is reset before NextTick is installed, so every test starts from the same
		// readings.
		g_NowMs = 1000;
		CAppTimer::SetClockForTests(&NextTick, nullptr);
		m_pInput = input::CreateInputService();
		// The service is registered under IID_INPUT before Start(), and TearDown unregisters it
		// before releasing it.
		base::InstanceMill.RegisterObject(base::IID_INPUT, m_pInput);
		Start();
		script = Load("BrellInputTest.py", "import BrellInput\n");
		ASSERT_TRUE(script);
	}
	void TearDown() override
	{
		// TearDown undoes SetUp in reverse: scripts first, then the service, window, fake devices
		// and clock.
		CScriptTest::TearDown();
		base::InstanceMill.RegisterObject(base::IID_INPUT, nullptr);
		if (m_pInput)
			m_pInput->Release();
		base::osGlobal.hWnd = m_pSavedWindow;
		fake::Reset();
		win::Shutdown();
		CAppTimer::SetClockForTests(nullptr, nullptr);
	}
	std::string Eval(const std::string& expression) { return CScriptTest::Eval(script, expression.c_str()); }
	std::string Exec(const std::string& statements) { return CScriptTest::Exec(script, statements.c_str()); }
	// The path is wrapped in single quotes as a Python literal and passed to LoadMapping, so it
	// must contain no single quote.
	std::string LoadList() { return Eval("BrellInput.LoadMapping(" + Quoted(m_List) + ")"); }
	static std::string Quoted(const std::string& text) { return "'" + text + "'"; }

	IBrellInput* m_pInput = nullptr;
	CScript* script = nullptr;
	std::string m_List;
	int m_Window = 0;
	void* m_pSavedWindow = nullptr;
};

TEST_F(BrellInputModule, FunctionsConstantsAndArgumentErrors)
{
	// The asserts watcher counts asserts raised while the rows are evaluated. None are expected
	// until Flush, whose message is checked last.
	CAssertWatch asserts;
	const std::pair<const char*, const char*> rows[] = {
	    {"BrellInput.GUID_Square", "0"},
	    {"BrellInput.GUID_Sine", "1"},
	    {"BrellInput.LoadMapping('no such list')", "0"},
	    {"BrellInput.SaveMapping('Infantry')", "None"},
	    {"BrellInput.SetPeriodicForce(1, 2, 3, 4, 5)", "None"},
	    {"BrellInput.SetForceVector(2, 0.5, -0.5)", "None"},
	    {"BrellInput.NextFrame()", "None"},
	    {"BrellInput.SetDeviceFocus(2, 4)", "TypeError: SetForceVector() takes exactly 3 arguments (2 given)"},
	    {"BrellInput.CreateController('../Infantry')",
	     "ValueError: CreateController: the controller name '../Infantry' is refused"},
	    {"BrellInput.CreateController()", "TypeError: CreateController() takes exactly 1 argument (0 given)"},
	};
	for (const auto& [expression, result] : rows)
		EXPECT_EQ(Eval(expression), result) << expression;
	EXPECT_EQ(asserts.Raised(), 0u);
	EXPECT_EQ(Eval("BrellInput.Flush(0)"), "None");
	EXPECT_EQ(asserts.Last(), "Not longer supported");
}

// GetKey always returns a one-character string. Its code is 0 with no key pending, 1 after one
// press, and 0 again on the next call, so the press is consumed.
TEST_F(BrellInputModule, GetKeyGivesOneCharacterOfCodeZeroThenOneAfterAPress)
{
	EXPECT_EQ(Eval("BrellInput.GetKey()"), "'\\x00'");
	fake::Key(dinput::DIK_A, true);
	EXPECT_EQ(Eval("BrellInput.GetKey()"), "'\\x01'");
	EXPECT_EQ(Eval("BrellInput.GetKey()"), "'\\x00'");
}

TEST_F(BrellInputModule, SetDeviceFocusReplacesOrAddsTheMask)
{
	EXPECT_TRUE(m_pInput->HasDeviceFocus(2, 0x01));  // every bit at the start
	const struct
	{
		const char* call;
		uint32_t set, clear;
	} rows[] = {
	    {"BrellInput.SetDeviceFocus(2, 0x04, 1)", 0x04, ~0x04u},
	    {"BrellInput.SetDeviceFocus(2, 0x10, 0)", 0x14, ~0x14u},
	    {"BrellInput.SetDeviceFocus(99, 0x10, 1)", 0x14, ~0x14u},  // no such device
	};
	for (const auto& r : rows) {
		ASSERT_EQ(Eval(r.call), "None") << r.call;
		// The loop walks all 32 bits: after bit 31 the shift yields 0, which ends it.
		for (uint32_t bit = 1; bit; bit <<= 1)
			EXPECT_EQ(m_pInput->HasDeviceFocus(2, bit), (r.set & bit) != 0) << r.call << " bit " << bit;
	}
}

TEST_F(BrellInputModule, AControllerReadsItsAxesUntilANewMappingDropsIt)
{
	ASSERT_EQ(LoadList(), "1");
	ASSERT_EQ(Exec("infantry = BrellInput.CreateController('Infantry')"), "");
	EXPECT_EQ(m_pInput->GetControllerCount(), 1);
	EXPECT_EQ(m_pInput->GetController(0)->GetMode(), eCtrlLive);
	// The axis reads 0 until W is held and a frame passes, then 127. Holding S instead gives -127
	// on the next frame.
	ASSERT_EQ(Eval("BrellInput.NextFrame()"), "None");  // the first frame starts the clock
	EXPECT_EQ(Eval("infantry.GetState(1)"), "0");
	fake::Key(dinput::DIK_W, true);
	ASSERT_EQ(Eval("BrellInput.NextFrame()"), "None");
	EXPECT_EQ(Eval("infantry.GetState(1)"), "127");
	fake::Key(dinput::DIK_W, false);
	fake::Key(dinput::DIK_S, true);
	ASSERT_EQ(Eval("BrellInput.NextFrame()"), "None");
	EXPECT_EQ(Eval("infantry.GetState(1)"), "-127");

	CAssertWatch asserts;
	// CheckFocus accepts an int or a tuple, and both give -1 here. Non-integer arguments are
	// refused with TypeError. The controller's LoadMapping returns 0 and raises the obsolescence
	// assert checked below.
	const std::pair<const char*, const char*> rows[] = {
	    {"infantry.CheckFocus(0x04)", "-1"},
	    {"infantry.CheckFocus((0x04,))", "-1"},
	    {"infantry.CheckFocus('x')", "TypeError: 'str' object cannot be interpreted as an integer"},
	    {"infantry.CheckFocus()", "TypeError: SetForceVector() takes exactly 1 argument (0 given)"},
	    {"infantry.GetState('x')", "TypeError: 'str' object cannot be interpreted as an integer"},
	    {"infantry.SetForceVector(0.5, 0.5)", "None"},
	    {"infantry.SetPeriodicForce(1, 2, 3, 4)", "None"},
	    {"infantry.LoadMapping()", "0"},
	};
	for (const auto& [expression, result] : rows)
		EXPECT_EQ(Eval(expression), result) << expression;
	EXPECT_EQ(asserts.Last(), "BrellInput_LoadMapping -> This function is obsolete. Do not call it anymore!");

	// The menus' controller of the content: T and Grave open the console (axis 2).
	ASSERT_EQ(Exec("menus = BrellInput.CreateController('WindowSystem')"), "");
	fake::Key(dinput::DIK_S, false);
	const struct
	{
		uint8_t key;  // DirectInput key codes: F10, T, Grave, F12
		int axis;
	} bindings[] = {{0x44, 1}, {0x14, 2}, {0x29, 2}, {0x58, 3}};
	// Each binding is pressed for one frame and released for the next, so the axis must read 127
	// and then return to 0.
	for (const auto& b : bindings) {
		fake::Key(b.key, true);
		ASSERT_EQ(Eval("BrellInput.NextFrame()"), "None");
		EXPECT_EQ(Eval("menus.GetState(" + std::to_string(b.axis) + ")"), "127") << int(b.key);
		fake::Key(b.key, false);
		ASSERT_EQ(Eval("BrellInput.NextFrame()"), "None");
		EXPECT_EQ(Eval("menus.GetState(" + std::to_string(b.axis) + ")"), "0") << int(b.key);
	}

	// A new mapping drops the controller: the object keeps it alive and refuses.
	ASSERT_EQ(LoadList(), "1");
	EXPECT_EQ(m_pInput->GetControllerCount(), 0);
	const std::string refused = "RuntimeError: BrellController: the input service no longer lists this controller";
	for (const char* expression : {"infantry.GetState(1)", "infantry.CheckFocus(4)", "infantry.LoadMapping()"})
		EXPECT_EQ(Eval(expression), refused) << expression;
	// So does one the service released.
	ASSERT_EQ(Exec("again = BrellInput.CreateController('Infantry')"), "");
	// A controller released directly through the service is refused in the same way.
	m_pInput->ReleaseController(m_pInput->GetController(0));
	EXPECT_EQ(Eval("again.GetState(1)"), refused);
	ASSERT_EQ(Exec("del infantry, again"), "");

	// When the scripts end, the controllers made for them leave the service.
	ASSERT_EQ(Exec("kept = BrellInput.CreateController('Infantry')"), "");
	IBrellController* own = m_pInput->CreateController("WindowSystem");
	EXPECT_EQ(m_pInput->GetControllerCount(), 2);
	// The scripts are released before Finalize. Finalize then removes only the controller made
	// from Python ('kept') and leaves the one made directly on the service.
	for (CScript* s : m_Scripts)
		s->Release();
	m_Scripts.clear();
	Scripts().Finalize();
	ASSERT_EQ(m_pInput->GetControllerCount(), 1);
	EXPECT_EQ(m_pInput->GetController(0), own);
}

}  // namespace
