// The scene-object handles: placing and moving objects, their flags and
// visibility, when they leave the collision meshes, orientations, measures,
// and the value handle's soft failures.
#include "render/scene/SGP3DObject.h"
#include "render/scene/XSGP3DObject.h"

#include "base/OrientedBox.h"
#include "base/tests/AssertWatch.h"
#include "render/scene/tests/XObjectFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using xobject::THandle;

// The report expected whenever an object is taken out of the collision meshes but its model has no
// collision interface, as with "empty.x".
constexpr const char* kNoCollision = "CSGP3DObject::OnInvalidateMCCollisionSphere [Tavish]\npICollision == NULL";

// Fixture with a database holding the scene and mesh folders, three mesh records and a counter of
// change events on scene objects.
class SGPObject : public xobject::XObject
{
protected:
	void SetUp() override
	{
		XObject::SetUp();
		Database();
		db = gdb::IGameDataBase::m_pSingleton;
		// The scene and mesh folders the handles use.
		db->CreateFolderBranch("\\scenegraph\\scene");
		db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
		meshFolder = db->GetFolderID("\\scenegraph\\Data\\Mesh");
		// Only gdbEventChanged on T_SGP3DOBJECT records bumps the counter; the user pointer is
		// this fixture, so tests zero changes right before the step they measure.
		m_iHandler = db->RegisterEventHandler(gdb::fccT_SGP3DOBJECT, this, [](gdb::EgdbEvent event, void* user,
		                                                                          gdb::PropertyId, long) {
			if (event == gdb::gdbEventChanged)
				++static_cast<SGPObject*>(user)->changes;
		});
		// "empty.x": a model that did not load (no interfaces); "box.x" a
		// loaded unit box.
		AddMesh("empty.x", THandle(new IBrell3DObject()));
		// The box's corners lie at plus and minus one on every axis.
		AddMesh("box.x", Load("box.x", xfixture::Frame("box", Box())));
		// "tall.x": the same box with a collision box five times its height.
		const std::string tall = "OrientedBox { " + xfixture::Vec({0, 0, 0}) + " " + xfixture::Vec({1, 5, 1}) + " " +
		                         xfixture::Vec({1, 0, 0}) + " " + xfixture::Vec({0, 1, 0}) + " " +
		                         xfixture::Vec({0, 0, 1}) + " }\n";
		AddMesh("tall.x", Load("tall.x", xfixture::Frame("tall", tall + Box())));
	}
	void TearDown() override
	{
		// The handler holds a pointer to this fixture, so it is removed before the base teardown.
		db->UnregisterEventHandler(m_iHandler);
		XObject::TearDown();
	}
	static std::string Box()
	{
		// Eight corners of the cube from -1 to 1, with four triangles covering only its z = -1 and
		// z = +1 faces.
		return xfixture::Mesh({{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1},
		                       {-1, 1, 1}},
		                      {{0, 1, 2}, {0, 2, 3}, {4, 6, 5}, {4, 7, 6}});
	}
	gdb::PropertyId AddMesh(const char* name, THandle model)
	{
		// The record is named after the model file, which is the name LoadModel and MeasureModel
		// are given in the tests.
		const gdb::PropertyId id = db->CreateProperty(meshFolder, name, gdb::fccT_SGPMESH, 1);
		db->SetObject(id, model.get());
		return id;
	}
	// A placed object of the model with these flags, set without side effects.
	gdb::PropertyId Place(const char* model, uint16_t flags)
	{
		const gdb::PropertyId id = CSGP3DObject::LoadModel(model, base::SVector3D(0, 0, 0), base::SQuaternion(), nullptr);
		auto* record = CSGP3DObject::Lock(id);
		// Flags are written under the lock and unlocked without events, so neither the change
		// counter nor flag side effects such as collision invalidation run.
		CSGP3DObject::SetFlags(record, flags, false);
		db->UnlockWithoutEvents(id);
		return id;
	}

	gdb::IGameDataBase* db = nullptr;
	gdb::FolderId meshFolder = 0;
	int changes = 0;

private:
	int m_iHandler = -1;
};

