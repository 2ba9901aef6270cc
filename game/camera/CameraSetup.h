// The game's camera. The camera is the record of the scene graph driver's
// camera property ("\SceneGraph\The_cam", a gdb::T_CAMERA): the renderer
// draws from its Rotation and Position, and whatever moves the camera writes
// that record. CCameraSetup is two things in one class:
//
// - class-wide: the current camera mode (the record's Mode as its last change
//   event left it), the listeners told of mode changes, and the modes the
//   engine animates by itself once per rendered frame (SetCamera): the free
//   camera (1, FreeCamera.h), the flights (8 and 9, CameraFlight.h), the
//   object-of-interest view (101), the look-at view (102) and the attached
//   view (104). UpdateCamera writes eye, look-at point and up vector into the
//   record, kept above terrain and water, and only when they changed;
// - an instance is a camera rig: an object's matrix and the rig's yaw, pitch,
//   distance and offsets give a first-person or third-person eye. Its users
//   set the public members and call the set-up operations.
//
// Conventions: row vectors (v' = v M), y up, radians wrapped into [0, 2 pi),
// quaternions (x, y, z, w); a rig looks along its object's -z axis. Scene
// coordinates are world coordinates minus the renderer's scene offset.
//
// Bad input: a non-finite eye, look-at point or up vector leaves the record
// as it was (reported once until a good write); a circle flight whose point
// count lies outside 1..kMaxCirclePoints is refused. Main thread only: the
// scene driver's frame, the record's event handler and game code all run
// there. The listeners are not owned.
#pragma once

#include "base/Matrix.h"
#include "base/Vector3D.h"
#include "engine/gdb/GameRecords.h"

#include <cstdint>
#include <vector>

struct SLocationHit;
struct dxGeom;
class CFreeCamera;

class ICameraListener
{
public:
	virtual ~ICameraListener();
	// After a mode change: the record now and as the change before left it.
	virtual void OnCameraChanged(const gdb::T_CAMERA* current, const gdb::T_CAMERA* previous) = 0;
};

// An outside line-of-sight test: it may move the eye (in and out).
using TCheckCameraLineOfSight = void (*)(base::SVector3D& eye, const base::SVector3D& target, long sgpObject,
                                         bool flag);

class CCameraSetup
{
public:
	enum ECameraMode : int32_t
	{
		eCameraNone = -1,
		eCameraFree = 1,
		eCameraFirstPerson = 4,
		eCameraThirdPerson = 5,
		eCameraFlight = 8,
		eCameraCircleFlight = 9,
		eCameraObjectOfInterest = 101,
		eCameraLookAtObject = 102,
		eCameraAttached = 104,
	};

	// The circle flight around an object (CreateCameraFlight).
	struct _SCircleFlight
	{
		float radius = 1.0f;
		float unused = 0.1f;
		float keyDuration = 0.5f;  // seconds
		int32_t pointCount = 20;
		base::SVector3D eyeOffset{0.0f, 0.0f, 0.0f};
		base::SVector3D lookAtOffset{0.0f, 0.0f, 0.0f};
		float lookAtRadius = 0.0f;       // 0: every key looks at the object
		float lookAtAngleOffset = 0.0f;  // radians
	};
	// The third-person view of mode 101.
	struct _SObjectOfInterest
	{
		float pitch = 0.0f;
		float yaw = 0.0f;
		float distance = 1.0f;
		base::SVector3D lookOffset{0.0f, 0.0f, 0.0f};
		base::SVector3D ball{0.0f, 0.0f, 0.0f};
	};

	static constexpr float kClearance = 0.025f;          // the eye's least height above terrain and water
	static constexpr float kMinBallLength = 0.001f;      // a shorter ball is not used
	static constexpr float kLookAtDistance = 10.0f;      // the look-at point beyond the object's origin
	static constexpr float kAttachedDistance = 0.5f;     // mode 104: the eye along the object's -z
	static constexpr int32_t kMaxCirclePoints = 4096;    // a circle flight's points at most
	static constexpr float kMinYawPitchLength = 1e-7f;   // a shorter ground direction counts as +z
	static constexpr int kEyeRayKind = 1;  // the analyser's test world of the eye's ray

