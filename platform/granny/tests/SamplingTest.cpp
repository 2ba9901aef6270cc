// Sampling of controls: curves against hand-computed values, the short arc
// of rotations, loops, masks, weights, the fill to the rest pose and root
// motion.
#include "platform/granny/Granny.h"
#include "platform/granny/tests/GltfFixture.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace granny;
using granny::testing::CGltfBuilder;
using granny::testing::TwoBoneTube;

namespace {

struct SLoaded
{
	file* File = nullptr;
	file_info* Info = nullptr;
	model_instance* Instance = nullptr;
	local_pose* Local = nullptr;
	world_pose* World = nullptr;

	explicit SLoaded(CGltfBuilder& b)
	{
		std::vector<uint8_t> glb = b.Glb();
		File = ReadEntireFileFromMemory(glb.size(), glb.data(), "fixture.gr2");
		Info = GetFileInfo(File);
		if (!Info)
			return;
		Instance = InstantiateModel(Info->Models[0]);
		int32_t n = Info->Models[0]->Skeleton->BoneCount;
		Local = NewLocalPose(n);
		World = NewWorldPose(n);
	}
	~SLoaded()
	{
		FreeLocalPose(Local);
		FreeWorldPose(World);
		FreeModelInstance(Instance);
		FreeFile(File);
	}
	control* Play(int animation, float start = 0)
	{
		controlled_animation_builder* b = BeginControlledAnimation(start, Info->Animations[animation]);
		SetTrackGroupTarget(b, 0, Instance);
		return EndControlledAnimation(b);
	}
	const transform& Sample(float clock, int bone = 1)
	{
		SetModelClock(Instance, clock);
		SampleModelAnimations(Instance, 0, Info->Models[0]->Skeleton->BoneCount, Local);
		return *GetLocalPoseTransform(Local, bone);
	}
};

// Keys of the spine: translation y 1 -> 3 over one second; a second
// animation turns it 0 -> 90 degrees about z.
CGltfBuilder Animated(const std::string& interpolation = "LINEAR")
{
	CGltfBuilder b = TwoBoneTube();
	if (interpolation == "CUBICSPLINE")
		b.Channel("lift", 1, "translation", {0, 1}, {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0}, interpolation);
	else
		b.Channel("lift", 1, "translation", {0, 1}, {0, 1, 0, 0, 3, 0}, interpolation);
	float h = std::sqrt(0.5f);
	b.Channel("turn", 1, "rotation", {0, 1}, {0, 0, 0, 1, 0, 0, h, h});
	return b;
}

}  // namespace

TEST(GrannySampling, CurvesAgainstHandValues)
{
	struct SRow
	{
		const char* interpolation;
		float clock;
		float y;
	};
	const SRow rows[] = {
	    {"LINEAR", 0.0f, 1.0f},  {"LINEAR", 0.25f, 1.5f}, {"LINEAR", 1.0f, 3.0f},  {"LINEAR", -1.0f, 1.0f},
	    {"STEP", 0.75f, 1.0f},   {"STEP", 1.0f, 3.0f},
	    // Hermite with zero tangents: 1 + 2 * (3 s^2 - 2 s^3) at s = 0.5.
	    {"CUBICSPLINE", 0.5f, 2.0f}, {"CUBICSPLINE", 0.25f, 1.0f + 2.0f * (3 * 0.0625f - 2 * 0.015625f)},
	};
	for (const SRow& r : rows)
	{
		CGltfBuilder b = Animated(r.interpolation);
		SLoaded l(b);
		ASSERT_TRUE(l.Info) << r.interpolation;
		l.Play(0);
		EXPECT_NEAR(l.Sample(r.clock).Position[1], r.y, 1e-5f) << r.interpolation << " at " << r.clock;
	}
}

TEST(GrannySampling, RotationsTakeTheShortArc)
{
	CGltfBuilder b = TwoBoneTube();
	// From +10 to -10 degrees about z, the second key written as the far
	// quaternion (negated): the midpoint is the identity, not a half turn.
	float s = std::sin(0.5f * 10 * float(M_PI) / 180), c = std::cos(0.5f * 10 * float(M_PI) / 180);
	b.Channel("sway", 1, "rotation", {0, 1}, {0, 0, s, c, 0, 0, s, -c});
	SLoaded l(b);
	ASSERT_TRUE(l.Info);
	l.Play(0);
	const transform& t = l.Sample(0.5f);
	EXPECT_NEAR(std::fabs(t.Orientation[3]), 1.0f, 1e-5f);
	// A quarter: 5 degrees.
	const transform& q = l.Sample(0.25f);
	EXPECT_NEAR(2 * std::acos(std::fabs(q.Orientation[3])) * 180 / float(M_PI), 5.0f, 1e-3f);
}

