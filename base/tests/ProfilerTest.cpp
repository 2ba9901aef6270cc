/*
 * Tests CBrellProfile, a per-frame profiler. Push and Pop, or GetPushID (which registers a name
 * and pushes it), add each section's ticks to its totals and record one sample per pop, holding
 * the path of ids from the root. Update builds a tree from the frame's samples, draws a report
 * through an IProfileTextSink and returns the sample records to idle. The fixture installs fake
 * clocks so every tick count is exact, and CAssertWatch captures the reports for unbalanced calls
 * and exceeded limits. A control string chooses tree or flat output, a name filter and a depth
 * limit.
 */
#include "base/Profiler.h"

#include "base/Global.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The fake counter, which tests move forward between calls to stand for elapsed work.
uint32_t g_Ticks = 0;
uint32_t g_TickStep = 0;  // added after every reading
uint32_t g_Milliseconds = 0;

// Returns the value first and advances afterwards, so with a step of 7 every reading costs 7
// ticks.
uint32_t FakeTicks()
{
	const uint32_t t = g_Ticks;
	g_Ticks += g_TickStep;
	return t;
}

uint32_t FakeMilliseconds()
{
	return g_Milliseconds;
}

struct SLine
{
	int x, y;
	std::string text;
};

class CRecordingSink : public bprof::IProfileTextSink
{
public:
	void DrawText(int x, int y, const char* text) override { lines.push_back({x, y, text}); }
	std::vector<SLine> lines;
};

class ProfilerTest : public ::testing::Test
{
protected:
	// Each test gets a fresh profiler and reset clocks, so no sections or samples carry over
	// between tests.
	void SetUp() override
	{
		g_Ticks = 1000;
		g_TickStep = 0;
		g_Milliseconds = 0;
		profiler = std::make_unique<bprof::CBrellProfile>();
		profiler->SetClocks(FakeTicks, FakeMilliseconds);
		profiler->SetTextSink(&sink);
	}

	// A push and a pop that last `ticks` counter ticks.
	void Section(unsigned char id, const char* name, uint32_t ticks)
	{
		profiler->Push(id);
		g_Ticks += ticks;
		profiler->Pop(name);
	}

	CRecordingSink sink;
	std::unique_ptr<bprof::CBrellProfile> profiler;
};

}  // namespace

TEST(ProfilerFormat, GroupsThreesWithDots)
{
	// Values are rounded to whole numbers (12.6 gives 13), grouped in threes with dots, and keep
	// their sign.
	struct { double value; const char* text; } rows[] = {
		{0, "0"}, {999, "999"}, {1000, "1.000"}, {1234567, "1.234.567"}, {12.6, "13"}, {-4500, "-4.500"},
	};
	for (const auto& r : rows) {
		char out[48];
		bprof::FormatNumber(out, sizeof out, r.value);
		EXPECT_STREQ(out, r.text) << r.value;
	}
}

TEST_F(ProfilerTest, ControlTextSelectsModeFilterAndDepth)
{
	// These defaults match the control text "c:cscenegraph:6" reported later.
	EXPECT_EQ(profiler->GetOutputMode(), bprof::CBrellProfile::OUTPUT_TREE);
	EXPECT_STREQ(profiler->GetFilterName(), "cscenegraph");
	EXPECT_EQ(profiler->GetDepthLimit(), 6);

	// "c:" selects tree output, followed by a filter and an optional depth. A missing depth gives
	// kNoDepthLimit and an empty one gives 0. Any other text selects flat output, whose filter and
	// depth are not checked.
	struct { const char* text; int mode; const char* filter; int depth; } rows[] = {
		{"c:render:3", bprof::CBrellProfile::OUTPUT_TREE, "render", 3},
		{"c:render", bprof::CBrellProfile::OUTPUT_TREE, "render", bprof::kNoDepthLimit},
		{"c::", bprof::CBrellProfile::OUTPUT_TREE, "", 0},
		{"flat", bprof::CBrellProfile::OUTPUT_FLAT, nullptr, 0},
		{"", bprof::CBrellProfile::OUTPUT_FLAT, nullptr, 0},
	};
	for (const auto& r : rows) {
		profiler->SetControl(r.text);
		EXPECT_EQ(profiler->GetOutputMode(), r.mode) << r.text;
		EXPECT_STREQ(profiler->GetControl(), r.text);
		if (r.filter) {
			EXPECT_STREQ(profiler->GetFilterName(), r.filter) << r.text;
			EXPECT_EQ(profiler->GetDepthLimit(), r.depth) << r.text;
		}
	}
}

