/*
 * Loads CFrameworkConfig records from real INI files below a per-process temp folder and checks
 * the resulting fields, the order in which files and sections are read, the first-run auto
 * configuration, the command-line options and the log lines each step produces. While a test runs,
 * the fixture points the global config at a record of its own, so logging keeps working, and
 * LogMark and LogSince read back what a step logged. A typical step writes files with Write, loads
 * a fresh record through Load, which calls LoadIni with the mixed-case, backslash-separated base
 * path, and compares fields.
 */
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/NetworkSettings.h"
#include "platform/os/Os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using base::CFrameworkConfig;

namespace {

using Files = std::map<std::string, std::string>;  // name below the config folder -> text

class FrameworkConfigTest : public ::testing::Test
{
protected:
	// The process id in the folder name keeps test processes that run at the same time apart, and
	// remove_all first clears anything an earlier run left behind.
	void SetUp() override
	{
		m_Root = fs::temp_directory_path() / ("config_test_" + std::to_string(getpid()));
		fs::remove_all(m_Root);
		fs::create_directories(m_Root / "bin" / "config" / "autoconfig");
		// Engine form: backslashes, and names in another case than on disk.
		m_Base = m_Root.string() + "\\Bin\\Config\\";
		// The log runs under a record of its own that keeps lines in the ring only.
		m_pSaved = base::pFrameworkConfig;
		m_LogConfig.lognoconsole = 1;
		// Logging reads its settings through this global, so it is set before any test logs; the
		// saved pointer is put back in TearDown.
		base::pFrameworkConfig = &m_LogConfig;
	}
	void TearDown() override
	{
		// Restored before the fixture and its m_LogConfig go away, so the global does not keep
		// pointing at a destroyed member.
		base::pFrameworkConfig = m_pSaved;
		fs::remove_all(m_Root);
	}

	// Disk paths use the lower-case spelling made in SetUp while the loader gets m_Base, so every
	// test that expects a file to be read also relies on names matching across case and
	// separators.
	fs::path OnDisk(const std::string& name) const { return m_Root / "bin" / "config" / name; }
	// Binary mode passes the text byte for byte, zero bytes included. Each stream is a temporary
	// that closes at the end of its statement, so the file is complete before the next Load; files
	// not named in the map stay as they were.
	void Write(const Files& files)
	{
		for (const auto& [name, text] : files)
			std::ofstream(OnDisk(name), std::ios::binary) << text;
	}
	// Returns the whole file, or an empty string when it does not exist, since nothing can be read
	// from an unopened stream.
	std::string Read(const std::string& name) const
	{
		std::ifstream in(OnDisk(name), std::ios::binary);
		std::stringstream s;
		s << in.rdbuf();
		return s.str();
	}
	// argv points into the characters of the by-value args copy, so the pointers stay valid for
	// the LoadIni call. The default kNoDisplayAdapter skips the first-run setup, as
	// FirstRunAutoConfig shows, so tests that don't ask for it write no profile files.
	bool Load(CFrameworkConfig& config, std::vector<std::string> args = {},
	          uint32_t vendor = base::kNoDisplayAdapter, uint32_t device = 0, uint32_t textures = 0)
	{
		std::vector<char*> argv;
		for (std::string& a : args)
			argv.push_back(a.data());
		return config.LoadIni(m_Base.c_str(), static_cast<int>(argv.size()), argv.data(), vendor, device, textures);
	}
	std::vector<std::string> ItemFilters(const CFrameworkConfig& config) const
	{
		std::vector<std::string> out;
		for (uint32_t i = 0; i < config.itemfilter.GetSize(); ++i)
			out.push_back(config.itemfilter[i].c_str());
		return out;
	}
	uint32_t LogMark() const { return base::osGlobal.LogCount; }
	// LogCount counts every line logged so far, and LogLines is a ring of kRecentLines entries
	// indexed by that count modulo its size. Stopping on != rather than < still ends at the right
	// line if the counter wraps. If a step logs more than kRecentLines lines, its earliest slots
	// hold newer lines, so the text repeats them.
	std::string LogSince(uint32_t mark) const
	{
		std::string all;
		for (uint32_t i = mark; i != base::osGlobal.LogCount; ++i)
			all += base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		return all;
	}

	fs::path m_Root;
	std::string m_Base;
	CFrameworkConfig m_LogConfig;
	CFrameworkConfig* m_pSaved = nullptr;
};

// Every section of every file of the chain adds its own name to the item
// filter list, so the list shows which sections were read in which order.
std::string Tagged(const std::string& file, std::initializer_list<const char*> sections, const char* extra = "")
{
	// For example Tagged("Server", {"server"}) gives "[server]\nitemfilter1=Server[server]\n".
	// Each section sets only itemfilter1, yet ChainReadOrder expects one list entry per section
	// read, so each read adds to the list. extra goes before the first section, where ChainFiles
	// puts User.ini's [User] block.
	std::string text = extra;
	for (const char* s : sections)
		text += std::string("[") + s + "]\nitemfilter1=" + file + "[" + s + "]\n";
	return text;
}

// Every file repeats the same section names, so the expected lists show which sections each file
// contributes; options.ini's [default], for one, never appears. SERVER.INI in capitals is still
// read for the server user. A null userName leaves User.ini without a [User] block.
Files ChainFiles(const char* userName)
{
	const std::initializer_list<const char*> users = {"default", "alice", "server", "bob"};
	std::string userIni = userName ? std::string("[User]\nName=") + userName + "\n" : std::string();
	return {
		{"config.ini", Tagged("Config", users)},
		{"SERVER.INI", Tagged("Server", {"server", "default"})},
		{"devconfig.ini", Tagged("DevConfig", users)},
		{"user.ini", userIni + Tagged("User", users)},
		{"autorun.ini", Tagged("Autorun", {"KorvathQuarrow", "default"})},
		{"options.ini", Tagged("options", {"video", "audio", "network", "misc", "default"})},
		{"safemode.ini", Tagged("safemode", {"video", "audio", "network", "misc"})},
	};
}

// The four options.ini sections that end each normal chain, in read order.
const std::vector<std::string> kOptions = {"options[video]", "options[audio]", "options[network]", "options[misc]"};

// a is taken by value, so a braced list can be passed and extended without touching a caller's
// vector.
std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string>& b)
{
	a.insert(a.end(), b.begin(), b.end());
	return a;
}

}  // namespace

