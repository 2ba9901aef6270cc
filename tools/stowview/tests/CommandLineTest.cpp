// The option parser on command-line texts and on argv words, and the program
// run: options, run modes and exit codes.
#include "tools/stowview/CommandLine.h"
#include "tools/stowview/StowviewApp.h"
#include "tools/stowview/tests/StowviewTestUtil.h"

#include <gtest/gtest.h>

using namespace stowtest;

namespace {

using TOptions = std::map<std::string, std::string>;
using TArgs = std::vector<std::string>;

TEST(CommandLineText, ParsesAsTheTokenRulesSay)
{
	// One command-line text with the parse result, options and arguments expected from it.
	struct SCase
	{
		const char* text;
		bool ok;
		TOptions options;
		TArgs arguments;
	};
	// Value separators ':' and '=' both work, quotes are removed and may enclose blanks, a bare
	// option gets "true", '/' is a marker like '-', names keep their case, and an empty quoted
	// value or an unclosed quote fails without adding the option.
	const SCase cases[] = {
		{"-gamepath:D:\\Game -pakname=data -nogui", true,
		 {{"gamepath", "D:\\Game"}, {"pakname", "data"}, {"nogui", "true"}}, {}},
		{"-gamepath:\"C:\\My Game\" -diff", true, {{"gamepath", "C:\\My Game"}, {"diff", "true"}}, {}},
		{"/nogui", true, {{"nogui", "true"}}, {}},
		{"-NoGui", true, {{"NoGui", "true"}}, {}},
		{"-diff:0", true, {{"diff", "0"}}, {}},
		// The repeat is refused and the rest of the line becomes one argument.
		{"-diff -diff -nogui", true, {{"diff", "true"}}, {" -nogui"}},
		{"\"quoted arg\" x", true, {}, {"quoted arg", "x"}},
		// Blanks at the end leave an empty rest: reported, what came before is kept.
		{"-diff ", false, {{"diff", "true"}}, {}},
		{"-a:\"\"", false, {}, {}},
		{"-a:\"open", false, {}, {}},
		{"", true, {}, {}},
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.text);
		// Each case gets a fresh parser so options of one case do not carry over.
		CCommandLine line;
		EXPECT_EQ(line.Create(c.text), c.ok);
		EXPECT_EQ(line.Options(), c.options);
		EXPECT_EQ(line.Arguments(), c.arguments);
	}
}

TEST(CommandLineText, TokenReaders)
{
	CCommandLine line;
	line.SetRest(" \t -x");
	// The count covers space, tab and space, leaving "-x"; the marker is stripped, and "x" then
	// has no separator to strip.
	EXPECT_EQ(line.SkipBlanks(), 3);
	EXPECT_TRUE(line.StripOptionMarker());
	EXPECT_FALSE(line.StripValueSeparator());
	std::string token;
	line.SetRest(":rest");
	EXPECT_TRUE(line.ReadToken(" :", token));  // begins with a delimiter: the whole rest
	EXPECT_EQ(token, ":rest");
	line.SetRest("ab cd");
	EXPECT_TRUE(line.ReadToken(" ", token));
	// Reading stops at the first delimiter, which stays at the front of the rest.
	EXPECT_EQ(token, "ab");
	EXPECT_EQ(line.Rest(), " cd");
	// A bare option is stored as "true"; adding the same name again fails and keeps the first
	// value.
	EXPECT_TRUE(line.AddOption("n"));
	EXPECT_FALSE(line.AddOption("n", "other"));
	EXPECT_EQ(line.Option("n"), "true");
	// AddArgument returns the new argument's index.
	EXPECT_EQ(line.AddArgument("a"), 0);
	EXPECT_EQ(line.AddArgument("b"), 1);
}

