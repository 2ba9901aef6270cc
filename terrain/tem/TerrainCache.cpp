/*
 * Caches terrain pieces per resolution level between a minimum and a maximum, one square piece of
 * 2^(12 + level) coordinate units per element. Each level is a set-associative table of 4^bits
 * lines. A piece's line is chosen by the bits of its x and y just above the piece size, and each
 * line is a slice of one shared element array with room for elementsPerLine pieces. AddTerrainInfo
 * checks a piece and puts it in a free slot or in place of the line's oldest insertion; Lookup
 * scans the line, counting hits per element, and a changed line is reordered by hit count when its
 * access counter wraps. The cache holds one reference per stored piece and releases it on
 * eviction, removal, Clear and FreeAll.
 */
#include "terrain/tem/TerrainCache.h"

#include "base/Assert.h"
#include "base/Logging.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tem {

namespace {

// A level-l piece is 2^(12 + l) units wide and its cells are 2^(8 + l) units wide, so a level-2
// piece spans 0x4000 units in 16 cells of 0x400.
constexpr uint32_t kShiftOfLevel0 = 12;     // a level-0 piece is 2^12 coordinate units wide
constexpr uint32_t kCellShiftOfLevel0 = 8;  // ... of 16 cells of 2^8 units
// Two axes of 15 bits give at most 2^30 lines per level, and kMaxElementSlots caps the element
// slots of one level at 2^26.
constexpr uint32_t kMaxBitsPerAxis = 15;    // keeps the line count in 32 bits
constexpr uint64_t kMaxElementSlots = uint64_t(1) << 26;
// Hit counts stop at this value instead of wrapping to 0, which would send a busy piece to the end
// of its line.
constexpr uint32_t kHitCountLimit = 0xFFFFFFFFu;

// The byte estimate of getNumberOfBytesUsed, in the record sizes the
// statistics have always used.
constexpr uint32_t kBytesCache = 52;
constexpr uint32_t kBytesPerLevel = 28;
constexpr uint32_t kBytesPerLine = 16;
constexpr uint32_t kBytesPerElementSlot = 24;

// A piece with no type set, or with an empty one, counts as holding no data; Invalidate drops such
// pieces.
bool HoldsNoData(const teg::ITerrainInfo* info)
{
	const teg::ITerrainDataTypeSet* types = info->GetDataTypes();
	return !types || types->GetCount() == 0;
}

}  // namespace

CTerrainCache::~CTerrainCache() { FreeAll(); }

void CTerrainCache::FreeAll()
{
	// Each stored piece gives back the cache's reference before the arrays are freed; the loop is
	// bounded by m_uLevels, which is 0 without a completed Initialize.
	for (uint32_t level = 0; m_pLevels && level < m_uLevels; ++level) {
		const SLevelSettings& settings = m_pSettings[level];
		SLevel& cache = m_pLevels[level];
		for (uint32_t i = 0; cache.lines && i < settings.lineCount; ++i)
			for (uint32_t e = 0; e < cache.lines[i].count; ++e)
				if (teg::ITerrainInfo* info = cache.lines[i].elements[e].pTerrainInfo)
					info->Release();
		delete[] cache.lines;
		delete[] cache.elements;
	}
	// With m_pSettings null, lookups answer null and adds release their piece at once.
	delete[] m_pLevels;
	delete[] m_pSettings;
	m_pLevels = nullptr;
	m_pSettings = nullptr;
	m_uLevels = 0;
}

