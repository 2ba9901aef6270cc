/*
 * Drives the game camera through the camera record of the scene graph driver's camera property.
 * The class-wide functions read that record from the game database and write it under Lock and
 * Unlock. EventHandler follows the record's Mode changes: it creates or frees the free camera,
 * builds a circle flight, and tells the listeners. SetCamera, once per frame, runs the step for
 * the mode that the last change event left. A rig instance turns an object matrix and its own yaw,
 * pitch, distance and offsets into eye, look-at point and up, and the static UpdateCamera stores
 * them relative to the scene offset.
 */
#include "game/camera/CameraSetup.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/Quaternion.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GameDataBase.h"
#include "game/camera/CameraFlight.h"
#include "game/camera/FreeCamera.h"
#include "game/camera/Spring.h"
#include "game/items/ItemMgr.h"
#include "render/scene/Brell3D.h"
#include "render/scene/SceneGraphParser.h"
#include "terrain/physics/LocationAnalyser.h"
#include "terrain/tem/TerrainModifier.h"

#include <ode/ode.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

using base::kPi;
using base::kTwoPi;
// The heights without a terrain: nothing lifts the eye.
constexpr float kNoGroundHeight = -FLT_MAX;

using gdb::Database;

// Keeps asin and acos arguments in their domain; an input of 1.0000001 would otherwise give NaN.
float ClampUnit(float v) { return std::clamp(v, -1.0f, 1.0f); }

using base::Finite;

// Takes the vector by value, so the caller's vector is left unchanged.
base::SVector3D NormalisedCopy(base::SVector3D v)
{
	v.Normalize();
	return v;
}

// Turns a direction or offset by the matrix; callers that need a point add TranslationOf
// separately.
base::SVector3D Turned(const base::SVector3D& v, const base::_SMatrix& m) { return base::TransformedDirection(v, m); }

// Under the row-vector convention the placement's position is row 3.
base::SVector3D TranslationOf(const base::_SMatrix& m) { return base::SVector3D(m.m[3][0], m.m[3][1], m.m[3][2]); }

}  // namespace

// Stays -1 until EventHandler sees a changed event whose Mode differs; SetCamera dispatches on
// this value, not on the record.
CCameraSetup::ECameraMode CCameraSetup::g_eCurrMode = CCameraSetup::eCameraNone;
CCameraSetup::ECameraMode CCameraSetup::g_eLastGameRelevant = CCameraSetup::eCameraNone;
// The record as the last changed or initialised event left it; listeners receive it as the
// "previous" state.
gdb::T_CAMERA CCameraSetup::g_LastCamera{};
bool CCameraSetup::g_menuLock = false;
TCheckCameraLineOfSight CCameraSetup::g_LPFNDLL_CheckCameraLineOfSight = nullptr;
std::vector<ICameraListener*> CCameraSetup::m_CameraListeners;
CCameraSetup::_SCircleFlight CCameraSetup::g_CircleFlight;
CCameraSetup::_SObjectOfInterest CCameraSetup::g_ObjectOfInterest;
// A single shared rig, refilled from g_ObjectOfInterest on every ObjectOfInterestView call, so
// mode 101 keeps no rig state between frames except fields that call does not set (such as
// m_bApplyPitch).
CCameraSetup CCameraSetup::g_ObjectOfInterestSetup;
CFreeCamera* CCameraSetup::g_pFreeCamera = nullptr;
bool CCameraSetup::g_bBadEyeReported = false;

ICameraListener::~ICameraListener() = default;

// --- Class-wide ---

gdb::PropertyId CCameraSetup::CameraProperty()
{
	ISceneGraphParser* parser = ISceneGraphParser::m_pSingleton;
	// Id 0 stands for "no camera property"; every caller below returns early or returns nothing on
	// 0.
	return parser ? static_cast<gdb::PropertyId>(parser->GetCameraPropertyID()) : 0;
}

gdb::T_CAMERA* CCameraSetup::CameraRecord(bool report)
{
	const gdb::PropertyId id = CameraProperty();
	if (id == 0)
		return nullptr;
	// With report set, a known id whose record cannot be read is reported; a missing parser (id 0)
	// is not.
	const auto* record = gdb::RecordOfType<gdb::T_CAMERA>(Database(), id, gdb::fccT_CAMERA);
	if (!record && report)
		base::BrellAssert(1, "Failed to obtain poiner to camera property.");
	// Callers only read through this pointer; every write below except OnMode's clearing of
	// SGPObject goes through Lock and Unlock.
	return const_cast<gdb::T_CAMERA*>(record);
}

