// The profiler's report on the screen: the start-up's text sink over the
// interface's drawing context, and the frame's Update while the report is
// shown.
#include "base/Profiler.h"
#include "engine/startup/ProfileReport.h"
#include "ui/Window.h"
#include "ui/testing/RecordingDC.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Records each call as "x,y text", so the test can check where and what the profiler drew without
// a drawing context.
class CLines : public bprof::IProfileTextSink
{
public:
	void DrawText(int x, int y, const char* text) override
	{
		lines.push_back(std::to_string(x) + "," + std::to_string(y) + " " + text);
	}
	std::vector<std::string> lines;
};

// Text is dropped while the sink has no DC, and a null text is dropped too. The one drawn line
// keeps its position and uses the "cons" font, the report colour and caret -1. It also carries
// TEXT_NOFORMAT, so "%01%" is not read as formatting.
TEST(ProfileReport, TheSinkDrawsEachLineAsItIsInTheConsoleFont)
{
	engine::CProfileTextSink sink;
	uitesting::CRecordingDC dc;
	sink.DrawText(8, 8, "dropped");  // no drawing context yet
	sink.SetDC(&dc);
	sink.DrawText(8, 28, "c:^1|cons|%01%:3 (0 entries, 0 calibration)  ");
	sink.DrawText(8, 41, nullptr);
	sink.SetDC(nullptr);
	sink.DrawText(8, 54, "dropped");
	ASSERT_EQ(dc.texts.size(), 1u);
	const uitesting::CRecordingDC::SText& t = dc.texts[0];
	EXPECT_EQ(t.text, "c:^1|cons|%01%:3 (0 entries, 0 calibration)  ");
	EXPECT_EQ(t.rect.left, 8);
	EXPECT_EQ(t.rect.top, 28);
	EXPECT_EQ(t.font, O2DS::FourCCOf("cons"));
	EXPECT_EQ(t.colour, engine::kProfileReportColour);
	EXPECT_EQ(t.caret, -1);
	// The flag is tested as a bit, so other flags may be set alongside it.
	EXPECT_TRUE(t.flags & O2DS::TEXT_NOFORMAT) << std::hex << t.flags;
}

// UpdateProfileReport reaches the sink only while ShowReport(true) is in effect, even when its
// argument is false. With a null profiler it does nothing.
TEST(ProfileReport, TheFrameUpdatesTheProfilerOnlyWhileTheReportIsShown)
{
	bprof::IBrellProfile* saved = bprof::IBrellProfile::pProfiler;
	auto profiler = std::make_unique<bprof::CBrellProfile>();
	bprof::IBrellProfile::pProfiler = profiler.get();
	CLines sink;
	profiler->SetTextSink(&sink);
	profiler->SetControl("c:root:3");

	EXPECT_FALSE(profiler->IsReportShown());
	engine::UpdateProfileReport(false);
	EXPECT_TRUE(sink.lines.empty());

	profiler->ShowReport(true);
	engine::UpdateProfileReport(false);  // not drawn to the screen: the sink still hears it
	ASSERT_FALSE(sink.lines.empty());
	// The first line is drawn at kProfileReportX, kProfileReportY and begins with the control
	// string set above.
	const std::string at = std::to_string(engine::kProfileReportX) + "," + std::to_string(engine::kProfileReportY) + " ";
	EXPECT_EQ(sink.lines[0].rfind(at + "c:root:3 (", 0), 0u) << sink.lines[0];
	EXPECT_NE(sink.lines[1].find("[0] root (0)"), std::string::npos) << sink.lines[1];

	sink.lines.clear();
	profiler->ShowReport(false);
	engine::UpdateProfileReport(false);
	EXPECT_TRUE(sink.lines.empty());

	bprof::IBrellProfile::pProfiler = nullptr;
	engine::UpdateProfileReport(true);  // no profiler: nothing
	// The saved profiler is restored so later tests see the original one.
	bprof::IBrellProfile::pProfiler = saved;
}

}  // namespace
