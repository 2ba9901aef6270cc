// Surfaces: the description file, the scan for framed tiles, tile numbers
// beyond the tiles, and the surface manager's lookups and selection.
#include "ui/tests/UiTestUtil.h"

#include "base/Global.h"
#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace uitest;

namespace {

class Surfaces : public UiTest
{
protected:
	// A bitmap surface of the picture written at (left, top), with its
	// definitions and no picture file.
	CTileMap* Scan(const char* code, int left, int top, int width, int height, const std::vector<uint32_t>& picture,
	               int pictureWidth = -1)
	{
		WritePicture(Manager().GetFontTexture(), left, top, pictureWidth < 0 ? width : pictureWidth, picture);
		const std::string name(code);
		files.Add(kFontsGroup, name + ":fnt",
		          Description({name + "defs", name + "pic", std::to_string(left), std::to_string(top), std::to_string(width),
		                       std::to_string(height), "", ""}));
		files.Add(kFontDefsGroup, name + "defs", "defs");
		return Manager().LoadSurface(code);
	}
	STexels Texels() { return TexelsOf(Manager().GetFontTexture()); }
};

TEST_F(Surfaces, FramedBoxesBecomeTilesInRowOrder)
{
	// Three boxes in the first row, two in the second, and a magenta line
	// without an interior below-right that starts no tile.
	const std::vector<SBox> boxes = {
	    {0, 0, 10, 12, 0xFF112233}, {20, 0, 4, 4, 0xFF112233}, {30, 2, 6, 3, 0xFF112233},
	    {5, 20, 3, 3, 0xFF112233},  {15, 22, 8, 2, 0xFF112233},
	};
	std::vector<uint32_t> picture = FramedPicture(48, 40, boxes);
	for (int x = 0; x < 20; ++x)
		picture[static_cast<size_t>(36 * 48 + x)] = picture[static_cast<size_t>(37 * 48 + x)] = 0xFFFF00FF;
	CTileMap* surface = Scan("scan", 600, 700, 48, 40, picture);
	ASSERT_NE(surface, nullptr);
	ASSERT_EQ(surface->GetTileCount(), 5u);
	const STileDefinition* first = surface->GetTileDefinition(0);
	EXPECT_EQ(first->left, 601);
	EXPECT_EQ(first->top, 701);
	EXPECT_EQ(first->width, 9);  // a 10 x 12 interior
	EXPECT_EQ(first->height, 11);
	EXPECT_FLOAT_EQ(first->u0, 601.0f / 1024);
	EXPECT_FLOAT_EQ(first->v1, 712.0f / 1280);
	const int lefts[5] = {601, 621, 631, 606, 616};
	const int tops[5] = {701, 701, 703, 721, 723};
	for (int i = 0; i < 5; ++i) {
		EXPECT_EQ(surface->GetTileDefinition(i)->left, lefts[i]) << i;
		EXPECT_EQ(surface->GetTileDefinition(i)->top, tops[i]) << i;
	}
	EXPECT_EQ(surface->GetTileDefinition(5), nullptr);
	EXPECT_EQ(surface->GetTileDefinition(-1), nullptr);
	EXPECT_EQ(surface->GetMaxTileHeight(), 11);
	// Frames turned transparent; interiors as they were.
	STexels t = Texels();
	EXPECT_EQ(t.at(600, 700), 0x00FF0000u);
	EXPECT_EQ(t.at(601, 701), 0xFF112233u);
	EXPECT_EQ(t.at(605, 736), 0x00FF0000u);
	EXPECT_EQ(memcmp(surface->GetDefinitionBytes(), "defs\0\0", 6), 0);
	EXPECT_EQ(surface->GetSurfaceRect()[2], 648);
}

TEST_F(Surfaces, ScansStayInsideTheFontTexture)
{
	// A surface rectangle reaching past the texture's right and bottom
	// edges, and one starting left of it.
	const std::vector<uint32_t> picture = FramedPicture(40, 20, {{0, 0, 6, 6, 0xFF010101}, {30, 0, 6, 6, 0xFF010101}});
	CTileMap* edge = Scan("edge", 1000, 1268, 400000, 900000, picture, 40);
	ASSERT_NE(edge, nullptr);
	EXPECT_EQ(edge->GetTileCount(), 1u);  // the box past the right edge is cut off
	CTileMap* left = Scan("left", -20, 900, 40, 20, picture);
	ASSERT_NE(left, nullptr);
	EXPECT_EQ(left->GetTileCount(), 1u);
	EXPECT_EQ(left->GetTileDefinition(0)->left, 11);
	CTileMap* huge = Scan("huge", 2147483600, 2147483600, 2147483600, 2147483600, {});
	ASSERT_NE(huge, nullptr);
	EXPECT_EQ(huge->GetTileCount(), 0u);
}

TEST_F(Surfaces, CodesBeyondTheTilesAreGlyphsOfTheTrueTypeFont)
{
	std::vector<std::pair<int, int>> sixty(60, {5, 5});
	CTileMap* withFont = BitmapSurface("wfnt", sixty, 600, 600, "Fake Sans:12");
	CTileMap* without = BitmapSurface("nfnt", sixty, 700, 600);
	ASSERT_NE(withFont, nullptr);
	ASSERT_NE(without, nullptr);
	EXPECT_EQ(withFont->GetTileCount(), 60u);
	EXPECT_TRUE(withFont->CanRenderFonts());
	const STileDefinition* a = withFont->GetTileDefinition(65);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->width, 7);
	EXPECT_LT(a->left, kGlyphCacheWidth);
	EXPECT_EQ(without->GetTileDefinition(65), nullptr);
	EXPECT_EQ(withFont->GetTileDefinition(0x10000), nullptr);
	EXPECT_EQ(withFont->GetMaxTileHeight(), 15);  // the font is taller than the tiles
}

