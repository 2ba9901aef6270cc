/*
 * Tests the registry emulation, which maps a backslash key path to a Registry.ini under
 * XDG_CONFIG_HOME and reads values from its [Values] section. A value is a number when its text is
 * "dword:" followed by one to eight hex digits of either case; otherwise it is a string. Queries
 * leave their outputs untouched on failure. The fixture points XDG_CONFIG_HOME at a per-process
 * temporary folder and silences ini problem reports, and TearDown restores both.
 */
#include "platform/os/Ini.h"
#include "platform/os/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kKey = "Software\\Brell\\Framework";

void IgnoreProblem(const char*, int, const char*) {}

class Registry : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_Root = fs::temp_directory_path() / ("registry_test_" + std::to_string(getpid()));
		fs::remove_all(m_Root);
		// The old value, or its absence, is kept so TearDown can restore the environment exactly
		// for later tests.
		const char* old = getenv("XDG_CONFIG_HOME");
		m_HadOld = old != nullptr;
		if (old)
			m_Old = old;
		setenv("XDG_CONFIG_HOME", m_Root.c_str(), 1);
		m_Previous = os::SetIniProblemHandler(&IgnoreProblem);
	}
	void TearDown() override
	{
		os::SetIniProblemHandler(m_Previous);
		if (m_HadOld)
			setenv("XDG_CONFIG_HOME", m_Old.c_str(), 1);
		else
			unsetenv("XDG_CONFIG_HOME");
		fs::remove_all(m_Root);
	}
	void Write(const std::string& text)
	{
		// Write uses the same path the code under test computes, creating the key's folders first
		// because the ofstream would not.
		const fs::path file = os::RegistryFile(kKey);
		fs::create_directories(file.parent_path());
		std::ofstream(file) << text;
	}

	fs::path m_Root;
	bool m_HadOld = false;
	std::string m_Old;
	os::IniProblemHandler m_Previous = nullptr;
};

}  // namespace

TEST_F(Registry, TheFileLivesInTheKeysFolder)
{
	EXPECT_EQ(os::RegistryFile(kKey), (m_Root / "Software/Brell/Framework/Registry.ini").string());
}

TEST_F(Registry, ValuesHaveTheTypeTheirTextGives)
{
	Write("[Values]\n"
	      "Directory=/opt/korvath\n"
	      "fullscreen=dword:00000000\n"
	      "one=DWORD:1f\n"
	      "max=dword:FFFFFFFF\n"
	      "text=0\n"
	      "nine=dword:123456789\n"
	      "empty=dword:\n"
	      "bad=dword:12g\n");
	// Each value is reported by exactly one of RegQueryDword and RegQueryString. A dword: with
	// nine digits, no digits or a non-hex digit falls back to a string holding the whole text, as
	// with dword:123456789.
	struct { const char* name; bool isNumber; uint32_t number; const char* text; } rows[] = {
		{"Directory", false, 0, "/opt/korvath"},
		{"directory", false, 0, "/opt/korvath"},  // names compare without case
		{"fullscreen", true, 0, nullptr},
		{"FullScreen", true, 0, nullptr},
		{"one", true, 0x1F, nullptr},
		{"max", true, 0xFFFFFFFF, nullptr},
		{"text", false, 0, "0"},                  // a number stored as text is no number
		{"nine", false, 0, "dword:123456789"},    // more than 8 digits
		{"empty", false, 0, "dword:"},
		{"bad", false, 0, "dword:12g"},
	};
	for (const auto& r : rows) {
		uint32_t number = 77;
		char text[64] = "unchanged";
		EXPECT_EQ(os::RegQueryDword(kKey, r.name, number), r.isNumber) << r.name;
		EXPECT_EQ(number, r.isNumber ? r.number : 77u) << r.name;
		EXPECT_EQ(os::RegQueryString(kKey, r.name, text, sizeof text), !r.isNumber) << r.name;
		EXPECT_STREQ(text, r.isNumber ? "unchanged" : r.text) << r.name;
	}
}

TEST_F(Registry, MissingOrTooLongLeavesTheOutputAlone)
{
	char text[13] = "unchanged";
	uint32_t number = 5;
	// No file at all.
	EXPECT_FALSE(os::RegQueryString(kKey, "Directory", text, sizeof text));
	EXPECT_FALSE(os::RegQueryDword(kKey, "fullscreen", number));
	Write("[Other]\nfullscreen=dword:1\n[Values]\nDirectory=/opt/korvath\n");
	EXPECT_FALSE(os::RegQueryDword(kKey, "fullscreen", number));  // in another section
	EXPECT_FALSE(os::RegQueryString(kKey, "Missing", text, sizeof text));
	// The size counts the terminator: "/opt/korvath" has 12 characters, so 12 bytes fail and 13
	// succeed.
	EXPECT_FALSE(os::RegQueryString(kKey, "Directory", text, 12));  // 12 characters need 13 bytes
	EXPECT_FALSE(os::RegQueryString("", "Directory", text, sizeof text));
	EXPECT_EQ(number, 5u);
	EXPECT_STREQ(text, "unchanged");
	EXPECT_TRUE(os::RegQueryString(kKey, "Directory", text, 13));
	EXPECT_STREQ(text, "/opt/korvath");
}

TEST_F(Registry, StringsGoOnlyIntoAnExistingKey)
{
	constexpr const char* kNameKey = "Software\\Brellhaus\\Korvath\\Name";
	// RegSetString does not create a key's folders; it writes only once the folder exists.
	EXPECT_FALSE(os::RegSetString(kNameKey, "@", "Alice"));  // the key does not exist
	EXPECT_FALSE(fs::exists(m_Root / "Software"));
	fs::create_directories(m_Root / "Software/Brellhaus/Korvath/Name");
	EXPECT_TRUE(os::RegSetString(kNameKey, "@", "Alice"));
	EXPECT_TRUE(os::RegSetString(kNameKey, "Other", "kept"));
	EXPECT_TRUE(os::RegSetString(kNameKey, "@", "Bob"));
	char text[16] = "";
	EXPECT_TRUE(os::RegQueryString(kNameKey, "@", text, sizeof text));
	EXPECT_STREQ(text, "Bob");
	EXPECT_TRUE(os::RegQueryString(kNameKey, "other", text, sizeof text));
	EXPECT_STREQ(text, "kept");
	// What could not be read back as the same string is refused.
	for (const char* bad : {"two\nlines", "dword:1"})
		EXPECT_FALSE(os::RegSetString(kNameKey, "@", bad)) << bad;
	EXPECT_FALSE(os::RegSetString(kNameKey, "", "x"));
	// Text with a line break, text with the dword: prefix, and an empty name are all refused, so
	// the earlier "Bob" is still read back.
	EXPECT_TRUE(os::RegQueryString(kNameKey, "@", text, sizeof text));
	EXPECT_STREQ(text, "Bob");
	// Nothing but the file was left in the key's folder.
	int files = 0;
	// Exactly one entry may remain, so the writes must leave no temporary or backup file beside
	// the registry file.
	for ([[maybe_unused]] const auto& entry : fs::directory_iterator(m_Root / "Software/Brellhaus/Korvath/Name"))
		++files;
	EXPECT_EQ(files, 1);
}