TEST_F(FrameworkConfigTest, ChainReadOrder)
{
	// Each row gives the Name in User.ini, the command line, the expected item filter list, the
	// resulting user name and whether safe mode is on. The rows show that Config, DevConfig and
	// User each add [default] and then the user's section. The server user also reads Server.ini
	// between Config and DevConfig. With no user, only [default] sections are read. With
	// -safemode, safemode.ini's video, audio and network sections are read in place of
	// options.ini.
	struct
	{
		const char* userName;  // "Name" in User.ini
		std::vector<std::string> args;
		std::vector<std::string> sections;
		const char* user;
		bool safeMode;
	} rows[] = {
		{"alice", {}, Join({"Config[default]", "Config[alice]", "DevConfig[default]", "DevConfig[alice]",
		                    "User[default]", "User[alice]", "Autorun[KorvathQuarrow]"}, kOptions), "alice", false},
		{nullptr, {"-user:server"},
		 Join({"Config[default]", "Config[server]", "Server[server]", "DevConfig[default]", "DevConfig[server]",
		       "User[default]", "User[server]", "Autorun[KorvathQuarrow]"}, kOptions), "server", false},
		// the user name of User.ini is replaced by the last "-user:" (exact case only)
		{"alice", {"-user:bob", "-USER:alice", "-user:server"},
		 Join({"Config[default]", "Config[server]", "Server[server]", "DevConfig[default]", "DevConfig[server]",
		       "User[default]", "User[server]", "Autorun[KorvathQuarrow]"}, kOptions), "server", false},
		// "Server" in User.ini is the dedicated server too
		{"Server", {}, Join({"Config[default]", "Config[server]", "Server[server]", "DevConfig[default]",
		                     "DevConfig[server]", "User[default]", "User[server]", "Autorun[KorvathQuarrow]"},
		                    kOptions), "Server", false},
		{nullptr, {}, Join({"Config[default]", "DevConfig[default]", "User[default]", "Autorun[KorvathQuarrow]"},
		                   kOptions), "", false},
		{"alice", {"-safemode"},
		 {"Config[default]", "Config[alice]", "DevConfig[default]", "DevConfig[alice]", "User[default]",
		  "User[alice]", "Autorun[KorvathQuarrow]", "safemode[video]", "safemode[audio]", "safemode[network]"},
		 "alice", true},
	};
	// Each row starts from an empty config folder so that the previous row's files cannot change
	// its result.
	for (const auto& r : rows) {
		fs::remove_all(m_Root / "bin" / "config");
		fs::create_directories(m_Root / "bin" / "config");
		Write(ChainFiles(r.userName));
		CFrameworkConfig config;
		// Set to 1 before loading so that the check below can see safe mode clear it.
		config.lognofile = 1;
		ASSERT_TRUE(Load(config, r.args));
		EXPECT_EQ(ItemFilters(config), r.sections) << (r.args.empty() ? "" : r.args.back());
		EXPECT_STREQ(config.szUserName, r.user);
		EXPECT_EQ(config.bSafeMode, r.safeMode);
		// Safe mode writes its log to a file and logs the start-up.
		EXPECT_EQ(config.LogFilter, r.safeMode ? 8u | base::LOG_APPSTARTUP : 8u);
		EXPECT_EQ(config.lognofile, r.safeMode ? 0 : 1);
	}
}

TEST_F(FrameworkConfigTest, LaterSectionsOverrideOnlyTheKeysTheyHold)
{
	// Each key takes the value of the last section that holds it. screenWidth goes from 1024 in
	// Config[default] to 1152 in Config[alice] to 1280 in options[video]. maxclients goes from 20
	// to 30 from options[misc]. screenHeight comes only from User[default], and servername ends as
	// User[alice]'s text.
	Write({
		{"Config.ini", "[default]\nmaxclients=20\nscreenWidth=1024\nservername=First\n[alice]\nscreenWidth=1152\n"},
		{"User.ini", "[User]\nName=alice\n[default]\nscreenHeight=700\n[alice]\nservername=Alice's\n"},
		{"options.ini", "[video]\nscreenWidth=1280\n[misc]\nmaxclients=30\n"},
	});
	CFrameworkConfig config;
	ASSERT_TRUE(Load(config));
	EXPECT_EQ(config.maxclients, 30);
	EXPECT_EQ(config.screenWidth, 1280);
	EXPECT_EQ(config.screenHeight, 700);
	EXPECT_STREQ(config.servername.c_str(), "Alice's");
	EXPECT_EQ(config.synchtimeout, 10);  // in no file: the built-in value

	// Reload reads the same chain again from the stored path and command line.
	Write({{"options.ini", "[video]\nscreenWidth=1600\n"}});
	// Only options.ini is rewritten and the other files stay, so screenWidth ends at the new 1600
	// while maxclients is left at Config.ini's 20, because no later file sets it.
	ASSERT_TRUE(config.Reload());
	EXPECT_EQ(config.screenWidth, 1600);
	EXPECT_EQ(config.maxclients, 20);  // options.ini no longer says so: Config.ini's value
}

