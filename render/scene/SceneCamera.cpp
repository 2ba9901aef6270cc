// The scene camera: the view and projection of the camera record, the
// renderer's frustum planes, the driver's culling frustums and frustum
// sphere, the camera axes, the sound listener and the developer camera.
#include "render/scene/SceneGraphParser.h"

#include "base/Brell3DMath.h"
#include "base/InstanceMill.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "base/Quaternion.h"
#include "base/WorldCoordinate.h"
#include "engine/App.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "platform/os/Ini.h"
#include "render/device/Brell3DHal.h"
#include "render/scene/Brell3D.h"
#include "script/Console.h"
#include "script/ScriptSystem.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;
constexpr float kRadiansToDegrees = 57.2957763671875f;
constexpr int kVkSeparator = 0xDC;  // the key left of the Enter key on the reference layout
constexpr int kVkLeftAlt = 0xA4;
constexpr int kVkF1 = 0x70;
constexpr float kProfileStep = 16.0f;
constexpr int kIniValueChars = 64;

// Tests the KEY_DOWN bit of the OS key state, so it holds for as long as the key is down; it is
// used as the modifier of the developer camera's key combinations.
bool Held(int key)
{
	return (base::osGlobal.KeyState[key] & base::KEY_DOWN) != 0;
}

// Tests the KEY_PRESSED bit rather than KEY_DOWN, so the developer camera's toggles respond to the
// key press itself and not to a key that is merely held.
bool Pressed(int key)
{
	return (base::osGlobal.KeyState[key] & base::KEY_PRESSED) != 0;
}

// The developer camera's process-wide state.
struct SDebugCamera
{
	// The developer camera's mode, as DeveloperCameraKeys uses it: 1 replays the stored camera, 3
	// reads the pose from CameraPos.ini, and 0 and 2 leave the record as it is. From the starting
	// value 2, Alt+Separator does nothing; Alt+F1 first stores the camera and moves to 0, after
	// which Alt+Separator toggles between 0 and 1.
	int mode = 2;
	gdb::T_CAMERA stored{};
	// A copy of the real camera record, taken before the keys alter it. UpdateCamera writes it
	// back once the view is built, so developer changes shape only that frame's view and never
	// persist in the database.
	gdb::T_CAMERA saved{};
	// The profile drift of the current frame. It grows by kProfileStep after each use, so
	// successive frames shift x and z by 0, 16, 32 and so on, and it resets to 0 whenever profile
	// mode 2 is off.
	float profileStep = 0.0f;
};

// A function-local static, built on first use and shared by every caller for the life of the
// process.
SDebugCamera& DebugCamera()
{
	static SDebugCamera state;
	return state;
}

// A number of the developer camera file, read in the "C" locale.
double IniNumber(const char* key, const char* fallback, const char* file)
{
	char text[kIniValueChars] = {};
	os::GetPrivateProfileString("CamPos", key, fallback, text, sizeof text, file);
	double value = 0.0;
	const char* first = text[0] == '+' ? text + 1 : text;
	std::from_chars(first, text + std::strlen(text), value);
	return value;
}

}  // namespace

// Returns a reference, so callers can both read and change the mode.
int& CSceneGraphParser::DebugCameraMode()
{
	return DebugCamera().mode;
}

// Re-resolves the cached id when it is 0 or its property has been deleted. Returns null without a
// database, or when the property is missing or its FCC is not a camera. The record data is
// returned without a lock, with const cast away.
gdb::T_CAMERA* CSceneGraphParser::CameraRecord()
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!db)
		return nullptr;
	if (m_CameraProperty == 0 || !db->PropertyExists(m_CameraProperty))
		m_CameraProperty = db->GetPropertyIDIfExists("\\SceneGraph\\The_cam");
	if (m_CameraProperty == 0 || db->GetPropertyFCC(m_CameraProperty) != gdb::fccT_CAMERA)
		return nullptr;
	return static_cast<gdb::T_CAMERA*>(const_cast<void*>(db->GetPropertyData(m_CameraProperty, nullptr)));
}

