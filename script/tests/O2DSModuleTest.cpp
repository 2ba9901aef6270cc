// The module "o2ds" in the real interpreter over the UI harness: functions
// and constants, the seven types, wrappers by window id (stale wrappers and
// wrong classes), listener dispatchers, the grid and the text list.
#include "script/O2DSModule.h"
#include "script/tests/ScriptTestUtil.h"

#include "platform/os/Os.h"
#include "ui/UserInterface.h"
#include "ui/testing/RecordingDC.h"
#include "ui/testing/UiHarness.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using scripttest::CScriptTest;

// The panel holds one window of each class that the tests wrap. 'grid' has a header row, and
// 'names' is a WindowListForm for the CTextListWidget rows.
constexpr const char* kLayout = R"(<l>
  <WND class="dlg" name="panel" align="none" ltwh="0 0 400 300" hilite="true">
    <WND class="text" name="title" align="none" ltwh="10 10 100 20" text="Title"/>
    <WND class="slider" name="volume" align="none" ltwh="10 40 200 20"/>
    <WND class="radio" name="check" align="none" ltwh="10 70 100 20"/>
    <WND class="xmlgridview" name="grid" align="none" ltwh="10 100 300 100" listItemHeight="20" header="true"/>
    <WND class="WindowListForm" name="names" align="none" ltwh="320 100 70 100" listItemHeight="20"/>
  </WND>
</l>)";

class O2DSModule : public CScriptTest
{
protected:
	void SetUp() override
	{
		CScriptTest::SetUp();
		// After an unregister, ModuleId is -1, so the registration below starts from no module.
		C2DScriptExtension::UnregisterModule();
		EXPECT_EQ(C2DScriptExtension::ModuleId(), -1);
		C2DScriptExtension::RegisterModule();
		const int id = C2DScriptExtension::ModuleId();
		EXPECT_NE(id, -1);
		// A second RegisterModule keeps the same id; it does not register the module again.
		C2DScriptExtension::RegisterModule();  // once
		EXPECT_EQ(C2DScriptExtension::ModuleId(), id);
		Start();
		// InitClasses is passed the module itself.
		script = Load("O2DSTest.py", "import o2ds\no2ds.InitClasses(o2ds)\n");
		ASSERT_TRUE(script);
		ui = std::make_unique<uitesting::CUiHarness>(640, 480);
		ui->App().SetI2DDC(&dc);
		ui->AddLayout("Panel.xml", kLayout);
		ui->Start();
		// The script builds the panel's windows. The grid check confirms the layout was read.
		ASSERT_EQ(Exec("o2ds.LoadOverlay('Panel.xml')"), "");
		ASSERT_TRUE(ui->App().GetNamedWnd("grid"));
	}
	// Teardown order: release each script in m_Scripts, finalize the interpreter, detach the DC,
	// destroy the harness, and unregister the module last.
	void TearDown() override
	{
		for (CScript* s : m_Scripts)
			s->Release();
		m_Scripts.clear();
		Scripts().Finalize();
		ui->App().SetI2DDC(nullptr);
		ui.reset();
		C2DScriptExtension::UnregisterModule();
		CScriptTest::TearDown();
	}
	// Both run on this fixture's script. Eval returns a repr or an error line; Exec returns "" on
	// success.
	std::string Eval(const char* expression) { return CScriptTest::Eval(script, expression); }
	std::string Exec(const char* statements) { return CScriptTest::Exec(script, statements); }
	// Gives the decimal id of a named window, the number the script sees in ID and in repr.
	std::string Id(const char* name) { return std::to_string(ui->App().GetNamedWnd(name)->GetId()); }
	O2DS::C2DApp& App() { return ui->App(); }

	CScript* script = nullptr;
	std::unique_ptr<uitesting::CUiHarness> ui;
	// This member lives as long as the fixture. TearDown detaches it from the app before ui is
	// destroyed.
	uitesting::CRecordingDC dc;
};