TEST(CommandLineWords, EachWordIsOneOptionOrArgument)
{
	struct SCase
	{
		TArgs words;
		TOptions options;
		TArgs arguments;
		TArgs rejected;
	};
	// Each argv word is taken whole, since the shell has already split them: blanks inside a word
	// stay, a repeated option or an empty word lands in Rejected, text after a closing quote
	// rejects the whole word, and an empty value after ':' is accepted.
	const SCase cases[] = {
		{{"-gamepath:/a b/c", "-nogui"}, {{"gamepath", "/a b/c"}, {"nogui", "true"}}, {}, {}},
		{{"-diff", "-diff", "-nogui"}, {{"diff", "true"}, {"nogui", "true"}}, {}, {"-diff"}},
		{{"-gamepath:\"/x\"y"}, {}, {}, {"-gamepath:\"/x\"y"}},
		{{"-gamepath=\"/x y\""}, {{"gamepath", "/x y"}}, {}, {}},
		{{"-pakname:"}, {{"pakname", ""}}, {}, {}},
		{{"plain", "\"quoted\""}, {}, {"plain", "quoted"}, {}},
		{{""}, {}, {}, {""}},
	};
	for (const SCase& c : cases) {
		std::vector<const char*> words;
		for (const std::string& w : c.words)
			words.push_back(w.c_str());
		CCommandLine line;
		// The parse succeeds exactly when no word was rejected.
		EXPECT_EQ(line.CreateFromWords(static_cast<int>(words.size()), words.data()), c.rejected.empty());
		EXPECT_EQ(line.Options(), c.options);
		EXPECT_EQ(line.Arguments(), c.arguments);
		TArgs rejected;
		for (const auto& r : line.Rejected())
			rejected.push_back(r.word);
		EXPECT_EQ(rejected, c.rejected);
	}
	CCommandLine line;
	const char* words[] = {"-diff"};
	line.CreateFromWords(1, words);
	// An option given without a separator has no value of its own.
	EXPECT_FALSE(line.HasValue("diff"));
}

// --- The program run ---

class CFakeWindows : public stowview::IWindowRunner
{
public:
	// Counts window calls; setting shown to false plays a machine without a display. Like the real
	// runner, RunModeless runs one operation, here without any window.
	bool RunModal(CStowviewDlg&) override
	{
		++modal;
		return shown;
	}
	bool RunModeless(CStowviewDlg& dialog) override
	{
		++modeless;
		if (shown)
			dialog.RunOperation();
		return shown;
	}
	bool shown = true;
	int modal = 0;
	int modeless = 0;
};

struct SAppRun
{
	int code = -1;
	std::string out;
	std::string err;
};

class AppRun : public GameFolderTest
{
protected:
	SAppRun RunApp(std::vector<std::string> words)
	{
		// The program path goes in as argv[0], as a shell would pass it.
		words.insert(words.begin(), "/usr/bin/Stowview");
		std::vector<const char*> argv;
		for (const std::string& w : words)
			argv.push_back(w.c_str());
		// Both outputs go to temporary streams; Drain rewinds, reads and closes them. app stays
		// alive so the tests can inspect its dialog after the run.
		FILE* out = tmpfile();
		FILE* err = tmpfile();
		SAppRun r;
		app = std::make_unique<CStowviewApp>(out, err);
		r.code = app->Run(static_cast<int>(argv.size()), argv.data(), &windows);
		r.out = Drain(out);
		r.err = Drain(err);
		return r;
	}
	static std::string Drain(FILE* f)
	{
		std::string text;
		rewind(f);
		for (int c; (c = fgetc(f)) != EOF;)
			text += static_cast<char>(c);
		fclose(f);
		return text;
	}
	std::string GamePath() const { return "-gamepath:" + G; }

	CFakeWindows windows;
	std::unique_ptr<CStowviewApp> app;
};

