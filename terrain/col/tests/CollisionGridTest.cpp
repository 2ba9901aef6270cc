// The collision grid's cells: filing by the four corners of an object's
// sphere, chains, updates and removal, bad records, the sphere, area and
// mesh queries, the visit stamps and the refusal of nested queries.
#include "base/tests/AssertWatch.h"
#include "terrain/col/tests/GridScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

using CollisionGrid = CGridScene;

// Null for an id without a record; the tests also expect null for a record whose object was
// removed or never made, so this doubles as the check of whether a record is filed.
col::ICollisionObject* ObjectOf(gdb::PropertyId id)
{
	const gdb::T_SGP3DOBJECT* record = col::PeekSceneObject(id);
	return record ? col::ICollisionObject::FromHandle(record->ICollisionObjectPtr) : nullptr;
}

// Keeps the chain's order, so the comparisons below check both which objects a cell holds and
// where a removal left them.
std::vector<gdb::PropertyId> ChainIds(const CGridChain& chain)
{
	std::vector<gdb::PropertyId> ids;
	for (int32_t i = 0; i < chain.GetSize(); ++i)
		ids.push_back(chain.ElementAt(i)->pObject->m_SGPId);
	return ids;
}

}  // namespace

// Mask bit 0 is the cell of the sphere's lowest corner, bit 1 the cell beyond it in x, bit 2 the
// one beyond it in z and bit 3 the one beyond in both. The rows show this: the box at (16, 8)
// crosses only the x border and gets 3, while at (16, 16) it crosses both borders and gets 15.
TEST_F(CollisionGrid, ObjectsAreFiledInTheCellsOfTheirSpheresCorners)
{
	OpenFlatMap();
	struct SRow
	{
		double x, z;
		int32_t mask;
		std::vector<std::pair<int, int>> cells;  // world positions in the cells it is filed in
	};
	// Half-extents of 1 give a sphere of radius sqrt(3), about 1.73. Cells are 16 units wide, so a
	// box at 16 spans 14.27 to 17.73 and reaches into the next cell.
	const SRow rows[] = {
	    {8.0, 8.0, 1, {{8, 8}}},
	    {16.0, 8.0, 3, {{8, 8}, {24, 8}}},
	    {8.0, 16.0, 5, {{8, 8}, {8, 24}}},
	    {16.0, 16.0, 15, {{8, 8}, {24, 8}, {8, 24}, {24, 24}}},
	};
	int n = 0;
	for (const SRow& row : rows) {
		const gdb::PropertyId id = AddBox(("box" + std::to_string(n++)).c_str(), row.x, 1.0, row.z, 1.0f, 1.0f, 1.0f);
		col::ICollisionObject* object = ObjectOf(id);
		ASSERT_NE(object, nullptr);
		EXPECT_EQ(object->m_iGridMask, row.mask) << row.x << " " << row.z;
		EXPECT_DOUBLE_EQ(object->m_Position.GetXDouble(), row.x);
		for (const auto& [x, z] : row.cells) {
			const std::vector<gdb::PropertyId> ids = ChainIds(grid->GetGridChain(x, z));
			EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << x << " " << z;
		}
		// A chain index is kept exactly for the corners whose mask bit is set; the other indices
		// stay negative.
		for (int k = 0; k < 4; ++k)
			EXPECT_EQ(object->m_aChainIndex[k] >= 0, bool(row.mask & (1 << k))) << k;
		// Removal deletes the object and zeroes the record's handle. The unary plus makes the
		// handle print as a number if the check fails.
		grid->RemoveSGPObject(id);
		EXPECT_EQ(+col::PeekSceneObject(id)->ICollisionObjectPtr, 0u);
	}
	// The cells keep their nodes, with empty chains.
	EXPECT_EQ(grid->GetGridChain(8, 8).GetSize(), 0);
	EXPECT_EQ(grid->GetGridChain(24, 24).GetSize(), 0);
	// A cell far from every box reads as empty in the same way.
	EXPECT_EQ(grid->GetGridChain(200, 200).GetSize(), 0);
	// No box of the loop left a collision object alive.
	EXPECT_EQ(coltest::LiveObjects(), 0);
}