TEST_F(SGPObject, TheSamePlacementTwiceLocksOnceAndCountsOneTransform)
{
	CSGP3DObject handle;
	ASSERT_TRUE(handle.Load("box.x", base::SVector3D(1, 2, 3), base::SQuaternion(), nullptr));
	EXPECT_EQ(CSGP3DObject::GetFlags(handle.ID()), kSGPNoCollision);
	EXPECT_STREQ(handle.GetModelName(), "box.x");
	// Counted from here so the load's own events are left out.
	changes = 0;
	base::CWorldCoordinate world;
	world.FromDoubles(5.0, 6.0, 7.0);
	// A unit quaternion: 0.6 squared plus 0.8 squared is 1.
	const base::SQuaternion turned(0.0f, 0.6f, 0.0f, 0.8f);
	handle.NextFrame();
	handle.SetWorldPositionAndOrientation(world, turned);
	// The second call repeats the same placement, so it neither changes the record again nor adds
	// a transform.
	handle.SetWorldPositionAndOrientation(world, turned);
	EXPECT_EQ(changes, 1);
	EXPECT_EQ(handle.GetNumTransforms(), 1);
	const gdb::T_REAL64_VECTOR3D p = CSGP3DObject::Get(handle.ID())->Position;
	EXPECT_EQ(p.x, 5.0);
	EXPECT_EQ(p.z, 7.0);
	handle.UnLoad();
	EXPECT_EQ(handle.ID(), 0);
}

TEST_F(SGPObject, ShowSetsAndClearsTheHiddenBits)
{
	// Hiding sets both bits 0x3; showing clears 0x1, and showing all clears both. An object counts
	// as shown unless both bits are set, so 0x2 shown with all stays 0x2 and 0x3 hidden stays 0x3.
	const struct
	{
		uint16_t before;
		bool show, all;
		uint16_t after;
	} rows[] = {
	    {0x0, false, false, 0x3}, {0x1, false, false, 0x3},  // shown unless both bits are set
	    {0x3, true, false, 0x2},  {0x3, true, true, 0x0},
	    {0x2, true, true, 0x2},   {0x3, false, true, 0x3},    // already as asked: unchanged
	};
	for (const auto& row : rows) {
		// Each row places a fresh object so no flags carry over.
		CSGP3DObject handle(Place("empty.x", row.before));
		handle.Show(row.show, row.all);
		EXPECT_EQ(CSGP3DObject::GetFlags(handle.ID()), row.after) << row.before << row.show << row.all;
		handle.UnLoad();
	}
}

TEST_F(SGPObject, LeavingTheCollisionMeshesInvalidatesThem)
{
	// The empty model has no collision interface: an invalidation reports it.
	const struct
	{
		// From 0x4, moving to 0x10 or 0x2 reports the missing collision interface and moving to
		// 0x1 does not; starting from 0x0, 0x2 or 0x10 never reports in these rows.
		uint16_t before, after;
		bool invalidates;
	} rows[] = {
	    {0x0, 0x10, false},  // old flags 0 never do
	    {0x4, 0x10, true},  {0x4, 0x2, true}, {0x4, 0x1, false}, {0x2, 0x12, false}, {0x10, 0x12, false},
	};
	for (const auto& row : rows) {
		const gdb::PropertyId id = Place("empty.x", row.before);
		CAssertWatch asserts;
		// SetFlags returns the flags it stored.
		EXPECT_EQ(CSGP3DObject::SetFlags(id, row.after), row.after);
		EXPECT_EQ(CSGP3DObject::GetFlags(id), row.after);
		EXPECT_EQ(asserts.Saw(kNoCollision), row.invalidates) << row.before << " -> " << row.after;
		db->DeleteProperty(id, true);
	}
}

