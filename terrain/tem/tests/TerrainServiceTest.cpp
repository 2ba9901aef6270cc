// The terrain service over the heightfield generator: heights and normals,
// water, seasons and materials, map life and its events, map names and files.
#include "base/tests/AssertWatch.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tests/TerrainWorld.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using TerrainService = CTerrainWorld;

// Elevation 1000 (height 10.0) with a few samples of their own.
SMapLayout Flat()
{
	SMapLayout layout;
	layout.elevation = [](uint32_t x, uint32_t y) -> uint16_t {
		if (x == 5 && y == 5)
			return 0xFFFF;
		if (x == 9 && y == 3)
			return 2000;
		return 1000;
	};
	return layout;
}

float Length(const base::SVector3D& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

}  // namespace

TEST_F(TerrainService, HeightsOfSamplesCellsAndLevels)
{
	ASSERT_TRUE(OpenMap(Flat()));
	CAssertWatch watch;
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(4, 4, 0), 10.0f);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(5, 5, 0), 0.0f);  // no height
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(9, 3, 0), 20.0f);
	// Level 1 takes every second sample: sample 9 is not one of them.
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(9, 3, 1), 10.0f);
	// Outside the map: no height.
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(40, 3, 0), 0.0f);
	// Cells: the corner that has none counts 0.0.
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(5.0f, 0.0f, 5.0f), nullptr),
	                0.0f);
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(4.5f, 0.0f, 4.25f), nullptr),
	                7.5f);
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(4 * 256 + 128, 4 * 256 + 64), 7.5f);
	// A fraction above 0.9999 reads the next sample with fraction 0.
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(8.99995f, 0.0f, 3.0f), nullptr),
	                20.0f);
	EXPECT_NEAR(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(8.9998f, 0.0f, 3.0f), nullptr),
	            19.998f, 0.001f);
	// The scene offset moves the position.
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(base::SVector3D(8.0f, 0.0f, 2.0f),
	                                                           base::SVector3D(1.0f, 0.0f, 1.0f), nullptr),
	                20.0f);
	EXPECT_EQ(watch.Raised(), 0u);
}

TEST_F(TerrainService, NormalsFollowTheTriangleOfTheHeightAndAverageOnTheDiagonal)
{
	SMapLayout layout;
	// A cell (2, 2) with its corners at 0, 1, 3 and 2 world units.
	layout.heightScale = 1.0f;
	layout.elevation = [](uint32_t x, uint32_t y) -> uint16_t {
		if (x == 3 && y == 2)
			return 1;
		if (x == 2 && y == 3)
			return 3;
		if (x == 3 && y == 3)
			return 2;
		return 0;
	};
	ASSERT_TRUE(OpenMap(layout));
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	base::SVector3D below, above, diagonal;
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(2.5f, 0.0f, 2.25f), &below),
	                0.5f + 0.25f);
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(2.25f, 0.0f, 2.5f), &above),
	                1.5f - 0.25f * 1.0f);
	EXPECT_FLOAT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(2.5f, 0.0f, 2.5f), &diagonal),
	                1.0f);
	// (00, 10, 11) below the diagonal: (-1, 1, -1) / sqrt 3; (00, 01, 11)
	// above: (1, 1, -3) / sqrt 11; both point up.
	EXPECT_NEAR(below.x, -1.0f / std::sqrt(3.0f), 1e-5f);
	EXPECT_NEAR(below.y, 1.0f / std::sqrt(3.0f), 1e-5f);
	EXPECT_NEAR(below.z, -1.0f / std::sqrt(3.0f), 1e-5f);
	EXPECT_NEAR(above.x, 1.0f / std::sqrt(11.0f), 1e-5f);
	EXPECT_NEAR(above.z, -3.0f / std::sqrt(11.0f), 1e-5f);
	EXPECT_NEAR(diagonal.x, 0.5f * (below.x + above.x), 1e-5f);
	EXPECT_NEAR(diagonal.y, 0.5f * (below.y + above.y), 1e-5f);
	EXPECT_LT(Length(diagonal), 0.99f);  // not normalised again
}

