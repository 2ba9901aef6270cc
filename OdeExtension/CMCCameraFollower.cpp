/*
 * Makes a follow point, such as a camera, chase a moving object with a damped spring. Callers feed
 * in the object's position, velocity and optionally a two-component heading, then call Step3D or
 * Step2D once per frame. Both steps build a spring force toward a target behind and above the
 * object and hand it to Integrate, which advances the follow point's velocity and position. When
 * there is no heading and the object moves slower than the minimum speed, the target becomes a
 * ring at the follow distance around the object, so the follow point stops circling a standing
 * object.
 */
#include "OdeExtension/MCCameraFollower.h"

#include <cmath>
#include <cstring>

CMCCameraFollower::CMCCameraFollower() = default;

CMCCameraFollower::CMCCameraFollower(const CMCCameraFollower&) = default;

CMCCameraFollower& CMCCameraFollower::operator=(const CMCCameraFollower&) = default;

CMCCameraFollower::~CMCCameraFollower() = default;

void CMCCameraFollower::Setup(float distance, float height, float k)
{
	// Setup also puts the minimum speed and distance back to their defaults, so any earlier
	// overrides of those are lost.
	m_fDistance = distance;
	m_fHeight = height;
	SetSpringConstant(k);
	m_fMinSpeed = kDefaultMinSpeed;
	m_fMinDistance = kDefaultMinDistance;
}

void CMCCameraFollower::SetSpringConstant(float k)
{
	m_fSpring = k;
	// Critical damping for a unit mass, 2·√k: k = 4 gives damping 4, so the follower settles
	// without overshoot.
	m_fDamping = 2 * std::sqrt(k);
}

void CMCCameraFollower::SetFollowDistanceAndHeight(float distance, float height)
{
	m_fDistance = distance;
	m_fHeight = height;
}

void CMCCameraFollower::SetFollowPositionAndVelocity(const float* position, const float* velocity)
{
	// A null pointer keeps the current value of that vector.
	if (position)
		memcpy(m_FollowPosition, position, 3 * sizeof(float));
	if (velocity)
		memcpy(m_FollowVelocity, velocity, 3 * sizeof(float));
}

const float* CMCCameraFollower::GetFollowPosition() const
{
	return m_FollowPosition;
}

const float* CMCCameraFollower::GetFollowVelocity() const
{
	return m_FollowVelocity;
}

float CMCCameraFollower::GetDamping() const
{
	return m_fDamping;
}

void CMCCameraFollower::SetPrevObjectPosition(const float (&position)[4])
{
	// Only the first three of the four components are copied.
	memcpy(m_PrevObjectPosition, position, 3 * sizeof(float));
}

void CMCCameraFollower::SetObjectPositionAndVelocity(const float* position, const float* velocity)
{
	// The current position always shifts to the previous slot, even when position is null, so
	// after such a call both hold the same point.
	memcpy(m_PrevObjectPosition, m_ObjectPosition, 3 * sizeof(float));
	if (position)
		memcpy(m_ObjectPosition, position, 3 * sizeof(float));
	if (velocity)
		memcpy(m_ObjectVelocity, velocity, 3 * sizeof(float));
}

void CMCCameraFollower::SetObjectPositionVelocityAndDirection(const float* position, const float* velocity,
                                                              const float* direction)
{
	SetObjectPositionAndVelocity(position, velocity);
	if (direction)
		memcpy(m_ObjectDirection, direction, 2 * sizeof(float));
}

void CMCCameraFollower::Integrate(const float force[3], float dt)
{
	for (int i = 0; i < 3; ++i) {
		// Damping acts on the velocity relative to the object, so a follower moving with the
		// object feels no drag.
		m_FollowVelocity[i] += (force[i] - m_fDamping * (m_FollowVelocity[i] - m_ObjectVelocity[i])) * dt;
		// Semi-implicit Euler: the position uses the velocity just updated, not the one from
		// before this step.
		m_FollowPosition[i] += m_FollowVelocity[i] * dt;
	}
}

void CMCCameraFollower::AnchorPull(float force[3], bool useDirection, float speed) const
{
	const float* p = m_ObjectPosition;
	const float* q = m_FollowPosition;
	// Without a heading the object's velocity is normalised by the caller's speed, which the
	// callers only use here when the speed is above m_fMinSpeed.
	const float behindX = useDirection ? m_ObjectDirection[0] : m_ObjectVelocity[0] / speed;
	const float behindZ = useDirection ? m_ObjectDirection[1] : m_ObjectVelocity[2] / speed;
	// Only x and z are written; each caller fills in f[1] itself. The target is m_fDistance back
	// along the heading from the object.
	force[0] = -m_fSpring * (q[0] - (p[0] - behindX * m_fDistance));
	force[2] = -m_fSpring * (q[2] - (p[2] - behindZ * m_fDistance));
}

void CMCCameraFollower::Step3D(float dt, bool useDirection)
{
	const float* p = m_ObjectPosition;
	const float* v = m_ObjectVelocity;
	const float* q = m_FollowPosition;
	const float k = m_fSpring, d = m_fDistance, h = m_fHeight;
	float f[3] = {};
	// Full 3D speed, vertical motion included, decides whether the object counts as moving.
	const float speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if (useDirection || speed > m_fMinSpeed) {
		AnchorPull(f, useDirection, speed);
		const float behindY = useDirection ? m_ObjectDirection[1] : v[1] / speed;
		// The target sits m_fHeight above the object, less the heading's vertical share times the
		// follow distance.
		f[1] = -k * (q[1] - (p[1] + h - behindY * d));
	} else {
		const float delta[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
		// The length is measured as if the follow point were m_fHeight lower, so the ring is
		// centred on the object's raised point.
		const float lift = delta[1] + h;
		const float length = std::sqrt(delta[0] * delta[0] + lift * lift + delta[2] * delta[2]);
		// Below m_fMinDistance no force is applied, which keeps (length − d) / length from
		// dividing by a near-zero length.
		if (length > m_fMinDistance)
			for (int i = 0; i < 3; ++i)
				f[i] = -k * ((length - d) / length) * delta[i];
	}
	Integrate(f, dt);
}

void CMCCameraFollower::Step2D(float dt, bool useDirection)
{
	const float* p = m_ObjectPosition;
	const float* v = m_ObjectVelocity;
	const float* q = m_FollowPosition;
	const float k = m_fSpring, d = m_fDistance, h = m_fHeight;
	float f[3] = {};
	// Only horizontal speed counts here, so a falling or rising object with no sideways motion
	// takes the ring branch.
	const float speed = std::sqrt(v[0] * v[0] + v[2] * v[2]);
	// The vertical spring works on its own, toward m_fHeight above the object, whatever the
	// branch.
	float heightError = q[1] - (p[1] + h);
	if (useDirection || speed > m_fMinSpeed) {
		AnchorPull(f, useDirection, speed);
	} else {
		const float dx = q[0] - p[0], dz = q[2] - p[2];
		const float length = std::sqrt(dx * dx + dz * dz);
		if (length > m_fMinDistance) {
			// The ring is flat in x and z; with dx = 6, dz = 8 and d = 5 the factor is (10 − 5) /
			// 10 = 0.5.
			f[0] = -k * ((length - d) / length) * dx;
			f[2] = -k * ((length - d) / length) * dz;
		}
		heightError = (q[1] - p[1]) - h;
	}
	f[1] = -k * heightError;
	Integrate(f, dt);
}
