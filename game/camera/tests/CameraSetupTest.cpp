// The camera set-up: the rigs, the angle conversions, the record writes with
// their clamp and change rule, the mode changes with their listeners, the
// views that follow a scene object, and the eye validation.
#include "game/camera/tests/CameraTestUtil.h"

#include "base/Brell3DMath.h"
#include "base/tests/LogWatch.h"
#include "game/items/ItemMgr.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/physics/tests/PhysicsFixtures.h"

#include <limits>
#include <string>
#include <vector>

namespace {

using cameratest::CCameraTest;
using cameratest::ExpectNear;
using Camera = CCameraTest;

using base::kPi;
const float kQuietNaN = std::numeric_limits<float>::quiet_NaN();

base::_SMatrix Placement(float yaw, const base::SVector3D& position)
{
	base::_SMatrix m;
	base::CBrell3DMath::SetRotateYMatrix(m, yaw);
	m.m[3][0] = position.x, m.m[3][1] = position.y, m.m[3][2] = position.z;
	return m;
}

// Listens to the mode changes: the modes of the records it was given.
class CModeListener : public ICameraListener
{
public:
	void OnCameraChanged(const gdb::T_CAMERA* current, const gdb::T_CAMERA* previous) override
	{
		calls.push_back({current->Mode, previous->Mode});
		freeCameraThen = CCameraSetup::GetFreeCamera() != nullptr;
	}
	std::vector<std::pair<int32_t, int32_t>> calls;
	bool freeCameraThen = false;
};

}  // namespace

TEST(CameraRig, FirstAndThirdPersonSetUps)
{
	const base::SVector3D zero(0, 0, 0);
	const struct
	{
		const char* what;
		CCameraSetup::ECameraMode mode;
		float yaw;
		base::SVector3D ball;
		base::_SMatrix object;
		base::SVector3D pivotOffset, eye, lookAt, up;
	} rows[] = {
	    {"third person", CCameraSetup::eCameraThirdPerson, 0, zero, Placement(0, zero), zero, {0, 0, 1}, {0, 0, -10},
	     {0, 1, 0}},
	    {"first person", CCameraSetup::eCameraFirstPerson, 0, zero, Placement(0, zero), zero, {0, 0, 0}, {0, 0, -10},
	     {0, 1, 0}},
	    {"a ball of 0.001 is not used", CCameraSetup::eCameraThirdPerson, 0, {0.001f, 0, 0}, Placement(0, zero), zero,
	     {0, 0, 1}, {0, 0, -10}, {0, 1, 0}},
	    {"a longer ball is", CCameraSetup::eCameraThirdPerson, 0, {0, 0.5f, -2}, Placement(0, zero), zero, {0, 0, 1},
	     {0, 0.5f, -2}, {0, 1, 0}},
	    {"rig yaw", CCameraSetup::eCameraThirdPerson, kPi / 2, zero, Placement(0, zero), zero, {1, 0, 0},
	     {-10, 0, 0}, {0, 1, 0}},
	    {"turned, moved object", CCameraSetup::eCameraThirdPerson, 0, zero, Placement(kPi / 2, {5, 1, 2}),
	     {0, 0.5f, 0}, {6, 1.5f, 2}, {-5, 1, 2}, {0, 1, 0}},
	    {"first person eye at the pivot", CCameraSetup::eCameraFirstPerson, 0, zero, Placement(kPi / 2, {5, 1, 2}),
	     {0, 0.5f, 0}, {5, 1.5f, 2}, {-5, 1, 2}, {0, 1, 0}},
	};
	for (const auto& row : rows) {
		CCameraSetup rig;
		rig.m_eMode = row.mode;
		rig.m_fYaw = row.yaw;
		rig.m_vBall = row.ball;
		rig.m_fBallLength = row.ball.Length();
		rig.m_vPivotOffset = row.pivotOffset;
		ASSERT_TRUE(rig.SetCamera(&row.object, nullptr, 0, false)) << row.what;
		ExpectNear(rig.m_vEye, row.eye, row.what);
		ExpectNear(rig.m_vLookAt, row.lookAt, row.what);
		ExpectNear(rig.m_vUp, row.up, row.what);
		base::SVector3D view = row.lookAt - row.eye;
		view.Normalize();
		ExpectNear(rig.m_vViewDir, view, row.what);
	}
	CCameraSetup other;
	other.m_eMode = CCameraSetup::eCameraFree;
	EXPECT_FALSE(other.SetCamera(nullptr, nullptr, 0, false));
}

