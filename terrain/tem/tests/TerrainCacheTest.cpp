// The terrain cache: lines, eviction, hit ordering, invalidation, the byte
// estimate, the statistics and the checks of what it is handed.
#include "base/FrameworkConfig.h"
#include "base/tests/AssertWatch.h"
#include "engine/Global.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/tests/TerrainFakes.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// The configuration the terrain service uses.
const tem::CTerrainCache::SSettingsPair kNormal[7] = {{2, 6}, {2, 5}, {2, 4}, {2, 3}, {2, 3}, {2, 3}, {2, 3}};
// Level 0 has 64 lines per axis: pieces this far apart share a line.
constexpr uint32_t kLevel0Period = 64u << 12;

// The texts of the log lines written since a mark.
std::vector<std::string> LoggedSince(uint32_t mark)
{
	std::vector<std::string> out;
	for (uint32_t i = mark; i < base::osGlobal.LogCount; ++i) {
		std::string line = base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		const size_t tag = line.find("] ");
		line = tag == std::string::npos ? line : line.substr(tag + 2);
		while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
			line.pop_back();
		out.push_back(line);
	}
	return out;
}

class TerrainCache : public ::testing::Test
{
protected:
	TerrainCache() { cache->Initialize(kNormal, 0, 6); }
	~TerrainCache() override { cache->Release(); }

	// A piece owned by the test, so that it can be looked at after the cache
	// released it.
	CFakeTerrainInfo* Piece(uint32_t x, uint32_t y, uint32_t level = 0)
	{
		pieces.push_back(std::make_unique<CFakeTerrainInfo>(x, y, level, &released));
		return pieces.back().get();
	}
	CFakeTerrainInfo* Add(uint32_t x, uint32_t y, uint32_t level = 0)
	{
		CFakeTerrainInfo* piece = Piece(x, y, level);
		cache->AddTerrainInfo(x, y, level, piece);
		return piece;
	}

	tem::CTerrainCache* cache = new tem::CTerrainCache();
	std::vector<std::unique_ptr<CFakeTerrainInfo>> pieces;
	int released = 0;
};

}  // namespace

TEST_F(TerrainCache, AThirdPieceInATwoWayLineEvictsTheFirstAdded)
{
	CFakeTerrainInfo* first = Add(0, 0);
	CFakeTerrainInfo* second = Add(kLevel0Period, 0);
	for (int i = 0; i < 10; ++i)
		EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), first);  // hits do not save it
	CFakeTerrainInfo* third = Add(2 * kLevel0Period, 0);
	EXPECT_TRUE(first->IsReleased());
	EXPECT_EQ(cache->GetReuses(), 1u);
	EXPECT_EQ(cache->GetFirstAdds(), 2u);
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), nullptr);
	EXPECT_EQ(cache->FindTerrainInfo(kLevel0Period, 0, 0), second);
	EXPECT_EQ(cache->FindTerrainInfo(2 * kLevel0Period, 0, 0), third);
	ASSERT_NE(cache->FindElement(2 * kLevel0Period, 0, 0), nullptr);
	EXPECT_EQ(cache->FindElement(2 * kLevel0Period, 0, 0)->pTerrainInfo, third);
	// Another line and another level are apart.
	CFakeTerrainInfo* other = Add(4096, 0);
	CFakeTerrainInfo* coarse = Add(0, 0, 3);
	EXPECT_EQ(cache->FindTerrainInfo(4096, 0, 0), other);
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 3), coarse);
	EXPECT_FALSE(second->IsReleased());
	cache->Clear();
	EXPECT_EQ(released, 5);
	EXPECT_EQ(cache->FindTerrainInfo(4096, 0, 0), nullptr);
}