TEST_F(FrameworkConfigTest, CommandLineOptions)
{
	// Gives the lanonly rows a known value to change from.
	Write({{"Config.ini", "[default]\nserverlanonly=0\n"}});
	// Without -script:, the script name is the user name, or the built-in name when there is no
	// user. -lang: and -lanonly are found in any case. A 31-character user and a 63-character
	// script are taken whole. One more character in each makes LoadIni log a line containing
	// "refused" and keep the values it would have without those options. Null fields stand for the
	// long names.
	struct
	{
		std::vector<std::string> args;
		const char* user;  // no user in User.ini
		const char* script;
		const char* language;
		int lanOnly;
		bool refused;
	} rows[] = {
		{{}, "", "ZozoZadav", "en", 0, false},
		{{"-user:alice"}, "alice", "alice", "en", 0, false},
		{{"-user:alice", "-script:Main", "-lang:de", "-lanonly"}, "alice", "Main", "de", 1, false},
		{{"-SCRIPT:Main", "-LANG:fr", "-LanOnly"}, "", "ZozoZadav", "fr", 1, false},  // "-script:" has exact case
		// names longer than the record holds are refused, not cut
		{{"-user:" + std::string(32, 'u'), "-script:" + std::string(64, 's')}, "", "ZozoZadav", "en", 0, true},
		{{"-user:" + std::string(31, 'u'), "-script:" + std::string(63, 's')}, nullptr, nullptr, "en", 0, false},
	};
	for (const auto& r : rows) {
		CFrameworkConfig config;
		// Taken before each load so that only this row's lines are searched for "refused".
		const uint32_t mark = LogMark();
		ASSERT_TRUE(Load(config, r.args));
		const std::string longUser(31, 'u'), longScript(63, 's');
		EXPECT_STREQ(config.szUserName, r.user ? r.user : longUser.c_str());
		EXPECT_STREQ(config.szMainScript, r.script ? r.script : longScript.c_str());
		EXPECT_STREQ(config.language.c_str(), r.language);
		EXPECT_EQ(config.serverlanonly, r.lanOnly);
		EXPECT_EQ(LogSince(mark).find("refused") != std::string::npos, r.refused);
	}
	// A script name from the INI chain wins over the user name.
	Write({{"User.ini", "[User]\nName=alice\n[default]\nszMainScript=FromIni\n"}});
	CFrameworkConfig config;
	ASSERT_TRUE(Load(config));
	EXPECT_STREQ(config.szMainScript, "FromIni");
}

// The start-up hands LoadIni the command line lower-cased and split at blanks
// into at most 16 words; the exact-case options must still be found in it.
TEST_F(FrameworkConfigTest, CommandLineWordsAsTheStartUpMakesThem)
{
	Write({{"Config.ini", "[default]\nserverlanonly=0\n"}});
	// In the first row, lower-casing turns the mixed-case options into their exact-case forms, so
	// the user and script names arrive in lower case. In the second row, the words before
	// "-lanonly" already fill all 16 slots, so it is not seen as an option and serverlanonly keeps
	// Config.ini's 0.
	struct { std::string line; const char* user; bool safeMode; const char* script; int lanOnly; } rows[] = {
		{"-User:Server -SafeMode -Script:MyMain -LanOnly", "server", true, "mymain", 1},
		// 15 filler words: "-lanonly" is the 17th word and is not seen
		{"-user:server a b c d e f g h i j k l m n o -lanonly", "server", false, "server", 0},
	};
	for (auto& r : rows) {
		std::string copy = r.line;
		os::StrLwr(copy.data());
		// Room for 16 words, the same limit that is passed to Parse.
		char* words[16];
		const int count = base::CString::Parse(copy.data(), words, 16, ' ');
		ASSERT_LE(count, 16);
		CFrameworkConfig config;
		ASSERT_TRUE(config.LoadIni(m_Base.c_str(), count, words, base::kNoDisplayAdapter, 0, 0));
		EXPECT_STREQ(config.szUserName, r.user) << r.line;
		EXPECT_EQ(config.bSafeMode, r.safeMode) << r.line;
		EXPECT_STREQ(config.szMainScript, r.script) << r.line;
		EXPECT_EQ(config.serverlanonly, r.lanOnly) << r.line;
		// The record keeps its own copy of the words.
		ASSERT_EQ(config.ArgumentCount(), count);
		// Changing the caller's first word leaves the record's first argument starting with '-',
		// so LoadIni copied the text; an index equal to the count gives null.
		words[0][0] = 'X';
		EXPECT_EQ(config.Argument(0)[0], '-');
		EXPECT_EQ(config.Argument(count), nullptr);
	}
}