TEST_F(ProfilerTest, NestedSectionsRecordPathsTotalsAndParents)
{
	// Ids start at 1, because id 0 is the root at the start of every path.
	const unsigned char outer = profiler->GetPushID("outer");  // pushes
	g_Ticks += 10;
	const unsigned char inner = profiler->GetPushID("inner");
	g_Ticks += 30;
	profiler->Pop("inner");
	// The second inner section adds 5 ticks to the first 30, giving total 35 over 2 calls.
	Section(inner, "inner", 5);
	g_Ticks += 100;
	// Outer spans 10 + 30 + 5 + 100 = 145 ticks.
	profiler->Pop("outer");

	EXPECT_EQ(outer, 1);
	EXPECT_EQ(inner, 2);
	EXPECT_EQ(profiler->GetSectionCount(), 3);
	const auto& o = profiler->GetSection(outer);
	const auto& i = profiler->GetSection(inner);
	EXPECT_STREQ(o.name, "outer");
	EXPECT_EQ(o.parent, 0);
	EXPECT_EQ(o.depth, 1);
	EXPECT_EQ(i.parent, outer);
	EXPECT_EQ(i.depth, 2);
	EXPECT_EQ(i.frameTotal, 35u);
	EXPECT_EQ(i.frameCount, 2u);
	EXPECT_EQ(o.frameTotal, 145u);
	EXPECT_EQ(o.frameCount, 1u);

	// There is one sample per pop, in pop order: inner (30 ticks), inner (5), outer.
	ASSERT_EQ(profiler->GetSampleCount(), 3);
	const auto& first = profiler->GetSample(0);
	// The path length counts the root: [0, outer, inner] has 3 entries, while outer's sample has
	// 2.
	ASSERT_EQ(first.length, 3);
	EXPECT_EQ(first.path[0], 0);
	EXPECT_EQ(first.path[1], outer);
	EXPECT_EQ(first.path[2], inner);
	EXPECT_EQ(first.ticks, 30u);
	EXPECT_EQ(profiler->GetSample(2).length, 2);
	EXPECT_EQ(profiler->GetSample(3).length, 0xFF);  // not in use

	CAssertWatch probe;
	profiler->SetControl("c:");  // the empty filter matches the root
	profiler->Update(10, 20);
	EXPECT_EQ(probe.Raised(), 0u);
	// The tree: root, outer below it, inner below outer.
	const auto& tree = profiler->GetTree();
	const int root = tree.FirstChild(bprof::CProfileTree::kHead);
	ASSERT_NE(root, bprof::CProfileTree::kNone);
	EXPECT_STREQ(tree[root].name, "root");
	const int o1 = tree.FirstChild(root);
	ASSERT_NE(o1, bprof::CProfileTree::kNone);
	EXPECT_STREQ(tree[o1].name, "outer");
	EXPECT_EQ(tree[o1].frameTotal, 145u);
	const int i1 = tree.FirstChild(o1);
	ASSERT_NE(i1, bprof::CProfileTree::kNone);
	EXPECT_STREQ(tree[i1].name, "inner");
	EXPECT_EQ(tree[i1].depth, 2);
	EXPECT_EQ(tree[i1].frameCount, 2u);

	// One header, three tree lines (root, outer, inner), then four more lines beginning with the
	// separator. The header is drawn at Update's y of 20; the next rows follow at 40 and 53.
	ASSERT_EQ(sink.lines.size(), 1u + 3u + 4u);
	EXPECT_EQ(sink.lines[0].text, "c: (3 entries, 0 calibration)  ");
	EXPECT_EQ(sink.lines[0].y, 20);
	EXPECT_EQ(sink.lines[1].y, 40);
	EXPECT_EQ(sink.lines[2].y, 53);
	EXPECT_EQ(sink.lines[3].text.rfind("    :       0 [2] inner (2) ( min 0 / max 0 / cur 0 )", 0), 0u)
		<< sink.lines[3].text;
	EXPECT_EQ(sink.lines[4].text, std::string(bprof::kSeparatorChars, '='));
	EXPECT_EQ(sink.lines[7].text, std::string(bprof::kSeparatorChars, ' '));
	EXPECT_EQ(profiler->GetSample(0).length, 0xFF);  // records back to idle
}