// Places the camera at (x, z), one unit above the ground height there (y is 0 in special mode),
// and resets its yaw. It then moves the scene origin to that point and the scene offset's x and z
// to match; the offset's y is left unchanged. A missing camera is logged only once.
void CSceneGraphParser::InitCamera(double x, double z)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	IBrell3D* scene = IBrell3D::m_pSingleton;
	if (!CameraRecord() || !db) {
		if (!m_bNoCameraReported)
			logging.Log(base::LOG_INFO, "CSceneGraphParser::InitCamera: no camera \\SceneGraph\\The_cam");
		m_bNoCameraReported = true;
		return;
	}
	const float height = HeightAt(static_cast<float>(x), static_cast<float>(z));
	auto* camera = static_cast<gdb::T_CAMERA*>(db->Lock(m_CameraProperty, nullptr, nullptr, 0));
	if (!camera)
		return;
	camera->Position.x = x;
	camera->Position.z = z;
	camera->Position.y = base::blGlobal.bSpecialMode ? 0.0 : static_cast<double>(height) + 1.0;
	camera->Rotation.y = 0.0f;
	// The position is copied while the lock is still held, so the scene setup below does not read
	// the record after Unlock.
	const gdb::T_REAL64_VECTOR3D position = camera->Position;
	db->Unlock(m_CameraProperty);
	if (scene) {
		scene->m_SceneOrigin.x = base::CWorldCoordinate::FromDouble(position.x);
		scene->m_SceneOrigin.y = base::CWorldCoordinate::FromDouble(position.y);
		scene->m_SceneOrigin.z = base::CWorldCoordinate::FromDouble(position.z);
		scene->m_vSceneOffset.x = static_cast<float>(x);
		scene->m_vSceneOffset.z = static_cast<float>(z);
		const base::SVector3D& offset = scene->m_vSceneOffset;
		logging.Log(base::LOG_INFO, "scene offset (%f,%f,%f)", static_cast<double>(offset.x),
		            static_cast<double>(offset.y), static_cast<double>(offset.z));
	}
}

// Rotation.w selects the encoding: above 2.5, x, y and z hold a world-space look-at target; above
// 1.5 (for example w = 2), they hold Euler angles in radians; otherwise the rotation is a
// quaternion. The subtraction of the offset is done in double before narrowing to float, so
// precision is kept for positions far from the origin.
void SceneCameraView(const gdb::T_CAMERA& camera, const base::SVector3D& offset, float swayX, float swayY,
                     base::_SMatrix& view)
{
	const gdb::T_QUATERNION r = camera.Rotation;
	const gdb::T_REAL64_VECTOR3D p = camera.Position;
	const base::SVector3D eye(static_cast<float>(p.x - offset.x), static_cast<float>(p.y - offset.y),
	                          static_cast<float>(p.z - offset.z));
	if (r.w > 2.5f) {
		const base::SVector3D at(r.x - offset.x, r.y - offset.y, r.z - offset.z);
		base::CBrell3DMath::SetViewMatrix(view, eye, at, base::SVector3D(0, 1, 0));
	} else if (r.w > 1.5f) {
		base::_SMatrix t, rx, ry, rz, a, b;
		base::CBrell3DMath::SetTranslateMatrix(t, base::SVector3D(-eye.x, -eye.y, -eye.z));
		base::CBrell3DMath::SetRotateXMatrix(rx, r.x + swayX);
		base::CBrell3DMath::SetRotateYMatrix(ry, r.y + swayY);
		base::CBrell3DMath::SetRotateZMatrix(rz, r.z);
		base::CBrell3DMath::MatrixMultiply(a, ry, t);   // T, then Ry
		base::CBrell3DMath::MatrixMultiply(b, rx, a);   // then Rx
		base::CBrell3DMath::MatrixMultiply(view, rz, b);  // then Rz
	} else {
		// The quaternion gives the rotation rows. Row 3 then becomes the negated eye transformed
		// by those rows, added to what row 3 already held, so the translation applies before the
		// rotation, as in the Euler branch.
		base::SQuaternion q;
		q.x = r.x, q.y = r.y, q.z = r.z, q.w = r.w;
		q.ToMatrix(view);
		const float t[3] = {-eye.x, -eye.y, -eye.z};
		for (int c = 0; c < 3; ++c)
			view.m[3][c] = t[0] * view.m[0][c] + t[1] * view.m[1][c] + t[2] * view.m[2][c] + view.m[3][c];
	}
}

// Unlike BuildViewMatrix, this applies no iron-sight sway and changes neither the scene origin nor
// the cached camera position.
bool CSceneGraphParser::GetCameraViewMatrix(base::_SMatrix& view, const base::SVector3D& sceneOffset)
{
	const gdb::T_CAMERA* camera = CameraRecord();
	if (!camera)
		return false;
	SceneCameraView(*camera, sceneOffset, 0.0f, 0.0f, view);
	return true;
}

