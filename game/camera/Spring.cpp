/*
 * Damped springs integrated in fixed sub-steps, and a follower that steers a point behind a moving
 * object. SpringDamp splits dt through ForEachSubStep and applies SpringDampStep to a running
 * point, with a velocity term fixed once from the target's last movement. It writes out only when
 * at least one sub-step ran. C3DObjectFollower keeps the object state given by its Set calls.
 * Step2D and Step3D turn it into an acceleration toward a target point and integrate a damped
 * follow velocity and position. Step3DSpring moves the follow point with CSpring and leaves the
 * follow velocity untouched.
 */
#include "game/camera/Spring.h"

#include <algorithm>
#include <cmath>

using base::SVector3D;

namespace {

// The sub-step lengths of dt: kSubStep each, the last the remainder; the
// count is capped. False for a dt that runs no sub-step.
template <class Step>
bool ForEachSubStep(float dt, Step step)
{
	// NaN, infinity, zero and negative dt all return false; the negated comparison also rejects
	// NaN.
	if (!std::isfinite(dt) || !(dt > 0.0f))
		return false;
	float remaining = dt;
	// With dt 0.1 the lengths are 0.04, 0.04 and about 0.02. Time beyond 1024 × 0.04 = 40.96 s is
	// dropped.
	for (int i = 0; i < CSpring::kMaxSpringSubSteps && remaining > 0.0f; ++i) {
		const float length = std::min(CSpring::kSubStep, remaining);
		step(length);
		remaining -= length;
	}
	return true;
}

}  // namespace

void CSpring::SpringDampStep(const SVector3D& a, const SVector3D& b, const SVector3D& b0, SVector3D& out,
                             const float& dt, const float& ks, const float& kd, const float& rest,
                             const SVector3D* velocity)
{
	const SVector3D d = a - b;
	const float length = d.Length();
	// Coinciding points have no direction, so a is returned unchanged, which also avoids dividing
	// by 0.
	if (length == 0.0f) {
		out = a;
		return;
	}
	// When no velocity is passed, it is b0 - b multiplied by dt.
	const SVector3D v = velocity ? *velocity : SVector3D((b0 - b) * dt);
	// A distance above rest gives a negative force that pulls a toward b along d. Example: a
	// (3,0,0), b origin, rest 1, ks 2, kd 0 and dt 0.04 give a force of -4, moving a to
	// (2.84,0,0).
	float force = (rest - length) * ks;
	if (kd != 0.0f)
		force += (v.Dot(d) / length) * kd;
	out = a + d * (force * dt / length);
}

void CSpring::SpringDampStep(const float& a, const float& b, const float& b0, float& out, const float& dt,
                             const float& ks, const float& kd, const float& rest, const float* velocity)
{
	const float d = a - b;
	const float length = std::fabs(d);
	if (length == 0.0f) {
		out = a;
		return;
	}
	const float v = velocity ? *velocity : (b0 - b) * dt;
	float force = (rest - length) * ks;
	if (kd != 0.0f)
		force += (v * d / length) * kd;
	float step = (d / length) * force * dt;
	// A positive step larger than the distance is replaced by d. Example: a 0.1, b 0, rest 1, ks
	// 100 and dt 0.04 give 3.6, so out becomes 0.2.
	if (step > length)
		step = d;
	out = a + step;
}

void CSpring::SpringDamp(const SVector3D& a, const SVector3D& b, const SVector3D& b0, SVector3D& out,
                         const float& dt, const float& ks, const float& kd, const float& rest)
{
	// b and this velocity stay fixed over all sub-steps; only the point moves.
	const SVector3D v = (b0 - b) * dt;
	SVector3D point = a;
	// The point is both input and output. The step computes from a before assigning out.
	if (ForEachSubStep(dt, [&](float length) { SpringDampStep(point, b, b0, point, length, ks, kd, rest, &v); }))
		out = point;
}

void CSpring::SpringDamp(const float& a, const float& b, const float& b0, float& out, const float& dt,
                         const float& ks, const float& kd, const float& rest)
{
	const float v = (b0 - b) * dt;
	float point = a;
	if (ForEachSubStep(dt, [&](float length) { SpringDampStep(point, b, b0, point, length, ks, kd, rest, &v); }))
		out = point;
}

C3DObjectFollower::C3DObjectFollower() = default;
C3DObjectFollower::~C3DObjectFollower() = default;

void C3DObjectFollower::Setup(const float& distance, const float& height, const float& k)
{
	m_fFollowDistance = distance;
	m_fFollowHeight = height;
	m_fK = k;
	m_fSlowSpeed = 0.25f;
	m_fMinDistance = 0.0001f;
	// 2√k is critical damping for a spring of stiffness k. k 4 gives 4, matching the member
	// defaults. Slow speed and minimum distance are reset here as well.
	m_fDamping = 2.0f * std::sqrt(k);
}

