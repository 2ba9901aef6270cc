// The FreeType rasteriser: fontconfig picks the face file, FreeType loads it
// at the pixel size, hints for monochrome output and renders one bit a pixel.
#include "platform/font/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace font {

namespace {

constexpr int kOpenTypeBold = 700;
constexpr int kOpenTypeRegular = 400;

// Font metrics are 26.6 fixed point (64 units a pixel): Ceil26(950) = (950 + 63) >> 6 = 15,
// Floor26(-243) = -4 because the shift rounds toward minus infinity, and Round26(600) = 9.
int Ceil26(FT_Pos v) { return static_cast<int>((v + 63) >> 6); }
int Floor26(FT_Pos v) { return static_cast<int>(v >> 6); }
int Round26(FT_Pos v) { return static_cast<int>((v + 32) >> 6); }

class CFreeTypeFace final : public IFace
{
public:
	CFreeTypeFace(FT_Face face, SFaceInfo info) : m_Face(face), m_Info(std::move(info))
	{
		// The ascender rounds up and the descender down, so the cell covers both whole; with 950
		// and -243 the cell is 15 - (-4) = 19 rows, with the baseline 15 rows below its top.
		m_iAscender = Ceil26(face->size->metrics.ascender);
		m_iCellHeight = m_iAscender - Floor26(face->size->metrics.descender);
	}
	~CFreeTypeFace() override { FT_Done_Face(m_Face); }

	const SFaceInfo& Info() const override { return m_Info; }
	int Ascender() const override { return m_iAscender; }
	int CellHeight() const override { return m_iCellHeight; }

	bool RenderGlyph(uint32_t code, SGlyphImage& out) override
	{
		// Outlines only, so that synthesis and monochrome rendering apply to
		// every face alike (embedded bitmaps would bypass both).
		if (FT_Load_Char(m_Face, code, FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP) != 0)
			return false;
		FT_GlyphSlot slot = m_Face->glyph;
		if (slot->format != FT_GLYPH_FORMAT_OUTLINE)
			return false;
		// Synthesis edits the outline loaded into the slot, so it must come after loading and
		// before rendering; each call reloads, so the effect never accumulates.
		if (m_Info.emboldened)
			FT_GlyphSlot_Embolden(slot);
		if (m_Info.slanted)
			FT_GlyphSlot_Oblique(slot);
		if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0 || slot->bitmap.pixel_mode != FT_PIXEL_MODE_MONO)
			return false;
		// The bitmap lives in FreeType's glyph slot and is overwritten by the next load, which is
		// why the image is valid only until the face's next call.
		out.bits = slot->bitmap.buffer;
		out.pitch = slot->bitmap.pitch;
		out.width = static_cast<int>(slot->bitmap.width);
		out.rows = static_cast<int>(slot->bitmap.rows);
		if (out.pitch < 0) {  // bottom-up storage: start at the top row
			// The pitch stays negative, so stepping by it row after row walks back through memory
			// from the top row downward, as BlitGlyph does.
			out.bits += static_cast<ptrdiff_t>(-out.pitch) * (out.rows - 1);
		}
		out.left = slot->bitmap_left;
		// bitmap_top counts rows above the baseline; with an ascender of 15 and a bitmap_top of
		// 11, the image starts 4 rows below the cell top.
		out.top = m_iAscender - slot->bitmap_top;
		// The hinted advance is rounded to whole pixels and clamped at 0, so a cell never has a
		// negative width.
		out.advance = Round26(slot->advance.x);
		if (out.advance < 0)
			out.advance = 0;
		return true;
	}

private:
	FT_Face m_Face;
	SFaceInfo m_Info;
	int m_iAscender = 0;
	int m_iCellHeight = 0;
};

