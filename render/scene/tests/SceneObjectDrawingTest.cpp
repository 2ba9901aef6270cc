// The per-object draw decision: the frustum sphere's boundary, the group
// classification, hidden objects, fades, the debug label, the terrain
// object's draw call and debug display, and the horizon test behind a hill.
#include "render/scene/tests/SceneObjectTest.h"

#include "base/tests/AssertWatch.h"
#include "render/scene/Brell3D.h"
#include "render/scene/StaticMeshPool.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/tof/TerrainInstanceMill.h"
#include "terrain/tof/TerrainObject.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using sceneobject::SceneObjects;

class SceneDrawing : public SceneObjects
{
protected:
	void SetUp() override
	{
		SceneObjects::SetUp();
		// The eye at the origin looking along +z.
		Camera({0, 0, 0, 2.0f}, {0, 0, 0});
		driver->UpdateProjection(kSceneNearPlane);
		driver->UpdateCamera();
		box = AddBox("box.x");
	}
	int Drawn(gdb::PropertyId id, ESGPDrawMode mode = ESGPDrawMode::Individual)
	{
		driver->Counters() = CSceneGraphParser::SFrameCounters();
		driver->RenderObject(&Object(id), id, mode, true);
		return driver->Counters().objectsDrawn;
	}
	gdb::PropertyId box = 0;
};

TEST_F(SceneDrawing, AnObjectTouchingTheFrustumSphereFromOutsideIsNotDrawn)
{
	const gdb::PropertyId ahead = Place(box, {0, 0, 20});
	EXPECT_EQ(Drawn(ahead), 1);
	const gdb::PropertyId behind = Place(box, {0, 0, -20});
	EXPECT_EQ(Drawn(behind), 0);

	// Exactly the sum of the radii from the sphere's centre (x of the centre is 0).
	const gdb::PropertyId touching = Place(box, {0, 0, 20});
	gdb::T_SGP3DOBJECT& record = Object(touching);
	const base::SVector3D centre = driver->GetFrustumCentre();
	ASSERT_EQ(centre.x, 0.0f);
	record.SphereCenter = {driver->GetFrustumRadius() + record.SphereRadius, centre.y, centre.z};
	EXPECT_EQ(Drawn(touching), 0);
	// As a group member the object is not tested again.
	EXPECT_EQ(Drawn(touching, ESGPDrawMode::GroupMember), 1);
}

TEST_F(SceneDrawing, HiddenObjectsAreNeitherTestedNorDrawn)
{
	const gdb::PropertyId hidden = Place(box, {0, 0, 20}, kSGPHidden);
	driver->Counters() = CSceneGraphParser::SFrameCounters();
	driver->RenderObject(&Object(hidden), hidden, ESGPDrawMode::Individual, true);
	EXPECT_EQ(driver->Counters().objectsTested, 0);
	EXPECT_EQ(driver->Counters().objectsDrawn, 0);
}

TEST_F(SceneDrawing, GroupsAreOutsidePartlyOrFullyInside)
{
	const struct
	{
		const char* what;
		base::SVector3D position;
		float size;
		base::SVector3D boxMin, boxMax;
		int expected;
	} cases[] = {
	    {"ahead", {0, 0, 50}, 5, {-5, -5, 45}, {5, 5, 55}, 1},
	    {"behind", {0, 0, -50}, 5, {-5, -5, -55}, {5, 5, -45}, 0},
	    {"across the near plane", {0, 0, 0}, 10, {-10, -10, -10}, {10, 10, 10}, 2},
	};
	for (const auto& c : cases) {
		gdb::T_SGPOBJECTGROUP group{};
		group.Position = {c.position.x, c.position.y, c.position.z};
		group.SphereSize = c.size;
		group.m_vecBoxMin = {c.boxMin.x, c.boxMin.y, c.boxMin.z};
		group.m_vecBoxMax = {c.boxMax.x, c.boxMax.y, c.boxMax.z};
		EXPECT_EQ(driver->ClassifyGroup(group), c.expected) << c.what;
	}
}

