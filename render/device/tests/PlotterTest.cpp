// The value plotter draws its frame and each channel's ring as lines
// through the vector system, here a fake that records them.
#include "effects/vector/VectorSystem.h"
#include "render/device/Plotter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct SLine
{
	int32_t x0, y0, x1, y1;
	uint32_t colour;
	bool operator==(const SLine& o) const
	{
		return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1 && colour == o.colour;
	}
};

std::ostream& operator<<(std::ostream& out, const SLine& l)
{
	return out << "(" << l.x0 << "," << l.y0 << ")-(" << l.x1 << "," << l.y1 << ") " << std::hex << l.colour << std::dec;
}

class CRecorder : public IVectorSystem
{
public:
	int DrawLine(const base::tagPOINT2DI& from, const base::tagPOINT2DI& to, uint32_t colour, int flag) override
	{
		EXPECT_EQ(flag, -1);
		lines.push_back({from.x, from.y, to.x, to.y, colour});
		return static_cast<int>(lines.size());
	}
	// The plotter draws no 3D shapes.
	int DrawLine(const base::SVector3D&, const base::SVector3D&, uint32_t, int) override
	{
		ADD_FAILURE() << "3D line";
		return -1;
	}
	void MarkPoint(const base::SVector3D&, float, const base::_SMatrix*, uint32_t, int) override { ADD_FAILURE(); }
	void RenderOBB(const Mgc::Box3&, uint32_t, int) override { ADD_FAILURE(); }
	void RenderSphere(const Mgc::Sphere&, int, uint32_t, int) override { ADD_FAILURE(); }
	void Add3DText(const base::SVector3D&, const char*, uint32_t) override { ADD_FAILURE(); }
	std::vector<SLine> lines;
};

constexpr uint32_t kFrameColour = kPlotterFrameColour;
const std::vector<SLine> kFrame = {{0, 0, 100, 0, kFrameColour}, {100, 0, 100, 40, kFrameColour}, {100, 40, 0, 40, kFrameColour}, {0, 40, 0, 0, kFrameColour}};

}  // namespace

TEST(Plotter, WithoutChannelsOrWithOneSampleOnlyTheFrameIsDrawn)
{
	CRecorder v;
	CPlotter p(&v);
	p.Draw({0, 0}, {100, 40});
	EXPECT_EQ(v.lines, kFrame);
	v.lines.clear();
	ASSERT_TRUE(p.SetSize(1, 2));
	p.SetChannel(0, -1, 1, 0xFFFF0000);
	p.AddValue(0, 1);
	p.Draw({0, 0}, {100, 40});
	EXPECT_EQ(v.lines, kFrame);
	// Counts below 1 give an empty plotter and still succeed.
	struct SRow
	{
		int32_t samples, channels, made;
	};
	for (const SRow row : {SRow{-1, 1, 1}, SRow{3, -1, 0}, SRow{-5, -5, 0}, SRow{0, 0, 0}, SRow{0, 2, 2}}) {
		SCOPED_TRACE(testing::Message() << row.samples << " x " << row.channels);
		EXPECT_TRUE(p.SetSize(row.samples, row.channels));
		for (int32_t c = 0; c < 2; ++c)
			EXPECT_EQ(p.Channel(c) != nullptr, c < row.made);
		p.AddValue(0, 1);
		v.lines.clear();
		p.Draw({0, 0}, {100, 40});
		EXPECT_EQ(v.lines, kFrame);
	}
}

TEST(Plotter, ChannelsAreScaledAroundTheMiddleAndMarkTheOldestSample)
{
	CRecorder v;
	CPlotter p(&v);
	ASSERT_TRUE(p.SetSize(4, 2));
	EXPECT_EQ(p.Channel(1)->colour, kPlotterDefaultColour);
	p.SetChannel(0, -1, 1, 0xFFFF0000);
	p.SetChannel(1, 0, 1, 0xFF00FF00);
	for (float value : {1.0f, -1.0f, 5.0f})  // 5 is clamped to 1
		p.AddValue(0, value);
	p.AddValue(1, 1);
	p.AddValue(7, 1);        // no such channel
	p.SetChannel(-1, 0, 0, 0);
	p.Draw({0, 0}, {100, 40});
	std::vector<SLine> expected = kFrame;
	// Channel 0: -1..1 spans the rectangle; the ring's next write is sample 3.
	expected.push_back({0, 0, 25, 40, 0xFFFF0000});
	expected.push_back({25, 40, 50, 0, 0xFFFF0000});
	expected.push_back({50, 0, 75, 20, 0xFFFF0000});
	expected.push_back({75, 0, 75, 40, kFrameColour});
	// Channel 1: 0..1, so 1 lies a whole height above the middle; its next
	// write is sample 1.
	expected.push_back({0, -20, 25, 20, 0xFF00FF00});
	expected.push_back({25, 0, 25, 40, kFrameColour});
	expected.push_back({25, 20, 50, 20, 0xFF00FF00});
	expected.push_back({50, 20, 75, 20, 0xFF00FF00});
	EXPECT_EQ(v.lines, expected);

	// A full ring wraps to 0: channel 0 has no marker any more.
	v.lines.clear();
	p.AddValue(0, 0);
	p.Draw({0, 0}, {100, 40});
	ASSERT_EQ(v.lines.size(), expected.size() - 1);
	EXPECT_EQ(v.lines[6], (SLine{50, 0, 75, 20, 0xFFFF0000}));
	EXPECT_EQ(v.lines[7], (SLine{0, -20, 25, 20, 0xFF00FF00}));
}

TEST(Plotter, AChannelWithoutRangeAndHugeValuesDrawWithoutFailing)
{
	CRecorder v;
	CPlotter p(&v);
	ASSERT_TRUE(p.SetSize(3, 2));
	// Channel 0 keeps the range of its set-up (0..0): flat on the middle.
	p.AddValue(0, 0);
	// Channel 1's narrow range scales its values far past any screen: they
	// are clamped, then truncated; a value that is no number gives 0.
	p.SetChannel(1, 0.999f, 1.0f, 0xFF0000FF);
	p.AddValue(1, 1.0f);
	p.AddValue(1, std::nanf(""));
	p.Draw({0, 0}, {100, 2000000000});
	ASSERT_EQ(v.lines.size(), 4u + 3u + 3u);
	EXPECT_EQ(v.lines[4], (SLine{0, 1000000000, 33, 1000000000, kPlotterDefaultColour}));
	EXPECT_EQ(v.lines[7].y0, -2147483520);
	EXPECT_EQ(v.lines[7].y1, 0);
}

TEST(Plotter, TheVectorSystemMakesAndDeletesPlotters)
{
	C2DVectorSystem* system = new C2DVectorSystem();
	IPlotter* plotter = system->CreatePlotter();
	ASSERT_NE(plotter, nullptr);
	EXPECT_TRUE(plotter->SetSize(8, 1));
	plotter->SetChannel(0, -1.0f, 1.0f, 0xFF00FF00);
	plotter->Draw({0, 0}, {10, 10});
	EXPECT_EQ(system->LinesInUse(), 4 + 7);  // the frame and the channel's segments
	system->DeletePlotter(plotter);
	system->DeletePlotter(nullptr);
	system->Release();
}