TEST(CameraRig, YawPitchAndRotationAngles)
{
	const struct
	{
		base::SVector3D direction;
		float upY;
		float yaw, pitch;
	} directions[] = {
	    {{0, 0, 1}, 1, 0, 0},
	    {{1, 0, 0}, 1, 3 * kPi / 2, 0},
	    {{-1, 0, 0}, 1, kPi / 2, 0},
	    {{0, 1, 0}, 1, 0, 3 * kPi / 2},  // vertical: the ground direction is +z
	    {{0, -1, 0}, 1, 0, kPi / 2},
	    {{0, 0, 1}, -1, 0, kPi},         // upside down
	    {{0, 2, 1}, 1, 0, 3 * kPi / 2},  // not normalised: the sine is taken as 1
	};
	for (const auto& row : directions) {
		CCameraSetup rig;
		rig.m_vUp = base::SVector3D(0, row.upY, 0);
		float yaw = -1, pitch = -1;
		rig.CalcCameraYawPitch(yaw, pitch, &row.direction);
		const std::string what = row.direction.sprint();
		EXPECT_NEAR(yaw, row.yaw, 1e-5f) << what;
		EXPECT_NEAR(pitch, row.pitch, 1e-5f) << what;
	}

	base::_SMatrix overTheTop = Placement(0, {0, 0, 0});
	overTheTop.m[2][1] = 1.0000002f;  // a forward axis a rounding step too long
	const struct
	{
		const char* what;
		base::_SMatrix m;
		base::SVector3D angles;
	} matrices[] = {
	    {"identity", Placement(0, {0, 0, 0}), {0, 0, 0}},
	    {"forward +x", Placement(kPi / 2, {0, 0, 0}), {0, kPi / 2, 0}},
	    {"forward -x", Placement(-kPi / 2, {0, 0, 0}), {0, 3 * kPi / 2, 0}},
	    {"forward beyond 1", overTheTop, {kPi / 2, 0, 0}},
	};
	CAssertWatch asserts;
	for (const auto& row : matrices) {
		base::SVector3D angles;
		CCameraSetup::CalcRotationAngles(row.m, angles);
		ExpectNear(angles, row.angles, row.what, 1e-5f);
	}
	EXPECT_EQ(asserts.Raised(), 0u);
	base::_SMatrix broken = Placement(0, {0, 0, 0});
	broken.m[0][1] = kQuietNaN;
	base::SVector3D angles;
	CCameraSetup::CalcRotationAngles(broken, angles);
	EXPECT_TRUE(asserts.Saw("Pitch/Roll values defect"));
}

