// The line pool, lifetimes, markers and the frame's two Render calls.
#include "base/tests/AssertWatch.h"
#include "effects/vector/tests/VectorSystemFixture.h"

#include <gtest/gtest.h>

#include <string>

using vectortest::SDrawnLine;
using vectortest::VectorSystemTest;

TEST_F(VectorSystemTest, IdsComeFromTheTopOfEachBlockOfAHundred)
{
	// The first block of a hundred records hands out ids from 99 down to 0. The next CreateLine
	// grows the pool by another hundred and starts at 199.
	for (int expected = 99; expected >= 0; --expected)
		ASSERT_EQ(vectors->CreateLine(), expected);
	EXPECT_EQ(vectors->CreateLine(), 199);
	EXPECT_EQ(vectors->CreateLine(), 198);
	// 102 ids taken from 200 records leaves 200 - 102 = 98 free.
	EXPECT_EQ(vectors->Records(), 200);
	EXPECT_EQ(vectors->LinesInUse(), 102);
	EXPECT_EQ(vectors->FreeIds(), 98);

	vectors->DeleteAllLines();
	device->ClearCalls();
	vectors->Render(1);
	// After DeleteAllLines, the debug text of Render(1) shows zero used, available and array.
	// Numbering then starts over at 99.
	EXPECT_EQ(device->CallsOf("DebugText"),
	          (std::vector<std::string>{"DebugText 300 686 2dvector sys: used:0 available:0 array:0    "}));
	EXPECT_EQ(vectors->CreateLine(), 99);
}

TEST_F(VectorSystemTest, LifetimesDecideWhichRenderDrawsALine)
{
	struct SCase
	{
		int lifetime;
		bool beforeFirst;  // drawn before Render(0), else between the two
		int frame1[2];     // lines drawn by Render(0) and Render(1)
		int frame2[2];     // the same for the next frame
	};
	const SCase cases[] = {
	    {-1, true, {1, 0}, {0, 0}},
	    {-1, false, {0, 1}, {0, 0}},
	    {0, true, {1, 1}, {1, 1}},
	    {0, false, {0, 1}, {1, 1}},
	    {100, true, {1, 1}, {1, 1}},  // expiry 1100: still drawn at 1100
	};
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.lifetime);
		// Each case starts from an empty pool at game time 1000.
		vectors->DeleteAllLines();
		base::blGlobal.GameTime = 1000;
		// A lifetime of -1 draws only in the first Render after the line was made. Lifetimes 0 and
		// 100 are still drawn in both Renders of the next frame.
		if (c.beforeFirst)
			vectors->DrawLine(base::tagPOINT2DI{1, 2}, base::tagPOINT2DI{30, 40}, 0xFFFF0000, c.lifetime);
		EXPECT_EQ(RenderLines(0).size(), static_cast<size_t>(c.frame1[0]));
		if (!c.beforeFirst)
			vectors->DrawLine(base::tagPOINT2DI{1, 2}, base::tagPOINT2DI{30, 40}, 0xFFFF0000, c.lifetime);
		EXPECT_EQ(RenderLines(1).size(), static_cast<size_t>(c.frame1[1]));
		base::blGlobal.GameTime = 1100;
		EXPECT_EQ(RenderLines(0).size(), static_cast<size_t>(c.frame2[0]));
		EXPECT_EQ(RenderLines(1).size(), static_cast<size_t>(c.frame2[1]));
	}
	// Past its expiry a line is released without being drawn again.
	base::blGlobal.GameTime = 1101;
	// This runs after the last case, whose line has lifetime 100 and so expiry 1100. At 1101
	// Render(0) drops it, leaving nothing in use.
	EXPECT_EQ(RenderLines(0).size(), 0u);
	EXPECT_EQ(vectors->LinesInUse(), 0);
}