// Functions given a missing window name return 0 or '' and do not raise. CreateWindow returns 0
// for an empty dict and for a dict holding only a class. A non-dict argument, a non-callable
// argument and a wrong argument count raise TypeError.
TEST_F(O2DSModule, ConstantsFunctionsAndTypes)
{
	const std::pair<const char*, const char*> rows[] = {
	    {"o2ds.MOUSEBTN_R", "1"},          {"o2ds.INVALIDINDEX", "-1"},      {"o2ds.NOTIFY_SELECT", "1003"},
	    {"o2ds.TEXT_CENTERY", "32"},       {"o2ds.TEXT_IGNOREFONT", "8192"}, {"o2ds.USER_COLOR8", "15"},
	    {"o2ds.TEAMCOLOR_WHITE", "3"},     {"o2ds.COLOR_BLUE", "4"},         {"o2ds.SorrelsTest(1, 2)", "None"},
	    {"o2ds.Is2DWindowVisible('nothing')", "0"},
	    {"o2ds.Get2DWindowText('title')", "'Title'"},
	    {"o2ds.Get2DWindowText('nothing')", "''"},
	    {"o2ds.Get2DWindowClickedText('nothing')", "''"},
	    {"o2ds.GetConsoleOutput()", "''"},
	    {"o2ds.PushLine('hello')", "None"},
	    {"o2ds.CreateWindow({})", "0"},
	    {"o2ds.CreateWindow({'class': 'dlg'})", "0"},
	    {"o2ds.CreateWindow(5)", "TypeError: Arguments to CreateWindow must be a dictionary!"},
	    {"o2ds.SetToggleCallback(5)", "TypeError: parameter must be callable"},
	    {"o2ds.Show2DWindow('title')", "TypeError: Show2DWindow() takes exactly 2 arguments (1 given)"},
	    {"[t.__name__ for t in (o2ds.I2DWindow, o2ds.IWindowListener, o2ds.C2DSlider, o2ds.CXMLGridView, "
	     "o2ds.C2DRadioButton, o2ds.CTextListWidget, o2ds.C2DScrollView)]",
	     "['I2DWindow', 'IWindowListener', 'C2DSlider', 'CXMLGridView', 'C2DRadioButton', 'CTextListWidget', "
	     "'C2DScrollView']"},
	    {"o2ds.CTextListWidget.__doc__", "'CGUITextWindowListWidget wrapper class'"},
	    {"issubclass(o2ds.C2DSlider, o2ds.I2DWindow)", "True"},
	    {"repr(o2ds.IWindowListener(None))", "'CWindowListenerDispatcher'"},
	    {"o2ds.I2DWindow('nothing').ID", "0"},
	};
	for (const auto& [expression, expected] : rows)
		EXPECT_EQ(Eval(expression), expected) << expression;
	// After "pointer:", repr shows the window's id.
	EXPECT_EQ(Eval("repr(o2ds.I2DWindow('title'))"), "'I2DWindow -> pointer: " + Id("title") + "'");
	EXPECT_EQ(Eval("repr(o2ds.C2DSlider('volume'))"), "'SPyC2DSlider -> pointer: " + Id("volume") + "'");
	// The name can also be passed as a keyword.
	EXPECT_EQ(Eval("o2ds.CXMLGridView(name='grid').ID"), Id("grid"));

	// The second argument is text, and its case does not matter: 'fAlSe' hides the window and
	// 'TRUE' shows it.
	ASSERT_EQ(Exec("o2ds.Show2DWindow('title', 'fAlSe')"), "");
	EXPECT_EQ(Eval("o2ds.Is2DWindowVisible('title')"), "0");
	ASSERT_EQ(Exec("o2ds.Show2DWindow('title', 'TRUE')"), "");
	EXPECT_EQ(Eval("o2ds.Is2DWindowVisible('title')"), "1");
	ASSERT_EQ(Exec("o2ds.Set2DWindowText('title', 'New')"), "");
	EXPECT_EQ(Eval("o2ds.I2DWindow('title').GetUniText()"), "'New'");
	// A non-text 'ltwh' is accepted. 'parent' is resolved by name, and the result is the new
	// window's id.
	const std::string made = Eval("o2ds.CreateWindow({'class': 'dlg', 'name': 'made', 'parent': 'panel', 'ltwh': 5})");
	ASSERT_NE(App().GetNamedWnd("made"), nullptr);
	EXPECT_EQ(made, std::to_string(App().GetNamedWnd("made")->GetId()));
	EXPECT_EQ(App().GetNamedWnd("made")->GetParent(), App().GetNamedWnd("panel"));
}

