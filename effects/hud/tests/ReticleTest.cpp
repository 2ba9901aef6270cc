// The reticle on the recording device: the T_RETICLE record, "Create" and
// the engine objects of its properties, the pins and their gaps, the offset
// and switch, the target marker against a fake collision grid, bad records,
// and the script module "Reticle" in the embedded interpreter.
#include "effects/hud/Reticle.h"
#include "effects/hud/tests/HudTest.h"

#include "base/File.h"
#include "engine/gdb/MsgSys.h"
#include "script/ScriptSystem.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace hudtest;

namespace {

// A grid whose line test answers the hits it is given, in scene
// coordinates plus the offset, with the line it was asked for.
class CFakeGrid : public ICollisionGrid
{
public:
	// One hit: the object the contact belongs to and where along the line it lies.
	struct SHit
	{
		col::ICollisionObject* object;
		base::SVector3D position;  // world
	};
	// Every other parameter is ignored; each call counts, remembers its end points and adds one
	// contact per hit in the order given, with the hit's object as the current object; the result
	// is 1 if there was any hit, else 0.
	int GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	             col::EGridLineMode, col::ECollisionLOD, col::EStopCondition, int, const long*, unsigned char,
	             unsigned long, unsigned long) override
	{
		++calls;
		lastFrom = from.GetFloatVector();
		lastTo = to.GetFloatVector();
		list.SetLineStart(from);
		for (const SHit& hit : hits) {
			auto* contact = new col::IContact();
			contact->m_Position.FromPosition(hit.position);
			list.SetCurrentObject(hit.object);
			list.Add(contact);
		}
		return hits.empty() ? 0 : 1;
	}
	std::vector<SHit> hits;
	int calls = 0;
	Mgc::Vector3 lastFrom{0, 0, 0}, lastTo{0, 0, 0};
};

// A collision object of a scene object (or of the terrain, by its tag).
class CHitObject : public col::CCollisionObject
{
public:
	// Only the two pure virtual hooks are overridden: there are no splash impact points, and
	// nothing is added to a mesh.
	CHitObject(gdb::PropertyId sgpId, int parameter) : CCollisionObject(sgpId, parameter) {}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
};

// One drawn quad as its top-left corner, width, height and the first vertex's colour.
struct SRect
{
	float x, y, w, h;
	uint32_t colour;
};

class Reticle : public CHudTest
{
protected:
	void SetUp() override
	{
		CHudTest::SetUp();
		// The reticle system is set up after the base fixture, so it can use the device and
		// database.
		CReticle::Setup();
		// With identity view and projection, clip coordinates are screen coordinates: clip (x, y)
		// lands at (320 x + 320, 240 - 240 y) on the 640 x 480 display.
		base::_SMatrix identity = {};
		identity.m[0][0] = identity.m[1][1] = identity.m[2][2] = identity.m[3][3] = 1.0f;
		device->SetTransform(TT_VIEW, &identity);
		device->SetTransform(TT_PROJECTION, &identity);
		// The fake grid replaces the collision singleton for this test, and TearDown restores the
		// saved one.
		m_pSavedGrid = ICollisionGrid::m_pSingleton;
		ICollisionGrid::m_pSingleton = &grid;
		terrainObject.m_uTypeTag = col::ICollisionObject::kTagTerrain;
	}
	void TearDown() override
	{
		// TearDown runs in reverse order to SetUp.
		ICollisionGrid::m_pSingleton = m_pSavedGrid;
		CReticle::Shutdown();
		CHudTest::TearDown();
	}
	// A reticle in "\SceneGraph", enabled, with the record changed by fill.
	CReticle& Make(const std::function<void(T_RETICLE&)>& fill = nullptr)
	{
		// Each call creates a new reticle, which becomes the current one.
		const gdb::PropertyId id = CReticle::Create(db->CreateFolderBranch("\\SceneGraph"));
		EXPECT_NE(id, 0u);
		CReticle* reticle = CReticle::GetCurrent();
		EXPECT_NE(reticle, nullptr);
		// The reticle is enabled before fill runs, so a fill can still switch it off.
		reticle->SetEnabled(true);
		if (fill)
			Change(id, fill);
		return *reticle;
	}
	void Change(gdb::PropertyId id, const std::function<void(T_RETICLE&)>& fill)
	{
		// Lock with no member gives the whole record, and the change is written by the unlock.
		fill(*static_cast<T_RETICLE*>(db->Lock(id, nullptr, nullptr, 0)));
		db->Unlock(id);
	}
	// The quads drawn since the last call, as rectangles.
	std::vector<SRect> Drawn()
	{
		std::vector<SRect> out;
		const std::vector<SScreenVertex> v = QuadVertices();
		// Quads are read four vertices at a time: width from vertex 1 minus vertex 0 in x, height
		// from vertex 3 minus vertex 0 in y; the calls are cleared so the next Drawn sees only
		// newer quads.
		for (size_t i = 0; i + 4 <= v.size(); i += 4)
			out.push_back({v[i].x, v[i].y, v[i + 1].x - v[i].x, v[i + 3].y - v[i].y, v[i].colour});
		device->ClearCalls();
		return out;
	}
	// A marker ray from the scene point straight at +z, wanted and valid.
	static void Pointer(T_RETICLE& r, float x, float y)
	{
		r.targetmarker_valid = r.targetmarker_enabled = 1;
		r.targetpointer_pos = {x, y, 0.0f};
		// The direction has length 2 and is normalised by the reticle.
		r.targetpointer_dir = {0.0f, 0.0f, 2.0f};
	}