TEST(GrannySampling, LoopsWeightsMasksAndTheRestFill)
{
	CGltfBuilder b = Animated();
	SLoaded l(b);
	ASSERT_TRUE(l.Info);
	control* c = l.Play(0);
	SetControlLoopCount(c, 0);
	EXPECT_NEAR(l.Sample(1.25f).Position[1], 1.5f, 1e-5f);  // a second lap
	EXPECT_FALSE(ControlIsComplete(c));
	SetControlLoopCount(c, 2);
	EXPECT_NEAR(l.Sample(1.5f).Position[1], 2.0f, 1e-5f);
	EXPECT_NEAR(l.Sample(5.0f).Position[1], 3.0f, 1e-5f);  // holds its end
	EXPECT_TRUE(ControlIsComplete(c));
	SetControlSpeed(c, 2);
	EXPECT_NEAR(l.Sample(0.25f).Position[1], 2.0f, 1e-5f);

	// Weight 0.1 is under the fill threshold 0.2: the rest pose (y = 1)
	// fills the other 0.1.
	SetControlSpeed(c, 1);
	SetControlWeight(c, 0.1f);
	EXPECT_NEAR(l.Sample(0.5f).Position[1], 1.5f, 1e-5f);
	SetLocalPoseFillThreshold(l.Local, 0);
	EXPECT_NEAR(l.Sample(0.5f).Position[1], 2.0f, 1e-5f);
	FreeControl(c);
	EXPECT_NEAR(l.Sample(1.0f).Position[1], 1.0f, 1e-5f);  // no control: rest

	// A mask that leaves the spine out.
	track_mask* mask = NewTrackMask(1.0f, 2);
	SetTrackMaskBoneWeight(mask, 1, 0.0f);
	controlled_animation_builder* builder = BeginControlledAnimation(0, l.Info->Animations[0]);
	SetTrackGroupTarget(builder, 0, l.Instance);
	SetTrackGroupModelMask(builder, 0, mask);
	ASSERT_TRUE(EndControlledAnimation(builder));
	FreeTrackMask(mask);
	EXPECT_NEAR(l.Sample(1.0f).Position[1], 1.0f, 1e-5f);
}

TEST(GrannySampling, TwoControlsBlendByWeight)
{
	CGltfBuilder b = Animated();
	SLoaded l(b);
	ASSERT_TRUE(l.Info);
	l.Play(0);
	control* turn = l.Play(1);
	// The turn moves only the orientation; its position is the rest (y 1).
	const transform& t = l.Sample(1.0f);
	EXPECT_NEAR(t.Position[1], 2.0f, 1e-5f);
	EXPECT_NEAR(2 * std::acos(t.Orientation[3]) * 180 / float(M_PI), 45.0f, 0.2f);
	SetControlWeight(turn, 0);
	EXPECT_NEAR(l.Sample(1.0f).Position[1], 3.0f, 1e-5f);
}

TEST(GrannySampling, WorldPoseAndComposites)
{
	CGltfBuilder b = Animated();
	SLoaded l(b);
	ASSERT_TRUE(l.Info);
	l.Play(0);
	float offset[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 0, 0, 1};
	SetModelClock(l.Instance, 1.0f);
	SampleModelAnimationsAccelerated(l.Instance, 2, offset, l.Local, l.World);
	const float* spine = GetWorldPose4x4(l.World, 1);
	EXPECT_FLOAT_EQ(spine[12], 5.0f);
	EXPECT_FLOAT_EQ(spine[13], 3.0f);
	// Composite = inverse bind (y - 1) then world: a bind-pose vertex at y 1
	// lands at y 3.
	const float* comp = GetWorldPoseComposite4x4Array(l.World) + 16;
	EXPECT_FLOAT_EQ(comp[13], 2.0f);
	EXPECT_EQ(GetWorldPose4x4(l.World, 2), nullptr);
}

TEST(GrannySampling, RootMotionMovesTheModelNotThePose)
{
	CGltfBuilder b = TwoBoneTube();
	// The root walks 2 m along z a second and bobs in y.
	b.Channel("walk", 0, "translation", {0, 1}, {0, 0, 0, 0, 0.5f, 2});
	b.Model.animations[0].extras = tinygltf::Value(tinygltf::Value::Object{{"rootMotion", tinygltf::Value(true)}});
	SLoaded l(b);
	ASSERT_TRUE(l.Info);
	ASSERT_TRUE(l.Info->Animations[0]->TrackGroups[0]->RootMotion);
	control* c = l.Play(0);
	SetControlLoopCount(c, 0);
	const transform& root = l.Sample(0.5f, 0);
	EXPECT_FLOAT_EQ(root.Position[2], 0.0f);   // keeps the first z
	EXPECT_FLOAT_EQ(root.Position[1], 0.25f);  // y still plays

	// The model turned 90 degrees about y: local +z becomes world +x.
	float m[16] = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 10, 0, 0, 1};
	SetModelClock(l.Instance, 0.5f);
	UpdateModelMatrix(l.Instance, 0.25f, m, m);
	EXPECT_NEAR(m[12], 10.5f, 1e-5f);
	EXPECT_NEAR(m[14], 0.0f, 1e-5f);
	// Across the end of a lap: 0.9 -> 1.1 s is 0.4 m.
	SetModelClock(l.Instance, 1.1f);
	UpdateModelMatrix(l.Instance, 0.2f, m, m);
	EXPECT_NEAR(m[12], 10.9f, 1e-4f);
}