TEST_F(TerrainService, QueriesWithoutAnOpenMapAnswerZeroAndKeepTheCaches)
{
	// No generator: 0.0 without a word.
	m_pService->DetachTerrainGenerator();
	CAssertWatch watch;
	EXPECT_EQ(m_pService->getGridTerrainHeightAt(1, 1, 0), 0.0f);
	EXPECT_EQ(m_pService->getWaterHeightAt(256, 256), 0.0f);
	EXPECT_EQ(watch.Raised(), 0u);
	m_pService->AttachTerrainGenerator(&m_Generator);

	ASSERT_TRUE(OpenMap(Flat()));
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(1, 1, 0), 10.0f);
	const uint32_t generated = m_pService->GetTerrainRectCalls();
	m_Generator.close();  // the map closes under the service
	watch.Reset();
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	base::SVector3D normal(7.0f, 7.0f, 7.0f);
	EXPECT_EQ(m_pService->getGridTerrainHeightAt(1, 1, 0), 0.0f);
	EXPECT_EQ(m_pService->getInterpolatedTerrainHeightAt(zero, base::SVector3D(1.0f, 0.0f, 1.0f), &normal), 0.0f);
	EXPECT_EQ(normal, base::SVector3D(7.0f, 7.0f, 7.0f));
	EXPECT_EQ(m_pService->getGridWaterHeightAt(1, 1), 0.0f);
	EXPECT_EQ(watch.Raised(), 3u);
	EXPECT_EQ(watch.Texts()[0], "CTerrainModifier::getGridTerrainHeightAt(): There is no opened map - you cannot use "
	                            "this function in this state.");
	EXPECT_EQ(m_pService->GetTerrainRectCalls(), generated);
	// Opened again, the block comes from the cache.
	WriteMap("again", MakeMap(Flat()));
	ASSERT_TRUE(m_Generator.openMap("again"));
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(1, 1, 0), 10.0f);
	EXPECT_EQ(m_pService->GetTerrainRectCalls(), generated);
}

TEST_F(TerrainService, WaterComesFromItsLayerOrTheWaterLevel)
{
	ASSERT_TRUE(OpenMap(Flat()));
	// No water layer: the water level times 0.1; no water samples for the
	// grid query.
	EXPECT_FLOAT_EQ(m_pService->getWaterHeightAt(3 * 256, 3 * 256), 0.2f);
	CAssertWatch watch;
	EXPECT_FLOAT_EQ(m_pService->getGridWaterHeightAt(3, 3), 0.0f);
	EXPECT_EQ(watch.Last(), "CTerrainModifier::getGridWaterHeightAt() [sorrel]: pWater is 0!");

	SMapLayout wet = Flat();
	wet.water = [](uint32_t x, uint32_t) -> uint16_t { return x == 2 ? 0xFFFF : 500; };
	ASSERT_TRUE(OpenMap(wet, "wet"));
	const base::SVector3D zero(0.0f, 0.0f, 0.0f);
	EXPECT_FLOAT_EQ(m_pService->getWaterHeightAt(3 * 256, 3 * 256), 5.0f);
	EXPECT_FLOAT_EQ(m_pService->getGridWaterHeightAt(2, 3), 0.0f);
	EXPECT_FLOAT_EQ(m_pService->getWaterHeightAt(zero, base::SVector3D(3.5f, 0.0f, 1.0f)), 5.0f);
}

TEST_F(TerrainService, SeasonsByTheWorldZ)
{
	struct SRow
	{
		int32_t z;
		int season;
	} rows[] = {{-5, 2}, {95731, 2}, {95732, 1}, {131352, 1}, {131353, 0}, {278290, 0}, {278291, 3}};
	for (const SRow& row : rows) {
		base::CWorldCoordinate at;
		at.FromDoubles(10.0, 0.0, double(row.z) + 0.5);
		EXPECT_EQ(m_pService->GetSeasonAt(at), row.season) << row.z;
	}
}

TEST_F(TerrainService, MaterialOfTheHeaviestLayerAndTheLowerOnTies)
{
	SMapLayout layout = Flat();
	layout.texture = [](uint32_t x, uint32_t) -> uint64_t {
		switch (x) {
		case 0:
			return 0;  // all weights 0: layer 0
		case 1:
			return uint64_t(7) << (4 * 8) | uint64_t(7) << (4 * 11);  // a tie of 8 and 11: layer 8
		case 2:
			return uint64_t(3) << (4 * 3) | uint64_t(8) << (4 * 11);  // layer 11
		default:
			return uint64_t(15) << (4 * 12);  // layer 12
		}
	};
	ASSERT_TRUE(OpenMap(layout));
	// The map lies in season 2; the other seasons lie far beyond it, where
	// there are no texture samples (layer 0).
	struct SRow
	{
		double x;
		double z;
		col::EMaterialType material;
	} rows[] = {
	    {0.5, 10.0, col::MATERIAL_SNOW},     {1.5, 10.0, col::MATERIAL_STONE},   {2.5, 10.0, col::MATERIAL_SNOW},
	    {3.5, 10.0, col::MATERIAL_STONE},    {1.5, 100000.0, col::MATERIAL_GRASS}, {1.5, 200000.0, col::MATERIAL_GRASS},
	    {1.5, 300000.0, col::MATERIAL_GRASS},
	};
	for (const SRow& row : rows) {
		base::CWorldCoordinate at;
		at.FromDoubles(row.x, 0.0, row.z);
		EXPECT_EQ(m_pService->GetMaterialTypeAt(at), row.material) << row.x << " " << row.z;
	}
}