TEST_F(VectorSystemTest, ALineBecomesADegenerateQuadOfItsOwnList)
{
	vectors->DrawLine(base::tagPOINT2DI{1, 2}, base::tagPOINT2DI{30, 40}, 0xFFFF0000, -1);
	vectors->DrawLine(base::SVector3D(1, 2, 3), base::SVector3D(4, 5, 6), 0xFF00FF00, -1);
	device->ClearCalls();
	vectors->Render(0);
	// Screen and scene lines go to separate draws, the screen list first.
	ASSERT_EQ(device->Draws().size(), 2u);
	const effectstest::SDrawCall& screen = device->Draws()[0];
	EXPECT_EQ(screen.vertexFormat, kScreenVertexFormat);
	EXPECT_EQ(screen.effectCode, MakeFourCC("2dvs"));
	// Two triangles over vertices 0-1-2 and 0-2-3. Vertices 0 and 2 carry the two ends, so the
	// quad collapses onto the line.
	EXPECT_EQ(screen.indices, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
	SScreenVertex v[4];
	std::memcpy(v, screen.vertices.data(), sizeof v);
	EXPECT_EQ(v[0].x, 1.0f);
	EXPECT_EQ(v[1].y, 2.0f);
	EXPECT_EQ(v[2].x, 30.0f);
	EXPECT_EQ(v[3].y, 40.0f);
	EXPECT_EQ(v[0].rhw, 100.0f);  // the renderer's screen-space values
	EXPECT_EQ(device->Draws()[1].vertexFormat, kSceneVertexFormat);
	const std::vector<SDrawnLine> lines = Drawn();
	ASSERT_EQ(lines.size(), 2u);
	EXPECT_EQ(lines[1].z2, 6.0f);
	EXPECT_EQ(lines[1].colour, 0xFF00FF00u);
	// One material, made on the first call only; the world is the identity.
	device->ClearCalls();
	vectors->Render(1);
	// The material was made during the Render(0) above, so Render(1) creates none.
	EXPECT_TRUE(device->CallsOf("CreateMaterial").empty());
	EXPECT_EQ(device->CallsOf("SetTransform 0").size(), 1u);
	EXPECT_EQ(device->CallsOf("VertexBuffer::Lock"), (std::vector<std::string>{"VertexBuffer::Lock 0 0 2",
	                                                                           "VertexBuffer::Lock 0 0 2"}));
}

TEST_F(VectorSystemTest, SwitchedOffLinesAreNotMadeButIdsStillAre)
{
	config.Render2DLines = 0;
	base::blGlobal.pConfig = &config;
	EXPECT_EQ(vectors->DrawLine(base::tagPOINT2DI{1, 2}, base::tagPOINT2DI{3, 4}, 0xFFFFFFFF, 0), -1);
	EXPECT_EQ(vectors->DrawLine(base::SVector3D(1, 2, 3), base::SVector3D(4, 5, 6), 0xFFFFFFFF, 0), -1);
	vectors->RenderSphere(Mgc::Sphere{Mgc::Vector3(0, 0, 0), 1.0f}, 8, 0xFFFFFFFF, -1);
	EXPECT_EQ(vectors->LinesInUse(), 0);
	// With lines switched off no record is used, yet CreateLine still hands out ids. The following
	// DrawLine then gets 98.
	EXPECT_EQ(vectors->CreateLine(), 99);
	config.Render2DLines = 1;
	EXPECT_EQ(vectors->DrawLine(base::tagPOINT2DI{1, 2}, base::tagPOINT2DI{3, 4}, 0xFFFFFFFF, 0), 98);
}

TEST_F(VectorSystemTest, IdsNotInUseAreRefusedAndReportedOnce)
{
	CAssertWatch watch;
	// Id 5 exists in no record yet. This is the only call among the four that is reported.
	vectors->SetLine(5, 0, 0, 0, 1, 1, 1, 0, 0);
	const int id = vectors->CreateLine();
	vectors->Set3DMode(id - 1, 1);  // a record that exists but is free
	vectors->Set3DMode(-1, 1);
	// The free record, -1 and 100000 are refused silently, giving one report in all.
	vectors->SetLine(100000, 0, 0, 0, 1, 1, 1, 0, 0);
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "C2DVectorSystem::SetLine: line 5 is not in use; refused");
	// The free record's neighbour, the live line, keeps mode 0.
	EXPECT_EQ(vectors->LiveLines()[0].mode, 0);
}

