// The decal refresh after terrain changes, on the terrain service with crater
// modifications: the widened area, its removals and damage marks, the whole
// terrain, unknown kinds, sub-tile 0 and rectangles beyond the map.
#include "base/tests/AssertWatch.h"
#include "effects/decals/tests/DecalFixture.h"
#include "terrain/tests/TerrainWorld.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using decaltest::Contact;
using decaltest::CTriangleObject;
using decaltest::Triangle;

constexpr float kGround = 10.0f;  // elevation 1000 x 0.01

// Answers a line test with a contact on the ground object halfway along it.
class CGroundGrid : public ICollisionGrid
{
public:
	int GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	             col::EGridLineMode, col::ECollisionLOD, col::EStopCondition, int, const long*, unsigned char mask,
	             unsigned long, unsigned long) override
	{
		masks.push_back(mask);
		const base::SVector3D a(from.GetFloatVector()), b(to.GetFloatVector());
		starts.push_back(a);
		list.SetLineStart(from);
		list.SetCurrentObject(ground);
		auto* contact = new col::IContact(Contact(ground, (a + b) * 0.5f));
		list.Add(contact);
		return 1;
	}
	col::ICollisionObject* ground = nullptr;
	std::vector<unsigned char> masks;
	std::vector<base::SVector3D> starts;
};

class Refresh : public CTerrainWorld
{
protected:
	void SetUp() override
	{
		CTerrainWorld::SetUp();
		SMapLayout layout;
		layout.width = layout.height = 384;  // 24 x 24 sub-tiles
		ASSERT_TRUE(OpenMap(layout));
		CDecalMgr::SetRendererFactory([](unsigned long) -> IBrellBillboardRenderer* {
			return new effectstest::CRecordingBillboardRenderer(false);
		});
		ground = new CTriangleObject(0, col::ICollisionObject::kTagTerrain);
		ground->triangles = {Triangle{base::SVector3D(-1000, kGround, -1000), base::SVector3D(192, kGround, 3000),
		                              base::SVector3D(1400, kGround, -1000)}};
		grid.ground = ground;
		m_SavedGrid = ICollisionGrid::m_pSingleton;
		ICollisionGrid::m_pSingleton = &grid;
		CDecalMgr::createSingleton();
		CDecalMgr::getSingletonPtr()->setup(kDefaultMaxDecals, "decals");
	}
	void TearDown() override
	{
		while (CDecalMgr::getSingletonPtr())
			CDecalMgr::deleteSingleton();
		CDecalMgr::SetRendererFactory(nullptr);
		ICollisionGrid::m_pSingleton = m_SavedGrid;
		ground->Release();
		col::ICollisionMeshManager::Release();
		CTerrainWorld::TearDown();
	}
	CDecalMgr& Decals() { return *CDecalMgr::getSingletonPtr(); }
	// A 1 x 1 decal in the middle of a sub-tile; its id.
	unsigned long AddIn(uint32_t x, uint32_t y, col::ICollisionObject* on = nullptr)
	{
		col::IContact contact = Contact(on ? on : ground, base::SVector3D(x * 16.0f + 8.0f, kGround, y * 16.0f + 8.0f));
		CDecalMgr::SDecalDesc desc = {};
		desc.contact = &contact;
		desc.width = desc.height = 1.0f;
		desc.priority = 1;
		return Decals().addDecal(&desc);
	}
	void Send(std::initializer_list<uint32_t> area)
	{
		uint32_t data[5] = {};
		std::copy(area.begin(), area.end(), data);
		m_pEvents->sendEvent(m_pEvents->getEventIDByName("TerrainGeometryHasChanged"), data);
	}
	std::vector<unsigned long> Ids() const
	{
		std::vector<unsigned long> ids;
		for (const CDecalMgr::SDecal* d : CDecalMgr::getSingletonPtr()->GetDecals())
			if (d->priority != 4)
				ids.push_back(d->id);
		std::sort(ids.begin(), ids.end());
		return ids;
	}
	std::vector<const CDecalMgr::SDecal*> Marks() const
	{
		std::vector<const CDecalMgr::SDecal*> marks;
		for (const CDecalMgr::SDecal* d : CDecalMgr::getSingletonPtr()->GetDecals())
			if (d->priority == 4)
				marks.push_back(d);
		return marks;
	}

	CGroundGrid grid;
	CTriangleObject* ground = nullptr;

private:
	ICollisionGrid* m_SavedGrid = nullptr;
};

