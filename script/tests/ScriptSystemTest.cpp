/*
 * Tests the script system's lifetime through the CScriptTest fixture: the singleton, Init and
 * Finalize of the embedded interpreter, the bootstrap's Init and Free, the thread check and the
 * main script. The fixture's SetUp creates the game database, the message object and the script
 * system. Start writes Bootstrap.py and calls Init, and it must come before Load, which writes a
 * script file and hands it to CreateScript. Eval and Exec then run Python text in that script's
 * module dictionary. Finalize ends the interpreter, and a later Start brings up a fresh one.
 */
#include "script/CScriptSystem.h"
#include "script/tests/ScriptTestUtil.h"

#include "base/File.h"
#include "engine/Global.h"
#include "platform/os/Os.h"

#include <thread>

namespace {

using scripttest::CScriptTest;
using scripttest::Show;

// This test uses no fixture, so no script system exists when it begins, and it deletes the one it
// makes so the fixture tests start from nothing.
TEST(ScriptSystemSingleton, CreatedOnceAndReportedWhenMissing)
{
	// CAssertWatch catches the engine's assert reports for as long as it lives, so a getter that
	// reports can be checked without stopping the test.
	CAssertWatch watch;
	// With no singleton yet, the getter returns null and raises the report checked on the next
	// line.
	EXPECT_EQ(IScriptSystem::GetSingletonPtr(), nullptr);
	EXPECT_TRUE(watch.Saw("Brell3D Singleton object does not exist"));
	IScriptSystem::CreateSingleton();
	IScriptSystem* first = IScriptSystem::m_pSingleton;
	// A second CreateSingleton must keep the existing object rather than replace it.
	IScriptSystem::CreateSingleton();
	EXPECT_EQ(IScriptSystem::m_pSingleton, first);
	// The instance registry hands out the same pointer as the class member, so both ways of
	// reaching the system agree.
	EXPECT_EQ(base::InstanceMill.getScriptSystem(), first);
	IScriptSystem::DeleteSingleton();
	EXPECT_EQ(IScriptSystem::m_pSingleton, nullptr);
}

TEST_F(CScriptTest, StartsIsolatedWithTheScriptFolderFirst)
{
	Start();
	ASSERT_TRUE(Py_IsInitialized());
	CScript* probe = Load("Probe.py", "import sys\n");
	ASSERT_NE(probe, nullptr);
	// sys.path holds the folder in POSIX form, so the engine path is converted the same way before
	// comparing; it is quoted because Show returns the repr.
	const std::string ours = os::ToPosixPath(base::CreatePathName(kScriptFolder).c_str());
	EXPECT_EQ(Show(PyRun_String("sys.path[0]", Py_eval_input, Dictionary(probe), Dictionary(probe))),
	          "'" + ours + "'");
	// Then only the standard library, where it exists.
	EXPECT_EQ(Eval(probe, "all(p.startswith('" KQ_TEST_PYTHON_PREFIX "/lib') for p in sys.path[1:])"), "True");
	// Guards the all() above, which is also True for an empty tail, so at least one library entry
	// must follow the script folder.
	EXPECT_EQ(Eval(probe, "len(sys.path) >= 2"), "True");
	EXPECT_EQ(Eval(probe, "'site' in sys.modules"), "False");
	// Isolated mode, UTF-8 mode, no site import and no bytecode writing are all set by Init; the
	// tuple reads them in one expression.
	EXPECT_EQ(Eval(probe, "(sys.flags.isolated, sys.flags.utf8_mode, sys.flags.no_site, sys.dont_write_bytecode)"),
	          "(1, 1, 1, True)");
	// Error output is redirected to the engine's own output type, so Python tracebacks land in the
	// engine log.
	EXPECT_EQ(Eval(probe, "type(sys.stderr).__name__"), "'PythonOutputType'");
	// The standard library is there.
	EXPECT_EQ(Exec(probe, "import json, collections"), "");
	// The engine's modules are already in sys.modules after Init, before any script imports them.
	for (const char* module : {"MsgSys", "DI", "rsc"})
		EXPECT_EQ(Eval(probe, (std::string("'") + module + "' in sys.modules").c_str()), "True") << module;
}

TEST_F(CScriptTest, TheBootstrapHearsWhetherThisIsAServer)
{
	// The bootstrap appends each call's argument to the module list heard, so the list shows which
	// calls arrived and in what order.
	const char* bootstrap = "heard = []\ndef Init(server):\n    heard.append(server)\ndef Free():\n    heard.append('free')\n";
	for (const bool server : {true, false}) {
		// Init reads the global server flag, so it is set before Start; the fixture restores the
		// saved value in TearDown.
		base::blGlobal.bIsServer = server;
		Start(bootstrap);
		CScriptSystem& system = static_cast<CScriptSystem&>(Scripts());
		ASSERT_NE(system.GetBootstrapScript(), nullptr);
		// The flag reaches Init as an int, so the list shows [1] or [0] rather than a bool.
		EXPECT_EQ(Eval(system.GetBootstrapScript(), "heard"), server ? "[1]" : "[0]");
		// Free runs the bootstrap's Free() and lets the script go.
		Scripts().Free();
		// After Free the system holds no bootstrap script, so the module is read through
		// __import__ with the builtins as globals; it is still importable until Finalize.
		EXPECT_EQ(system.GetBootstrapScript(), nullptr);
		EXPECT_EQ(Show(PyRun_String("__import__('Bootstrap').heard", Py_eval_input, PyEval_GetBuiltins(),
		                            PyEval_GetBuiltins())),
		          server ? "[1, 'free']" : "[0, 'free']");
		// Finalize ends the interpreter, so the next pass through the loop starts a fresh one with
		// the other server value.
		Scripts().Finalize();
		EXPECT_FALSE(Py_IsInitialized());
	}
}

TEST_F(CScriptTest, WithoutABootstrapOneReportAndNoCalls)
{
	CAssertWatch watch;
	// No Bootstrap.py is written, yet Init still brings up the interpreter and reports the missing
	// file exactly once.
	Start(nullptr);
	EXPECT_TRUE(Py_IsInitialized());
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_TRUE(watch.Contains("cann't find the bootstrap script"));
	// After the reset, zero reports show that Finalize does not try to call a Free() that does not
	// exist.
	watch.Reset();
	Scripts().Finalize();
	EXPECT_EQ(watch.Raised(), 0u);
}

TEST_F(CScriptTest, RunsAgainAfterFinalize)
{
	// Three Init and Finalize rounds each import DI and build a value, showing that the extension
	// modules work again in every new interpreter.
	for (int run = 0; run < 3; ++run) {
		Start();
		CScript* script = Load("Again.py", "import DI\nvalue = DI.toDI(5) + 2\n");
		ASSERT_NE(script, nullptr) << run;
		// DI.toDI(5) + 2 yields a DataItem whose int() is 7.
		EXPECT_EQ(Eval(script, "int(value)"), "7") << run;
		EXPECT_EQ(Eval(script, "type(value).__name__"), "'DataItem'") << run;
		Scripts().Finalize();
	}
	// A script of an ended run does nothing in a later one.
	Start();
	// m_Scripts.front() is the script loaded in the first round; its module belonged to an
	// interpreter that has since ended.
	CAssertWatch watch;
	// A call into an ended run's module returns false without running the statement, and the next
	// line gets null, with no assert report.
	EXPECT_FALSE(m_Scripts.front()->ExecPythonString("x = 1"));
	EXPECT_EQ(m_Scripts.front()->CallFunction("f", nullptr), nullptr);
	EXPECT_EQ(watch.Raised(), 0u);
}

TEST_F(CScriptTest, OtherThreadsAreRefused)
{
	Start();
	CScript* script = Load("Threads.py", "x = 0\n");
	ASSERT_NE(script, nullptr);
	rsctest::CLogs logs;
	// Both values start as the opposite of what the refused calls return, so the checks below see
	// what the thread actually wrote; the pointer 1 is only compared, never used.
	bool ran = true;
	CScript* made = reinterpret_cast<CScript*>(1);
	std::thread other([&] {
		ran = script->ExecPythonString("x = 1");
		base::CStdFile* file = new base::CStdFile("x");
		// CreateScript from a thread other than the one that ran Init returns null, and the thread
		// still releases its own file object.
		made = Scripts().CreateScript(file);
		file->Release();
	});
	other.join();
	EXPECT_FALSE(ran);
	EXPECT_EQ(made, nullptr);
	// x is still 0, so the refused statement never ran.
	EXPECT_EQ(Eval(script, "x"), "0");
	// The refusal goes to the log, not the assert channel, so CLogs captures it.
	EXPECT_TRUE(logs.Contains("called from another thread: refused"));
	// A Python thread that a script starts cannot reach the engine's modules.
	EXPECT_EQ(Exec(script, "import threading, MsgSys\n"
	                       "seen = []\n"
	                       "def probe():\n"
	                       "    try:\n"
	                       "        MsgSys.GetFolderID('\\\\x')\n"
	                       "    except RuntimeError as e:\n"
	                       "        seen.append(str(e))\n"
	                       "t = threading.Thread(target=probe)\n"
	                       "t.start()\n"
	                       "t.join()\n"),
	          "");
	// A Python thread started by the script gets a RuntimeError from MsgSys; the probe stores the
	// message so the main thread can read it after join().
	EXPECT_EQ(Eval(script, "seen"), "[\"the engine's modules serve the engine's main thread only\"]");
}

TEST_F(CScriptTest, ExecStringRunsInTheMainScript)
{
	Start();
	CScript* main = Load("MainScript.py", "count = 0\n");
	ASSERT_NE(main, nullptr);
	// ExecString on the system runs its text in whichever script is set here.
	Scripts().SetMainScript(main);
	EXPECT_EQ(Scripts().GetMainScript(), main);
	CAssertWatch watch;
	// A null and an empty text run nothing and raise no report; only the third call adds 1 to
	// count.
	Scripts().ExecString(nullptr, 0);
	Scripts().ExecString("", 0);
	Scripts().ExecString("count += 1", 0);
	EXPECT_EQ(Eval(main, "count"), "1");
	EXPECT_EQ(watch.Raised(), 0u);
	// Cleared so the system keeps no pointer to a script that the fixture releases in TearDown.
	Scripts().SetMainScript(nullptr);
}

}  // namespace