TEST_F(O2DSModule, WindowMethodsAndStaleWrappers)
{
	// 4294967295 comes back from GetWindowLong unchanged. SetForeColor takes hex text, and the C++
	// side reads it as 0xFF00FF.
	ASSERT_EQ(Exec("w = o2ds.I2DWindow('panel')\n"
	               "s = o2ds.C2DSlider('volume')\n"
	               "none = o2ds.I2DWindow('nothing')\n"
	               "w.SetWindowLong(4294967295)\n"
	               "w.SetForeColor('FF00FF')\n"
	               "w.SetScreenDimension(20, 30, 100, 50)\n"
	               "s.SetRange(0, 10)\n"
	               "s.SetPos(7)\n"),
	          "");
	const O2DS::I2DWindow* panel = App().GetNamedWnd("panel");
	EXPECT_EQ(panel->GetForeColor(), 0xFF00FFu);
	EXPECT_EQ(Eval("w.GetWindowLong()"), "4294967295");
	EXPECT_EQ(Eval("w.GetScreenDimension()"), "(20, 30, 100, 50)");
	EXPECT_EQ(Eval("s.GetPos()"), "7");
	EXPECT_EQ(Eval("(w.Visible(), w.Enabled(), w.RenderingEnabled())"), "(1, 1, 1)");
	// A wrapper with no window still checks its argument count. Most calls return None, 0 or '',
	// but GetScreenDimension raises.
	const std::pair<const char*, const char*> without[] = {
	    {"none.Show()", "None"}, {"none.Visible()", "0"}, {"none.GetUniText()", "''"}, {"none.GetWindowLong()", "0"},
	    {"none.GetScreenDimension()", "RuntimeError: GetScreenDimension: no window"},
	    {"none.MoveTo(1, 2)", "None"}, {"none.MoveTo(1)", "TypeError: MoveTo() takes exactly 2 arguments (1 given)"},
	};
	for (const auto& [expression, expected] : without)
		EXPECT_EQ(Eval(expression), expected) << expression;

	// The layout read again makes new windows: the old wrappers' windows are
	// gone, and they act without window.
	const uint32_t oldId = App().GetNamedWnd("volume")->GetId();
	// Reloading the layout gives 'volume' a new id, while w and s still hold the old windows' ids.
	ASSERT_EQ(Exec("o2ds.LoadOverlay('Panel.xml')"), "");
	ASSERT_NE(App().GetNamedWnd("volume")->GetId(), oldId);
	// The base wrapper acts as having no window. The slider wrapper raises instead, naming its old
	// id.
	EXPECT_EQ(Eval("(w.Visible(), w.GetUniText(), w.Hide())"), "(0, '', None)");
	EXPECT_EQ(Eval("s.SetPos(3)"), "RuntimeError: C2DSlider: the window " + std::to_string(oldId) + " is gone");
	// A new wrapper finds the new slider by name, and that slider's position is 0.
	EXPECT_EQ(Eval("o2ds.C2DSlider('volume').GetPos()"), "0");
}