	CFakeGrid grid;
	CHitObject terrainObject{0, 0};

private:
	ICollisionGrid* m_pSavedGrid = nullptr;
};

}  // namespace

TEST_F(Reticle, TheRecordIsFiftyThreePackedBytes)
{
	// Each row gives a member's offset and size in the record; outlineColor at 17 and the vectors
	// at 21 and 33 are unaligned, and ignoretargets ends at 45 + 8 = 53.
	EXPECT_EQ(db->GetDataTypeSize(fccT_RETICLE), kReticleSize);
	const gdb::PropertyId id = CReticle::Create(db->CreateFolderBranch("\\SceneGraph"));
	ASSERT_NE(id, 0u);
	const struct
	{
		const char* member;
		int offset, size;
	} rows[] = {{"size", 0, 4},          {"minxsize", 4, 1},           {"enabled", 6, 1},
	            {"pinheight", 10, 1},    {"pad1", 11, 1},              {"pincolour", 12, 4},
	            {"outline", 16, 1},      {"outlineColor", 17, 4},      {"targetpointer_pos", 21, 12},
	            {"targetpointer_dir", 33, 12}, {"ignoretargets", 45, 8}};
	for (const auto& row : rows) {
		gdb::SDataRef ref = {};
		// Locking by member name fills ref with that member's place in the record.
		ASSERT_NE(db->Lock(id, row.member, &ref, 1), nullptr) << row.member;
		db->Unlock(id);
		EXPECT_EQ(ref.offset, row.offset) << row.member;
		EXPECT_EQ(ref.size, row.size) << row.member;
	}
	// "Create"'s initial values; the engine object came with the first unlock.
	const auto* r = static_cast<const T_RETICLE*>(db->GetPropertyData(id, nullptr));
	// The unary plus copies each packed field into a temporary, so EXPECT_EQ's reference
	// parameters never bind to an unaligned member.
	EXPECT_EQ(+r->size, 0.0f);
	EXPECT_EQ(+r->minxsize, 4);
	EXPECT_EQ(+r->minysize, 4);
	EXPECT_EQ(+r->enabled, 0);
	EXPECT_EQ(+r->pinwidth, 1);
	EXPECT_EQ(+r->pinheight, 6);
	EXPECT_EQ(+r->pincolour, 0xFFCCCC44u);
	EXPECT_EQ(+r->outline, 1);
	EXPECT_EQ(+r->outlineColor, 0xFF000000u);
	EXPECT_EQ(std::string(db->GetPropertyName(id)), "Reticle");
	EXPECT_EQ(CReticle::GetCurrentProperty(), id);
	ASSERT_NE(CReticle::GetCurrent(), nullptr);
	EXPECT_EQ(CReticle::GetCurrent()->GetProperty(), id);

	// A second one becomes the current one with an object of its own; the
	// first's object goes with its property.
	CReticle* first = CReticle::GetCurrent();
	const gdb::PropertyId second = CReticle::Create(db->CreateFolderBranch("\\SceneGraph"));
	EXPECT_NE(CReticle::GetCurrent(), first);
	EXPECT_EQ(CReticle::GetCurrentProperty(), second);
	EXPECT_TRUE(db->DeleteProperty(id, true));
	// Create fails with 0 for a folder that does not exist, and afterwards no reticle is current.
	EXPECT_EQ(CReticle::Create(db->GetFolderID("\\NoSuchFolder")), 0u);
	EXPECT_EQ(CReticle::GetCurrentProperty(), 0u);
	EXPECT_EQ(CReticle::GetCurrent(), nullptr);
}