const gdb::T_SGP3DOBJECT* CCameraSetup::SceneObject(gdb::PropertyId id)
{
	return gdb::RecordOfType<gdb::T_SGP3DOBJECT>(Database(), id, gdb::fccT_SGP3DOBJECT);
}

CCameraSetup::ECameraMode CCameraSetup::GetMode()
{
	const gdb::T_CAMERA* camera = CameraRecord(true);
	return camera ? static_cast<ECameraMode>(camera->Mode) : eCameraNone;
}

long CCameraSetup::GetTargetSGPID()
{
	const gdb::T_CAMERA* camera = CameraRecord(true);
	return camera ? static_cast<long>(camera->SGPObject) : 0;
}

const gdb::T_CAMERA* CCameraSetup::GetCurrentCamera() { return CameraRecord(false); }

void CCameraSetup::SetMode(ECameraMode mode)
{
	const gdb::PropertyId id = CameraProperty();
	gdb::IGameDataBase* db = Database();
	// Checks the record first so that an id whose record is unreachable is never locked.
	if (id == 0 || !db || !CameraRecord(false))
		return;
	auto* camera = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
	if (!camera)
		return;
	// Only the record changes here; g_eCurrMode and OnMode follow only when EventHandler receives
	// a changed event.
	camera->Mode = mode;
	db->Unlock(id);
}

void CCameraSetup::SetCampos(double x, double y, double z)
{
	const gdb::PropertyId id = CameraProperty();
	gdb::IGameDataBase* db = Database();
	if (id == 0 || !db || !CameraRecord(false))
		return;
	// The check comes before the lock, so a refused position never touches the record; the warning
	// is logged only on the first refusal until a write succeeds.
	if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
		if (!g_bBadEyeReported)
			logging.Log(base::LOG_WARN, "CCameraSetup::SetCampos() refused a position that is not finite");
		g_bBadEyeReported = true;
		return;
	}
	auto* camera = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
	if (!camera)
		return;
	// Only Position is written: PrevPosition and Rotation keep their values, unlike UpdateCamera.
	camera->Position = gdb::T_REAL64_VECTOR3D{x, y, z};
	db->Unlock(id);
	g_bBadEyeReported = false;
}

void CCameraSetup::SwitchFirstThirdPersonCameraMode()
{
	SetMode(GetMode() == eCameraThirdPerson ? eCameraFirstPerson : eCameraThirdPerson);
}

void CCameraSetup::AddICameraListener(ICameraListener* listener)
{
	// A listener that is already registered is not added again, so each one is told once per
	// change.
	if (std::find(m_CameraListeners.begin(), m_CameraListeners.end(), listener) == m_CameraListeners.end())
		m_CameraListeners.push_back(listener);
}

void CCameraSetup::RemoveICameraListener(ICameraListener* listener)
{
	auto it = std::find(m_CameraListeners.begin(), m_CameraListeners.end(), listener);
	if (it != m_CameraListeners.end())
		m_CameraListeners.erase(it);
}

void CCameraSetup::GetTerrainAndWaterHeight(const base::SVector3D& position, float& terrain, float& water)
{
	// The modifier is looked up on every call; the Release below pairs with a successful lookup.
	auto* modifier = base::QueryRegistered<tem::ITerrainModifier>(base::IID_TERRAINMODIFIER, "CCameraSetup");
	if (!modifier) {
		base::BrellAssert(1, "TerrainModifer not found.");
		// Both heights become -FLT_MAX, so any clamp against them leaves the eye where it is.
		terrain = water = kNoGroundHeight;
		return;
	}
	// The position is in scene coordinates, so the modifier receives the scene offset to place it
	// in the world.
	const base::SVector3D offset = CurrentSceneOffset();
	terrain = modifier->getInterpolatedTerrainHeightAt(offset, position, nullptr);
	water = modifier->getWaterHeightAt(offset, position);
	modifier->Release();
}

bool CCameraSetup::GetCameraViewMatrix(base::_SMatrix& view)
{
	ISceneGraphParser* parser = ISceneGraphParser::m_pSingleton;
	return parser && parser->GetCameraViewMatrix(view, CurrentSceneOffset());
}

void CCameraSetup::GetCameraMatrix(base::_SMatrix& out)
{
	const gdb::T_CAMERA* camera = CameraRecord(false);
	base::_SMatrix view;
	if (!camera || !GetCameraViewMatrix(view))
		return;
	// The view matrix inverts the camera's rotation, so its transpose gives the camera's own axes
	// as rows; the fourth column is then cleared for a pure placement.
	base::CBrell3DMath::MatrixTranspose(out, view);
	out.m[0][3] = out.m[1][3] = out.m[2][3] = 0.0f;
	const gdb::T_REAL64_VECTOR3D p = camera->Position;
	const base::SVector3D offset = CurrentSceneOffset();
	// The subtraction happens in double before the cast, which keeps precision when world
	// coordinates are large.
	out.m[3][0] = static_cast<float>(p.x - offset.x);
	out.m[3][1] = static_cast<float>(p.y - offset.y);
	out.m[3][2] = static_cast<float>(p.z - offset.z);
}