// A face of the file at the request's size; null when it does not open.
std::unique_ptr<IFace> OpenFaceFile(FT_Library library, const char* file, int index, const SFaceRequest& request,
                                    SFaceInfo info)
{
	FT_Face face = nullptr;
	// index picks one face of a collection file; fontconfig supplies it, and the file rasteriser
	// always uses 0.
	if (FT_New_Face(library, file, index, &face) != 0)
		return nullptr;
	// Faces that are not scalable are refused, because the size is set freely and RenderGlyph
	// needs outlines.
	if (!FT_IS_SCALABLE(face) || FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(request.pixelSize)) != 0) {
		FT_Done_Face(face);
		return nullptr;
	}
	// The name is taken from the file only when the caller left the family empty, as the file
	// rasteriser does.
	if (info.family.empty() && face->family_name)
		info.family = face->family_name;
	// From here CFreeTypeFace owns the FT_Face, so the null return below frees it through the
	// destructor.
	auto opened = std::make_unique<CFreeTypeFace>(face, std::move(info));
	// A face whose descender lies above its ascender has no cell to draw in.
	if (opened->CellHeight() < 1)
		return nullptr;
	return opened;
}

class CFreeTypeRasteriser final : public IRasteriser
{
public:
	// Must succeed before any other call. On failure the destructor releases only the parts that
	// were created.
	bool Start()
	{
		if (FT_Init_FreeType(&m_Library) != 0) {
			m_Library = nullptr;
			return false;
		}
		m_pConfig = FcInitLoadConfigAndFonts();
		return m_pConfig != nullptr;
	}
	~CFreeTypeRasteriser() override
	{
		if (m_pConfig)
			FcConfigDestroy(m_pConfig);
		if (m_Library)
			FT_Done_FreeType(m_Library);
	}

	bool AddFontFolder(const std::string& posixPath) override
	{
		struct stat info = {};
		// Only an existing directory that is readable and searchable is handed to fontconfig.
		if (stat(posixPath.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || access(posixPath.c_str(), R_OK | X_OK) != 0)
			return false;
		return FcConfigAppFontAddDir(m_pConfig, reinterpret_cast<const FcChar8*>(posixPath.c_str())) == FcTrue;
	}

	std::unique_ptr<IFace> OpenFace(const SFaceRequest& request) override
	{
		if (request.pixelSize < kMinPixelSize || request.pixelSize > kMaxPixelSize)
			return nullptr;
		// The pattern asks for family, weight, slant, pixel size and outlines; fontconfig returns
		// its closest match, possibly of another family, so a missing family still opens
		// something.
		FcPattern* pattern = FcPatternCreate();
		if (!pattern)
			return nullptr;
		FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(request.family.c_str()));
		FcPatternAddDouble(pattern, FC_WEIGHT, FcWeightFromOpenTypeDouble(request.bold ? kOpenTypeBold : kOpenTypeRegular));
		FcPatternAddInteger(pattern, FC_SLANT, request.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
		FcPatternAddDouble(pattern, FC_PIXEL_SIZE, request.pixelSize);
		FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
		if (request.japanese) {
			// Japanese requests prefer faces that cover "ja"; the pattern keeps its own copy of
			// the set, so the set is destroyed right away.
			if (FcLangSet* languages = FcLangSetCreate()) {
				FcLangSetAdd(languages, reinterpret_cast<const FcChar8*>("ja"));
				FcPatternAddLangSet(pattern, FC_LANG, languages);
				FcLangSetDestroy(languages);
			}
		}
		// Configuration substitution and then default substitution fill in the values the match
		// compares; fontconfig expects both before FcFontMatch.
		FcConfigSubstitute(m_pConfig, pattern, FcMatchPattern);
		FcDefaultSubstitute(pattern);
		FcResult result = FcResultNoMatch;
		FcPattern* match = FcFontMatch(m_pConfig, pattern, &result);
		FcPatternDestroy(pattern);
		if (!match)
			return nullptr;
		// The match is destroyed only after Open, because the file and family strings that Open
		// reads point into it.
		std::unique_ptr<IFace> face = Open(match, request);
		FcPatternDestroy(match);
		return face;
	}

private:
	std::unique_ptr<IFace> Open(FcPattern* match, const SFaceRequest& request)
	{
		FcChar8* file = nullptr;
		int index = 0;
		// A file name is the only thing required; FC_INDEX stays 0 when the match lacks it.
		if (FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch || !file)
			return nullptr;
		FcPatternGetInteger(match, FC_INDEX, 0, &index);
		SFaceInfo info;
		// The face counts as substituted until one of the match's family names equals the request,
		// compared without case; the first name is the one reported. Asking for "arial" and
		// getting only "DejaVu Sans" leaves substituted set and the family "DejaVu Sans".
		info.substituted = true;
		FcChar8* family = nullptr;
		for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
			const char* name = reinterpret_cast<const char*>(family);
			if (i == 0)
				info.family = name;
			if (strcasecmp(name, request.family.c_str()) == 0)
				info.substituted = false;
		}
		// When the match lacks weight or slant, these defaults apply: regular and roman.
		double weight = FC_WEIGHT_REGULAR;
		int slant = FC_SLANT_ROMAN;
		FcPatternGetDouble(match, FC_WEIGHT, 0, &weight);
		FcPatternGetInteger(match, FC_SLANT, 0, &slant);
		// Bold is synthesised only when the matched face is lighter than demibold, and italic only
		// on a roman face; an italic or oblique match already counts as slanted.
		info.emboldened = request.bold && weight < FC_WEIGHT_DEMIBOLD;
		info.slanted = request.italic && slant == FC_SLANT_ROMAN;
		return OpenFaceFile(m_Library, reinterpret_cast<const char*>(file), index, request, std::move(info));
	}