TEST_F(FrameworkConfigTest, FirstRunAutoConfig)
{
	// A vendor section maps Device:<id> keys to a profile name, and [Default] maps
	// MaxSimultanTexturesN to one by texture count. The 0bad entry names a path outside the
	// AutoConfig folder whose target, written below as ../secret.ini, would show as 666 if read.
	const char* kAutoConfig =
		"[10de]\nDevice:0322=Medium\nDevice:0100=Default\nDevice:0bad=..\\..\\secret\nDevice:0404=Nope\n"
		"[Default]\nMaxSimultanTextures4=Low\n";
	// A listed device picks its profile (0322: Medium, 1024). An unlisted device, vendor 0 or a
	// Default entry falls to the texture key (4: Low, 640). No texture key gives Highest (1600).
	// AutoConfig=1 runs the setup even over an existing options.ini, while AutoConfig=0 skips it
	// only while options.ini exists. kNoDisplayAdapter skips it entirely. A refused or missing
	// profile leaves the built-in width 800.
	struct
	{
		const char* launched;  // LanchedFirstTime.ini, null: none
		bool optionsExist;     // options.ini with screenWidth=1280
		uint32_t vendor, device, textures;
		int screenWidth;       // which options were read
		bool launchedWritten;  // AutoConfig=0 written
	} rows[] = {
		{nullptr, false, 0x10DE, 0x0322, 4, 1024, true},       // Device:0322 of [10de]
		{"[Default]\nAutoConfig=1\n", true, 0x10DE, 0x0999, 4, 640, true},  // no device key: MaxSimultanTextures4
		{nullptr, false, 0x10DE, 0x0999, 2, 1600, true},       // neither: "Highest"
		{nullptr, false, 0x10DE, 0x0100, 4, 640, true},        // "Default" means: look at the textures
		{nullptr, false, 0, 0, 4, 640, true},                  // ids unknown: textures only
		{"[Default]\nAutoConfig=0\n", true, 0x10DE, 0x0322, 4, 1280, false},  // options kept
		{"[Default]\nAutoConfig=0\n", false, 0x10DE, 0x0322, 4, 1024, true},  // options missing: again
		{nullptr, false, base::kNoDisplayAdapter, 0, 0, 800, false},           // not asked (server)
		{nullptr, false, 0x10DE, 0x0BAD, 4, 800, true},        // a path for a profile name is refused
		{nullptr, false, 0x10DE, 0x0404, 4, 800, true},        // a missing profile file
	};
	for (const auto& r : rows) {
		fs::remove_all(m_Root / "bin" / "config");
		// The whole config folder was removed, so the AutoConfig folder is made again, here with
		// capitals.
		fs::create_directories(m_Root / "bin" / "config" / "AutoConfig");
		Write({
			{"AutoConfig.ini", kAutoConfig},
			{"AutoConfig/Medium.ini", "[video]\nscreenWidth=1024\n"},
			{"AutoConfig/Low.ini", "[video]\nscreenWidth=640\n"},
			{"AutoConfig/Highest.ini", "[video]\nscreenWidth=1600\n"},
			{"../secret.ini", "[video]\nscreenWidth=666\n"},
		});
		// The extra Other=kept line shows that rewriting this file keeps its other keys.
		if (r.launched)
			Write({{"LanchedFirstTime.ini", std::string(r.launched) + "Other=kept\n"}});
		if (r.optionsExist)
			Write({{"options.ini", "[video]\nscreenWidth=1280\n"}});
		CFrameworkConfig config;
		const uint32_t mark = LogMark();
		ASSERT_TRUE(Load(config, {}, r.vendor, r.device, r.textures));
		EXPECT_EQ(config.screenWidth, r.screenWidth) << std::hex << r.vendor << ":" << r.device;
		// Each row that runs the setup leaves AutoConfig=0 under [Default], turning an existing
		// AutoConfig=1 to 0 in place.
		if (r.launchedWritten)
			EXPECT_EQ(Read("LanchedFirstTime.ini"),
			          r.launched ? "[Default]\nAutoConfig=0\nOther=kept\n" : "[Default]\nAutoConfig=0\n");
		else
			EXPECT_EQ(fs::exists(OnDisk("LanchedFirstTime.ini")), r.launched != nullptr);
		// Rows that tried a profile and still ended at the built-in 800 must have logged a
		// warning.
		if (r.screenWidth == 800 && r.launchedWritten) {
			EXPECT_NE(LogSince(mark).find("[WARN]"), std::string::npos) << std::hex << r.device;
		}
	}
}