TEST_F(ProfilerTest, TreeReportShowsTheFilteredSubtreeDownToTheDepthLimit)
{
	// frame -> Render -> { mesh -> leaf }, ui ; other at depth 1
	const unsigned char frame = profiler->GetPushID("frame");
	const unsigned char render = profiler->GetPushID("Render");
	const unsigned char mesh = profiler->GetPushID("mesh");
	const unsigned char leaf = profiler->GetPushID("leaf");
	profiler->Pop("leaf");
	profiler->Pop("mesh");
	const unsigned char ui = profiler->GetPushID("ui");
	profiler->Pop("ui");
	profiler->Pop("Render");
	profiler->Pop("frame");
	const unsigned char other = profiler->GetPushID("other");
	profiler->Pop("other");
	(void)frame, (void)render, (void)mesh, (void)leaf, (void)ui, (void)other;

	// The filter "render" matches "Render" (and later "MESH" matches "mesh"), so case does not
	// matter. The limit 3 keeps depths 2 and 3 and drops leaf at depth 4.
	profiler->SetControl("c:render:3");
	profiler->Update(0, 0);
	std::vector<std::string> names;
	// Collects names from the lines between the header and the separator; each name sits between
	// "] " and " (".
	for (size_t k = 1; k < sink.lines.size() && sink.lines[k].text[0] != '='; ++k) {
		const std::string& t = sink.lines[k].text;
		const size_t b = t.find("] ") + 2;
		names.push_back(t.substr(b, t.find(" (", b) - b));
	}
	// Render is at depth 2, mesh and ui at 3; leaf (4) is past the limit, the
	// walk stops at "other".
	EXPECT_EQ(names, (std::vector<std::string>{"Render", "mesh", "ui"}));

	// A limit above the match's depth is lifted.
	sink.lines.clear();
	// Update consumed the samples, so a new pop gives the next Update something to build from.
	profiler->GetPushID("x");  // a fresh frame with one sample
	profiler->Pop("x");
	// mesh is at depth 3 and the limit is 1, yet the report still lists mesh and its child leaf.
	profiler->SetControl("c:MESH:1");
	profiler->Update(0, 0);
	ASSERT_GE(sink.lines.size(), 3u);
	EXPECT_NE(sink.lines[1].text.find("] mesh ("), std::string::npos);
	EXPECT_NE(sink.lines[2].text.find("] leaf ("), std::string::npos);
}

TEST_F(ProfilerTest, ReportWindowGivesMinimumMaximumAndAverage)
{
	const unsigned char id = profiler->GetPushID("work");
	g_Ticks += 3000;
	profiler->Pop("work");
	profiler->Update(0, 0);
	for (int frame = 2; frame <= bprof::kReportPeriod; ++frame) {
		// Frame k runs its section for k·1000 ticks (k = 2 up to kReportPeriod); frame 1 ran for
		// 3000.
		Section(id, "work", static_cast<uint32_t>(frame) * 1000);
		profiler->Update(0, 0);
	}
	// The window step runs before the frame's samples are added, so the 20th
	// report shows frames 1..19 in min/max and in the average over 20 frames.
	const auto& tree = profiler->GetTree();
	const int node = tree.FirstChild(tree.FirstChild(bprof::CProfileTree::kHead));
	EXPECT_EQ(tree[node].shownMin, 2000u);  // frame 2 (frame 1's 3000 > 2000)
	EXPECT_EQ(tree[node].shownMax, 19000u);
	// (3 + 2 + 3 + ... + 19) thousands over 20 frames.
	EXPECT_EQ(tree[node].shownAverage, static_cast<uint32_t>((3 + (2 + 19) * 18 / 2 + 0.0) / 20 + 0.5));
}

TEST_F(ProfilerTest, MismatchedPopIsReportedAndStillRecorded)
{
	CAssertWatch probe;
	profiler->GetPushID("alpha");
	g_Ticks += 9;
	// The mismatch is reported with both names, yet alpha's 9 ticks are still added and a sample
	// is recorded.
	profiler->Pop("beta");
	EXPECT_TRUE(probe.Saw("Push / Pop doesn´t match\nbeta alpha"));
	EXPECT_EQ(profiler->GetSection(1).frameTotal, 9u);
	EXPECT_EQ(profiler->GetSampleCount(), 1);
	EXPECT_EQ(profiler->GetSample(0).ticks, 9u);
}

TEST_F(ProfilerTest, OpenSectionAtUpdateIsReportedAndTheDepthReset)
{
	CAssertWatch probe;
	// GetPushID leaves the depth at 2 above the root's 1. Update reports the open section and
	// resets the depth to 1.
	profiler->GetPushID("open");
	EXPECT_EQ(profiler->GetDepth(), 2);
	profiler->Update(0, 0);
	EXPECT_TRUE(probe.Saw("ProfileDepth!=1"));
	EXPECT_EQ(profiler->GetDepth(), 1);
}

