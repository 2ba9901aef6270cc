/*
 * Tests the server's status screen, which is drawn every kStatusRefreshTicks ticks, mirrored to
 * ServerStatus.txt under the test root, and paired with a periodic memory report in the log. The
 * fixture swaps in a settable millisecond clock and a fixed memory reader. It pins the time zone
 * to UTC so the start time always formats the same way. Each test reads the screen through
 * GetText, the file, the file's inode and the log since a mark.
 */
#include "game/logic/ServerStatus.h"
#include "base/Logging.h"
#include "game/logic/tests/GameLogicTestUtil.h"
#include "platform/heapwarden/Heapwarden.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <regex>
#include <vector>

namespace {

// The screen's clock in milliseconds; tests advance it by hand to age the file and to space memory
// reports.
uint32_t g_ClockMs = 0;
uint32_t FakeClock() { return g_ClockMs; }
// Fixed figures: 1234 page faults, a 64 MiB working set and an 80 MiB peak. The report shows 64 *
// 1024 * 1024 bytes as 65536 KB.
SProcessMemory FakeMemory() { return {1234, 64 * 1024 * 1024, 80 * 1024 * 1024}; }

class CServerStatusTest : public gametest::CGameLogicTest
{
protected:
	void SetUp() override
	{
		gametest::CGameLogicTest::SetUp();
		// The caller's TZ is saved here and restored in TearDown, including the case where it was
		// unset.
		const char* tz = getenv("TZ");
		m_bHadTz = tz != nullptr;
		if (tz)
			m_SavedTz = tz;
		setenv("TZ", "UTC", 1);
		// tzset makes the C library reread TZ, so the start time is formatted in UTC for the rest
		// of the test.
		tzset();
		base::blGlobal.bIsServer = true;
		snprintf(base::osGlobal.BuildText, sizeof base::osGlobal.BuildText, "%s", "build 7 (test)");
		// The '%' is kept to check that the screen does not pass names through as a format. The
		// expected line shows it replaced by a space.
		snprintf(m_Server.servername, sizeof m_Server.servername, "%s", "Quarry 100% fun");
		snprintf(m_Server.ipaddress, sizeof m_Server.ipaddress, "%s", "10.0.0.5");
		snprintf(m_Server.portalid, sizeof m_Server.portalid, "%s", "quarry-1");
		m_Config.serverlanonly = 0;
		m_Config.memoryLogRateMS = 0;
		// Seconds since the epoch; the expected Running Since line is this instant in UTC.
		Screen().SetStartTime(1765843200);  // 16.12.2025 00:00:00 UTC
		Screen().SetClock(&FakeClock);
		Screen().SetMemoryReader(&FakeMemory);
		// A nonzero clock start, so the first file write has a time to age from.
		g_ClockMs = 10000;
	}
	void TearDown() override
	{
		if (m_bHadTz)
			setenv("TZ", m_SavedTz.c_str(), 1);
		else
			unsetenv("TZ");
		tzset();
		gametest::CGameLogicTest::TearDown();
	}