TEST_F(VectorSystemTest, ThePoolStopsAtItsLimitAndSaysSoOnce)
{
	// Fill every record up to kMaxLineRecords, so both DrawLine calls below find none.
	for (int i = 0; i < kMaxLineRecords; ++i)
		ASSERT_GE(vectors->CreateLine(), 0) << i;
	CAssertWatch watch;
	EXPECT_EQ(vectors->DrawLine(base::tagPOINT2DI{1, 2}, base::tagPOINT2DI{3, 4}, 0xFFFFFFFF, 0), -1);
	EXPECT_EQ(vectors->DrawLine(base::SVector3D(1, 2, 3), base::SVector3D(4, 5, 6), 0xFFFFFFFF, 0), -1);
	// Two refused draws give a single report.
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(vectors->Records(), kMaxLineRecords);
}

TEST_F(VectorSystemTest, NonFiniteSceneLinesDrawNothing)
{
	const float nan = std::nanf("");
	// Either end being NaN or infinite refuses the line and takes no record.
	EXPECT_EQ(vectors->DrawLine(base::SVector3D(nan, 0, 0), base::SVector3D(1, 1, 1), 0xFFFFFFFF, 0), -1);
	EXPECT_EQ(vectors->DrawLine(base::SVector3D(0, 0, 0), base::SVector3D(1, INFINITY, 1), 0xFFFFFFFF, 0), -1);
	EXPECT_EQ(vectors->LinesInUse(), 0);
}

TEST_F(VectorSystemTest, TheHundredAndFirstMarkerOfAKindIsDropped)
{
	CAssertWatch watch;
	// 101 of each kind: the last circle and the last rect each overflow the hundred-marker limit.
	for (int i = 0; i < 101; ++i) {
		vectors->Add2DCircleAt3DPos(base::SVector3D(0, 0, 0.5f), 0.01f, 0xFFFFFFFF, 5.0f);
		vectors->AddRectAt3DPos(base::SVector3D(0, 0, 0.5f), 0.01f, 0xFFFFFFFF, 5.0f, true);
	}
	EXPECT_EQ(vectors->CircleMarkers(), 100);
	EXPECT_EQ(vectors->RectMarkers(), 100);
	// One report per kind, with the circle's reported last.
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(watch.Last(), "C2DVectorSystem::Add2DCircleAt3DPos() No Free line left!");
	vectors->Render(0);
	// Render(0) consumes all queued markers.
	EXPECT_EQ(vectors->CircleMarkers(), 0);
	EXPECT_EQ(vectors->RectMarkers(), 0);
}

TEST_F(VectorSystemTest, CircleMarkersTakeTheirMinimumAndMoreSegmentsAboveAHundredPixels)
{
	// Identity transforms: the scene origin lies at the screen centre (320, 240).
	struct SCase
	{
		float minimum;
		size_t segments;
	};
	for (const SCase c : {SCase{10.0f, 16}, SCase{100.0f, 16}, SCase{100.5f, 32}}) {
		SCOPED_TRACE(c.minimum);
		// A radius of 0.001 is far below the minimum, so the minimum sets the pixel radius.
		vectors->Add2DCircleAt3DPos(base::SVector3D(0, 0, 0.5f), 0.001f, 0xFF00FFFF, c.minimum);
		const std::vector<SDrawnLine> lines = RenderLines(0);
		// Up to a minimum of 100, 16 segments are drawn; 100.5 exceeds 100 and gets 32.
		ASSERT_EQ(lines.size(), c.segments);
		// The first vertex lies at the centre plus the radius truncated to an int, for example 320
		// + 100 = 420 for 100.5.
		EXPECT_EQ(lines[0].x1, 320.0f + static_cast<float>(static_cast<int>(c.minimum)));
		EXPECT_EQ(lines[0].y1, 240.0f);
		EXPECT_TRUE(lines[0].screen);
		EXPECT_EQ(lines.back().x2, lines[0].x1);  // the last segment closes it
	}
}

