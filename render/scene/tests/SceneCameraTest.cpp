// The scene camera: the three view modes, the projection and zoom, the
// horizon rule, the developer camera's file mode, the scene offset and the
// sound listener, and a missing camera record.
#include "render/scene/tests/SceneObjectTest.h"

#include "base/Brell3DMath.h"
#include "base/tests/LogWatch.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"

#include <cmath>

namespace {

using sceneobject::SceneObjects;

base::SVector3D ViewOf(const base::_SMatrix& view, base::SVector3D p)
{
	base::CBrell3DMath::VectorMatrixMultiply(p, view);
	return p;
}

void ExpectNear(const base::SVector3D& a, const base::SVector3D& b, const char* what)
{
	EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
	EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
	EXPECT_NEAR(a.z, b.z, 1e-3f) << what;
}

TEST_F(SceneObjects, TheFourthRotationValueSelectsTheViewMode)
{
	constexpr float kQuarter = 1.5707964f;
	const struct
	{
		const char* what;
		gdb::T_QUATERNION rotation;
		base::SVector3D world, expected;
	} cases[] = {
	    // Euler angles: the camera at the eye looks along +z.
	    {"euler", {0, 0, 0, 2.0f}, {100, 10, 55}, {0, 0, 5}},
	    // Euler, a quarter turn about y: world x becomes view -z.
	    {"euler yaw", {0, kQuarter, 0, 2.0f}, {105, 10, 50}, {0, 0, -5}},
	    // Look-at: the first three values are the target, straight ahead.
	    {"look-at", {100, 10, 40, 3.0f}, {100, 10, 40}, {0, 0, 10}},
	    // A unit quaternion: no turn, only the eye moved to the origin.
	    {"quaternion", {0, 0, 0, 1.0f}, {101, 12, 53}, {1, 2, 3}},
	};
	for (const auto& c : cases) {
		Camera(c.rotation, {100, 10, 50});
		base::_SMatrix view{};
		ASSERT_TRUE(driver->BuildViewMatrix(view, base::SVector3D(0, 0, 0))) << c.what;
		ExpectNear(ViewOf(view, c.world), c.expected, c.what);
		ExpectNear(ViewOf(view, {100, 10, 50}), {0, 0, 0}, c.what);
	}
	EXPECT_FLOAT_EQ(driver->GetCameraPosition()->x, 100.0f);
	EXPECT_EQ(Renderer().m_SceneOrigin.x, base::CWorldCoordinate::FromDouble(100.0));
}

// The camera records' events reach the camera controller with the record.
TEST_F(SceneObjects, CameraRecordEventsReachTheCameraController)
{
	services->cameraEvents.clear();
	const gdb::PropertyId id = Camera({0, 0, 0, 2.0f}, {1, 2, 3});  // initialised, then changed
	ASSERT_GE(services->cameraEvents.size(), 2u);
	EXPECT_EQ(services->cameraEvents[0].event, static_cast<int>(gdb::gdbEventInitialised));
	EXPECT_EQ(services->cameraEvents.back().event, static_cast<int>(gdb::gdbEventChanged));
	for (const auto& e : services->cameraEvents) {
		EXPECT_EQ(e.id, id);
		EXPECT_EQ(e.record, &Data<gdb::T_CAMERA>(id));
	}
	db->DeleteProperty(id, true);
	EXPECT_EQ(services->cameraEvents.back().event, static_cast<int>(gdb::gdbEventDeleting));
}

// An active iron sight's sway turns the Euler view by its two angles; the
// look-at and quaternion views keep their own.
TEST_F(SceneObjects, AnActiveIronSightSwaysTheEulerView)
{
	const struct
	{
		const char* what;
		gdb::T_QUATERNION rotation;
		bool swaying;
		gdb::T_QUATERNION same;  // the view it must equal, without sway
	} cases[] = {
	    {"euler swaying", {0.1f, 0.2f, 0.05f, 2.0f}, true, {0.13f, 0.15f, 0.05f, 2.0f}},
	    {"euler still", {0.1f, 0.2f, 0.05f, 2.0f}, false, {0.1f, 0.2f, 0.05f, 2.0f}},
	    {"look-at swaying", {100, 10, 40, 3.0f}, true, {100, 10, 40, 3.0f}},
	    {"quaternion swaying", {0, 0, 0, 1.0f}, true, {0, 0, 0, 1.0f}},
	};
	for (const auto& c : cases) {
		services->swaying = false;
		Camera(c.same, {100, 10, 50});
		base::_SMatrix expected{};
		ASSERT_TRUE(driver->BuildViewMatrix(expected, base::SVector3D(0, 0, 0))) << c.what;
		services->swaying = c.swaying;
		services->swayX = 0.03f, services->swayY = -0.05f;
		Camera(c.rotation, {100, 10, 50});
		base::_SMatrix view{};
		ASSERT_TRUE(driver->BuildViewMatrix(view, base::SVector3D(0, 0, 0))) << c.what;
		for (base::SVector3D p : {base::SVector3D(105, 12, 60), base::SVector3D(90, 3, 41)})
			ExpectNear(ViewOf(view, p), ViewOf(expected, p), c.what);
	}
	services->swaying = false;
}

TEST_F(SceneObjects, WithoutACameraRecordThePreviousViewStaysReportedOnce)
{
	base::_SMatrix view = scenetest::Translation(1, 2, 3);
	const CLogWatch log;
	EXPECT_FALSE(driver->BuildViewMatrix(view, base::SVector3D(0, 0, 0)));
	driver->UpdateCamera();
	driver->InitCamera(5, 5);
	EXPECT_FLOAT_EQ(view.m[3][0], 1.0f);
	EXPECT_EQ(log.Count("no camera"), 1);
}

TEST_F(SceneObjects, ZoomNarrowsTheProjectionUpToTheDefaultFieldOfView)
{
	const struct
	{
		float fov, used, ratio;
	} cases[] = {{20, 20, 0.4f}, {50, 50, 1.0f}, {70, 50, 1.4f}};
	for (const auto& c : cases) {
		driver->SetFOV(c.fov);
		device->debugTexts.clear();
		driver->UpdateProjection(kSceneNearPlane);
		// The degrees, truncated, then the degree sign as the single byte 0xB0.
		ASSERT_EQ(device->debugTexts.size(), 1u) << c.fov;
		const std::string& text = device->debugTexts[0];
		EXPECT_EQ(text.rfind("0,80:FOV: ", 0), 0u) << text;
		EXPECT_NE(text.find("\xB0 near:0.010 far:3500.0"), std::string::npos) << text;
		EXPECT_FLOAT_EQ(services->zoomRatio, c.ratio) << c.fov;
		EXPECT_NEAR(driver->GetTanFOV(), std::tan(c.used * 3.14159265f / 180.0f), 1e-5f) << c.fov;
		EXPECT_FLOAT_EQ(driver->GetDefaultFOV(), 50.0f);
	}
}

// The projection's aspect is that of the size the device was made with, for
// every current target; the viewport is the current target's.
TEST_F(SceneObjects, TheProjectionTakesTheAspectOfTheCreationSize)
{
	base::SosGlobal& os = base::osGlobal;
	const int32_t savedWidth = os.WindowWidth, savedHeight = os.WindowHeight;
	const uint32_t savedTarget[2] = {device->targetWidth, device->targetHeight};
	const struct
	{
		int32_t windowWidth, windowHeight;
		uint32_t targetWidth, targetHeight;
		float aspect;
	} cases[] = {
	    {800, 600, 800, 600, 0.75f},   // the back buffer
	    {800, 600, 256, 256, 0.75f},   // a smaller square target
	    {1024, 512, 320, 240, 0.5f},   // another shape of window
	    {0, 0, 320, 240, 0.75f},       // no creation size: the screen's
	};
	driver->SetFOV(50);
	for (const auto& c : cases) {
		os.WindowWidth = c.windowWidth, os.WindowHeight = c.windowHeight;
		device->targetWidth = c.targetWidth, device->targetHeight = c.targetHeight;
		driver->UpdateProjection(kSceneNearPlane);
		base::_SMatrix expected;
		base::CBrell3DMath::SetProjectionMatrix(expected, 50 * 3.14159265f / 180.0f, c.aspect, kSceneNearPlane,
		                                        kSceneFarPlane);
		const base::_SMatrix* got = device->GetTransform(TT_PROJECTION);
		ASSERT_NE(got, nullptr);
		for (int i = 0; i < 4; ++i)
			for (int j = 0; j < 4; ++j)
				EXPECT_NEAR(got->m[i][j], expected.m[i][j], 1e-5f) << c.targetWidth << "x" << c.targetHeight;
	}
	os.WindowWidth = savedWidth, os.WindowHeight = savedHeight;
	device->targetWidth = savedTarget[0], device->targetHeight = savedTarget[1];
}

// The initialised camera record is the current camera of the global state
// record until it is deleted; the special mode puts InitCamera's eye at 0.
TEST_F(SceneObjects, TheCurrentCameraAndTheSpecialMode)
{
	const gdb::PropertyId id = Camera({0, 0, 0, 2.0f}, {1, 2, 3});
	EXPECT_EQ(base::blGlobal.pCurrentCamera, &Data<gdb::T_CAMERA>(id));
	EXPECT_EQ(base::blGlobal.idCurrentCamera, static_cast<uint32_t>(id));
	for (const bool special : {false, true}) {
		base::blGlobal.bSpecialMode = special ? 1 : 0;
		driver->InitCamera(10, 20);
		EXPECT_DOUBLE_EQ(Data<gdb::T_CAMERA>(id).Position.y, special ? 0.0 : 1.0) << special;
	}
	base::blGlobal.bSpecialMode = 0;
	db->DeleteProperty(id, true);
	EXPECT_EQ(base::blGlobal.pCurrentCamera, nullptr);
	EXPECT_EQ(base::blGlobal.idCurrentCamera, 0u);
}

TEST_F(SceneObjects, HorizonOcclusionNeedsALevelRightAxisAndAnUprightCamera)
{
	config.OcclusionCulling = 1;
	const struct
	{
		float pitch, roll;
		bool allowed;
	} cases[] = {{0, 0, true}, {0, 0.04f, true}, {0, 0.06f, false}, {0.7f, 0, true}, {0.8f, 0, false}};
	for (const auto& c : cases) {
		Camera({c.pitch, 0, c.roll, 2.0f}, {0, 10, 0});
		driver->UpdateCamera();
		EXPECT_EQ(driver->IsHorizonAllowed(), c.allowed) << c.pitch << " " << c.roll;
	}
	config.OcclusionCulling = 0;
	Camera({0, 0, 0, 2.0f}, {0, 10, 0});
	driver->UpdateCamera();
	EXPECT_FALSE(driver->IsHorizonAllowed());
}

TEST_F(SceneObjects, TheDeveloperFileModeWithoutItsFileUsesTheDefaultsForThisFrameOnly)
{
	const gdb::PropertyId id = Camera({0.3f, 0.2f, 0, 2.0f}, {5, 6, 7});
	config.bFlipMouseButton = 1;
	CSceneGraphParser::DebugCameraMode() = 3;
	driver->UpdateCamera();
	CSceneGraphParser::DebugCameraMode() = 2;
	config.bFlipMouseButton = 0;
	ExpectNear(*driver->GetCameraPosition(), {10000, 100, 10000}, "eye");
	ExpectNear(ViewOf(driver->GetViewMatrix(), {10000, 100, 10005}), {0, 0, 5}, "euler angles 0");
	const auto& camera = Data<gdb::T_CAMERA>(id);
	EXPECT_DOUBLE_EQ(camera.Position.x, 5.0);  // the record is kept
	EXPECT_FLOAT_EQ(camera.Rotation.x, 0.3f);
}

TEST_F(SceneObjects, TheProfileCameraModesMoveOrPlaceTheViewForTheFrameOnly)
{
	const gdb::PropertyId id = Camera({0, 0, 0, 2.0f}, {5, 6, 7});
	config.bFlipMouseButton = 1;
	// Mode 2: 0, 16, 32 ... further along x and z, frame by frame.
	config.ProfileCameraMode = 2;
	for (float step : {0.0f, 16.0f, 32.0f}) {
		driver->UpdateCamera();
		ExpectNear(*driver->GetCameraPosition(), {5 + step, 6, 7 + step}, "diagonal");
	}
	// Mode 1: the fixed point, a quarter turn about y; then, in mode 0, the
	// record's own view and the step back at 0.
	config.ProfileCameraMode = 1;
	driver->UpdateCamera();
	ExpectNear(*driver->GetCameraPosition(), {11376.79f, 175.16f, 11144.70f}, "profile point");
	EXPECT_NEAR(std::fabs(driver->GetCameraDirection()->x), 1.0f, 1e-4f);  // a quarter turn
	config.ProfileCameraMode = 0;
	driver->UpdateCamera();
	config.ProfileCameraMode = 2;
	driver->UpdateCamera();
	ExpectNear(*driver->GetCameraPosition(), {5, 6, 7}, "step reset");
	config.ProfileCameraMode = 0;
	driver->UpdateCamera();  // the process-wide step back at 0
	config.bFlipMouseButton = 0;
	EXPECT_DOUBLE_EQ(Data<gdb::T_CAMERA>(id).Position.x, 5.0);  // the record is kept
}

TEST_F(SceneObjects, InitCameraMovesTheSceneOriginAndTheListenerStandsAtTheEyeLessTheOffset)
{
	Camera({0, 0.5f, 0, 2.0f}, {0, 0, 0});
	driver->InitCamera(1000, 2000);
	const base::SVector3D offset = Renderer().GetSceneOffset();
	EXPECT_FLOAT_EQ(offset.x, 1000.0f);
	EXPECT_FLOAT_EQ(offset.z, 2000.0f);
	const auto* camera = static_cast<const gdb::T_CAMERA*>(db->GetPropertyData(driver->GetCameraPropertyID(), nullptr));
	EXPECT_DOUBLE_EQ(camera->Position.y, 1.0);  // no terrain: height 0, one above it
	EXPECT_FLOAT_EQ(camera->Rotation.y, 0.0f);

	driver->UpdateCamera();
	ExpectNear(services->listener, {0, 1, 0}, "listener");
	ExpectNear(services->listenerDirection, *driver->GetCameraDirection(), "facing");
	ExpectNear(device->eyePosition, {1000, 1, 2000}, "device eye");
	// The frustum sphere lies half the render depth ahead, in scene coordinates.
	ExpectNear(driver->GetFrustumCentre(), {0, 1, 500}, "frustum centre");
	EXPECT_GT(driver->GetFrustumRadius(), 500.0f);
}

}  // namespace