TEST_F(CollisionGrid, RemovingFromAChainMovesTheLastElementIntoThePlace)
{
	OpenFlatMap();
	// Each box here has radius sqrt(3). c at 15.5 reaches 17.23, so it is third in the chain of
	// cell (8, 8) and first in the chain of cell (20, 8).
	const gdb::PropertyId a = AddBox("a", 4.0, 1.0, 4.0, 1.0f, 1.0f, 1.0f);
	const gdb::PropertyId b = AddBox("b", 6.0, 1.0, 6.0, 1.0f, 1.0f, 1.0f);
	// c reaches into the next cell too, where it is first.
	const gdb::PropertyId c = AddBox("c", 15.5, 1.0, 8.0, 1.0f, 1.0f, 1.0f);
	EXPECT_EQ(ChainIds(grid->GetGridChain(8, 8)), (std::vector<gdb::PropertyId>{a, b, c}));
	col::ICollisionObject* objectC = ObjectOf(c);
	EXPECT_EQ(objectC->m_aChainIndex[0], 2);
	EXPECT_EQ(objectC->m_aChainIndex[1], 0);
	// Removing b, at index 1, moves the last element c into its place, and c's index for that
	// corner follows, from 2 to 1.
	grid->RemoveSGPObject(b);
	EXPECT_EQ(ChainIds(grid->GetGridChain(8, 8)), (std::vector<gdb::PropertyId>{a, c}));
	EXPECT_EQ(objectC->m_aChainIndex[0], 1);
	EXPECT_EQ(objectC->m_aChainIndex[1], 0);  // its other cell is untouched
	EXPECT_EQ(ChainIds(grid->GetGridChain(20, 8)), (std::vector<gdb::PropertyId>{c}));
	// A record without an object, and an unknown id, change nothing.
	grid->RemoveSGPObject(b);
	grid->UpdateSGPObject(b);
	grid->RemoveSGPObject(0x12345);
	EXPECT_EQ(ChainIds(grid->GetGridChain(8, 8)), (std::vector<gdb::PropertyId>{a, c}));
}

TEST_F(CollisionGrid, UpdatesRefreshInPlaceOrFileAnew)
{
	OpenFlatMap();
	const gdb::PropertyId id = AddBox("house", 8.0, 1.0, 8.0, 1.0f, 1.0f, 1.0f);
	col::ICollisionObject* object = ObjectOf(id);
	// Within the same cells: the element's sphere follows.
	Place(id, 9.0, 1.0, 7.0, 2.0f, 1.0f, 2.0f);
	grid->UpdateSGPObject(id);
	EXPECT_EQ(ObjectOf(id), object);
	ASSERT_EQ(grid->GetGridChain(8, 8).GetSize(), 1);
	const base::CSphere& sphere = grid->GetGridChain(8, 8).ElementAt(0)->sphere;
	EXPECT_FLOAT_EQ(sphere.m_fRadius, 3.0f);
	EXPECT_FLOAT_EQ(sphere.m_vCenter.x, 9.0f);
	EXPECT_DOUBLE_EQ(object->m_Position.GetXDouble(), 9.0);
	// Elsewhere: filed anew, the old cell empty.
	Place(id, 40.0, 1.0, 24.0, 1.0f, 1.0f, 1.0f);
	grid->UpdateSGPObject(id);
	EXPECT_EQ(grid->GetGridChain(8, 8).GetSize(), 0);
	EXPECT_EQ(ChainIds(grid->GetGridChain(40, 24)), std::vector<gdb::PropertyId>{id});
	EXPECT_EQ(object->m_aGridPosition[0].x, 2);
	EXPECT_EQ(object->m_aGridPosition[0].z, 1);
	EXPECT_EQ(object->m_iGridMask, 1);
	// An object in the no-collision state is not added.
	const gdb::PropertyId ghost = AddBox("ghost", 8.0, 1.0, 8.0, 1.0f, 1.0f, 1.0f, {}, 0, false);
	// The flag is written before the add, so the add sees the no-collision state and makes no
	// object.
	Write(ghost, [](gdb::T_SGP3DOBJECT& r) { r.flags = col::kSceneObjectNoCollision; });
	grid->AddSGPObject(ghost);
	EXPECT_EQ(ObjectOf(ghost), nullptr);
}

