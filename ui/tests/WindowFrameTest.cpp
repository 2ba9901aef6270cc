// Window frames: the tile list of the "frame" attribute, the pieces each
// style draws around a rectangle and the room a frame takes.
#include "ui/tests/UiTestUtil.h"

#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uitest;

namespace {

class WindowFrame : public UiTest
{
protected:
	void SetUp() override
	{
		UiTest::SetUp();
		// Tile i is (4 + i) wide and (2 + i) high.
		std::vector<std::pair<int, int>> tiles;
		for (int i = 0; i < 12; ++i)
			tiles.push_back({4 + i, 2 + i});
		ASSERT_NE(BitmapSurface("frms", tiles), nullptr);
		Manager().SelectSurface("frms");
	}
	bool Init(O2DS::CWindowFrame& frame, const char* list)
	{
		base::TXMLAttributes attributes;
		if (list)
			attributes.Set("frame", base::CUniString(list));
		return frame.InitFromXML("ignored", &attributes, &DC());
	}
	// "left,top,right,bottom" of every piece drawn.
	std::string Pieces(const O2DS::CWindowFrame& frame, O2DS::C2DRect rect)
	{
		Device().draws.clear();
		DC().BeginPass();
		DC().ResetState();
		frame.Render(rect, MakeFourCC("frms"), 0xFFFFFFFF, &DC());
		DC().EndPass();
		std::string out;
		for (const SQuad& q : Quads(Device().draws))
			out += (out.empty() ? "" : " ") + std::to_string(static_cast<int>(q.left)) + "," +
			       std::to_string(static_cast<int>(q.top)) + "," + std::to_string(static_cast<int>(q.right)) + "," +
			       std::to_string(static_cast<int>(q.bottom));
		return out;
	}
};

TEST_F(WindowFrame, TheListGivesTheStyleOrNoFrame)
{
	struct SRow
	{
		const char* list;
		bool valid;
		int count;
	} rows[] = {
	    {"0\\1\\2", true, 3},
	    {"0\\1\\2\\3\\4\\5\\6\\7", true, 8},
	    {"0\\1\\2\\3\\4\\5\\6\\7\\8\\9", true, 10},
	    {"0\\1\\2\\3\\4\\5\\6\\7\\8", false, 0},       // nine
	    {"0\\1\\x\\3\\4\\5\\6\\7", false, 0},           // reads two numbers
	    {"0\\1\\2\\3\\4\\5\\6\\7\\8\\9\\10", true, 10},  // ten are read at most
	    {"0\\1\\70000\\3\\4\\5\\6\\7", false, 0},       // out of range: the list ends
	    {"0\\1\\-2", false, 0},
	    {"0\\1\\99", false, 0},                          // a tile the surface lacks
	    {"", false, 0},
	    {nullptr, false, 0},
	};
	for (const SRow& row : rows) {
		O2DS::CWindowFrame frame;
		EXPECT_EQ(Init(frame, row.list), row.valid) << (row.list ? row.list : "(none)");
		EXPECT_EQ(frame.Visible(), row.valid);
		EXPECT_EQ(frame.GetTileCount(), row.count) << (row.list ? row.list : "(none)");
	}
}

TEST_F(WindowFrame, EachStyleDrawsItsPiecesAroundTheRectangle)
{
	const O2DS::C2DRect rect = {100, 200, 200, 260};  // 100 x 60
	O2DS::CWindowFrame simple, plain, header;
	ASSERT_TRUE(Init(simple, "0\\1\\2"));
	ASSERT_TRUE(Init(plain, "0\\1\\2\\3\\4\\5\\6\\7"));
	ASSERT_TRUE(Init(header, "0\\1\\2\\3\\4\\5\\6\\7\\8\\9"));
	// Widths 4 + i, heights 2 + i.
	EXPECT_EQ(Pieces(simple, rect), "100,200,104,260 104,200,194,260 194,200,200,260");
	// Down from the top-right corner, then leftwards along the bottom and up.
	EXPECT_EQ(Pieces(plain, rect), "100,200,104,202 104,200,194,203 194,200,200,204 194,204,201,254 194,254,202,260 "
	                               "112,254,194,261 102,254,112,262 102,204,113,254");
	// 8 and 9 share 100 - 6 - 5 - 4 = 85 pixels: 43 and 42.
	EXPECT_EQ(Pieces(header, rect), "100,200,104,202 104,200,147,210 147,200,152,203 152,200,194,211 194,200,200,204 "
	                                "194,204,201,254 194,254,202,260 110,254,192,261 100,254,110,262 100,202,111,252");
	header.CanRender(false);
	EXPECT_EQ(Pieces(header, rect), "");
	EXPECT_TRUE(header.Visible());

	// The room it takes.
	EXPECT_EQ(plain.Width(), 4 + 6);
	EXPECT_EQ(plain.Height(), 8 + 2);
	EXPECT_EQ(simple.Height(), 2);
	O2DS::C2DRect inside = rect;
	plain.AdjustWindowRect(inside);
	EXPECT_EQ(inside, (O2DS::C2DRect{104, 202, 192, 254}));
	O2DS::C2DRect room;
	plain.GetFrameRect(room);
	EXPECT_EQ(room, (O2DS::C2DRect{0, 0, 12, 8}));
	inside = rect;
	simple.AdjustWindowRect(inside);
	EXPECT_EQ(inside, rect);
	simple.GetFrameRect(room);
	EXPECT_EQ(room, O2DS::C2DRect{});

	// An invalid frame draws nothing and takes no room; a copy is the same frame.
	O2DS::CWindowFrame none;
	Init(none, "0\\1");
	EXPECT_EQ(Pieces(none, rect), "");
	inside = rect;
	none.AdjustWindowRect(inside);
	EXPECT_EQ(inside, rect);
	O2DS::CWindowFrame copy = plain;
	EXPECT_EQ(Pieces(copy, rect), Pieces(plain, rect));
}

}  // namespace