void C3DObjectFollower::SetFollowDistanceAndHeight(const float& distance, const float& height)
{
	m_fFollowDistance = distance;
	m_fFollowHeight = height;
}

void C3DObjectFollower::SetFollowPositionAndVelocity(const SVector3D& position, const SVector3D& velocity)
{
	m_FollowPosition = position;
	m_FollowVelocity = velocity;
}

void C3DObjectFollower::SetPrevObjectPosition(const SVector3D& position) { m_PrevObjectPosition = position; }

void C3DObjectFollower::SetObjectPositionAndVelocity(const SVector3D& position, const SVector3D& velocity)
{
	// Called once per frame, this leaves the previous position one frame behind, and Step3DSpring
	// uses it as b0.
	m_PrevObjectPosition = m_ObjectPosition;
	m_ObjectPosition = position;
	m_ObjectVelocity = velocity;
}

void C3DObjectFollower::SetObjectPositionVelocityAndDirection(const SVector3D& position, const SVector3D& velocity,
                                                              const base::_SVector2D& direction)
{
	SetObjectPositionAndVelocity(position, velocity);
	m_Direction = direction;
}

void C3DObjectFollower::Integrate(const float& dt, const SVector3D& acceleration)
{
	// Velocity is updated first and the new velocity moves the point. The damping acts on velocity
	// relative to the object, so the follower settles moving with it.
	m_FollowVelocity += (acceleration - (m_FollowVelocity - m_ObjectVelocity) * m_fDamping) * dt;
	m_FollowPosition += m_FollowVelocity * dt;
}

void C3DObjectFollower::Step2D(const float& dt, const bool& useDirection) { Step(dt, useDirection, false); }

void C3DObjectFollower::Step3D(const float& dt, const bool& useDirection) { Step(dt, useDirection, true); }

void C3DObjectFollower::Step(const float& dt, bool useDirection, bool threeD)
{
	const SVector3D& p = m_FollowPosition;
	const SVector3D& o = m_ObjectPosition;
	const SVector3D& v = m_ObjectVelocity;
	const float k = m_fK;
	const float s = m_fFollowDistance;
	const float h = m_fFollowHeight;
	SVector3D a = SVector3D::ZERO;
	// Step2D measures speed on the ground plane only.
	const float speed = threeD ? v.Length() : std::sqrt(v.x * v.x + v.z * v.z);
	if (useDirection) {
		a.x = -(p.x - (o.x - m_Direction.first * s)) * k;
		a.z = -(p.z - (o.z - m_Direction.second * s)) * k;
		// In 3D the direction's second component also lowers the height.
		a.y = -(p.y - ((h + o.y) - (threeD ? m_Direction.second * s : 0.0f))) * k;
	} else if (speed > m_fSlowSpeed) {
		// Above the slow speed the target lies s behind the object against its velocity. With v
		// (2,0,0) and s 0.7 it sits 0.7 behind in x, raised by h.
		const float u = 1.0f / speed;
		SVector3D target(o.x - v.x * u * s, o.y + h, o.z - v.z * u * s);
		if (threeD)
			target.y -= v.y * u * s;
		a = (p - target) * -k;
	} else {
		// When slow, the pull is radial toward distance s from the object. Within m_fMinDistance
		// there is no radial pull, which avoids dividing by g.
		const SVector3D d = p - o;
		if (threeD) {
			const float g = std::sqrt(d.x * d.x + d.z * d.z + (d.y + h) * (d.y + h));
			if (g > m_fMinDistance)
				a = d * (-((g - s) / g) * k);
		} else {
			const float g = std::sqrt(d.x * d.x + d.z * d.z);
			if (g > m_fMinDistance) {
				const float m = -((g - s) / g) * k;
				a.x = d.x * m;
				a.z = d.z * m;
			}
			// In 2D the height is pulled toward h above the object separately from the radial
			// pull.
			a.y = -(d.y - h) * k;
		}
	}
	Integrate(dt, a);
}

void C3DObjectFollower::Step3DSpring(const float& dt, float ks, float kd)
{
	// Negative damping is clamped to 0.
	if (kd < 0.0f)
		kd = 0.0f;
	// The follow position is copied because it is also the out argument. The rest length is the
	// follow distance.
	const SVector3D from = m_FollowPosition;
	CSpring::SpringDamp(from, m_ObjectPosition, m_PrevObjectPosition, m_FollowPosition, dt, ks, kd, m_fFollowDistance);
}