TEST_F(FrameworkConfigTest, KeyRules)
{
	using Get = std::function<double(const CFrameworkConfig&)>;
	// Each row writes its first text into Config.ini [default] and, if not empty, its second into
	// User.ini [default]; get reads the field as a double. maxclients 0, negative or non-numeric
	// gives 8, and 150 gives 99. port 80 gives 20000, as does 65616, whose low 16 bits are 80.
	// minrate 1000 is raised to 2000 and pulls maxrate and netrateModem up with it. aoi_max is
	// raised to aoi_min. Terrain.Shadows and waterLevel keep their low 8 and 16 bits (257: 1,
	// 65666: 130).
	struct
	{
		const char* first;   // Config.ini [default]
		const char* second;  // then User.ini [default]
		Get get;
		double expect;
	} rows[] = {
		{"maxclients=0", "", [](auto& c) { return c.maxclients; }, 8},
		{"maxclients=150", "", [](auto& c) { return c.maxclients; }, 99},
		{"maxclients=50", "", [](auto& c) { return c.maxclients; }, 50},
		{"maxclients=-3", "", [](auto& c) { return c.maxclients; }, 8},  // no negative client count
		{"maxclients=lots", "", [](auto& c) { return c.maxclients; }, 8},  // no digits: 0
		{"", "", [](auto& c) { return c.maxclients; }, 16},
		{"port=80", "", [](auto& c) { return c.port; }, 20000},
		{"port=1024", "", [](auto& c) { return c.port; }, 1024},
		{"port=65616", "", [](auto& c) { return c.port; }, 20000},  // low 16 bits are 80
		{"minrate=1000", "", [](auto& c) { return c.minrate; }, 2000},
		{"minrate=1000\nmaxrate=1500", "", [](auto& c) { return c.maxrate; }, 2000},
		{"minrate=1000\nnetrateModem=1500", "", [](auto& c) { return c.netrateModem; }, 2000},
		{"minrate=5000", "", [](auto& c) { return c.netrateISDN; }, 5000},  // the default is clamped too
		{"netrateDSL=30000", "", [](auto& c) { return c.netrateDSL; }, 30000},
		{"netrateLAN=2500", "", [](auto& c) { return c.netrateLAN; }, 3000},
		{"netrate=100", "", [](auto& c) { return c.netrate; }, 2000},
		{"aoi_min=5", "", [](auto& c) { return c.aoi_min; }, 15},
		{"aoi_min=5\naoi_max=10", "", [](auto& c) { return c.aoi_max; }, 15},
		{"aoi_min=200", "", [](auto& c) { return c.aoi_max; }, 200},
		{"clienttimeout=3\nsynchtimeout=4", "", [](auto& c) { return c.clienttimeout + c.synchtimeout; }, 20},
		{"bordertype=5", "", [](auto& c) { return c.bordertype; }, 2},
		{"killmessages=-1", "", [](auto& c) { return c.killmessages; }, 0},
		{"showcompass=7", "", [](auto& c) { return c.showcompass; }, 2},
		{"keepalivetimeout=-5\nkeepalivechecks=-1", "",
		 [](auto& c) { return c.keepalivetimeout + c.keepalivechecks; }, 0},
		{"timelimit=-1\nstart_amount=-5\nmoneyspirit1_time1=-3", "",
		 [](auto& c) { return c.timelimit + c.start_amount + c.moneyspirit1_time1; }, 0},
		{"respawntimer_start=-5", "", [](auto& c) { return c.respawntimer_start; }, -1},
		{"conquest_neutraltime=0", "", [](auto& c) { return c.conquest_neutraltime; }, 1},
		{"vote_timeout=3\nspawnonce_allow_time=4", "", [](auto& c) { return c.vote_timeout + c.spawnonce_allow_time; }, 20},
		{"portalUpdateDelta=1000", "", [](auto& c) { return c.portalUpdateDelta; }, 60000},
		{"maxlogs=0", "", [](auto& c) { return c.maxlogs; }, 1},
		{"max_clients_locked=5", "", [](auto& c) { return c.max_clients_locked; }, 1},
		{"max_clients_locked=-2", "", [](auto& c) { return c.max_clients_locked; }, 0},
		{"roundStartDelay=30", "roundStartDelay=0", [](auto& c) { return c.roundStartDelay; }, 30},
		{"roundStartDelay=30", "roundStartDelay=45", [](auto& c) { return c.roundStartDelay; }, 45},
		{"BuildingLodHighToMed=1500", "", [](auto& c) { return c.BuildingLodHighToMed; }, 150.0f},
		{"fenceLodHighToMed=-1", "", [](auto& c) { return c.fenceLodHighToMed; }, 4.0f},
		{"waypointsize_distance1=25", "", [](auto& c) { return c.waypointsize_distance1; }, 2.5f},
		{"m_pitch=44", "", [](auto& c) { return c.m_pitch; }, 0.044f},
		{"sensitivity=5000", "", [](auto& c) { return c.sensitivity; }, 5.0f},
		{"screenWidth=1", "", [](auto& c) { return c.m_yaw; }, 0.022f},  // a section without it keeps it exactly
		{"hardborder=25", "", [](auto& c) { return c.hardborder; }, 25.0f},
		{"hardborder=-1", "", [](auto& c) { return c.hardborder; }, 4294967295.0f},  // read as unsigned
		{"shadowDirectionX=3\nshadowDirectionY=-1", "",
		 [](auto& c) { return c.shadowDirectionX + c.shadowDirectionY; }, 3.0f},
		{"MeshPool.Enabled=1", "", [](auto& c) { return c.MeshPool_Enabled; }, 1},
		{"MeshPool.Enabled=1", "screenWidth=1", [](auto& c) { return c.MeshPool_Enabled; }, 0},
		{"showCheater=1\nwhatToDoWithCheater=0", "", [](auto& c) { return c.whatToDoWithCheater; }, 32},
		{"showCheater=2\nwhatToDoWithCheater=0", "", [](auto& c) { return c.whatToDoWithCheater; }, 0},
		{"ip=10.1.2.3", "", [](auto& c) { return c.ip; }, 0x0A010203},
		{"ip=10.1.2", "", [](auto& c) { return c.ip; }, 0},
		{"ip=300.1.2.-1", "", [](auto& c) { return c.ip; }, 0x2C0102FF},  // each number modulo 256
		{"ip=10.1.2.3", "ip=junk", [](auto& c) { return c.ip; }, 0x0A010203},
		{"servername=192.168.0.7", "", [](auto& c) { return c.ip; }, 0},  // read after ip
		{"servername=192.168.0.7", "maxrate=1", [](auto& c) { return c.ip; }, 0xC0A80007},
		{"SoundConfig.MusicVolume=loud", "", [](auto& c) { return c.SoundConfig_MusicVolume; }, 1.0f},
		{"SoundConfig.MusicVolume= 0.25x", "", [](auto& c) { return c.SoundConfig_MusicVolume; }, 0.25f},
		{"LODDistanceOffset=\"2.5\"", "", [](auto& c) { return c.LODDistanceOffset; }, 2.5f},
		{"ShowMenu=0.5", "", [](auto& c) { return c.ShowMenu; }, 1},
		{"ShowMenu=0.5", "ShowMenu=0", [](auto& c) { return c.ShowMenu; }, 0},
		{"ShowMenu=0.5", "ShowMenu=on", [](auto& c) { return c.ShowMenu; }, 1},
		{"RenderGrass=1", "", [](auto& c) { return c.RenderFlags; }, 0x98FFF},
		{"RenderGrass=1", "RenderGrass=0", [](auto& c) { return c.RenderFlags; }, 0x98FFB},
		{"RenderGrass=1", "RenderGrass=2", [](auto& c) { return c.RenderFlags; }, 0x98FFF},
		{"logfilter=NET ITEMS", "", [](auto& c) { return c.LogFilter; }, 0x4018},
		{"logfilter=NETWORK", "", [](auto& c) { return c.LogFilter; }, 8},
		{"logfilter=net CALLSTACK APPSTARTUP", "", [](auto& c) { return c.LogFilter; }, 0x80000C},
		{"logfilter=NET", "logfilter=", [](auto& c) { return c.LogFilter; }, 0x18},
		{"Render.InstancedMeshes=3", "",
		 [](auto& c) { return c.Render_InstancedMeshes * 10 + c.Render_InstancedMeshes_Render; }, 11},
		{"Render.InstancedMeshes=2", "",
		 [](auto& c) { return c.Render_InstancedMeshes * 10 + c.Render_InstancedMeshes_Render; }, 0},
		{"Terrain.Shadows=257\nwaterLevel=65666", "", [](auto& c) { return c.Terrain_Shadows + c.waterLevel; }, 1 + 130},
		{"ShadowMap=1\nShadowMapRes=3", "", [](auto& c) { return c.ShadowMap * 10 + c.ShadowMapRes; }, 13},
		{"ShadowMap=1", "ShadowMap=0", [](auto& c) { return c.ShadowMap * 10 + c.ShadowMapRes; }, 5},
		{"bPlayIntro=0\nteamkill_ban=5", "", [](auto& c) { return c.bPlayIntro * 10 + c.teamkill_ban; }, 1},
		{"bShowBCheck=1", "bShowBCheck=-1", [](auto& c) { return c.bShowBCheck; }, 1},
		{"bShowBCheck=1", "bShowBCheck=0", [](auto& c) { return c.bShowBCheck; }, 0},
		{"bLoadXFilesOnDemand=7", "", [](auto& c) { return c.bLoadXFilesOnDemand; }, 1},
		{"screenWidth=1024", "screenWidth=-1", [](auto& c) { return c.screenWidth; }, 1024},
		{"windowMode=0", "", [](auto& c) { return c.windowMode; }, 0},
		{"servername=", "", [](auto& c) { return c.servername == "Korvath Server"; }, 1},
		{"servername=\"  \"", "", [](auto& c) { return c.servername == "  "; }, 1},
		{"Console.Font.Name=abcdefg", "", [](auto& c) { return strcmp(c.Console_Font_Name, "abcd") == 0; }, 1},
		{"Console.Font.Name=abc", "screenWidth=1", [](auto& c) { return strcmp(c.Console_Font_Name, "cons") == 0; }, 1},
		{"Console.Font.Name=", "", [](auto& c) { return c.Console_Font_Name[0] == 0; }, 1},
		{"itemfilter1=a\nitemfilter2=b\nitemfilter4=d", "itemfilter1=e",
		 [](auto& c) { return c.itemfilter.GetSize() == 3 && c.itemfilter[1] == "b" && c.itemfilter[2] == "e"; }, 1},
		{"soundprovider=OpenAL", "", [](auto& c) { return c.soundprovider == "OpenAL"; }, 1},
		{"WWWPassword=letmein!", "WWWPassword=", [](auto& c) { return strcmp(c.WWWPassword, "letmein!") == 0; }, 1},
	};
	// An empty servername keeps the built-in text, while a quoted one keeps its blanks.
	// Console.Font.Name is cut to four characters, and an empty entry clears it. An empty
	// WWWPassword later in the chain keeps the earlier one. MeshPool.Enabled and Console.Font.Name
	// fall back to their built-in values when a later section lacks them. An ip that is not four
	// numbers gives 0, each number is taken modulo 256 (300: 0x2C, -1: 0xFF), and junk in a later
	// file keeps the earlier address.
	for (const auto& r : rows) {
		// User.ini is rewritten for every row, empty when there is no second text, so a previous
		// row's User.ini cannot leak in.
		Write({{"Config.ini", std::string("[default]\n") + r.first + "\n"},
		       {"User.ini", *r.second ? std::string("[default]\n") + r.second + "\n" : ""}});
		CFrameworkConfig config;
		ASSERT_TRUE(Load(config));
		EXPECT_DOUBLE_EQ(r.get(config), r.expect) << r.first << " | " << r.second;
	}

	// Texts are cut at their size, as the INI reader cuts them.
	Write({{"Config.ini", "[default]\nservername=" + std::string(300, 'n') + "\n"}, {"User.ini", ""}});
	CFrameworkConfig config;
	ASSERT_TRUE(Load(config));
	EXPECT_EQ(config.servername.length(), 254u);
	// An empty sound provider is first set to the built-in one.
	config.soundprovider = "";
	ASSERT_TRUE(config.Reload());
	EXPECT_STREQ(config.soundprovider.c_str(), "Miles Fast 2D Positional Audio");
}

