// Script objects: module names, refused files, text calls, function calls
// and their results.
#include "script/tests/ScriptTestUtil.h"

namespace {

using scripttest::CScriptTest;

// A module name is the file name up to its first dot, and files whose name or content cannot
// become a module are refused with one report each.
TEST_F(CScriptTest, ModuleNamesAndRefusedFiles)
{
	Start();
	CAssertWatch watch;
	CScript* twoDots = Load("Zozo.Zadav.py", "a = 1\n");
	ASSERT_NE(twoDots, nullptr);
	// "Zozo.Zadav.py" is cut at the first dot, giving "Zozo".
	EXPECT_STREQ(twoDots->GetModuleName(), "Zozo");
	EXPECT_EQ(watch.Raised(), 0u);

	// A second file of the same module name runs in the first one's namespace.
	CScript* again = Load("Zozo.py", "b = a + 1\n");
	// Zozo.py maps to the same module Zozo, so b = a + 1 = 2 is visible through the first script.
	ASSERT_NE(again, nullptr);
	EXPECT_EQ(Eval(twoDots, "b"), "2");

	// sys and MsgSys already exist as modules that no script made, so a file of that name is not
	// run into them; the null source row stands for a text with a NUL byte, and NoDot and ".py"
	// yield no module name.
	struct { const char* file; const char* source; const char* report; } refused[] = {
		{"sys.py", "x = 1\n", "which no script made: not run"},
		{"MsgSys.py", "x = 1\n", "which no script made: not run"},
		{"Nul.py", nullptr, "holds a NUL character: not run"},
		{"NoDot", "x = 1\n", "CScript::CScript(): (2) unable to get module name of"},
		{".py", "x = 1\n", "CScript::CScript(): (2) unable to get module name of"},
	};
	for (const auto& row : refused) {
		watch.Reset();
		// The explicit length 13 keeps the bytes after the NUL: 6 for "x = 1\n", 1 for the NUL and
		// 6 for "y = 2\n".
		const std::string source = row.source ? row.source : std::string("x = 1\n\0y = 2\n", 13);
		EXPECT_EQ(Load(row.file, source), nullptr) << row.file;
		// Each refusal raises exactly one report, checked against the expected text.
		EXPECT_EQ(watch.Raised(), 1u) << row.file;
		EXPECT_TRUE(watch.Contains(row.report)) << row.file << ": " << watch.Last();
	}
	CScript* probe = Load("Probe.py", "import sys, MsgSys\n");
	// Neither sys nor MsgSys gained x, so the refused files left those modules untouched.
	EXPECT_EQ(Eval(probe, "hasattr(sys, 'x') or hasattr(MsgSys, 'x')"), "False");

	// A name without any folder.
	watch.Reset();
	// A bare name with no folder fails with report (1), unlike the folder paths above, which
	// report (2).
	base::CStdFile* bare = new base::CStdFile("Bare.py");
	EXPECT_EQ(Scripts().CreateScript(bare), nullptr);
	bare->Release();
	EXPECT_TRUE(watch.Contains("CScript::CScript(): (1) unable to get module name of 'Bare.py'"));
	watch.Reset();
	// A null file is refused with a report of its own instead of being dereferenced.
	EXPECT_EQ(Scripts().CreateScript(nullptr), nullptr);
	EXPECT_TRUE(watch.Contains("no script file for load"));

	// Without an interpreter nothing is made.
	Scripts().Finalize();
	// After Finalize there is no interpreter, so CreateScript refuses even a well-formed path and
	// reports that Python is not loaded.
	watch.Reset();
	base::CStdFile* file = new base::CStdFile("$0\\Bin\\python\\Zozo.py");
	EXPECT_EQ(Scripts().CreateScript(file), nullptr);
	file->Release();
	EXPECT_TRUE(watch.Contains("Python not loaded"));
}

TEST_F(CScriptTest, TextCalls)
{
	Start();
	CScript* script = Load("Text.py", "log = []\ndef Run(a, b):\n    log.append((a, b))\n");
	ASSERT_NE(script, nullptr);
	// ExecPythonString formats printf-style first, so %ld takes long arguments and the statement
	// becomes Run(7,-3).
	EXPECT_TRUE(script->ExecPythonString("Run(%ld,%ld)", 7L, -3L));
	EXPECT_EQ(Eval(script, "log"), "[(7, -3)]");

	// A cut statement could mean something else: it is reported and not run.
	CAssertWatch watch;
	// Appending 1500 spaces makes the formatted text longer than the buffer; the cut statement is
	// refused whole, and the log is unchanged.
	const std::string padding(1500, ' ');
	EXPECT_FALSE(script->ExecPythonString("log.append(1)%s", padding.c_str()));
	EXPECT_TRUE(watch.Saw("CScript::ExecPythonString. String too long"));
	EXPECT_EQ(Eval(script, "log"), "[(7, -3)]");
	// "log.append(2)" is 13 characters, so the formatted text is exactly kExecStringChars
	// characters long and is still run.
	const std::string fits(kExecStringChars - 13, ' ');
	EXPECT_TRUE(script->ExecPythonString("log.append(2)%s", fits.c_str()));
	EXPECT_EQ(Eval(script, "log[-1]"), "2");
}

TEST_F(CScriptTest, FunctionCallsAndResults)
{
	Start();
	CScript* script = Load("Calls.py",
	                       "seen = []\n"
	                       "def Init(text):\n    seen.append(text)\n"
	                       "def OnSynchStep(a, b):\n    return a * 10 + b\n"
	                       "def Pair(s, k):\n    return (s, k)\n"
	                       "def Raise():\n    raise RuntimeError('no')\n"
	                       "def Text():\n    return 'caf\\xe9'\n"
	                       "def Big():\n    return 2**70\n"
	                       "def Seven():\n    return 7\n"
	                       "def Three():\n    return 3\n"
	                       "def Real():\n    return 2.5\n"
	                       "def SevenText():\n    return '7'\n"
	                       "Lambda = lambda: 1\n"
	                       "class Klass:\n    pass\n"
	                       "class Callable:\n    def __call__(self):\n        return 1\n"
	                       "instance = Callable()\n"
	                       "from math import sqrt\n");
	ASSERT_NE(script, nullptr);
	CAssertWatch watch;

	// A text reaches Init as a value, whatever it holds.
	const char* hostile = "a\")\nimport os";
	// "(s)" builds a one-string argument tuple, so the quote, bracket and newline inside the text
	// never become Python source.
	EXPECT_EQ(script->CallFunction("Init", "(s)", hostile), nullptr);  // None
	// The repr shows the text stored exactly, with the newline escaped, and os was never imported.
	EXPECT_EQ(Eval(script, "seen"), "['a\")\\nimport os']");

	bool ok = false;
	// "li" passes 4 and 2, and the function returns 4 * 10 + 2 = 42.
	EXPECT_EQ(script->ResultToInt(script->CallFunction("OnSynchStep", "li", int32_t{4}, 2), &ok), 42);
	EXPECT_TRUE(ok);
	base::CString text;
	// A tuple result is not a str, so ResultToString returns false; "k" carries 4294967295
	// unsigned, as the Eval on the next line shows.
	EXPECT_FALSE(script->ResultToString(script->CallFunction("Pair", "(sk)", "x", uint32_t{4294967295u}), text));
	EXPECT_EQ(Eval(script, "Pair('x', 4294967295)"), "('x', 4294967295)");
	EXPECT_TRUE(script->ResultToString(script->CallFunction("Text", "()"), text));
	// Python's 'caf\xe9' ends in é, which comes back as the UTF-8 bytes C3 A9.
	EXPECT_STREQ(text.c_str(), "caf\xc3\xa9");
	EXPECT_EQ(watch.Raised(), 0u);

	// Missing names are silent; a raise or a failed argument build is one report.
	EXPECT_EQ(script->CallFunction("Missing", nullptr), nullptr);
	// A missing function name returns null without any report.
	EXPECT_EQ(watch.Raised(), 0u);
	EXPECT_EQ(script->CallFunction("Raise", nullptr), nullptr);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_TRUE(watch.Contains("RuntimeError: no"));
	// A null object for "O" makes the argument build fail; that is one report, and the Python
	// error is cleared afterwards.
	EXPECT_EQ(script->CallFunction("Seven", "O", static_cast<PyObject*>(nullptr)), nullptr);
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_TRUE(watch.Contains("SystemError: NULL object passed to a script value format"));
	EXPECT_FALSE(PyErr_Occurred());

	// ResultToInt gives ok only for a Python int that fits: the text '7', the float 2.5, 2**70 and
	// a missing function's null all give 0 with ok false.
	struct { const char* function; int64_t integer; bool isInt; } ints[] = {
		{"Seven", 7, true}, {"SevenText", 0, false}, {"Real", 0, false}, {"Big", 0, false}, {"Missing", 0, false},
	};
	for (const auto& row : ints) {
		// ok is preset to the opposite of the expected value, so each row shows that ResultToInt
		// writes it.
		ok = !row.isInt;
		EXPECT_EQ(script->ResultToInt(script->CallFunction(row.function, nullptr), &ok), row.integer) << row.function;
		EXPECT_EQ(ok, row.isInt) << row.function;
		// Even the overflow of 2**70 leaves no pending Python error behind.
		EXPECT_FALSE(PyErr_Occurred()) << row.function;
	}
	// ResultToFloat accepts only a float: the int 3 gives 0.0 with ok false, while 2.5 passes.
	EXPECT_EQ(script->ResultToFloat(script->CallFunction("Three", nullptr), &ok), 0.0);
	EXPECT_FALSE(ok);
	EXPECT_EQ(script->ResultToFloat(script->CallFunction("Real", nullptr), &ok), 2.5);
	EXPECT_TRUE(ok);

	// HasFunction is true for def and lambda functions and false for a class, the built-in sqrt, a
	// callable instance and a missing name.
	struct { const char* name; bool function; } kinds[] = {
		{"Seven", true}, {"Lambda", true}, {"Klass", false}, {"sqrt", false}, {"instance", false}, {"Missing", false},
	};
	for (const auto& row : kinds)
		EXPECT_EQ(script->HasFunction(row.name), row.function) << row.name;
}

// A name called again finds what the module holds now: a rebound, deleted or
// new function, whatever else the module changed meanwhile; a caller's buffer
// that names another function calls that one.
TEST_F(CScriptTest, EveryCallFindsTheFunctionTheModuleHoldsNow)
{
	Start();
	CScript* script = Load("Rebind.py", "def F():\n    return 1\ndef G():\n    return 4\n");
	ASSERT_NE(script, nullptr);
	// Each row runs its statement, then calls F twice: 1 at first, still 1 after an unrelated
	// binding, 2 after the lambda rebinding, 0 with ok false after del, and 3 after the new def.
	struct { const char* statement; int64_t result; bool found; } rows[] = {
		{"", 1, true},
		{"counter = 1", 1, true},
		{"F = lambda: 2", 2, true},
		{"del F", 0, false},
		{"def F():\n    return 3", 3, true},
	};
	for (const auto& row : rows) {
		// The first row's empty statement runs nothing, giving the starting result.
		if (*row.statement) {
			ASSERT_TRUE(script->ExecPythonString("%s", row.statement)) << row.statement;
		}
		// Calling twice shows that the second lookup also finds the current binding and not a
		// remembered one.
		for (int again = 0; again < 2; ++again) {
			bool ok = false;
			EXPECT_EQ(script->ResultToInt(script->CallFunction("F", nullptr), &ok), row.result) << row.statement;
			EXPECT_EQ(ok, row.found) << row.statement;
		}
	}
	// The buffer is changed in place between the calls, so the second call must look up by the
	// name's current contents and finds G, which returns 4.
	char name[2] = "F";
	EXPECT_EQ(script->ResultToInt(script->CallFunction(name, nullptr)), 3);
	name[0] = 'G';
	EXPECT_EQ(script->ResultToInt(script->CallFunction(name, nullptr)), 4);
	EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