TEST_F(SGPObject, RemovalInvalidatesOnlyObjectsInTheCollisionMeshes)
{
	const struct
	{
		uint16_t flags;
		bool closing, invalidates;
	} rows[] = {{0x4, false, true}, {0x2, false, false}, {0x4, true, false}};
	for (const auto& row : rows) {
		const gdb::PropertyId id = Place("empty.x", row.flags);
		base::blGlobal.bClosing = row.closing;
		CAssertWatch asserts;
		CSGP3DObject::OnRemove(id, CSGP3DObject::Get(id));
		// The closing flag is global, so it is cleared before the next row or test runs.
		base::blGlobal.bClosing = false;
		EXPECT_EQ(asserts.Saw(kNoCollision), row.invalidates) << row.flags << row.closing;
		db->DeleteProperty(id, true);
	}
}

TEST_F(SGPObject, SetFlagsOfAGoneObjectWritesNothing)
{
	const gdb::PropertyId id = Place("empty.x", 0x4);
	db->DeleteProperty(id, true);
	CAssertWatch asserts;
	// Once the record is gone SetFlags writes nothing and returns 0, reporting both the missing
	// record and the failed lock.
	EXPECT_EQ(CSGP3DObject::SetFlags(id, 0x10), 0);
	EXPECT_TRUE(asserts.Saw("SGP3DObject in GDB not found: Property deleted."));
	EXPECT_TRUE(asserts.Last().find("cannot lock") != std::string::npos) << asserts.Last();
}

TEST_F(SGPObject, EulerRotationsAreTurnedIntoQuaternions)
{
	const gdb::PropertyId id = Place("empty.x", 0);
	const struct
	{
		// A fourth value of 2.0 marks Euler angles, here all zero and so the identity; any other
		// fourth value is read back as stored quaternion components, 1.5 included.
		gdb::T_QUATERNION stored;
		base::SQuaternion expected;
	} rows[] = {
	    {{0, 0, 0, 2.0f}, base::SQuaternion(0, 0, 0, 1)},
	    {{0, 0, 0, 1.5f}, base::SQuaternion(0, 0, 0, 1.5f)},
	    {{0.1f, 0.2f, 0.3f, 0.9f}, base::SQuaternion(0.1f, 0.2f, 0.3f, 0.9f)},
	};
	for (const auto& row : rows) {
		CSGP3DObject::Lock(id)->Rotation = row.stored;
		db->UnlockWithoutEvents(id);
		// Filled with 9s so a component GetOrientation failed to write would show.
		base::SQuaternion out(9, 9, 9, 9);
		CSGP3DObject::GetOrientation(id, out);
		EXPECT_NEAR(out.x, row.expected.x, 1e-6f);
		EXPECT_NEAR(out.y, row.expected.y, 1e-6f);
		EXPECT_NEAR(out.z, row.expected.z, 1e-6f);
		// Only the magnitude of w is compared, since q and -q give the same rotation.
		EXPECT_NEAR(std::fabs(out.w), row.expected.w, 1e-6f);
	}
	base::SQuaternion none(9, 9, 9, 9);
	// Id 0 gives the identity.
	CSGP3DObject::GetOrientation(0, none);
	EXPECT_TRUE(none.IsIdentity());
}

TEST_F(SGPObject, AModelWithoutAMeshRecordCreatesNothing)
{
	CAssertWatch asserts;
	// Counted so the test can show no scene record was left behind by the failed loads.
	const uint32_t before = db->GetPropertyList(db->GetFolderID("\\scenegraph\\scene"))->GetSize();
	EXPECT_EQ(CSGP3DObject::LoadModel("missing.x", base::SVector3D(0, 0, 0), base::SQuaternion(), nullptr), 0);
	// An empty name returns 0 as well; only the missing name's report is checked.
	EXPECT_EQ(CSGP3DObject::LoadModel("", base::SVector3D(0, 0, 0), base::SQuaternion(), nullptr), 0);
	EXPECT_TRUE(asserts.Saw("CSGP3DObject::LoadModel(): cannot find mesh missing.x"));
	EXPECT_EQ(db->GetPropertyList(db->GetFolderID("\\scenegraph\\scene"))->GetSize(), before);
}