TEST_F(FrameworkConfigTest, BuiltInDefaults)
{
	CFrameworkConfig c;
	EXPECT_EQ(c.RenderFlags, 0x98FFBu);
	EXPECT_EQ(c.LogFilter, 8u);
	EXPECT_STREQ(c.WWWPassword, "mandolinfig");
	EXPECT_STREQ(c.Console_Font_Name, "cons");
	EXPECT_STREQ(c.servername.c_str(), "Korvath Server");
	EXPECT_STREQ(c.gamemap.c_str(), "Siberia_Player_Base");
	EXPECT_STREQ(c.serverip.c_str(), "?");
	EXPECT_STREQ(c.ConsoleTeamPrompt.c_str(), "(%s)>");
	EXPECT_FLOAT_EQ(c.m_pitch, 0.022f);
	EXPECT_FLOAT_EQ(c.fenceLodMedToLow, 8.0f);
	EXPECT_EQ(c.port, 20000);
	EXPECT_EQ(c.itemfilter.GetSize(), 0u);
	EXPECT_EQ(c.szMainScript[0], 0);

	// With no file at all, LoadIni changes nothing but the script name.
	ASSERT_TRUE(Load(c));
	EXPECT_EQ(c.maxclients, 16);
	EXPECT_EQ(c.screenWidth, 800);
	EXPECT_STREQ(c.szMainScript, "ZozoZadav");
}

