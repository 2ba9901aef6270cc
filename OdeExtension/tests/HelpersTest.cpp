// The helper classes: angle stabiliser, camera follower, target drive,
// recorder and the rigid-body pair description.
#include "OdeExtension/MCRecorderClock.h"
#include "OdeExtension/MCRigidBodyPair.h"
#include "OdeExtension/MCTargetDrive.h"
#include "OdeExtension/tests/MCTestUtil.h"

#include <cmath>
#include <vector>

namespace {

// Clock values handed out in order by NextTick. Tests must fill it with at least as many values as
// the recorder reads, since front() on an empty vector is undefined.
std::vector<uint32_t> s_Ticks;

uint32_t NextTick()
{
	const uint32_t t = s_Ticks.front();
	s_Ticks.erase(s_Ticks.begin());
	return t;
}

}  // namespace

TEST(AngleStabilisatorTest, ShortestTurnsAndFactors)
{
	struct SRow
	{
		float a, b, turn;
	};
	// The result is b − a wrapped into one turn. For example 6.2 − 0.1 = 6.1 becomes 6.1 − 2π =
	// −0.1831853, and 0.5 − 7 = −6.5 becomes −6.5 + 2π = −0.2168147.
	const SRow rows[] = {
	    {0.1f, 6.2f, -0.1831853f}, {6.2f, 0.1f, 0.1831853f}, {1, 1, 0}, {-0.5f, 0.5f, 1}, {7, 0.5f, -0.2168147f},
	};
	for (const SRow& row : rows)
		EXPECT_NEAR(CMCAngleStabilisator::GetNearRotationDistance(row.a, row.b), row.turn, 1e-5) << row.a;
	EXPECT_FLOAT_EQ(CMCAngleStabilisator::GetTargetFactor(0, 1, 0.5f, true), 1);
	EXPECT_FLOAT_EQ(CMCAngleStabilisator::GetTargetFactor(0, 1, 0.5f, false), 2);
	EXPECT_FLOAT_EQ(CMCAngleStabilisator::GetTargetFactor(0, 1, 0, true), 1 / 3.1415927f);
	EXPECT_FLOAT_EQ(CMCAngleStabilisator::GetForceFactor(1, 0, 0.5f, true), -1);
	// Copying and assigning must compile and run.
	CMCAngleStabilisator a, b(a);
	b = a;
}

TEST(CameraFollowerTest, TheSpringPullsOnlyWhenThereIsADistance)
{
	CMCCameraFollower follower;
	// Damping follows 2·sqrt(k): 4 for k = 4, and 6 for k = 9 after Setup.
	EXPECT_EQ(follower.GetDamping(), 4);  // critical for k = 4
	// The object at rest, the follow point h below it: L = 0, only damping.
	const float object[3] = {0, 0, 0}, still[3] = {0, 0, 0};
	follower.SetObjectPositionAndVelocity(object, still);
	const float below[3] = {0, -CMCCameraFollower::kDefaultHeight, 0}, moving[3] = {1, 0, 0};
	follower.SetFollowPositionAndVelocity(below, moving);
	// With no distance only damping acts: v = 1 − 4·1·0.1 = 0.6. The position then moves by the
	// new velocity, 0.6·0.1 = 0.06.
	follower.Step3D(0.1f, false);
	EXPECT_FLOAT_EQ(follower.GetFollowVelocity()[0], 0.6f);
	EXPECT_FLOAT_EQ(follower.GetFollowVelocity()[1], 0);
	EXPECT_FLOAT_EQ(follower.GetFollowPosition()[0], 0.06f);
	EXPECT_FLOAT_EQ(follower.GetFollowPosition()[1], -CMCCameraFollower::kDefaultHeight);

	// A fast object: the anchor is d behind it along its velocity, h above.
	follower.Setup(1, 0.5f, 9);
	EXPECT_EQ(follower.GetDamping(), 6);
	const float fast[3] = {5, 0, 0};
	follower.SetObjectPositionAndVelocity(object, fast);
	const float anchor[3] = {-1, 0.5f, 0};
	follower.SetFollowPositionAndVelocity(anchor, fast);
	// Already at its anchor with the object's velocity, the follow point feels no force. It keeps
	// v = 5 and moves from −1 to −1 + 5·0.1 = −0.5.
	follower.Step3D(0.1f, false);
	EXPECT_FLOAT_EQ(follower.GetFollowVelocity()[0], 5);
	EXPECT_FLOAT_EQ(follower.GetFollowPosition()[0], -0.5f);
	EXPECT_FLOAT_EQ(follower.GetFollowPosition()[1], 0.5f);

	// Flat: the height error alone pulls up.
	follower.SetFollowPositionAndVelocity(below, still);
	follower.SetObjectPositionAndVelocity(object, still);
	follower.Step2D(0.1f, false);
	EXPECT_GT(follower.GetFollowVelocity()[1], 0);
	CMCCameraFollower copy(follower);
	EXPECT_EQ(copy.GetFollowVelocity()[1], follower.GetFollowVelocity()[1]);
}