void CCameraSetup::UpdateCamera(const base::SVector3D& eye, const base::SVector3D& lookAt,
                                const base::SVector3D& up, const base::SVector3D*, bool clamp)
{
	const gdb::PropertyId id = CameraProperty();
	const gdb::T_CAMERA* camera = CameraRecord(false);
	gdb::IGameDataBase* db = Database();
	if (!camera || !db)
		return;
	// A non-finite eye, look-at point or up leaves the record untouched; the flag keeps the
	// warning to the first refusal until a write succeeds.
	if (!Finite(eye) || !Finite(lookAt) || !Finite(up)) {
		if (!g_bBadEyeReported)
			logging.Log(base::LOG_WARN, "CCameraSetup::UpdateCamera() refused an eye, look-at point or up vector "
			                            "that is not finite; the camera stays");
		g_bBadEyeReported = true;
		return;
	}
	base::SVector3D e = eye;
	if (clamp) {
		float terrain = 0.0f, water = 0.0f;
		GetTerrainAndWaterHeight(e, terrain, water);
		// For example, e.y 0, terrain 1 and water 0.5 give 1.025. Without a terrain both bounds
		// stay at -FLT_MAX, because adding 0.025 does not change a float of that size.
		e.y = std::max({e.y, terrain + kClearance, water + kClearance});
	}
	base::_SMatrix view;
	// If the view cannot be built, the rotation counts as unchanged, but a write caused by
	// movement stores the identity rotation.
	const bool built = base::CBrell3DMath::SetViewMatrix(view, e, lookAt, up) != 0;
	const base::SQuaternion q = built ? base::SQuaternion(view) : base::SQuaternion::Identity();
	const base::SVector3D offset = CurrentSceneOffset();
	// The world position is the scene offset plus the clamped eye.
	const gdb::T_REAL64_VECTOR3D world{static_cast<double>(offset.x + e.x), static_cast<double>(offset.y + e.y),
	                                   static_cast<double>(offset.z + e.z)};
	const gdb::T_REAL64_VECTOR3D position = camera->Position, previous = camera->PrevPosition;
	const gdb::T_QUATERNION rotation = camera->Rotation;
	const auto same = [](const gdb::T_REAL64_VECTOR3D& a, const gdb::T_REAL64_VECTOR3D& b) {
		return a.x == b.x && a.y == b.y && a.z == b.z;
	};
	const bool turned = built && (q.x != rotation.x || q.y != rotation.y || q.z != rotation.z || q.w != rotation.w);
	// The write is skipped only when PrevPosition has caught up as well. When the eye stops, one
	// more write sets PrevPosition to the resting position, and only after that do frames skip the
	// write.
	if (same(world, position) && same(previous, position) && !turned)
		return;
	auto* locked = static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0));
	if (!locked)
		return;
	locked->Rotation = gdb::T_QUATERNION{q.x, q.y, q.z, q.w};
	// PrevPosition takes the position from before this write, so the record holds the last two
	// distinct eyes.
	locked->PrevPosition = position;
	locked->Position = world;
	db->Unlock(id);
	g_bBadEyeReported = false;
}

bool CCameraSetup::SetCamera()
{
	const gdb::T_CAMERA* camera = CameraRecord(false);
	const gdb::PropertyId target = camera ? camera->SGPObject : 0;
	// Dispatches on the mode from the last change event, not on the record's current Mode.
	switch (g_eCurrMode) {
	case eCameraFree:
		if (!g_pFreeCamera)
			return false;
		g_pFreeCamera->Frame();
		return true;
	case eCameraFlight:
	case eCameraCircleFlight:
		// Flight modes do nothing, and report false, once the flight holds no keys.
		if (CameraFlight().IsEmpty())
			return false;
		StepCameraFlight(static_cast<long>(CameraProperty()));
		return true;
	// Modes 101 and 102 return true even when the target object is gone and nothing was placed;
	// mode 104 returns false in that case.
	case eCameraObjectOfInterest:
		if (const gdb::T_SGP3DOBJECT* object = SceneObject(target))
			ObjectOfInterestView(*object);
		return true;
	case eCameraLookAtObject:
		if (const gdb::T_SGP3DOBJECT* object = SceneObject(target))
			LookAtView(*object);
		return true;
	case eCameraAttached:
		if (const gdb::T_SGP3DOBJECT* object = SceneObject(target)) {
			AttachedView(*object);
			return true;
		}
		return false;
	default:
		return false;
	}
}