TEST_F(FrameworkConfigTest, PasswordsNeverReachTheLog)
{
	Write({{"Config.ini", "[default]\nrconpassword=rc0n-secret\nWWWPassword=www-secret\nportalpw=portal-secret\n"
	                      "serverPassword=join-secret\nrconClientPassword=client-secret\n"
	                      "joinpassword=login-secret\n"}});
	CFrameworkConfig config;
	ASSERT_TRUE(Load(config));
	EXPECT_STREQ(config.joinpassword.c_str(), "login-secret");
	// Taken after loading, so only the seven lines logged below are searched.
	const uint32_t mark = LogMark();
	for (const char* pw : {config.rconpassword.c_str(), static_cast<const char*>(config.WWWPassword), config.portalpw.c_str(),
	                       config.serverPassword.c_str(), config.rconClientPassword.c_str(),
	                       config.joinpassword.c_str(), "mandolinfig"})
		logging.Log(base::LOG_WARN, "password is [%s]", pw);
	// The log runs under m_LogConfig, not this record, yet each password read into this record,
	// and the built-in WWW one, must appear only as ****.
	const std::string logged = LogSince(mark);
	for (const char* secret : {"rc0n-secret", "www-secret", "portal-secret", "join-secret", "client-secret",
	                           "login-secret", "mandolinfig"})
		EXPECT_EQ(logged.find(secret), std::string::npos) << secret;
	EXPECT_NE(logged.find("password is [****]"), std::string::npos);
}

TEST_F(FrameworkConfigTest, TheConsoleSwitchPhraseIsASecretThatAnEmptyEntryTurnsOff)
{
	CFrameworkConfig defaults;
	EXPECT_STREQ(defaults.ConsoleDeveloperSwitch.c_str(), "Kalte_Winde_Wehen_Im_Norden");
	Write({{"Config.ini", "[default]\nConsoleDeveloperSwitch=Open_Sesame_42\n"}});
	CFrameworkConfig changed;
	ASSERT_TRUE(Load(changed));
	EXPECT_STREQ(changed.ConsoleDeveloperSwitch.c_str(), "Open_Sesame_42");
	const uint32_t mark = LogMark();
	// The loaded phrase and the built-in one share a line, and both must show as ****.
	logging.Log(base::LOG_INFO, "phrases [%s] [%s]", changed.ConsoleDeveloperSwitch.c_str(),
	            defaults.ConsoleDeveloperSwitch.c_str());
	EXPECT_NE(LogSince(mark).find("phrases [****] [****]"), std::string::npos) << LogSince(mark);
	// Present but empty: the switch is off (an empty text key would keep the value).
	Write({{"Config.ini", "[default]\nConsoleDeveloperSwitch=\n"}});
	CFrameworkConfig off;
	ASSERT_TRUE(Load(off));
	// The empty entry clears the phrase, while an empty WWWPassword in KeyRules keeps the earlier
	// value.
	EXPECT_STREQ(off.ConsoleDeveloperSwitch.c_str(), "");
}

// The network settings' texts: a port is a whole number from 0 to 65535 (0:
// the system chooses the game port), an address a.b.c.d. Any other text is
// an ERROR naming the key and marks the key, until a later file gives a good
// one; the value is read as before.
TEST_F(FrameworkConfigTest, NetworkSettingsThatAreNoPortOrAddressAreMarked)
{
	struct
	{
		const char* first;   // Config.ini [default]
		const char* second;  // then User.ini [default]
		const char* key;
		bool invalid;
		uint32_t value;  // of the key (ip as its number)
		bool logged;     // an ERROR about the key
	} rows[] = {
		{"port=0", "", "port", false, 0, false},
		{"port=0", "maxclients=5", "port", false, 0, false},  // kept by a file without the key
		{"port=80", "", "port", false, 20000, false},
		{"port= 7000 ", "", "port", false, 7000, false},
		{"port=65535", "", "port", false, 65535, false},
		{"port=-1", "", "port", true, 65535, true},  // read as its low 16 bits
		{"port=65536", "", "port", true, 20000, true},
		{"port=abc", "", "port", true, 20000, true},
		{"port=+7000", "", "port", true, 7000, true},
		{"port=7000x", "", "port", true, 7000, true},
		{"port=abc", "port=7000", "port", false, 7000, true},
		{"port=7000", "port=abc", "port", true, 20000, true},
		{"WWWPort=8080", "", "WWWPort", false, 8080, false},
		{"WWWPort=-1", "", "WWWPort", true, 0, true},
		{"WWWPort=70000", "", "WWWPort", true, 70000, true},
		{"ip=10.1.2.3", "", "ip", false, 0x0A010203, false},
		{"ip=10.1.2", "", "ip", true, 0, true},
		{"ip=300.1.2.3", "", "ip", true, 0x2C010203, true},
		{"WWWBindAddress=0.0.0.0", "", "WWWBindAddress", false, 0, false},
		{"WWWBindAddress=localhost", "", "WWWBindAddress", true, 0, true},
	};
	for (const auto& r : rows) {
		Write({{"Config.ini", std::string("[default]\n") + r.first + "\n"},
		       {"User.ini", *r.second ? std::string("[default]\n") + r.second + "\n" : ""}});
		CFrameworkConfig config;
		const uint32_t mark = LogMark();
		ASSERT_TRUE(Load(config));
		const std::string what = std::string(r.first) + " | " + r.second;
		EXPECT_EQ(base::IsInvalidNetworkKey(config, r.key), r.invalid) << what;
		const std::string error = std::string("[ERROR] CFrameworkConfig: key '") + r.key + "' of [default] in";
		EXPECT_EQ(LogSince(mark).find(error) != std::string::npos, r.logged) << what;
		const std::string key = r.key;
		const uint32_t value = key == "port"      ? config.port
		                       : key == "WWWPort" ? static_cast<uint32_t>(config.WWWPort)
		                       : key == "ip"      ? config.ip
		                                          : 0;
		EXPECT_EQ(value, r.value) << what;
		// A bad value marks only its own key; each other network key stays unmarked.
		for (const char* other : {"port", "ip", "WWWPort", "WWWBindAddress"}) {
			if (key != other) {
				EXPECT_FALSE(base::IsInvalidNetworkKey(config, other)) << what << ": " << other;
			}
		}
	}
}

