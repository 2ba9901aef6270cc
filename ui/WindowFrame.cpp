/*
 * Reads a frame's tile numbers from the "frame" attribute, looks each one up as a tile record in
 * the device context, and draws the frame by laying those tiles around a rectangle. InitFromXML
 * resets everything, reads the backslash-separated numbers and accepts only counts of 3, 8 or 10;
 * prepare then resolves the records. The frame becomes valid only when every record resolves.
 * Render chooses a layout by tile count. All sizes come from the records through W and H, which
 * give 0 for a missing record.
 */
#include "ui/WindowFrame.h"

#include "base/StringTokenizer.h"
#include "ui/2DDC.h"

#include <cerrno>
#include <cstdlib>

namespace O2DS {

namespace {

constexpr int kSimpleTiles = 3;
constexpr int kDefaultTiles = 8;
constexpr int kHeaderTiles = 10;

// A token that is entirely a decimal number of 0..kMaxFrameTileNumber.
bool ReadTileNumber(const base::CString& token, int32_t& out)
{
	const char* text = token.c_str();
	if (!text[0])
		return false;
	char* end = nullptr;
	// Cleared first so that an ERANGE seen below can only come from this strtol call.
	errno = 0;
	const long value = strtol(text, &end, 10);
	if (*end || end == text || errno == ERANGE || value < 0 || value > kMaxFrameTileNumber || text[0] == ' ')
		return false;
	out = static_cast<int32_t>(value);
	return true;
}

// Turns position and size into edges: Piece(10, 20, 5, 8) is {10, 20, 15, 28}.
C2DRect Piece(int x, int y, int width, int height) { return {x, y, x + width, y + height}; }

}  // namespace

CWindowFrame::CWindowFrame()
{
	for (int i = 0; i < kMaxFrameTiles; ++i) {
		m_Indexes[i] = -1;
		m_Tiles[i] = nullptr;
	}
}

bool CWindowFrame::InitFromXML(const char*, const base::TXMLAttributes* attributes, I2DDC* dc)
{
	// Everything is reset so that a failed reread leaves an invalid frame that holds no records
	// from the previous read.
	m_bValid = false;
	m_iCount = 0;
	for (int i = 0; i < kMaxFrameTiles; ++i) {
		m_Indexes[i] = -1;
		m_Tiles[i] = nullptr;
	}
	base::CString value;
	if (!attributes || !base::CStdXMLParser::GetStringParam2(*attributes, "frame", value))
		return false;
	base::CStringTokenizer tokens(value.c_str(), "\\");
	// Reading stops at the first token that is not a tile number and keeps the count so far.
	// "1\x\3" stops after 1, giving a count of 1, which is invalid. Tokens past the tenth are
	// ignored.
	while (m_iCount < kMaxFrameTiles && tokens.hasMoreTokens()) {
		int32_t number = 0;
		if (!ReadTileNumber(tokens.nextToken(), number))
			break;
		m_Indexes[m_iCount++] = number;
	}
	if (m_iCount != kSimpleTiles && m_iCount != kDefaultTiles && m_iCount != kHeaderTiles) {
		m_iCount = 0;
		return false;
	}
	prepare(dc);
	return m_bValid;
}

void CWindowFrame::prepare(I2DDC* dc)
{
	// InitFromXML has just cleared the records, so this lookup runs. With a null dc the frame
	// stays invalid.
	if (m_Tiles[0] || !dc)
		return;
	bool complete = true;
	for (int i = 0; i < m_iCount; ++i) {
		m_Tiles[i] = dc->GetTileDefinition(m_Indexes[i]);
		complete = complete && m_Tiles[i];
	}
	// A single missing record clears every record and the count, so the frame draws nothing and
	// Width, Height and HasCorners give 0 or false.
	if (!complete) {
		for (const STileDefinition*& tile : m_Tiles)
			tile = nullptr;
		m_iCount = 0;
	}
	m_bValid = complete && m_iCount > 0;
}

void CWindowFrame::Render(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const
{
	if (!m_bValid || !m_bVisible || !dc)
		return;
	if (m_iCount == kSimpleTiles)
		renderSimple(rect, surface, colour, dc);
	else if (m_iCount == kDefaultTiles)
		renderDefault(rect, surface, colour, dc);
	else if (m_iCount == kHeaderTiles)
		renderHeader(rect, surface, colour, dc);
}

void CWindowFrame::renderSimple(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const
{
	// One full-height row: left cap, stretched middle, right cap. For a width of 100 with 8-pixel
	// caps, the middle is 84 wide, starting 8 pixels in, and the right cap starts at 92.
	const int height = rect.Height();
	const int middle = rect.Width() - W(2) - W(0);
	int x = rect.left;
	dc->DrawTile(Piece(x, rect.top, W(0), height), surface, colour, m_Indexes[0], false);
	x += W(0);
	dc->DrawTile(Piece(x, rect.top, middle, height), surface, colour, m_Indexes[1], false);
	x += middle;
	dc->DrawTile(Piece(x, rect.top, W(2), height), surface, colour, m_Indexes[2], false);
}

void CWindowFrame::renderDefault(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const
{
	// Drawn clockwise from the top-left. For a 100x60 rectangle at (0, 0) with 8x8 corners: the
	// top edge is 84 wide at x 8, the right side ends at y 52, the bottom edge starts at x 8, the
	// bottom-left corner sits at (0, 52), and the left edge climbs to y 8 with a height of 44.
	const int width = rect.Width(), height = rect.Height();
	int x = rect.left, y = rect.top;
	dc->DrawTile(Piece(x, y, W(0), H(0)), surface, colour, m_Indexes[0], false);
	x += W(0);
	const int top = width - W(2) - W(0);
	dc->DrawTile(Piece(x, y, top, H(1)), surface, colour, m_Indexes[1], false);
	x += top;
	y = renderRightSide(x, y, height, surface, colour, dc);
	const int bottom = width - W(6) - W(4);
	x -= bottom;
	dc->DrawTile(Piece(x, y, bottom, H(5)), surface, colour, m_Indexes[5], false);
	x -= W(6);
	dc->DrawTile(Piece(x, y, W(6), H(6)), surface, colour, m_Indexes[6], false);
	const int left = height - H(6) - H(0);
	y -= left;
	dc->DrawTile(Piece(x, y, W(7), left), surface, colour, m_Indexes[7], false);
}

void CWindowFrame::renderHeader(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const
{
	const int width = rect.Width(), height = rect.Height();
	// The top row holds corner 0, filler 8, centre piece 1, filler 9 and the right side; the two
	// fillers share what is left. Width 101 with corners of 8 and a centre of 20 leaves 65, split
	// as 33 on the left (which takes the odd pixel) and 32 on the right.
	const int rest = width - W(2) - W(1) - W(0);
	const int leftPart = (rest + 1) / 2, rightPart = rest / 2;
	int x = rect.left, y = rect.top;
	dc->DrawTile(Piece(x, y, W(0), H(0)), surface, colour, m_Indexes[0], false);
	x += W(0);
	dc->DrawTile(Piece(x, y, leftPart, H(8)), surface, colour, m_Indexes[8], false);
	x += leftPart;
	dc->DrawTile(Piece(x, y, W(1), H(1)), surface, colour, m_Indexes[1], false);
	x += W(1);
	dc->DrawTile(Piece(x, y, rightPart, H(9)), surface, colour, m_Indexes[9], false);
	x += rightPart;
	y = renderRightSide(x, y, height, surface, colour, dc);
	dc->DrawTile(Piece(rect.left + W(6), y, width - W(4) - W(6), H(5)), surface, colour, m_Indexes[5], false);
	dc->DrawTile(Piece(rect.left, y, W(6), H(6)), surface, colour, m_Indexes[6], false);
	dc->DrawTile(Piece(rect.left, rect.top + H(0), W(7), height - H(6) - H(0)), surface, colour, m_Indexes[7], false);
}

int CWindowFrame::renderRightSide(int x, int y, int height, uint32_t surface, uint32_t colour, I2DDC* dc) const
{
	dc->DrawTile(Piece(x, y, W(2), H(2)), surface, colour, m_Indexes[2], false);
	y += H(2);
	// The edge fills the height between the two right corners: a height of 60 with 8-pixel corners
	// gives 44, and the method returns top + 52.
	const int right = height - H(4) - H(2);
	dc->DrawTile(Piece(x, y, W(3), right), surface, colour, m_Indexes[3], false);
	y += right;
	dc->DrawTile(Piece(x, y, W(4), H(4)), surface, colour, m_Indexes[4], false);
	return y;
}

bool CWindowFrame::HasCorners() const
{
	// A valid 3-tile frame never counts, so AdjustWindowRect and GetFrameRect treat it as having
	// no border.
	return m_bValid && (m_iCount == kDefaultTiles || m_iCount == kHeaderTiles) && m_Tiles[0] && m_Tiles[2] && m_Tiles[4];
}

int CWindowFrame::Width() const { return m_Tiles[0] && m_Tiles[2] ? W(0) + W(2) : 0; }

int CWindowFrame::Height() const
{
	// A 3-tile frame is a single row, so tile 0's height is its whole height. Other frames add the
	// top-left and bottom-left corner heights.
	if (m_iCount == kSimpleTiles)
		return m_Tiles[0] ? H(0) : 0;
	return m_Tiles[0] && m_Tiles[6] ? H(6) + H(0) : 0;
}

void CWindowFrame::AdjustWindowRect(C2DRect& rect) const
{
	if (!HasCorners())
		return;
	// Insets by the top-left tile at the left and top and by the bottom-right tile at the right
	// and bottom: {0, 0, 100, 60} with 8x8 corners becomes {8, 8, 92, 52}.
	rect.left += W(0);
	rect.top += H(0);
	rect.right -= W(4);
	rect.bottom -= H(4);
}

void CWindowFrame::GetFrameRect(C2DRect& rect) const
{
	// The total insets, expressed as a rectangle at the origin: 8x8 corners give {0, 0, 16, 16}.
	rect = HasCorners() ? C2DRect{0, 0, W(0) + W(4), H(0) + H(4)} : C2DRect{};
}

}  // namespace O2DS