// Wraps only once: 7 becomes about 0.717 and -1 about 5.283, but 13 becomes about 6.717, which is
// still not below 2 pi.
float CCameraSetup::WrapAngleOnce(float a)
{
	if (a >= kTwoPi)
		a -= kTwoPi;
	else if (a < 0.0f)
		a += kTwoPi;
	return a;
}

void CCameraSetup::GetObjectMatrix(const gdb::T_SGP3DOBJECT& object, base::_SMatrix& out)
{
	const gdb::T_QUATERNION r = object.Rotation;
	base::SQuaternion(r.x, r.y, r.z, r.w).ToMatrix(out);
	const gdb::T_REAL64_VECTOR3D p = object.Position;
	base::CWorldCoordinate world;
	world.FromDoubles(p.x, p.y, p.z);
	// The object's double position is made relative to the scene offset before it goes into the
	// float matrix.
	const Mgc::Vector3 t = world.GetRelativePosition(CurrentSceneOffset());
	out.m[3][0] = t.x;
	out.m[3][1] = t.y;
	out.m[3][2] = t.z;
}

void CCameraSetup::ObjectOfInterestView(const gdb::T_SGP3DOBJECT& object)
{
	base::_SMatrix m;
	GetObjectMatrix(object, m);
	CCameraSetup& rig = g_ObjectOfInterestSetup;
	const _SObjectOfInterest& view = g_ObjectOfInterest;
	// Forces a third-person, yawed, world-up rig every time, so callers set only the distance,
	// offsets, angles and ball in g_ObjectOfInterest.
	rig.m_eMode = eCameraThirdPerson;
	rig.m_bApplyYaw = true;
	rig.m_bThirdPersonObjectUp = false;
	rig.m_fDistance = view.distance;
	rig.m_vPivotOffset = view.lookOffset;
	rig.m_fYaw = view.yaw;
	rig.m_fPitch = view.pitch;
	rig.m_vBall = view.ball;
	// The ball's length decides in CalcThirdPersonCamera whether the ball or the fixed look-at
	// distance sets the look-at point.
	rig.m_fBallLength = view.ball.Length();
	// No geometries are excluded, and the eye is validated against the pivot before the clamped
	// write.
	rig.SetCamera(&m, nullptr, 0, true);
	rig.UpdateCamera(static_cast<long>(CameraProperty()), true);
}

void CCameraSetup::LookAtView(const gdb::T_SGP3DOBJECT& object)
{
	const gdb::T_REAL64_VECTOR3D p = object.Position;
	const base::SVector3D offset = CurrentSceneOffset();
	const base::SVector3D target(static_cast<float>(p.x - offset.x), static_cast<float>(p.y - offset.y),
	                             static_cast<float>(p.z - offset.z));
	base::_SMatrix camera;
	GetCameraMatrix(camera);
	// Keeps the current eye, turns the view toward the object with world up, and clamps the eye
	// above terrain and water.
	UpdateCamera(TranslationOf(camera), target, base::SVector3D::UNIT_Y, nullptr, true);
}

void CCameraSetup::AttachedView(const gdb::T_SGP3DOBJECT& object)
{
	const gdb::T_QUATERNION r = object.Rotation;
	const gdb::T_REAL64_VECTOR3D p = object.Position;
	const base::SQuaternion q(r.x, r.y, r.z, r.w);
	// For example, with an identity rotation the eye lies 0.5 along -z from the object's origin.
	base::SVector3D offset(0.0f, 0.0f, -kAttachedDistance);
	q.Rotate(offset);
	base::SQuaternion half;
	half.FromNormalRotationAxis(base::SVector3D::UNIT_Y, kPi);
	// The object's rotation is combined with a half turn about y; the record then stores it with
	// x, y and z negated, its conjugate.
	const base::SQuaternion turned = q * half;
	// The eye is summed in double world coordinates. This view is neither clamped to terrain nor
	// compared with the stored pose, so it writes on every frame.
	const gdb::T_REAL64_VECTOR3D position{p.x + offset.x, p.y + offset.y, p.z + offset.z};
	if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z) ||
	    !std::isfinite(turned.x) || !std::isfinite(turned.y) || !std::isfinite(turned.z) ||
	    !std::isfinite(turned.w)) {
		if (!g_bBadEyeReported)
			logging.Log(base::LOG_WARN, "CCameraSetup::SetCamera() the attached object's pose is not finite; "
			                            "the camera stays");
		g_bBadEyeReported = true;
		return;
	}
	gdb::IGameDataBase* db = Database();
	const gdb::PropertyId id = CameraProperty();
	auto* camera = db ? static_cast<gdb::T_CAMERA*>(db->Lock(id, nullptr, nullptr, 0)) : nullptr;
	if (!camera)
		return;
	// The stored position moves to PrevPosition before the new eye replaces it.
	camera->PrevPosition = camera->Position;
	camera->Position = position;
	camera->Rotation = gdb::T_QUATERNION{-turned.x, -turned.y, -turned.z, turned.w};
	db->Unlock(id);
	g_bBadEyeReported = false;
}