TEST_F(SceneDrawing, APartlyVisibleGroupTestsItsMembersOneByOne)
{
	const gdb::PropertyId group = db->CreateProperty(sceneFolder, "group", gdb::fccT_SGPOBJECTGROUP, 1);
	Touch(group);
	auto& g = Data<gdb::T_SGPOBJECTGROUP>(group);
	g.SphereSize = 100;
	Place(box, {0, 0, 20}, 0, group, "front");
	Place(box, {0, 0, -20}, 0, group, "back");
	driver->Counters() = CSceneGraphParser::SFrameCounters();
	EXPECT_EQ(driver->RenderObjectGroup(&g), 2);
	EXPECT_EQ(g.bIsInViewcone, 1);
	EXPECT_EQ(driver->Counters().groupsTested, 1);
	EXPECT_EQ(driver->Counters().groupsDrawn, 1);
	EXPECT_EQ(driver->Counters().objectsDrawn, 1);
}

// A hill of the terrain's: its renderer adds the ridge, 5 m either side of
// the view 20 m ahead and 2 m above the eye, to the horizon map at every draw
// of "\GameTickers" (the first folder the frame draws), while hill is set.
class SceneHorizon : public SceneDrawing
{
protected:
	void SetUp() override
	{
		SceneDrawing::SetUp();
		m_iSavedWidth = base::osGlobal.ClientWidth, m_iSavedHeight = base::osGlobal.ClientHeight;
		base::osGlobal.ClientWidth = 200, base::osGlobal.ClientHeight = 100;
		device->targetWidth = 200, device->targetHeight = 100;
		// A driver whose map has the window's size; the first one took its
		// models with it.
		driver.reset();
		driver = std::make_unique<CSceneGraphParser>(services.get());
		box = AddBox("hillbox.x");
		config.OcclusionCulling = 1;
		m_iHandler = db->RegisterEventHandler(gdb::fccT_4x4MATRIX, this, &OnTerrainEvent);
		db->CreateFolderBranch("\\GameTickers\\");
		db->CreateProperty(db->GetFolderID("\\GameTickers"), "terrain", gdb::fccT_4x4MATRIX, 1);
	}
	void TearDown() override
	{
		db->UnregisterEventHandler(m_iHandler);
		base::osGlobal.ClientWidth = m_iSavedWidth, base::osGlobal.ClientHeight = m_iSavedHeight;
		SceneDrawing::TearDown();
	}
	// The objects drawn in one frame of the driver.
	int Frame()
	{
		driver->Run(0, 0);
		return driver->Counters().objectsDrawn;
	}
	gdb::T_SGPOBJECTGROUP& Group(const char* name, base::SVector3D centre, float size, base::SVector3D lo,
	                             base::SVector3D hi, gdb::FolderId members)
	{
		const gdb::PropertyId id = db->CreateProperty(db->CreateFolderBranch("\\scenegraph\\groups\\"), name,
		                                              gdb::fccT_SGPOBJECTGROUP, 1);
		Touch(id);
		auto& g = Data<gdb::T_SGPOBJECTGROUP>(id);
		g.Position = {centre.x, centre.y, centre.z};
		g.SphereSize = size;
		g.m_vecBoxMin = {lo.x, lo.y, lo.z};
		g.m_vecBoxMax = {hi.x, hi.y, hi.z};
		g.ObjectFolder = members;
		return g;
	}

	bool hill = true;

private:
	static void OnTerrainEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId, long)
	{
		auto* test = static_cast<SceneHorizon*>(user);
		CHorizonOcclusionMap* map = event == kSceneEventDraw && test->hill ? test->driver->GetHorizonOcclusionMap() : nullptr;
		if (map) {
			EXPECT_TRUE(map->AddHorizonSegment({-5, 2, 20}, {5, 2, 20}));
		}
	}

	int m_iHandler = -1;
	int32_t m_iSavedWidth = 0, m_iSavedHeight = 0;
};