TEST_F(Refresh, ASubTileTakesItsNeighboursDecalsAndLaysDamageMarks)
{
	// Two craters with one origin (the larger extent wins) in (10, 20), one
	// in (12, 22), one outside the widened area in (14, 20). Adding them
	// refreshes already; the test starts over.
	m_pService->AddModification(10, 20, new CCraterModification(170, 330, 2, 0));
	m_pService->AddModification(10, 20, new CCraterModification(171, 331, 3, 0));
	m_pService->AddModification(10, 20, new CCraterModification(171, 331, 3, 0));
	m_pService->AddModification(12, 22, new CCraterModification(200, 360, 1, 0));
	m_pService->AddModification(14, 20, new CCraterModification(232, 328, 1, 0));
	EXPECT_FALSE(Marks().empty());
	Decals().clear();
	grid.starts.clear();

	const gdb::PropertyId sgp =
	    gdb::IGameDataBase::m_pSingleton->CreateProperty(gdb::IGameDataBase::m_pSingleton->CreateFolder(0, "Objects3D"),
	                                                    "house", gdb::fccT_SGP3DOBJECT, 1);
	auto* house = new CTriangleObject(sgp, col::MakeTag("buil"));
	house->triangles = ground->triangles;
	const unsigned long keptWest = AddIn(8, 20), gone0 = AddIn(9, 19), gone1 = AddIn(12, 22), keptEast = AddIn(13, 20),
	                    owned = AddIn(10, 20, house);
	(void)gone0;
	(void)gone1;
	Send({0, 10, 20});
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{keptWest, keptEast, owned}));

	// One mark per origin, in the order read: (168, 328) with extent 6, then
	// (199, 359) with extent 2; each a line test half a unit above the ground.
	const std::vector<const CDecalMgr::SDecal*> marks = Marks();
	ASSERT_EQ(marks.size(), 2u);
	ASSERT_EQ(grid.starts.size(), 2u);
	EXPECT_FLOAT_EQ(grid.starts[0].x, 171.0f);
	EXPECT_FLOAT_EQ(grid.starts[0].z, 331.0f);
	EXPECT_FLOAT_EQ(grid.starts[0].y, kGround + 0.5f);
	EXPECT_FLOAT_EQ(grid.starts[1].x, 200.0f);
	EXPECT_EQ(grid.masks.back(), 0xDF);
	for (const CDecalMgr::SDecal* mark : marks)
		EXPECT_EQ(mark->owner, SOwnerID{});
	const CDecalMgr::SDecal* big = marks[0]->boxMax.x - marks[0]->boxMin.x > 6.0f ? marks[0] : marks[1];
	EXPECT_NEAR(big->boxMax.x - big->boxMin.x, 12.0f, 1e-3f);  // twice the extent
	EXPECT_NEAR((big->boxMax.x + big->boxMin.x) * 0.5f, 171.0f, 1e-3f);
	house->Release();
}

TEST_F(Refresh, TheWholeTerrainAndUnknownKindsChangeNothing)
{
	const unsigned long a = AddIn(0, 0), b = AddIn(5, 5);
	CAssertWatch asserts;
	Send({1, 0, 0, 0xFFFFFFFFu, 0xFFFFFFFFu});
	Send({2, 5, 5});
	EXPECT_EQ(asserts.Last(), "CDecalMgr::onEvent() [sorrel]: Unknown kind of terrain area.");
	Decals().onEvent(m_pEvents->getEventIDByName("TerrainGeometryHasChanged"), nullptr);
	EXPECT_EQ(asserts.Last(), "CDecalMgr::onEvent() [sorrel]: pEventData must not be NULL for this event.");
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{a, b}));

	// Another event is reported and handled all the same.
	const uint32_t area[5] = {0, 5, 5, 0, 0};
	asserts.Reset();
	Decals().onEvent(m_pEvents->getEventIDByName("InvalidatedTerrainData"), area);
	EXPECT_EQ(asserts.Last(),
	          "CDecalMgr::onEvent() [sorrel]: this event handler only handles TerrainGeometryHasChanged (" +
	              std::to_string(m_pEvents->getEventIDByName("TerrainGeometryHasChanged")) +
	              ") events and not InvalidatedTerrainData (" +
	              std::to_string(m_pEvents->getEventIDByName("InvalidatedTerrainData")) + ") events.");
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{a}));

	// A server lays no decals and takes none away.
	base::blGlobal.bIsServer = true;
	Send({0, 0, 0});
	base::blGlobal.bIsServer = false;
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{a}));
}

TEST_F(Refresh, TheAreaIsHeldWithinTheMap)
{
	// Sub-tile 0: the widened area (0..2) starts at 0 rather than wrapping
	// around and missing everything.
	const unsigned long corner = AddIn(0, 0), near = AddIn(2, 2), far = AddIn(3, 3);
	Send({0, 0, 0});
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{far}));
	(void)corner;
	(void)near;

	// A rectangle from a peer far beyond the map walks only the map's 24 x 24
	// sub-tiles (x 15..23 here), and one wholly beyond it touches nothing.
	AddIn(23, 23);
	Send({1, 0x10000, 0x10000, 0xFFFFFFFEu, 0xFFFFFFFEu});
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{far}));
	const unsigned long again = AddIn(23, 23);
	Send({1, 0xFFFF0000u, 0xFFFF0000u, 0xFFFFFFFEu, 0xFFFFFFFEu});
	Send({0, 0xFFFFFFFFu, 0xFFFFFFFFu});
	EXPECT_EQ(Ids(), (std::vector<unsigned long>{far, again}));
}

}  // namespace
