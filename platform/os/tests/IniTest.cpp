#include "platform/os/Ini.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct SProblem
{
	std::string File;
	int Line;
	std::string Text;
};
std::vector<SProblem> g_Problems;

void CollectProblem(const char* file, int line, const char* problem)
{
	g_Problems.push_back({file, line, problem});
}

class IniTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_Root = fs::temp_directory_path() / ("ini_test_" + std::to_string(getpid()));
		fs::remove_all(m_Root);
		fs::create_directories(m_Root / "Config");
		g_Problems.clear();
		m_Previous = os::SetIniProblemHandler(&CollectProblem);
	}
	void TearDown() override
	{
		os::SetIniProblemHandler(m_Previous);
		fs::remove_all(m_Root);
	}

	std::string Write(const std::string& name, const std::string& text)
	{
		std::ofstream(m_Root / "Config" / name, std::ios::binary) << text;
		return (m_Root / "Config" / name).string();
	}
	std::string Read(const std::string& name)
	{
		std::ifstream in(m_Root / "Config" / name, std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}

	fs::path m_Root;
	os::IniProblemHandler m_Previous = nullptr;
};

const char* const kSample =
	"; a comment line\r\n"
	"[Video]\r\n"
	"  Width =  1024  \r\n"
	"Name=\"quoted value\"\r\n"
	"Single='x'\r\n"
	"Lonely=\"\r\n"
	"Open=\"abc\r\n"
	"Empty=\r\n"
	"width=2048\r\n"
	"Long=abcdefghij\r\n"
	"[ video ]\r\n"
	"Later=1\r\n"
	"[Other]\n"
	"Width=7\n";

}  // namespace

TEST_F(IniTest, StringReadsTrimUnquoteAndCut)
{
	const std::string file = Write("Sample.ini", kSample);
	struct { const char* section; const char* key; const char* def; uint32_t size; const char* expect; } rows[] = {
		{"Video", "Width", "d", 64, "1024"},          // trimmed around name and value
		{"VIDEO", "wIdTh", "d", 64, "1024"},          // names without case; the first key wins
		{"Video", "Name", "d", 64, "quoted value"},   // matching quotes removed
		{"Video", "Single", "d", 64, "x"},
		{"Video", "Lonely", "d", 64, "\""},           // one quote is no pair
		{"Video", "Open", "d", 64, "\"abc"},
		{"Video", "Empty", "d", 64, ""},              // present and empty: not the default
		{"Video", "Long", "d", 5, "abcd"},            // n characters of buffer keep n - 1
		{"Video", "Long", "d", 1, ""},
		{"Video", "Name", "d", 6, "quote"},           // cut after the quotes are gone
		{"Video", "Later", "dflt", 64, "dflt"},       // the second [video] is not read
		{"Other", "Width", "d", 64, "7"},             // LF and CRLF lines alike
		{"Video", "Missing", "dflt  ", 64, "dflt"},   // the default loses trailing blanks
		{"Missing", "Width", nullptr, 64, ""},
	};
	for (const auto& r : rows) {
		char buffer[64];
		memset(buffer, '#', sizeof buffer);
		const uint32_t n = os::GetPrivateProfileString(r.section, r.key, r.def, buffer, r.size, file.c_str());
		EXPECT_STREQ(buffer, r.expect) << r.section << "/" << r.key << " size " << r.size;
		EXPECT_EQ(n, strlen(r.expect)) << r.key;
	}
	char untouched = '#';
	EXPECT_EQ(os::GetPrivateProfileString("Video", "Width", "", &untouched, 0, file.c_str()), 0u);
	EXPECT_EQ(untouched, '#');
	EXPECT_TRUE(g_Problems.empty());
}

