// The font layer: DejaVu faces through fontconfig and FreeType (cells,
// substitution, bold, sizes), the glyph blit with its clip, and the fake.
#include "platform/font/Font.h"
#include "platform/font/FontFake.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Counts lit pixels, reading each row's bits most significant first, as SGlyphImage lays them out.
int SetBits(const font::SGlyphImage& image)
{
	int n = 0;
	for (int row = 0; row < image.rows; ++row)
		for (int column = 0; column < image.width; ++column)
			n += (image.bits[row * image.pitch + (column >> 3)] >> (7 - (column & 7))) & 1;
	return n;
}

// Each test gets a fresh fontconfig rasteriser; SetUp fails the test when FreeType or fontconfig
// cannot start.
class FreeType : public ::testing::Test
{
protected:
	void SetUp() override
	{
		rasteriser = font::CreateFreeTypeRasteriser();
		ASSERT_NE(rasteriser, nullptr);
	}
	std::unique_ptr<font::IFace> Open(const char* family, int size, bool bold = false)
	{
		font::SFaceRequest request;
		request.family = family;
		request.pixelSize = size;
		request.bold = bold;
		return rasteriser->OpenFace(request);
	}
	std::unique_ptr<font::IRasteriser> rasteriser;
};

TEST_F(FreeType, MonospacedCellsShareTheirWidthAndTheFaceHeight)
{
	// This test needs DejaVu installed; the bounds below allow a pixel either way for hinting.
	auto face = Open("DejaVu Sans Mono", 16);
	ASSERT_NE(face, nullptr);
	EXPECT_EQ(face->Info().family, "DejaVu Sans Mono");
	EXPECT_FALSE(face->Info().substituted);
	EXPECT_FALSE(face->Info().emboldened);
	// DejaVu's ascender and descender at 16 pixels: about 15 and 4.
	EXPECT_GE(face->Ascender(), 14);
	EXPECT_LE(face->Ascender(), 16);
	EXPECT_GE(face->CellHeight(), 18);
	EXPECT_LE(face->CellHeight(), 20);
	font::SGlyphImage image;
	ASSERT_TRUE(face->RenderGlyph('M', image));
	const int width = image.advance;
	EXPECT_GE(width, 9);
	EXPECT_LE(width, 10);
	EXPECT_GT(SetBits(image), 20);
	// The image stands on the baseline, inside the cell's height.
	EXPECT_GE(image.top, 0);
	EXPECT_LE(image.top + image.rows, face->Ascender() + 1);
	// In a monospaced face every character, the blank ones included, takes the width of 'M'.
	for (uint32_t code : {'i', 'W', '.', ' ', '_'}) {
		ASSERT_TRUE(face->RenderGlyph(code, image)) << code;
		EXPECT_EQ(image.advance, width) << code;
	}
	ASSERT_TRUE(face->RenderGlyph(' ', image));
	EXPECT_EQ(SetBits(image), 0);
}

TEST_F(FreeType, BoldIsHeavierAndAMissingFamilyIsSubstituted)
{
	auto regular = Open("DejaVu Sans", 20);
	auto bold = Open("DejaVu Sans", 20, true);
	ASSERT_NE(regular, nullptr);
	ASSERT_NE(bold, nullptr);
	font::SGlyphImage image;
	ASSERT_TRUE(regular->RenderGlyph('H', image));
	const int thin = SetBits(image);
	const int narrow = image.advance;
	ASSERT_TRUE(bold->RenderGlyph('H', image));
	// Bold, whether synthesised or real, must light at least a quarter more pixels and keep the
	// cell at least as wide.
	EXPECT_GT(SetBits(image), thin * 5 / 4);
	EXPECT_GE(image.advance, narrow);

	// Any face passes here, as long as it is marked substituted and names its real family.
	auto other = Open("No Such Family Anywhere", 12);
	ASSERT_NE(other, nullptr);
	EXPECT_TRUE(other->Info().substituted);
	EXPECT_FALSE(other->Info().family.empty());
	ASSERT_TRUE(other->RenderGlyph('A', image));
	EXPECT_GT(image.advance, 0);
}

TEST_F(FreeType, SizesOutsideTheRangeOpenNothing)
{
	// Both ends of kMinPixelSize..kMaxPixelSize open; one step beyond either end does not.
	EXPECT_EQ(Open("DejaVu Sans", 0), nullptr);
	EXPECT_EQ(Open("DejaVu Sans", 256), nullptr);
	EXPECT_NE(Open("DejaVu Sans", 1), nullptr);
	EXPECT_NE(Open("DejaVu Sans", 255), nullptr);
	EXPECT_FALSE(rasteriser->AddFontFolder("/no/such/folder/for/fonts"));
}