TEST_F(VectorSystemTest, RectMarkersAreLinesOfTheNextRenderWithTicksOfAtLeastTwo)
{
	vectors->AddRectAt3DPos(base::SVector3D(0, 0, 0.5f), 0.001f, 0xFFFF00FF, 6.0f, false);
	// A rect marker is turned into lines during Render(0) and drawn only by Render(1).
	EXPECT_EQ(RenderLines(0).size(), 0u);
	std::vector<SDrawnLine> ticks = RenderLines(1);
	ASSERT_EQ(ticks.size(), 8u);
	// s 6: the box reaches 3 to each side; ticks of 6 * 0.2 = 1 become 2.
	EXPECT_EQ(ticks[0].x1, 317.0f);
	EXPECT_EQ(ticks[0].y1, 237.0f);
	EXPECT_EQ(ticks[0].x2, 319.0f);
	EXPECT_EQ(ticks[1].y2, 239.0f);
	// Ticks mirror around the box: ticks[4] starts at the opposite corner (323,243) and runs
	// inward to 321.
	EXPECT_EQ(ticks[4].x1, 323.0f);
	EXPECT_EQ(ticks[4].y1, 243.0f);
	EXPECT_EQ(ticks[4].x2, 321.0f);

	// With true the whole outline is drawn, four lines from 317 to 323 on each axis, instead of
	// eight corner ticks.
	vectors->AddRectAt3DPos(base::SVector3D(0, 0, 0.5f), 0.001f, 0xFFFF00FF, 6.0f, true);
	RenderLines(0);
	const std::vector<SDrawnLine> frame = RenderLines(1);
	ASSERT_EQ(frame.size(), 4u);
	EXPECT_EQ(frame[0].x1, 317.0f);
	EXPECT_EQ(frame[0].x2, 323.0f);
	EXPECT_EQ(frame[1].y2, 243.0f);
}

TEST(VectorSystemWithoutDevice, RenderSaysItIsUninitialisedOnce)
{
	C2DVectorSystem vectors;
	CAssertWatch watch;
	vectors.Render(0);
	vectors.Render(1);
	// Two Renders without a device raise a single report.
	EXPECT_EQ(watch.Raised(), 1u);
	EXPECT_EQ(watch.Last(), "C2DVectorSystem: uninitialized render call.");
}

TEST_F(VectorSystemTest, PlottersDrawThroughTheSystem)
{
	IPlotter* plotter = vectors->CreatePlotter();
	ASSERT_NE(plotter, nullptr);
	// Four samples in one channel, so the trace has 4 - 1 = 3 segments.
	ASSERT_TRUE(plotter->SetSize(4, 1));
	plotter->SetChannel(0, -1.0f, 1.0f, 0xFF00FF00);
	plotter->AddValue(0, 1.0f);
	plotter->Draw({10, 10}, {50, 30});
	const std::vector<SDrawnLine> lines = RenderLines(1);
	ASSERT_EQ(lines.size(), 4u + 3u + 1u);  // frame, segments, the write marker
	// A value of 1 in the range -1..1 maps to the top edge at y 10 of the 10..30 box.
	EXPECT_EQ(lines[4].y1, 10.0f);          // 1 of -1..1 at the top edge
	EXPECT_EQ(lines[4].colour, 0xFF00FF00u);
	vectors->DeletePlotter(plotter);
	// Deleting a null plotter is called here as part of what the test exercises.
	vectors->DeletePlotter(nullptr);
}