TEST_F(TerrainService, MapLifeSendsItsEventsInOrder)
{
	CEventRecorder recorder(m_pEvents);
	ASSERT_TRUE(OpenMap(Flat()));
	EXPECT_TRUE(m_pService->isOpen());
	EXPECT_STREQ(m_pService->getMapBaseName(), "test");
	EXPECT_EQ(m_pService->getMapWidth(), 32u);
	EXPECT_EQ(m_pService->getBorders().x1, 32u * 256u);
	EXPECT_FLOAT_EQ(m_pService->GetHeightScale(), 0.01f);
	EXPECT_FLOAT_EQ(m_pService->CoordinateToMeters(512), 2.0f);
	EXPECT_EQ(m_pService->MetersToCoordinate(2.0f), 512u);
	m_pService->save();
	// A second open closes the first map.
	WriteMap("second", MakeMap(Flat()));
	ASSERT_TRUE(m_pService->openMap("second"));
	m_pService->closeMap();
	EXPECT_FALSE(m_pService->isOpen());
	EXPECT_EQ(recorder.Names(),
	          (std::vector<std::string>{"OnAfterOpenMap", "OnSaveMap", "OnBeforeCloseMap", "OnBeforeTerrainReset",
	                                    "OnAfterTerrainReset", "OnAfterCloseMap", "OnAfterOpenMap", "OnBeforeCloseMap",
	                                    "OnBeforeTerrainReset", "OnAfterTerrainReset", "OnAfterCloseMap"}));
}

namespace {

// The object-manager callback's calls.
struct SObjectManagerCall
{
	uint32_t x0, y0, x1, y1, a, b;
};

struct SObjectManager
{
	std::vector<SObjectManagerCall> calls;
};

void ObjectManagerCallback(void* context, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint32_t a, uint32_t b)
{
	static_cast<SObjectManager*>(context)->calls.push_back({x0, y0, x1, y1, a, b});
}

// A data type set of the attached generator holding the types.
teg::ITerrainDataTypeSet* Types(teg::ITerrainGenerator& generator, std::initializer_list<unsigned char> types)
{
	teg::ITerrainDataTypeSet* set = generator.CreateTerrainDataTypeSet();
	for (unsigned char type : types)
		set->Add(type);
	return set;
}

}  // namespace