TEST_F(TerrainCache, ALoneMissPrintsTheStatistics)
{
	// A configuration that keeps the log lines in the ring a test reads.
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	base::CFrameworkConfig* saved = base::pFrameworkConfig;
	base::pFrameworkConfig = &config;
	cache->Clear();  // no requests: nothing printed
	const uint32_t mark = base::osGlobal.LogCount;
	EXPECT_EQ(cache->FindTerrainInfo(0x5000, 0x3000, 0), nullptr);
	EXPECT_EQ(cache->GetMisses(), 1u);
	cache->Clear();
	const std::string dashes = "----------------------------------------------";
	EXPECT_EQ(LoggedSince(mark), (std::vector<std::string>{
	                                 "", dashes, "TerrainCache Statistics:", dashes,
	                                 "Hits                                0",
	                                 "Misses                              1 (100.00%)",
	                                 "Total requests:                     1", dashes,
	                                 "Element first add count             0",
	                                 "Element reuse count                 0",
	                                 "Element remove count                0", dashes, ""}));
	EXPECT_EQ(cache->GetMisses(), 1u);  // kept by Clear
	base::pFrameworkConfig = saved;
}

TEST_F(TerrainCache, TheMostHitElementComesFirstAfter256Accesses)
{
	CFakeTerrainInfo* first = Add(0, 0);
	CFakeTerrainInfo* second = Add(kLevel0Period, 0);
	// The two adds left the line's counter at 0; 255 look-ups bring it to 255.
	for (int i = 0; i < 255; ++i)
		cache->FindTerrainInfo(kLevel0Period, 0, 0);
	// The 256th access re-sorts the line, then scans it.
	EXPECT_EQ(cache->FindElement(0, 0, 0)->hitCount, 1u);
	tem::CTerrainCache::SElement* front = cache->FindElement(kLevel0Period, 0, 0);
	ASSERT_NE(front, nullptr);
	EXPECT_EQ(front->pTerrainInfo, second);
	EXPECT_EQ(front->hitCount, 256u);
	const tem::CTerrainCache::SElement* back = cache->FindElement(0, 0, 0);
	EXPECT_EQ(back - front, 1);
	EXPECT_EQ(back->pTerrainInfo, first);
}

TEST_F(TerrainCache, TypedInvalidationKeepsOrRemovesPieces)
{
	CFakeTerrainInfo* a = Add(0, 0);
	CFakeTerrainInfo* b = Add(4096, 0);
	CFakeTerrainInfo* outside = Add(3 * 4096, 0);
	CFakeTypeSet elevation{teg::kDataTypeElevation};
	CFakeTypeSet water{teg::kDataTypeWater};
	// The rectangle's corners are rounded down to whole pieces: 4096..8191
	// still covers the piece at 4096.
	cache->Invalidate(0, 0, 8191, 100, 0, 6, &elevation);
	EXPECT_EQ(a->flushed, std::vector<unsigned char>{teg::kDataTypeElevation});
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), a);  // water is left
	EXPECT_EQ(cache->FindTerrainInfo(4096, 0, 0), b);
	cache->Invalidate(0, 0, 4096, 0, 0, 6, &water);
	EXPECT_TRUE(a->IsReleased());
	EXPECT_TRUE(b->IsReleased());
	EXPECT_EQ(cache->GetRemovals(), 2u);
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), nullptr);
	EXPECT_TRUE(outside->flushed.empty());
	// Without a set every type goes.
	cache->Invalidate(3 * 4096, 0, 3 * 4096, 0, 0, 0, nullptr);
	EXPECT_TRUE(outside->IsReleased());

	// Levels outside the configuration are reported; the rest is done.
	CFakeTerrainInfo* c = Add(0, 0);
	CAssertWatch watch;
	cache->Invalidate(0, 0, 10, 10, 0, 9, nullptr);
	EXPECT_EQ(watch.Last(), "The maxResolutionLevel (9) is out of bounds ([0..6]).");
	EXPECT_TRUE(c->IsReleased());
}