TEST(TargetDriveTest, ScalarVectorAndFrameForms)
{
	CMCTargetDrive drive;
	const float still[3] = {0, 0, 0};
	float out = -1;
	// The drive is gain·((target − current)/time − velocity): 1·(10/2 − 0) = 5, and with velocity
	// 5 it is 10/2 − 5 = 0. A time of zero or less yields 0.
	EXPECT_FLOAT_EQ(drive.DriveScalar(&out, 1, 0, 10, 0, 2), 5);
	EXPECT_FLOAT_EQ(out, 5);
	EXPECT_FLOAT_EQ(drive.DriveScalar(nullptr, 1, 0, 10, 5, 2), 0);
	EXPECT_EQ(drive.DriveScalar(&out, 1, 0, 10, 0, 0), 0);  // no time: no drive
	EXPECT_EQ(drive.DriveScalar(&out, 1, 0, 10, 0, -1), 0);

	const float current[3] = {0, 1, 2}, target[3] = {4, 1, -2}, velocity[3] = {1, 0, 0}, times[3] = {2, 1, 4};
	float plain[3], framed[3];
	// x: 2·((4 − 0)/2 − 1) = 2, z: 2·((−2 − 2)/2 − 0) = −4. A null frame offset makes DriveInFrame
	// equal DriveVector.
	drive.DriveVector(plain, 2, current, target, velocity, 2);
	EXPECT_FLOAT_EQ(plain[0], 2);
	EXPECT_FLOAT_EQ(plain[2], -4);
	drive.DriveInFrame(framed, 2, current, target, velocity, 2, nullptr);
	for (int i = 0; i < 3; ++i)
		EXPECT_FLOAT_EQ(framed[i], plain[i]) << i;
	// Per-axis times (2,1,4) with null velocity taken as zero: x gives 4/2 = 2, and z gives −4/4 =
	// −1.
	drive.DriveVectorPerAxis(plain, 1, current, target, nullptr, times);
	EXPECT_FLOAT_EQ(plain[0], 2);
	EXPECT_FLOAT_EQ(plain[2], -1);
	drive.DriveInFramePerAxis(framed, 1, current, target, still, times, nullptr);
	EXPECT_FLOAT_EQ(framed[2], -1);

	// Turned a quarter about y, with an offset on the turned target.
	const float half = std::sqrt(0.5f);
	const float quarter[4] = {half, 0, half, 0};
	drive.SetFrameOrientation(quarter);
	const float origin[3] = {0, 0, 0}, ahead[3] = {1, 0, 0}, up[3] = {0, 1, 0};
	// The target (1,0,0) turned 90 degrees about y is (0,0,−1). Adding the offset (0,1,0) over
	// time 1 gives (0,1,−1).
	drive.DriveInFrame(framed, 1, origin, ahead, still, 1, up);
	EXPECT_NEAR(framed[0], 0, 1e-6);
	EXPECT_NEAR(framed[1], 1, 1e-6);
	EXPECT_NEAR(framed[2], -1, 1e-6);
}

