// Report numbers, screen text, the report channel and the timer set.
#include "OdeExtension/CMCTimerSet.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

// MCFormatNumber puts a dot between groups of three digits and shows negatives in parentheses
// instead of a minus sign. It returns the characters written including the terminator, so
// "(1.234)" for -1234 gives 8.
TEST(MCFormatNumber, GroupsOfThreeAndParenthesesForNegatives)
{
	struct SRow
	{
		int value;
		const char* text;
	};
	const SRow rows[] = {
	    {1234567, "1.234.567"}, {999, "999"},     {0, "0"},         {1000, "1.000"},
	    {-1234, "(1.234)"},     {-1, "(1)"},      {INT_MAX, "2.147.483.647"},
	    {INT_MIN, "(2.147.483.648)"},
	};
	for (const SRow& row : rows) {
		char out[kMCNumberBuffer];
		// Filling the buffer with 'x' first makes a missing terminator show up as trailing x's in
		// the string comparison.
		memset(out, 'x', sizeof out);
		EXPECT_EQ(MCFormatNumber(out, row.value), static_cast<int>(strlen(row.text)) + 1) << row.value;
		EXPECT_STREQ(out, row.text) << row.value;
	}
}

namespace {

// Records each DrawText call as its position plus a copy of the text, so a whole report can be
// compared with an expected list.
class CRecordingAdapter : public IMCTextAdapter
{
public:
	struct SLine
	{
		int x, y;
		std::string text;
		// The defaulted comparison lets EXPECT_EQ compare vectors of recorded lines field by
		// field.
		bool operator==(const SLine&) const = default;
	};

	void DrawText(int x, int y, const char* text) override { lines.push_back({x, y, text}); }

	std::vector<SLine> lines;
};

// The clocks the timer set reads in these tests.
uint64_t g_Ticks = 0;
// Ticks measure section times and milliseconds decide when the table refreshes, and the tests move
// each by hand. The numbers here fit 1000 ticks per shown unit with the rest dropped, so 5999
// ticks show as 5.
uint32_t g_Milliseconds = 0;
uint64_t FakeTicks()
{
	return g_Ticks;
}
uint32_t FakeMilliseconds()
{
	return g_Milliseconds;
}

// Builds one row as average, name, time, the call count in parentheses and 15 spaces. With an
// empty average and name this is "  0 (0)" plus the spaces, which is the root row of a fresh set.
std::string Line(const char* average, const char* name, const char* time, int calls)
{
	return std::string(average) + " " + name + " " + time + " (" + std::to_string(calls) + ")               ";
}

class TimerSetTest : public UniverseTest
{
protected:
	void SetUp() override
	{
		UniverseTest::SetUp();
		g_Ticks = 0;
		// The refresh steps below count from 5000: 5500 is within one second of it and 6001 is
		// past it.
		g_Milliseconds = 5000;
		m_Timers.SetTextOutput(&m_Adapter);
	}

	// One frame's table.
	std::vector<CRecordingAdapter::SLine> Report()
	{
		m_Adapter.lines.clear();
		// Each report starts from an empty recording, so the result holds one frame's table only.
		// Each depth level moves a row 16 in both x and y: the root is at (10, 20), depth 1 at
		// (26, 36) and depth 2 at (42, 52).
		m_Timers.Report(10, 20);
		return m_Adapter.lines;
	}

	CMCTimerSet m_Timers{&FakeTicks, &FakeMilliseconds};
	CRecordingAdapter m_Adapter;
};

}  // namespace

TEST_F(TimerSetTest, FreshSetReportsTheRootLine)
{
	const std::vector<CRecordingAdapter::SLine> expected = {{10, 20, "  0 (0)               "}};
	EXPECT_EQ(Report(), expected);
	EXPECT_EQ(Line("", "", "0", 0), "  0 (0)               ");
}