TEST_F(SGPObject, MeasureModelAnswersForLoadedModelsOnly)
{
	COrientedBoundingBox3D box;
	EXPECT_FALSE(CSGP3DObject::MeasureModel("empty.x", box));
	EXPECT_FALSE(CSGP3DObject::MeasureModel("missing.x", box));
	// Both overloads answer false for a null name or id 0.
	EXPECT_FALSE(CSGP3DObject::MeasureModel(static_cast<const char*>(nullptr), box));
	EXPECT_FALSE(CSGP3DObject::MeasureModel(gdb::PropertyId(0), box));
	// The collision box, cut down to the frames where it is taller (file
	// millimetres are metres / 1000).
	ASSERT_TRUE(CSGP3DObject::MeasureModel("tall.x", box));
	for (int axis = 0; axis < 3; ++axis)
		EXPECT_NEAR(box.Extent[axis], 0.001f, 1e-6f) << axis;
}

// Databases made one after another in the process: the scene and mesh
// folders of each are found, though the same paths have other ids.
class SGPObjectDatabases : public xobject::XObject
{
};

// Each pass makes a fresh database singleton and deletes it at the end; in the shifted pass an
// extra folder made first gives the scene and mesh paths other ids, so LoadModel must find its
// folders in the current database.
TEST_F(SGPObjectDatabases, ModelsLoadIntoTheFoldersOfTheCurrentDatabase)
{
	const std::string box = "OrientedBox { " + xfixture::Vec({0, 0, 0}) + " " + xfixture::Vec({1, 1, 1}) + " " +
	                        xfixture::Vec({1, 0, 0}) + " " + xfixture::Vec({0, 1, 0}) + " " +
	                        xfixture::Vec({0, 0, 1}) + " }\n" +
	                        xfixture::Mesh({{-1, -1, -1}, {1, -1, -1}, {1, 1, 1}}, {{0, 1, 2}});
	for (const bool shifted : {false, true}) {
		gdb::IGameDataBase::CreateSingleton();
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		if (shifted)
			db->CreateFolder(0, "sound");  // the paths below get other ids
		const gdb::FolderId scene = db->CreateFolderBranch("\\scenegraph\\scene");
		const gdb::FolderId meshes = db->CreateFolderBranch("\\scenegraph\\Data\\Mesh");
		const gdb::PropertyId mesh = db->CreateProperty(meshes, "box.x", gdb::fccT_SGPMESH, 1);
		db->SetObject(mesh, Load("box.x", xfixture::Frame("box", box)).get());
		CAssertWatch asserts;
		const gdb::PropertyId id = CSGP3DObject::LoadModel("box.x", base::SVector3D(0, 0, 0), base::SQuaternion(), nullptr);
		EXPECT_EQ(asserts.Raised(), 0u) << shifted;
		ASSERT_NE(id, 0) << shifted;
		// The new record lands in this database's scene folder and points at this database's mesh
		// record.
		EXPECT_EQ(db->GetFolderID(id), scene) << shifted;
		EXPECT_EQ(+CSGP3DObject::Lock(id)->MeshID, mesh) << shifted;
		db->UnlockWithoutEvents(id);
		COrientedBoundingBox3D measured;
		EXPECT_TRUE(CSGP3DObject::MeasureModel("box.x", measured)) << shifted;
		gdb::IGameDataBase::DeleteSingleton();
	}
}

// The parent sits at (10,0,0) turned a quarter about Y; the child's relative offset (1,0,0) is
// turned onto the z axis, giving (10,0,±1), and the child takes the parent's rotation (0,h,0,h).
TEST_F(SGPObject, AChildFollowsItsTurnedParent)
{
	CSGP3DObject parent, child;
	ASSERT_TRUE(parent.Load("box.x", base::SVector3D(10, 0, 0), base::SQuaternion(), nullptr));
	ASSERT_TRUE(child.Load("box.x", base::SVector3D(0, 0, 0), base::SQuaternion(), nullptr));
	// A quarter turn about Y.
	const float h = std::sqrt(0.5f);
	// Written straight into the record and unlocked without events; (0,h,0,h) holds sin 45° and
	// cos 45°, the half angles of a 90° turn.
	CSGP3DObject::Lock(parent.ID())->Rotation = {0.0f, h, 0.0f, h};
	db->UnlockWithoutEvents(parent.ID());
	child.SetParentID(parent.ID());
	child.SetRelativePositionAndOrientation(base::SVector3D(1, 0, 0), base::SQuaternion());
	child.UpdateRelativePositionAndOrientation();
	const gdb::T_SGP3DOBJECT* record = CSGP3DObject::Get(child.ID());
	const gdb::T_REAL64_VECTOR3D p = record->Position;
	EXPECT_NEAR(p.x, 10.0, 1e-4);
	EXPECT_NEAR(p.y, 0.0, 1e-4);
	// The sign of z depends on the rotation convention, so only its size is checked.
	EXPECT_NEAR(std::fabs(p.z), 1.0, 1e-4);
	const gdb::T_QUATERNION q = record->Rotation;
	EXPECT_NEAR(q.y, h, 1e-6f);
	EXPECT_NEAR(q.w, h, 1e-6f);
	child.UnLoad();
	parent.UnLoad();
}