long CSceneGraphParser::GetCameraPropertyID()
{
	return CameraRecord() ? m_CameraProperty : 0;
}

// Sway applies only to the Euler encoding; a failed query, or missing services, leaves it at zero.
// On success, this also moves the scene origin to the camera's world position and caches that
// position as floats, not relative to the offset.
bool CSceneGraphParser::BuildViewMatrix(base::_SMatrix& view, const base::SVector3D& offset)
{
	const gdb::T_CAMERA* camera = CameraRecord();
	if (!camera) {
		if (!m_bNoCameraReported)
			logging.Log(base::LOG_INFO, "CSceneGraphParser: no camera \\SceneGraph\\The_cam; the view stays");
		m_bNoCameraReported = true;
		return false;
	}
	// An active iron sight sways the Euler view about x and y.
	float swayX = 0.0f, swayY = 0.0f;
	if (camera->Rotation.w > 1.5f && camera->Rotation.w <= 2.5f &&
	    (!m_pServices || !m_pServices->GetIronSightSway(m_pIronSight, swayX, swayY)))
		swayX = swayY = 0.0f;
	SceneCameraView(*camera, offset, swayX, swayY, view);
	const gdb::T_REAL64_VECTOR3D p = camera->Position;
	if (IBrell3D* scene = IBrell3D::m_pSingleton) {
		scene->m_SceneOrigin.x = base::CWorldCoordinate::FromDouble(p.x);
		scene->m_SceneOrigin.y = base::CWorldCoordinate::FromDouble(p.y);
		scene->m_SceneOrigin.z = base::CWorldCoordinate::FromDouble(p.z);
	}
	m_vCameraPosition = base::SVector3D(static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(p.z));
	return true;
}

// Camera.Execute is run only when services exist, their SetCamera returns false and the camera's
// Mode is below 4. UpdateCamera runs in every case.
void CSceneGraphParser::ExecuteCamera()
{
	if (m_pServices && !m_pServices->SetCamera()) {
		const gdb::T_CAMERA* camera = CameraRecord();
		IScriptSystem* scripts = IScriptSystem::m_pSingleton;
		if (camera && camera->Mode < 4 && scripts)
			if (CScript* main = scripts->GetMainScript())
				main->ExecPythonString("Camera.Execute(%d,%ld)", static_cast<int>(base::blGlobal.TCs),
				                       static_cast<long>(base::blGlobal.ActTime));
	}
	UpdateCamera();
}

// Alters the record in place for one frame. The steps run in a fixed order, and later ones
// override earlier ones: stored-pose replay, then the profile drift, then the fixed profile pose,
// and finally the ini pose of mode 3.
void CSceneGraphParser::DeveloperCameraKeys(gdb::T_CAMERA& camera)
{
	SDebugCamera& state = DebugCamera();
	gdb::T_CONFIG* config = Config();
	state.saved = camera;
	if (Held(kVkSeparator) && Pressed('3'))
		state.mode = state.mode != 3 ? 3 : 2;
	if (Held(kVkLeftAlt)) {
		if (Pressed(kVkF1) && state.mode != 1) {
			state.stored = camera;
			state.mode = 0;
			if (CGameConsole* console = script::QueryConsole(base::IID_GAMECONSOLE)) {
				console->Printf("CameraPosition stored\n");
				console->Release();
			}
		}
		if (Pressed(kVkSeparator) && state.mode != 2)
			state.mode = state.mode == 0 ? 1 : 0;
	}
	if (state.mode == 1)
		camera = state.stored;
	if (config && config->ProfileCameraMode == 2) {
		camera.Position.x += state.profileStep;
		camera.Position.z += state.profileStep;
		state.profileStep += kProfileStep;
	} else {
		state.profileStep = 0.0f;
	}
	if (config && config->ProfileCameraMode == 1) {
		// A w of 2 selects the Euler branch of SceneCameraView.
		camera.Rotation = gdb::T_QUATERNION{0.0f, 1.5707964f, 0.0f, 2.0f};
		camera.Position = gdb::T_REAL64_VECTOR3D{11376.7900390625, 175.16000366210938, 11144.7001953125};
	}
	if (state.mode == 3) {
		const base::CString& file = CApp::CreatePathName("$0\\CameraPos.ini");
		camera.Position.x = IniNumber("PositionX", "10000", file.c_str());
		camera.Position.y = IniNumber("PositionY", "100", file.c_str());
		camera.Position.z = IniNumber("PositionZ", "10000", file.c_str());
		camera.Rotation.x = static_cast<float>(IniNumber("RotationX", "0", file.c_str()));
		camera.Rotation.y = static_cast<float>(IniNumber("RotationY", "0", file.c_str()));
		camera.Rotation.z = static_cast<float>(IniNumber("RotationZ", "0", file.c_str()));
		camera.Rotation.w = static_cast<float>(IniNumber("RotationW", "2", file.c_str()));
	}
}