TEST_F(ProfilerTest, PopWithoutPushKeepsTheStackUsable)
{
	CAssertWatch probe;
	// Each pop without a push is reported, and the root level is never popped.
	profiler->Pop("nothing");
	profiler->Pop("nothing");
	EXPECT_EQ(probe.Texts(), (std::vector<std::string>{"BrellProfile: ProfileDepth<1", "BrellProfile: ProfileDepth<1"}));
	EXPECT_EQ(profiler->GetDepth(), 1);
	const unsigned char id = profiler->GetPushID("after");
	g_Ticks += 4;
	profiler->Pop("after");
	EXPECT_EQ(profiler->GetSection(id).frameTotal, 4u);
	EXPECT_EQ(profiler->GetDepth(), 1);
}

TEST_F(ProfilerTest, DepthAndSectionLimits)
{
	CAssertWatch probe;
	unsigned char ids[bprof::MAXPROFILEDEPTH];
	// Levels 1 to MAXPROFILEDEPTH-1 on top of the root reach the limit exactly without a report.
	// One more push is refused and leaves the depth unchanged.
	for (int d = 1; d < bprof::MAXPROFILEDEPTH; ++d)
		ids[d] = profiler->GetPushID(("level" + std::to_string(d)).c_str());
	EXPECT_EQ(probe.Raised(), 0u);
	EXPECT_EQ(profiler->GetDepth(), bprof::MAXPROFILEDEPTH);
	profiler->Push(ids[1]);
	EXPECT_TRUE(probe.Saw("ProfileDepth>=MAXPROFILEDEPTH"));
	EXPECT_EQ(profiler->GetDepth(), bprof::MAXPROFILEDEPTH);
	for (int d = bprof::MAXPROFILEDEPTH - 1; d >= 1; --d)
		profiler->Pop(("level" + std::to_string(d)).c_str());
	// Each of the MAXPROFILEDEPTH-1 pops gives a sample. The deepest pop comes first, and its path
	// spans the full depth including the root.
	ASSERT_EQ(profiler->GetSampleCount(), bprof::MAXPROFILEDEPTH - 1);
	EXPECT_EQ(profiler->GetSample(0).length, bprof::MAXPROFILEDEPTH);
	profiler->Update(0, 0);

	// Names are cut to 31 characters; ids end at 127.
	CAssertWatch names;
	const std::string longName(40, 'n');
	const unsigned char id = profiler->GetPushID(longName.c_str());
	profiler->Pop(longName.c_str());
	// The 40-character name is cut to 31. The pop with the full name matches the cut name, so only
	// the length is reported.
	EXPECT_TRUE(names.Saw("CBrellProfile::GetPushID\nstring " + longName + " too long (max 31 chars)"));
	EXPECT_EQ(std::string(profiler->GetSection(id).name), std::string(31, 'n'));
	EXPECT_EQ(names.Raised(), 1u);  // the pop of the long name matches its cut name

	CAssertWatch table;
	// Each GetPushID call takes a new table entry even when the name repeats, so the loop fills
	// the table.
	while (profiler->GetSectionCount() < bprof::MAXPROFILEIDENTRY) {
		profiler->GetPushID("s");
		profiler->Pop("s");
	}
	EXPECT_TRUE(table.Saw("ProfileCnt>=MAXPROFILEIDENTRY"));
	EXPECT_EQ(profiler->GetPushID("more"), 0);
	EXPECT_EQ(profiler->GetSectionCount(), bprof::MAXPROFILEIDENTRY);
	EXPECT_EQ(profiler->GetDepth(), 2);  // the root id keeps push and pop balanced
}

TEST_F(ProfilerTest, SampleCapStopsTheFrameAndTheNextFrameSamplesAgain)
{
	const unsigned char id = profiler->GetPushID("hot");
	profiler->Pop("hot");
	// Together with the first pop, this gives MAX_PROFILE_ENTRIES - 1 samples.
	for (int k = 1; k < bprof::MAX_PROFILE_ENTRIES - 1; ++k)
		Section(id, "hot", 1);
	EXPECT_EQ(profiler->GetSampleCount(), bprof::MAX_PROFILE_ENTRIES - 1);
	Section(id, "hot", 1);  // the 400,000th pop
	// A count of -1 marks a frame that has stopped sampling.
	EXPECT_EQ(profiler->GetSampleCount(), -1);
	Section(id, "hot", 1);  // ignored
	EXPECT_EQ(profiler->GetDepth(), 2);  // the stopping pop did not pop

	CAssertWatch probe;
	profiler->Update(5, 6);
	EXPECT_EQ(probe.Raised(), 0u);
	ASSERT_EQ(sink.lines.size(), 1u);
	// The report is a single line at Update's x, naming one more than the maximum; no tree is
	// drawn.
	EXPECT_EQ(sink.lines[0].text, "Too much entries (400001. max:400000)");
	EXPECT_EQ(sink.lines[0].x, 5);

	sink.lines.clear();
	// The next frame samples again, and its header shows the default control text.
	Section(id, "hot", 2);
	EXPECT_EQ(profiler->GetSampleCount(), 1);
	profiler->Update(0, 0);
	EXPECT_EQ(sink.lines[0].text.rfind("c:cscenegraph:6 (1 entries, ", 0), 0u) << sink.lines[0].text;
}