TEST(FreeTypeFile, OpensEveryRequestFromItsOneFile)
{
	auto rasteriser = font::CreateFreeTypeFileRasteriser("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
	ASSERT_NE(rasteriser, nullptr);
	font::SFaceRequest request;
	// The requested family is ignored; the face's name comes from the file.
	request.family = "Whatever";
	request.pixelSize = 16;
	auto face = rasteriser->OpenFace(request);
	ASSERT_NE(face, nullptr);
	EXPECT_EQ(face->Info().family, "DejaVu Sans Mono");
	font::SGlyphImage image;
	ASSERT_TRUE(face->RenderGlyph('M', image));
	const int advance = image.advance;
	request.bold = true;
	auto bold = rasteriser->OpenFace(request);
	ASSERT_NE(bold, nullptr);
	EXPECT_TRUE(bold->Info().emboldened);
	ASSERT_TRUE(bold->RenderGlyph('M', image));
	EXPECT_GE(image.advance, advance);
	// Creating a file rasteriser only starts FreeType, so a missing file shows up as a null face
	// rather than a null rasteriser.
	EXPECT_EQ(font::CreateFreeTypeFileRasteriser("/no/such/face.ttf")->OpenFace(request), nullptr);
	// The file rasteriser never searches folders, not even a readable one.
	EXPECT_FALSE(rasteriser->AddFontFolder("/tmp"));
}

TEST(FreeTypeFile, AFaceWithoutACellOpensNothing)
{
	// A mutation of the fuzz target's small face: its cell would have no height.
	const char* source = getenv("KQ_SOURCE_DIR");
	// The source tree comes from KQ_SOURCE_DIR, or else from the working directory.
	const std::string file = std::string(source ? source : ".") + "/platform/font/tests/faces/mutated-box.ttf";
	auto rasteriser = font::CreateFreeTypeFileRasteriser(file);
	ASSERT_NE(rasteriser, nullptr);
	for (int size : {9, 40, 255}) {
		font::SFaceRequest request;
		request.pixelSize = size;
		auto face = rasteriser->OpenFace(request);
		// Either outcome passes, as long as no face with an empty cell is returned.
		EXPECT_TRUE(!face || face->CellHeight() >= 1) << size;
	}
}

TEST(BlitGlyph, SetsOnlyTheCoveredPixelsInsideTheClip)
{
	// A 3 x 2 image, left bearing 1, one row below the cell top:
	//   # . #
	//   . # .
	const uint8_t bits[2] = {0xA0, 0x40};
	font::SGlyphImage image;
	image.bits = bits;
	image.pitch = 1;
	image.width = 3;
	image.rows = 2;
	image.left = 1;
	image.top = 1;
	// Drawn at (1, 0) into 6 x 4 pixels, a lit bit lands at column 1 + 1 + c and row 0 + 1 + r:
	// indexes 6 + 2 and 6 + 4 on row 1, and 12 + 3 on row 2; each clip then keeps only its share.
	struct SRow
	{
		font::SClip clip;
		std::vector<int> set;  // pixel indexes of the 6 x 4 target
	} rows[] = {
	    {{0, 0, 6, 4}, {6 + 2, 6 + 4, 12 + 3}},
	    {{0, 0, 4, 4}, {6 + 2, 12 + 3}},       // the right column clipped
	    {{0, 2, 6, 4}, {12 + 3}},              // the first row clipped
	    {{3, 0, 4, 3}, {12 + 3}},
	    {{0, 0, 0, 0}, {}},
	};
	for (const SRow& row : rows) {
		std::vector<uint32_t> target(24, 0);
		// The colour is nonzero, so every pixel written shows up in the scan below.
		font::BlitGlyph(image, target.data(), 6, 1, 0, row.clip, 0xFFFFFF);
		std::vector<int> set;
		for (int i = 0; i < 24; ++i)
			if (target[i]) {
				EXPECT_EQ(target[i], 0xFFFFFFu);
				set.push_back(i);
			}
		EXPECT_EQ(set, row.set) << row.clip.left << "," << row.clip.top << "," << row.clip.right << "," << row.clip.bottom;
	}
}

TEST(FakeRasteriser, OpensKnownFamiliesSubstitutesOthersAndCounts)
{
	// Pixel size 12 gives an ascender of 12, a cell of 12 + 12 / 4 = 15, and for 'a' a solid block
	// 7 wide with 7 * 12 lit bits.
	font::CFakeRasteriser fake;
	font::SFaceRequest request;
	request.family = "fake mono";
	request.pixelSize = 12;
	auto face = fake.OpenFace(request);
	ASSERT_NE(face, nullptr);
	EXPECT_EQ(face->Info().family, "Fake Mono");
	EXPECT_FALSE(face->Info().substituted);
	EXPECT_EQ(face->Ascender(), 12);
	EXPECT_EQ(face->CellHeight(), 15);
	font::SGlyphImage image;
	ASSERT_TRUE(face->RenderGlyph('a', image));
	EXPECT_EQ(image.advance, 7);
	EXPECT_EQ(SetBits(image), 7 * 12);
	// Widths are read at render time, so a width set after opening still applies.
	fake.widths['w'] = 20;
	ASSERT_TRUE(face->RenderGlyph('w', image));
	EXPECT_EQ(image.advance, 20);
	EXPECT_EQ(fake.rendered, 2);

	// Arial is not among the fake's families, so the first installed family opens, and bold widens
	// the default cell to 8.
	request.family = "Arial";
	request.bold = true;
	face = fake.OpenFace(request);
	ASSERT_NE(face, nullptr);
	EXPECT_TRUE(face->Info().substituted);
	ASSERT_TRUE(face->RenderGlyph('a', image));
	EXPECT_EQ(image.advance, 8);
	fake.failAll = true;
	EXPECT_EQ(fake.OpenFace(request), nullptr);
	// The refused open still counts: three requests in all.
	EXPECT_EQ(fake.requests.size(), 3u);
}

}  // namespace