	FT_Library m_Library = nullptr;
	FcConfig* m_pConfig = nullptr;
};

// Every request opens the first face of one file; bold and italic are
// synthesised on whatever it holds.
class CFileRasteriser final : public IRasteriser
{
public:
	explicit CFileRasteriser(std::string file) : m_File(std::move(file)) {}
	~CFileRasteriser() override
	{
		if (m_Library)
			FT_Done_FreeType(m_Library);
	}
	bool Start()
	{
		if (FT_Init_FreeType(&m_Library) == 0)
			return true;
		m_Library = nullptr;
		return false;
	}
	// A one-file rasteriser never searches folders, so adding one always fails.
	bool AddFontFolder(const std::string&) override { return false; }
	std::unique_ptr<IFace> OpenFace(const SFaceRequest& request) override
	{
		if (request.pixelSize < kMinPixelSize || request.pixelSize > kMaxPixelSize)
			return nullptr;
		SFaceInfo info;
		// Style is synthesised whenever it is asked for, whatever the file's own weight and slant.
		info.emboldened = request.bold;
		info.slanted = request.italic;
		return OpenFaceFile(m_Library, m_File.c_str(), 0, request, std::move(info));
	}

private:
	std::string m_File;
	FT_Library m_Library = nullptr;
};

}  // namespace

std::unique_ptr<IRasteriser> CreateFreeTypeFileRasteriser(const std::string& fontFile)
{
	// Start only initialises FreeType, so a missing font file shows up first in OpenFace; on
	// failure the rasteriser is destroyed here.
	auto rasteriser = std::make_unique<CFileRasteriser>(fontFile);
	if (!rasteriser->Start())
		return nullptr;
	return rasteriser;
}

std::unique_ptr<IRasteriser> CreateFreeTypeRasteriser()
{
	auto rasteriser = std::make_unique<CFreeTypeRasteriser>();
	if (!rasteriser->Start())
		return nullptr;
	return rasteriser;
}

void BlitGlyph(const SGlyphImage& image, uint32_t* pixels, int pitch, int x, int y, const SClip& clip, uint32_t colour)
{
	if (!image.bits || !pixels)
		return;
	// Nothing outside the clip is written, and nothing else bounds the writes, so the clip must
	// lie inside the pixel buffer.
	for (int row = 0; row < image.rows; ++row) {
		const int py = y + image.top + row;
		if (py < clip.top || py >= clip.bottom)
			continue;
		const uint8_t* bits = image.bits + static_cast<ptrdiff_t>(row) * image.pitch;
		uint32_t* out = pixels + static_cast<ptrdiff_t>(py) * pitch;
		for (int column = 0; column < image.width; ++column) {
			if (!(bits[column >> 3] & (0x80 >> (column & 7))))
				continue;
			// For example, a cell at x 1 with an image left of 1 puts column 0 at px 2.
			const int px = x + image.left + column;
			if (px >= clip.left && px < clip.right)
				out[px] = colour;
		}
	}
}

}  // namespace font