TEST_F(ProfilerTest, CalibrationSubtractsTheProfilersOwnCost)
{
	g_TickStep = 7;  // every counter reading costs 7 ticks
	const unsigned char id = profiler->GetPushID("cal");
	profiler->Pop("cal");
	// The Update every 100000 pops clears the frame's samples, so they never reach the per-frame
	// cap.
	for (int k = 1; k < bprof::kCalibrationPops - 1; ++k) {
		Section(id, "cal", 0);
		if (k % 100000 == 0)
			profiler->Update(0, 0);
	}
	EXPECT_EQ(profiler->GetCalibration(), 0u);
	Section(id, "cal", 0);
	// Calibration is the measured 7 ticks per reading plus kCalibrationExtraTicks. The sums below
	// give 57 in total, so the extra is 50.
	EXPECT_EQ(profiler->GetCalibration(), 7u + bprof::kCalibrationExtraTicks);
	profiler->Update(0, 0);

	// Each pop moves the starts of its own and every enclosing level later.
	g_TickStep = 0;
	g_Ticks = 10000;
	const unsigned char outer = profiler->GetPushID("outer");  // start 10000
	g_Ticks = 10100;
	const unsigned char inner = profiler->GetPushID("inner");  // start 10100
	g_Ticks = 10300;
	profiler->Pop("inner");  // 10300 - (10100 + 57)
	g_Ticks = 10600;
	profiler->Pop("outer");  // 10600 - (10000 + 57 + 57)
	// inner: 10300 - 10157 = 143. outer: 10600 - 10114 = 486, because inner's pop also moved
	// outer's start by 57.
	EXPECT_EQ(profiler->GetSection(inner).frameTotal, 143u);
	EXPECT_EQ(profiler->GetSection(outer).frameTotal, 486u);

	// A section shorter than the calibration counts 0, not a wrapped count.
	const unsigned char shortId = profiler->GetPushID("short");
	g_Ticks += 10;
	profiler->Pop("short");
	EXPECT_EQ(profiler->GetSection(shortId).frameTotal, 0u);
}

TEST_F(ProfilerTest, FlatListAveragesOncePerSecond)
{
	profiler->SetControl("flat");
	const unsigned char a = profiler->GetPushID("a");
	g_Ticks += 1500;
	profiler->Pop("a");
	g_Milliseconds = 500;
	profiler->Update(100, 200);
	ASSERT_EQ(sink.lines.size(), 2u);  // the root (id 0) and a
	EXPECT_EQ(sink.lines[0].text, "  0 (0)               ");
	EXPECT_EQ(sink.lines[1].text, " a 1.500 (1)               ");
	// The second line is drawn 16 to the right of and 16 below Update's origin of (100, 200).
	EXPECT_EQ(sink.lines[1].x, 116);
	EXPECT_EQ(sink.lines[1].y, 216);

	Section(a, "a", 2500);
	g_Milliseconds = 1600;  // past the second: average of 1500 and 2500
	sink.lines.clear();
	profiler->Update(100, 200);
	// The average is taken before this frame's total joins the accumulation.
	EXPECT_EQ(sink.lines[1].text, "1.500 a 2.500 (1)               ");
}

TEST(ProfilerInstance, OneProfilerForTheProcess)
{
	// The instance is process-wide and kept across tests; creating it a second time keeps the
	// first.
	bprof::IBrellProfile::CreateInstance();
	bprof::IBrellProfile* first = bprof::IBrellProfile::pProfiler;
	ASSERT_NE(first, nullptr);
	bprof::IBrellProfile::CreateInstance();
	EXPECT_EQ(bprof::IBrellProfile::pProfiler, first);
	EXPECT_STREQ(static_cast<bprof::CBrellProfile*>(first)->GetControl(), "c:cscenegraph:6");
}