// The freed-data events empty the one-block cache they name: the elevation
// block of their level within one block of theirs, the water block within one.
TEST_F(TerrainService, FreedDataEventsEmptyTheBlockCacheTheyName)
{
	SMapLayout layout = Flat();
	layout.water = [](uint32_t, uint32_t) -> uint16_t { return 500; };
	ASSERT_TRUE(OpenMap(layout));
	const events::event_id freedElevation = m_pService->GetEventID(tem::CTerrainModifier::EVENT_FREED_ELEVATION);
	const events::event_id freedWater = m_pService->GetEventID(tem::CTerrainModifier::EVENT_FREED_WATER);
	using Area = tem::STerrainEventArea;
	const struct
	{
		events::event_id event;
		Area area;
		bool elevationKept, waterKept;
	} rows[] = {
	    // Sample (20, 20) lies in block (1, 1) of level 0.
	    {freedElevation, {Area::KIND_SUB_TILE, 3, 1, 0, 0, 8, 0}, true, true},   // x two blocks off
	    {freedElevation, {Area::KIND_SUB_TILE, 1, 3, 0, 0, 8, 0}, true, true},   // y two blocks off
	    {freedElevation, {Area::KIND_SUB_TILE, 1, 1, 0, 0, 9, 0}, true, true},   // another level
	    {freedElevation, {Area::KIND_SUB_TILE, 2, 0, 0, 0, 8, 0}, false, true},  // within one
	    {freedWater, {Area::KIND_SUB_TILE, 3, 3, 0, 0, 8, 0}, true, true},
	    {freedWater, {Area::KIND_SUB_TILE, 0, 2, 0, 0, 12, 0}, true, false},  // any level
	};
	CAssertWatch watch;
	for (const auto& row : rows) {
		EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(20, 20, 0), 10.0f);
		EXPECT_FLOAT_EQ(m_pService->getGridWaterHeightAt(20, 20), 5.0f);
		ASSERT_TRUE(m_pService->HasElevationBlock() && m_pService->HasWaterBlock());
		EXPECT_TRUE(m_pEvents->sendEvent(row.event, &row.area));
		EXPECT_EQ(m_pService->HasElevationBlock(), row.elevationKept) << row.area.x0 << " " << row.area.y0;
		EXPECT_EQ(m_pService->HasWaterBlock(), row.waterKept) << row.area.x0 << " " << row.area.y0;
	}
	EXPECT_EQ(watch.Raised(), 0u);

	// Data the cache really freed is fetched anew from the generator.
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(20, 20, 0), 10.0f);
	const uint32_t generated = m_pService->GetTerrainRectCalls();
	m_pService->GetTerrainCache()->Invalidate(0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 6, nullptr);
	const Area freed = {Area::KIND_SUB_TILE, 1, 1, 0, 0, 8, 0};
	m_pEvents->sendEvent(freedElevation, &freed);
	EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(20, 20, 0), 10.0f);
	EXPECT_EQ(m_pService->GetTerrainRectCalls(), generated + 1);

	// A rectangle or no data: refused, the caches kept.
	const Area rectangle = {Area::KIND_RECTANGLE, 1, 1, 2, 2, 8, 0};
	m_pEvents->sendEvent(freedElevation, &rectangle);
	m_pEvents->sendEvent(freedWater, nullptr);
	EXPECT_TRUE(m_pService->HasElevationBlock());
	EXPECT_EQ(watch.Texts(),
	          (std::vector<std::string>{"CTerrainModifier::onEvent() [sorrel]: the events handled must use "
	                                    "sub_tile_coordinates kind of coordinates.",
	                                    "CTerrainModifier::onEvent() [sorrel]: this method does not handle any event "
	                                    "whoch accepts pEventData to be NULL."}));
}

// Invalidate: the object-manager callback runs for its data type (or for
// all types) with the rectangle and 0, 2; a part of the map replays the
// object records of the sub-tiles in it, the whole map none; both events go
// out, the second only with elevation; the block caches are emptied.
TEST_F(TerrainService, InvalidateCallsTheObjectManagerAndAnnouncesTheArea)
{
	ASSERT_TRUE(OpenMap(Flat()));
	m_pService->AddModification(0, 0, new CCraterModification(8, 8, 2, 100));
	teg::ITerrainDataTypeSet* elevation = Types(m_Generator, {teg::kDataTypeElevation});
	teg::ITerrainDataTypeSet* water = Types(m_Generator, {teg::kDataTypeWater});
	SObjectManager manager;
	m_pService->SetObjectManagerCallback(teg::kDataTypeWater, &ObjectManagerCallback, &manager);
	CEventRecorder recorder(m_pEvents);

	const struct
	{
		uint32_t x1, y1;
		teg::ITerrainDataTypeSet* types;
		bool called, replayed, geometry;
	} rows[] = {
	    {100, 100, elevation, false, true, true},
	    {100, 100, water, true, true, false},
	    {100, 100, nullptr, true, true, true},
	    {0xFFFFFFFFu, 0xFFFFFFFFu, elevation, false, false, true},
	    {0xFFFFFFFFu, 0xFFFFFFFFu, water, true, false, false},
	};
	for (const auto& row : rows) {
		const char* what = row.types == elevation ? "elevation" : row.types == water ? "water" : "all";
		manager.calls.clear();
		recorder.events.clear();
		EXPECT_FLOAT_EQ(m_pService->getGridTerrainHeightAt(1, 1, 0), 10.0f);
		const int replays = CCraterModification::s_ObjectReplays;
		m_pService->Invalidate(0, 0, row.x1, row.y1, row.types);
		EXPECT_FALSE(m_pService->HasElevationBlock()) << what;
		EXPECT_EQ(manager.calls.size(), row.called ? 1u : 0u) << what;
		if (row.called && !manager.calls.empty()) {
			const SObjectManagerCall& call = manager.calls[0];
			EXPECT_EQ(call.x1, row.x1);
			EXPECT_EQ(call.y1, row.y1);
			EXPECT_EQ(call.a, 0u);
			EXPECT_EQ(call.b, 2u);
		}
		EXPECT_EQ(CCraterModification::s_ObjectReplays > replays, row.replayed) << what << " " << row.x1;
		std::vector<std::string> expected = {"InvalidatedTerrainData"};
		if (row.geometry)
			expected.push_back("TerrainGeometryHasChanged");
		EXPECT_EQ(recorder.Names(), expected) << what << " " << row.x1;
		if (row.geometry) {
			EXPECT_EQ(recorder.events.back().area.kind, tem::STerrainEventArea::KIND_RECTANGLE);
			EXPECT_EQ(recorder.events.back().area.x1, row.x1);
		}
	}
	m_pService->SetObjectManagerCallback(0, nullptr, nullptr);
	elevation->Release();
	water->Release();
}