TEST_F(CollisionGrid, BadRecordsAreReportedOnceAndNotFiled)
{
	OpenFlatMap();
	const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
	struct SRow
	{
		const char* name;
		double x, y, z;
		float half;     // sets the sphere radius sqrt(3) * half
		float radius;   // overrides it when not 0
	};
	const SRow rows[] = {
	    {"nan", nan, 1.0, 8.0, 1.0f, 0.0f},
	    {"inf", 8.0, inf, 8.0, 1.0f, 0.0f},
	    {"far", 8.0, 1.0, 1e12, 1.0f, 0.0f},
	    {"negative", 8.0, 1.0, 8.0, 1.0f, -2.0f},
	    {"nanradius", 8.0, 1.0, 8.0, 1.0f, float(nan)},
	    {"infradius", 8.0, 1.0, 8.0, 1.0f, float(inf)},
	};
	for (const SRow& row : rows) {
		const gdb::PropertyId id = AddBox(row.name, row.x, row.y, row.z, row.half, row.half, row.half, {}, 0, false);
		if (row.radius != 0.0f)
			Write(id, [&](gdb::T_SGP3DOBJECT& r) { r.SphereRadius = row.radius; });
		// A fresh watch for each row, so Raised counts only this record's reports.
		CAssertWatch watch;
		grid->AddSGPObject(id);
		EXPECT_EQ(ObjectOf(id), nullptr) << row.name;
		EXPECT_EQ(watch.Raised(), 1u) << row.name;
		EXPECT_TRUE(watch.Contains("not filed")) << watch.Last();
		// Again, as every change of the record asks: not reported again.
		grid->AddSGPObject(id);
		EXPECT_EQ(watch.Raised(), 1u) << row.name;
	}
	// None of the bad rows left an object alive.
	EXPECT_EQ(coltest::LiveObjects(), 0);
	// A filed object whose record turns bad is taken out.
	const gdb::PropertyId id = AddBox("house", 8.0, 1.0, 8.0, 1.0f, 1.0f, 1.0f);
	Place(id, nan, 1.0, 8.0, 1.0f, 1.0f, 1.0f);
	// The update finds the record bad and takes the filed object out, leaving cell (8, 8) empty
	// and no live objects.
	grid->UpdateSGPObject(id);
	EXPECT_EQ(ObjectOf(id), nullptr);
	EXPECT_EQ(grid->GetGridChain(8, 8).GetSize(), 0);
	EXPECT_EQ(coltest::LiveObjects(), 0);
	// Such a line finds nothing.
	int result = -1;
	base::CWorldCoordinate far = At(8, 5, 8);
	// The end point's x is set to 2^60 units. The line query still returns an empty list and
	// writes 0 to the result.
	far.x = int64_t(1) << 60;
	EXPECT_TRUE(Line(At(8, 5, 8), far, col::STOP_COLLECT_ALL, 0, {}, 0, 0, &result).empty());
	EXPECT_EQ(result, 0);
}

TEST_F(CollisionGrid, AProducerRegisteredLateMakesTheObjectAtTheNextChange)
{
	OpenFlatMap();
	// The mill is registered without a producer, so it makes no object and the early box stays
	// unfiled.
	Unregister(base::IID_COLLISIONINSTANCEMILL);
	m_pMill = new col::CCollisionInstanceMill();
	Register(base::IID_COLLISIONINSTANCEMILL, m_pMill);
	const gdb::PropertyId id = AddBox("early", 8.0, 1.0, 8.0, 1.0f, 1.0f, 1.0f);
	EXPECT_EQ(ObjectOf(id), nullptr);
	EXPECT_EQ(grid->GetGridChain(8, 8).GetSize(), 0);
	m_pMill->RegisterProducer(&coltest::Produce);
	// The scene's handler adds an object that has none at its next change.
	grid->AddSGPObject(id);
	grid->UpdateSGPObject(id);
	// Once a producer is registered, these calls make the object and file it in cell (8, 8).
	ASSERT_NE(ObjectOf(id), nullptr);
	EXPECT_EQ(ChainIds(grid->GetGridChain(8, 8)), std::vector<gdb::PropertyId>{id});
	// A second add replaces the object rather than leaving one behind.
	col::ICollisionObject* first = ObjectOf(id);
	grid->AddSGPObject(id);
	EXPECT_NE(ObjectOf(id), first);
	EXPECT_EQ(ChainIds(grid->GetGridChain(8, 8)), std::vector<gdb::PropertyId>{id});
	// One live object after the second add shows that the first object was deleted, not just
	// unfiled.
	EXPECT_EQ(coltest::LiveObjects(), 1);
}