TEST_F(FrameworkConfigTest, MalformedFilesAreLoggedAndTheirGoodKeysRead)
{
	std::string binary = "[default]\nmaxclients=40\n";
	// The length argument is needed because the text starts with a zero byte, where the
	// pointer-only constructor would stop.
	binary += std::string("\0\x01\xff", 3);
	Write({
		{"Config.ini", "maxclients=5\n[default]\nscreenWidth=1024\nthis line is junk\n[broken\nscreenHeight=9\n"
		               "[default2]\n\n=7\nport=lots\nLODDistanceOffset=far\n"},
		{"User.ini", "[default]\nport=lots\nLODDistanceOffset=far\n" + std::string(5000, '[') + "\n"},
		{"DevConfig.ini", binary},
	});
	CFrameworkConfig config;
	const uint32_t mark = LogMark();
	ASSERT_TRUE(Load(config));
	EXPECT_EQ(config.screenWidth, 1024);
	EXPECT_EQ(config.screenHeight, 600);  // below the broken header
	EXPECT_EQ(config.maxclients, 16);     // outside a section, or in a file not read
	EXPECT_EQ(config.port, 20000);        // "lots" reads as 0
	EXPECT_FLOAT_EQ(config.LODDistanceOffset, -1.0f);
	const std::string logged = LogSince(mark);
	for (const char* expect : {"\\Config.ini' line 1: key outside any section",
	                           "\\Config.ini' line 4: neither a section, a key nor a comment",
	                           "\\Config.ini' line 5: section header without ']'",
	                           "\\Config.ini' line 9: '=' without a key name",
	                           "\\DevConfig.ini': holds zero bytes",
	                           "key 'port' of [default] in", "key 'LODDistanceOffset' of [default] in"})
		EXPECT_NE(logged.find(expect), std::string::npos) << expect << "\n" << logged;
}

TEST_F(FrameworkConfigTest, RefusedPathsAndReloads)
{
	CFrameworkConfig config;
	EXPECT_FALSE(config.Reload());  // nothing loaded yet
	// One character over kBasePathChars is refused, as is a null path; neither load sets the
	// script name, so no file was read.
	const std::string tooLong(base::kBasePathChars + 1, 'p');
	EXPECT_FALSE(config.LoadIni(tooLong.c_str(), 0, nullptr, base::kNoDisplayAdapter, 0, 0));
	EXPECT_FALSE(config.LoadIni(nullptr, 0, nullptr, base::kNoDisplayAdapter, 0, 0));
	EXPECT_EQ(config.szMainScript[0], 0);

	// Reload does not repeat the first-run setup, even when it would run again.
	Write({{"AutoConfig.ini", "[Default]\nMaxSimultanTextures0=Low\n"}, {"autoconfig/Low.ini", "[video]\n"}});
	// Vendor, device and textures 0 lead to [Default]'s MaxSimultanTextures0 and the lower-case
	// autoconfig/Low.ini, and this first run leaves an options.ini behind.
	ASSERT_TRUE(Load(config, {"-user:alice"}, 0, 0, 0));
	ASSERT_TRUE(fs::exists(OnDisk("options.ini")));
	fs::remove(OnDisk("options.ini"));
	// With options.ini gone, a fresh LoadIni would run the setup again, as FirstRunAutoConfig
	// shows, but Reload does not recreate it. It keeps the path and first argument that LoadIni
	// was given.
	ASSERT_TRUE(config.Reload());
	EXPECT_FALSE(fs::exists(OnDisk("options.ini")));
	EXPECT_STREQ(config.BasePath(), m_Base.c_str());
	EXPECT_STREQ(config.Argument(0), "-user:alice");
	EXPECT_STREQ(config.szUserName, "alice");
}

TEST(FrameworkConfigComputerName, IsTheSystemsNameInAStaticBuffer)
{
	// Calls on the class without a record and get the same pointer each time, holding the system's
	// computer name cut to kComputerNameChars.
	const char* name = CFrameworkConfig::GetComputerNameString();
	EXPECT_EQ(std::string(name), os::ComputerName().substr(0, base::kComputerNameChars));
	EXPECT_EQ(CFrameworkConfig::GetComputerNameString(), name);
}