TEST(RecorderTest, KeepsTheNewestRecordsAndMeasuresTheirDensity)
{
	CMCRecorder recorder;
	const float p[3] = {1, 2, 3}, q[4] = {1, 0, 0, 0};
	// Times are in seconds and stored as milliseconds. 49 additions drop only the first record, so
	// indices 0 to 47 hold t = 1 to 48, while total counts all 49.
	for (int i = 0; i < 49; ++i) {
		const float t = static_cast<float>(i);
		recorder.AddRecord(p, q, &t);
	}
	EXPECT_EQ(recorder.GetRecordCount(), CMCRecorder::kDefaultMaxRecords);
	EXPECT_EQ(recorder.GetRecordData(0)->timeMs, 1000u);  // the first went
	IMCRecorder::SRecordingInfo info = {};
	recorder.GetRecordingInfo(info);
	EXPECT_EQ(info.total, 49u);
	EXPECT_EQ(recorder.GetRecordData(48), nullptr);
	EXPECT_EQ(recorder.GetTransformationRecordData(48), nullptr);
	EXPECT_EQ(recorder.GetTransformationRecordData(47)->position[2], 3);
	// Both accessors return the same record at a given index.
	EXPECT_EQ(static_cast<void*>(recorder.GetRecordData(3)),
	          static_cast<void*>(recorder.GetTransformationRecordData(3)));

	// 1000, 1100 and 1200 ms from the clock.
	s_Ticks = {1000, 1100, 1200};
	// A null time pulls milliseconds from the installed clock. Duration is 1200 − 1000 = 200, the
	// average is 200/3 = 66 in integer arithmetic, and the rate is 1000/66 ≈ 15.15.
	MCSetRecorderClock(&NextTick);
	CMCRecorder timed;
	for (int i = 0; i < 3; ++i)
		timed.AddRecord(p, q, nullptr);
	MCSetRecorderClock(nullptr);
	timed.GetRecordingInfo(info);
	EXPECT_EQ(info.count, 3u);
	EXPECT_EQ(info.durationMs, 200u);
	EXPECT_EQ(info.averageMs, 66u);
	EXPECT_NEAR(info.rate, 15.1515f, 1e-3);
	EXPECT_EQ(info.total, 3u);

	// Records closer than their count: an average of 0 and no rate.
	CMCRecorder dense;
	const float t = 5;
	for (int i = 0; i < 3; ++i)
		dense.AddRecord(p, q, &t);
	dense.GetRecordingInfo(info);
	EXPECT_EQ(info.averageMs, 0u);
	EXPECT_EQ(info.rate, 0);

	// One record: a count and no duration.
	CMCRecorder single;
	const float seconds = 1.5f;
	single.AddRecord(p, q, &seconds);
	EXPECT_EQ(single.GetRecordData(0)->timeMs, 1500u);
	info = {};
	info.averageMs = 9;
	// With a single record the average is left as the caller set it.
	single.GetRecordingInfo(info);
	EXPECT_EQ(info.count, 1u);
	EXPECT_EQ(info.durationMs, 0u);
	EXPECT_EQ(info.averageMs, 9u);

	// A copy has the records; a lowered maximum shrinks one per addition.
	CMCRecorder copy(timed);
	EXPECT_EQ(copy.GetRecordData(2)->timeMs, 1200u);
	copy.SetMaxRecordCount(1);
	copy.AddRecord(p, q, &t);
	// The count goes from 3 to 4 and one record is dropped, leaving 3, so a lowered maximum is not
	// enforced at once.
	EXPECT_EQ(copy.GetRecordCount(), 3u);
	// With a maximum of 0 a record goes at once.
	CMCRecorder none;
	none.SetMaxRecordCount(0);
	EXPECT_EQ(none.AddRecord(p, q, &t), nullptr);
	EXPECT_EQ(none.GetRecordCount(), 0u);
}