void CTerrainCache::Initialize(const SSettingsPair* settings, uint32_t minLevel, uint32_t maxLevel)
{
	bool valid = true;
	if (!settings) {
		base::BrellAssert(1, "pSettings must not be 0.");
		valid = false;
	}
	if (minLevel > kCacheMaxLevel) {
		base::BrellAssert(1, "The minResolutionLevel (%u) must be in [%u..%u].", minLevel, 0u, kCacheMaxLevel);
		valid = false;
	}
	if (maxLevel > kCacheMaxLevel) {
		base::BrellAssert(1, "The maxResolutionLevel (%u) must be in [%u..%u].", maxLevel, 0u, kCacheMaxLevel);
		valid = false;
	}
	if (minLevel > maxLevel) {
		base::BrellAssert(1, "minResolutionLevel must not be greater than maxResolutionLevel.");
		valid = false;
	}
	// A configuration that cannot be built leaves the cache as it was.
	if (!valid)
		return;

	// A valid configuration replaces the old one completely: all cached pieces are released and
	// the statistics restart.
	FreeAll();
	m_uMinLevel = minLevel;
	m_uMaxLevel = maxLevel;
	m_uMisses = m_uHits = m_uStamp = m_uFirstAdds = m_uReuses = m_uRemovals = 0;
	// settings holds one entry per level starting at minLevel: minLevel 2 and maxLevel 4 give 3
	// levels, with settings[0] describing level 2 at shift 14.
	const uint32_t levels = maxLevel - minLevel + 1;
	m_pSettings = new (std::nothrow) SLevelSettings[levels]();
	m_pLevels = new (std::nothrow) SLevel[levels]();
	if (!m_pSettings || !m_pLevels) {
		base::BrellAssert(1, "Allocation failed.");
		FreeAll();
		return;
	}
	// Set only after both arrays exist, since FreeAll uses it to bound its loop.
	m_uLevels = levels;
	for (uint32_t i = 0; i < levels; ++i) {
		const uint32_t level = minLevel + i;
		const uint32_t shift = level + kShiftOfLevel0;
		const uint32_t bits = settings[i].bitsPerAxis;
		// The line mask covers bits shift to shift + bits - 1, which must stay inside 32 bits; for
		// example, level 16 at shift 28 allows at most 4 bits per axis.
		if (bits > kMaxBitsPerAxis || shift + bits > 32) {
			base::BrellAssert(1, "CTerrainCache::Initialize(): %u bits per axis do not fit resolution level %u.", bits,
			                level);
			continue;  // the level stays without lines: it caches nothing
		}
		// Lines cover both axes: 3 bits per axis give 8 x 8 = 64 lines, and 64 lines of 4 elements
		// need 256 slots.
		const uint32_t lineCount = 1u << (2 * bits);
		const uint64_t slots = uint64_t(lineCount) * settings[i].elementsPerLine;
		SLevel& cache = m_pLevels[i];
		cache.lines = new (std::nothrow) SLine[lineCount]();
		// With zero elements per line, no element array is made and the lines' element pointers
		// stay null.
		cache.elements = slots && slots <= kMaxElementSlots ? new (std::nothrow) SElement[slots]() : nullptr;
		if (!cache.lines || (slots && !cache.elements)) {
			base::BrellAssert(1, "Allocation failed.");
			delete[] cache.lines;
			delete[] cache.elements;
			// A level whose arrays could not be made is left with no lines and zeroed settings, so
			// every lookup on it counts as a miss.
			cache = SLevel{};
			continue;
		}
		for (uint32_t line = 0; line < lineCount; ++line)
			cache.lines[line].elements = cache.elements ? cache.elements + uint64_t(line) * settings[i].elementsPerLine
			                                            : nullptr;
		SLevelSettings& s = m_pSettings[i];
		s.elementsPerLine = settings[i].elementsPerLine;
		s.bitsPerAxis = bits;
		s.lineCount = lineCount;
		s.shift = shift;
		// With 3 bits and shift 14, lineMask is 7 << 14 = 0x1C000 and selects the line, while
		// alignMask is 0x3FFF and must be clear in a piece's corner.
		s.lineMask = bits ? static_cast<uint32_t>(((uint64_t(1) << bits) - 1) << shift) : 0;
		s.alignMask = (1u << shift) - 1;
	}
}

bool CTerrainCache::LevelInRange(uint32_t level) const
{
	// Also false before any completed Initialize, while m_pSettings is null.
	return m_pSettings && level >= m_uMinLevel && level <= m_uMaxLevel;
}

uint32_t CTerrainCache::LineIndex(const SLevelSettings& s, uint32_t x, uint32_t y)
{
	// Builds a row-major index from the line bits of y and x. With 3 bits and shift 14, x 0x2C000
	// gives column 3 and y 0x44000 gives row 1, so the index is 1 << 3 | 3 = 11; pieces 8 apart on
	// an axis share a line.
	return ((y & s.lineMask) >> s.shift) << s.bitsPerAxis | (x & s.lineMask) >> s.shift;
}

void CTerrainCache::Touch(SLine& line)
{
	// Sorting costs a full pass over the line, so it runs only when the access counter wraps to 0
	// and an element was added or removed since the last sort.
	if (++line.accessCounter == 0 && line.resort)
		Resort(line);
}