TEST_F(SceneHorizon, ObjectsBehindTheHillAreCulledInTheFrameAndTheMapIsClearedEachFrame)
{
	const struct
	{
		const char* name;
		base::SVector3D position;
		int drawn;
	} rows[] = {
	    {"behind the hill", {0, 0, 40}, 0},
	    {"in front of the hill", {0, 0, 10}, 1},
	    {"above the ridge behind it", {0, 8, 40}, 1},
	    {"beside the hill behind it", {15, 0, 40}, 1},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		const gdb::PropertyId id = Place(box, row.position);
		EXPECT_EQ(Frame(), row.drawn);
		EXPECT_TRUE(driver->IsHorizonActive());
		EXPECT_FALSE(driver->GetHorizonOcclusionMap()->GetLayer(1).empty);
		db->DeleteProperty(id, true);
	}

	const gdb::PropertyId behind = Place(box, {0, 0, 40});
	// Without the hill this frame the map holds nothing of the last one.
	hill = false;
	EXPECT_EQ(Frame(), 1);
	EXPECT_TRUE(driver->GetHorizonOcclusionMap()->GetLayer(1).empty);
	// With occlusion culling off, a target of another size or a rolled camera
	// there is no horizon test.
	hill = true;
	config.OcclusionCulling = 0;
	EXPECT_EQ(Frame(), 1);
	EXPECT_EQ(driver->GetHorizonOcclusionMap(), nullptr);
	config.OcclusionCulling = 1;
	// Before any render target is set the device reports 0 x 0 and draws
	// into the back buffer, which has the window's size: the test holds. An
	// off-screen target of another size switches it off.
	device->targetWidth = device->targetHeight = 0;
	EXPECT_EQ(Frame(), 0);
	device->targetWidth = 100, device->targetHeight = 50;
	EXPECT_EQ(Frame(), 1);
	EXPECT_FALSE(driver->IsHorizonActive());
	device->targetWidth = 200, device->targetHeight = 100;
	Camera({0, 0, 0.2f, 2.0f}, {0, 0, 0});
	EXPECT_EQ(Frame(), 1);
	EXPECT_FALSE(driver->IsHorizonActive());
	db->DeleteProperty(behind, true);
}

TEST_F(SceneHorizon, GroupsAreTestedAsBoxesAndAPartlyHiddenGroupTestsItsMembers)
{
	const gdb::FolderId members = db->CreateFolderBranch("\\scenegraph\\members\\");
	const gdb::FolderId scene = sceneFolder;
	sceneFolder = members;  // the members are drawn through their group only
	Place(box, {0, 0, 40}, 0, 0, "low");
	Place(box, {0, 7, 40}, 0, 0, "high");
	sceneFolder = scene;
	EXPECT_EQ(Frame(), 0);  // the frame makes the map with the hill
	ASSERT_TRUE(driver->IsHorizonActive());

	const struct
	{
		const char* name;
		base::SVector3D lo, hi;
		int result, drawn;
	} rows[] = {
	    {"wholly behind the hill", {-1, -1, 38}, {1, 1, 42}, 0, 0},
	    {"its top above the ridge", {-1, -1, 38}, {1, 9, 42}, 1, 1},
	    {"in front of the hill", {-1, -1, 8}, {1, 2, 12}, 1, 2},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		const base::SVector3D centre = (row.lo + row.hi) * 0.5f;
		gdb::T_SGPOBJECTGROUP& g = Group(row.name, centre, 3.0f, row.lo, row.hi, members);
		driver->Counters() = CSceneGraphParser::SFrameCounters();
		EXPECT_EQ(driver->RenderObjectGroup(&g), row.result);
		EXPECT_EQ(driver->Counters().groupsTested, 1);
		EXPECT_EQ(driver->Counters().groupsDrawn, row.result != 0 ? 1 : 0);
		// A partly hidden group's members meet the horizon one by one; a group
		// before the hill draws all of them untested.
		EXPECT_EQ(driver->Counters().objectsDrawn, row.drawn);
	}
}

