/*
 * Tests the process helpers. SplitCommandLine breaks a line into words using backslash and
 * double-quote rules, and gives shell characters no meaning. RunAndWait runs a program in a chosen
 * working folder and reports its exit code. StartProcess launches a line without waiting. The
 * fixture gives each test a fresh folder named by process id, and Read returns a file's text from
 * it, or nothing when the file is absent.
 */
#include "platform/os/Process.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

class Process : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_Dir = fs::temp_directory_path() / ("process_test_" + std::to_string(getpid()));
		fs::remove_all(m_Dir);
		fs::create_directories(m_Dir);
	}
	void TearDown() override { fs::remove_all(m_Dir); }

	std::string Read(const char* name)
	{
		std::ifstream in(m_Dir / name);
		std::stringstream text;
		text << in.rdbuf();
		return text.str();
	}

	fs::path m_Dir;
};

}  // namespace

TEST(CommandLine, SplitsLikeTheEnginesPlatform)
{
	using V = std::vector<std::string>;
	// Backslashes are literal unless they precede a quote. Before a quote, 2n backslashes give n
	// and the quote toggles quoting, while 2n+1 give n and a literal quote. A doubled quote inside
	// quotes yields one quote.
	struct { const char* line; V words; } rows[] = {
		{"a b  c", V{"a", "b", "c"}},
		{"  \t ", V{}},
		{"\"a b\" c", V{"a b", "c"}},
		{"C:\\dir\\Linkfold.exe arg", V{"C:\\dir\\Linkfold.exe", "arg"}},  // backslashes stay
		{"a\\\\\\\"b", V{"a\\\"b"}},       // three backslashes and a quote: one backslash, a quote
		{"\"a\\\\\" b", V{"a\\", "b"}},    // two backslashes and a quote: one backslash, the quote ends
		{"\"\"", V{""}},
		{"\"a\"\"b\"", V{"a\"b"}},
		{"x\"y z\"w", V{"xy zw"}},
		{"$(rm -rf x);y|z `w` &", V{"$(rm", "-rf", "x);y|z", "`w`", "&"}},
	};
	for (const auto& r : rows)
		EXPECT_EQ(os::SplitCommandLine(r.line), r.words) << r.line;
	EXPECT_TRUE(os::SplitCommandLine(nullptr).empty());
}

TEST_F(Process, RunAndWaitPassesWordsUnchangedInTheWorkingFolder)
{
	// The script writes its arguments one per line to a file named relative
	// to the working folder; nothing in an argument runs.
	const std::string arguments =
	    "-c \"printf '%s\\n' \\\"$@\\\" > out.txt\" sh \"a b\" \"x;touch pwned\" \"$(touch pwned2)\" '*'";
	int exitCode = -1;
	// sh -c takes the script, then "sh" as $0, so the four words after it become "$@" and printf
	// writes each on its own line. No word is run, and the single quotes around * come back
	// unchanged.
	ASSERT_TRUE(os::RunAndWait("/bin/sh", arguments.c_str(), m_Dir.c_str(), &exitCode));
	EXPECT_EQ(exitCode, 0);
	EXPECT_EQ(Read("out.txt"), "a b\nx;touch pwned\n$(touch pwned2)\n'*'\n");
	EXPECT_FALSE(fs::exists(m_Dir / "pwned"));
	EXPECT_FALSE(fs::exists(m_Dir / "pwned2"));

	ASSERT_TRUE(os::RunAndWait("/bin/sh", "-c \"exit 3\"", nullptr, &exitCode));
	EXPECT_EQ(exitCode, 3);
	ASSERT_TRUE(os::RunAndWait("/bin/sh", "-c \"kill -9 $$\"", nullptr, &exitCode));
	// A program killed by a signal is reported as 128 plus the signal number, here 128 + 9.
	EXPECT_EQ(exitCode, 128 + 9);
}

TEST_F(Process, TheProgramInheritsOnlyTheStandardDescriptors)
{
	const int fd = open("/dev/null", O_RDONLY);  // no close-on-exec
	ASSERT_GE(fd, 3);
	// The descriptor is opened without close-on-exec, so exit code 1 from test shows the child did
	// not get it, while descriptor 2 is still present.
	const std::string script = "-c \"test -e /proc/self/fd/" + std::to_string(fd) + "\"";
	int exitCode = -1;
	ASSERT_TRUE(os::RunAndWait("/bin/sh", script.c_str(), nullptr, &exitCode));
	EXPECT_EQ(exitCode, 1);
	ASSERT_TRUE(os::RunAndWait("/bin/sh", "-c \"test -e /proc/self/fd/2\"", nullptr, &exitCode));
	EXPECT_EQ(exitCode, 0);
	close(fd);
}

TEST_F(Process, RunAndWaitFindsARelativeProgramInTheFolderWhateverItsCase)
{
	fs::create_directories(m_Dir / "bin");
	{
		std::ofstream script(m_Dir / "bin" / "player");
		script << "#!/bin/sh\nprintf '%s\\n' \"$1\" > played.txt\n";
	}
	fs::permissions(m_Dir / "bin" / "player", fs::perms::owner_all);
	// The relative program is found under the working folder with backslashes as separators and
	// case ignored, while the argument's backslashes reach the script unchanged.
	ASSERT_TRUE(os::RunAndWait("BIN\\Player", "art\\videos\\sin.vid", m_Dir.c_str()));
	EXPECT_EQ(Read("played.txt"), "art\\videos\\sin.vid\n");
	EXPECT_FALSE(os::RunAndWait("bin\\missing", "", m_Dir.c_str()));
	EXPECT_FALSE(os::RunAndWait("", "", m_Dir.c_str()));
	EXPECT_FALSE(os::RunAndWait("/bin/sh", "", (m_Dir / "no-such-folder").c_str()));
}

TEST_F(Process, StartProcessDoesNotWaitAndLeavesNoChild)
{
	const std::string flag = (m_Dir / "started.txt").string();
	const std::string line = "/bin/sh -c \"sleep 0.2; echo started > '" + flag + "'\"";
	const auto before = std::chrono::steady_clock::now();
	ASSERT_TRUE(os::StartProcess(line.c_str()));
	EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(150));
	// The program is not our child: there is nothing to collect.
	errno = 0;
	// With no children, WNOHANG gives -1 and ECHILD, so StartProcess left nothing for this process
	// to collect.
	EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
	EXPECT_EQ(errno, ECHILD);
	for (int i = 0; i < 500 && Read("started.txt").empty(); ++i)
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	EXPECT_EQ(Read("started.txt"), "started\n");

	EXPECT_FALSE(os::StartProcess("/no/such/program arg"));
	EXPECT_FALSE(os::StartProcess(""));
	EXPECT_FALSE(os::StartProcess(nullptr));
}