TEST_F(O2DSModule, WidgetMethodsCheckTypeAndClass)
{
	// Widget wrappers check the window's class and report the actual one. A Python subclass
	// instance is refused inside the widget method, but it can still be created. The grid's
	// SelectItem reports argument errors under the name SetPosition.
	const std::pair<const char*, const char*> rows[] = {
	    {"o2ds.C2DSlider('title').SetPos(1)", "TypeError: C2DSlider: the window 'title' is a text"},
	    {"type('Mine', (o2ds.C2DSlider,), {})('volume').SetPos(1)", "TypeError: a C2DSlider method called on a Mine"},
	    {"o2ds.C2DSlider.SetPos(o2ds.I2DWindow('volume'), 1)",
	     "TypeError: descriptor 'SetPos' for 'o2ds.C2DSlider' objects doesn't apply to a 'o2ds.I2DWindow' object"},
	    {"o2ds.C2DRadioButton('grid').Check()", "TypeError: C2DRadioButton: the window 'grid' is a xmlgridview"},
	    {"o2ds.CXMLGridView('names').AddRow(1)", "TypeError: CXMLGridView: the window 'names' is a WindowListForm"},
	    {"o2ds.C2DScrollView('nothing').Scroll(5)", "RuntimeError: C2DScrollView: the window 0 is gone"},
	    {"o2ds.I2DWindow.Show(o2ds.IWindowListener(None))", "TypeError: descriptor 'Show' for 'o2ds.I2DWindow' objects doesn't apply to a 'o2ds.IWindowListener' object"},
	    {"o2ds.CXMLGridView('grid').SelectItem(1, 2)", "TypeError: SetPosition() takes exactly 1 argument (2 given)"},
	    {"o2ds.CXMLGridView('grid').SetItem(1, 2)", "TypeError: SetItem() takes exactly 3 arguments (2 given)"},
	    // The grid's SetItemText parses as SetItem; the text list's keeps its name.
	    {"o2ds.CXMLGridView('grid').SetItemText(1, 2)", "TypeError: SetItem() takes exactly 3 arguments (2 given)"},
	    {"o2ds.CXMLGridView('grid').SetItemText(1, 2, 3)", "TypeError: SetItem() argument 3 must be str, not int"},
	    {"o2ds.CTextListWidget('names').SetItemText(1)", "TypeError: SetItemText() takes exactly 2 arguments (1 given)"},
	    // I2DWindow cannot be derived from; the widget types and the listener can.
	    {"type('S', (o2ds.I2DWindow,), {})", "TypeError: type 'o2ds.I2DWindow' is not an acceptable base type"},
	    {"[type('S', (t,), {}).__base__ is t for t in (o2ds.IWindowListener, o2ds.C2DSlider, o2ds.CXMLGridView, "
	     "o2ds.C2DRadioButton, o2ds.CTextListWidget, o2ds.C2DScrollView)]",
	     "[True, True, True, True, True, True]"},
	    {"o2ds.I2DWindow('panel').AddWindowListener(5)", "TypeError: the argument must be an IWindowListener object"},
	};
	for (const auto& [expression, expected] : rows)
		EXPECT_EQ(Eval(expression), expected) << expression;
	// Check sets the radio button, and Toggle then clears it.
	ASSERT_EQ(Exec("r = o2ds.C2DRadioButton('check')\nr.Check()"), "");
	EXPECT_EQ(Eval("r.IsChecked()"), "1");
	ASSERT_EQ(Exec("r.Toggle()"), "");
	EXPECT_EQ(Eval("r.IsChecked()"), "0");
}