TEST_F(SceneDrawing, TheFadeBitsChooseTheirFadeSetAndOtherObjectsKeepTheirOpacity)
{
	// Both sets at their defaults (near 5, fade-out 10, floor 0.3); the view
	// distance is the depth times the tangent of the field of view.
	const float tangent = std::tan(kSceneDefaultFOV * 3.14159265f / 180.0f);
	const struct
	{
		const char* name;
		uint16_t flags;
		float depth, opacity;
	} rows[] = {
	    {"sniper-kit fade, far: the floor", kSGPSniperKitFade, 20, 0.3f},
	    {"laying fade, part way", kSGPLayingFade, 8, 1.0f - (8 * tangent - 5) / 10},
	    {"no fade bit: as it was", 0, 20, 0.75f},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(row.name);
		const gdb::PropertyId id = Place(box, {0, 0, row.depth}, row.flags);
		Object(id).opacity = 0.75f;
		EXPECT_EQ(Drawn(id), 1);
		EXPECT_NEAR(Object(id).opacity, row.opacity, 1e-4f);
		db->DeleteProperty(id, true);
	}
}

TEST(SceneFades, OpacityFallsFromNearOverTheFadeOutLengthToTheFloor)
{
	const struct
	{
		float distance, nearDistance, fadeOut, floor, expected;
	} cases[] = {
	    {5, 5, 10, 0.3f, 1.0f}, {10, 5, 10, 0.3f, 0.5f}, {20, 5, 10, 0.3f, 0.3f}, {1, 5, 10, 0.3f, 1.0f},
	    // A fade-out length of 0 or less is a step at the near distance.
	    {4, 5, 0, 0.3f, 1.0f},  {6, 5, 0, 0.3f, 0.3f},   {6, 5, -1, 0.2f, 0.2f},
	};
	for (const auto& c : cases)
		EXPECT_FLOAT_EQ(CSceneGraphParser::FadeOpacity(c.distance, c.nearDistance, c.fadeOut, c.floor), c.expected)
		    << c.distance << " " << c.fadeOut;
}

TEST(SceneLabels, TheLabelNamesTheModelFileTheIdAndTheFlagWords)
{
	gdb::T_SGP3DOBJECT record{};
	const struct
	{
		const char* name;
		uint16_t flags;
		const char* type;
		const char* expected;
	} cases[] = {
	    {"Art\\Models\\hut.x", 0x9, nullptr, "\\hut.x (0x12) stc nor "},
	    {"hut.x", 0, nullptr, "hut.x (0x12) "},
	    {"hut.x", 0x11B, "buil", "hut.x (0x12) buil stc dyn ncl nor nip "},
	    {nullptr, 0x2, nullptr, " (0x12) ncl "},
	};
	for (const auto& c : cases) {
		record.flags = c.flags;
		EXPECT_EQ(CSceneGraphParser::ObjectLabel(c.name, 0x12, record, c.type), c.expected);
	}
}

TEST_F(SceneDrawing, ObjectsNearerThanTheInfoRangeGetTheirLabelOnTheTextLayer)
{
	services->hasTextLayer = true;
	config.ObjectInfoRange = 50;
	const gdb::PropertyId near = Place(box, {0, 0, 20}, kSGPStatic);
	const gdb::PropertyId far = Place(box, {0, 0, 80});
	journal.clear();
	Drawn(near);
	Drawn(far);
	ASSERT_EQ(journal.size(), 1u);
	EXPECT_NE(journal[0].find("box.x (0x"), std::string::npos) << journal[0];
	EXPECT_NE(journal[0].find(") stc "), std::string::npos) << journal[0];
}

}  // namespace

