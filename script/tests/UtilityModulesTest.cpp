// The modules "default", "Brell2D", "BrellDebugHook" and "console", from
// Python.
#include "script/tests/ConsoleTestUtil.h"

#include "render/device/NullDevice.h"

#include <cstdarg>
#include <cstdio>
#include <utime.h>

namespace {

using consoletest::CConsoleTest;
namespace fs = std::filesystem;

using SRows = std::vector<std::pair<const char*, const char*>>;

// The null device, made without a window, keeping what the scene calls asked.
class CRecordingDevice final : public CNulls3DDirectX8
{
public:
	// Passing null makes the null device without a window.
	CRecordingDevice() : CNulls3DDirectX8(nullptr) {}

	// Keeps the last Clear call's arguments and returns 1.
	int Clear(uint32_t count, const tagRECT*, uint32_t flags, uint32_t colour, float z, uint32_t stencil) override
	{
		lastClear = {count, flags, colour, z, stencil};
		return 1;
	}
	int BeginScene() override
	{
		inScene = true;
		return 1;
	}
	int EndScene() override
	{
		inScene = false;
		return 1;
	}
	// Formats into a 256-byte buffer, which cuts longer text, and keeps it as "x,y:text".
	void DebugTextOut(int32_t x, int32_t y, const char* format, ...) override
	{
		va_list args;
		va_start(args, format);
		char buffer[256];
		vsnprintf(buffer, sizeof buffer, format, args);
		va_end(args);
		text = std::to_string(x) + "," + std::to_string(y) + ":" + buffer;
	}
	// Appends each mode the test put in displayModes to the caller's list.
	void EnumDisplayModes(base::TValArray<SDisplayMode>* list) override
	{
		for (const SDisplayMode& mode : displayModes)
			list->Add() = mode;
	}

	struct SClear
	{
		uint32_t count, flags, colour;
		float z;
		uint32_t stencil;
	};
	SClear lastClear = {};
	bool inScene = false;
	std::string text;
	std::vector<SDisplayMode> displayModes;
};

// Extends the console fixture: it swaps in a fixed command line, starts the script system and
// loads a script that imports the four modules, with S bound to default.SGlobal.
class UtilityModules : public CConsoleTest
{
protected:
	void SetUp() override
	{
		CConsoleTest::SetUp();
		// The global command line is swapped for the fixture's buffer and put back in TearDown.
		m_pSavedCommandLine = base::osGlobal.pCommandLine;
		base::osGlobal.pCommandLine = m_CommandLine;
		Start();
		m_pScript = Load("Uses.py", "import default, Brell2D, BrellDebugHook, console\nS = default.SGlobal\n");
		ASSERT_NE(m_pScript, nullptr);
	}
	void TearDown() override
	{
		base::osGlobal.pCommandLine = m_pSavedCommandLine;
		CConsoleTest::TearDown();
	}
	void Check(const SRows& rows)
	{
		for (const auto& [expression, expected] : rows)
			EXPECT_EQ(Eval(m_pScript, expression), expected) << expression;
	}