	// The screen belongs to the current m_pLogic, so the screen is different after the parser is
	// replaced.
	CServerStatusScreen& Screen() { return *m_pLogic->GetStatusScreen(); }
	// One drawn screen: five ticks' refreshes.
	void Refresh()
	{
		for (int i = 0; i < kStatusRefreshTicks; ++i)
			Screen().RefreshStatusScreen();
	}
	// The screen with the heap's figures, which no test can fix, blanked.
	std::string Shown() const
	{
		// The allocated-bytes line depends on the real heap, so its value is replaced with '*'
		// before comparing.
		static const std::regex allocated("Bytes Allocated      : [^\n]*");
		return std::regex_replace(m_pLogic->GetStatusScreen()->GetText(), allocated, "Bytes Allocated      : *");
	}
	size_t MemoryReports(uint32_t mark) const
	{
		const std::string log = LogSince(mark);
		size_t count = 0;
		// Each search resumes one character after the previous hit, so every occurrence of the
		// header counts once.
		for (size_t at = log.find("Memory Stats"); at != std::string::npos; at = log.find("Memory Stats", at + 1))
			++count;
		return count;
	}

private:
	bool m_bHadTz = false;
	std::string m_SavedTz;
};

TEST_F(CServerStatusTest, TheScreenShowsTheServerTwoTeamsAndTheHistory)
{
	MakeGameState(0, 0, 500, "hill", "conquest");
	const gdb::FolderId teams = Folder("\\Teams");
	const gdb::PropertyId red = Make<T_TEAM>(teams, "Red", fccT_TEAM, [](T_TEAM& t) { t.id = 1; });
	const gdb::PropertyId blue = Make<T_TEAM>(teams, "Blue", fccT_TEAM, [](T_TEAM& t) { t.id = 2; });
	const gdb::PropertyId green = Make<T_TEAM>(teams, "Green", fccT_TEAM, [](T_TEAM& t) { t.id = 3; });
	// Twenty-two player records are made in all; the expected screen counts 21 connected. Only
	// teams with id 1 and 2 get a column, so the green player and the team-less player appear in
	// neither.
	for (int i = 1; i <= 17; ++i)
		MakePlayer(i, ("red" + std::to_string(i)).c_str(), red);
	// A run of '%' in a name comes out as the single space shown in the expected row "50 off".
	MakePlayer(20, "50%%%off", blue);
	// The escape byte must show as '?', so no terminal control sequence reaches the screen.
	MakePlayer(21, "esc\x1b[31mred", blue);
	MakePlayer(22, "green1", green);
	MakePlayer(23, "loner", 0);
	MakePlayer(kLocalClientId, "local", red);
	m_pNetwork->m_uSent = 4096;
	m_pNetwork->m_uReceived = 1024;
	// A string registered with AddSecret is masked as **** in the history. It is removed again
	// after the draw so other tests see the plain logger.
	logging.AddSecret("s3cretPortalPw");
	for (int i = 1; i <= 11; ++i)
		m_pConsole->Print(("line " + std::to_string(i)).c_str(), 1);
	m_pConsole->Print("portaldisconnect s3cretPortalPw", 1);

	Refresh();
	logging.RemoveSecret("s3cretPortalPw");
	std::string expected =
	    "---------------------------------- STATISTICS ----------------------------------\n"
	    "Build Version        : build 7 (test)\n"
	    "Local Name           : Quarry 100  fun\n"
	    "Local IP             : 10.0.0.5\n"
	    "\n"
	    "Portal Info          : not connected\n"
	    "Portal Login         : quarry-1\n"
	    "\n"
	    "Current Map          : hill\n"
	    "Current Game Mode    : conquest\n"
	    "Players Connected    : 21\n"
	    "\n"
	    "Running Since        : 16.12.2025 [ 00:00:00 ]\n"
	    "Data Sent/Received   : 4096 bytes / 1024 bytes\n"
	    "Bytes Allocated      : *\n"
	    "\n"
	    "------------- TEAM 1 ----------- ACTIVE PLAYERS ----------- TEAM 2 -------------\n";
	for (int i = 1; i <= kStatusPlayerRows; ++i) {
		// The team 2 column lists its two players in order, then [unassigned] for the remaining
		// rows up to kStatusPlayerRows.
		const std::string right = i == 1 ? "50 off" : i == 2 ? "esc?[31mred" : "[unassigned]";
		char row[128];
		snprintf(row, sizeof row, "%2d: %-30s     | %2d: %-30s\n", i, ("red" + std::to_string(i)).c_str(), i,
		         right.c_str());
		expected += row;
	}
	expected += "----------------------------------- HISTORY ------------------------------------\n";
	for (int i = 3; i <= 12; ++i) {
		char row[128];
		// History rows are "--> " followed by the line padded to 76 characters, 80 in all.
		snprintf(row, sizeof row, "--> %-76s\n", i <= 11 ? ("line " + std::to_string(i)).c_str() : "portaldisconnect ****");
		expected += row;
	}
	expected += std::string(80, '-') + "\n";
	EXPECT_EQ(Shown(), expected);

	// The file holds the same text, for the server's user only.
	const auto file = m_Root.root / "ServerStatus.txt";
	EXPECT_EQ(rsctest::CTempRoot::Read(file), Screen().GetText());
	struct stat info{};
	ASSERT_EQ(stat(file.c_str(), &info), 0);
	// The file must be readable and writable by the owner only, so the mode bits are exactly 0600.
	EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A screen that did not change is not written again: its file keeps its
// inode. A changed screen replaces it, and so does any screen once the file
// has gone.
TEST_F(CServerStatusTest, TheFileIsWrittenWhenTheScreenChangedOrTheFileHasGone)
{
	const auto file = m_Root.root / "ServerStatus.txt";
	// The lambda returns 0 when the file is missing, so a missing file never matches a stored
	// inode.
	const auto inode = [&file] {
		struct stat info{};
		return stat(file.c_str(), &info) == 0 ? info.st_ino : 0;
	};
	// Refreshed until the heap's figures settle and a screen repeats.
	std::string last;
	ino_t first = 0;
	bool repeated = false;
	// The first draws may differ as the heap settles. Up to 20 screens are drawn until two in a
	// row match, and then the file must not have been replaced.
	for (int i = 0; i < 20 && !repeated; ++i) {
		last = Screen().GetText();
		first = inode();
		Refresh();
		repeated = Screen().GetText() == last;
	}
	ASSERT_TRUE(repeated);
	ASSERT_NE(first, 0u);
	EXPECT_EQ(inode(), first);

	// A change in the allocation counters alone waits until the file is 10 s
	// old; the screen shows it at once.
	const auto allocateBetween = [this] {
		std::vector<void*> blocks;
		for (int i = 0; i < 50; ++i)
			blocks.push_back(memory::MemMemory.Alloc(64));
		for (void* block : blocks)
			memory::MemMemory.Free(block);
		Refresh();
	};
	const std::string held = rsctest::CTempRoot::Read(file);
	// 9000 ms on top of the last write leaves the file under 10 s old, so the changed screen is
	// shown but not written.
	g_ClockMs += 9000;
	allocateBetween();
	EXPECT_NE(Screen().GetText(), held);
	EXPECT_EQ(inode(), first);
	EXPECT_EQ(rsctest::CTempRoot::Read(file), held);
	// One more second brings the file's age to 10 s, so the same kind of change now replaces the
	// file with a new inode.
	g_ClockMs += 1000;
	allocateBetween();
	EXPECT_NE(inode(), first);
	EXPECT_EQ(rsctest::CTempRoot::Read(file), Screen().GetText());
	first = inode();

	// A change outside the heap figures is written at once, whatever the file's age.
	snprintf(m_Server.servername, sizeof m_Server.servername, "%s", "Quarry");
	Refresh();
	EXPECT_NE(inode(), first);
	EXPECT_EQ(rsctest::CTempRoot::Read(file), Screen().GetText());
	EXPECT_NE(Screen().GetText().find("Local Name           : Quarry\n"), std::string::npos);

	// Once the file is gone, the next screen writes it again even though nothing else changed.
	std::filesystem::remove(file);
	Refresh();
	EXPECT_EQ(rsctest::CTempRoot::Read(file), Screen().GetText());
}

TEST_F(CServerStatusTest, AnEmptyServerShowsEmptyValuesAndAClientNothing)
{
	// LAN-only changes the portal lines; the assertions below check only the rows that must come
	// out empty or zero.
	m_Config.serverlanonly = 1;
	for (int i = 0; i < kStatusRefreshTicks - 1; ++i)
		Screen().RefreshStatusScreen();
	// After kStatusRefreshTicks - 1 refreshes nothing has been drawn yet; the next refresh draws
	// the first screen.
	EXPECT_EQ(Screen().GetText(), "");  // every fifth tick only
	Screen().RefreshStatusScreen();
	const std::string shown = Shown();
	for (const char* row : {"Portal Login         : \n", "Current Map          : \n", "Current Game Mode    : \n",
	                        "Players Connected    : 0\n", " 1: [unassigned]                       |  1: [unassigned]",
	                        "--> \n"})
		EXPECT_NE(shown.find(row), std::string::npos) << row;

	// A client or a local game draws nothing and writes no report.
	CGameLogicParser* client = m_pLogic;
	// With bIsServer off, the parser behaves as a client. A 1 ms report rate is set so that any
	// report it did make would show up.
	base::blGlobal.bIsServer = false;
	m_Config.memoryLogRateMS = 1;
	std::filesystem::remove(m_Root.root / "ServerStatus.txt");
	const uint32_t mark = LogMark();
	// Fifteen ticks, one second apart, would be three screens and several reports on a server.
	for (int i = 0; i < 3 * kStatusRefreshTicks; ++i) {
		g_ClockMs += 1000;
		client->Tick();
	}
	EXPECT_FALSE(std::filesystem::exists(m_Root.root / "ServerStatus.txt"));
	EXPECT_EQ(MemoryReports(mark), 0u);
}

TEST_F(CServerStatusTest, TheMemoryReportKeepsItsRate)
{
	struct SRow
	{
		// The memory report's period in ms from the config; 0 turns the report off.
		int rate;
		uint32_t step;       // ms between screens
		size_t reports;      // after four screens
	};
	// Each row expects a report count after four screens with the clock advanced by step before
	// each screen. For example, rate 2000 with steps of 2001 gives 3 reports, while steps of 1000
	// give 1.
	const SRow rows[] = {
		{0, 1000, 0},
		{500, 501, 3},   // below a second: averaged over one second, no division by 0
		{500, 250, 1},
		{2000, 1000, 1},
		{2000, 2001, 3},
	};
	for (const SRow& row : rows) {
		// A new parser per row starts the report timing afresh. Its screen must get the fake clock
		// and memory reader again, because they were set on the old parser's screen.
		delete m_pLogic;
		m_pLogic = static_cast<CGameLogicParser*>(static_cast<base::IBCom*>(CreateGameLogicParser()));
		Screen().SetClock(&FakeClock);
		Screen().SetMemoryReader(&FakeMemory);
		m_Config.memoryLogRateMS = row.rate;
		const uint32_t mark = LogMark();
		for (int i = 0; i < 4; ++i) {
			g_ClockMs += row.step;
			Refresh();
		}
		EXPECT_EQ(MemoryReports(mark), row.reports) << row.rate << " " << row.step;
		if (row.reports) {
			const std::string log = LogSince(mark);
			EXPECT_NE(log.find("  workingSet         : 65536 KB ("), std::string::npos);
			EXPECT_NE(log.find("KB WS peak)"), std::string::npos);
			EXPECT_NE(log.find("  pageFaults         : 1234 ("), std::string::npos);
			EXPECT_NE(log.find("  players            : 0"), std::string::npos);
		}
	}
}

TEST(ProcessMemory, TheSystemGivesAWorkingSetAndItsPeak)
{
	// Reads the real process, so only the relations between the figures are checked, not their
	// values.
	const SProcessMemory memory = ReadProcessMemory();
	EXPECT_GT(memory.workingSet, 0u);
	EXPECT_GE(memory.peakWorkingSet, memory.workingSet);
}

}  // namespace