void CTerrainCache::Resort(SLine& line)
{
	if (line.count < 2)
		return;
	// Swaps higher hit counts forward so Lookup meets the most-used pieces first; elements with
	// equal counts may change order.
	for (uint32_t i = 0; i < line.count; ++i)
		for (uint32_t j = i + 1; j < line.count; ++j)
			if (line.elements[j].hitCount > line.elements[i].hitCount)
				std::swap(line.elements[i], line.elements[j]);
	line.resort = false;
}

CTerrainCache::SElement* CTerrainCache::Lookup(uint32_t x, uint32_t y, uint32_t level, bool needPiece)
{
	if (!m_pSettings)
		return nullptr;
	if (!LevelInRange(level)) {
		base::BrellAssert(1, "The resolution level (%u) is out of bounds ([%u..%u]).", level, m_uMinLevel, m_uMaxLevel);
		return nullptr;
	}
	const SLevelSettings& s = m_pSettings[level - m_uMinLevel];
	// A misaligned corner is reported but still looked up; it matches nothing stored through
	// AddTerrainInfo, which refuses such corners.
	base::BrellAssert((x & s.alignMask) != 0, "The x coordinate (%X) is not aligned and should have a value of %X.", x,
	                x & ~s.alignMask);
	base::BrellAssert((y & s.alignMask) != 0, "The y coordinate (%X) is not aligned and should have a value of %X.", y,
	                y & ~s.alignMask);
	if (!m_pLevels[level - m_uMinLevel].lines) {
		++m_uMisses;
		return nullptr;
	}
	SLine& line = m_pLevels[level - m_uMinLevel].lines[LineIndex(s, x, y)];
	Touch(line);
	for (uint32_t i = 0; i < line.count; ++i) {
		SElement& element = line.elements[i];
		// With needPiece, an entry without a piece is skipped and the scan goes on; without it,
		// the first coordinate match ends the scan and counts as a hit only when it holds a piece.
		if (element.x != x || element.y != y || (needPiece && !element.pTerrainInfo))
			continue;
		if (element.hitCount != kHitCountLimit)
			++element.hitCount;
		if (!element.pTerrainInfo) {
			++m_uMisses;
			return nullptr;
		}
		++m_uHits;
		return &element;
	}
	++m_uMisses;
	return nullptr;
}

CTerrainCache::SElement* CTerrainCache::FindElement(uint32_t x, uint32_t y, uint32_t level)
{
	// Both finders share Lookup and its statistics: FindElement skips entries without a piece,
	// while FindTerrainInfo takes the first entry at (x, y).
	return Lookup(x, y, level, true);
}

teg::ITerrainInfo* CTerrainCache::FindTerrainInfo(uint32_t x, uint32_t y, uint32_t level)
{
	SElement* element = Lookup(x, y, level, false);
	return element ? element->pTerrainInfo : nullptr;
}

