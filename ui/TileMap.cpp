/*
 * Loads one 2D surface from an eight-line description file and answers tile lookups for it.
 * LoadFromFile either registers a TrueType font alone, or takes a rectangle in the shared font
 * texture. In that second case it copies the named picture there (CopyPicture), then reads the
 * named definitions file and scans the rectangle for magenta frames (ReadTileDefinitions).
 * SetTexture must come before LoadFromFile: without a texture, copying and scanning write no texel
 * and find no tile. GetTileDefinition serves tiles by index and falls back to the font renderer's
 * glyphs, and GetMaxTileHeight caches the tallest of both.
 */
#include "ui/TileMap.h"

#include "base/Assert.h"
#include "base/File.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/UniString.h"
#include "engine/gdb/GameRecords.h"
#include "platform/heapwarden/Heapwarden.h"
#include "render/device/DeviceCommon.h"
#include "render/device/DeviceResources.h"
#include "render/device/ImageHelper.h"
#include "ui/FontRenderer.h"
#include "ui/SurfaceManager.h"
#include "ui/UiLog.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

// Only a configured console font size in 9..29 replaces the size parsed from the descriptor; a
// size of 0 or 40 leaves it unchanged.
constexpr int kConsoleFontSizeMin = 9;
constexpr int kConsoleFontSizeMax = 29;
constexpr int kReadChunk = 512;

// The lines of a description file; false when a line is longer than
// kSurfaceLineChars. A line ends at CR, LF or CR LF.
bool ReadLines(base::IFileAccessor& accessor, char (&lines)[kSurfaceDescriptionLines][kSurfaceLineChars + 1])
{
	// Zeroing first leaves every line NUL-terminated, so a file shorter than eight lines yields
	// empty strings for the rest.
	memset(lines, 0, sizeof lines);
	int line = 0, length = 0;
	bool afterCR = false;
	char chunk[kReadChunk];
	while (line < kSurfaceDescriptionLines) {
		const int got = accessor.Read(chunk, kReadChunk);
		if (got <= 0)
			break;
		for (int i = 0; i < got && line < kSurfaceDescriptionLines; ++i) {
			const char c = chunk[i];
			if (c == '\n' && afterCR) {
				afterCR = false;
				continue;
			}
			afterCR = c == '\r';
			if (c == '\r' || c == '\n') {
				++line;
				length = 0;
				continue;
			}
			// A line may hold exactly kSurfaceLineChars characters, keeping the last slot as
			// terminator; one more refuses the whole file.
			if (length == kSurfaceLineChars)
				return false;
			lines[line][length++] = c;
		}
	}
	return true;
}

// "%d" of a line: 0 when it holds no number; clamped to the int range.
int ReadNumber(const char* line)
{
	char* end = nullptr;
	errno = 0;
	const long value = strtol(line, &end, 10);
	// A line without leading digits, such as an empty one, gives 0; "12abc" gives 12.
	if (end == line)
		return 0;
	return static_cast<int>(std::clamp<long>(value, INT_MIN, INT_MAX));
}

// Only the low 24 bits are compared, so a magenta texel counts as frame whatever its alpha.
bool IsFrame(uint32_t texel) { return (texel & 0xFFFFFF) == kFrameColour; }

// The font texture's first level, locked whole, as 32-bit texels.
class CLockedLevel
{
public:
	// With no texture or level, or texels not 32 bits wide with a pitch covering the width, Width
	// and Height report 0, so callers' loops run zero times.
	explicit CLockedLevel(IBrellTexture* texture)
	{
		m_pLevel = texture ? texture->GetSurfaceLevel(0) : nullptr;
		if (!m_pLevel)
			return;
		m_pLevel->LockRect(&m_Rect, nullptr, 0);
		if (!m_Rect.bits)
			return;
		m_bLocked = true;
		if (!m_Rect.format || m_Rect.format->bitsPerPixel != 32 || m_Rect.pitch < static_cast<int32_t>(4 * m_Rect.width))
			m_Rect.width = m_Rect.height = 0;  // nothing is read or written
	}
	~CLockedLevel()
	{
		if (m_bLocked)
			m_pLevel->UnlockRect();
		if (m_pLevel)
			m_pLevel->Release();
	}
	int Width() const { return static_cast<int>(m_Rect.width); }
	int Height() const { return static_cast<int>(m_Rect.height); }
	uint32_t* Row(int y) const
	{
		return reinterpret_cast<uint32_t*>(static_cast<char*>(m_Rect.bits) + static_cast<ptrdiff_t>(y) * m_Rect.pitch);
	}
	CLockedLevel(const CLockedLevel&) = delete;
	CLockedLevel& operator=(const CLockedLevel&) = delete;

private:
	IBrellSurface* m_pLevel = nullptr;
	SGfxRect m_Rect = {};
	bool m_bLocked = false;
};

}  // namespace