TEST_F(AppRun, HelpWinsOverEveryOption)
{
	for (const char* help : {"-help", "-?", "/help"}) {
		// The help option comes after -nogui and before -diff and the game path, yet still prints
		// only the usage, opens no window and writes no pack.
		const SAppRun r = RunApp({"-nogui", help, "-diff", GamePath()});
		EXPECT_EQ(r.code, 0);
		EXPECT_EQ(r.out, CStowviewApp::UsageText("Stowview") + "\n");
		EXPECT_EQ(windows.modal + windows.modeless, 0);
		EXPECT_FALSE(fs::exists(G + "korvath1.pak"));
	}
	const std::string usage = CStowviewApp::UsageText("Stowview");
	EXPECT_EQ(usage.substr(0, usage.find('\n')),
	          "Usage: Stowview [-gamepath:<path>] [-pakname:<name>] [-diff] [-compress] [-encrypt] [-modeless] "
	          "[-nogui] [-help|-?]");
	EXPECT_EQ(usage.substr(usage.rfind('\n') + 1), "-?\t\t\tDisplays this information");
}

TEST_F(AppRun, OptionsFillTheDialogSettings)
{
	struct SCase
	{
		std::vector<std::string> words;
		bool differential, compress, encrypt;
		std::string warning;
	};
	// Encrypt turns compress on, ":0" turns an option off, and warnings go to the error output
	// with exit code 0. Option names are case-sensitive, so "-NoGui" is unknown and the run opens
	// a window. The content folder and the first pack path are derived from the game path and the
	// pack name.
	const SCase cases[] = {
		{{}, false, false, false, ""},
		{{"-diff", "-compress"}, true, true, false, ""},
		{{"-encrypt"}, false, true, true, ""},
		{{"-diff:0", "-compress:0"}, false, false, false, ""},
		{{"-diff", "-diff"}, true, false, false, "Stowview: warning: '-diff' ignored: given more than once\n"},
		{{"-NoGui"}, false, false, false, "Stowview: warning: unknown option '-NoGui' ignored\n"},
		{{"stray"}, false, false, false, "Stowview: warning: argument 'stray' ignored\n"},
	};
	for (const SCase& c : cases) {
		std::vector<std::string> words = c.words;
		words.push_back(GamePath());
		words.push_back("-pakname=data");
		const SAppRun r = RunApp(words);
		EXPECT_EQ(r.code, 0);
		EXPECT_EQ(r.err, c.warning);
		const CStowviewDlg& d = app->m_Dialog;
		EXPECT_EQ(d.m_bDifferential, c.differential);
		EXPECT_EQ(d.m_bCompress, c.compress);
		EXPECT_EQ(d.m_bEncrypt, c.encrypt);
		EXPECT_EQ(d.m_sGamePath, G);
		EXPECT_EQ(d.m_sContentPath, G + "Content");
		EXPECT_EQ(d.m_sPackPath, G + "data1.pak");
		EXPECT_EQ(d.m_sPackPrefix, "data");
	}
	// No case passes -nogui, so each one opened the modal window exactly once.
	EXPECT_EQ(windows.modal, static_cast<int>(std::size(cases)));
}

TEST_F(AppRun, BadCommandLinesEndWithTheFailureCode)
{
	struct SCase
	{
		std::vector<std::string> words;
		std::string error;
	};
	const SCase cases[] = {
		{{"-pakname:da ta"}, "Stowview: -pakname takes letters, digits, '_' and '-' only: 'da ta'\n"},
		{{"-pakname:../x"}, "Stowview: -pakname takes letters, digits, '_' and '-' only: '../x'\n"},
		{{"-pakname"}, "Stowview: -pakname needs a value (-pakname:<value>)\n"},
		{{"-gamepath:"}, "Stowview: -gamepath needs a value (-gamepath:<value>)\n"},
	};
	for (const SCase& c : cases) {
		std::vector<std::string> words = c.words;
		words.push_back("-nogui");
		const SAppRun r = RunApp(words);
		// Exit code 255 is the failure code; each of these lines is refused before any run or
		// window.
		EXPECT_EQ(r.code, 255);
		EXPECT_EQ(r.err, c.error);
	}
	EXPECT_EQ(windows.modal + windows.modeless, 0);
}