TEST_F(Camera, WritesClampAboveTerrainAndWaterAndOnlyOnChange)
{
	const struct
	{
		const char* what;
		base::SVector3D eye;
		bool clamp;
		float y;
	} rows[] = {
	    {"under the ground", {20, 9, 20}, true, cameratest::kGround + CCameraSetup::kClearance},
	    {"under the ground, no clamp", {20, 9, 20}, false, 9},
	    {"under the water", {5, 11, 5}, true, cameratest::kWater + CCameraSetup::kClearance},
	    {"above both", {5, 30, 5}, true, 30},
	};
	for (const auto& row : rows) {
		CCameraSetup::UpdateCamera(row.eye, row.eye + base::SVector3D(0, 0, -1), base::SVector3D::UNIT_Y, nullptr,
		                           row.clamp);
		EXPECT_NEAR(Position().y, row.y, 1e-4f) << row.what;
	}

	// A move writes, the same call once more (PrevPosition catches up), then
	// nothing.
	const base::SVector3D eye(20, 15, 20), at(20, 15, 10);
	const int before = s_Changes;
	for (int i = 0; i < 4; ++i)
		CCameraSetup::UpdateCamera(eye, at, base::SVector3D::UNIT_Y, nullptr, true);
	EXPECT_EQ(s_Changes - before, 2);
	ExpectNear(Position(), eye, "position");
	ExpectNear(PrevPosition(), eye, "previous position");
	base::_SMatrix placement;
	CCameraSetup::GetCameraMatrix(placement);
	ExpectNear(base::SVector3D(placement.m[2][0], placement.m[2][1], placement.m[2][2]), {0, 0, -1}, "forward");
	ExpectNear(base::SVector3D(placement.m[3][0], placement.m[3][1], placement.m[3][2]), eye, "translation");

	// What is not finite leaves the record as it was, reported once until a
	// good write.
	CLogWatch log;
	const int quiet = s_Changes;
	const base::SVector3D bad(kQuietNaN, 15, 20);
	CCameraSetup::UpdateCamera(bad, at, base::SVector3D::UNIT_Y, nullptr, true);
	CCameraSetup::UpdateCamera(eye, at, base::SVector3D(0, kQuietNaN, 0), nullptr, true);
	CCameraSetup::SetCampos(1, std::numeric_limits<double>::infinity(), 3);
	EXPECT_EQ(s_Changes, quiet);
	ExpectNear(Position(), eye, "kept");
	EXPECT_EQ(log.Count("not finite"), 1);
	CCameraSetup::SetCampos(1, 2, 3);
	ExpectNear(Position(), {1, 2, 3}, "SetCampos");
	CCameraSetup::UpdateCamera(bad, at, base::SVector3D::UNIT_Y, nullptr, true);
	EXPECT_EQ(log.Count("not finite"), 2);
}

TEST_F(Camera, ModeChangesReachListenersAndEndTheFreeCamera)
{
	Look({20, 15, 25}, {0, 0, -1});  // the record's first unlock: it is the previous one from now on
	CModeListener listener, gone;
	CCameraSetup::AddICameraListener(&listener);
	CCameraSetup::AddICameraListener(&listener);
	CCameraSetup::AddICameraListener(&gone);
	CCameraSetup::RemoveICameraListener(&gone);
	CCameraSetup::RemoveICameraListener(&gone);

	CCameraSetup::SetMode(CCameraSetup::eCameraFree);
	EXPECT_EQ(CCameraSetup::GetMode(), CCameraSetup::eCameraFree);
	EXPECT_NE(CCameraSetup::GetFreeCamera(), nullptr);
	EXPECT_TRUE(listener.freeCameraThen);
	// In mode 1 the switch gives 5; the change ends the free camera before
	// the listeners hear it.
	CCameraSetup::SwitchFirstThirdPersonCameraMode();
	EXPECT_EQ(CCameraSetup::GetFreeCamera(), nullptr);
	EXPECT_FALSE(listener.freeCameraThen);
	CCameraSetup::SwitchFirstThirdPersonCameraMode();
	EXPECT_EQ(CCameraSetup::GetMode(), CCameraSetup::eCameraFirstPerson);
	Write([](gdb::T_CAMERA& c) { c.Position.x = 3; });  // no mode change: no call
	const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 0}, {5, 1}, {4, 5}};
	EXPECT_EQ(listener.calls, expected);
	EXPECT_TRUE(gone.calls.empty());
	EXPECT_EQ(CCameraSetup::GetLastGameRelevantMode(), CCameraSetup::eCameraFirstPerson);

	// Deleting the record ends a free camera.
	CCameraSetup::SetMode(CCameraSetup::eCameraFree);
	ASSERT_NE(CCameraSetup::GetFreeCamera(), nullptr);
	db->DeleteProperty(camera, true);
	EXPECT_EQ(CCameraSetup::GetFreeCamera(), nullptr);
	EXPECT_EQ(CCameraSetup::GetMode(), CCameraSetup::eCameraNone);
	EXPECT_EQ(CCameraSetup::GetTargetSGPID(), 0);
	EXPECT_EQ(CCameraSetup::GetCurrentCamera(), nullptr);
}