void CTerrainCache::AddTerrainInfo(uint32_t x, uint32_t y, uint32_t level, teg::ITerrainInfo* info)
{
	// The cache takes over the caller's reference, so past this check every rejected piece is
	// released here.
	if (!info) {
		base::BrellAssert(1, "pTerrainInfo must not be 0.");
		return;
	}
	if (!m_pSettings) {
		info->Release();
		return;
	}
	// All checks run before the piece is rejected, so each of its faults is reported.
	bool valid = true;
	const uint32_t resolutionShift = info->GetResolutionShift();
	// The piece's cell size decides its level: resolution shift 10 means level 10 - 8 = 2, which
	// must equal the level passed in.
	if (resolutionShift < kCellShiftOfLevel0) {
		base::BrellAssert(1, "resolutionShift (%u) of ITerrainInfo object is too small. This value must be at least %u.",
		                resolutionShift, kCellShiftOfLevel0);
		valid = false;
	} else if (resolutionShift - kCellShiftOfLevel0 != level) {
		base::BrellAssert(1,
		                "The resulting resolution level (%u) of the ITerrainInfo object differs from parameter "
		                "resolutionLevel (%u).",
		                resolutionShift - kCellShiftOfLevel0, level);
		valid = false;
	}
	if (level > m_uMaxLevel) {
		base::BrellAssert(1, "The resolution level must be less or equal %u.", m_uMaxLevel);
		valid = false;
	} else if (level < m_uMinLevel) {
		base::BrellAssert(1, "The resolution level (%u) is out of bounds ([%u..%u]).", level, m_uMinLevel, m_uMaxLevel);
		valid = false;
	}
	uint32_t rect[4] = {};
	info->GetRect(rect);
	if (rect[0] != x || rect[1] != y) {
		base::BrellAssert(1, "Passed coordinates (%X, %X) differ from thise of the passed ITerrainInfo object (%X, %X).",
		                x, y, rect[0], rect[1]);
		valid = false;
	}
	if (LevelInRange(level)) {
		const uint32_t align = m_pSettings[level - m_uMinLevel].alignMask;
		if (x & align) {
			base::BrellAssert(1,
			                "The logitude-like coordinate of the ITerrainInfo area's upper left corner (%X) is not "
			                "aligned and should have a value of %X.",
			                x, x & ~align);
			valid = false;
		}
		if (y & align) {
			base::BrellAssert(1,
			                "The latitude-like coordinate of the ITerrainInfo area's upper left corner (%X) is not "
			                "aligned and should have a value of %X.",
			                y, y & ~align);
			valid = false;
		}
		// Width and height in cells of this level must equal kCachePieceCells; at level 2, a piece
		// 0x4000 wide has 0x4000 >> 10 = 16 cells.
		const uint32_t cellShift = level + kCellShiftOfLevel0;
		const uint32_t width = (rect[2] - rect[0]) >> cellShift;
		const uint32_t height = (rect[3] - rect[1]) >> cellShift;
		if (width != kCachePieceCells || height != kCachePieceCells) {
			base::BrellAssert(1, "The ITerrainInfo object's width (%u) and height (%u) must be %u.", width, height,
			                kCachePieceCells);
			valid = false;
		}
	}
	if (!valid) {
		info->Release();
		return;
	}
	// A piece already cached at (x, y) is not looked for, so the new one takes another slot in the
	// same line.
	SElement* element = FreeElement(level, LineIndex(m_pSettings[level - m_uMinLevel], x, y));
	if (!element) {
		base::BrellAssert(1, "Internal error. Could not obtain a pointer to a free cache element.");
		info->Release();
		return;
	}
	element->x = x;
	element->y = y;
	element->hitCount = 0;
	element->pTerrainInfo = info;
	// The stamp grows with each add and decides which piece FreeElement evicts once the line is
	// full.
	element->stamp = m_uStamp++;
}

CTerrainCache::SElement* CTerrainCache::FreeElement(uint32_t level, uint32_t lineIndex)
{
	if (level > kCacheMaxLevel || !LevelInRange(level)) {
		base::BrellAssert(1, "resolutionLevel (%u) is out of bounds ([%u..%u]).", level, 0u, kCacheMaxLevel);
		return nullptr;
	}
	const SLevelSettings& s = m_pSettings[level - m_uMinLevel];
	if (lineIndex >= s.lineCount || !m_pLevels[level - m_uMinLevel].lines) {
		base::BrellAssert(1, "Internal error: cacheLineIndex (%X) is greater than the number of cache lines (%X).",
		                lineIndex, s.lineCount);
		return nullptr;
	}
	SLine& line = m_pLevels[level - m_uMinLevel].lines[lineIndex];
	// Any new or reused slot marks the line for resorting, since the new piece starts with a hit
	// count of 0.
	line.resort = true;
	SElement* element;
	// Slots fill in order while the line has room; a filled slot at count means the line's
	// bookkeeping disagrees, and no slot is handed out.
	if (line.count < s.elementsPerLine) {
		element = &line.elements[line.count];
		if (element->pTerrainInfo) {
			base::BrellAssert(1, "Internal cache error.");
			return nullptr;
		}
		++line.count;
		++m_uFirstAdds;
	} else {
		// The oldest insertion goes, the last of several equally old ones.
		element = nullptr;
		// For example, with four slots stamped 7, 3, 9 and 5, the slot stamped 3 is emptied and
		// its piece released.
		for (uint32_t i = 0; i < line.count; ++i)
			if (!element || line.elements[i].stamp <= element->stamp)
				element = &line.elements[i];
		if (!element) {
			base::BrellAssert(1, "Internal cache error.");
			return nullptr;
		}
		if (element->pTerrainInfo)
			element->pTerrainInfo->Release();
		else
			base::BrellAssert(1, "Internal error: cache line inconsistencies.");
		++m_uReuses;
	}
	*element = SElement{};
	// The slot comes back zeroed, and AddTerrainInfo fills in the coordinates, piece and stamp.
	return element;
}