namespace {

TEST(XObjectDebugLabels, TheLabelNamesTheModelAndItsFlagWords)
{
	gdb::T_SGP3DOBJECT record{};
	const struct
	{
		const char* text;
		uint16_t flags;
		const char* expected;
	} cases[] = {
	    {"Art\\Models\\hut.x", 0x9, "hut.x stc nor "},
	    {"hut.x", 0, "hut.x "},
	    {"a\\b\\", 0x13, " dyn ncl nor "},
	    {nullptr, 0x10, " dyn "},
	};
	for (const auto& c : cases) {
		record.flags = c.flags;
		EXPECT_EQ(XObjectDebugLabel(c.text, record), c.expected) << (c.text ? c.text : "null");
	}
}

TEST_F(SceneDrawing, TheDebugDisplayDrawsNothingWhileTheConfiguredMaskIsZero)
{
	services->hasTextLayer = true;
	const gdb::PropertyId id = Place(box, {0, 0, 20}, 0x9);
	auto* collision = static_cast<IObjectInterfaceCollision*>(models[0]);
	for (uint32_t configured : {0u, 1u}) {
		config.CollisionDebugMask = configured;
		journal.clear();
		collision->RenderDebug(&Object(id), 0x10, base::CString("Art\\Models\\box.x"));
		if (configured == 0) {
			EXPECT_TRUE(journal.empty());
		} else {
			ASSERT_EQ(journal.size(), 1u);
			EXPECT_NE(journal[0].find(":box.x stc nor "), std::string::npos) << journal[0];
		}
	}
	config.CollisionDebugMask = 0;
}

// A terrain object of a class, counting its draws and its labels.
class CShownTerrainObject final : public tof::ITerrainObject
{
public:
	explicit CShownTerrainObject(const char* className) : m_ClassName(className) {}
	void SetID(uint16_t id) override { m_uId = id; }
	bool Attach(tof::ETerrainObjectOwner, void*) override { return true; }
	void Destroy() override {}
	uint32_t GetStateBitCount() const override { return 0; }
	void WriteState(base::CBitStream&) const override {}
	uint32_t ReadState(base::CBitStream&) override { return 0; }
	bool SaveStates(base::IFileAccessor&) const override { return true; }
	bool LoadStates(base::IFileAccessor&) override { return true; }
	void ReattachSGP3DObjectProperty(gdb::PropertyId) override {}
	uint32_t GetContactFlags() const override { return 1; }
	const char* GetObjectClassName() const override { return m_ClassName; }
	uint16_t GetID() const override { return m_uId; }
	void OnDraw() override { ++draws; }
	void DrawLabel(O2DS::C2DMultiTextWindow&, int, int) override {}

	int draws = 0;

private:
	const char* m_ClassName;
	uint16_t m_uId = 0;
};

// A tree's collision object, counting its debug displays.
class CTreeCollision final : public col::CCollisionObject
{
public:
	CTreeCollision() : CCollisionObject(0, 2) {}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
	void RenderDebug(const void*, int value, const char*) const override { masks.push_back(value); }