	// --- Class-wide ---
	// -1 without a camera property; else the record's Mode.
	static ECameraMode GetMode();
	// 0 without a camera property; else the record's SGPObject.
	static long GetTargetSGPID();
	static const gdb::T_CAMERA* GetCurrentCamera();
	static void SetMode(ECameraMode mode);
	static void SetCampos(double x, double y, double z);
	// Mode 4 when the mode is 5, else 5.
	static void SwitchFirstThirdPersonCameraMode();
	static ECameraMode GetLastGameRelevantMode() { return g_eLastGameRelevant; }
	static _SCircleFlight* GetCircleFlightParameters() { return &g_CircleFlight; }
	static _SObjectOfInterest* GetObjectOfInterestParameters() { return &g_ObjectOfInterest; }
	static void MenuLock(bool on) { g_menuLock = on; }
	static bool IsMenuLockActive() { return g_menuLock; }
	static void SetLPFNDLL_CheckCameraLineOfSight(TCheckCameraLineOfSight function)
	{
		g_LPFNDLL_CheckCameraLineOfSight = function;
	}
	// Each listener at most once, in registration order.
	static void AddICameraListener(ICameraListener* listener);
	static void RemoveICameraListener(ICameraListener* listener);
	// Terrain and water height at a scene position; far below everything
	// without a terrain (reported).
	static void GetTerrainAndWaterHeight(const base::SVector3D& position, float& terrain, float& water);
	// The driver's view matrix of the camera, relative to the scene offset;
	// false (view untouched) without a camera.
	static bool GetCameraViewMatrix(base::_SMatrix& view);
	// The camera's placement: rows right, up, forward, then the scene
	// position; nothing written without a camera.
	static void GetCameraMatrix(base::_SMatrix& out);
	// Writes the camera record from eye, look-at point and up (scene
	// coordinates); with clamp the eye stays kClearance above terrain and
	// water. The fourth argument is not read.
	static void UpdateCamera(const base::SVector3D& eye, const base::SVector3D& lookAt, const base::SVector3D& up,
	                         const base::SVector3D* unused, bool clamp);
	// The frame's step of the current mode; false when it placed nothing.
	static bool SetCamera();
	// The camera record's game-database event (1 changed, 2 made, 8 deleting).
	static void EventHandler(gdb::EgdbEvent event, long id, gdb::T_CAMERA* record);
	static void OnMode(ECameraMode mode, gdb::T_CAMERA* record);
	// out = to + (to - from) normalised x distance.
	static void CalcLookAt(const base::SVector3D& from, const base::SVector3D& to, float distance,
	                       base::SVector3D& out);
	// (pitch, yaw, roll) of a placement matrix (rows right, up, forward).
	static void CalcRotationAngles(const base::_SMatrix& m, base::SVector3D& angles);
	static void SpringDamp(const base::SVector3D& a, const base::SVector3D& b, const base::SVector3D& b0,
	                       base::SVector3D& out, const float& dt, const float& ks, const float& kd, const float& rest);
	static void SpringDamp(const float& a, const float& b, const float& b0, float& out, const float& dt,
	                       const float& ks, const float& kd, const float& rest);
	// The flights (CameraFlight.cpp).
	static void StepCameraFlight(long cameraId);
	static bool IsCameraFlightFinished();
	static void CreateLookAtCameraFlight(const base::_SMatrix* from, const base::_SMatrix* to);
	static void CreateCommanderCameraFlight(const base::_SMatrix* from, const base::_SMatrix* to);
	static void CreateCameraFlight(const base::_SMatrix* object);
	// The free camera while the mode is 1, else null.
	static CFreeCamera* GetFreeCamera() { return g_pFreeCamera; }
	// An angle wrapped once into [0, 2 pi) (2 pi or more loses 2 pi, below
	// 0 gains it).
	static float WrapAngleOnce(float angle);
	// The matrix of a scene object's record: its rotation, and its position
	// relative to the scene offset.
	static void GetObjectMatrix(const gdb::T_SGP3DOBJECT& object, base::_SMatrix& out);

	// --- A rig ---
	CCameraSetup();
	CCameraSetup(const CCameraSetup&) = default;
	CCameraSetup& operator=(const CCameraSetup&) = default;
	virtual ~CCameraSetup();