CTileMap::CTileMap(uint32_t code, CFontRendererInternal* renderer, ISurfaceFiles* files)
    : m_pFontRenderer(renderer), m_uCode(code), m_pFiles(files)
{
}

CTileMap::~CTileMap() = default;

// False for a null or empty line, without a renderer, or when the line is no font descriptor;
// LoadFromFile uses that last case to tell a TrueType-only file from a tile file.
bool CTileMap::AddFontFromLine(const char* line)
{
	if (!line || !line[0] || !m_pFontRenderer)
		return false;
	SFontDefinition definition;
	if (!definition.ParseFontDescriptor(line))
		return false;
	// The console's font may be sized by the configuration.
	if (const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig)) {
		const int size = config->ConsoleFontSize;
		// The configured name field may lack a terminator, so it is copied into a buffer one byte
		// longer before the string compare.
		char name[sizeof config->ConsoleFontName + 1] = {};
		memcpy(name, config->ConsoleFontName, sizeof config->ConsoleFontName);
		if (size >= kConsoleFontSizeMin && size <= kConsoleFontSizeMax && strcmp(definition.face, name) == 0)
			definition.size = size;
	}
	return m_pFontRenderer->AddFontDefinition(m_uCode, definition);
}

bool CTileMap::LoadFromFile(base::IFile* file)
{
	if (base::blGlobal.bNullDevice)
		return false;
	base::BrellAssert(file == nullptr, "NULL != pIFile");
	if (!file)
		return false;
	base::IFileAccessor* accessor = file->GetFileAccessor();
	base::BrellAssert(accessor == nullptr, "NULL != pIFileAccessor");
	if (!accessor)
		return false;
	if (!accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
		accessor->Release();
		return false;
	}
	char lines[kSurfaceDescriptionLines][kSurfaceLineChars + 1];
	const bool readable = ReadLines(*accessor, lines);
	accessor->Close();
	accessor->Release();
	const ui::SCodeText code(m_uCode);
	if (!readable) {
		// The warning goes out at most once per file name per interval.
		if (ui::AdmitMessage("surface", file->GetFileName()))
			logging.Log(base::LOG_WARN, "[gof] CTileMap::LoadFromFile -> Font: '%.4s': '%s' has a line longer than %d characters: refused",
			            code.text, file->GetFileName(), kSurfaceLineChars);
		return false;
	}

	if (AddFontFromLine(lines[0])) {
		m_canRenderFonts = true;
		logging.Log(base::LOG_INFO, "[gof] CTileMap::LoadFromFile -> Font: '%.4s' is truetype only!", code.text);
		if (lines[1][0])
			m_pFontRenderer->PrecacheCharacters(m_uCode, base::CUniString(lines[1]));
		return true;
	}

	const int left = ReadNumber(lines[2]), top = ReadNumber(lines[3]);
	const int width = ReadNumber(lines[4]), height = ReadNumber(lines[5]);
	m_canRenderFonts = AddFontFromLine(lines[6]);
	if (m_canRenderFonts && lines[7][0])
		m_pFontRenderer->PrecacheCharacters(m_uCode, base::CUniString(lines[7]));
	logging.Log(base::LOG_INFO,
	            "[gof] CTileMap::LoadFromFile -> Font: '%.4s', Definition: '%20s', Bitmap: '%20s', Left: %4d, Top: %4d, Width: %4d, Height: %4d\n",
	            code.text, lines[0], lines[1], left, top, width, height);
	// The glyph cache occupies the texture's top-left corner; a rectangle starting inside it is
	// reported but still used.
	if (left < kGlyphCacheWidth && top < kGlyphCacheHeight)
		base::BrellAssert(1, "NOTE: Font '%.4s' at position ( %d, %d ) Intersects font cache [ 0, 0, %d, %d ]!", code.text, left,
		                  top, kGlyphCacheWidth, kGlyphCacheHeight);
	m_Rect[0] = left;
	m_Rect[1] = top;
	// Sums are taken in 64 bits and clamped: left 2000000000 plus width 2000000000 gives INT_MAX
	// rather than a negative edge.
	m_Rect[2] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{left} + width, INT_MIN, INT_MAX));
	m_Rect[3] = static_cast<int32_t>(std::clamp<int64_t>(int64_t{top} + height, INT_MIN, INT_MAX));

	ISurfaceFiles* files = m_pFiles;
	// The picture is copied before the definitions are read because the tile scan reads the frames
	// the picture has just written into the texture.
	base::IFile* picture = files && lines[1][0] ? files->Open(kTexturesGroup, lines[1]) : nullptr;
	base::BrellAssert(!picture && !m_canRenderFonts, "NULL != pIFile || m_canRenderFonts");
	if (picture)
		CopyPicture(picture);
	base::IFile* definitions = files && lines[0][0] ? files->Open(kFontDefsGroup, lines[0]) : nullptr;
	base::BrellAssert(!definitions && !m_canRenderFonts, "NULL != pIFile || m_canRenderFonts");
	if (definitions)
		ReadTileDefinitions(definitions);
	// Clearing the cache makes GetMaxTileHeight count the new tiles.
	m_iMaxTileHeight = 0;
	return true;
}

