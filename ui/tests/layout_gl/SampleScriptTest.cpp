// The content's sample layout built by a script through the module "o2ds"
// in the real interpreter, as the client's main script loads it: the layout
// by name, the hidden monitor shown, a grid made under it and filled through
// its wrapper; drawn through OpenGL and compared with its golden image.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "base/InstanceMill.h"
#include "engine/gdb/MsgSys.h"
#include "script/O2DSModule.h"
#include "script/ScriptSystem.h"
#include "ui/testing/UiHarness.h"
#include "ui/tests/gl/UiGLTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

using namespace uigl;

namespace {

// The script loads the layout by name, shows "channelstealer" and creates a grid under it, then
// reaches the grid through its wrapper. It fills three rows with row numbers 1..3 as user data,
// sorts them and selects row 2. The tuple in result (ID match, row count, visibility) is read back
// by the test.
constexpr const char* kScript = R"(
import o2ds
o2ds.InitClasses(o2ds)
o2ds.LoadOverlay("Sample.xml")
o2ds.Show2DWindow("channelstealer", "TRUE")
made = o2ds.CreateWindow({"class": "xmlgridview", "name": "servers", "parent": "channelstealer", "align": "none",
                          "ltwh": "8 8 300 150", "baseScreen": "800 600", "listItemHeight": 18, "header": "true",
                          "headerHeight": 20, "fccListTextures": "frms", "selectedTextureIndex": 8,
                          "listItemSpaceTop": "4 1"})
grid = o2ds.CXMLGridView("servers")
grid.SetColumnState(0, 70, 1, o2ds.TEXT_LEFT | o2ds.TEXT_CENTERY)
grid.SetColumnState(1, 30, 1, o2ds.TEXT_RIGHT | o2ds.TEXT_CENTERY)
grid.SetHeaderItemText(0, "^1Server", o2ds.TEXT_LEFT | o2ds.TEXT_CENTERY)
grid.SetHeaderItemText(1, "^1Ping", o2ds.TEXT_RIGHT | o2ds.TEXT_CENTERY)
for row, (name, ping) in enumerate((("Quarry One", 45), ("Ridge", 120), ("Low Valley", 310))):
    grid.AddRow(row + 1)
    grid.SetItemText(row + 1, 0, "^3" + name)
    grid.SetItemText(row + 1, 1, "^2%d" % ping)
grid.SortListItems(lambda a, b: a > b)
grid.SelectItem(grid.FindItemByUserData(2))
result = (made == grid.ID, grid.GetItemCount(), o2ds.Is2DWindowVisible("channelstealer"))
)";

TEST_F(UiGL, SampleLayoutBuiltThroughTheModule)
{
	uitesting::CUiHarness ui(kWidth, kHeight);
	ASSERT_TRUE(AddSampleLayouts(ui));
	ui.Start();
	O2DS::C2DApp& app = ui.App();
	app.SetI2DDC(&DC());
	// A stub Bootstrap.py with Init and Free is written under the harness root before the script
	// system's Init runs.
	std::filesystem::create_directories(ui.Root() + "/Bin/python");
	std::ofstream(ui.Root() + "/Bin/python/Bootstrap.py") << "def Init(server):\n    pass\n\ndef Free():\n    pass\n";
	// The message system is registered in the instance mill before the script system exists; at
	// the end it is unregistered and then released.
	auto* messages = new CMsgSys();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, messages);
	IScriptSystem::CreateSingleton();
	// The module is registered after the singleton is created and before Init.
	C2DScriptExtension::RegisterModule();
	IScriptSystem::m_pSingleton->Init();

	PyObject* main = PyImport_AddModule("__main__");
	PyObject* globals = main ? PyModule_GetDict(main) : nullptr;
	ASSERT_NE(globals, nullptr);
	// The script runs in __main__'s dictionary, so result can be read back from the same
	// dictionary afterwards.
	PyObject* ran = PyRun_String(kScript, Py_file_input, globals, globals);
	// The Python traceback is printed before the assertion fails.
	if (!ran)
		PyErr_Print();
	ASSERT_NE(ran, nullptr);
	Py_DECREF(ran);
	// PyDict_GetItemString returns a borrowed reference, so only the new reference from
	// PyObject_Repr is released.
	PyObject* result = PyDict_GetItemString(globals, "result");
	PyObject* repr = result ? PyObject_Repr(result) : nullptr;
	// The repr expects the grid's ID to match, 3 rows and a visibility of 1.
	EXPECT_STREQ(repr ? PyUnicode_AsUTF8(repr) : "", "(True, 3, 1)");
	Py_XDECREF(repr);
	// Running the script must not replace the device context that the test attached.
	EXPECT_EQ(app.GetI2DDC(), &DC());
	EXPECT_EQ(app.GetModalWindow(), app.GetNamedWnd("mainmenu"));

	const O2DS::C2DRect play = app.GetNamedWnd("play")->GetScreenRect();
	ui.MoveMouse(play.left + 5, play.top + 5);
	RenderApp(app);
	EXPECT_TRUE(MatchesGolden("sample_layout_through_o2ds"));

	// Teardown runs in reverse order of setup: finalise and delete the script system, unregister
	// the module, clear and release the message system, then detach the device context.
	IScriptSystem::m_pSingleton->Finalize();
	IScriptSystem::DeleteSingleton();
	C2DScriptExtension::UnregisterModule();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	messages->Release();
	app.SetI2DDC(nullptr);
}

}  // namespace