	mutable std::vector<int> masks;
};

TEST_F(SceneDrawing, ATerrainObjectIsToldOfEachDrawAndShowsInTheDebugDisplay)
{
	CAssertWatch asserts;  // the factory finds no message system here
	tof::CTerrainInstanceMill mill;
	services->hasTextLayer = true;
	config.CollisionDebugMask = 1;
	auto* collision = static_cast<IObjectInterfaceCollision*>(models[0]);
	const struct
	{
		const char* className;
		int mask;
		const char* label;  // on the text layer, or null
		bool treeDebug, ownLabel;
	} rows[] = {
	    {"CTree", 0x10, ":box.x (7) (0.000000, 0.000000, 0.000000, 1.000000)stc ", false, false},
	    {"ctree", 0x200, nullptr, true, false},
	    {"CGenericTerrainObject", 0x200, nullptr, false, false},
	    {"CGenericTerrainObject", 0x800, nullptr, false, true},
	    {"CTree", 0x800, nullptr, false, false},
	};
	for (const auto& row : rows) {
		SCOPED_TRACE(std::string(row.className) + " " + std::to_string(row.mask));
		CShownTerrainObject shown(row.className);
		shown.SetID(7);
		CTreeCollision tree;
		const gdb::PropertyId id = Place(box, {0, 0, 20}, kSGPStatic);
		Object(id).TerrainObjectPtr = static_cast<int32_t>(mill.GetTerrainObjectHandle(&shown));
		Object(id).ICollisionObjectPtr = tree.GetHandle();
		EXPECT_EQ(Drawn(id), 1);
		EXPECT_EQ(shown.draws, 1);

		journal.clear();
		collision->RenderDebug(&Object(id), row.mask, base::CString("Art\\Models\\box.x"));
		std::vector<std::string> labels, own;
		for (const std::string& line : journal)
			(line.rfind("terrain label:", 0) == 0 ? own : labels).push_back(line);
		if (row.label) {
			ASSERT_EQ(labels.size(), 1u);
			EXPECT_NE(labels[0].find(row.label), std::string::npos) << labels[0];
		} else {
			EXPECT_TRUE(labels.empty());
		}
		EXPECT_EQ(tree.masks, row.treeDebug ? std::vector<int>{row.mask} : std::vector<int>{});
		EXPECT_EQ(own.size(), row.ownLabel ? 1u : 0u);
		Object(id).ICollisionObjectPtr = 0;
		Object(id).TerrainObjectPtr = 0;
		mill.ForgetTerrainObject(&shown);
		db->DeleteProperty(id, true);
	}
	config.CollisionDebugMask = 0;
}

TEST_F(SceneDrawing, APooledObjectIsFilledOnceAndDrawnByThePool)
{
	ASSERT_NE(IStaticMeshPool::Instance(), nullptr);  // the driver made it
	config.MeshPool.enabled = 1;
	config.MeshPool.frame = 1;
	config.MeshPool.checkobjects = 1;
	config.MinVertices = 0;
	const gdb::PropertyId id = Place(box, {0, 0, 20}, kSGPUseMeshPool);
	EXPECT_EQ(Drawn(id), 1);
	const uint32_t handle = Object(id).StaticMeshHandle;
	ASSERT_NE(handle, 0u);
	EXPECT_EQ(IStaticMeshPool::Instance()->GetActivePageCount(), 1u);
	// Later frames keep the same static mesh and queue nothing of their own.
	Renderer().ResetRenderLists();
	for (int frame = 0; frame < 3; ++frame) {
		EXPECT_EQ(Drawn(id), 1);
		EXPECT_EQ(Object(id).StaticMeshHandle, handle);
	}
	EXPECT_EQ(Renderer().GetMaterialBuckets().GetCount() + Renderer().GetPreTransformedList().GetCount(), 0);

	// Without the flag, or with the pool off, the object gives its mesh back
	// and draws itself.
	struct
	{
		const char* name;
		uint16_t flags;
		int8_t enabled;
	} rows[] = {{"flag cleared", 0, 1}, {"pool off", kSGPUseMeshPool, 0}};
	for (const auto& row : rows) {
		Object(id).flags = kSGPUseMeshPool;
		config.MeshPool.enabled = 1;
		Drawn(id);
		ASSERT_NE(Object(id).StaticMeshHandle, 0u) << row.name;
		Object(id).flags = row.flags;
		config.MeshPool.enabled = row.enabled;
		EXPECT_EQ(Drawn(id), 1) << row.name;
		EXPECT_EQ(Object(id).StaticMeshHandle, 0u) << row.name;
		EXPECT_EQ(IStaticMeshPool::Instance()->GetActivePageCount(), 0u) << row.name;
	}
	config.MeshPool = {};
}

}  // namespace