void CCameraSetup::EventHandler(gdb::EgdbEvent event, long, gdb::T_CAMERA* record)
{
	switch (static_cast<int>(event)) {
	case gdb::gdbEventChanged: {
		if (!record)
			return;
		const auto mode = static_cast<ECameraMode>(static_cast<int32_t>(record->Mode));
		// Mode effects run only on an actual change; a changed event with the same mode just
		// refreshes g_LastCamera.
		if (mode != g_eCurrMode) {
			g_eCurrMode = mode;
			logging.Log(base::LOG_INFO, "CCameraSetup::EventHandler() switched mode to %d", static_cast<int>(mode));
			OnMode(mode, record);
			// Only first- and third-person modes are remembered as the last game-relevant mode.
			if (mode == eCameraFirstPerson || mode == eCameraThirdPerson)
				g_eLastGameRelevant = mode;
			// A listener may register or leave while it is told.
			const std::vector<ICameraListener*> listeners = m_CameraListeners;
			for (ICameraListener* listener : listeners)
				listener->OnCameraChanged(record, &g_LastCamera);
		}
		g_LastCamera = *record;
		break;
	}
	case gdb::gdbEventInitialised:
		if (record)
			g_LastCamera = *record;
		break;
	case gdb::gdbEventDeleting:
		// The free camera is freed when the camera record is being deleted.
		DestroyFreeCamera();
		break;
	default:
		break;
	}
}

void CCameraSetup::OnMode(ECameraMode mode, gdb::T_CAMERA* record)
{
	switch (mode) {
	case eCameraFree:
		// Entering mode 1 again keeps the existing free camera and its state.
		if (!g_pFreeCamera)
			g_pFreeCamera = new CFreeCamera();
		break;
	case eCameraCircleFlight: {
		DestroyFreeCamera();
		const gdb::PropertyId target = record ? record->SGPObject : 0;
		if (target == 0)
			break;
		if (const gdb::T_SGP3DOBJECT* object = SceneObject(target)) {
			base::_SMatrix m;
			GetObjectMatrix(*object, m);
			CreateCameraFlight(&m);
		} else {
			logging.Log(base::LOG_WARN,
			            "CCameraSetup::OnMode(eMode(%d), const gdb::T_CAMERA* pCamera) SGPOBJECT does not exist",
			            static_cast<int>(eCameraCircleFlight));
			// Clears the target directly in the record, without Lock, so that later frames do not
			// look up the missing object.
			record->SGPObject = 0;
		}
		break;
	}
	default:
		// Every mode other than 1 and 9 frees the free camera, so GetFreeCamera returns null
		// outside mode 1.
		DestroyFreeCamera();
		break;
	}
}

void CCameraSetup::DestroyFreeCamera()
{
	// Deleting a null pointer does nothing, so repeated calls are harmless; resetting the pointer
	// is what GetFreeCamera relies on.
	delete g_pFreeCamera;
	g_pFreeCamera = nullptr;
}

void CCameraSetup::CalcLookAt(const base::SVector3D& from, const base::SVector3D& to, float distance,
                              base::SVector3D& out)
{
	const base::SVector3D d = NormalisedCopy(to - from);
	// Extends the line past `to`: from (0,0,0), to (0,0,2) and distance 3 give d (0,0,1) and out
	// (0,0,5).
	out = to + d * distance;
}