TEST_F(TerrainCache, ARectangleWiderThanThePeriodReachesEveryLine)
{
	// Level 3 has 8 lines per axis, a period of 8 pieces of 2^15 units.
	constexpr uint32_t piece = 1u << 15;
	std::vector<CFakeTerrainInfo*> added;
	for (uint32_t i = 0; i < 8; ++i)
		added.push_back(Add((20 + i) * piece, (3 + i) * piece, 3));
	// 14 pieces in x and 12 in y, both more than a period: every line is
	// visited.
	cache->Invalidate(16 * piece, 0, 29 * piece, 11 * piece, 3, 3, nullptr);
	for (CFakeTerrainInfo* info : added)
		EXPECT_TRUE(info->IsReleased());
	// One just outside in x stays.
	CFakeTerrainInfo* right = Add(30 * piece, 3 * piece, 3);
	cache->Invalidate(16 * piece, 0, 29 * piece + piece - 1, 11 * piece, 3, 3, nullptr);
	EXPECT_FALSE(right->IsReleased());
}

TEST_F(TerrainCache, BytesUsed)
{
	tem::CTerrainCache* empty = new tem::CTerrainCache();
	EXPECT_EQ(empty->getNumberOfBytesUsed(), 52u);
	CAssertWatch watch;
	empty->flushTerrainDataType(teg::kDataTypeWater);
	EXPECT_EQ(watch.Last(), "CTerrainCache::flushTerrainDataType(): Fatal internal error: this->pSettings is 0.");
	// An unconfigured cache looks nothing up and releases what it is handed.
	EXPECT_EQ(empty->FindTerrainInfo(0, 0, 0), nullptr);
	CFakeTerrainInfo* handed = Piece(0, 0);
	empty->AddTerrainInfo(0, 0, 0, handed);
	EXPECT_TRUE(handed->IsReleased());
	empty->Release();

	uint32_t lines = 0;
	for (const auto& pair : kNormal)
		lines += 1u << (2 * pair.bitsPerAxis);
	const uint32_t configured = 52 + 28 * 7 + lines * (16 + 24 * 2);
	EXPECT_EQ(cache->getNumberOfBytesUsed(), configured);
	Add(0, 0);
	Add(0, 0, 6);
	EXPECT_EQ(cache->getNumberOfBytesUsed(), configured + 2000);
	cache->flushTerrainDataType(teg::kDataTypeWater);
	EXPECT_EQ(pieces[1]->flushed, std::vector<unsigned char>{teg::kDataTypeWater});
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 6), pieces[2].get());  // flushed, still cached
}

