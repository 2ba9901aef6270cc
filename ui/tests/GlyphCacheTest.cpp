// Font descriptors and the glyph cache: which characters get glyphs,
// where they are packed, the record array's growth, a full cache emptied,
// outlines, fonts that cannot be made, and the copy into the font texture.
#include "ui/tests/UiTestUtil.h"

#include "engine/gdb/GameRecords.h"
#include "render/device/Brell3DHal.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace uitest;

namespace {

TEST(FontDescriptor, ReadsFaceSizeStylesAndEffects)
{
	struct SRow
	{
		const char* text;
		bool valid;
		const char* face;
		int size;
		bool bold, italic, outline;
	} rows[] = {
	    {"Arial:16", true, "Arial", 16, false, false, false},
	    {"Arial", false, "", 0, false, false, false},
	    {"Arial:12::outline", true, "Arial", 12, false, false, false},  // the empty styles end the reading
	    {"Arial:12:normal:outline", true, "Arial", 12, false, false, true},
	    {"Tahoma:12:bold|italic:outline", true, "Tahoma", 12, true, true, true},
	    {"Tahoma:12:BOLD|Thin:outline|glow more", true, "Tahoma", 12, true, false, true},
	    {"Arial:12x:bold", true, "Arial", 12, false, false, false},
	    {":12", false, "", 0, false, false, false},
	    {"Arial:", false, "", 0, false, false, false},
	    {"Arial:big", false, "", 0, false, false, false},
	    {"Arial:0", false, "", 0, false, false, false},
	    {"Arial:256", false, "", 0, false, false, false},
	    {"Arial:255", true, "Arial", 255, false, false, false},
	    {"Arial:-5", false, "", 0, false, false, false},
	    {"Arial:99999999999999999999", false, "", 0, false, false, false},
	};
	for (const SRow& row : rows) {
		SFontDefinition d;
		EXPECT_EQ(d.ParseFontDescriptor(row.text), row.valid) << row.text;
		EXPECT_STREQ(d.face, row.face) << row.text;
		EXPECT_EQ(d.size, row.size) << row.text;
		EXPECT_EQ(d.bold != 0, row.bold) << row.text;
		EXPECT_EQ(d.italic != 0, row.italic) << row.text;
		EXPECT_EQ(d.IsOutlined(), row.outline) << row.text;
		EXPECT_EQ(d.colour, 0xFFFFFFu);
		EXPECT_EQ(d.outlineColour, 0x080808u);
	}
	// Fields longer than they may be make the descriptor invalid.
	SFontDefinition d;
	EXPECT_FALSE(d.ParseFontDescriptor((std::string(128, 'f') + ":12").c_str()));
	EXPECT_TRUE(d.ParseFontDescriptor((std::string(127, 'f') + ":12").c_str()));
	EXPECT_FALSE(d.ParseFontDescriptor(("Arial:12:" + std::string(256, 'b')).c_str()));
	EXPECT_FALSE(d.ParseFontDescriptor(("Arial:12:bold:" + std::string(256, 'o')).c_str()));
	EXPECT_FALSE(d.ParseFontDescriptor(nullptr));
}

class GlyphCache : public UiTest
{
protected:
	const uint32_t code = MakeFourCC("test");
	SFontDefinition Font(const char* text)
	{
		SFontDefinition d;
		EXPECT_TRUE(d.ParseFontDescriptor(text));
		return d;
	}
};

TEST_F(GlyphCache, CharactersAreRenderedOnceAndPackedInRows)
{
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Fake Sans:12")));  // cells 7 x 15
	for (uint16_t c : {0, 31, 0xFFFF})
		EXPECT_EQ(Renderer().GetGlyph(code, c), nullptr) << c;
	EXPECT_EQ(Renderer().GetGlyph(MakeFourCC("none"), 'A'), nullptr);

	const STileDefinition* a = Renderer().GetGlyph(code, 'A');
	ASSERT_NE(a, nullptr);
	EXPECT_EQ(a->left, 0);
	EXPECT_EQ(a->top, 0);
	EXPECT_EQ(a->width, 7);
	EXPECT_EQ(a->height, 15);
	EXPECT_FLOAT_EQ(a->u1, 7.0f / 1024);
	EXPECT_FLOAT_EQ(a->v1, 15.0f / 1280);
	const STileDefinition* b = Renderer().GetGlyph(code, 'B');
	EXPECT_EQ(b->left, 7);
	EXPECT_EQ(Renderer().GetGlyph(code, 'A'), a);
	EXPECT_EQ(fake->rendered, 2);
	EXPECT_EQ(Renderer().GlyphCount(), 2);
	EXPECT_EQ(Renderer().GetFontHeight(code), 15);
	EXPECT_EQ(Renderer().GetFontHeight(MakeFourCC("none")), 0);

	// Opaque white where the face drew, transparent elsewhere.
	const std::vector<uint32_t>& cache = Renderer().CachePixels();
	EXPECT_EQ(cache[0], 0xFFFFFFFFu);
	EXPECT_EQ(cache[6 + 11 * 512], 0xFFFFFFFFu);
	EXPECT_EQ(cache[0 + 12 * 512], 0u);  // below the baseline

	// A glyph that exactly reaches the right edge starts a new row.
	fake->widths['W'] = 512 - 14;
	const STileDefinition* w = Renderer().GetGlyph(code, 'W');
	EXPECT_EQ(w->left, 0);
	EXPECT_EQ(w->top, 15);
	fake->widths['N'] = 512 - 14 - 1;
	const STileDefinition* n = Renderer().GetGlyph(code, 'N');
	EXPECT_EQ(n->left, 0);
	EXPECT_EQ(n->top, 30);
	const STileDefinition* o = Renderer().GetGlyph(code, 'O');
	EXPECT_EQ(o->left, 497);  // still fits the row: 497 + 7 < 512
	EXPECT_EQ(o->top, 30);
}

TEST_F(GlyphCache, TheRecordArrayGrowsOnTheFrameAfterItFilled)
{
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Fake Sans:4")));  // cells 3 x 5
	const STileDefinition* first = Renderer().GetGlyph(code, 32);
	for (uint16_t c = 33; c < 32 + 512; ++c)
		ASSERT_NE(Renderer().GetGlyph(code, c), nullptr) << c;
	EXPECT_EQ(Renderer().GlyphCount(), 512);
	// The 513th is refused until the next texture update grows the array.
	EXPECT_EQ(Renderer().GetGlyph(code, 32 + 512), nullptr);
	Manager().UpdateFontTexture();
	EXPECT_EQ(LoggedCount("CFontRendererGDI::UpdateTextur() : Growing internal cache array. Current size: 512 (adding 128 entries)"), 1);
	EXPECT_EQ(Renderer().GlyphCapacity(), 640);
	EXPECT_NE(Renderer().GetGlyph(code, 32 + 512), nullptr);
	// Records never move: the first one is where it was.
	EXPECT_EQ(Renderer().GetGlyph(code, 32), first);
	EXPECT_EQ(first->left, 0);
}

TEST_F(GlyphCache, AFullCacheIsEmptiedOnTheNextUpdate)
{
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Fake Sans:100")));  // cells 51 x 125
	// Four rows of ten glyphs fill 500 of the 512 rows.
	for (uint16_t c = 'A'; c < 'A' + 40; ++c)
		ASSERT_NE(Renderer().GetGlyph(code, c), nullptr) << c;
	const STileDefinition* kept = Renderer().GetGlyph(code, 'A');
	MarkLog();
	EXPECT_EQ(Renderer().GetGlyph(code, 'z'), nullptr);
	EXPECT_EQ(LoggedCount("CACHE FULL!"), 0);
	// A peer's many characters no longer blank new text for good.
	Manager().UpdateFontTexture();
	EXPECT_EQ(LoggedCount("Glyph cache full, emptied"), 1);
	const STileDefinition* z = Renderer().GetGlyph(code, 'z');
	ASSERT_NE(z, nullptr);
	EXPECT_EQ(z->left, 0);
	EXPECT_EQ(z->top, 0);
	// 'A' keeps its record and is rendered again on its next request.
	const int rendered = fake->rendered;
	EXPECT_EQ(Renderer().GetGlyph(code, 'A'), kept);
	EXPECT_EQ(fake->rendered, rendered + 1);
	EXPECT_EQ(kept->left, 51);
}

TEST_F(GlyphCache, ACharacterLargerThanTheCacheIsRefused)
{
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Fake Sans:12")));
	fake->widths['M'] = 600;
	MarkLog();
	EXPECT_EQ(Renderer().GetGlyph(code, 'M'), nullptr);
	EXPECT_EQ(LoggedCount("Character to large, or cache full!"), 1);
	// Nothing was written past the row, and the cache stays as it is.
	for (uint32_t p : Renderer().CachePixels())
		ASSERT_EQ(p, 0u);
	Manager().UpdateFontTexture();
	EXPECT_EQ(LoggedCount("emptied"), 0);
	EXPECT_NE(Renderer().GetGlyph(code, 'A'), nullptr);
}

TEST_F(GlyphCache, OutlinedGlyphsAreTwoPixelsLargerWithADarkEdge)
{
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Fake Sans:12::")));
	const uint32_t outlined = MakeFourCC("outl");
	ASSERT_TRUE(Renderer().AddFontDefinition(outlined, Font("Fake Sans:12:bold|italic:outline")));
	EXPECT_TRUE(fake->requests.back().bold);
	EXPECT_TRUE(fake->requests.back().italic);
	const STileDefinition* plain = Renderer().GetGlyph(code, 'A');
	const STileDefinition* edge = Renderer().GetGlyph(outlined, 'A');
	ASSERT_NE(plain, nullptr);
	ASSERT_NE(edge, nullptr);
	EXPECT_EQ(edge->width, 8 + 2);  // bold adds one in the fake
	EXPECT_EQ(edge->height, 15 + 2);
	const std::vector<uint32_t>& cache = Renderer().CachePixels();
	const int x = edge->left;
	EXPECT_EQ(cache[static_cast<size_t>(x + 1)], 0xFF080808u);        // the edge above the glyph
	EXPECT_EQ(cache[static_cast<size_t>(x + 1 + 512)], 0xFFFFFFFFu);  // the glyph itself
	EXPECT_EQ(cache[static_cast<size_t>(x + 9 + 16 * 512)], 0u);      // a corner the edge does not reach
}

TEST_F(GlyphCache, FontsThatCannotBeMadeFallBackOrFail)
{
	MarkLog();
	fake->installed = {"Arial"};
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Missing Face:12")));
	EXPECT_EQ(LoggedCount("not installed, drawn with 'Arial'"), 1);
	ASSERT_TRUE(Renderer().AddFontDefinition(MakeFourCC("tst2"), Font("Missing Face:14")));
	EXPECT_EQ(LoggedCount("not installed"), 1);  // once a face
	EXPECT_EQ(LoggedCount("[create font failed]"), 0);

	fake->failAll = true;
	EXPECT_FALSE(Renderer().AddFontDefinition(MakeFourCC("tst3"), Font("Arial:12")));
	EXPECT_EQ(LoggedCount("CFontRendererInternal::AddFontDefinition( tst3, Arial ) [create font failed]"), 1);
	EXPECT_EQ(LoggedCount("CFontRendererInternal::AddFontDefinition( tst3, Arial ) [create default font failed]"), 1);
	EXPECT_EQ(fake->requests.back().family, "Arial");
	EXPECT_FALSE(Renderer().HasFont(MakeFourCC("tst3")));

	// The language "jp" asks for Japanese faces.
	base::pFrameworkConfig->language = "jp";
	fake->failAll = false;
	Renderer().AddFontDefinition(MakeFourCC("tst4"), Font("Arial:12"));
	EXPECT_TRUE(fake->requests.back().japanese);
	base::pFrameworkConfig->language = "";
}

TEST_F(GlyphCache, UpdateTextureCopiesTheUsedRowsIntoTheFontTexture)
{
	STexels texels = TexelsOf(Manager().GetFontTexture());
	ASSERT_NE(texels.texels, nullptr);
	EXPECT_EQ(texels.at(0, 0), 0u);  // cleared at its creation
	EXPECT_EQ(Device().textures.back().format, kFontTextureFormat);
	EXPECT_EQ(Device().textures.back().pool, static_cast<uint32_t>(TP_MANAGED));
	EXPECT_EQ(Device().textures.back().width, 1024u);
	EXPECT_EQ(Device().textures.back().height, 1280u);
	ASSERT_TRUE(Renderer().AddFontDefinition(code, Font("Fake Sans:12")));
	Renderer().GetGlyph(code, 'A');
	texels.at(0, 15) = 0x12345678;  // below the used rows
	EXPECT_TRUE(Renderer().IsTextureDirty());
	Manager().UpdateFontTexture();
	EXPECT_FALSE(Renderer().IsTextureDirty());
	EXPECT_EQ(texels.at(0, 0), 0xFFFFFFFFu);
	EXPECT_EQ(texels.at(6, 11), 0xFFFFFFFFu);
	EXPECT_EQ(texels.at(7, 0), 0u);
	EXPECT_EQ(texels.at(0, 15), 0x12345678u);
}

TEST_F(GlyphCache, TheConsoleFontTakesTheConfiguredSize)
{
	gdb::T_CONFIG config = {};
	memcpy(config.ConsoleFontName, "Fake", 5);
	base::blGlobal.pConfig = &config;
	struct SRow
	{
		const char* face;
		int configured;
		int size;
	} rows[] = {{"Fake", 14, 14}, {"Fake", 8, 10}, {"Fake", 30, 10}, {"Fake Sans", 14, 10}, {"Fake", 29, 29}, {"Fake", 9, 9}};
	int i = 0;
	for (const SRow& row : rows) {
		config.ConsoleFontSize = static_cast<uint8_t>(row.configured);
		const std::string name = "cf" + std::to_string(i++) + "x";
		CTileMap* surface = TrueTypeSurface(name.substr(0, 4).c_str(), std::string(row.face) + ":10");
		ASSERT_NE(surface, nullptr);
		const SFontDefinition* d = Renderer().Definition(surface->GetCode());
		ASSERT_NE(d, nullptr);
		EXPECT_EQ(d->size, row.size) << row.face << " " << row.configured;
	}
	base::blGlobal.pConfig = nullptr;
}

}  // namespace