void CCameraSetup::CalcRotationAngles(const base::_SMatrix& m, base::SVector3D& angles)
{
	const base::SVector3D right(m.m[0][0], m.m[0][1], m.m[0][2]);
	const base::SVector3D forward(m.m[2][0], m.m[2][1], m.m[2][2]);
	// A rotation's axes may exceed unit length by a rounding step.
	const float pitch = std::asin(ClampUnit(forward.y));
	const float roll = std::asin(ClampUnit(right.y));
	base::SVector3D h(forward.x, 0.0f, forward.z);
	if (h.Length() != 0.0f)
		h.Normalize();
	// Yaw is measured from +z toward +x: forward (1,0,0) gives pi/2, and (-1,0,0) gives 2 pi -
	// pi/2 = 3 pi/2. A forward straight up leaves h zero, and the dot product 0 gives pi/2.
	float yaw = std::acos(ClampUnit(base::DotProduct(h, base::SVector3D::UNIT_Z)));
	if (base::DotProduct(h, base::SVector3D::UNIT_X) < 0.0f)
		yaw = kTwoPi - yaw;
	angles = base::SVector3D(pitch, yaw, roll);
	base::BrellAssert(std::isnan(pitch) || std::isnan(roll), "Pitch/Roll values defect");
}

void CCameraSetup::SpringDamp(const base::SVector3D& a, const base::SVector3D& b, const base::SVector3D& b0,
                              base::SVector3D& out, const float& dt, const float& ks, const float& kd,
                              const float& rest)
{
	// Both overloads forward unchanged to CSpring.
	CSpring::SpringDamp(a, b, b0, out, dt, ks, kd, rest);
}

void CCameraSetup::SpringDamp(const float& a, const float& b, const float& b0, float& out, const float& dt,
                              const float& ks, const float& kd, const float& rest)
{
	CSpring::SpringDamp(a, b, b0, out, dt, ks, kd, rest);
}

void CCameraSetup::ResetClassState()
{
	// Frees the free camera before the other state is reset, so the reset leaves no live instance
	// behind.
	DestroyFreeCamera();
	CameraFlight().Reset();
	g_eCurrMode = g_eLastGameRelevant = eCameraNone;
	g_LastCamera = gdb::T_CAMERA{};
	g_menuLock = false;
	g_LPFNDLL_CheckCameraLineOfSight = nullptr;
	m_CameraListeners.clear();
	g_CircleFlight = _SCircleFlight();
	g_ObjectOfInterest = _SObjectOfInterest();
	// The shared object-of-interest rig is replaced by a default rig; its constructor rebuilds the
	// yaw and pitch matrices.
	g_ObjectOfInterestSetup = CCameraSetup();
	g_bBadEyeReported = false;
	CFreeCamera::Tuning() = CFreeCamera::STuning();
}

// --- A rig ---

CCameraSetup::CCameraSetup() { UpdateRotation(); }

// The destructor is virtual, so a rig can be destroyed through a base pointer; it owns nothing
// that needs freeing.
CCameraSetup::~CCameraSetup() = default;

bool CCameraSetup::SetCamera(const base::_SMatrix* object, dxGeom* const* excluded, unsigned excludedCount,
                             bool validate)
{
	// Dispatches on the rig's own m_eMode, which is independent of the class-wide camera mode.
	switch (m_eMode) {
	case eCameraFirstPerson:
		SetupFirstPersonCamera(object);
		return true;
	case eCameraThirdPerson:
		SetupThirdPersonCamera(object, excluded, excludedCount, validate);
		return true;
	default:
		return false;
	}
}

// The first argument is not read; the class-wide write is made from the rig's last computed eye,
// look-at point and up.
void CCameraSetup::UpdateCamera(long, bool clamp) { UpdateCamera(m_vEye, m_vLookAt, m_vUp, nullptr, clamp); }

void CCameraSetup::UpdateRotation()
{
	// Callers that change m_fYaw, m_fBaseYaw or m_fPitch must call this before using the matrices;
	// both set-up functions do so themselves.
	base::CBrell3DMath::SetRotateYMatrix(m_matYaw, m_fYaw + m_fBaseYaw);
	base::CBrell3DMath::SetRotateXMatrix(m_matPitch, m_fPitch);
}

void CCameraSetup::GetCamBall(const base::_SMatrix* object, base::SVector3D& out) const
{
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	// Without an object the identity is used, so the pivot is just m_vPivotOffset.
	const base::_SMatrix& m = object ? *object : identity;
	out = TranslationOf(m) + Turned(m_vPivotOffset, m);
}

void CCameraSetup::CalcThirdPersonCamera(const base::_SMatrix* object, base::SVector3D& eye,
                                         base::SVector3D& lookAt, base::SVector3D& up) const
{
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	const base::_SMatrix& m = object ? *object : identity;
	base::SVector3D pivot;
	GetCamBall(&m, pivot);
	// The direction from the pivot to the eye starts at +z and is turned by pitch, then yaw (each
	// only if enabled), then the object. For example, an identity object with no angles and
	// distance 3 gives an eye at (0,0,3) and a look-at point at (0,0,-10).
	base::SVector3D d = base::SVector3D::UNIT_Z;
	if (m_bApplyPitch)
		d = Turned(d, m_matPitch);
	if (m_bApplyYaw)
		d = Turned(d, m_matYaw);
	d = Turned(d, m);
	eye = pivot + d * m_fDistance;
	if (m_fBallLength > kMinBallLength)
		lookAt = pivot + Turned(Turned(m_vBall, m_matYaw), m);
	else
		lookAt = TranslationOf(m) - d * kLookAtDistance;
	up = m_bThirdPersonObjectUp ? Turned(base::SVector3D::UNIT_Y, m) : base::SVector3D::UNIT_Y;
}

