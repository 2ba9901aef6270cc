// The one reporting path: tracebacks from the error stream, shown as data.
#include "script/tests/ScriptTestUtil.h"

namespace {

using scripttest::CScriptTest;

constexpr const char* kQuestion = "\n\nContinue (Cancel to debug) ?";

TEST_F(CScriptTest, AnExceptionIsOneReportOfItsTraceback)
{
	Start();
	CScript* script = Load("Fails.py", "def Boom(text):\n    raise ValueError(text)\n");
	ASSERT_NE(script, nullptr);
	CAssertWatch watch;
	// Percent signs in a traceback are text, not a format.
	EXPECT_EQ(script->CallFunction("Boom", "(s)", "%s%n%d"), nullptr);
	ASSERT_EQ(watch.Raised(), 1u);
	const std::string text = watch.Last();
	EXPECT_EQ(text.rfind("Fatal error occurred. \nTraceback (most recent call last):\n", 0), 0u) << text;
	EXPECT_NE(text.find("Fails.py\", line 2, in Boom"), std::string::npos) << text;
	EXPECT_NE(text.find("ValueError: %s%n%d\n" + std::string(kQuestion)), std::string::npos) << text;
	EXPECT_STREQ(Scripts().GetPythonOutput(), "");

	// The same from text calls and from a script's top level.
	watch.Reset();
	EXPECT_FALSE(script->ExecPythonString("Boom('again')"));
	EXPECT_EQ(Load("TopLevel.py", "x = 1\nundefined_name\ny = 2\n") != nullptr, true);
	ASSERT_EQ(watch.Raised(), 2u);
	EXPECT_TRUE(watch.Contains("ValueError: again"));
	EXPECT_TRUE(watch.Contains("NameError: name 'undefined_name' is not defined"));
	EXPECT_EQ(Eval(m_Scripts.back(), "x"), "1");  // what ran before the error stays
	EXPECT_EQ(Eval(m_Scripts.back(), "'y' in globals()"), "False");
}

TEST_F(CScriptTest, StrayErrorTextIsLoggedNotReported)
{
	Start();
	CScript* script = Load("Stray.py", "import sys\ndef Warn():\n    sys.stderr.write('just a remark\\n')\n");
	ASSERT_NE(script, nullptr);
	rsctest::CLogs logs;
	script->ResultToInt(script->CallFunction("Warn", nullptr));
	EXPECT_TRUE(logs.Contains("python: just a remark"));
	CAssertWatch watch;
	EXPECT_FALSE(script->ExecPythonString("1/0"));
	ASSERT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last().find("just a remark"), std::string::npos);
	EXPECT_TRUE(watch.Contains("ZeroDivisionError"));
	// The traceback itself reaches the log once, through the assertion.
	EXPECT_FALSE(logs.Contains("python: ZeroDivisionError"));
}

TEST_F(CScriptTest, SystemExitIsReportedAndTheProcessGoesOn)
{
	Start();
	CScript* script = Load("Exit.py", "import sys\n");
	ASSERT_NE(script, nullptr);
	CAssertWatch watch;
	EXPECT_FALSE(script->ExecPythonString("sys.exit(3)"));
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_TRUE(watch.Contains("SystemExit: 3"));
	// A script that replaced sys.stderr still gets its traceback reported.
	watch.Reset();
	EXPECT_FALSE(script->ExecPythonString("sys.stderr = None\nraise KeyError('k')"));
	EXPECT_TRUE(watch.Contains("KeyError: 'k'"));
}

TEST_F(CScriptTest, TheCaptureKeepsWholeTextsBelowItsCapacity)
{
	Start();
	CScript* script = Load("Capture.py", "import sys\n");
	ASSERT_NE(script, nullptr);
	struct { const char* statements; size_t kept; } rows[] = {
		{"sys.stderr.write('a' * 20000)", 0},
		{"sys.stderr.write('b' * 10000); sys.stderr.write('c' * 10000)", 10000},
		{"sys.stderr.write('d' * 16383)", 16383},
		{"sys.stderr.write('e' * 16384)", 0},
	};
	for (const auto& row : rows) {
		EXPECT_TRUE(script->ExecPythonString("%s", row.statements));
		const std::string text = Scripts().GetPythonOutput();
		EXPECT_EQ(text.size(), row.kept) << row.statements;
		EXPECT_STREQ(Scripts().GetPythonOutput(), "");
	}
	// Bytes that are not UTF-8 come back as they went in.
	EXPECT_TRUE(script->ExecPythonString("sys.stderr.write(b'\\xff\\xfe ok'.decode('utf-8', 'surrogateescape'))"));
	EXPECT_EQ(std::string(Scripts().GetPythonOutput()), "\xff\xfe ok");

	CAssertWatch watch;
	Scripts().ShowPythonOutput();
	EXPECT_EQ(watch.Raised(), 0u);
	EXPECT_TRUE(script->ExecPythonString("%s", "sys.stderr.write('shown 100%s')"));
	Scripts().ShowPythonOutput();
	ASSERT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "Python output : \nshown 100%s" + std::string(kQuestion));
	EXPECT_STREQ(Scripts().GetPythonOutput(), "");
}

}  // namespace