TEST_F(Reticle, SizeSwitchAndHighlightOfTheCurrentReticle)
{
	CReticle& reticle = Make();
	EXPECT_TRUE(reticle.IsEnabled());
	// With the flag set, SetSize writes red as the pin colour; without it the default colour comes
	// back.
	reticle.SetSize(0.5f, true);
	const auto* r = static_cast<const T_RETICLE*>(db->GetPropertyData(reticle.GetProperty(), nullptr));
	EXPECT_EQ(reticle.GetSize(), 0.5f);
	EXPECT_EQ(+r->pincolour, 0xFFFF0000u);
	reticle.SetSize(0.25f, false);
	EXPECT_EQ(+r->pincolour, 0xFFCCCC44u);
	Change(reticle.GetProperty(), [](T_RETICLE& t) { t.targetmarker_valid = t.targetmarker_enabled = 1; });
	// Disabling also clears both target-marker flags in the record.
	reticle.SetEnabled(false);
	EXPECT_FALSE(reticle.IsEnabled());
	EXPECT_EQ(+r->targetmarker_valid, 0);
	EXPECT_EQ(+r->targetmarker_enabled, 0);
	db->DeleteProperty(reticle.GetProperty(), true);
	// Without the property: the defaults, and nothing written.
	CReticle lone(0);
	EXPECT_EQ(lone.GetSize(), 0.1f);
	EXPECT_FALSE(lone.IsEnabled());
	lone.SetSize(1.0f, true);
	lone.SetEnabled(true);
}

TEST_F(Reticle, AtSixForty480TheDefaultPinsAreOneBySixFourFromTheCentre)
{
	CReticle& reticle = Make();
	base::blGlobal.GameTime = 5000;
	device->ClearCalls();
	reticle.Render();
	const std::vector<SRect> q = Drawn();
	ASSERT_EQ(q.size(), 9u);
	const SRect expected[9] = {
	    {318.5f, 229, 3, 8, 0xFF000000u}, {319.5f, 230, 1, 6, 0xFFCCCC44u},  // top
	    {323, 238.5f, 8, 3, 0xFF000000u}, {324, 239.5f, 6, 1, 0xFFCCCC44u},  // right
	    {318.5f, 243, 3, 8, 0xFF000000u}, {319.5f, 244, 1, 6, 0xFFCCCC44u},  // bottom
	    {309, 238.5f, 8, 3, 0xFF000000u}, {310, 239.5f, 6, 1, 0xFFCCCC44u},  // left
	    {319.5f, 239.5f, 1, 1, 0xFFCCCC44u},                                   // centre
	};
	for (size_t i = 0; i < 9; ++i) {
		EXPECT_FLOAT_EQ(q[i].x, expected[i].x) << i;
		EXPECT_FLOAT_EQ(q[i].y, expected[i].y) << i;
		EXPECT_FLOAT_EQ(q[i].w, expected[i].w) << i;
		EXPECT_FLOAT_EQ(q[i].h, expected[i].h) << i;
		EXPECT_EQ(q[i].colour, expected[i].colour) << i;
	}
	// 234 is the radius the gaps cannot exceed.
	EXPECT_EQ(reticle.GetRadius(), 234);
	// A hit turns the pins red for its duration of game time.
	reticle.SetHighlight(300);
	base::blGlobal.GameTime = 5300;
	reticle.Render();
	EXPECT_EQ(Drawn()[1].colour, 0xFFFF0000u);
	base::blGlobal.GameTime = 5301;
	reticle.Render();
	EXPECT_EQ(Drawn()[1].colour, 0xFFCCCC44u);
}