void CCameraSetup::SetupThirdPersonCamera(const base::_SMatrix* object, dxGeom* const* excluded,
                                          unsigned excludedCount, bool validate)
{
	UpdateRotation();
	// The pivot is stored first because validation measures the eye against it.
	GetCamBall(object, m_vPivot);
	CalcThirdPersonCamera(object, m_vEye, m_vLookAt, m_vUp);
	base::SVector3D newEye;
	if (validate && ValidateNewThirdPersonEye(m_vEye, m_vPivot, newEye, excluded, excludedCount))
		m_vEye = newEye;
	// The view direction is taken from the final, possibly moved eye, so it matches what is
	// written.
	m_vViewDir = NormalisedCopy(m_vLookAt - m_vEye);
}

void CCameraSetup::SetupFirstPersonCamera(const base::_SMatrix* object)
{
	base::_SMatrix identity;
	base::CBrell3DMath::SetIdentityMatrix(identity);
	const base::_SMatrix& m = object ? *object : identity;
	UpdateRotation();
	base::SVector3D eye, f;
	if (!m_bFirstPersonAtOrigin) {
		GetCamBall(&m, eye);
		// Pitch applies here whether or not m_bApplyPitch is set.
		f = Turned(Turned(base::SVector3D::UNIT_Z, m_matPitch), m_matYaw);
	} else {
		eye = TranslationOf(m);
		// Overwrites m_matYaw with the base yaw alone, so m_fYaw is ignored in this branch and the
		// matrix stays so until the next UpdateRotation.
		base::CBrell3DMath::SetRotateYMatrix(m_matYaw, m_fBaseYaw);
		f = Turned(base::SVector3D::UNIT_Z, m_matYaw);
	}
	f = Turned(f, m);
	m_vEye = eye;
	// The look-at point is measured from the object's origin, not from the eye, so a pivot offset
	// slightly tilts the view.
	m_vLookAt = TranslationOf(m) - f * kLookAtDistance;
	m_vUp = m_bFirstPersonObjectUp ? Turned(base::SVector3D::UNIT_Y, m) : base::SVector3D::UNIT_Y;
	m_vViewDir = NormalisedCopy(m_vLookAt - m_vEye);
}

bool CCameraSetup::ValidateNewThirdPersonEye(const base::SVector3D& eye, const base::SVector3D& target,
                                             base::SVector3D& newEye, dxGeom* const* excluded,
                                             unsigned excludedCount)
{
	const gdb::T_CAMERA* camera = CameraRecord(false);
	if (!g_LPFNDLL_CheckCameraLineOfSight || !camera)
		return RayTestEye(eye, target, newEye, excluded, excludedCount);
	newEye = eye;
	float terrain = 0.0f, water = 0.0f;
	GetTerrainAndWaterHeight(newEye, terrain, water);
	float height = newEye.y;
	// Water first: an eye under the water line goes above it even where the
	// terrain is higher.
	if (height < water + kClearance)
		height = water + kClearance;
	else if (height < terrain + kClearance)
		height = terrain + kClearance;
	// Lifting the eye shortens its distance to a higher target, so the eye moves back
	// horizontally. For example, a target (0,2,0) and an eye (0,0,-4) lifted to y 1 change the
	// distance from 4.472 to 4.123, and z becomes about -4.349, which gives 4.462 again.
	if (height != newEye.y) {
		// Moved horizontally so that its distance to the target stays about
		// the same.
		const float before = (target - newEye).Length();
		base::SVector3D h = target - newEye;
		h.y = 0.0f;
		h.Normalize();
		newEye.y = height;
		const float after = (target - newEye).Length();
		newEye = newEye - h * (before - after);
	}
	// The outside function may move newEye again; the return value compares the final eye with the
	// input.
	g_LPFNDLL_CheckCameraLineOfSight(newEye, target, static_cast<long>(camera->SGPObject), true);
	return newEye != eye;
}

