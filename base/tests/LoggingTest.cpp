/*
 * Checks the global logging object: category filtering and tags, the line format, call stacks
 * after errors, the ring of recent lines, masking of secrets, and log file naming and rotation.
 * The LoggingTest fixture swaps base::pFrameworkConfig for its own configuration with console
 * output off and restores the old pointer in TearDown. Each test reads what was written from
 * base::osGlobal, where LogCount counts lines and LogLines keeps the most recent ones modulo
 * kRecentLines. LogFileTest also points the install directory at a fresh temporary folder and
 * fixes the script name and build number that appear in file names.
 */
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "platform/os/Os.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A configuration that keeps lines in the crash ring and writes nothing to
// the console, so the tests read what was logged from the ring.
class LoggingTest : public ::testing::Test
{
protected:
	// The saved pointer is restored in TearDown; LogFileTest calls this SetUp before changing
	// anything else, so it unwinds in reverse.
	void SetUp() override
	{
		m_pSaved = base::pFrameworkConfig;
		m_Config.lognoconsole = 1;
		base::pFrameworkConfig = &m_Config;
	}
	void TearDown() override { base::pFrameworkConfig = m_pSaved; }

	uint32_t Count() const { return base::osGlobal.LogCount; }
	// Lines are addressed by their running number, so only the last kRecentLines numbers still
	// hold the line they name.
	std::string Line(uint32_t n) const { return base::osGlobal.LogLines[n % base::kRecentLines].c_str(); }
	std::string Last() const { return Line(Count() - 1); }

	base::CFrameworkConfig m_Config;
	base::CFrameworkConfig* m_pSaved = nullptr;
};

std::string ReadFile(const fs::path& p)
{
	std::ifstream in(p);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

}  // namespace

TEST_F(LoggingTest, FilterAndTags)
{
	// Each row sets LogFilter and logs one message, then either expects no new line or finds the
	// tag in the first new line; 8 is the baseline filter here.
	struct { unsigned category; uint32_t filter; bool written; const char* tag; } rows[] = {
		{0x0, 8, true, "[INFO]"},
		{0x1, 8, true, "[WARN]"},
		{0x3, 8, true, "[INFO]"},     // severity 3 counts as INFO
		{0x10, 8, false, nullptr},    // NET is not in the default filter
		{0x10, 8 | 0x10, true, "[INFO]"},
		{0x9, 8, true, "[BCHECK]"},   // check messages always pass
		{0x4, 8, false, nullptr},     // CALLSTACK filtered like a category
		{0x4014, 8 | 0x10, true, "[INFO]"},  // one of several bits suffices
	};
	for (const auto& r : rows) {
		m_Config.LogFilter = r.filter;
		const uint32_t before = Count();
		logging.Log(r.category, "row %x", r.category);
		if (!r.written) {
			EXPECT_EQ(Count(), before) << std::hex << r.category;
			continue;
		}
		// ASSERT_GT rather than an exact count, because one message may add several lines, as for
		// errors.
		ASSERT_GT(Count(), before) << std::hex << r.category;
		const std::string first = Line(before);
		EXPECT_NE(first.find(r.tag), std::string::npos) << first;
		EXPECT_NE(first.find("row "), std::string::npos) << first;
	}
	// Without a configuration nothing is filtered.
	base::pFrameworkConfig = nullptr;
	// IsLogMsgMasked is true when a category would be filtered out; with no configuration nothing
	// is.
	EXPECT_FALSE(logging.IsLogMsgMasked(0x10));
	base::pFrameworkConfig = &m_Config;
	m_Config.LogFilter = 8;
	EXPECT_TRUE(logging.IsLogMsgMasked(0x10));
}

TEST_F(LoggingTest, LineFormatAndNewlines)
{
	// The game time fills an 8-wide field after one space, so 1234 appears after five spaces, as
	// the pattern expects.
	base::blGlobal.GameTimeLogic = 1234;
	os::SLocalTime before{}, after{};
	// Reading local time before and after lets the year check pass even if the year changes in
	// between.
	os::GetLocalTime(before);
	logging.Log(base::LOG_WARN, "ends in newline\n");
	os::GetLocalTime(after);
	const std::string line = Last();
	base::blGlobal.GameTimeLogic = 0;
	// "dd.mm.yyyy hh:mm:ss.mmm %8lu [tag] text\n", the year in full.
	EXPECT_THAT(line, testing::MatchesRegex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}"
	                                        "     1234 \\[WARN\\] ends in newline\n"));
	// The year starts at offset 6, after "dd.mm.".
	const int year = atoi(line.substr(6, 4).c_str());
	EXPECT_TRUE(year == before.Year || year == after.Year) << line;

	const std::string longText(5000, 'x');
	logging.Log(base::LOG_INFO, "%s", longText.c_str());
	// A 5000-character message is cut to kLogLineChars characters, and the newline is still added.
	EXPECT_EQ(Last().size(), static_cast<size_t>(base::kLogLineChars) + 1);
	EXPECT_EQ(Last().back(), '\n');
}

