// A damped spring that drags a follow point (a chase camera) behind a moving
// object, in three dimensions or with the height handled on its own; the
// flyer body feeds one each step. Exported.
#pragma once

#include "OdeExtension/MCExport.h"

class MC_API CMCCameraFollower
{
public:
	static constexpr float kDefaultSpring = 4.0f;
	static constexpr float kDefaultDistance = 0.7f;
	static constexpr float kDefaultHeight = 0.15f;
	// Slower objects are followed by distance, not along their velocity.
	static constexpr float kDefaultMinSpeed = 0.25f;
	// Closer than this the spring does not pull.
	static constexpr float kDefaultMinDistance = 0.0001f;

	CMCCameraFollower();
	CMCCameraFollower(const CMCCameraFollower& other);
	CMCCameraFollower& operator=(const CMCCameraFollower& other);
	virtual ~CMCCameraFollower();

	// The damping becomes critical (2 sqrt k); minimum speed and distance go
	// back to their defaults.
	void Setup(float distance, float height, float k);
	void SetSpringConstant(float k);
	void SetFollowDistanceAndHeight(float distance, float height);
	void SetFollowPositionAndVelocity(const float* position, const float* velocity);
	const float* GetFollowPosition() const;
	const float* GetFollowVelocity() const;
	float GetDamping() const;
	void SetPrevObjectPosition(const float (&position)[4]);
	// The old object position becomes the previous one.
	void SetObjectPositionAndVelocity(const float* position, const float* velocity);
	// direction: the horizontal components along x and z.
	void SetObjectPositionVelocityAndDirection(const float* position, const float* velocity,
	                                           const float* direction);
	void Step3D(float dt, bool useDirection);
	void Step2D(float dt, bool useDirection);

private:
	MC_LOCAL void Integrate(const float force[3], float dt);
	// The pull on x and z towards the point d behind the object, along its
	// direction or along its velocity of length speed.
	MC_LOCAL void AnchorPull(float force[3], bool useDirection, float speed) const;

	float m_fSpring = kDefaultSpring;
	float m_fDamping = 4.0f;  // 2 sqrt(kDefaultSpring): critical
	float m_ObjectPosition[4] = {};
	float m_ObjectVelocity[4] = {};
	float m_PrevObjectPosition[4] = {};
	float m_ObjectDirection[2] = {};
	float m_FollowPosition[4] = {};
	float m_FollowVelocity[4] = {};
	float m_fDistance = kDefaultDistance;
	float m_fHeight = kDefaultHeight;
	float m_fMinSpeed = kDefaultMinSpeed;
	float m_fMinDistance = kDefaultMinDistance;
};