TEST_F(O2DSModule, ListenersCallTheSinkAndLeaveWithIt)
{
	// L passes itself to IWindowListener.__init__ as the object to call. The same listener is
	// added to both panel and title.
	ASSERT_EQ(Exec("calls = []\n"
	               "class L(o2ds.IWindowListener):\n"
	               "    def __init__(self):\n"
	               "        o2ds.IWindowListener.__init__(self, self)\n"
	               "    def OnClick(self, w, b):\n"
	               "        calls.append(('click', w, b))\n"
	               "    def OnSignal(self, w, a, b, c):\n"
	               "        calls.append(('signal', w, a, b))\n"
	               "        raise ValueError('ignored')\n"
	               "    def OnEscapeKey(self, w):\n"
	               "        calls.append(('escape', w))\n"
	               "        return 1\n"
	               "listener = L()\n"
	               "panel = o2ds.I2DWindow('panel')\n"
	               "panel.AddWindowListener(listener)\n"
	               "o2ds.I2DWindow('title').AddWindowListener(listener)\n"),
	          "");
	O2DS::I2DWindow* panel = App().GetNamedWnd("panel");
	const std::string id = Id("panel");
	// The right button reaches Python as b = 1, as the calls list below shows.
	panel->OnClick(O2DS::MOUSE_BTN_RIGHT);
	// OnSignal receives 1003 and 2 as a and b. Its ValueError must not be left set, which
	// PyErr_Occurred checks.
	panel->Signal(1003, 2, 0);
	EXPECT_FALSE(PyErr_Occurred());
	// OnEscapeKey returns 1, so the key counts as handled. L has no handler for key 13, so it is
	// not handled.
	EXPECT_TRUE(panel->OnVirtualKeyDown(O2DS::kKeyEscape));
	EXPECT_FALSE(panel->OnVirtualKeyDown(13));
	EXPECT_FALSE(panel->OnChar('a'));  // no OnChar: not handled, no error left
	EXPECT_FALSE(PyErr_Occurred());
	EXPECT_EQ(Eval("calls"), "[('click', " + id + ", 1), ('signal', " + id + ", 1003, 2), ('escape', " + id + ")]");

	// The listener object goes before its windows: it leaves them.
	ASSERT_EQ(Exec("del listener\nimport gc\ngc.collect()"), "");
	// Once the listener object is collected, clicks on either window call no Python code, and
	// calls stays at 3.
	panel->OnClick(O2DS::MOUSE_BTN_LEFT);
	App().GetNamedWnd("title")->OnClick(O2DS::MOUSE_BTN_LEFT);
	EXPECT_EQ(Eval("len(calls)"), "3");

	// A listener that removes itself while it is called.
	ASSERT_EQ(Exec("class Once(o2ds.IWindowListener):\n"
	               "    def __init__(self):\n"
	               "        o2ds.IWindowListener.__init__(self, self)\n"
	               "    def OnClick(self, w, b):\n"
	               "        global once\n"
	               "        calls.append('once')\n"
	               "        del once\n"
	               "once = Once()\n"
	               "panel.AddWindowListener(once)\n"),
	          "");
	// The first click runs Once.OnClick, which deletes the only reference. The second click
	// reaches nothing, so 'once' appears once.
	panel->OnClick(O2DS::MOUSE_BTN_LEFT);
	panel->OnClick(O2DS::MOUSE_BTN_LEFT);
	EXPECT_EQ(Eval("calls.count('once')"), "1");
}