TEST_F(LoggingTest, ErrorsAndCallStackRequestsAppendTheStack)
{
	uint32_t before = Count();
	logging.Log(base::LOG_ERROR, "an error");
	// An error adds stack lines after the message, the first starting "*** Function:", and one of
	// them names this source file.
	ASSERT_GT(Count(), before + 1);
	EXPECT_NE(Line(before).find("[ERROR] an error"), std::string::npos);
	EXPECT_NE(Line(before + 1).find("[ERROR] *** Function:"), std::string::npos) << Line(before + 1);
	bool namesTest = false;
	for (uint32_t i = before + 1; i < Count(); ++i)
		namesTest |= Line(i).find("LoggingTest.cpp") != std::string::npos;
	EXPECT_TRUE(namesTest);

	// A call stack request needs LOG_CALLSTACK in the filter and is tagged INFO.
	m_Config.LogFilter = 8 | base::LOG_CALLSTACK;
	before = Count();
	logging.Log(base::LOG_CALLSTACK, "with stack");
	ASSERT_GT(Count(), before + 1);
	EXPECT_NE(Line(before + 1).find("[INFO] *** Function:"), std::string::npos);

	before = Count();
	logging.Log(base::LOG_CHECK, "a check");
	EXPECT_EQ(Count(), before + 1);  // no stack for a check message
}

TEST_F(LoggingTest, RingKeepsTheLast128Lines)
{
	const uint32_t start = Count();
	for (int i = 0; i < 200; ++i)
		logging.Log(base::LOG_INFO, "ring line %d", i);
	EXPECT_EQ(Count(), start + 200);
	// Of 200 lines, numbers 72 to 199 are the last 128 and must still be in the ring, each ending
	// in its own text.
	for (int i = 72; i < 200; ++i) {
		const std::string expect = "ring line " + std::to_string(i) + "\n";
		const std::string got = Line(start + static_cast<uint32_t>(i));
		ASSERT_GE(got.size(), expect.size());
		EXPECT_EQ(got.substr(got.size() - expect.size()), expect);
	}
	// With AddLogInfosToCrashLog off, lines are no longer counted or kept in the ring.
	m_Config.AddLogInfosToCrashLog = 0;
	const uint32_t off = Count();
	logging.Log(base::LOG_INFO, "not kept");
	EXPECT_EQ(Count(), off);
}

TEST_F(LoggingTest, SecretsNeverReachTheLog)
{
	logging.AddSecret("hunter22");
	logging.Log(base::LOG_INFO, "login with hunter22 and hunter22!");
	EXPECT_EQ(Last().find("hunter22"), std::string::npos);
	// Each occurrence of a secret of this length becomes four stars.
	EXPECT_NE(Last().find("login with **** and ****!"), std::string::npos) << Last();
	logging.RemoveSecret("hunter22");
	logging.Log(base::LOG_INFO, "hunter22");
	EXPECT_NE(Last().find("hunter22"), std::string::npos);
}

// A short secret is masked in place without the line growing past its
// buffer, and a secret made of stars does not match its own mask forever.
TEST_F(LoggingTest, MaskingNeverGrowsTheLine)
{
	struct Row {
		const char* secret;
		const char* line;
		const char* masked;
	};
	// Rows: a short secret becomes as many stars as it has characters, so "abc" gives "***"; a
	// long secret becomes four stars, so the line shrinks; stars written by the mask are not
	// matched again, so "**x**x" ends as six stars.
	const Row rows[] = {
		{"abc", "abc", "***"},
		{"abc", "xabcabcx", "x******x"},
		{"**x", "**x**x", "******"},
		{"****", "******", "******"},
		{"longsecret", "a longsecret b", "a **** b"},
	};
	for (const Row& row : rows) {
		logging.AddSecret(row.secret);
		// The buffer holds exactly the line and its terminator, so masking that grew the line
		// would not fit.
		const size_t size = strlen(row.line) + 1;
		std::vector<char> line(row.line, row.line + size);
		logging.MaskSecrets(line.data(), line.size());
		EXPECT_STREQ(line.data(), row.masked) << row.secret;
		// Removing each secret keeps the rows from masking one another.
		logging.RemoveSecret(row.secret);
	}
}