// The value handle is valid only for a model with the interfaces it needs: the empty model has
// none, the loaded box has them.
TEST_F(SGPObject, TheValueHandleNeedsBothInterfaces)
{
	const gdb::PropertyId empty = Place("empty.x", 0);
	CXSGP3DObject none(CSGP3DObject::Get(empty));
	EXPECT_FALSE(none.IsInstanceValid());

	const gdb::PropertyId id = Place("box.x", 0);
	CXSGP3DObject handle(CSGP3DObject::Get(id));
	ASSERT_TRUE(handle.IsInstanceValid());
	CXSGP3DObject copy(handle);
	// A copy compares equal to the handle it came from.
	EXPECT_TRUE(copy == handle);
	changes = 0;
	base::CWorldCoordinate world;
	world.FromDoubles(3.0, 4.0, 5.0);
	EXPECT_TRUE(handle.SetWorldCoordinate(world));
	// Writing through the value handle moves the record without raising a change event.
	EXPECT_EQ(changes, 0);
	EXPECT_EQ(CSGP3DObject::Get(id)->Position.y, 4.0);
	EXPECT_EQ(handle.GetWorldCoordinate().y, world.y);
	handle.Detach();
	EXPECT_FALSE(handle.IsInstanceValid());
}

TEST_F(SGPObject, AnEmptyValueHandleFailsSoftly)
{
	// A default handle is attached to nothing: every query and render call answers false instead
	// of failing hard.
	CXSGP3DObject empty;
	base::_SMatrix matrix{};
	SAxisBox box;
	Mgc::Sphere sphere{};
	COrientedBoundingBox3D obb;
	base::CWorldCoordinate world;
	const base::SVector3D origin(0, 0, 0);
	EXPECT_FALSE(empty.GetTransform(matrix));
	EXPECT_FALSE(empty.SetTransform(matrix));
	EXPECT_FALSE(empty.GetWorldCoordinate(world));
	EXPECT_FALSE(empty.SetWorldCoordinate(world));
	EXPECT_FALSE(empty.GetSphere(sphere, origin));
	EXPECT_FALSE(empty.GetOrientedBox(obb, origin));
	EXPECT_FALSE(empty.GetAxisBox(box, origin));
	EXPECT_FALSE(empty.GetAxisBoxEx(box, origin));
	EXPECT_FALSE(empty.IsInFrustum());
	EXPECT_FALSE(empty.RenderImmediate(0.0f, true));
	EXPECT_FALSE(empty.RenderImmediateEx(0.0f, true));
	EXPECT_FALSE(empty.RenderDebug(0, base::CString("")));
	const base::CWorldCoordinate zero = empty.GetWorldCoordinate();
	// OR-ing the three components is zero only when each is zero.
	EXPECT_EQ(zero.x | zero.y | zero.z, 0);
	// The reference form reports and gives the identity.
	CAssertWatch asserts;
	// The reference-returning form has no false to give, so it raises one assert and returns an
	// identity matrix.
	const base::_SMatrix& identity = empty.GetTransform();
	EXPECT_EQ(asserts.Raised(), 1u);
	for (int r = 0; r < 4; ++r)
		for (int c = 0; c < 4; ++c)
			EXPECT_EQ(identity.m[r][c], r == c ? 1.0f : 0.0f);
}

}  // namespace