TEST_F(Surfaces, ATrueTypeFirstLineIgnoresTheRest)
{
	files.Add(kFontsGroup, "ttfo:fnt", Description({"Fake Sans:12::", "abc", "100", "100", "10", "10", "", ""}));
	files.opened.clear();
	CTileMap* surface = Manager().LoadSurface("ttfo");
	ASSERT_NE(surface, nullptr);
	EXPECT_TRUE(surface->CanRenderFonts());
	EXPECT_EQ(surface->GetTileCount(), 0u);
	EXPECT_EQ(files.opened, std::vector<std::string>{"Fonts/ttfo:fnt"});
	EXPECT_EQ(LoggedCount("[gof] CTileMap::LoadFromFile -> Font: 'ttfo' is truetype only!"), 1);
	EXPECT_EQ(fake->rendered, 3);  // the characters of line 2, in advance
	EXPECT_EQ(LoggedCount("Intersects font cache"), 0);
}

TEST_F(Surfaces, DescriptionsAreReadLineByLineAndBounded)
{
	struct SRow
	{
		const char* code;
		std::string text;
		bool trueType;
		int left;
	} rows[] = {
	    {"crlf", "Fake Sans:12\r\n\r\n", true, 0},
	    {"lfon", "x\n\n7\n600\n1\n1\n\n", false, 7},
	    {"cron", "x\r\r8\r600\r1\r1\r\r", false, 8},
	    {"long", "x\n\n" + std::string(259, '9') + "\n600\n1\n1\n\n", false, 2147483647},
	    {"over", "x\n\n" + std::string(260, '9') + "\n600\n1\n1\n\n", false, 0},
	    {"nums", "x\n\n -12abc\n600\n\n\n\n", false, -12},
	};
	for (const SRow& row : rows) {
		files.Add(kFontsGroup, std::string(row.code) + ":fnt", row.text);
		CTileMap* surface = Manager().LoadSurface(row.code);
		ASSERT_NE(surface, nullptr) << row.code;
		EXPECT_EQ(surface->CanRenderFonts(), row.trueType) << row.code;
		EXPECT_EQ(surface->GetSurfaceRect()[0], row.left) << row.code;
	}
	EXPECT_EQ(LoggedCount("'over:fnt' has a line longer than 259 characters: refused"), 1);
	EXPECT_TRUE(Manager().HasSurface("over"));  // registered, without tiles
	// The intersection note: the surface's top-left inside the cache region.
	MarkLog();
	files.Add(kFontsGroup, "ok10:fnt", Description({"x", "", "100", "600", "1", "1"}));
	files.Add(kFontsGroup, "in10:fnt", Description({"x", "", "100", "100", "1", "1"}));
	Manager().LoadSurface("ok10");
	EXPECT_EQ(LoggedCount("Intersects font cache"), 0);
	Manager().LoadSurface("in10");
	EXPECT_EQ(LoggedCount("NOTE: Font 'in10' at position ( 100, 100 ) Intersects font cache [ 0, 0, 512, 512 ]!"), 1);
}