void CTileMap::CopyPicture(base::IFile* picture)
{
	void* out = nullptr;
	base::InstanceMill.BComQueryInterface(base::IID_IMAGEHELPER, &out, "CTileMap");
	// Any interface that is not an ImageHelper is released and nothing is copied.
	auto* helper = out ? dynamic_cast<ImageHelper*>(static_cast<base::IBComInterface*>(out)) : nullptr;
	if (!helper) {
		if (out)
			static_cast<base::IBComInterface*>(out)->Release();
		return;
	}
	SGfxRect image = {};
	image.format = &FormatRecord(TF_ARGB8888);
	const int result = helper->LoadImageToRect(picture, &image);
	helper->Release();
	// Only a rectangle the helper filled is copied: on the null device it
	// answers without touching it.
	if (result && image.bits && image.width && image.height && image.pitch >= static_cast<int32_t>(4 * image.width)) {
		CLockedLevel level(m_pTexture);
		const int left = m_Rect[0], top = m_Rect[1];
		// Only the part of the image inside the texture is copied. Example: left -10 on a 100-wide
		// image gives x0 10 and x1 100, texture columns 0 to 89; left 1000 in the 1024-wide
		// texture gives x1 24.
		const int x0 = std::max(0, -left), y0 = std::max(0, -top);
		const int x1 = static_cast<int>(std::min<int64_t>(image.width, int64_t{level.Width()} - left));
		const int y1 = static_cast<int>(std::min<int64_t>(image.height, int64_t{level.Height()} - top));
		for (int y = y0; y < y1 && x0 < x1; ++y)
			memcpy(level.Row(top + y) + left + x0,
			       static_cast<const char*>(image.bits) + static_cast<ptrdiff_t>(y) * image.pitch + 4 * x0,
			       static_cast<size_t>(x1 - x0) * 4);
		// The rectangle now takes the picture's real size instead of the described width and
		// height.
		m_Rect[2] = static_cast<int32_t>(std::min<int64_t>(int64_t{left} + image.width, INT_MAX));
		m_Rect[3] = static_cast<int32_t>(std::min<int64_t>(int64_t{top} + image.height, INT_MAX));
	}
	if (image.bits)
		memory::MemMemory.Free(image.bits);
}