namespace {

// The hit geometry of a dynamic contact: the one that is not the ray.
dGeomID HitGeometry(const dContactGeom& contact)
{
	// Contact order is not relied on: the first geometry that is not the ray is taken, and null
	// when both are rays.
	if (contact.g2 && dGeomGetClass(contact.g2) != dRayClass)
		return contact.g2;
	return contact.g1 && dGeomGetClass(contact.g1) != dRayClass ? contact.g1 : nullptr;
}

// Whether the geometry belongs to the object of one of the excluded ones.
bool Excluded(dGeomID geometry, dGeomID const* excluded, unsigned count)
{
	if (!geometry || !excluded)
		return false;
	SGeomOwnerInfo owner = {};
	ResolveGeomOwner(geometry, &owner);
	if (owner.geomClass == dRayClass || owner.geomClass == dGeomTransformClass)
		return false;
	// A geometry counts as excluded if it or its owner object's geometry is in the list; ray and
	// transform owners never count.
	const dGeomID own = owner.userObject ? owner.userObject->GetGeometry() : geometry;
	for (unsigned i = 0; i < count; ++i)
		if (excluded[i] && (excluded[i] == geometry || excluded[i] == own))
			return true;
	return false;
}

}  // namespace

bool CCameraSetup::AcceptsEyeHit(const SLocationHit& hit, const base::SVector3D& direction,
                                 dxGeom* const* excluded, unsigned excludedCount)
{
	if (hit.isStatic)
		return true;
	const dGeomID geometry = HitGeometry(hit.contact);
	if (Excluded(geometry, excluded, excludedCount))
		return false;
	if (geometry && dGeomGetClass(geometry) == dSphereClass)
		return false;
	const base::SVector3D normal(static_cast<float>(hit.contact.normal[0]), static_cast<float>(hit.contact.normal[1]),
	                             static_cast<float>(hit.contact.normal[2]));
	// Only faces whose normal points against the ray, from the target toward the eye, stop a
	// dynamic hit.
	return base::DotProduct(normal, direction) < 0.0f;
}

bool CCameraSetup::RayTestEye(const base::SVector3D& eye, const base::SVector3D& target, base::SVector3D& newEye,
                              dxGeom* const* excluded, unsigned excludedCount)
{
	newEye = eye;
	base::SVector3D dir = eye - target;
	// An eye on the target gives no direction: no ray, no change.
	const float length = dir.Length();
	// The negated test also rejects NaN, which the check for infinity alone would let through.
	if (!(length > 0.0f) || !std::isfinite(length))
		return false;
	dir *= 1.0f / length;
	CMCCollisionValidator* analyser = CItemMgr::m_pSingleton ? CItemMgr::m_pSingleton->GetCollisionValidator()
	                                                         : nullptr;
	if (!analyser)
		return false;
	// The ray starts at the target, runs toward the eye and is m_fDistance long, not the eye's
	// actual distance.
	analyser->RayTest(target, dir, m_fDistance, kEyeRayKind, false);
	const SRayResult* result = analyser->GetRayResult(0);
	if (!result)
		return false;
	// The count is capped at kMaxHits; the first accepted hit, in the result's order, becomes the
	// new eye.
	const int count = std::min(result->count, SRayResult::kMaxHits);
	for (int i = 0; i < count; ++i) {
		const SLocationHit* hit = result->order[i];
		if (!hit || !AcceptsEyeHit(*hit, dir, excluded, excludedCount))
			continue;
		newEye = base::SVector3D(static_cast<float>(hit->contact.pos[0]), static_cast<float>(hit->contact.pos[1]),
		                         static_cast<float>(hit->contact.pos[2]));
		return true;
	}
	return false;
}

void CCameraSetup::CalcCameraYawPitch(float& yaw, float& pitch, const base::SVector3D* direction) const
{
	const base::SVector3D v = direction ? *direction : m_vViewDir;
	base::SVector3D h(v.x, 0.0f, v.z);
	const float length = h.Length();
	// A direction straight up or down has no ground part, so yaw falls back to +z and comes out as
	// 0.
	h = length <= kMinYawPitchLength ? base::SVector3D::UNIT_Z : base::SVector3D(h * (1.0f / length));
	yaw = std::acos(ClampUnit(h.z));
	// Unlike CalcRotationAngles, yaw grows toward -x here: (1,0,0) gives 2 pi - pi/2 = 3 pi/2.
	if (h.x > 0.0f)
		yaw = kTwoPi - yaw;
	yaw = WrapAngleOnce(yaw);
	// v is not normalised: a component beyond 1 would make no angle.
	pitch = -std::asin(ClampUnit(v.y));
	if (m_vUp.y < 0.0f)
		pitch = kPi - pitch;
	pitch = WrapAngleOnce(pitch);
}