	// Mode 4: the first-person set-up, 5: the third-person one; others false.
	bool SetCamera(const base::_SMatrix* object, dxGeom* const* excluded, unsigned excludedCount, bool validate);
	// The class-wide UpdateCamera with the rig's eye, look-at point and up.
	void UpdateCamera(long unused, bool clamp);
	void SetupFirstPersonCamera(const base::_SMatrix* object);
	void SetupThirdPersonCamera(const base::_SMatrix* object, dxGeom* const* excluded, unsigned excludedCount,
	                            bool validate);
	// The third-person eye, look-at point and up with the rotations as they
	// stand; changes no member.
	void CalcThirdPersonCamera(const base::_SMatrix* object, base::SVector3D& eye, base::SVector3D& lookAt,
	                           base::SVector3D& up) const;
	// Keeps the eye above terrain and water and out of what stands between
	// it and the target; whether newEye differs from eye.
	bool ValidateNewThirdPersonEye(const base::SVector3D& eye, const base::SVector3D& target, base::SVector3D& newEye,
	                               dxGeom* const* excluded, unsigned excludedCount);
	// Whether a hit of the eye's ray stops the eye: static hits do; others
	// not when their object is one of the excluded geometries', when they
	// are spheres, or when their normal does not face the ray.
	static bool AcceptsEyeHit(const SLocationHit& hit, const base::SVector3D& direction, dxGeom* const* excluded,
	                          unsigned excludedCount);
	// The pivot: the object's origin plus the pivot offset turned with it.
	void GetCamBall(const base::_SMatrix* object, base::SVector3D& out) const;
	// Yaw and pitch of a direction (the view direction for null).
	void CalcCameraYawPitch(float& yaw, float& pitch, const base::SVector3D* direction) const;
	void UpdateRotation();
	void SetFirstPersonBall(const base::SVector3D& v, bool atOrigin)
	{
		m_vFirstPersonBall = v;
		m_bFirstPersonAtOrigin = atOrigin;
	}
	void SetFirstPersonBall(const base::SVector3D& v) { m_vFirstPersonBall = v; }

	base::_SMatrix m_matYaw;
	base::_SMatrix m_matPitch;
	float m_fBaseYaw = 0.0f;
	base::SVector3D m_vEye{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vLookAt{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vUp{0.0f, 1.0f, 0.0f};
	base::SVector3D m_vViewDir{0.0f, 0.0f, -1.0f};
	base::SVector3D m_vBall{0.0f, 0.0f, 0.0f};
	float m_fBallLength = 0.0f;
	bool m_bThirdPersonObjectUp = true;
	bool m_bFirstPersonObjectUp = true;
	bool m_bApplyPitch = true;
	bool m_bApplyYaw = true;
	float m_fPitchSpeed = 1.0f;
	float m_fYawSpeed = 1.0f;
	float m_fPitch = 0.0f;
	float m_fYaw = 0.0f;
	float m_fDistance = 1.0f;
	ECameraMode m_eMode = eCameraThirdPerson;
	base::SVector3D m_vPivotOffset{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vPivot{0.0f, 0.0f, 0.0f};
	base::SVector3D m_vFirstPersonBall{0.0f, 0.0f, 0.0f};
	bool m_bFirstPersonAtOrigin = false;

	// For tests: the class-wide state as at start-up (no listeners, mode -1,
	// default parameters, no free camera, an empty flight).
	static void ResetClassState();

private:
	// The camera property and its record, null without one (an id whose
	// record is unreachable is reported).
	static gdb::PropertyId CameraProperty();
	static gdb::T_CAMERA* CameraRecord(bool report);
	// The record of a scene object, null when it is gone.
	static const gdb::T_SGP3DOBJECT* SceneObject(gdb::PropertyId id);
	static void DestroyFreeCamera();
	static void ObjectOfInterestView(const gdb::T_SGP3DOBJECT& object);
	static void LookAtView(const gdb::T_SGP3DOBJECT& object);
	static void AttachedView(const gdb::T_SGP3DOBJECT& object);
	// The ray test of the eye validation: the first accepted hit.
	bool RayTestEye(const base::SVector3D& eye, const base::SVector3D& target, base::SVector3D& newEye,
	                dxGeom* const* excluded, unsigned excludedCount);

	static ECameraMode g_eCurrMode;
	static ECameraMode g_eLastGameRelevant;
	static gdb::T_CAMERA g_LastCamera;
	static bool g_menuLock;
	static TCheckCameraLineOfSight g_LPFNDLL_CheckCameraLineOfSight;
	static std::vector<ICameraListener*> m_CameraListeners;
	static _SCircleFlight g_CircleFlight;
	static _SObjectOfInterest g_ObjectOfInterest;
	static CCameraSetup g_ObjectOfInterestSetup;
	static CFreeCamera* g_pFreeCamera;
	static bool g_bBadEyeReported;
};