void CTerrainCache::RemoveElement(SLine& line, uint32_t index)
{
	if (line.count == 0) {
		base::BrellAssert(1, "The cache line contains no cache elements!");
		return;
	}
	if (index >= line.count) {
		base::BrellAssert(1, "cacheElementIndex (%u) is out of bounds ([0..%u[).", index, line.count);
		return;
	}
	SElement& element = line.elements[index];
	if (element.pTerrainInfo)
		element.pTerrainInfo->Release();
	else
		base::BrellAssert(1, "Internal cache error!");
	// The last element fills the gap, so the order changes and the line is marked for resorting; a
	// caller walking the line must look at the same index again.
	element = line.elements[line.count - 1];
	line.elements[--line.count] = SElement{};
	line.resort = true;
	// A removal counts as an access of the line, which can trigger the resort at once.
	Touch(line);
	++m_uRemovals;
}

void CTerrainCache::Clear()
{
	// Keeps every level's layout and empties the lines, releasing each piece.
	for (uint32_t level = 0; m_pLevels && level < m_uLevels; ++level) {
		SLevel& cache = m_pLevels[level];
		for (uint32_t i = 0; cache.lines && i < m_pSettings[level].lineCount; ++i) {
			SLine& line = cache.lines[i];
			for (uint32_t e = 0; e < line.count; ++e) {
				if (line.elements[e].pTerrainInfo)
					line.elements[e].pTerrainInfo->Release();
				line.elements[e] = SElement{};
			}
			line.count = 0;
		}
	}
	// The hit, miss and element counters are not reset here and keep summing across clears; only
	// Initialize zeroes them. This check also keeps PrintStatistics from dividing by zero
	// requests.
	if (m_uHits + m_uMisses != 0)
		PrintStatistics();
	// Stamps can restart at 0 because every line is now empty.
	m_uStamp = 0;
}

void CTerrainCache::PrintStatistics() const
{
	static constexpr const char* kDashes = "----------------------------------------------";
	const uint32_t requests = m_uHits + m_uMisses;
	logging.Log(base::LOG_INFO, "%s", "");
	logging.Log(base::LOG_INFO, "%s", kDashes);
	logging.Log(base::LOG_INFO, "TerrainCache Statistics:");
	logging.Log(base::LOG_INFO, "%s", kDashes);
	logging.Log(base::LOG_INFO, "Hits                       %10u", m_uHits);
	// Prints the miss share of all requests; for example, 25 misses out of 100 requests print
	// 25.00%.
	logging.Log(base::LOG_INFO, "Misses                     %10u (%5.2f%%)", m_uMisses,
	            100.0 * static_cast<double>(m_uMisses) / static_cast<double>(requests));
	logging.Log(base::LOG_INFO, "Total requests:            %10u", requests);
	logging.Log(base::LOG_INFO, "%s", kDashes);
	logging.Log(base::LOG_INFO, "Element first add count    %10u", m_uFirstAdds);
	logging.Log(base::LOG_INFO, "Element reuse count        %10u", m_uReuses);
	logging.Log(base::LOG_INFO, "Element remove count       %10u", m_uRemovals);
	logging.Log(base::LOG_INFO, "%s", kDashes);
	logging.Log(base::LOG_INFO, "%s", "");
}

void CTerrainCache::flushTerrainDataType(unsigned char type)
{
	if (!m_pSettings) {
		base::BrellAssert(1, "CTerrainCache::flushTerrainDataType(): Fatal internal error: this->pSettings is 0.");
		return;
	}
	// Each cached piece drops that data type, but unlike Invalidate, no piece leaves the cache
	// even when it is left without data.
	for (uint32_t level = 0; level < m_uLevels; ++level) {
		SLevel& cache = m_pLevels[level];
		for (uint32_t i = 0; cache.lines && i < m_pSettings[level].lineCount; ++i)
			for (uint32_t e = 0; e < cache.lines[i].count; ++e)
				if (teg::ITerrainInfo* info = cache.lines[i].elements[e].pTerrainInfo)
					info->FlushDataType(type);
	}
}