TEST_F(TimerSetTest, NestedSectionsAreIndentedAndAveragedAfterTheSecondRefresh)
{
	// AddTimer creates the section, starts it and returns its index. A section added while another
	// runs becomes that section's child.
	const int outer = m_Timers.AddTimer("outer");
	g_Ticks += 2000;
	const int inner = m_Timers.AddTimer("a name longer than thirty-one characters");
	g_Ticks += 5999;
	m_Timers.StopTimer();  // inner: 5 units
	g_Ticks += 1001;
	// Outer ran 2000 + 5999 + 1001 = 9000 ticks in all.
	m_Timers.StopTimer();  // outer: 9 units
	EXPECT_EQ(m_Timers.Record(inner).parent, outer);
	EXPECT_EQ(m_Timers.Record(inner).depth, 2);
	EXPECT_EQ(m_Timers.Record(outer).parent, 0);
	EXPECT_EQ(m_Timers.Record(outer).depth, 1);
	EXPECT_STREQ(m_Timers.Record(inner).name, "a name longer than thirty-one c");

	// The first report refreshes at once; no average has been measured yet.
	std::vector<CRecordingAdapter::SLine> expected = {
	    {10, 20, Line("", "", "0", 0)},
	    {26, 36, Line("", "outer", "9", 1)},
	    {42, 52, Line("", "a name longer than thirty-one c", "5", 1)},
	};
	EXPECT_EQ(Report(), expected);

	// A second frame within the second: no refresh.
	g_Milliseconds = 5500;
	// StartTimer takes an existing index, so a later frame measures the same record again.
	m_Timers.StartTimer(outer);
	g_Ticks += 3000;
	m_Timers.StopTimer();
	expected[1].text = Line("", "outer", "3", 1);
	// Inner was not started this frame, so its row shows time 0 and 0 calls.
	expected[2].text = Line("", "a name longer than thirty-one c", "0", 0);
	EXPECT_EQ(Report(), expected);

	// The second refresh averages the two frames...
	g_Milliseconds = 6001;
	expected[1].text = Line("", "outer", "0", 0);
	EXPECT_EQ(Report(), expected);
	// ...which the next report shows: (9 + 3) / 2 and (5 + 0) / 2.
	g_Milliseconds = 6100;
	expected[1].text = Line("6", "outer", "0", 0);
	// For the second row, 5 / 2 = 2.5 is shown as 2.
	expected[2].text = Line("2", "a name longer than thirty-one c", "0", 0);
	EXPECT_EQ(Report(), expected);

	// Averages of 0 show no text again after the next refresh.
	g_Milliseconds = 7200;
	// 7200 is 1199 ms past the refresh at 6001, so this report refreshes again. No calls were made
	// since, so the new averages are 0 and the following report leaves their column empty.
	Report();
	expected[1].text = Line("", "outer", "0", 0);
	expected[2].text = Line("", "a name longer than thirty-one c", "0", 0);
	EXPECT_EQ(Report(), expected);
}

// The sum takes the 4000 ticks as 4 and the frame count rises to 1, while the frame time goes back
// to 0.
TEST_F(TimerSetTest, WithoutTextOutputTheFrameStillCloses)
{
	m_Timers.SetTextOutput(nullptr);
	const int section = m_Timers.AddTimer("s");
	g_Ticks += 4000;
	m_Timers.StopTimer();
	m_Timers.Report(0, 0);
	EXPECT_EQ(m_Timers.Record(section).time, 0u);
	EXPECT_EQ(m_Timers.Record(section).sum, 4u);
	EXPECT_EQ(m_Timers.Record(section).frames, 1u);
}

