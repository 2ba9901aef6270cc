// The frame of tiles drawn around a window: 3 tiles (caps and a stretched
// middle), 8 (corners and edges) or 10 (8 with a header centre piece), read
// from the window's "frame" attribute and resolved in the surface selected
// at the time. A frame that lists another number of tiles, or a tile its
// surface lacks, is invalid: it draws nothing and takes no room. A plain
// value: copying copies every field. Main thread only.
#pragma once

#include "base/XMLParser.h"
#include "ui/2DGeometry.h"
#include "ui/TileDefinition.h"

#include <cstdint>

namespace O2DS {

class I2DDC;

constexpr int kMaxFrameTiles = 10;
constexpr int kMaxFrameTileNumber = 65535;

class CWindowFrame
{
public:
	CWindowFrame();

	// Reads "frame" (the text is not used); true when the frame is valid.
	bool InitFromXML(const char* text, const base::TXMLAttributes* attributes, I2DDC* dc);
	void Render(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const;
	int Width() const;
	int Height() const;
	void AdjustWindowRect(C2DRect& rect) const;
	void GetFrameRect(C2DRect& rect) const;
	bool Visible() const { return m_bValid; }
	void CanRender(bool visible) { m_bVisible = visible; }

	int GetTileCount() const { return m_iCount; }
	int GetTileIndex(int i) const { return i >= 0 && i < kMaxFrameTiles ? m_Indexes[i] : -1; }

private:
	void prepare(I2DDC* dc);
	void renderSimple(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const;
	void renderDefault(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const;
	void renderHeader(const C2DRect& rect, uint32_t surface, uint32_t colour, I2DDC* dc) const;
	// The top-right corner at (x, y), the right edge below it and the
	// bottom-right corner; the y of that corner.
	int renderRightSide(int x, int y, int height, uint32_t surface, uint32_t colour, I2DDC* dc) const;
	// Tile i's width and height (0 without its record).
	int W(int i) const { return m_Tiles[i] ? m_Tiles[i]->width : 0; }
	int H(int i) const { return m_Tiles[i] ? m_Tiles[i]->height : 0; }
	// Whether records 0, 2 and 4 of a frame of 8 or 10 tiles exist.
	bool HasCorners() const;

	int32_t m_iCount = 0;
	int32_t m_Indexes[kMaxFrameTiles];
	const STileDefinition* m_Tiles[kMaxFrameTiles];
	bool m_bValid = false;
	bool m_bVisible = true;
};

}  // namespace O2DS