TEST_F(Surfaces, TheManagerLoadsOnceSelectsAndMeasures)
{
	CTileMap* a = BitmapSurface("aaaa", {{5, 7}, {6, 9}}, 600, 600);
	CTileMap* b = BitmapSurface("bbbb", {{5, 20}}, 700, 600);
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(Manager().LoadSurface("aaaa"), a);
	EXPECT_EQ(Manager().LoadSurface("aaaa:fnt"), a);
	EXPECT_EQ(Manager().GetTileMap("bbbb"), b);
	EXPECT_EQ(Manager().LoadSurface("ab"), nullptr);
	EXPECT_EQ(Manager().LoadSurface(nullptr), nullptr);
	EXPECT_EQ(Manager().GetMaxTileHeightByName("aaaa"), 9);
	EXPECT_EQ(Manager().GetMaxTileHeight(MakeFourCC("bbbb")), 20);
	EXPECT_EQ(Manager().GetMaxTileHeightByName(""), 20);
	EXPECT_EQ(Manager().GetMaxTileHeightByName(nullptr), 20);
	EXPECT_EQ(Manager().GetMaxTileHeightByName("cccc"), 0);
	EXPECT_TRUE(Manager().HasSurfaceByCode(MakeFourCC("aaaa")));

	// A missing description still registers the surface, without tiles.
	MarkLog();
	CTileMap* missing = Manager().LoadSurface("miss");
	ASSERT_NE(missing, nullptr);
	EXPECT_EQ(missing->GetTileCount(), 0u);
	EXPECT_EQ(LoggedCount("NULL != pIFile"), 1);

	// Selection: an unknown name clears it, reported once an interval.
	Manager().SelectSurface("aaaa");
	EXPECT_EQ(Manager().GetSelectedSurface(), a);
	EXPECT_EQ(Manager().GetTileDefinition(1), a->GetTileDefinition(1));
	const STileDefinition* out = nullptr;
	EXPECT_FALSE(Manager().GetFontDef(0, &out));
	EXPECT_EQ(out, a->GetTileDefinition(0));
	MarkLog();
	Manager().SelectSurface("nope");
	Manager().SelectSurfaceByCode(MakeFourCC("nope"));
	EXPECT_EQ(Manager().GetSelectedSurface(), nullptr);
	EXPECT_FALSE(Manager().HasSurface("nope"));
	EXPECT_EQ(LoggedCount("CSurfaceManager::SelectSurface -> TileMap 'nope' not found!"), 1);
	out = a->GetTileDefinition(0);
	EXPECT_FALSE(Manager().GetFontDef(0, &out));
	EXPECT_EQ(out, a->GetTileDefinition(0));  // untouched without a selection
	EXPECT_EQ(Manager().GetTileDefinition(0), nullptr);
	EXPECT_EQ(LoggedCount("No valid tilemap selected"), 2);
	EXPECT_FALSE(Manager().GetFontDef(0, nullptr));

	// The manager is not counted and hands out no interfaces.
	Manager().AddRef();
	Manager().Release();
	EXPECT_EQ(Manager().GetRefCnt(), 1);
	void* none = &out;
	Manager().QueryInterface(3, &none);
	EXPECT_EQ(none, nullptr);
}

TEST_F(Surfaces, TheNullDeviceReadsNoSurfaceAndAnUnfilledPictureIsNotCopied)
{
	base::blGlobal.bNullDevice = true;
	std::vector<std::pair<int, int>> tiles(3, {4, 4});
	CTileMap* none = BitmapSurface("null", tiles, 600, 600, "Fake Sans:12");
	base::blGlobal.bNullDevice = false;
	ASSERT_NE(none, nullptr);
	EXPECT_EQ(none->GetTileCount(), 0u);
	EXPECT_FALSE(none->CanRenderFonts());

	// The image helper of a null device answers without filling the
	// rectangle: nothing is copied, the texture keeps what it held.
	STexels t = Texels();
	t.at(800, 800) = 0xFF445566;
	files.Add(kTexturesGroup, "pict", TGAFile(2, 2, {0xFF000001, 0xFF000002, 0xFF000003, 0xFF000004}), "pict.tga");
	files.Add(kFontsGroup, "pict:fnt", Description({"nodefs", "pict", "800", "800", "2", "2"}));
	ASSERT_NE(Manager().LoadSurface("pict"), nullptr);
	EXPECT_EQ(t.at(800, 800), 0xFF445566u);
}

TEST_F(Surfaces, PicturesAreCopiedInsideTheTextureOnly)
{
	// The helper of a real device decodes; it takes object 4 while it lives.
	auto* images = new CDecodingImages();
	std::vector<uint32_t> picture(8 * 8);
	for (size_t i = 0; i < picture.size(); ++i)
		picture[i] = 0xFF000000u | static_cast<uint32_t>(i);
	files.Add(kTexturesGroup, "pict", TGAFile(8, 8, picture), "pict.tga");
	struct SRow
	{
		const char* code;
		int left, top;
		uint32_t x, y;       // a texel written
		uint32_t expected;   // its value
	} rows[] = {
	    {"mid1", 700, 800, 700, 800, 0xFF000000},
	    {"mid2", 700, 800, 707, 807, 0xFF00003F},
	    {"edge", 1020, 1276, 1023, 1279, 0xFF00001B},  // 4 x 4 of it fit
	    {"left", -6, -6, 1, 1, 0xFF00003F},           // 2 x 2 of it fit
	};
	for (const SRow& row : rows) {
		files.Add(kFontsGroup, std::string(row.code) + ":fnt",
		          Description({"nodefs", "pict", std::to_string(row.left), std::to_string(row.top), "1", "1"}));
		CTileMap* surface = Manager().LoadSurface(row.code);
		ASSERT_NE(surface, nullptr);
		EXPECT_EQ(Texels().at(row.x, row.y), row.expected) << row.code;
		// The rectangle follows the picture's own size.
		EXPECT_EQ(surface->GetSurfaceRect()[2], row.left + 8) << row.code;
		EXPECT_EQ(surface->GetSurfaceRect()[3], row.top + 8) << row.code;
	}
	images->Release();
}

}  // namespace