TEST_F(TimerSetTest, TablesAreBoundedAndEachMisuseIsReportedOnce)
{
	// Records: the root and 127 sections; further ones are refused.
	for (int i = 1; i < CMCTimerSet::kMaxRecords; ++i) {
		// Index 0 is the root, so this loop fills the remaining kMaxRecords - 1 records in order.
		EXPECT_EQ(m_Timers.AddTimer("s"), i);
		m_Timers.StopTimer();
	}
	// A refused AddTimer returns -1 and adds no record.
	EXPECT_EQ(m_Timers.AddTimer("over"), -1);
	m_Timers.StopTimer();  // pairs with the refused section
	EXPECT_EQ(m_Timers.AddTimer("over"), -1);
	m_Timers.StopTimer();
	EXPECT_EQ(m_Timers.Count(), CMCTimerSet::kMaxRecords);

	// Nesting past the stack: the inner sections are not measured, and every
	// stop still pairs with its start.
	constexpr int kNested = CMCTimerSet::kMaxDepth + 8;
	// Of the kNested starts, only kMaxDepth - 1 add to section 1's calls.
	const uint32_t calls = m_Timers.Record(1).calls + CMCTimerSet::kMaxDepth - 1;
	for (int i = 0; i < kNested; ++i)
		m_Timers.StartTimer(1);
	g_Ticks += 1000;
	for (int i = 0; i < kNested; ++i)
		m_Timers.StopTimer();
	EXPECT_EQ(m_Timers.Record(1).calls, calls);

	// Unknown sections and stops without a start change nothing.
	m_Timers.StartTimer(CMCTimerSet::kMaxRecords);
	m_Timers.StopTimer();
	m_Timers.StartTimer(-1);
	m_Timers.StopTimer();
	m_Timers.StopTimer();
	m_Timers.StopTimer();
	EXPECT_EQ(m_Timers.Record(1).calls, calls);

	// "over" is refused twice and the nesting limit is passed several times, yet each message is
	// expected exactly once.
	int full = 0, deep = 0, unknown = 0, unstarted = 0;
	for (const std::string& line : m_Output.lines) {
		full += line.find("CMCTimerSet::AddTimer('over') more than 127 sections") != std::string::npos;
		deep += line.find("CMCTimerSet::StartTimer(...) more than 31 nested sections") != std::string::npos;
		unknown += line.find("CMCTimerSet::StartTimer(128) no such section") != std::string::npos;
		unstarted += line.find("CMCTimerSet::StopTimer() without a started section") != std::string::npos;
	}
	EXPECT_EQ(full, 1);
	EXPECT_EQ(deep, 1);
	EXPECT_EQ(unknown, 1);
	EXPECT_EQ(unstarted, 1);
}

TEST_F(UniverseTest, ReportsNameTheirSourceAndSpeakOncePerInterval)
{
	MC_REPORT("first %d", 1);
	ASSERT_EQ(m_Output.lines.size(), 1u);
	// The report ends with the source file and line in parentheses; rfind at position 0 checks
	// only the start.
	EXPECT_EQ(m_Output.lines[0].rfind("first 1 (ReportTest.cpp:", 0), 0u) << m_Output.lines[0];
	for (int i = 0; i < 2; ++i)
		MC_REPORT("again");  // one site: the second call is held back
	EXPECT_EQ(m_Output.lines.size(), 2u);
}

// The 3000 characters exceed both limits: the drawn text is cut to kMCScreenTextChars and
// MCFormat's result to kMCFormatChars. A null adapter draws nothing.
TEST(MCDrawTextFormatted, CutsLongTextAndNeedsAnAdapter)
{
	CRecordingAdapter adapter;
	const std::string text(3000, 'w');
	MCDrawTextFormatted(&adapter, 1, 2, "%s", text.c_str());
	ASSERT_EQ(adapter.lines.size(), 1u);
	EXPECT_EQ(adapter.lines[0].text.size(), static_cast<size_t>(kMCScreenTextChars));
	MCDrawTextFormatted(nullptr, 1, 2, "%s", "nothing");
	EXPECT_EQ(adapter.lines.size(), 1u);
	EXPECT_EQ(strlen(MCFormat("%s", text.c_str())), static_cast<size_t>(kMCFormatChars));
}