TEST_F(CollisionGrid, SphereQueriesKeyObjectsByTheirSurfacesDistance)
{
	OpenFlatMap(128);
	// Spheres of radius sqrt(3): surfaces at 9.5 and 10 from the centre.
	const float r = std::sqrt(3.0f);
	// near's centre lies 9.5 + r from the query centre, so its surface is 9.5 away. Its key, the
	// truncated distance, is 9.
	const gdb::PropertyId near = AddBox("near", 50.0 + 9.5 + r, 10.0, 50.0, 1.0f, 1.0f, 1.0f);
	// edge's surface lies exactly at the query radius of 10, and edge is left out of the list.
	const gdb::PropertyId edge = AddBox("edge", 50.0, 10.0, 50.0 - 10.0 - r, 1.0f, 1.0f, 1.0f);
	// inside's centre is 0.5 from the query centre, within its own sphere, so its distance clamps
	// to key 0.
	const gdb::PropertyId inside = AddBox("inside", 50.5, 10.0, 50.0, 1.0f, 1.0f, 1.0f);
	// One in four cells, counted once.
	const gdb::PropertyId wide = AddBox("wide", 48.0, 10.0, 48.0, 1.0f, 1.0f, 1.0f);
	CCollisionGrid::CSortedList& list = grid->GetSortedList();
	grid->GetCollisionObjectsInSphere(list, At(50.0, 10.0, 50.0), 10.0f);
	std::vector<std::pair<gdb::PropertyId, int32_t>> found;
	for (const CCollisionGrid::SListItem& item : list)
		found.push_back({item.pObject->m_SGPId, item.key});
	// wide's centre is sqrt(8), about 2.83, from the query centre. Less r, about 1.73, that leaves
	// 1.10, truncated to key 1.
	const auto wideKey = int32_t(std::sqrt(8.0f) - r > 0.0f ? std::sqrt(8.0f) - r : 0.0f);
	// The list comes out ordered by key.
	EXPECT_EQ(found, (std::vector<std::pair<gdb::PropertyId, int32_t>>{{inside, 0}, {wide, wideKey}, {near, 9}}));
	(void)edge;
	EXPECT_EQ(ObjectOf(wide)->m_iGridMask, 15);
	// wide, met in all four of its cells, carries the query's stamp and appears once in the list;
	// the stamp is also required to be odd.
	EXPECT_EQ(ObjectOf(wide)->m_uVisitStamp, grid->GetQueryStamp());
	EXPECT_EQ(grid->GetQueryStamp() & 1u, 1u);
}

TEST_F(CollisionGrid, AreaQueriesGiveTheIdsOfTheSpheresReachingIn)
{
	OpenFlatMap(128);
	const gdb::PropertyId a = AddBox("a", 10.0, 1.0, 10.0, 1.0f, 1.0f, 1.0f);
	const gdb::PropertyId b = AddBox("b", 40.0, 1.0, 10.0, 1.0f, 1.0f, 1.0f);
	const gdb::PropertyId c = AddBox("c", 16.0, 1.0, 16.0, 1.0f, 1.0f, 1.0f);  // in four cells
	base::TArray<long> ids;
	// Rectangle coordinates are in 1/256 of a world unit. The square from 0 to 20 each way holds a
	// at 10 and c at 16, whose sphere reaches 17.73, but not b at 40.
	grid->GetSgpObjectsInArea(ids, base::tagRECT2D{0, 0, 20 * 256, 20 * 256});
	std::vector<long> got(ids.begin(), ids.end());
	std::sort(got.begin(), got.end());
	std::vector<long> want = {a, c};
	std::sort(want.begin(), want.end());
	EXPECT_EQ(got, want);
	// The right and bottom borders are open: a sphere that starts there is out.
	grid->GetSgpObjectsInArea(ids, base::tagRECT2D{20 * 256, 0, int32_t((40.0 - std::sqrt(3.0)) * 256), 20 * 256});
	EXPECT_EQ(ids.GetSize(), 0u);
	grid->GetSgpObjectsInArea(ids, base::tagRECT2D{30 * 256, 0, 50 * 256, 20 * 256});
	ASSERT_EQ(ids.GetSize(), 1u);
	EXPECT_EQ(ids[0], b);
}