// The developer camera runs only while the config's bFlipMouseButton is set. Without a camera
// record, the function returns before touching the device, so the previous view and frustums stay
// as they were.
void CSceneGraphParser::UpdateCamera()
{
	gdb::T_CONFIG* config = Config();
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	IBrell3D* scene = IBrell3D::m_pSingleton;
	const base::SVector3D offset = scene ? scene->GetSceneOffset() : base::SVector3D(0, 0, 0);
	const bool developer = config && config->bFlipMouseButton;
	gdb::T_CAMERA* camera = CameraRecord();
	if (developer && camera)
		DeveloperCameraKeys(*camera);
	const bool built = BuildViewMatrix(m_ViewMatrix, offset);
	if (developer && camera)
		*camera = DebugCamera().saved;
	if (!built)
		return;

	m_bHorizonAllowed = false;
	if (config && config->OcclusionCulling == 1) {
		base::_SMatrix inverse;
		// The rows of the inverse view are the camera's axes in world space: row 0 is right and
		// row 1 is up. The horizon is allowed only with almost no roll and up.y above 0.7. A level
		// camera, with up (0,1,0), qualifies; one pitched 60 degrees, with up.y = 0.5, does not.
		if (base::CBrell3DMath::MatrixInvert(inverse, m_ViewMatrix))
			m_bHorizonAllowed = inverse.m[0][1] > -0.05f && inverse.m[0][1] < 0.05f && inverse.m[1][1] > 0.7f;
	}
	if (device)
		device->SetTransform(TT_VIEW, &m_ViewMatrix);
	// This refreshes scene->m_Planes, which the frustums below copy, so it must come first.
	UpdateViewProjection(true);

	const base::_SMatrix& v = m_ViewMatrix;
	// The columns of the view's rotation are the camera's axes; column 2 is the viewing direction.
	m_vCameraDirection = base::SVector3D(v.m[0][2], v.m[1][2], v.m[2][2]);
	m_vCameraUp = base::SVector3D(v.m[0][1], v.m[1][1], v.m[2][1]);
	m_vCameraRight = base::SVector3D(v.m[0][0], v.m[1][0], v.m[2][0]);
	if (device) {
		// The device receives the world position, while the sound listener below receives the eye
		// relative to the scene offset.
		device->eyePosition = m_vCameraPosition;
		device->eyeDirection = m_vCameraDirection;
	}
	const base::SVector3D eye(m_vCameraPosition.x - offset.x, m_vCameraPosition.y - offset.y,
	                          m_vCameraPosition.z - offset.z);
	if (m_pServices)
		m_pServices->SetListener(eye, m_vCameraDirection, m_vCameraUp);

	// The culling frustums: the renderer's planes with the far plane at the
	// configured depths.
	const float terrainDepth = config ? static_cast<float>(config->TerrainObjectRenderDepth) : kSceneFarPlane;
	const float gameDepth = config ? static_cast<float>(config->GameObjectRenderDepth) : kSceneFarPlane;
	if (scene) {
		std::memcpy(m_TerrainFrustum.planes, scene->m_Planes, sizeof m_TerrainFrustum.planes);
		std::memcpy(m_GameFrustum.planes, scene->m_Planes, sizeof m_GameFrustum.planes);
		// Each frustum differs from the renderer's only in plane 5's d, which is derived from its
		// own configured depth and plane 4's d.
		m_TerrainFrustum.planes[5].d = terrainDepth - scene->m_Planes[4].d;
		m_GameFrustum.planes[5].d = gameDepth - scene->m_Planes[4].d;
	}

	// The frustum sphere around the deeper of the two frustums.
	uint32_t width = 0, height = 0;
	if (device)
		GetDrawTargetSize(*device, &width, &height);
	const float aspect = height ? static_cast<float>(width) / static_cast<float>(height) : 1.0f;
	const float depth = std::max(terrainDepth, gameDepth);
	const float halfHeight = std::tan(m_fFOV * kDegreesToRadians * 0.5f) * depth;
	const float halfWidth = halfHeight * aspect;
	const float half = depth * 0.5f;
	// The centre sits half the depth along the view direction, and the radius reaches a corner of
	// the far rectangle. For example, a 90 degree FOV, depth 1000 and aspect 1 give half sizes of
	// 1000 and a half depth of 500, so the radius is sqrt(1e6 + 1e6 + 2.5e5) = 1500.
	m_fFrustumRadius = std::sqrt(halfWidth * halfWidth + halfHeight * halfHeight + half * half);
	m_vFrustumCentre = base::SVector3D(eye.x + m_vCameraDirection.x * half, eye.y + m_vCameraDirection.y * half,
	                                   eye.z + m_vCameraDirection.z * half);
}