TEST_F(AppRun, NoGuiPacksVerifiesAndLogs)
{
	Put("a.txt", "A");
	// Without a window the log lines go to standard output and, identically, to a log file named
	// after the pack.
	const SAppRun r = RunApp({"-nogui", GamePath(), "-pakname=data", "-encrypt"});
	EXPECT_EQ(r.code, 0);
	EXPECT_EQ(r.out, "Adding directory : \\Content\n"
	                 "Adding file : \\Content\\a.txt\n"
	                 "Verify: OK : \\Content\\a.txt\n");
	EXPECT_EQ(r.err, "");
	EXPECT_EQ(ReadFile(G + "data1.pak.txt"), r.out);
	EXPECT_EQ(ReadChain(G, "data"), (std::map<std::string, SPacked>{{"\\Content\\a.txt", {"A", 3}}}));
	EXPECT_EQ(windows.modal + windows.modeless, 0);
}

TEST_F(AppRun, NoGuiDifferentialExitsWithItsNumber)
{
	Put("a.txt", "A");
	// The full pack is number 1 and exits with 0; each differential pack exits with its own
	// number.
	ASSERT_EQ(RunApp({"-nogui", GamePath(), "-pakname=data"}).code, 0);
	Put("b.txt", "B");
	EXPECT_EQ(RunApp({"-nogui", "-diff", GamePath(), "-pakname=data"}).code, 2);
	Put("c.txt", "C");
	EXPECT_EQ(RunApp({"-nogui", "-modeless", "-diff", GamePath(), "-pakname=data"}).code, 3);
	EXPECT_TRUE(fs::exists(G + "data3.pak"));
	EXPECT_EQ(windows.modeless, 0);  // -nogui wins
}

TEST_F(AppRun, NoGuiFailuresGoToTheErrorOutput)
{
	// A missing game folder fails twice, first at the log file and then at the walk; both messages
	// go to the error output.
	const SAppRun missing = RunApp({"-nogui", "-gamepath:" + G + "missing"});
	EXPECT_EQ(missing.code, 255);
	EXPECT_EQ(missing.err, "Could not open log file! " + G + "missing/korvath1.pak.txt: No such file or directory\n"
	                       "Failed: Opening folder: No such file or directory : " + G + "missing/\n");

	// Pack 255 cannot be told by the exit code: it is not written.
	WriteFile(G + "korvath254.pak", "");
	// With the default prefix "korvath" and a pack 254 present, the next number would be 255.
	const SAppRun high = RunApp({"-nogui", "-diff", GamePath()});
	EXPECT_EQ(high.code, 255);
	EXPECT_EQ(high.err, "Stowview: differential pack 255 is not written: its number does not fit the exit code "
	                    "(at most 254)\n");
	EXPECT_FALSE(fs::exists(G + "korvath255.pak"));
}

TEST_F(AppRun, WindowRunsAndTheirExitCodes)
{
	Put("a.txt", "A");
	// The fake modeless runner runs the full pack and verification, and the run exits with 0.
	EXPECT_EQ(RunApp({"-modeless", GamePath()}).code, 0);
	EXPECT_EQ(windows.modeless, 1);
	EXPECT_TRUE(fs::exists(G + "korvath1.pak"));
	// After a differential pack the dialog names the next one: its number is the code.
	EXPECT_EQ(RunApp({"-modeless", "-diff", GamePath()}).code, 3);
	EXPECT_TRUE(fs::exists(G + "korvath2.pak"));
	// A failing modeless run exits with the failure code.
	EXPECT_EQ(RunApp({"-modeless", "-gamepath:" + G + "missing"}).code, 255);

	// With the window refused, a plain run has nothing to show and fails.
	windows.shown = false;
	const SAppRun none = RunApp({GamePath()});
	EXPECT_EQ(none.code, 255);
	EXPECT_EQ(none.err, "Stowview: the window cannot be shown: there is no display (-nogui runs without a window)\n");
}

}  // namespace
