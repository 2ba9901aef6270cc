#include "game/camera/Spring.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using base::SVector3D;

namespace {

TEST(Spring, SubStepsPullTowardsTheTarget)
{
	const SVector3D b(0, 0, 0);
	SVector3D out(9, 9, 9);
	// a = b: no direction to pull along.
	CSpring::SpringDamp(b, b, b, out, 0.1f, 100.0f, 1.0f, 0.0f);
	EXPECT_EQ(out, b);

	// dt 0.1 runs 0.04, 0.04 and 0.02 s: the same as three calls.
	const SVector3D a(1, 0, 0);
	const float ks = 5.0f, kd = 0.0f, rest = 0.0f;
	CSpring::SpringDamp(a, b, b, out, 0.1f, ks, kd, rest);
	SVector3D step = a;
	for (const float dt : {0.04f, 0.04f, 0.02f})
		CSpring::SpringDamp(step, b, b, step, dt, ks, kd, rest);
	EXPECT_FLOAT_EQ(out.x, step.x);
	EXPECT_FLOAT_EQ(out.x, 1.0f * (1 - 0.2f) * (1 - 0.2f) * (1 - 0.1f));

	// The scalar rule: a step longer than the distance becomes a - b.
	float scalar = 5.0f;
	CSpring::SpringDamp(0.0f, 1.0f, 1.0f, scalar, 0.04f, 100.0f, 0.0f, 0.0f);
	EXPECT_EQ(scalar, -1.0f);
}

TEST(Spring, ATimeThatRunsNoStepWritesNothing)
{
	const float inf = std::numeric_limits<float>::infinity();
	const float nan = std::numeric_limits<float>::quiet_NaN();
	for (const float dt : {0.0f, -1.0f, inf, -inf, nan}) {
		SVector3D out(7, 7, 7);
		CSpring::SpringDamp(SVector3D(1, 0, 0), SVector3D::ZERO, SVector3D::ZERO, out, dt, 5.0f, 1.0f, 0.0f);
		EXPECT_EQ(out, SVector3D(7, 7, 7)) << dt;
		float scalar = 7.0f;
		CSpring::SpringDamp(1.0f, 0.0f, 0.0f, scalar, dt, 5.0f, 1.0f, 0.0f);
		EXPECT_EQ(scalar, 7.0f) << dt;
	}
	// A huge but finite time ends after the capped sub-steps.
	SVector3D out;
	CSpring::SpringDamp(SVector3D(1, 0, 0), SVector3D::ZERO, SVector3D::ZERO, out, 3e38f, 1.0f, 0.0f, 0.0f);
	EXPECT_TRUE(std::isfinite(out.x));
}

TEST(ObjectFollower, SetupGivesCriticalDampingAndTheFollowerTrails)
{
	C3DObjectFollower follower;
	EXPECT_EQ(follower.GetK(), 4.0f);
	EXPECT_EQ(follower.GetDamping(), 4.0f);
	follower.Setup(2.0f, 1.0f, 9.0f);
	EXPECT_EQ(follower.GetDamping(), 6.0f);

	follower.SetObjectPositionAndVelocity(SVector3D(1, 0, 0), SVector3D::ZERO);
	follower.SetObjectPositionAndVelocity(SVector3D(2, 0, 0), SVector3D::ZERO);
	EXPECT_EQ(follower.GetPrevObjectPosition(), SVector3D(1, 0, 0));

	// At rest, straight above the object: only the pull to the height.
	follower.SetFollowPositionAndVelocity(SVector3D(2, 3, 0), SVector3D::ZERO);
	follower.Step2D(0.1f, false);
	EXPECT_FLOAT_EQ(follower.GetFollowPosition().x, 2.0f);
	EXPECT_FLOAT_EQ(follower.GetFollowPosition().z, 0.0f);
	EXPECT_FLOAT_EQ(follower.GetFollowVelocity().y, 0.1f * -(3.0f - 1.0f) * 9.0f);

	// Moving along x: the follow point settles behind it at the distance.
	C3DObjectFollower chase;
	chase.Setup(2.0f, 1.0f, 9.0f);
	chase.SetFollowPositionAndVelocity(SVector3D(0, 1, 5), SVector3D::ZERO);
	SVector3D object(0, 0, 0);
	const SVector3D speed(3, 0, 0);
	for (int i = 0; i < 2000; ++i) {
		object += speed * 0.01f;
		chase.SetObjectPositionAndVelocity(object, speed);
		chase.Step3D(0.01f, false);
	}
	EXPECT_NEAR(chase.GetFollowPosition().x, object.x - 2.0f, 0.05f);
	EXPECT_NEAR(chase.GetFollowPosition().y, 1.0f, 0.05f);
	EXPECT_NEAR(chase.GetFollowPosition().z, 0.0f, 0.05f);

	// The spring variant pulls to the follow distance and leaves the velocity.
	C3DObjectFollower spring;
	spring.Setup(1.0f, 0.0f, 4.0f);
	spring.SetFollowPositionAndVelocity(SVector3D(5, 0, 0), SVector3D(1, 1, 1));
	for (int i = 0; i < 200; ++i)
		spring.Step3DSpring(0.1f, 2.0f, -1.0f);
	EXPECT_NEAR(spring.GetFollowPosition().x, 1.0f, 1e-3f);
	EXPECT_EQ(spring.GetFollowVelocity(), SVector3D(1, 1, 1));
}

}  // namespace