void CSceneGraphParser::UpdateProjection(float nearPlane)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	uint32_t width = 0, height = 0;
	device->GetScreenSize(&width, &height);
	m_fDefaultFOV = kSceneDefaultFOV;
	// The aspect of the size the device was made with, also while a smaller
	// target (an off-screen one of the post effects) is current.
	const base::SosGlobal& os = base::osGlobal;
	// The aspect is height over width: a 1024 x 768 window gives 0.75, which is also the fallback
	// when no size is known.
	const float aspect = os.WindowWidth > 0 && os.WindowHeight > 0
	                         ? static_cast<float>(os.WindowHeight) / static_cast<float>(os.WindowWidth)
	                     : width ? static_cast<float>(height) / static_cast<float>(width)
	                             : 0.75f;
	// The zoom ratio uses the unclamped FOV. The projection below is never wider than the default:
	// with m_fFOV at half the default, the ratio is 0.5 and that narrower angle is used.
	if (m_pServices && m_fDefaultFOV != 0.0f)
		m_pServices->SetInputZoomRatio(m_fFOV / m_fDefaultFOV);
	const float fov = std::min(m_fFOV, m_fDefaultFOV) * kDegreesToRadians;
	m_fTanFOV = std::tan(fov);
	base::_SMatrix projection;
	base::CBrell3DMath::SetProjectionMatrix(projection, fov, aspect, nearPlane, kSceneFarPlane);
	device->DebugTextOut(0, 80, "FOV: %d\xB0 near:%.3f far:%.1f", static_cast<int>(fov * kRadiansToDegrees),
	                     static_cast<double>(nearPlane), static_cast<double>(kSceneFarPlane));
	device->SetTransform(TT_PROJECTION, &projection);
	// With false, TT_CAMERA is left alone, since only the projection has changed.
	UpdateViewProjection(false);
	// A device without a screen yet (0 x 0) keeps the viewport it has.
	if (width != 0 && height != 0) {
		SViewport viewport{0, 0, width, height, 0.0f, 1.0f};
		device->SetViewport(&viewport);
	}
}

// Combines the device's view and projection into the screen projection and extracts the scene's
// frustum planes from it. If either transform is missing, nothing is updated and the old planes
// remain. A view that cannot be inverted leaves the previous TT_CAMERA in place.
void CSceneGraphParser::UpdateViewProjection(bool withInverse)
{
	IBrell3DHal* device = IBrell3DHal::m_pSingleton;
	if (!device)
		return;
	const base::_SMatrix* view = device->GetTransform(TT_VIEW);
	const base::_SMatrix* projection = device->GetTransform(TT_PROJECTION);
	if (!view || !projection)
		return;
	base::_SMatrix viewProjection;
	base::CBrell3DMath::MatrixMultiply(viewProjection, *projection, *view);  // view, then projection
	device->SetTransform(TT_SCREENPROJECTION, &viewProjection);
	if (withInverse) {
		base::_SMatrix inverse;
		if (base::CBrell3DMath::MatrixInvert(inverse, *view))
			device->SetTransform(TT_CAMERA, &inverse);
	}
	if (IBrell3D* scene = IBrell3D::m_pSingleton)
		base::CBrell3DMath::ExtractPlanes(scene->m_Planes, viewProjection);
}
