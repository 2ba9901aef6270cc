// The free camera of camera mode 1: a fly-through camera steered by an input
// controller of the namespace "Camera". It exists exactly while the mode is
// 1 (CCameraSetup::OnMode makes and destroys it) and is stepped once per
// rendered frame by CCameraSetup::SetCamera. It turns by axes 0 and 4
// (yaw) and 7 and 5 (pitch), and while the game state is 1 moves by axes 1
// (forward), 6 (side) and 2 (up), with speeds that rise by the acceleration
// and fall ten times as fast; axis 8 keeps the forward move level, axis 11
// doubles or halves the speeds for this and every later free camera, within
// kMinTuningScale..kMaxTuningScale of the defaults. Main thread only.
#pragma once

#include "game/camera/CameraSetup.h"
#include "game/items/ItemSupport.h"
#include "input/BrellInput.h"

class CGameLogicParser;

class CFreeCamera : public IBrellControllerListener
{
public:
	// The controller type the free camera asks the input service for.
	static constexpr int kControllerType = 16;
	static constexpr float kBrakeFactor = 10.0f;  // speeds fall this much faster than they rise
	static constexpr float kYawAxisScale = 0.15f;
	static constexpr float kDefaultAcceleration = 0.5f;
	static constexpr float kDefaultMaxSpeed = 25.0f;
	// The product of axis 11's factors stays within these.
	static constexpr float kMinTuningScale = 1.0f / 1024.0f;
	static constexpr float kMaxTuningScale = 1024.0f;

	// The tuning shared by every free camera, kept for the process.
	struct STuning
	{
		float forwardAcceleration = kDefaultAcceleration;
		float sideAcceleration = kDefaultAcceleration;
		float verticalAcceleration = kDefaultAcceleration;
		float maxSpeed = kDefaultMaxSpeed;
		float scale = 1.0f;  // the product of the factors applied
	};

	CFreeCamera();
	CFreeCamera(const CFreeCamera&) = delete;
	CFreeCamera& operator=(const CFreeCamera&) = delete;
	virtual ~CFreeCamera();

	// One frame: a new controller when a new mapping of the input service
	// released the one before, the time since the last, then the
	// controller step.
	void Frame();
	// --- IBrellControllerListener ---
	void OnCtrlAxis(IBrellController* controller, int32_t axis, EAxisState state) override;

	const CCameraSetup& GetRig() const { return m_Rig; }
	const base::SVector3D& GetSpeeds() const { return m_vSpeed; }
	IBrellController* GetController() const { return m_CtrlInfo.GetController(); }
	static STuning& Tuning();

private:
	// Listens to the controller and switches it live.
	void Listen();
	// The controller step over dt seconds.
	void Step(float dt);
	float Axis(int32_t axis) const;

	CItemControllerInfo m_CtrlInfo;
	uint32_t m_uLastTime = 0;
	base::SVector3D m_vInput{0.0f, 0.0f, 0.0f};  // forward, side, vertical
	float m_fYawRate = 0.0f;
	float m_fPitchRate = 0.0f;
	base::SVector3D m_vSpeed{0.0f, 0.0f, 0.0f};  // forward, side, vertical
	CCameraSetup m_Rig;
	CGameLogicParser* m_pGameLogic = nullptr;  // one reference
};
