/*
 * Tests CApp's path helpers, its assert ring and its timer directly against the engine's global
 * state. SRootGuard puts a known install root into blGlobal.InstallDirectory0 for the length of a
 * test and writes the old one back, so "$" expansion gives predictable text. The assert test
 * points base::pFrameworkConfig at a local configuration and sets game times that show up in each
 * stamp; it restores all of them at its end. The timer test runs on the real clock and sleeps 20
 * ms.
 */
#include "base/FrameworkConfig.h"
#include "base/Logging.h"
#include "base/tests/AssertWatch.h"
#include "engine/App.h"
#include "engine/Global.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <unistd.h>
#include <string>

namespace {

struct SRootGuard
{
	explicit SRootGuard(const char* root)
	{
		// The old root must be copied before the snprintf below, or the destructor would write
		// back the test's root.
		saved = base::blGlobal.InstallDirectory0;
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", root);
	}
	// snprintf truncates to the array's size and always terminates, so even an overlong saved root
	// cannot overrun the buffer.
	~SRootGuard() { snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", saved.c_str()); }
	std::string saved;
};

}  // namespace

TEST(AppPaths, InstallRootExpansion)
{
	SRootGuard root("C:\\Game");
	// '$' and the character after it are replaced by the root: "$XDump" drops both and gives
	// "C:\Game" + "Dump"; a lone '$' gives just the root.
	struct { const char* in; const char* out; } rows[] = {
		{"$0\\Dump", "C:\\Game\\Dump"},
		{"$XDump", "C:\\GameDump"},  // the character after '$' is not examined
		{"Dump", "Dump"},
		{"$", "C:\\Game"},
		{"", ""},
	};
	for (const auto& r : rows) {
		EXPECT_STREQ(CApp::CreatePathName(r.in).c_str(), r.out) << r.in;
		// The std::string form and the buffer form must agree on every row.
		char buffer[kPathBufferChars];
		CApp::CreatePathName(buffer, r.in);
		EXPECT_STREQ(buffer, r.out) << r.in;
	}
	// The char form refuses what does not fit a path buffer.
	const std::string longPath = "$0\\" + std::string(300, 'a');
	char buffer[kPathBufferChars];
	// Pre-filling shows that a refused path writes an empty string rather than leaving the old
	// contents.
	strcpy(buffer, "unchanged");
	CApp::CreatePathName(buffer, longPath.c_str());
	EXPECT_STREQ(buffer, "");
}

TEST(AppPaths, SplitAndExtract)
{
	// '\\', '/' and ':' all end the folder part, and only the last dot after them starts the
	// extension, so "a.b.c" gives name "a.b".
	struct { const char* path; const char* dir; const char* name; const char* ext; } rows[] = {
		{"a\\b.c", "a", "b", "c"},
		{"b", "", "b", ""},
		{"", "", "", ""},
		{"x/y/z.txt", "x/y", "z", "txt"},
		{"\\root.", "", "root", ""},
		{"dir.d\\file", "dir.d", "file", ""},  // a dot in a folder is no extension
		{"a\\b:c", "a", "b", "c"},
		{"a.b.c", "", "a.b", "c"},
	};
	for (const auto& r : rows) {
		base::CString dir, name, ext;
		app.SplitFilename(base::CString(r.path), dir, name, ext);
		EXPECT_STREQ(dir.c_str(), r.dir) << r.path;
		EXPECT_STREQ(name.c_str(), r.name) << r.path;
		EXPECT_STREQ(ext.c_str(), r.ext) << r.path;
	}

	char out[kPathBufferChars];
	// The buffer form cuts at the first dot of the name ("island"), while the CString form below
	// cuts at the last ("island.map").
	app.ExtractFilenameWithoutExtension(out, "maps\\island.map.xml");
	EXPECT_STREQ(out, "island");
	app.ExtractFilenameWithoutExtension(out, "plain");
	EXPECT_STREQ(out, "plain");
	EXPECT_STREQ(app.ExtractFilenameWithoutExtension(base::CString("maps\\island.map.xml")).c_str(), "island.map");
	EXPECT_STREQ(app.ExtractFilenameWithoutExtension(base::CString("maps\\ab.x")).c_str(), "ab");
	EXPECT_STREQ(app.ExtractFilenameWithoutExtension(base::CString("maps\\a.x")).c_str(), "");
	EXPECT_STREQ(app.ExtractFilenameWithoutExtension(base::CString("noext")).c_str(), "");

	EXPECT_STREQ(CApp::GetFileNameFromPath("a\\b\\c.txt"), "c.txt");
	// With no backslash the result is null, not the whole string.
	EXPECT_EQ(CApp::GetFileNameFromPath("c.txt"), nullptr);

	base::CString path("a");
	CApp::AppendToPath(path, "b");
	CApp::AppendToPath(path, "c");
	EXPECT_STREQ(path.c_str(), "a\\b\\c");
	// A separator is added only when the path does not already end with one.
	base::CString slash("a\\");
	CApp::AppendToPath(slash, "b");
	EXPECT_STREQ(slash.c_str(), "a\\b");
}

TEST(AppAsserts, CheckRingStampsAndOverwrites)
{
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	base::CFrameworkConfig* saved = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;

	CAssertWatch watch;
	// The check ring has 128 slots, indexed by the count masked with 127.
	const uint32_t firstSlot = base::osGlobal.CheckCount & 127;  // where the next line goes
	app.BrellAssert(0, "not raised");
	EXPECT_EQ(watch.Raised(), 0u);

	base::blGlobal.GameTime = 500;
	base::blGlobal.GameTimeLogic = 448;
	const uint32_t logBefore = base::osGlobal.LogCount;
	app.BrellAssert(1, "value %d is %s", 5, "wrong");
	EXPECT_EQ(watch.Raised(), 1u);
	const std::string check = watch.LastLine();
	// "dd.mm.yyyy hh:mm:ss.mmm (gt N, gtl N): text\n", the year in full.
	EXPECT_THAT(check, testing::MatchesRegex("[0-9]{2}\\.[0-9]{2}\\.[0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3} "
	                                         "\\(gt 500, gtl 448\\): value 5 is wrong\n"));
	const std::string logged = base::osGlobal.LogLines[logBefore & 127].c_str();
	EXPECT_NE(logged.find("[BCHECK] value 5 is wrong"), std::string::npos) << logged;

	// A text with format characters is logged as it is.
	app.ShowAssert("100% sure %s");
	EXPECT_NE(std::string(base::osGlobal.LogLines[(base::osGlobal.LogCount - 1) & 127].c_str()).find("100% sure %s"),
	          std::string::npos);

	// One value check, one ShowAssert and 127 fills make 129 writes from firstSlot; the 129th,
	// "fill 126", lands at firstSlot + 128, which masks back to firstSlot.
	for (int i = 0; i < 127; ++i)
		app.BrellAssert(1, "fill %d", i);
	// 129 asserts since the mark: the first one's slot now holds the 129th.
	EXPECT_EQ(watch.Raised(), 129u);
	EXPECT_NE(std::string(base::osGlobal.CheckLines[firstSlot].c_str()).find("fill 126"), std::string::npos);

	const std::string huge(5000, 'q');
	app.BrellAssert(1, "%s", huge.c_str());
	const std::string cut = watch.LastLine();
	// The stamp ends in ": " and the line in "\n", so the 3 subtracted leaves just the text, which
	// must be cut to kAssertChars.
	EXPECT_EQ(cut.size() - cut.find(": ") - 3, static_cast<size_t>(kAssertChars));

	base::blGlobal.GameTime = 0;
	base::blGlobal.GameTimeLogic = 0;
	base::pFrameworkConfig = saved;
}

TEST(AppTimer, MillisecondsAdvanceWithTheCounter)
{
	const uint32_t a = CAppTimer::GetAppTime();
	const float s = CAppTimer::GetSeconds();
	// The tolerance grows by 1e-6 of the value because float seconds lose whole milliseconds once
	// the uptime is large.
	EXPECT_NEAR(s * 1000.0f, static_cast<float>(a), 2.0f + static_cast<float>(a) * 1e-6f);
	EXPECT_GT(CAppTimer::m_pFrequency.load(), 0.0f);
	usleep(20000);
	const uint32_t b = CAppTimer::GetAppTime();
	// 19 rather than 20 allows the millisecond count to be truncated at each end.
	EXPECT_GE(b - a, 19u);
	EXPECT_LT(b - a, 2000u);
}