	CScript* m_pScript = nullptr;

private:
	// The 32-byte buffer holds the 26-character command line plus its NUL.
	char m_CommandLine[32] = "KorvathQuarrow.exe -init:x";
	char* m_pSavedCommandLine = nullptr;
};

TEST_F(UtilityModules, DefaultValuesAndConversions)
{
	// VariantTransform converts by the name's first letter (b, i, f, s or S, v, q); an unknown
	// letter or unparsable text raises ValueError and also raises an assert report.
	CAssertWatch watch;
	Check({
	    {"default.sqrt(2.25), default.sin(0), default.cos(0)", "(1.5, 0.0, 1.0)"},
	    {"default.sqrt(0.1) == 0.31622776601683794", "False"},  // single precision
	    {"default.sqrt('x')", "TypeError: must be real number, not str"},
	    {"default.VariantTransform('bFlag', '1'), default.VariantTransform('bFlag', 'false')", "(1, 0)"},
	    {"default.VariantTransform('iCount', '-12'), default.VariantTransform('fMass', '2.5')", "(-12, 2.5)"},
	    {"default.VariantTransform('sName', 'tank'), default.VariantTransform('SName', '')", "('tank', '')"},
	    {"default.VariantTransform('vPos', '1 2 3')", "(1.0, 2.0, 3.0)"},
	    {"default.VariantTransform('qRot', '1 2 3 4')", "(1.0, 2.0, 3.0, 4.0)"},
	    {"default.VariantTransform('xFoo', '1')", "ValueError: default_VariantTransform: unsupported variant type 0"},
	    {"default.VariantTransform('iCount', 'abc')",
	     "ValueError: default_VariantTransform: unsupported variant type iCount-abc"},
	    {"default.VariantTransform('i')", "TypeError: default_VariantTransform() takes exactly 2 arguments (1 given)"},
	    {"default.Euler2Quaternion(0, 0, 0)", "(0.0, 0.0, 0.0, 1.0)"},
	    // The third angle turns about Z, the first about Y, the second about X.
	    {"tuple(round(v, 4) for v in default.Euler2Quaternion(0, 0, 90))", "(0.0, 0.0, 0.7071, 0.7071)"},
	    {"tuple(round(v, 4) for v in default.Euler2Quaternion(90, 0, 0))", "(0.0, 0.7071, 0.0, 0.7071)"},
	    {"tuple(round(v, 4) for v in default.Euler2Quaternion(0, 90, 0))", "(0.7071, 0.0, 0.0, 0.7071)"},
	    {"default.GetCommandLine(), default.ComputerName() == default.ComputerName()",
	     "('KorvathQuarrow.exe -init:x', True)"},
	    {"default.CreatePathName('relative\\\\x'), default.CreatePathName('')", "('relative\\\\x', '')"},
	    {"isinstance(default.CPUCount(), int) and default.CPUCount() >= 0", "True"},
	    {"default.GetCommandLine(1)", "TypeError: default.GetCommandLine() takes no arguments (1 given)"},
	});
	EXPECT_TRUE(watch.Saw("default_VariantTransform: unsupported variant type 0"));
	EXPECT_TRUE(watch.Saw("default_VariantTransform: unsupported variant type iCount-abc"));
	// "$0" expands to the fixture's install root, joined to the rest with a backslash.
	EXPECT_EQ(Eval(m_pScript, "default.CreatePathName('$0\\\\Data')"), "'" + m_Root.root.string() + "\\\\Data'");
}

TEST_F(UtilityModules, TimerGameTimeAndLog)
{
	// g_NowMs is the test clock in milliseconds: StopTimer before any start measures from 0,
	// giving 15000 ms = 15.0 s.
	consoletest::g_NowMs = 15000.0;
	Check({{"default.StopTimer()", "15.0"}});  // before any start: from the clock value 0
	Check({{"default.StartTimer(1, 'ignored')", "None"}});
	// After the start at 15000 ms, stopping at 17500 ms gives 2.5 s, and stopping does not reset,
	// so both calls return 2.5.
	consoletest::g_NowMs = 17500.0;
	Check({{"default.StopTimer(), default.StopTimer()", "(2.5, 2.5)"}});

	// CurrentTime reads GameTimeLogic, 640 here; StartGameTime and FinishGameStart bring it to 0
	// and set the two flags checked below.
	base::blGlobal.bIsAuthority = false;
	base::blGlobal.bGameStartFinished = false;
	base::blGlobal.GameTimeLogic = 640;
	Check({{"default.CurrentTime()", "640"},
	       {"default.StartGameTime(), default.FinishGameStart(), default.CurrentTime()", "(None, None, 0)"}});
	EXPECT_TRUE(base::blGlobal.bIsAuthority);
	EXPECT_TRUE(base::blGlobal.bGameStartFinished);

	// LogMark and LogSince capture only the log lines written after this point.
	const uint32_t mark = LogMark();
	Check({{"default.LOG('100% sure %s %n'), default.LOG_WARN('w%d'), default.LOG_ERROR('e')", "(None, None, None)"},
	       {"default.WindowsMessage('50% %s done')", "None"}});
	const std::string logged = LogSince(mark);
	// The text is logged literally, so % sequences in a script's text are never read as a format.
	EXPECT_NE(logged.find("[INFO] SCRIPT: 100% sure %s %n"), std::string::npos) << logged;
	EXPECT_NE(logged.find("[WARN] SCRIPT: w%d"), std::string::npos) << logged;
	EXPECT_NE(logged.find("[ERROR] SCRIPT: e"), std::string::npos) << logged;
	// WindowsMessage logs without the SCRIPT prefix.
	EXPECT_NE(logged.find("[INFO] 50% %s done"), std::string::npos) << logged;
}

TEST_F(UtilityModules, SGlobal)
{
	// SGlobal reads these globals live, so values set here show up in the first row.
	base::blGlobal.ActTime = 1234;
	base::blGlobal.FrameRate = 59.5f;
	base::blGlobal.bIsServer = false;
	// 200 'ä' take 400 UTF-8 bytes; the stored copy is cut on a character boundary at 127
	// characters, 254 bytes, and StartTime silently ignores writes.
	Check({
	    {"S.ActTime, S.FrameRate, S.bIsServer, S.StartTime", "(1234, 59.5, False, 0)"},
	    {"S.InstallDirectory0 == default.CreatePathName('$0')", "True"},
	    {"setattr(S, 'MouseX', -5), setattr(S, 'quit', 0), setattr(S, 'bIsServer', 1)", "(None, None, None)"},
	    {"setattr(S, 'InstallDirectory1', 'ä' * 200)", "None"},
	    {"len(S.InstallDirectory1), len(S.InstallDirectory1.encode())", "(127, 254)"},  // cut whole characters
	    {"setattr(S, 'quit', -1)", "OverflowError: SGlobalObject attribute quit: value out of range"},
	    {"setattr(S, 'MouseY', 2**31)", "OverflowError: SGlobalObject attribute MouseY: value out of range"},
	    {"setattr(S, 'ActTime', 'x')", "TypeError: SGlobalObject attribute ActTime must be an int"},
	    {"S.nope", "AttributeError: SGlobalObject has no attribute named nope"},
	    {"setattr(S, 'nope', 1)", "AttributeError: SGlobalObject has no attribute named nope"},
	    {"delattr(S, 'ActTime')", "TypeError: SGlobalObject attribute ActTime cannot be deleted"},
	    {"setattr(S, 'StartTime', 5), S.StartTime", "(None, 0)"},
	});
	EXPECT_EQ(base::blGlobal.MouseX, -5);
	EXPECT_TRUE(base::blGlobal.bIsServer);
	// Written fields are reset so later tests do not see this test's values.
	base::blGlobal.bIsServer = false;
	base::blGlobal.InstallDirectory1[0] = 0;
}

TEST_F(UtilityModules, Brell2DOnTheDevice)
{
	// With no device registered, the scene calls do nothing and the resolution list is empty.
	Check({{"Brell2D.BeginScene(0), Brell2D.EndScene(), Brell2D.GetAvailableResolutions()", "(None, None, [])"},
	       {"Brell2D.GetScreenResolution()", "(800, 600, 0, 0, 1)"},  // the refresh rate before the window mode
	       {"BrellDebugHook.RegisterSocket(3, None)", "None"},
	       {"BrellDebugHook.RegisterSocket('a', 1)", "TypeError: 'str' object cannot be interpreted as an integer"}});

	auto* device = new CRecordingDevice();
	// The recording device is made the HAL singleton here and removed and deleted after the rows.
	IBrell3DHal::m_pSingleton = device;
	device->displayModes = {{640, 480, 16, 60}, {800, 600, 32, 75}};
	Check({{"Brell2D.GetAvailableResolutions()", "[(640, 480, 16, 60), (800, 600, 32, 75)]"},
	       {"default.Brell3DHal_FastTextOut(5, 7, '100% %s')", "None"}});
	// The device receives "100% %s" unchanged, so the script text is not used as a format.
	EXPECT_EQ(device->text, "5,7:100% %s");

	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// SkyR, SkyG and SkyB values to store in a new folder, the device's stencil availability, and
	// the Clear colour and flags BeginScene should use.
	struct SRow
	{
		int sky[3];  // -1: no such property
		uint32_t stencil;
		uint32_t colour;
		uint32_t flags;
	};
	// Traced: all zero gives 0x7FCFFF; 0,0,1 gives 0x000001; 1,2,3 with stencil gives 0x010203
	// plus the stencil flag; a missing SkyG counts as 0, giving 0xFF0080; no properties give
	// 0x7FCFFF.
	const SRow rows[] = {
		{{0, 0, 0}, 0, 0x7FCFFF, CLEAR_TARGET | CLEAR_ZBUFFER},
		{{0, 0, 1}, 0, 0x000001, CLEAR_TARGET | CLEAR_ZBUFFER},
		{{1, 2, 3}, 1, 0x010203, CLEAR_TARGET | CLEAR_ZBUFFER | CLEAR_STENCIL},
		{{255, -1, 128}, 0, 0xFF0080, CLEAR_TARGET | CLEAR_ZBUFFER},
		{{-1, -1, -1}, 0, 0x7FCFFF, CLEAR_TARGET | CLEAR_ZBUFFER},
	};
	int n = 0;
	for (const SRow& row : rows) {
		// Each row gets a fresh folder, and its id is what BeginScene receives from Python.
		const gdb::FolderId folder = database->CreateFolder(0, ("Sky" + std::to_string(n++)).c_str());
		const char* names[3] = {"SkyR", "SkyG", "SkyB"};
		for (int i = 0; i < 3; ++i) {
			if (row.sky[i] < 0)
				continue;
			// Each colour is a one-element UINT8 property, written through Lock and released with
			// Unlock.
			const gdb::PropertyId id = database->CreateProperty(folder, names[i], gdb::fccUINT8, 1);
			gdb::SDataRef ref{};
			*static_cast<uint8_t*>(database->Lock(id, nullptr, &ref, 0)) = static_cast<uint8_t>(row.sky[i]);
			database->Unlock(id);
		}
		device->stencilAvailable = row.stencil;
		const std::string call = "Brell2D.BeginScene(" + std::to_string(folder) + ")";
		EXPECT_EQ(Eval(m_pScript, call.c_str()), "None");
		EXPECT_EQ(device->lastClear.colour, row.colour) << n;
		EXPECT_EQ(device->lastClear.flags, row.flags) << n;
		// Whatever the row, Clear gets count 0, depth 1.0 and stencil value 0.
		EXPECT_EQ(device->lastClear.count, 0u);
		EXPECT_FLOAT_EQ(device->lastClear.z, 1.0f);
		EXPECT_EQ(device->lastClear.stencil, 0u);
		EXPECT_TRUE(device->inScene);
		Eval(m_pScript, "Brell2D.EndScene()");
		EXPECT_FALSE(device->inScene);
	}
	IBrell3DHal::m_pSingleton = nullptr;
	delete device;

	// The newest file of the mesh scratch folder, before its first dot; the
	// first listed wins a tie, folders do not count.
	Check({{"Brell2D.FindMostRecentFile()", "''"}});
	// The scratch folder lies under the fixture's install root; it does not exist yet, which gave
	// the empty result above.
	const fs::path folder = m_Root.root / "Content/Data/3DObj/MeshTemp";
	// c.x and b.tmp.x share the newest time 200; b.tmp.x is expected to be listed first, and its
	// name before the first dot is 'b'.
	const std::vector<std::pair<const char*, long>> files = {{"a.x", 100}, {"c.x", 200}, {"b.tmp.x", 200}};
	for (const auto& [name, seconds] : files) {
		const std::string path = rsctest::CTempRoot::WriteAt(folder / name, "x");
		const utimbuf times{seconds, seconds};
		// utime sets both access and modification times to the given seconds.
		utime(path.c_str(), &times);
	}
	fs::create_directories(folder / "newer.d");
	Check({{"Brell2D.FindMostRecentFile()", "'b'"}});
}

TEST_F(UtilityModules, ConsoleModule)
{
	static std::vector<std::string> s_Probes;
	// The probe command records the argument text it is called with.
	m_pConsole->SetCommand("probe", [](const char* arguments, void*) { s_Probes.emplace_back(arguments ? arguments : ""); },
	                       nullptr);
	// Only '/probe y' reaches the command; '^2Zoe clan' becomes 'Zoe'; an empty list turns name
	// changes off and 'yes' turns them on.
	Check({
	    {"console.GlobalChat, console.TeamChat", "(0, 1)"},
	    {"console.Exec('probe x'), console.Exec('/probe y')", "(None, None)"},
	    {"console.Output('text'), console.SetUserName('^2Zoe clan'), console.GetUserName()", "(None, None, 'Zoe')"},
	    {"console.AllowNameChanges([]), console.AreNameChangesAllowed()", "(None, 0)"},
	    {"console.AllowNameChanges('yes'), console.AreNameChangesAllowed()", "(None, 1)"},
	    {"console.SetFilter(5)", "TypeError: parameter must be callable"},
	    {"console.Exec()", "TypeError: Exec() takes exactly 1 argument (0 given)"},
	    {"console.Output('a\\x00b')", "ValueError: embedded null character"},
	});
	EXPECT_EQ(s_Probes, std::vector<std::string>{"y"});
	// Only Output wrote a line; the Exec calls added nothing to the view.
	EXPECT_EQ(Lines(), "text\n");
	Check({{"console.CLS()", "None"}});
	EXPECT_EQ(Lines(), "");

	// Filters: both consoles; one that prints is not entered again; a result
	// that is no str, or an error, keeps the text.
	auto* kills = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateKillMessageConsole()));
	base::InstanceMill.RegisterObject(base::IID_KILLMESSAGECONSOLE, kills);
	EXPECT_EQ(Exec(m_pScript, "def loud(s):\n    console.Output('inner')\n    return s.upper()\n"
	                          "console.SetFilter(loud)\n"), "");
	m_pConsole->Output("abc\xff", 0);
	kills->Output("kill", 0);
	// Bytes that are no UTF-8 come back unchanged. The kill-message view's
	// filter prints to the game console, whose filter prints once more, unfiltered.
	EXPECT_EQ(Lines(), "inner\nABC\xff\ninner\nINNER\n");
	// The kill-message view stores the filtered text, "KILL".
	EXPECT_STREQ(kills->GetLines().back().stripped.c_str(), "KILL");
	// A filter that returns an int or raises keeps the original text and leaves no pending Python
	// error.
	for (const char* filter : {"lambda s: 5", "lambda s: 1 / 0"}) {
		m_pConsole->ClearView();
		EXPECT_EQ(Exec(m_pScript, (std::string("console.SetFilter(") + filter + ")").c_str()), "");
		m_pConsole->Output("kept", 0);
		EXPECT_EQ(Lines(), "kept\n") << filter;
		EXPECT_FALSE(PyErr_Occurred());
	}
	Check({{"console.SetFilter(None)", "None"}});
	m_pConsole->ClearView();
	m_pConsole->Output("plain", 0);
	EXPECT_EQ(Lines(), "plain\n");

	// A filter held when the interpreter ends is let go first; a new run has none.
	Exec(m_pScript, "console.SetFilter(lambda s: 'x')");
	// The scripts are released before Finalize, and the filter still held is let go, so output
	// after the run is shown unchanged.
	for (CScript* script : m_Scripts)
		script->Release();
	m_Scripts.clear();
	Scripts().Finalize();
	m_pConsole->ClearView();
	m_pConsole->Output("after", 0);
	EXPECT_EQ(Lines(), "after\n");
	base::InstanceMill.RegisterObject(base::IID_KILLMESSAGECONSOLE, nullptr);
	kills->Release();

	// Without a console: defaults.
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
	// With the game console unregistered, a fresh run's console functions return defaults; it is
	// registered again for the fixture's TearDown.
	Start();
	CScript* script = Load("Again.py", "import console\n");
	ASSERT_NE(script, nullptr);
	EXPECT_EQ(Eval(script, "console.GetUserName(), console.AreNameChangesAllowed(), console.Exec('/probe z')"),
	          "('<unknown>', 0, None)");
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
}

}  // namespace