TEST(RecorderTest, DeltaTimesStateBitsAndDrawing)
{
	struct SRow
	{
		uint32_t from, to, delta;
	};
	// The unsigned difference to − from is returned, wrapping through zero as in 4294967290 → 10 =
	// 16. A very large difference such as 5000 → 4990 yields 0, while 2^31 is still returned.
	const SRow rows[] = {{5000, 4990, 0}, {4294967290u, 10, 16}, {10, 20, 10}, {7, 7, 0}, {0x80000000u, 0, 0x80000000u}};
	for (const SRow& row : rows)
		EXPECT_EQ(CMCRecorder::CalcDeltaTime(row.from, row.to), row.delta) << row.from;

	CMCRecorder recorder;
	recorder.Record();
	recorder.Play(0);
	// Record and Play combine their bits, and Stop replaces them with kStopped.
	EXPECT_EQ(recorder.GetState(), CMCRecorder::kRecording | CMCRecorder::kPlaying);
	recorder.Stop();
	EXPECT_EQ(recorder.GetState(), CMCRecorder::kStopped);

	IMCUniverse* universe = GetMCUniverse();
	CRecordingRenderer renderer;
	// The renderer is reached through the universe's user data, which is cleared again after
	// drawing.
	universe->GetObject()->SetUserData(&renderer);
	const uint32_t colour = 0xFF112233u;
	recorder.Render(nullptr, colour, true, nullptr);  // no records
	const float p[3] = {1, 2, 3}, q[4] = {1, 0, 0, 0};
	for (int i = 0; i < 3; ++i)
		recorder.AddRecord(p, q, nullptr);
	const IMCRecordGraph::SMCRecordGraphOptions options = {{2, 2, 2}};
	const float offset[3] = {0, 1, 0};
	recorder.Render(offset, colour, true, &options);
	universe->GetObject()->SetUserData(nullptr);
	// Three records give three points and two lines joining consecutive records, in the colour
	// passed to Render.
	EXPECT_EQ(renderer.points, 3);
	EXPECT_EQ(renderer.lines, 2);
	EXPECT_EQ(renderer.lineColour, colour);
}

TEST_F(WorldTest, APairDescriptionBuildsTwoRigidBodiesJoinedFixed)
{
	IMCWorld* world = MakeWorld(false, 0);
	IMCBody* body = world->CreateBody(9);
	SMCRigidBodyPairDescription pair;
	const float at[3] = {0, 1, 0};
	// Without a body Build fails. With one, the default share splits the mass into two rigid
	// bodies of 50 each, joined by one fixed joint.
	EXPECT_FALSE(pair.Build(nullptr, at, nullptr));
	ASSERT_TRUE(pair.Build(nullptr, at, body));
	ASSERT_EQ(body->GetRigidBodyCount(), 2);
	dMass mass;
	dBodyGetMass(body->GetRigidBodyODEBody(0), &mass);
	EXPECT_FLOAT_EQ(static_cast<float>(mass.mass), 50);
	dBodyGetMass(body->GetRigidBodyODEBody(1), &mass);
	EXPECT_FLOAT_EQ(static_cast<float>(mass.mass), 50);
	EXPECT_FLOAT_EQ(pair.scaledSize[1], 0.05f);
	EXPECT_FLOAT_EQ(pair.faceAreas[1], 1.0f);
	EXPECT_EQ(body->JointsEnd() - body->JointsBegin(), 1);
	EXPECT_EQ(dJointGetType(*(*body->JointsBegin())->GetJointHandle()), dJointTypeFixed);
	EXPECT_EQ(pair.rigidBodies[1], body->GetRigidBody(1));

	// All the mass in one piece: one rigid body, a sphere.
	SMCRigidBodyPairDescription single;
	// A share of 1 builds one rigid body holding the full mass of 100.
	single.firstShare = 1.0f;
	IMCBody* other = world->CreateBody(9);
	ASSERT_TRUE(single.Build(nullptr, at, other));
	EXPECT_EQ(other->GetRigidBodyCount(), 1);
	dBodyGetMass(other->GetRigidBodyODEBody(0), &mass);
	EXPECT_FLOAT_EQ(static_cast<float>(mass.mass), 100);

	// A share of 0 would give ODE a mass of 0.
	SMCRigidBodyPairDescription empty;
	empty.firstShare = 0;
	// A share of 0 is refused with a message, and the body keeps its single rigid body.
	EXPECT_FALSE(empty.Build(nullptr, at, other));
	EXPECT_EQ(other->GetRigidBodyCount(), 1);
	EXPECT_TRUE(m_Output.Saw("SMCRigidBodyPairDescription::Build(...) needs"));
}