TEST_F(Camera, ARecordThatCannotBeReachedIsReported)
{
	asserts.Reset();
	parser.camera = 0x7FFF;  // no such property
	EXPECT_EQ(CCameraSetup::GetMode(), CCameraSetup::eCameraNone);
	EXPECT_EQ(CCameraSetup::GetTargetSGPID(), 0);
	EXPECT_EQ(asserts.Texts(), (std::vector<std::string>{"Failed to obtain poiner to camera property.",
	                                                    "Failed to obtain poiner to camera property."}));
	CCameraSetup::SetMode(CCameraSetup::eCameraFree);
	EXPECT_FALSE(CCameraSetup::SetCamera());
	parser.camera = camera;
	EXPECT_EQ(CCameraSetup::GetMode(), 0);
}

TEST_F(Camera, TheViewsThatFollowASceneObject)
{
	const gdb::PropertyId object = Object({20, 11, 20});
	const gdb::PropertyId missing = 0x7FFE;
	Look({20, 15, 25}, {0, 0, -1});
	const struct
	{
		CCameraSetup::ECameraMode mode;
		gdb::PropertyId target;
		bool placed;
		bool writes;
	} rows[] = {
	    {CCameraSetup::eCameraObjectOfInterest, missing, true, false},
	    {CCameraSetup::eCameraLookAtObject, missing, true, false},
	    {CCameraSetup::eCameraAttached, missing, false, false},
	    {CCameraSetup::eCameraFlight, object, false, false},  // no flight
	    {static_cast<CCameraSetup::ECameraMode>(3), object, false, false},
	    {CCameraSetup::eCameraAttached, object, true, true},
	};
	for (const auto& row : rows) {
		Write([&](gdb::T_CAMERA& c) {
			c.Mode = row.mode;
			c.SGPObject = row.target;
		});
		const int before = s_Changes;
		EXPECT_EQ(CCameraSetup::SetCamera(), row.placed) << row.mode;
		EXPECT_EQ(s_Changes != before, row.writes) << row.mode;
	}
	// Attached: half a unit along the object's -z, turned half round.
	ExpectNear(Position(), {20, 11, 19.5f}, "attached");
	const gdb::T_QUATERNION r = Record().Rotation;
	ExpectNear({r.x, r.y, r.z}, {0, -1, 0}, "attached rotation");
	EXPECT_NEAR(r.w, 0.0f, 1e-5f);

	// The look-at view stays where it is and looks at the object.
	Look({20, 15, 25}, {1, 0, 0});
	Write([](gdb::T_CAMERA& c) { c.Mode = CCameraSetup::eCameraLookAtObject; });
	EXPECT_TRUE(CCameraSetup::SetCamera());
	base::_SMatrix placement;
	CCameraSetup::GetCameraMatrix(placement);
	base::SVector3D toObject(0, -4, -5);
	toObject.Normalize();
	ExpectNear({placement.m[2][0], placement.m[2][1], placement.m[2][2]}, toObject, "look-at forward");
	ExpectNear(Position(), {20, 15, 25}, "look-at position");

	// The object of interest: third person from its parameters.
	CCameraSetup::_SObjectOfInterest* view = CCameraSetup::GetObjectOfInterestParameters();
	view->distance = 2;
	view->yaw = kPi / 2;
	view->lookOffset = base::SVector3D(0, 1, 0);
	CCameraSetup::SetLPFNDLL_CheckCameraLineOfSight([](base::SVector3D&, const base::SVector3D&, long, bool) {});
	Write([](gdb::T_CAMERA& c) { c.Mode = CCameraSetup::eCameraObjectOfInterest; });
	EXPECT_TRUE(CCameraSetup::SetCamera());
	ExpectNear(Position(), {22, 12, 20}, "object of interest");

	// A circle flight around an object that is gone: reported, the target
	// cleared.
	CLogWatch log;
	Write([&](gdb::T_CAMERA& c) {
		c.Mode = CCameraSetup::eCameraCircleFlight;
		c.SGPObject = missing;
	});
	EXPECT_EQ(log.Count("SGPOBJECT does not exist"), 1);
	EXPECT_EQ(CCameraSetup::GetTargetSGPID(), 0);
	EXPECT_FALSE(CCameraSetup::SetCamera());
}