class LogFileTest : public LoggingTest
{
protected:
	void SetUp() override
	{
		LoggingTest::SetUp();
		// The folder name includes the process id, and any leftover folder is removed before it is
		// made again.
		m_Root = fs::temp_directory_path() / ("logfile_test_" + std::to_string(getpid()));
		fs::remove_all(m_Root);
		fs::create_directories(m_Root);
		m_SavedRoot = base::blGlobal.InstallDirectory0;
		// Log files are created under InstallDirectory0, so pointing it here keeps them inside the
		// test folder.
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", m_Root.c_str());
		strcpy(m_Config.szMainScript, "Main");
		// The script name "Main" and build 7 are part of the file names that Recent and Plain
		// build.
		base::osGlobal.BuildNumber = 7;
		m_Host = os::ComputerName();
	}
	void TearDown() override
	{
		// The file is closed before the folder is deleted and the install directory restored.
		logging.CloseFile();
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", m_SavedRoot.c_str());
		fs::remove_all(m_Root);
		LoggingTest::TearDown();
	}
	fs::path Recent(int i) const { return m_Root / ("debug-Main-" + m_Host + "-7-" + std::to_string(i) + "-recent.txt"); }
	fs::path Plain(int i) const { return m_Root / ("debug-Main-" + m_Host + "-7-" + std::to_string(i) + ".txt"); }

	fs::path m_Root;
	std::string m_SavedRoot;
	std::string m_Host;
};

TEST_F(LogFileTest, RotationOverMaxlogs)
{
	// maxlogs 3 limits the file index to 1, 2 and 3, after which it wraps.
	m_Config.maxlogs = 3;
	// No recent file: index 1.
	logging.LogFile(nullptr);
	ASSERT_TRUE(fs::exists(Recent(1)));
	logging.Log(base::LOG_INFO, "first run");
	logging.CloseFile();
	const std::string text = ReadFile(Recent(1));
	// rfind with position 0 checks that the file begins with the start banner.
	EXPECT_EQ(text.rfind("*** LOGFILE START ", 0), 0u) << text;
	EXPECT_NE(text.find(" - BUILD DATE "), std::string::npos);
	EXPECT_NE(text.find("[INFO] first run\n"), std::string::npos);
	EXPECT_NE(text.find("\n*** LOGFILE STOP "), std::string::npos);

	// Recent file of index 1 (and a stale plain file of index 2): move to
	// plain 1, delete plain 2, log into recent 2.
	std::ofstream(Plain(2)) << "stale";
	logging.LogFile(nullptr);
	EXPECT_TRUE(fs::exists(Plain(1)));
	EXPECT_FALSE(fs::exists(Recent(1)));
	EXPECT_FALSE(fs::exists(Plain(2)));
	EXPECT_TRUE(fs::exists(Recent(2)));
	logging.CloseFile();

	logging.LogFile(nullptr);  // 2 -> 3
	logging.CloseFile();
	EXPECT_TRUE(fs::exists(Recent(3)));
	// From index 3 the index wraps: recent 3 becomes plain 3 and logging goes to recent 1.
	logging.LogFile(nullptr);  // 3 wraps to 1
	EXPECT_TRUE(fs::exists(Plain(3)));
	EXPECT_TRUE(fs::exists(Recent(1)));
}

TEST_F(LogFileTest, NamedSafeModeAndRefusedFiles)
{
	m_Config.bSafeMode = true;
	logging.LogFile(nullptr);
	// Safe mode writes to one fixed name with no index and no recent suffix.
	EXPECT_TRUE(fs::exists(m_Root / ("log-Main-" + m_Host + "-7.txt")));
	logging.CloseFile();

	const fs::path named = m_Root / "named.txt";
	logging.LogFile(named.c_str());
	EXPECT_TRUE(logging.HasFile());
	logging.CloseFile();
	EXPECT_TRUE(fs::exists(named));

	// A path whose folder does not exist leaves no file open, yet lines still reach the ring.
	logging.LogFile((m_Root / "no" / "such" / "folder.txt").c_str());
	EXPECT_FALSE(logging.HasFile());
	logging.Log(base::LOG_INFO, "still logging");
	EXPECT_NE(Last().find("still logging"), std::string::npos);

	// With lognofile set, even a name that opened before is refused.
	m_Config.lognofile = 1;
	logging.LogFile(named.c_str());
	EXPECT_FALSE(logging.HasFile());
}
