// Joint wrappers: one ODE joint at a time, snapshots of the joint's
// parameters, and a body's checkpoint of its joints.
#include "OdeExtension/CMCBody.h"
#include "OdeExtension/tests/MCTestUtil.h"

TEST_F(WorldTest, AJointReplacesTheOneBeforeAndTakesItsSnapshotSize)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	const dBodyID a = body->AddRigidBody(nullptr);
	const dBodyID b = body->AddRigidBody(nullptr);
	// The cast to CMCJoint reaches GetJointHandle and GetSnapshotSize. Before any Create call the
	// wrapper holds no joint, so the handle is null and the snapshot size is 0.
	auto* joint = static_cast<CMCJoint*>(body->AddJoint());
	ASSERT_NE(joint, nullptr);
	EXPECT_EQ(joint->GetJointHandle(), nullptr);
	EXPECT_EQ(joint->GetSnapshotSize(), 0u);

	const dJointID ball = joint->CreateBall(world->GetODEWorld(), a, b, nullptr);
	EXPECT_EQ(dJointGetType(ball), dJointTypeBall);
	// Body a counts one attached joint, so the ball links a and b.
	EXPECT_EQ(dBodyGetNumJoints(a), 1);
	EXPECT_EQ(joint->GetSnapshotSize(), CMCJoint::SnapshotSizeOf(dJointTypeBall));
	// Creating the hinge through the same wrapper replaces the ball. The count on a below stays 1
	// rather than going to 2.
	const dJointID hinge = joint->CreateHinge(world->GetODEWorld(), a, b, nullptr);
	ASSERT_NE(joint->GetJointHandle(), nullptr);
	// GetJointHandle gives a pointer to the stored dJointID. Dereferencing it shows the wrapper
	// now holds the hinge.
	EXPECT_EQ(*joint->GetJointHandle(), hinge);
	EXPECT_EQ(dJointGetType(hinge), dJointTypeHinge);
	EXPECT_EQ(dBodyGetNumJoints(a), 1);  // the ball went
	// The snapshot size tracks the type of the newest joint, so it switches from the ball's size
	// to the hinge's.
	EXPECT_EQ(joint->GetSnapshotSize(), CMCJoint::SnapshotSizeOf(dJointTypeHinge));
	EXPECT_GT(joint->GetSnapshotSize(), 0u);

	// The universal joint keeps no snapshot: saving and restoring leave it.
	const dJointID universal = joint->CreateUniversal(world->GetODEWorld(), a, b, nullptr);
	EXPECT_EQ(joint->GetSnapshotSize(), 0u);
	dJointSetUniversalParam(universal, dParamLoStop, -0.5);
	body->SaveCheckpoint();
	dJointSetUniversalParam(universal, dParamLoStop, -0.25);
	body->RestoreCheckpoint();
	// The value set after SaveCheckpoint, -0.25, outlives RestoreCheckpoint. A joint with a
	// snapshot would have gone back to -0.5.
	EXPECT_EQ(dJointGetUniversalParam(universal, dParamLoStop), -0.25);

	// Fixed joints are fixed where they are made.
	joint->CreateFixed(world->GetODEWorld(), a, b, nullptr);
	// Body b has one joint, so the fixed joint replaced the universal one rather than adding to
	// it.
	EXPECT_EQ(dBodyGetNumJoints(b), 1);
}

// One checkpoint covers both joints and the rigid body. Every value changed after SaveCheckpoint
// must come back: motor parameters, axis count, the user angle, hinge2 parameters and the body
// position.
TEST_F(WorldTest, ACheckpointPutsChangedParametersBack)
{
	IMCWorld* world = MakeWorld(false);
	IMCBody* body = SimpleBody(world);
	const dBodyID a = body->AddRigidBody(nullptr);
	const dBodyID b = body->AddRigidBody(nullptr);
	IMCJoint* motorJoint = body->AddJoint();
	const dJointID motor = motorJoint->CreateAMotor(world->GetODEWorld(), a, b, nullptr);
	// In user mode the angle is whatever the caller sets, so the 0.75 on axis 1 is stored state
	// the snapshot must keep.
	dJointSetAMotorMode(motor, dAMotorUser);
	dJointSetAMotorNumAxes(motor, 2);
	dJointSetAMotorAngle(motor, 1, 0.75);
	// FMax2 and Vel3 belong to the second and third axes. This shows the snapshot holds more than
	// the first axis's parameters.
	dJointSetAMotorParam(motor, dParamFMax2, 40);
	dJointSetAMotorParam(motor, dParamVel3, 2);
	IMCJoint* hinge2Joint = body->AddJoint();
	const dJointID hinge2 = hinge2Joint->CreateHinge2(world->GetODEWorld(), a, b, nullptr);
	dJointSetHinge2Param(hinge2, dParamSuspensionERP, 0.4);
	dJointSetHinge2Param(hinge2, dParamHiStop2, 0.3);
	dBodySetPosition(a, 1, 2, 3);

	body->SaveCheckpoint();
	dJointSetAMotorParam(motor, dParamFMax2, 5);
	dJointSetAMotorParam(motor, dParamVel3, -1);
	// Dropping to one axis and moving axis 0 must not keep the restore from putting back two axes
	// and axis 1's angle.
	dJointSetAMotorNumAxes(motor, 1);
	dJointSetAMotorAngle(motor, 0, 2);
	dJointSetHinge2Param(hinge2, dParamSuspensionERP, 0.9);
	dJointSetHinge2Param(hinge2, dParamHiStop2, -0.1);
	dBodySetPosition(a, 7, 8, 9);
	body->RestoreCheckpoint();

	EXPECT_EQ(dJointGetAMotorParam(motor, dParamFMax2), 40);
	EXPECT_EQ(dJointGetAMotorParam(motor, dParamVel3), 2);
	EXPECT_EQ(dJointGetAMotorNumAxes(motor), 2);
	EXPECT_EQ(dJointGetAMotorAngle(motor, 1), 0.75);
	EXPECT_EQ(dJointGetHinge2Param(hinge2, dParamSuspensionERP), 0.4);
	EXPECT_EQ(dJointGetHinge2Param(hinge2, dParamHiStop2), 0.3);
	// Position x goes from 7 back to 1, so the checkpoint also restores the rigid body's state
	// alongside its joints.
	EXPECT_EQ(dBodyGetPosition(a)[0], 1);

	// Deleting the body takes its joints and rigid bodies.
	EXPECT_TRUE(world->DestroyBody(body));
}