TEST_F(IniTest, IntegerReads)
{
	struct { const char* value; int expect; } rows[] = {
		{"42", 42}, {"  -17 ", -17}, {"+5", 5}, {"12abc", 12}, {"abc", 0},
		{"0x1F", 31}, {"0b101", 5}, {"0o17", 15}, {"0", 0}, {"-1", -1},
		{"4294967295", -1},  // wraps modulo 2^32
		{"4294967296", 0}, {"\"250\"", 250}, {"3.9", 3},
	};
	for (const auto& r : rows) {
		const std::string file = Write("Int.ini", std::string("[s]\nk=") + r.value + "\n");
		EXPECT_EQ(os::GetPrivateProfileInt("s", "k", 99, file.c_str()), r.expect) << r.value;
	}
	const std::string file = Write("Int.ini", "[s]\nempty=\n");
	EXPECT_EQ(os::GetPrivateProfileInt("s", "empty", 99, file.c_str()), 99);
	EXPECT_EQ(os::GetPrivateProfileInt("s", "missing", -1, file.c_str()), -1);
	EXPECT_EQ(os::GetPrivateProfileInt("s", "k", 7, (m_Root / "none.ini").c_str()), 7);
	bool digits = true;
	EXPECT_EQ(os::ProfileTextToInt("x1", &digits), 0);
	EXPECT_FALSE(digits);
}

TEST_F(IniTest, EnginePathsFindFilesWhateverTheirCase)
{
	Write("User.INI", "[User]\nName=alice\n");
	char buffer[32];
	const std::string enginePath = m_Root.string() + "\\config\\user.ini";
	os::GetPrivateProfileString("user", "name", "", buffer, sizeof buffer, enginePath.c_str());
	EXPECT_STREQ(buffer, "alice");
	ASSERT_TRUE(os::WritePrivateProfileString("User", "Name", "bob", enginePath.c_str()));
	EXPECT_EQ(Read("User.INI"), "[User]\nName=bob\n");
	EXPECT_FALSE(fs::exists(m_Root / "Config" / "user.ini"));
}

TEST_F(IniTest, MalformedFilesAreReportedAndTheirGoodLinesRead)
{
	const std::string file = Write("Bad.ini",
		"orphan=1\n"            // 1: before any section
		"[Good]\n"
		"a=1\n"
		"just words\n"          // 4
		"=nameless\n"           // 5
		"rconpassword hunter2\n"  // 6: never quoted in a report
		"[Broken\n"             // 7: its keys are skipped
		"a=2\n"
		"b=2\n"
		"[Next]\n"
		"c=3\n");
	os::CIniFile ini;
	ASSERT_TRUE(ini.Load(file.c_str()));
	EXPECT_EQ(ini.GetInt("Good", "a", 0), 1);
	EXPECT_EQ(ini.GetInt("Good", "b", 0), 0);
	EXPECT_EQ(ini.GetInt("Next", "c", 0), 3);
	EXPECT_EQ(ini.Find("Good", "orphan"), nullptr);
	ASSERT_EQ(g_Problems.size(), 5u);
	const int lines[] = {1, 4, 5, 6, 7};
	for (size_t i = 0; i < g_Problems.size(); ++i) {
		EXPECT_EQ(g_Problems[i].Line, lines[i]) << g_Problems[i].Text;
		EXPECT_EQ(g_Problems[i].File, file);
		EXPECT_EQ(g_Problems[i].Text.find("hunter2"), std::string::npos);
	}

	// Whole files that cannot be text: reported once, read as missing.
	struct { const char* name; std::string text; } files[] = {
		{"Zero.ini", std::string("[s]\nk=1\n\0\0", 10)},
		{"Huge.ini", "[s]\n" + std::string(os::kIniMaxFileBytes, 'x')},
	};
	for (const auto& f : files) {
		g_Problems.clear();
		const std::string path = Write(f.name, f.text);
		EXPECT_FALSE(ini.Load(path.c_str())) << f.name;
		EXPECT_FALSE(ini.HasSection("s"));
		EXPECT_EQ(os::GetPrivateProfileInt("s", "k", 5, path.c_str()), 5);
		EXPECT_EQ(g_Problems.size(), 2u) << f.name;  // one per load
		EXPECT_EQ(g_Problems[0].Line, 0);
	}
	// A missing file is no problem; a UTF-8 mark is skipped.
	g_Problems.clear();
	EXPECT_FALSE(ini.Load((m_Root / "none.ini").c_str()));
	ini.Parse("\xEF\xBB\xBF[s]\nk=4\n", "bom");
	EXPECT_EQ(ini.GetInt("s", "k", 0), 4);
	EXPECT_TRUE(g_Problems.empty());
}