TEST_F(TerrainCache, PiecesThatFailACheckAreReleasedNotStored)
{
	struct SRow
	{
		uint32_t x, y, level;        // as passed
		uint32_t px, py, plevel;     // the piece's own
		uint32_t shift;              // 0: the piece's own
		std::string report;
	};
	const SRow rows[] = {
	    {0, 0, 0, 0, 0, 0, 7, "resolutionShift (7) of ITerrainInfo object is too small. This value must be at least 8."},
	    {0, 0, 1, 0, 0, 0, 0,
	     "The resulting resolution level (0) of the ITerrainInfo object differs from parameter resolutionLevel (1)."},
	    {0, 0, 7, 0, 0, 7, 0, "The resolution level must be less or equal 6."},
	    {4096, 0, 0, 0, 0, 0, 0,
	     "Passed coordinates (1000, 0) differ from thise of the passed ITerrainInfo object (0, 0)."},
	    {0x1010, 0, 0, 0x1010, 0, 0, 0,
	     "The logitude-like coordinate of the ITerrainInfo area's upper left corner (1010) is not aligned and should "
	     "have a value of 1000."},
	    {0, 0x2020, 0, 0, 0x2020, 0, 0,
	     "The latitude-like coordinate of the ITerrainInfo area's upper left corner (2020) is not aligned and should "
	     "have a value of 2000."},
	};
	for (const SRow& row : rows) {
		CFakeTerrainInfo* piece = Piece(row.px, row.py, row.plevel);
		if (row.shift)
			piece->SetResolutionShift(row.shift);
		CAssertWatch watch;
		cache->AddTerrainInfo(row.x, row.y, row.level, piece);
		EXPECT_TRUE(watch.Saw(row.report)) << row.report << "\n" << watch.Last();
		EXPECT_TRUE(piece->IsReleased()) << row.report;
	}
	// A piece of the wrong size.
	CFakeTerrainInfo* wide = Piece(0, 0, 0);
	const uint32_t rect[4] = {0, 0, 8192, 4096};
	wide->SetRect(rect);
	CAssertWatch watch;
	cache->AddTerrainInfo(0, 0, 0, wide);
	EXPECT_EQ(watch.Last(), "The ITerrainInfo object's width (32) and height (16) must be 16.");
	EXPECT_TRUE(wide->IsReleased());
	EXPECT_EQ(cache->GetFirstAdds(), 0u);
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), nullptr);

	watch.Reset();
	cache->AddTerrainInfo(0, 0, 0, nullptr);
	EXPECT_EQ(watch.Last(), "pTerrainInfo must not be 0.");

	// Look-ups of unaligned coordinates and of levels not configured.
	watch.Reset();
	EXPECT_EQ(cache->FindTerrainInfo(0x1010, 0, 0), nullptr);
	EXPECT_EQ(watch.Last(), "The x coordinate (1010) is not aligned and should have a value of 1000.");
	EXPECT_EQ(cache->FindElement(0, 0, 7), nullptr);
	EXPECT_EQ(watch.Last(), "The resolution level (7) is out of bounds ([0..6]).");
}

TEST_F(TerrainCache, InitializeChecksItsArguments)
{
	Add(0, 0);
	CAssertWatch watch;
	cache->Initialize(nullptr, 0, 6);
	cache->Initialize(kNormal, 7, 6);
	cache->Initialize(kNormal, 3, 2);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"pSettings must not be 0.",
	                                                  "The minResolutionLevel (7) must be in [0..6].",
	                                                  "minResolutionLevel must not be greater than maxResolutionLevel.",
	                                                  "minResolutionLevel must not be greater than maxResolutionLevel."}));
	EXPECT_NE(cache->FindTerrainInfo(0, 0, 0), nullptr);  // still configured as before

	// Reconfigured: the pieces go, the statistics start again, only the new
	// levels exist.
	const tem::CTerrainCache::SSettingsPair single[2] = {{1, 2}, {1, 2}};
	cache->Initialize(single, 2, 3);
	EXPECT_TRUE(pieces[0]->IsReleased());
	EXPECT_EQ(cache->GetHits(), 0u);
	CFakeTerrainInfo* one = Add(0, 0, 2);
	CFakeTerrainInfo* two = Add(4u << 14, 0, 2);  // 4 lines per axis: the same line
	EXPECT_TRUE(one->IsReleased());
	EXPECT_EQ(cache->FindTerrainInfo(4u << 14, 0, 2), two);
	watch.Reset();
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), nullptr);
	EXPECT_EQ(watch.Last(), "The resolution level (0) is out of bounds ([2..3]).");

	// A level whose line grid cannot be addressed is reported and caches
	// nothing; the other levels work.
	const tem::CTerrainCache::SSettingsPair oversized[2] = {{2, 16}, {2, 3}};
	watch.Reset();
	cache->Initialize(oversized, 0, 1);
	EXPECT_EQ(watch.Last(), "CTerrainCache::Initialize(): 16 bits per axis do not fit resolution level 0.");
	CFakeTerrainInfo* lost = Add(0, 0, 0);
	EXPECT_TRUE(lost->IsReleased());
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 0), nullptr);
	CFakeTerrainInfo* kept = Add(0, 0, 1);
	EXPECT_EQ(cache->FindTerrainInfo(0, 0, 1), kept);
}