TEST_F(Camera, AnOutsideLineOfSightTestGetsTheEyeAboveWaterFirst)
{
	struct SCall
	{
		base::SVector3D eye, target;
		long sgp;
	};
	static std::vector<SCall> calls;
	static base::SVector3D push;
	calls.clear();
	CCameraSetup::SetLPFNDLL_CheckCameraLineOfSight([](base::SVector3D& eye, const base::SVector3D& target,
	                                                    long sgp, bool) {
		calls.push_back({eye, target, sgp});
		eye += push;
	});
	Write([](gdb::T_CAMERA& c) { c.SGPObject = 77; });
	const struct
	{
		const char* what;
		base::SVector3D eye, target, push;
		bool moved;
		float y;
	} rows[] = {
	    // Where the water (12) lies over the ground (10) the water counts.
	    {"under the water", {5, 11, 5}, {5, 13, 8}, {0, 0, 0}, true, cameratest::kWater + CCameraSetup::kClearance},
	    {"under the ground", {20, 9, 5}, {20, 13, 8}, {0, 0, 0}, true, cameratest::kGround + CCameraSetup::kClearance},
	    {"clear", {20, 14, 5}, {20, 13, 8}, {0, 0, 0}, false, 14},
	    {"moved by the test", {20, 14, 5}, {20, 13, 8}, {0, 0.5f, 0}, true, 14.5f},
	};
	CCameraSetup rig;
	for (const auto& row : rows) {
		push = row.push;
		base::SVector3D eye;
		EXPECT_EQ(rig.ValidateNewThirdPersonEye(row.eye, row.target, eye, nullptr, 0), row.moved) << row.what;
		EXPECT_NEAR(eye.y, row.y, 1e-4f) << row.what;
		// Lifted eyes keep about their distance to the target, moving along
		// the ground direction only.
		EXPECT_NEAR(eye.x, row.eye.x, 1e-4f) << row.what;
		const float distance = (row.target - row.eye).Length();
		if (row.push.y == 0) {
			EXPECT_NEAR((row.target - eye).Length(), distance, 0.05f * distance) << row.what;
		}
	}
	ASSERT_EQ(calls.size(), 4u);
	EXPECT_EQ(calls[0].sgp, 77);
	ExpectNear(calls[0].target, {5, 13, 8}, "target");
}

namespace {

// The geometry of a game object, for the excluded geometries.
class CObjectGeometry : public IMCCollisionUser
{
public:
	base::IBComInterface* GetParentObject() override { return nullptr; }
	IMCCollisionUser* GetOwnerValue() override { return this; }
	dGeomID GetGeometry() override { return own; }
	int GetCollisionKind() override { return 0; }
	dGeomID own = nullptr;
};

// The camera over the physics of the terrain, with the item manager that
// hands out the location analyser.
class CameraRay : public physicstest::TLocalPhysicsScene<CCameraTest>
{
protected:
	void SetUp() override
	{
		TLocalPhysicsScene::SetUp();
		CItemMgr::createSingleton();
	}
	void TearDown() override
	{
		CItemMgr::deleteSingleton();
		TLocalPhysicsScene::TearDown();
	}
	// A free box of edge 0.4 at the position in the analyser's ray world.
	IMCGeometry* Box(const base::SVector3D& at)
	{
		IMCWorld* world = CLocationAnalyser::GetInstance().GetTestWorld(CCameraSetup::kEyeRayKind);
		IMCGeometry* box = world ? world->CreateBoxGeometry(0.4f, 0.4f, 0.4f, false, nullptr) : nullptr;
		if (box)
			box->SetPosition(at.x, at.y, at.z);
		return box;
	}
};

}  // namespace