// A second service asserts and takes the instance pointer over. Made here
// without the registry's components, which a service takes for its life.
TEST(TerrainServiceInstance, ASecondInstanceAssertsAndBecomesTheInstance)
{
	ASSERT_EQ(tem::CTerrainModifier::pTerrainModifier, nullptr);
	CAssertWatch watch;
	auto* first = new tem::CTerrainModifier();
	EXPECT_FALSE(watch.Saw("CTerrainModifier::CTerrainModifier(): There is already an instance of CTerrainModifier."));
	EXPECT_EQ(tem::CTerrainModifier::pTerrainModifier, first);
	auto* second = new tem::CTerrainModifier();
	EXPECT_TRUE(watch.Saw("CTerrainModifier::CTerrainModifier(): There is already an instance of CTerrainModifier."));
	EXPECT_EQ(tem::CTerrainModifier::pTerrainModifier, second);
	first->Release();
	EXPECT_EQ(tem::CTerrainModifier::pTerrainModifier, second);
	second->Release();
	EXPECT_EQ(tem::CTerrainModifier::pTerrainModifier, nullptr);
}

TEST_F(TerrainService, BadMapNamesAndDamagedFilesAreRefused)
{
	WriteMap("ok_map-1", MakeMap(Flat()));
	EXPECT_TRUE(m_Generator.openMap("ok_map-1"));
	for (const char* name : {"", "../ok_map-1", "ok map", "ok\\map", "ok.map", "$0"})
		EXPECT_FALSE(m_Generator.openMap(name)) << name;
	EXPECT_FALSE(m_Generator.openMap(std::string(65, 'a').c_str()));
	EXPECT_TRUE(teg::IsValidMapName(std::string(64, 'a').c_str()));
	EXPECT_FALSE(m_Generator.openMap("missing"));
	EXPECT_FALSE(m_Generator.isOpen());

	std::vector<uint8_t> bytes = MakeMap(Flat());
	bytes.pop_back();  // the file is shorter than its header says
	WriteMap("short", bytes);
	EXPECT_FALSE(m_Generator.openMap("short"));
	CAssertWatch watch;
	EXPECT_FALSE(m_pService->openMap("short"));
	EXPECT_EQ(watch.Last(), "Failed to open short.");
}

TEST(HeightfieldMap, HeadersAreCheckedAgainstTheFile)
{
	struct SRow
	{
		const char* what;
		size_t offset;  // where the damage goes, past the end: none
		uint32_t value;
		int sizeChange;
		bool read;
	} rows[] = {
	    {"sound", 999999, 0, 0, true},
	    {"magic", 0, 0x50414d48 ^ 1, 0, false},
	    {"version", 4, 2, 0, false},
	    {"width not a multiple of 16", 8, 33, 0, false},
	    {"width too large", 8, 16400, 0, false},
	    {"height 0", 12, 0, 0, false},
	    {"height scale not a number", 16, 0x7fc00000, 0, false},
	    {"negative height scale", 16, 0xbf800000, 0, false},
	    {"unknown layers", 24, 4, 0, false},
	    {"reserved", 28, 1, 0, false},
	    {"a layer the file does not hold", 24, 1, 0, false},
	    {"a byte too many", 999999, 0, 1, false},
	    {"a byte too few", 999999, 0, -1, false},
	};
	for (const SRow& row : rows) {
		std::vector<uint8_t> bytes = MakeMap(SMapLayout{});
		if (row.offset + 4 <= bytes.size())
			for (int i = 0; i < 4; ++i)
				bytes[row.offset + i] = uint8_t(row.value >> (8 * i));
		if (row.sizeChange > 0)
			bytes.push_back(0);
		else if (row.sizeChange < 0)
			bytes.pop_back();
		teg::CHeightfieldMap map;
		std::string error;
		EXPECT_EQ(map.Read(bytes.data(), bytes.size(), error), row.read) << row.what;
		EXPECT_EQ(map.IsLoaded(), row.read) << row.what;
		EXPECT_EQ(error.empty(), row.read) << row.what << ": " << error;
	}
}