TEST_F(Reticle, TheGapsFollowTheSizeWithinTheRadius)
{
	// A gap is the minimum plus size times the radius less the minimum, e.g. 4 + 0.5 x (234 - 4) =
	// 119, and is held at the radius from a size of 1 upwards.
	const struct
	{
		float size;
		int minX;
		int gapX, gapY;
	} rows[] = {
	    {0.0f, 4, 4, 4},        // the minimum gaps
	    {0.5f, 4, 119, 119},
	    {1.0f, 4, 234, 234},    // at the radius
	    {2.0f, 4, 234, 234},    // limited
	    {2.0f, 100, 185, 234},  // the other gap shrinks in proportion
	};
	for (const auto& row : rows) {
		CReticle& reticle = Make([&](T_RETICLE& r) {
			r.size = row.size;
			r.minxsize = static_cast<uint8_t>(row.minX);
			// No outlines, so the five quads are the four pins and the centre: q[0] is the top pin
			// and q[1] the right.
			r.outline = 0;
		});
		device->ClearCalls();
		reticle.Render();
		const std::vector<SRect> q = Drawn();
		ASSERT_EQ(q.size(), 5u) << row.size;
		EXPECT_FLOAT_EQ(q[1].x - 320.0f, static_cast<float>(row.gapX)) << row.size << " " << row.minX;
		// The top pin ends 6 above its gap: 240 - 6 - top.
		EXPECT_FLOAT_EQ(240.0f - 6.0f - q[0].y, static_cast<float>(row.gapY)) << row.size << " " << row.minX;
		db->DeleteProperty(reticle.GetProperty(), true);
	}
}

TEST_F(Reticle, TheOffsetAndTheSwitch)
{
	const struct
	{
		float x, y;
		bool enabled;
		// An offset of 99.5 on an axis still draws the reticle, 100 leaves only the marker, and a
		// disabled reticle draws nothing.
		size_t quads;  // the reticle's 9 and the marker's 1
	} rows[] = {
	    {0, 0, true, 10},     {99.5f, -99.5f, true, 10}, {100, 0, true, 1}, {0, -100, true, 1},
	    {0, 0, false, 0},
	};
	// Every row's ray meets the terrain at the centre, so the marker is drawn whenever the reticle
	// is enabled.
	grid.hits = {{&terrainObject, {0, 0, 3}}};
	for (const auto& row : rows) {
		CReticle& reticle = Make([](T_RETICLE& r) { Pointer(r, 0, 0); });
		if (!row.enabled)
			Change(reticle.GetProperty(), [](T_RETICLE& r) { r.enabled = 0; });
		reticle.SetOffset(row.x, row.y);
		device->ClearCalls();
		reticle.Render();
		const std::vector<SRect> q = Drawn();
		EXPECT_EQ(q.size(), row.quads) << row.x << " " << row.y << " " << row.enabled;
		if (row.quads == 10) {
			// The pins move with the offset: the right pin starts at 319.5 + x.
			EXPECT_FLOAT_EQ(q[1].x, 319.5f + row.x);
		}
		db->DeleteProperty(reticle.GetProperty(), true);
	}
}

TEST_F(Reticle, TheMarkerSitsWhereTheRayMeetsTheTerrainClampedToTheScreen)
{
	const struct
	{
		const char* name;
		float x, y;
		bool drawn;
		int left, top, right, bottom;
	} rows[] = {
	    {"inside", 0.5f, 0.25f, true, 477, 178, 482, 182},
	    {"on the right edge", 1.0f, 0.0f, true, 637, 238, 639, 242},
	    {"on the top edge", 0.0f, 1.0f, true, 317, 0, 322, 2},
	    {"off the screen", 1.2f, 0.0f, false, 0, 0, 0, 0},
	};
	for (const auto& row : rows) {
		grid.hits = {{&terrainObject, {row.x, row.y, 3}}};
		CReticle& reticle = Make([&](T_RETICLE& r) { Pointer(r, row.x, row.y); });
		// An offset of 200 hides the reticle's pins, so only the marker's quad is left.
		reticle.SetOffset(200, 0);  // the marker alone
		device->ClearCalls();
		reticle.Render();
		const std::vector<SRect> q = Drawn();
		ASSERT_EQ(q.size(), row.drawn ? 1u : 0u) << row.name;
		if (row.drawn) {
			EXPECT_EQ(q[0].x, static_cast<float>(row.left)) << row.name;
			EXPECT_EQ(q[0].y, static_cast<float>(row.top)) << row.name;
			EXPECT_EQ(q[0].x + q[0].w, static_cast<float>(row.right)) << row.name;
			EXPECT_EQ(q[0].y + q[0].h, static_cast<float>(row.bottom)) << row.name;
			EXPECT_EQ(q[0].colour, 0xFFFFFFFFu);
		}
		db->DeleteProperty(reticle.GetProperty(), true);
	}
	// The ray: 50 units along the normalised direction, in world units.
	scene->SetSceneOffset(base::SVector3D(100, 0, 0));
	Make([](T_RETICLE& r) { Pointer(r, 0.5f, 0); }).Render();
	EXPECT_NEAR(grid.lastFrom.x, 100.5f, 1e-4);
	EXPECT_NEAR(grid.lastTo.z, 50.0f, 1e-4);
	EXPECT_NEAR(grid.lastTo.x, 100.5f, 1e-4);
}