TEST_F(CollisionGrid, MeshesGetTheTerrainThenEachObjectOnce)
{
	OpenFlatMap();
	const gdb::PropertyId wide = AddBox("wide", 16.0, 1.0, 16.0, 1.0f, 1.0f, 1.0f);
	const gdb::PropertyId flagged = AddBox("flagged", 14.0, 1.0, 14.0, 0.5f, 0.5f, 0.5f);
	Write(flagged, [](gdb::T_SGP3DOBJECT& r) { r.flags = 16; });
	const gdb::PropertyId ignored = AddBox("ignored", 18.0, 1.0, 18.0, 0.5f, 0.5f, 0.5f);
	// flagged gets record flags 16, and ignored is passed in the ignore list; all four boxes lie
	// within 4 of (16, 1, 16).
	const gdb::PropertyId plain = AddBox("plain", 18.0, 1.0, 14.0, 0.5f, 0.5f, 0.5f);
	col::CCollisionMesh mesh;
	mesh.AllocBuffer(4000, 8000);
	const long ignore[1] = {ignored};
	struct SRow
	{
		unsigned char flags;
		std::vector<gdb::PropertyId> sequences;  // 0 the terrain
	};
	// Query flags 18 leave the flagged box out, while 0 lets it in. The ignored id never appears,
	// and kGridFlagNoTerrain drops the terrain's leading sequence.
	const SRow rows[] = {
	    {18, {0, wide, plain}},
	    {18 | col::kGridFlagNoTerrain, {wide, plain}},
	    {0, {0, wide, flagged, plain}},
	};
	for (const SRow& row : rows) {
		mesh.Reset();
		grid->AddToCollisionMesh(&mesh, nullptr, At(16.0, 1.0, 16.0), 4.0f, base::SVector3D(0.0f, 0.0f, 0.0f),
		                         col::COLLISION_MESH_LOD_0, 1, ignore, row.flags);
		std::vector<gdb::PropertyId> sequences;
		for (const col::SCollisionMeshSequence& s : mesh.GetSequences())
			sequences.push_back(s.collisionObject ? s.collisionObject->m_SGPId : -1);
		std::vector<gdb::PropertyId> want = row.sequences;
		// Only the terrain's first place is fixed, so the object sequences are sorted before the
		// comparison; when the terrain is expected, the sort starts after it.
		std::sort(sequences.begin() + (want.front() == 0), sequences.end());
		std::sort(want.begin() + (want.front() == 0), want.end());
		EXPECT_EQ(sequences, want) << int(row.flags);
		EXPECT_EQ(mesh.GetSequences()[0].collisionObject == &grid->GetTerrainObject(), row.sequences.front() == 0);
	}
	// The debug switch draws and changes nothing else.
	grid->DebugAddToCollisionMesh(true);
	mesh.Reset();
	grid->AddToCollisionMesh(&mesh, nullptr, At(16.0, 1.0, 16.0), 4.0f, base::SVector3D(0.0f, 0.0f, 0.0f),
	                         col::COLLISION_MESH_LOD_0, 0, nullptr, 18);
	// The four are the terrain, wide, plain and, with no ignore list now, ignored; flagged stays
	// out under flags 18.
	EXPECT_EQ(mesh.GetSequences().GetSize(), 4u);
	mesh.ReleaseBuffer();
}

TEST_F(CollisionGrid, ShadowMarksObbCommandAndLogging)
{
	OpenFlatMap();
	const gdb::PropertyId a = AddBox("a", 8.0, 1.0, 8.0, 1.0f, 1.0f, 1.0f);
	const gdb::PropertyId b = AddBox("b", 40.0, 1.0, 40.0, 1.0f, 1.0f, 1.0f);
	ObjectOf(a)->m_uShadowFrame = 7;
	ObjectOf(b)->m_uShadowFrame = 9;
	// Every filed object's shadow frame goes back to 0, both a's in one cell and b's in another.
	grid->ResetShadowFrameSync();
	EXPECT_EQ(ObjectOf(a)->m_uShadowFrame, 0u);
	EXPECT_EQ(ObjectOf(b)->m_uShadowFrame, 0u);
	m_pConsole->InitInstance();
	// The console command sets the static switch to 3; an empty or null argument leaves it
	// unchanged.
	m_pConsole->ExecCommand("/obb 3");
	EXPECT_EQ(CCollisionGrid::showOBB, 3);
	CCollisionGrid::OBB_Command("", nullptr);
	CCollisionGrid::OBB_Command(nullptr, nullptr);
	EXPECT_EQ(CCollisionGrid::showOBB, 3);
	// The switch is static, so it is put back for the other tests.
	CCollisionGrid::showOBB = 0;
	grid->EnableLogging(true);
	EXPECT_TRUE(grid->IsLogging());
}