uint32_t CTerrainCache::getNumberOfBytesUsed() const
{
	// Gives an estimate built from fixed sizes: 52 bytes, plus 28 per level, plus each level's
	// full line and slot capacity, plus what each piece reports. One level of 64 lines with 4
	// slots gives 52 + 28 + 64 * (16 + 24 * 4) = 7248 bytes before the pieces.
	uint32_t bytes = kBytesCache + kBytesPerLevel * m_uLevels;
	for (uint32_t level = 0; m_pLevels && level < m_uLevels; ++level) {
		const SLevelSettings& s = m_pSettings[level];
		const SLevel& cache = m_pLevels[level];
		bytes += s.lineCount * (kBytesPerLine + kBytesPerElementSlot * s.elementsPerLine);
		for (uint32_t i = 0; cache.lines && i < s.lineCount; ++i)
			for (uint32_t e = 0; e < cache.lines[i].count; ++e)
				if (const teg::ITerrainInfo* info = cache.lines[i].elements[e].pTerrainInfo)
					bytes += info->GetNumberOfBytesUsed();
	}
	return bytes;
}

void CTerrainCache::Invalidate(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t minLevel,
                               uint32_t maxLevel, const teg::ITerrainDataTypeSet* types)
{
	if (!m_pSettings)
		return;
	// Out-of-range levels are reported, and the walk is then clamped to the configured levels
	// rather than refused.
	if (minLevel < m_uMinLevel || minLevel > m_uMaxLevel)
		base::BrellAssert(1, "The minResolutionLevel (%u) is out of bounds ([%u..%u]).", minLevel, m_uMinLevel,
		                m_uMaxLevel);
	if (maxLevel < m_uMinLevel || maxLevel > m_uMaxLevel)
		base::BrellAssert(1, "The maxResolutionLevel (%u) is out of bounds ([%u..%u]).", maxLevel, m_uMinLevel,
		                m_uMaxLevel);
	// The rectangle is inclusive on both ends, so an inverted one touches nothing.
	if (x1 < x0 || y1 < y0)
		return;
	const uint32_t first = std::max(minLevel, m_uMinLevel);
	const uint32_t last = std::min(maxLevel, m_uMaxLevel);
	for (uint32_t level = first; level <= last; ++level) {
		const SLevelSettings& s = m_pSettings[level - m_uMinLevel];
		SLevel& cache = m_pLevels[level - m_uMinLevel];
		if (!cache.lines)
			continue;
		const uint32_t period = 1u << s.bitsPerAxis;  // lines per axis
		// The lines from the first to the last piece of each axis, wrapping
		// around; all of an axis once the rectangle spans a whole period.
		const uint64_t columns = std::min<uint64_t>(period, uint64_t(x1 >> s.shift) - (x0 >> s.shift) + 1);
		const uint64_t rows = std::min<uint64_t>(period, uint64_t(y1 >> s.shift) - (y0 >> s.shift) + 1);
		// For example, with 3 bits and shift 14 (period 8), x0 0x1C000 and x1 0x24000 span pieces
		// 7 to 9, so columns is 3 and the lines visited are columns 7, 0 and 1.
		const uint32_t firstColumn = (x0 >> s.shift) & (period - 1);
		const uint32_t firstRow = (y0 >> s.shift) & (period - 1);
		// Other pieces share these lines, so each element is tested against the corners of the
		// rectangle's first and last pieces on each axis.
		const uint32_t left = x0 & ~s.alignMask, right = x1 & ~s.alignMask;
		const uint32_t top = y0 & ~s.alignMask, bottom = y1 & ~s.alignMask;
		for (uint64_t r = 0; r < rows; ++r) {
			const uint32_t row = static_cast<uint32_t>((firstRow + r) & (period - 1));
			for (uint64_t c = 0; c < columns; ++c) {
				const uint32_t column = static_cast<uint32_t>((firstColumn + c) & (period - 1));
				SLine& line = cache.lines[row << s.bitsPerAxis | column];
				for (uint32_t i = 0; i < line.count;) {
					SElement& element = line.elements[i];
					teg::ITerrainInfo* info = element.pTerrainInfo;
					if (!info || element.x < left || element.x > right || element.y < top || element.y > bottom) {
						++i;
						continue;
					}
					// Without a type set the piece drops all its data; otherwise it drops only the
					// listed types.
					if (!types) {
						info->Invalidate();
					} else {
						for (uint32_t t = 0; t < types->GetCount(); ++t)
							info->FlushDataType(types->Get(t));
					}
					if (HoldsNoData(info))
						RemoveElement(line, i);  // the last element moved into place i
					else
						++i;
				}
			}
		}
	}
}

}  // namespace tem
