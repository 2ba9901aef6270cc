// The terrain cache: keeps the pieces of terrain data that the terrain
// generator made, so that the terrain service need not make them again.
//
// One set-associative cache per resolution level, addressed directly by the
// piece's position: the lines of a level form a 2^b x 2^b grid that repeats
// across the map. A full line evicts its oldest insertion; a per-element hit
// count orders each line from time to time. The cache owns every piece
// handed to it, also one that it refuses. Everything is allocated by
// Initialize; adding and looking up allocate nothing. Main thread only.
#pragma once

#include "base/Com.h"
#include "terrain/tem/TerrainData.h"

#include <cstdint>

namespace tem {

constexpr uint32_t kCacheMaxLevel = 6;
constexpr uint32_t kCachePieceCells = 16;  // a piece is 16 x 16 cells of its level

class CTerrainCache : public base::IBCom
{
public:
	// One per configured level, from the lowest.
	struct SSettingsPair
	{
		uint32_t elementsPerLine;
		uint32_t bitsPerAxis;
	};

	struct SElement
	{
		uint32_t hitCount;  // stops at 0xFFFFFFFF
		uint32_t stamp;     // insertion order
		uint32_t x;         // the piece's upper left corner
		uint32_t y;
		teg::ITerrainInfo* pTerrainInfo;
	};

	CTerrainCache() = default;
	~CTerrainCache() override;

	// Stores a piece at its upper left corner; a piece that fails a check is
	// released.
	virtual void AddTerrainInfo(uint32_t x, uint32_t y, uint32_t level, teg::ITerrainInfo* info);
	// Releases every piece and prints the statistics when there were
	// requests; the statistics counters stay.
	virtual void Clear();
	// Every cached piece drops its data of the type; the pieces stay.
	virtual void flushTerrainDataType(unsigned char type);
	virtual uint32_t getNumberOfBytesUsed() const;
	// The element of a piece at (x, y) of a level, or null; counts a hit or a
	// miss.
	virtual SElement* FindElement(uint32_t x, uint32_t y, uint32_t level);
	virtual teg::ITerrainInfo* FindTerrainInfo(uint32_t x, uint32_t y, uint32_t level);
	virtual void Initialize(const SSettingsPair* settings, uint32_t minLevel, uint32_t maxLevel);
	// Forgets the data of a rectangle: of every type without a set, else of
	// the set's types; a piece left with no type goes.
	virtual void Invalidate(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t minLevel, uint32_t maxLevel,
	                        const teg::ITerrainDataTypeSet* types);

	uint32_t GetMisses() const { return m_uMisses; }
	uint32_t GetHits() const { return m_uHits; }
	uint32_t GetFirstAdds() const { return m_uFirstAdds; }
	uint32_t GetReuses() const { return m_uReuses; }
	uint32_t GetRemovals() const { return m_uRemovals; }

private:
	struct SLine
	{
		uint8_t accessCounter;
		uint32_t count;
		SElement* elements;
		bool resort;
	};
	struct SLevelSettings
	{
		uint32_t elementsPerLine;
		uint32_t bitsPerAxis;
		uint32_t lineCount;
		uint32_t lineMask;
		uint32_t shift;
		uint32_t alignMask;
	};
	struct SLevel
	{
		SLine* lines;
		SElement* elements;  // lineCount x elementsPerLine, shared by the lines
	};

	void FreeAll();
	bool LevelInRange(uint32_t level) const;
	static uint32_t LineIndex(const SLevelSettings& settings, uint32_t x, uint32_t y);
	SElement* Lookup(uint32_t x, uint32_t y, uint32_t level, bool needPiece);
	// Counts an access of the line and re-sorts it when its counter wraps.
	void Touch(SLine& line);
	static void Resort(SLine& line);
	SElement* FreeElement(uint32_t level, uint32_t lineIndex);
	void RemoveElement(SLine& line, uint32_t index);
	void PrintStatistics() const;

	uint32_t m_uMinLevel = 0;
	uint32_t m_uMaxLevel = 0;
	uint32_t m_uLevels = 0;
	uint32_t m_uMisses = 0;
	uint32_t m_uHits = 0;
	uint32_t m_uStamp = 0;
	uint32_t m_uFirstAdds = 0;
	uint32_t m_uReuses = 0;
	uint32_t m_uRemovals = 0;
	SLevel* m_pLevels = nullptr;
	SLevelSettings* m_pSettings = nullptr;
};

}  // namespace tem
