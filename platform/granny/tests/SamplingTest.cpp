// Sampling of controls: curves against hand-computed values, the short arc
// of rotations, loops, masks, weights, the fill to the rest pose and root
// motion.
#include "platform/granny/Granny.h"
#include "platform/granny/tests/GltfFixture.h"

#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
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

namespace {

// --- references by the glTF rules (row vectors, as the arrays are laid out) ---

using SMat = std::array<double, 16>;

SMat Trs(const std::vector<double>& t, const std::vector<double>& q, const std::vector<double>& s)
{
	double x = q.empty() ? 0 : q[0], y = q.empty() ? 0 : q[1], z = q.empty() ? 0 : q[2], w = q.empty() ? 1 : q[3];
	// Column-vector rotation R; row i of the array is R's column i times s[i].
	double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
	                  {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
	                  {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
	SMat m{};
	for (int i = 0; i < 3; ++i)
	{
		for (int j = 0; j < 3; ++j)
			m[size_t(i * 4 + j)] = r[j][i] * (s.empty() ? 1 : s[size_t(i)]);
		m[size_t(12 + i)] = t.empty() ? 0 : t[size_t(i)];
	}
	m[15] = 1;
	return m;
}

SMat Mul(const SMat& a, const SMat& b)
{
	SMat m{};
	for (int i = 0; i < 4; ++i)
		for (int j = 0; j < 4; ++j)
			for (int k = 0; k < 4; ++k)
				m[size_t(i * 4 + j)] += a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
	return m;
}

std::vector<double> AxisAngle(double x, double y, double z, double degrees)
{
	double h = degrees * M_PI / 360;
	return {x * std::sin(h), y * std::sin(h), z * std::sin(h), std::cos(h)};
}

// Key values of the groups, one after the other.
std::vector<float> Floats(std::initializer_list<std::vector<double>> groups)
{
	std::vector<float> v;
	for (const std::vector<double>& g : groups)
		v.insert(v.end(), g.begin(), g.end());
	return v;
}

}  // namespace

// A root joint under nodes that are not joints (an up-axis turn, a scaled
// rig): the bone matrices of the playing animation match the glTF rules,
// for each kind of key and each ancestor.
TEST(GrannySampling, KeysOfAJointUnderNodesThatAreNotJoints)
{
	const std::vector<double> upTurn = AxisAngle(1, 0, 0, -90);
	struct SRow
	{
		const char* name;
		std::vector<double> turn;   // of the outer node
		std::vector<double> scale;  // of the inner node
		const char* interpolation;
		bool underJoint;  // the non-joint nodes hang under a joint, not at the top
	};
	const SRow rows[] = {
	    {"turned", upTurn, {}, "LINEAR", false},
	    {"scaled", {}, {2.35, 2.35, 2.35}, "LINEAR", false},
	    {"turned and scaled", upTurn, {2.35, 2.35, 2.35}, "LINEAR", false},
	    {"cubic keys", upTurn, {0.5, 0.5, 0.5}, "CUBICSPLINE", false},
	    {"step keys", AxisAngle(0, 0, 1, 30), {3, 3, 3}, "STEP", false},
	    {"under a joint", upTurn, {2.35, 2.35, 2.35}, "LINEAR", true},
	};
	// Keys of the joint: a translation, a turn about its y and a scale.
	const std::vector<double> t0 = {0, 1, 0}, t1 = {0.5, 1.5, -0.25};
	const std::vector<double> q0 = AxisAngle(0, 1, 0, 0), q1 = AxisAngle(0, 1, 0, 60);
	const std::vector<double> s0 = {1, 1, 1}, s1 = {1.5, 1.5, 1.5};
	for (const SRow& r : rows)
	{
		CGltfBuilder b;
		int top = r.underJoint ? b.Node("Top") : -1;
		int outer = b.Node("Armature", top, {0.25, 0, 0}, r.turn);
		int inner = b.Node("Rig", outer, {0, 0, 0.5});
		b.Model.nodes[size_t(inner)].scale = r.scale;
		int hips = b.Node("Hips", inner, t0, q0);
		int spine = b.Node("Spine", hips, {0, 0.5, 0});
		std::vector<int> joints = {hips, spine};
		if (r.underJoint)
			joints.insert(joints.begin(), top);
		b.Skin(joints);
		bool cubic = std::string(r.interpolation) == "CUBICSPLINE";
		if (cubic)
		{
			// In-tangent, value, out-tangent a key; tangents that the fold
			// must turn and scale but not move.
			const std::vector<double> tan = {1, 0, 0.5};
			b.Channel("play", hips, "translation", {0, 1},
			          Floats({tan, t0, tan, tan, t1, tan}), r.interpolation);
		}
		else
			b.Channel("play", hips, "translation", {0, 1}, Floats({t0, t1}), r.interpolation);
		b.Channel("play", hips, "rotation", {0, 1}, Floats({q0, q1}), cubic ? "LINEAR" : r.interpolation);
		b.Channel("play", hips, "scale", {0, 1}, Floats({s0, s1}), cubic ? "LINEAR" : r.interpolation);
		b.Scene("Figure", {r.underJoint ? top : outer});
		SLoaded l(b);
		ASSERT_TRUE(l.Info) << r.name;
		l.Play(0);
		const int32_t n = l.Info->Models[0]->Skeleton->BoneCount;
		for (float clock : {0.0f, 0.5f, 1.0f})
		{
			// The joint's local transform by the keys, then the glTF world.
			double s = clock;
			std::vector<double> t(3), sc(3);
			for (size_t k = 0; k < 3; ++k)
			{
				if (cubic)
				{
					double h00 = 2 * s * s * s - 3 * s * s + 1, h10 = s * s * s - 2 * s * s + s;
					double h01 = -2 * s * s * s + 3 * s * s, h11 = s * s * s - s * s;
					t[k] = h00 * t0[k] + h10 * 1.0 * (k == 1 ? 0 : k == 0 ? 1 : 0.5) + h01 * t1[k] +
					       h11 * 1.0 * (k == 1 ? 0 : k == 0 ? 1 : 0.5);
				}
				else if (std::string(r.interpolation) == "STEP")
					t[k] = clock < 1 ? t0[k] : t1[k];
				else
					t[k] = t0[k] + (t1[k] - t0[k]) * s;
			}
			double step = std::string(r.interpolation) == "STEP" ? (clock < 1 ? 0 : 1) : s;
			for (size_t k = 0; k < 3; ++k)
				sc[k] = s0[k] + (s1[k] - s0[k]) * step;
			SMat hipsWorld = Mul(Trs(t, AxisAngle(0, 1, 0, 60 * step), sc),
			                     Mul(Trs({0, 0, 0.5}, {}, r.scale), Trs({0.25, 0, 0}, r.turn, {})));
			SMat spineWorld = Mul(Trs({0, 0.5, 0}, {}, {}), hipsWorld);
			SetModelClock(l.Instance, clock);
			SampleModelAnimationsAccelerated(l.Instance, n, nullptr, l.Local, l.World);
			const int first = r.underJoint ? 1 : 0;
			const float* got[2] = {GetWorldPose4x4(l.World, first), GetWorldPose4x4(l.World, first + 1)};
			const SMat* want[2] = {&hipsWorld, &spineWorld};
			for (int bone = 0; bone < 2; ++bone)
				for (size_t k = 0; k < 16; ++k)
					EXPECT_NEAR(got[bone][k], (*want[bone])[k], 2e-5 * 4) << r.name << " bone " << bone << " at " << clock
					                                                    << " element " << k;
		}
	}
}

// Between a joint and its bone parent, a transform that keys cannot carry
// (a scale that differs by axis) refuses the file when the joint is
// animated; unanimated, the rest pose still folds it and the file loads.
TEST(GrannySampling, AShearingFoldRefusesAnAnimatedJoint)
{
	for (bool animated : {false, true})
	{
		CGltfBuilder b;
		int rig = b.Node("Rig", -1, {}, AxisAngle(0, 0, 1, 30));
		b.Model.nodes[size_t(rig)].scale = {1, 2, 1};
		int hips = b.Node("Hips", rig, {0, 1, 0}, AxisAngle(0, 0, 1, 45));
		b.Skin({hips});
		if (animated)
			b.Channel("play", hips, "rotation", {0, 1}, Floats({AxisAngle(0, 1, 0, 0), AxisAngle(0, 1, 0, 90)}));
		b.Scene("Figure", {rig});
		std::vector<uint8_t> glb = b.Glb();
		file* f = ReadEntireFileFromMemory(glb.size(), glb.data(), "shear.gr2");
		EXPECT_EQ(f != nullptr, !animated) << (animated ? "animated" : "at rest");
		FreeFile(f);
	}
}