TEST_F(CameraRay, TheEyeStopsAtTheFirstThingBetweenItAndTheTarget)
{
	CCameraSetup rig;
	rig.m_fDistance = 3;
	const base::SVector3D target(20, 11, 20), eye(20, 11, 23);
	base::SVector3D newEye;
	EXPECT_FALSE(rig.ValidateNewThirdPersonEye(eye, target, newEye, nullptr, 0));  // nothing in between
	ExpectNear(newEye, eye, "kept");
	// An eye on the target has no direction: no ray, no change.
	EXPECT_FALSE(rig.ValidateNewThirdPersonEye(target, target, newEye, nullptr, 0));
	ExpectNear(newEye, target, "on the target");

	// The terrain (a static hit) is taken: an eye under the ground comes up
	// where the ray leaves it.
	EXPECT_TRUE(rig.ValidateNewThirdPersonEye({20, 9, 23}, {20, 11, 21}, newEye, nullptr, 0));
	EXPECT_NEAR(newEye.y, cameratest::kGround, 1e-3f);
	EXPECT_NEAR(newEye.z, 22, 1e-3f);

	// Dynamic things on the way: a ball is looked through, an excluded
	// object's box too; the first other box stops the eye at its face.
	CMCRigidBody* rigid = nullptr;
	IMCGeometry* ball = CLocationAnalyser::GetInstance()
	                        .GetTestWorld(CCameraSetup::kEyeRayKind)
	                        ->CreateSphereGeometry(0.2f, true, nullptr, &rigid);
	ASSERT_NE(rigid, nullptr);
	dBodySetPosition(rigid->GetBody(), 20, 11, 20.6);
	IMCGeometry* mine = Box({20, 11, 21.2f});
	IMCGeometry* wall = Box({20, 11, 22});
	ASSERT_NE(wall, nullptr);
	CObjectGeometry unit;
	unit.own = mine->GetGeom();
	mine->SetUserPointer(&unit);
	dGeomID excluded[] = {mine->GetGeom()};
	EXPECT_TRUE(rig.ValidateNewThirdPersonEye(eye, target, newEye, excluded, 1));
	ExpectNear(newEye, {20, 11, 21.8f}, "stopped by the wall", 1e-3f);
	// Without the exclusion the unit's own box stops it first.
	EXPECT_TRUE(rig.ValidateNewThirdPersonEye(eye, target, newEye, nullptr, 0));
	ExpectNear(newEye, {20, 11, 21.0f}, "stopped by the unit", 1e-3f);
	mine->SetUserPointer(nullptr);
	ASSERT_NE(ball, nullptr);
}

// The rule for each hit, on hits made up for it.
TEST_F(CameraRay, WhichHitsStopTheEye)
{
	IMCGeometry* box = Box({30, 11, 30});
	CMCRigidBody* rigid = nullptr;
	IMCGeometry* ball = CLocationAnalyser::GetInstance()
	                        .GetTestWorld(CCameraSetup::kEyeRayKind)
	                        ->CreateSphereGeometry(0.2f, true, nullptr, &rigid);
	ASSERT_NE(box, nullptr);
	ASSERT_NE(ball, nullptr);
	dGeomID* ray = CLocationAnalyser::GetInstance().GetTestWorld(CCameraSetup::kEyeRayKind)->GetProbeRay();
	ASSERT_NE(ray, nullptr);
	CObjectGeometry unit;
	unit.own = box->GetGeom();
	dGeomID excluded[] = {box->GetGeom()};
	const base::SVector3D along(0, 0, 1);
	const struct
	{
		const char* what;
		bool isStatic;
		dGeomID hit;
		double normalZ;
		bool excludes;
		bool stops;
	} rows[] = {
	    {"static, facing away", true, nullptr, 1, false, true},
	    {"a box facing the ray", false, box->GetGeom(), -1, false, true},
	    {"a box facing away", false, box->GetGeom(), 1, false, false},
	    {"a box edge on", false, box->GetGeom(), 0, false, false},
	    {"a ball facing the ray", false, ball->GetGeom(), -1, false, false},
	    {"an excluded box", false, box->GetGeom(), -1, true, false},
	};
	for (const auto& row : rows) {
		SLocationHit hit = {};
		hit.isStatic = row.isStatic;
		hit.contact.g1 = *ray;
		hit.contact.g2 = row.hit;
		hit.contact.normal[2] = row.normalZ;
		box->SetUserPointer(row.excludes ? &unit : nullptr);
		EXPECT_EQ(CCameraSetup::AcceptsEyeHit(hit, along, row.excludes ? excluded : nullptr, row.excludes ? 1 : 0),
		          row.stops)
		    << row.what;
	}
	box->SetUserPointer(nullptr);
}