TEST_F(Reticle, IgnoredObjectsLetTheRayThroughToWhatLiesBehind)
{
	const gdb::PropertyId vehicle = SceneObject("vehicle", 0, 0, 1);
	const gdb::PropertyId turret = SceneObject("turret", 0, 0, 1);
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(turret, nullptr, nullptr, 0));
	// The turret's master is the vehicle, and the vehicle is the one put on the ignore list below.
	record->MasterObject = vehicle;
	db->Unlock(turret);
	const gdb::PropertyId crate = SceneObject("crate", 0, 0, 2);
	CHitObject turretObject(turret, 0), crateObject(crate, 0);
	crateObject.m_Position.FromPosition(base::SVector3D(-0.5f, 0.5f, 2.5f));
	const struct
	{
		const char* name;
		std::vector<CFakeGrid::SHit> hits;
		float x, y;  // where the marker's centre lands, in clip units
	} rows[] = {
	    {"an ignored master before the terrain", {{&turretObject, {0, 0, 1}}, {&terrainObject, {0.5f, 0.25f, 3}}}, 0.5f, 0.25f},
	    {"an object: at its own position", {{&crateObject, {0, 0, 2}}, {&terrainObject, {0.5f, 0.25f, 3}}}, -0.5f, 0.5f},
	};
	for (const auto& row : rows) {
		grid.hits = row.hits;
		CReticle& reticle = Make([&](T_RETICLE& r) {
			Pointer(r, 0, 0);
			r.ignoretargets[1] = vehicle;
		});
		reticle.SetOffset(200, 0);
		device->ClearCalls();
		reticle.Render();
		const std::vector<SRect> q = Drawn();
		ASSERT_EQ(q.size(), 1u) << row.name;
		// Clip x and y are mapped to the screen and truncated, and the marker's left is 3 and its
		// top 2 from that point.
		EXPECT_EQ(q[0].x, std::trunc(320.0f * row.x + 320.0f) - 3) << row.name;
		EXPECT_EQ(q[0].y, std::trunc(240.0f - 240.0f * row.y) - 2) << row.name;
		db->DeleteProperty(reticle.GetProperty(), true);
	}
}

TEST_F(Reticle, NonFiniteRecordsDrawNothing)
{
	const float nan = std::numeric_limits<float>::quiet_NaN();
	const float inf = std::numeric_limits<float>::infinity();
	grid.hits = {{&terrainObject, {0, 0, 3}}};
	const struct
	{
		const char* name;
		std::function<void(T_RETICLE&)> fill;
		float offset;
	} rows[] = {
	    {"size NaN", [&](T_RETICLE& r) { r.size = nan; Pointer(r, 0, 0); }, 0.0f},
	    {"size infinite", [&](T_RETICLE& r) { r.size = inf; Pointer(r, 0, 0); }, 0.0f},
	    {"offset NaN", [](T_RETICLE& r) { Pointer(r, 0, 0); }, nan},
	    {"pointer NaN", [&](T_RETICLE& r) { Pointer(r, nan, 0); r.outline = 0; }, 200.0f},
	    {"direction infinite", [&](T_RETICLE& r) { Pointer(r, 0, 0); r.targetpointer_dir.x = inf; }, 200.0f},
	};
	for (const auto& row : rows) {
		CReticle& reticle = Make(row.fill);
		reticle.SetOffset(row.offset, 0);
		const int calls = grid.calls;
		device->ClearCalls();
		reticle.Render();
		EXPECT_TRUE(Drawn().empty()) << row.name;
		EXPECT_EQ(grid.calls, calls) << row.name;
		db->DeleteProperty(reticle.GetProperty(), true);
	}
	// A huge finite size stays within the radius.
	CReticle& reticle = Make([](T_RETICLE& r) {
		// The gap is held at the radius of 234, so a finite size this large still draws the pins.
		r.size = 3e38f;
		r.outline = 0;
	});
	reticle.Render();
	const std::vector<SRect> q = Drawn();
	ASSERT_EQ(q.size(), 5u);
	EXPECT_FLOAT_EQ(q[1].x - 320.0f, 234.0f);
}