TEST_F(O2DSModule, GridAndTextList)
{
	// The rows are added with user data 3, 1, 2 in that order, and the row at index 2 is selected.
	ASSERT_EQ(Exec("g = o2ds.CXMLGridView('grid')\n"
	               "g.SetColumnState(0, 60, 1)\n"
	               "g.SetColumnState(1, 40, 1, o2ds.TEXT_RIGHT)\n"
	               "g.SetHeaderItemText(0, 'Server')\n"
	               "for v in (3, 1, 2):\n"
	               "    g.AddRow(v)\n"
	               "    g.SetItemText(v, 0, 'server %d' % v)\n"
	               "g.SelectItem(2)\n"),
	          "");
	auto* grid = dynamic_cast<O2DS::CXMLGridView*>(App().GetNamedWnd("grid"));
	ASSERT_TRUE(grid);
	// The rows keep their insertion order: index 2 holds data 2, and data 1 is at index 1.
	EXPECT_EQ(Eval("(g.GetItemCount(), g.GetIndexOfSelectedItem(), g.GetUserData(2), g.FindItemByUserData(1))"),
	          "(3, 2, 2, 1)");
	EXPECT_EQ(grid->GetHeader()->CellText(0, 0) ? "set" : "none", std::string("set"));
	// The sort: by the callable's truth; the selection follows its row.
	ASSERT_EQ(Exec("g.SortListItems(lambda a, b: a > b)"), "");
	// The sort orders by the callable's truth, so a > b puts larger data first. The selected row,
	// data 2, moves to index 1.
	EXPECT_EQ(Eval("[g.GetUserData(i) for i in range(3)]"), "[3, 2, 1]");
	EXPECT_EQ(Eval("g.GetUserData(g.GetIndexOfSelectedItem())"), "2");
	EXPECT_EQ(Eval("g.SortListItems(5)"), "TypeError: parameter must be callable");
	// A callable that changes the grid while it sorts: the order is dropped.
	ASSERT_EQ(Exec("def meddle(a, b):\n"
	               "    g.AddRow(100 + a + b)\n"
	               "    return a < b\n"
	               "g.SortListItems(meddle)\n"),
	          "");
	// meddle adds rows during the sort. The earlier order [3, 2, 1] stays, and the added rows
	// raise the count above 3.
	EXPECT_EQ(Eval("[g.GetUserData(i) for i in range(3)]"), "[3, 2, 1]");
	EXPECT_EQ(Eval("g.GetItemCount() > 3"), "True");
	EXPECT_EQ(Eval("g.SortListItems(lambda a, b: 1 / 0)"), "None");  // failed calls count as false
	// RemoveRow takes user data. 999 matches no row and returns 0. Removing 3 returns 1, and data
	// 3 is then not found.
	EXPECT_EQ(Eval("(g.RemoveRow(999), g.RemoveRow(3), g.FindItemByUserData(3))"), "(0, 1, -1)");
	// After both calls, no row is selected.
	ASSERT_EQ(Exec("g.ClearSelection(4294967295)\ng.ClearSelection(0)"), "");
	EXPECT_EQ(Eval("g.GetIndexOfSelectedItem()"), "-1");
	ASSERT_EQ(Exec("g.Clear()"), "");
	EXPECT_EQ(Eval("g.GetItemCount()"), "0");

	// AddItem takes user data 5 and 6. SetItemText then addresses index 1.
	ASSERT_EQ(Exec("t = o2ds.CTextListWidget('names')\n"
	               "for v in (5, 6):\n"
	               "    t.AddItem(v)\n"
	               "t.SetItemText(1, 'six')\n"),
	          "");
	// Index 0 never got text and gives ''. An index out of range also gives '', as the next line
	// shows.
	EXPECT_EQ(Eval("(t.GetItemText(1), t.GetItemText(0), t.GetUserData(1))"), "('six', '', 6)");
	EXPECT_EQ(Eval("t.GetItemText(7)"), "''");
}

TEST_F(O2DSModule, CreateWindowAndBreakWindowTakeTextOnly)
{
	// s_Box is static so that the capture-free lambda can write to it.
	static std::string s_Box;
	// While this handler is set, a message box calls it instead. It records the title and text and
	// returns 1, and the handler is cleared again right after.
	os::SetMessageBoxHandler([](const char* title, const char* text, unsigned) {
		s_Box = std::string(title) + "|" + text;
		return 1;
	});
	ASSERT_EQ(Exec("o2ds.I2DWindow('panel').BreakWindow('%s%n stop')"), "");
	os::SetMessageBoxHandler(nullptr);
	// The text reaches the box as given: '%s%n' is not formatted.
	EXPECT_EQ(s_Box, "Break:|%s%n stop");
	// Keys and values become text; a layout name is a resource name.
	EXPECT_EQ(Eval("o2ds.CreateWindow({'class': 'text', 'parent': 'panel', 'name': 7, 'text': 3.5}) > 0"), "True");
	// The name 7 became "7" and the text 3.5 became "3.5".
	EXPECT_STREQ(App().GetWindowTextA("7"), "3.5");
	ASSERT_EQ(Exec("o2ds.LoadOverlayFromXML('../../etc/passwd')"), "");
	// The load raised nothing, and the panel from Panel.xml is still there.
	EXPECT_NE(App().GetNamedWnd("panel"), nullptr);
}

}  // namespace
