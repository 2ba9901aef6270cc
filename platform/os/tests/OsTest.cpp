/*
 * Exercises the os string helpers, the path and file functions, message-box and debug-output
 * routing, and the install and user folders. Engine paths with backslashes and any case are
 * matched against what exists on disk. SnPrintf cuts text by the rules of the runtime it replaces.
 * Message boxes answer with the affirmative choice when no handler is set or headless mode is on.
 */
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

TEST(OsStrings, CaseInsensitiveCompareAndConvert)
{
	struct { const char* a; const char* b; int sign; } rows[] = {
		{"abc", "ABC", 0}, {"abc", "abd", -1}, {"ABD", "abc", 1}, {"", "", 0},
		{"a", "", 1}, {"", "a", -1}, {"Z", "[", 1},  // 'z' folds above '['
	};
	for (const auto& r : rows) {
		const int c = os::StrICmp(r.a, r.b);
		// Only the sign of StrICmp is fixed, so it is reduced to -1, 0 or 1. "Z" against "[" shows
		// both sides are folded to lower case: 'z' (0x7A) lies above '[' (0x5B), while 'Z' (0x5A)
		// lies below it.
		EXPECT_EQ((c > 0) - (c < 0), r.sign) << r.a << " vs " << r.b;
	}
	EXPECT_EQ(os::StrNICmp("abcX", "ABCy", 3), 0);
	char text[] = "MiXeD 1\xC4";
	// Only ASCII letters change; the byte 0xC4 stays as it is in both directions.
	EXPECT_STREQ(os::StrLwr(text), "mixed 1\xC4");
	EXPECT_STREQ(os::StrUpr(text), "MIXED 1\xC4");
}

TEST(OsStrings, VsnPrintfCutsLikeTheRuntimeItReplaces)
{
	struct { size_t count; const char* expect; int result; } rows[] = {
		{10, "hello", 5},  // fits: terminated
		{5, "hello", 5},   // exactly count: no terminator
		{3, "hel", -1},    // longer: cut, no terminator
	};
	for (const auto& r : rows) {
		char buffer[16];
		memset(buffer, '#', sizeof buffer);
		EXPECT_EQ(os::SnPrintf(buffer, r.count, "%s", "hello"), r.result);
		EXPECT_EQ(std::string(buffer, strlen(r.expect)), r.expect);
		// When the text fits below count, the terminator sits at the result index. Otherwise the
		// byte at count must still hold the '#' fill, proving nothing went past the size. For
		// count 5, "hello" fills bytes 0 to 4 and buffer[5] stays '#'.
		if (r.result >= 0 && static_cast<size_t>(r.result) < r.count)
			EXPECT_EQ(buffer[r.result], 0);
		else
			EXPECT_EQ(buffer[r.count], '#');
	}
}

class OsFiles : public ::testing::Test
{
protected:
	void SetUp() override
	{
		root = fs::temp_directory_path() / ("os_test_" + std::to_string(getpid()));
		fs::remove_all(root);
		fs::create_directories(root / "Data" / "Sub");
		std::ofstream(root / "Data" / "Sub" / "File.TXT") << "x";
	}
	void TearDown() override { fs::remove_all(root); }
	fs::path root;
};

TEST_F(OsFiles, EnginePathsFindFilesWhateverTheirCase)
{
	const std::string r = root.string();
	// Each existing component takes its on-disk spelling, and doubled separators collapse. Once a
	// component is missing, it and the rest are kept as given, as with missing/Data.
	EXPECT_EQ(os::ToPosixPath((r + "\\data\\SUB\\file.txt").c_str()), r + "/Data/Sub/File.TXT");
	EXPECT_EQ(os::ToPosixPath((r + "/DATA//sub\\new.txt").c_str()), r + "/Data/Sub/new.txt");
	EXPECT_EQ(os::ToPosixPath((r + "\\missing\\Data").c_str()), r + "/missing/Data");
	EXPECT_TRUE(os::FileExists((r + "\\DATA\\sub\\FILE.txt").c_str()));
	EXPECT_TRUE(os::FolderExists((r + "\\data").c_str()));
	EXPECT_FALSE(os::FileExists((r + "\\data").c_str()));
	EXPECT_EQ(os::ToPosixPath(""), "");
}

TEST_F(OsFiles, MoveFailsOnAnExistingTargetAndCopyHonoursTheFlag)
{
	const std::string a = (root / "a.txt").string(), b = (root / "b.txt").string();
	std::ofstream(a) << "first";
	std::ofstream(b) << "second";
	EXPECT_FALSE(os::MoveFile(a.c_str(), b.c_str()));
	EXPECT_FALSE(os::CopyFile(a.c_str(), b.c_str(), true));
	EXPECT_TRUE(os::CopyFile(a.c_str(), b.c_str(), false));
	std::ifstream in(b);
	std::string text;
	in >> text;
	EXPECT_EQ(text, "first");
	EXPECT_TRUE(os::DeleteFile(b.c_str()));
	EXPECT_TRUE(os::MoveFile(a.c_str(), b.c_str()));
	EXPECT_FALSE(os::FileExists(a.c_str()));
}

TEST(OsMessageBox, NeverBlocksWithoutADisplay)
{
	os::SetMessageBoxHandler(nullptr);
	EXPECT_EQ(os::MessageBox("Msg", "text", os::MB_STYLE_YESNO), os::MB_ANSWER_YES);
	EXPECT_EQ(os::MessageBox("Msg", "text", os::MB_STYLE_OK), os::MB_ANSWER_OK);
	static int shown = 0;
	// Headless mode must bypass the handler and answer yes. With headless off, the handler's NO
	// comes back and its single call is counted.
	os::SetMessageBoxHandler([](const char*, const char*, unsigned) { ++shown; return int(os::MB_ANSWER_NO); });
	os::SetHeadless(true);
	EXPECT_EQ(os::MessageBox("Msg", "text", os::MB_STYLE_YESNO), os::MB_ANSWER_YES);
	EXPECT_EQ(shown, 0);
	os::SetHeadless(false);
	EXPECT_EQ(os::MessageBox("Msg", "text", os::MB_STYLE_YESNO), os::MB_ANSWER_NO);
	EXPECT_EQ(shown, 1);
	os::SetMessageBoxHandler(nullptr);
}

// Debug output reaches standard error; the debugger's output only an attached
// debugger, never a user's terminal.
TEST(OsDebugOutput, DebuggerOutputStaysOffTheTerminal)
{
	if (os::DebuggerAttached())
		GTEST_SKIP() << "a debugger is attached";
	testing::internal::CaptureStderr();
	os::DebuggerOutput("for the debugger\n");
	os::DebugOutput("for the developer\n");
	EXPECT_EQ(testing::internal::GetCapturedStderr(), "for the developer\n");
}

TEST(OsPaths, InstallRootAndUserFolder)
{
	EXPECT_EQ(os::ParentFolder("/a/b/c"), "/a/b");
	EXPECT_EQ(os::ParentFolder("/a"), "/");
	EXPECT_EQ(os::ParentFolder("a"), "");
	EXPECT_EQ(os::DefaultInstallRoot(), os::ParentFolder(os::ParentFolder(os::ExecutablePath())));
	setenv("XDG_CONFIG_HOME", "/cfg", 1);
	EXPECT_EQ(os::UserConfigFolder("Software\\Brell\\Framework"), "/cfg/Software/Brell/Framework");
	unsetenv("XDG_CONFIG_HOME");
	EXPECT_FALSE(os::ComputerName().empty());
	EXPECT_LE(os::ComputerName().size(), 255u);
}