namespace {

// A box whose line test starts other queries of the grid.
struct CNestingBox : coltest::CBoxObject
{
	using CBoxObject::CBoxObject;
	// Runs four grid queries while the outer line query is still inside this object's test,
	// records what two of them returned, then answers as a plain box.
	int LinePolygonTest(col::EGridLineMode mode, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                    col::IContact** contact, col::CCollisionList* list) override
	{
		col::CCollisionList inner;
		nested = ICollisionGrid::m_pSingleton->GridLine(inner, from, to, col::GRIDLINE_MODE_0,
		                                                col::COLLISION_LOD_POLYGON, -1, 0, nullptr, 0, 0, 0);
		base::TArray<long> ids;
		ICollisionGrid::m_pSingleton->GetSgpObjectsInArea(ids, base::tagRECT2D{0, 0, 4096, 4096});
		areaIds = int(ids.GetSize());
		ICollisionGrid::m_pSingleton->Splash(from, 5.0f, 100.0f, 0, 0, 0);
		auto* grid = static_cast<CCollisionGrid*>(ICollisionGrid::m_pSingleton);
		grid->GetCollisionObjectsInSphere(grid->GetSortedList(), from, 5.0f);
		return CBoxObject::LinePolygonTest(mode, from, to, contact, list);
	}
	// Stays -1 until the nested line query has run, so a test can tell whether this polygon test
	// was called at all.
	int nested = -1;
	int areaIds = -1;
};

}  // namespace

TEST_F(CollisionGrid, QueriesFromInsideAQueryAreRefused)
{
	OpenFlatMap();
	CNestingBox* object = nullptr;
	coltest::SBehaviour nesting;
	// Captures the object that is made, so the test can read its counters.
	nesting.make = [&object](gdb::PropertyId id, int32_t type) {
		return object = new CNestingBox(id, type, coltest::SBehaviour{});
	};
	const gdb::PropertyId id = AddBox("nesting", 8.0, 1.0, 8.0, 1.0f, 1.0f, 1.0f, nesting);
	ASSERT_NE(object, nullptr);
	ASSERT_EQ(ObjectOf(id), object);

	CAssertWatch watch;
	// The line hits the box at (8, 1, 8) and gives its id. Inside, the nested line found 0 and the
	// area query 0 ids, each of the four queries was refused with its message, and the refused
	// splash produced no impacts.
	EXPECT_EQ(Ids(Line(At(2.0, 1.0, 8.0), At(14.0, 1.0, 8.0))), std::vector<gdb::PropertyId>{id});
	EXPECT_EQ(object->nested, 0);
	EXPECT_EQ(object->areaIds, 0);
	EXPECT_TRUE(watch.Saw("CCollisionGrid::GridLine() refused: another collision query is running."));
	EXPECT_TRUE(watch.Saw("CCollisionGrid::GetSgpObjectsInArea() refused: another collision query is running."));
	EXPECT_TRUE(watch.Saw("CCollisionGrid::Splash() refused: another collision query is running."));
	EXPECT_TRUE(watch.Saw("CCollisionGrid::GetCollisionObjectsInSphere() refused: another collision query is running."));
	EXPECT_TRUE(coltest::Impacts().empty());
	// After the query, queries run again.
	watch.Reset();
	object->nested = -1;
	col::CCollisionList list;
	// At the sphere level the line returns 1 without calling the box's polygon test, so nested
	// stays -1 and nothing is refused.
	EXPECT_EQ(grid->GridLine(list, At(2.0, 1.0, 8.0), At(14.0, 1.0, 8.0), col::GRIDLINE_MODE_0,
	                         col::COLLISION_LOD_SPHERE, -1, 0, nullptr, 0, 0, 0),
	          1);
	EXPECT_EQ(object->nested, -1);  // the sphere level only
	EXPECT_FALSE(watch.Contains("refused"));
}