// The engine closes with its game database still there but releasing no
// engine object: Shutdown, when the scene driver goes and before the device
// does, releases every reticle's, with the buffers they hold of the device.
TEST_F(Reticle, ShutdownReleasesTheEngineObjectsAndKeepsTheProperties)
{
	const gdb::PropertyId first = Make().GetProperty();
	const gdb::PropertyId second = Make().GetProperty();
	// Shutdown runs once here and again in TearDown.
	CReticle::Shutdown();
	for (const gdb::PropertyId id : {first, second}) {
		EXPECT_TRUE(db->PropertyExists(id));
		// The properties stay, but no engine object is left on either.
		EXPECT_EQ(db->GetObject(id), nullptr);
	}
	EXPECT_EQ(CReticle::GetCurrent(), nullptr);
}

TEST_F(Reticle, TheScriptModule)
{
	// The script system needs a message system registered before it is created.
	auto* msgSys = new CMsgSys();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, msgSys);
	IScriptSystem::CreateSingleton();
	// The module is registered before the interpreter starts.
	CReticle::Shutdown();
	CReticle::Setup();
	const auto folder = m_Root.root / "Bin" / "python";
	// The interpreter needs a bootstrap script with Init and Free; the probe script calls the
	// module from Python.
	rsctest::CTempRoot::WriteAt(folder / "Bootstrap.py", "def Init(server):\n    pass\n\ndef Free():\n    pass\n");
	rsctest::CTempRoot::WriteAt(folder / "ReticleProbe.py",
	                            "import Reticle\n"
	                            "def Make(folder):\n"
	                            "    return Reticle.Create(folder)\n"
	                            "def Enable(flag):\n"
	                            "    return repr(Reticle.SetEnabled(flag))\n"
	                            "def Bad():\n"
	                            "    try:\n"
	                            "        Reticle.Create('folder')\n"
	                            "    except TypeError as e:\n"
	                            "        return 'TypeError'\n"
	                            "    return 'no error'\n");
	IScriptSystem::m_pSingleton->Init();
	auto* file = new base::CStdFile(base::CreatePathName("$0\\Bin\\python\\ReticleProbe.py").c_str());
	CScript* probe = IScriptSystem::m_pSingleton->CreateScript(file);
	file->Release();
	ASSERT_NE(probe, nullptr);

	const gdb::FolderId sceneGraph = db->CreateFolderBranch("\\SceneGraph");
	// Create from Python returns the new property's id, which is both the current reticle and the
	// one found at kReticlePath.
	const int64_t id = probe->ResultToInt(probe->CallFunction("Make", "i", sceneGraph));
	EXPECT_EQ(id, static_cast<int64_t>(CReticle::GetCurrentProperty()));
	EXPECT_EQ(db->GetPropertyID(kReticlePath), static_cast<gdb::PropertyId>(id));
	ASSERT_NE(CReticle::GetCurrent(), nullptr);
	EXPECT_FALSE(CReticle::GetCurrent()->IsEnabled());
	base::CString text;
	ASSERT_TRUE(probe->ResultToString(probe->CallFunction("Enable", "i", 1), text));
	// SetEnabled returns None.
	EXPECT_STREQ(text.c_str(), "None");
	EXPECT_TRUE(CReticle::GetCurrent()->IsEnabled());
	probe->ResultToString(probe->CallFunction("Enable", "i", 0), text);
	EXPECT_FALSE(CReticle::GetCurrent()->IsEnabled());
	ASSERT_TRUE(probe->ResultToString(probe->CallFunction("Bad", nullptr), text));
	// A string where a folder id is expected raises TypeError.
	EXPECT_STREQ(text.c_str(), "TypeError");
	// A folder id that does not exist gives 0, as Create does from C++.
	EXPECT_EQ(probe->ResultToInt(probe->CallFunction("Make", "i", 123456)), 0);

	// Teardown runs in reverse of setup: the probe, the interpreter, the reticle system, the
	// script system, then the message system.
	probe->Release();
	IScriptSystem::m_pSingleton->Finalize();
	CReticle::Shutdown();
	IScriptSystem::DeleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	msgSys->Release();
}