TEST_F(IniTest, WritingKeepsTheRestOfTheFile)
{
	struct { const char* before; const char* section; const char* key; const char* value; const char* after; } rows[] = {
		// replace a value, keeping comments, other keys and CRLF
		{"; top\r\n[Default]\r\nAutoConfig=1\r\nOther = x \r\n", "default", "autoconfig", "0",
		 "; top\r\n[Default]\r\nAutoConfig=0\r\nOther = x \r\n"},
		// add a key behind the last key of its section, before blank lines
		{"[a]\nk=1\n\n[b]\nk=2\n", "a", "n", "v", "[a]\nk=1\nn=v\n\n[b]\nk=2\n"},
		// a section without keys, and one at the end without a line break
		{"[a]\n[b]\nk=2", "a", "n", "v", "[a]\nn=v\n[b]\nk=2"},
		{"[a]\nk=1", "a", "n", "v", "[a]\nk=1\nn=v\n"},
		// add the section at the end
		{"[a]\nk=1\n", "New", "n", "v", "[a]\nk=1\n\n[New]\nn=v\n"},
		{"", "New", "n", "v", "[New]\nn=v\n"},
		// only the first section of a name is written, as only it is read
		{"[a]\nk=1\n[A]\nk=2\n", "a", "k", "3", "[a]\nk=3\n[A]\nk=2\n"},
		// malformed lines stay as they were
		{"[a]\nnoise\nk=1\n", "a", "k", "2", "[a]\nnoise\nk=2\n"},
	};
	for (const auto& r : rows) {
		const std::string file = Write("W.ini", r.before);
		EXPECT_TRUE(os::WritePrivateProfileString(r.section, r.key, r.value, file.c_str())) << r.before;
		EXPECT_EQ(Read("W.ini"), r.after) << r.before;
		char buffer[16];
		os::GetPrivateProfileString(r.section, r.key, "", buffer, sizeof buffer, file.c_str());
		EXPECT_STREQ(buffer, r.value);
	}

	// A missing file is created.
	const std::string fresh = (m_Root / "Config" / "Fresh.ini").string();
	EXPECT_TRUE(os::WritePrivateProfileString("Default", "AutoConfig", "0", fresh.c_str()));
	EXPECT_EQ(Read("Fresh.ini"), "[Default]\nAutoConfig=0\n");
}

TEST_F(IniTest, WritingRefusesWhatWouldCorruptTheFile)
{
	const std::string file = Write("W.ini", "[a]\nk=1\n");
	struct { const char* section; const char* key; const char* value; } rows[] = {
		{"a", "k", "1\nrconpassword=x"}, {"a", "k\r", "1"}, {"a\n", "k", "1"}, {"a]", "k", "1"},
		{"a", "", "1"}, {"a", "k=j", "1"}, {"a", "[k", "1"}, {"a", ";k", "1"}, {"a", " k", "1"},
		{nullptr, "k", "1"}, {"a", nullptr, "1"}, {"a", "k", nullptr},
	};
	for (const auto& r : rows)
		EXPECT_FALSE(os::WritePrivateProfileString(r.section, r.key, r.value, file.c_str()))
			<< (r.key ? r.key : "(null)");
	EXPECT_EQ(Read("W.ini"), "[a]\nk=1\n");

	const std::string zero = Write("Z.ini", std::string("[a]\n\0k=1\n", 9));
	EXPECT_FALSE(os::WritePrivateProfileString("a", "k", "2", zero.c_str()));
	EXPECT_EQ(Read("Z.ini").size(), 9u);
	EXPECT_FALSE(os::WritePrivateProfileString("a", "k", "2", (m_Root / "NoFolder" / "x.ini").c_str()));

	if (geteuid() != 0) {  // root may write anything
		chmod(file.c_str(), 0444);
		EXPECT_FALSE(os::WritePrivateProfileString("a", "k", "2", file.c_str()));
		EXPECT_EQ(Read("W.ini"), "[a]\nk=1\n");
	}
	// The mode of a rewritten file is kept.
	chmod(file.c_str(), 0640);
	ASSERT_TRUE(os::WritePrivateProfileString("a", "k", "2", file.c_str()));
	struct stat st{};
	ASSERT_EQ(stat(file.c_str(), &st), 0);
	EXPECT_EQ(st.st_mode & 0777, 0640u);
	EXPECT_EQ(std::distance(fs::directory_iterator(m_Root / "Config"), fs::directory_iterator()), 2);
}
