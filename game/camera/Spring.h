// Motion helpers for cameras and other followers: CSpring pulls a point
// towards a target with a damped spring in fixed sub-steps of 0.04 s, so the
// result depends little on the frame time; C3DObjectFollower keeps a follow
// point behind a moving object at a set distance and height, on the ground
// plane (Step2D), in 3D (Step3D) or driven by CSpring (Step3DSpring).
//
// A time step that is not finite writes nothing; one spring call runs at
// most kMaxSpringSubSteps sub-steps.
#pragma once

#include "base/Vector3D.h"

class CSpring
{
public:
	static constexpr float kSubStep = 0.04f;
	static constexpr int kMaxSpringSubSteps = 1024;

	CSpring() = default;
	CSpring(const CSpring&) {}
	CSpring& operator=(const CSpring&) { return *this; }

	// The point a pulled towards b over dt seconds (b0: b's previous
	// position) into out; out is not written for dt of 0 or less.
	static void SpringDamp(const base::SVector3D& a, const base::SVector3D& b, const base::SVector3D& b0,
	                       base::SVector3D& out, const float& dt, const float& ks, const float& kd, const float& rest);
	// The same on one coordinate; a step longer than the distance becomes
	// a - b.
	static void SpringDamp(const float& a, const float& b, const float& b0, float& out, const float& dt,
	                       const float& ks, const float& kd, const float& rest);

private:
	static void SpringDampStep(const base::SVector3D& a, const base::SVector3D& b, const base::SVector3D& b0,
	                           base::SVector3D& out, const float& dt, const float& ks, const float& kd,
	                           const float& rest, const base::SVector3D* velocity);
	static void SpringDampStep(const float& a, const float& b, const float& b0, float& out, const float& dt,
	                           const float& ks, const float& kd, const float& rest, const float* velocity);
};

class C3DObjectFollower
{
public:
	C3DObjectFollower();
	C3DObjectFollower(const C3DObjectFollower&) = default;
	C3DObjectFollower& operator=(const C3DObjectFollower&) = default;
	virtual ~C3DObjectFollower();

	// Distance, height and k; damping becomes 2 sqrt(k).
	void Setup(const float& distance, const float& height, const float& k);
	void SetFollowDistanceAndHeight(const float& distance, const float& height);
	void SetFollowPositionAndVelocity(const base::SVector3D& position, const base::SVector3D& velocity);
	void SetPrevObjectPosition(const base::SVector3D& position);
	// The current object position becomes the previous one.
	void SetObjectPositionAndVelocity(const base::SVector3D& position, const base::SVector3D& velocity);
	void SetObjectPositionVelocityAndDirection(const base::SVector3D& position, const base::SVector3D& velocity,
	                                           const base::_SVector2D& direction);
	const base::SVector3D& GetFollowPosition() const { return m_FollowPosition; }
	const base::SVector3D& GetFollowVelocity() const { return m_FollowVelocity; }
	const base::SVector3D& GetPrevObjectPosition() const { return m_PrevObjectPosition; }
	float GetK() const { return m_fK; }
	float GetDamping() const { return m_fDamping; }

	void Step2D(const float& dt, const bool& useDirection);
	void Step3D(const float& dt, const bool& useDirection);
	void Step3DSpring(const float& dt, float ks, float kd);

private:
	// Step2D (on the ground plane) and Step3D.
	void Step(const float& dt, bool useDirection, bool threeD);
	// Follow velocity and point from the acceleration.
	void Integrate(const float& dt, const base::SVector3D& acceleration);

	float m_fK = 4.0f;
	float m_fDamping = 4.0f;
	base::SVector3D m_ObjectPosition = base::SVector3D::ZERO;
	base::SVector3D m_ObjectVelocity = base::SVector3D::ZERO;
	base::SVector3D m_PrevObjectPosition = base::SVector3D::ZERO;
	base::_SVector2D m_Direction = {0.0f, 0.0f};
	base::SVector3D m_FollowPosition = base::SVector3D::ZERO;
	base::SVector3D m_FollowVelocity = base::SVector3D::ZERO;
	float m_fFollowDistance = 0.7f;
	float m_fFollowHeight = 0.15f;
	float m_fSlowSpeed = 0.25f;
	float m_fMinDistance = 0.0001f;
};