void CTileMap::ReadTileDefinitions(base::IFile* definitions)
{
	// Up to kSurfaceDefinitionBytes raw bytes are kept; a shorter or unreadable file leaves the
	// rest zero, and the scan runs either way.
	memset(m_Definition, 0, sizeof m_Definition);
	if (base::IFileAccessor* accessor = definitions->GetFileAccessor()) {
		if (accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
			int got = 0;
			while (got < kSurfaceDefinitionBytes) {
				const int n = accessor->Read(m_Definition + got, kSurfaceDefinitionBytes - got);
				if (n <= 0)
					break;
				got += n;
			}
			accessor->Close();
		}
		accessor->Release();
	}

	CLockedLevel level(m_pTexture);
	// Clearing first makes a reload replace the tiles instead of appending.
	m_Tiles.Clear();
	// The scan and the frame removal stay inside the texture.
	const int left = std::max(0, m_Rect[0]), top = std::max(0, m_Rect[1]);
	const int right = std::min(level.Width(), m_Rect[2]), bottom = std::min(level.Height(), m_Rect[3]);
	for (int y = top; y < bottom - 1; ++y) {
		const uint32_t* row = level.Row(y);
		const uint32_t* below = level.Row(y + 1);
		for (int x = left; x < right - 1; ++x) {
			// A tile's top-left frame corner: frame at (x,y), (x+1,y) and (x,y+1), with a
			// non-frame texel at (x+1,y+1). Tiles are numbered in the order these corners are met,
			// row by row, left to right.
			if (!IsFrame(row[x]) || !IsFrame(row[x + 1]) || !IsFrame(below[x]) || IsFrame(below[x + 1]))
				continue;
			// The right frame is the first frame texel along the first interior row, the bottom
			// frame the first down the first interior column; a tile not closed inside the
			// rectangle is skipped.
			int frameColumn = x + 1;
			while (frameColumn < right && !IsFrame(below[frameColumn]))
				++frameColumn;
			int frameRow = y + 1;
			while (frameRow < bottom && !IsFrame(level.Row(frameRow)[x + 1]))
				++frameRow;
			if (frameColumn >= right || frameRow >= bottom)
				continue;
			STileDefinition tile;
			// Example: frame columns 10 and 19 and rows 20 and 31 give left 11, right 18, width 7,
			// top 21, bottom 30, height 9 and u0 11/1024.
			tile.left = x + 1;
			tile.top = y + 1;
			tile.right = frameColumn - 1;
			tile.bottom = frameRow - 1;
			tile.width = tile.right - tile.left;
			tile.height = tile.bottom - tile.top;
			tile.u0 = static_cast<float>(tile.left) / kFontTextureWidth;
			tile.u1 = static_cast<float>(tile.right) / kFontTextureWidth;
			tile.v0 = static_cast<float>(tile.top) / kFontTextureHeight;
			tile.v1 = static_cast<float>(tile.bottom) / kFontTextureHeight;
			m_Tiles.Add(tile);
		}
	}
	// Frames are recoloured only after the whole scan, which needs them, and only inside the
	// clipped rectangle.
	for (int y = top; y < bottom; ++y) {
		uint32_t* row = level.Row(y);
		for (int x = left; x < right; ++x)
			if (IsFrame(row[x]))
				row[x] = kFrameReplacement;
	}
}

const STileDefinition* CTileMap::GetTileDefinition(int code)
{
	// Tile indices come first: with 40 tiles, code 5 is tile 5 and code 65 is the font's glyph for
	// character 65. Codes above 0xFFFF get no glyph.
	if (code < 0)
		return nullptr;
	if (static_cast<uint32_t>(code) < m_Tiles.GetSize())
		return &m_Tiles[static_cast<uint32_t>(code)];
	if (!m_canRenderFonts || !m_pFontRenderer || code > 0xFFFF)
		return nullptr;
	return m_pFontRenderer->GetGlyph(m_uCode, static_cast<uint16_t>(code));
}

bool CTileMap::GetFontDef(int code, const STileDefinition** out)
{
	// The tile is written through out when given; the returned flag is false on every path.
	if (out)
		*out = GetTileDefinition(code);
	return false;
}

int CTileMap::GetMaxTileHeight()
{
	// 0 marks the cache empty, so a surface without tiles or font height recomputes on every call.
	if (m_iMaxTileHeight != 0)
		return m_iMaxTileHeight;
	int tallest = 0;
	for (const STileDefinition& tile : m_Tiles)
		tallest = std::max(tallest, static_cast<int>(tile.height));
	if (m_canRenderFonts && m_pFontRenderer)
		tallest = std::max(tallest, m_pFontRenderer->GetFontHeight(m_uCode));
	m_iMaxTileHeight = tallest;
	return tallest;
}
