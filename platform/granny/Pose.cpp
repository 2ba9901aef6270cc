// Model instances, controls and track masks, curve sampling, local and
// world poses and root motion.
#include "platform/granny/GrannyInternal.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace granny {

// Local transforms for one skeleton, filled by SampleModelAnimations and read by BuildWorldPose.
struct local_pose
{
	detail::TVec<transform> Transforms;
	detail::TVec<float> Weights;  // scratch of the blend
	// The minimum total control weight for a bone. Below it, the rest pose makes up the
	// difference.
	float FillThreshold = 0.2f;
};

// Per bone, World is the bone's matrix in model space multiplied by the build offset, and
// Composite is InverseWorld4x4 times World. Both are row-major row-vector matrices.
struct world_pose
{
	detail::TVec<float> World;      // 16 a bone
	detail::TVec<float> Composite;  // 16 a bone
};

// One weight per bone index, copied into a control when EndControlledAnimation runs.
struct track_mask
{
	detail::TVec<float> Weights;
};

// Plays the first track group of one animation on one instance. The instance owns it and lists it
// in Controls.
struct control
{
	model_instance* Owner = nullptr;
	const animation* Animation = nullptr;
	const track_group* Group = nullptr;
	float StartTime = 0;
	// A copy of the owner's clock, refreshed by SetModelClock.
	float ModelClock = 0;
	float Speed = 1;
	float Weight = 1;
	// 0 means loop forever: RawClock does not clamp it and ControlIsComplete never reports it
	// done.
	int32_t LoopCount = 1;
	// Indexed by skeleton bone, giving a track index into Group->TransformTracks.
	detail::TVec<int32_t> TrackOfBone;  // -1: the control does not move the bone
	detail::TVec<float> MaskOfBone;     // empty: every bone weighs 1
};

// Owns its controls, which FreeModelInstance deletes.
struct model_instance
{
	const model* Model = nullptr;
	detail::TVec<control*> Controls;
	float Clock = 0;
	// The first bone with a negative parent index, or -1 when there is none.
	int32_t RootBone = -1;
};

// Holds the settings between BeginControlledAnimation and EndControlledAnimation, which consumes
// it.
struct controlled_animation_builder
{
	float StartTime = 0;
	const animation* Animation = nullptr;
	model_instance* Target = nullptr;
	const track_mask* Mask = nullptr;
};

namespace {

// Index of the last key at or before t; -1 before the first.
int32_t KeyAt(const curve& c, float t)
{
	// upper_bound needs Times sorted ascending. With Times {0,1,2}, t = 1 gives 1, t = 1.5 gives 1
	// and t = -0.5 gives -1.
	const float* begin = c.Times;
	const float* it = std::upper_bound(begin, begin + c.KeyCount, t);
	return int32_t(it - begin) - 1;
}

void SampleCurve(const curve& c, float t, float* out)
{
	// Callers ensure KeyCount is at least 1, because the clamped cases read key 0 or the last key.
	int d = c.Dimension;
	int per = c.Interpolation == CurveCubicSpline ? 3 : 1;
	// A key takes per * d floats. Cubic keys are laid out as in-tangent, value, out-tangent, so
	// the value sits at slot 1. Example: d = 3, cubic, key 2 starts at float (2*3+1)*3 = 21.
	auto value = [&](int32_t k) { return c.Values + (size_t(k) * size_t(per) + (per == 3 ? 1 : 0)) * size_t(d); };
	int32_t k = KeyAt(c, t);
	// Before the first key, or with a single key, the result is the first value.
	if (k < 0 || c.KeyCount == 1)
	{
		std::memcpy(out, value(0), sizeof(float) * size_t(d));
		return;
	}
	// At or after the last key, the value is held, so sampling ends in the last pose.
	if (k >= c.KeyCount - 1)
	{
		std::memcpy(out, value(c.KeyCount - 1), sizeof(float) * size_t(d));
		return;
	}
	float t0 = c.Times[k], t1 = c.Times[k + 1];
	// Here t0 <= t < t1, so s lies in [0, 1).
	float s = (t - t0) / (t1 - t0);
	const float* a = value(k);
	const float* b = value(k + 1);
	switch (c.Interpolation)
	{
	case CurveStep:
		std::memcpy(out, a, sizeof(float) * size_t(d));
		return;
	// A four-wide curve is taken as a quaternion and slerped. Any other width is blended component
	// by component.
	case CurveLinear:
		if (d == 4)
			detail::Slerp(a, b, s, out);
		else
			for (int i = 0; i < d; ++i)
				out[i] = a[i] + (b[i] - a[i]) * s;
		return;
	case CurveCubicSpline:
	{
		// A Hermite segment whose tangents are scaled by the key interval: s = 0 gives a and s = 1
		// gives b.
		float dt = t1 - t0;
		const float* outTangent = c.Values + (size_t(k) * 3 + 2) * size_t(d);
		const float* inTangent = c.Values + (size_t(k + 1) * 3) * size_t(d);
		float s2 = s * s, s3 = s2 * s;
		float h00 = 2 * s3 - 3 * s2 + 1, h10 = s3 - 2 * s2 + s, h01 = -2 * s3 + 3 * s2, h11 = s3 - s2;
		for (int i = 0; i < d; ++i)
			out[i] = h00 * a[i] + h10 * dt * outTangent[i] + h01 * b[i] + h11 * dt * inTangent[i];
		// The Hermite blend does not keep unit length, so quaternions are normalised again.
		if (d == 4)
			detail::QuatNormalize(out);
		return;
	}
	}
}

// Seconds into the control's loops (unrolled), clamped to what it plays.
float RawClock(const control& c, float modelClock)
{
	// Times before the start, and NaN, read as 0. A finite loop count caps the clock at its total
	// length. Example: start 1, speed 2, model clock 3 gives raw 4; with a duration of 1.5 and 2
	// loops it is capped to 3.
	float raw = (modelClock - c.StartTime) * c.Speed;
	if (!(raw > 0))
		return 0;
	if (c.LoopCount > 0 && c.Animation->Duration > 0)
		raw = std::min(raw, c.Animation->Duration * float(c.LoopCount));
	return raw;
}

// The time within the animation of an unrolled clock.
float AnimationTime(const control& c, float raw)
{
	float d = c.Animation->Duration;
	if (!(d > 0))
		return 0;
	// A finished control returns exactly d rather than fmod's 0, so it holds its end pose.
	// Example: d = 1.5, 2 loops, raw 3 gives 1.5, while raw 2 gives 0.5.
	if (c.LoopCount > 0 && raw >= d * float(c.LoopCount))
		return d;
	return std::fmod(raw, d);
}

// The root's position over unrolled time: every finished loop adds the
// loop's change.
void UnrolledRoot(const control& c, const curve& position, float raw, float out[3])
{
	float d = c.Animation->Duration;
	// Example: d = 2, endless, raw 5 gives 2 loops. The position sampled at 1 gains twice the
	// change from start to end.
	float loops = d > 0 ? std::floor(raw / d) : 0;
	// On the last finite loop the count stops at LoopCount - 1, so the final sample runs up to d
	// instead of restarting.
	if (c.LoopCount > 0 && loops >= float(c.LoopCount))
		loops = float(c.LoopCount - 1);
	float start[3], end[3];
	SampleCurve(position, 0, start);
	SampleCurve(position, d, end);
	SampleCurve(position, raw - loops * d, out);
	for (int i = 0; i < 3; ++i)
		out[i] += loops * (end[i] - start[i]);
}

// MaskOfBone, when present, has one entry per skeleton bone, so bone must be below the skeleton's
// bone count.
float BoneWeight(const control& c, int32_t bone)
{
	float w = c.Weight;
	if (!c.MaskOfBone.empty())
		w *= c.MaskOfBone[size_t(bone)];
	return w;
}

void SampleTrack(const control& c, const transform_track& track, const bone& b, bool isRoot, transform& out)
{
	// Starts from the rest local transform, so a curve with no keys keeps the rest value for that
	// channel.
	float t = AnimationTime(c, RawClock(c, c.ModelClock));
	out = b.LocalTransform;
	if (track.PositionCurve.KeyCount)
	{
		SampleCurve(track.PositionCurve, t, out.Position);
		// For root motion, x and z are pinned to the first key and y follows the curve. The
		// horizontal travel is applied by UpdateModelMatrix instead.
		if (isRoot && c.Group->RootMotion)
		{
			float first[3];
			SampleCurve(track.PositionCurve, 0, first);
			out.Position[0] = first[0];
			out.Position[2] = first[2];
		}
	}
	if (track.OrientationCurve.KeyCount)
		SampleCurve(track.OrientationCurve, t, out.Orientation);
	if (track.ScaleCurve.KeyCount)
		SampleCurve(track.ScaleCurve, t, out.Scale);
}

void RemoveControl(model_instance* instance, control* c)
{
	auto& list = instance->Controls;
	// Erase-remove drops every occurrence of c from the list.
	list.erase(std::remove(list.begin(), list.end(), c), list.end());
}

}  // namespace

// --- poses ------------------------------------------------------------------

local_pose* NewLocalPose(int32_t boneCount)
{
	local_pose* p = detail::New<local_pose>();
	if (!p)
		return nullptr;
	transform identity;
	detail::IdentityTransform(identity);
	// A negative count gives an empty pose. Every transform starts as identity.
	p->Transforms.assign(size_t(std::max(boneCount, 0)), identity);
	p->Weights.assign(size_t(std::max(boneCount, 0)), 0.0f);
	return p;
}

void FreeLocalPose(local_pose* pose)
{
	detail::Delete(pose);
}

void SetLocalPoseFillThreshold(local_pose* pose, float threshold)
{
	// A non-finite threshold is ignored and the old one is kept.
	if (pose && std::isfinite(threshold))
		pose->FillThreshold = threshold;
}

transform* GetLocalPoseTransform(local_pose* pose, int32_t boneIndex)
{
	if (!pose || boneIndex < 0 || size_t(boneIndex) >= pose->Transforms.size())
		return nullptr;
	return &pose->Transforms[size_t(boneIndex)];
}

world_pose* NewWorldPose(int32_t boneCount)
{
	world_pose* p = detail::New<world_pose>();
	if (!p)
		return nullptr;
	size_t n = size_t(std::max(boneCount, 0));
	// Sixteen floats per bone in each array, each block set to identity below.
	p->World.assign(n * 16, 0.0f);
	p->Composite.assign(n * 16, 0.0f);
	for (size_t i = 0; i < n; ++i)
	{
		detail::Identity4x4(&p->World[i * 16]);
		detail::Identity4x4(&p->Composite[i * 16]);
	}
	return p;
}

void FreeWorldPose(world_pose* pose)
{
	detail::Delete(pose);
}

float* GetWorldPose4x4(world_pose* pose, int32_t boneIndex)
{
	if (!pose || boneIndex < 0 || size_t(boneIndex) * 16 >= pose->World.size())
		return nullptr;
	return &pose->World[size_t(boneIndex) * 16];
}

float* GetWorldPose4x4Array(world_pose* pose)
{
	return pose && !pose->World.empty() ? pose->World.data() : nullptr;
}

float* GetWorldPoseComposite4x4Array(world_pose* pose)
{
	return pose && !pose->Composite.empty() ? pose->Composite.data() : nullptr;
}

// Bones are visited in BuildOrder, or index order when it is null, and this order must place
// parents before children. Bones outside [firstBone, firstBone + boneCount) keep their earlier
// matrices, which their children then read.
void BuildWorldPose(const skeleton* s, int32_t firstBone, int32_t boneCount, const local_pose* local,
                    const float* offset4x4, world_pose* world)
{
	if (!s || !local || !world)
		return;
	// Only bones that fit in the skeleton, the local pose and the world pose are built.
	int32_t n = std::min({s->BoneCount, int32_t(local->Transforms.size()), int32_t(world->World.size() / 16)});
	float identity[16];
	detail::Identity4x4(identity);
	const float* offset = offset4x4 ? offset4x4 : identity;
	int32_t last = firstBone + std::max(boneCount, 0);
	for (int32_t k = 0; k < s->BoneCount; ++k)
	{
		int32_t i = s->BuildOrder ? s->BuildOrder[k] : k;
		if (i < firstBone || i >= last || i >= n)
			continue;
		float m[16];
		detail::TransformToMatrix(local->Transforms[size_t(i)], m);
		int32_t parent = s->Bones[i].ParentIndex;
		float* w = &world->World[size_t(i) * 16];
		// A root, or a parent index out of range, is placed by the offset. With row vectors, local
		// times parent applies the local transform first.
		if (parent < 0 || parent >= n)
			detail::Multiply4x4(m, offset, w);
		else
			detail::Multiply4x4(m, &world->World[size_t(parent) * 16], w);
		// InverseWorld4x4 times the world matrix gives the change from rest to the posed bone.
		detail::Multiply4x4(s->Bones[i].InverseWorld4x4, w, &world->Composite[size_t(i) * 16]);
	}
}

// --- instances and controls ---------------------------------------------------

model_instance* InstantiateModel(const model* m)
{
	if (!m || !m->Skeleton)
		return nullptr;
	model_instance* instance = detail::New<model_instance>();
	if (!instance)
		return nullptr;
	instance->Model = m;
	// The first bone with no parent becomes the root, and later roots are ignored.
	for (int32_t i = 0; i < m->Skeleton->BoneCount; ++i)
		if (m->Skeleton->Bones[i].ParentIndex < 0)
		{
			instance->RootBone = i;
			break;
		}
	return instance;
}

void FreeModelInstance(model_instance* instance)
{
	if (!instance)
		return;
	for (control* c : instance->Controls)
		detail::Delete(c);
	detail::Delete(instance);
}

const skeleton* GetSourceSkeleton(const model_instance* instance)
{
	return instance && instance->Model ? instance->Model->Skeleton : nullptr;
}

const model* GetSourceModel(const model_instance* instance)
{
	return instance ? instance->Model : nullptr;
}

controlled_animation_builder* BeginControlledAnimation(float startTime, const animation* a)
{
	// NaN and infinite start times are refused here, as are animations with no track group.
	if (!a || a->TrackGroupCount < 1 || !std::isfinite(startTime))
		return nullptr;
	controlled_animation_builder* b = detail::New<controlled_animation_builder>();
	if (!b)
		return nullptr;
	b->StartTime = startTime;
	b->Animation = a;
	return b;
}

void SetTrackGroupTarget(controlled_animation_builder* builder, int32_t trackGroupIndex, model_instance* instance)
{
	// Only the first track group plays: an animation holds one.
	if (builder && trackGroupIndex == 0)
		builder->Target = instance;
}

void SetTrackGroupModelMask(controlled_animation_builder* builder, int32_t trackGroupIndex, const track_mask* mask)
{
	if (builder && trackGroupIndex == 0)
		builder->Mask = mask;
}

control* EndControlledAnimation(controlled_animation_builder* builder)
{
	if (!builder)
		return nullptr;
	// The builder is deleted in every case. Without a target that has a skeleton, no control is
	// made and the result is null.
	model_instance* target = builder->Target;
	control* c = nullptr;
	if (target && target->Model && target->Model->Skeleton)
	{
		c = detail::New<control>();
		if (c)
		{
			const skeleton* s = target->Model->Skeleton;
			c->Owner = target;
			c->Animation = builder->Animation;
			// Only the first track group is played, matching SetTrackGroupTarget.
			c->Group = builder->Animation->TrackGroups[0];
			c->StartTime = builder->StartTime;
			c->ModelClock = target->Clock;
			// Bones with no matching track stay at -1 and keep their rest pose under this control.
			c->TrackOfBone.assign(size_t(s->BoneCount), -1);
			for (int32_t t = 0; t < c->Group->TransformTrackCount; ++t)
			{
				int32_t bone;
				// Tracks are matched by bone name. The first track per bone wins, and tracks
				// naming no bone are ignored.
				if (FindBoneByName(s, c->Group->TransformTracks[t].Name, bone) && c->TrackOfBone[size_t(bone)] < 0)
					c->TrackOfBone[size_t(bone)] = t;
			}
			// The mask is copied, so later edits to it do not reach this control. Bones beyond the
			// mask's size keep weight 1.
			if (builder->Mask)
			{
				c->MaskOfBone.assign(size_t(s->BoneCount), 1.0f);
				for (size_t i = 0; i < c->MaskOfBone.size() && i < builder->Mask->Weights.size(); ++i)
					c->MaskOfBone[i] = builder->Mask->Weights[i];
			}
			// The instance now owns c: FreeModelInstance deletes it, and FreeControl detaches it
			// first.
			target->Controls.push_back(c);
		}
	}
	detail::Delete(builder);
	return c;
}

void SetModelClock(model_instance* instance, float clock)
{
	if (!instance || !std::isfinite(clock))
		return;
	instance->Clock = clock;
	// A control made later takes the instance clock at its creation.
	for (control* c : instance->Controls)
		c->ModelClock = clock;
}

void SetControlSpeed(control* c, float speed)
{
	if (c && std::isfinite(speed))
		c->Speed = speed;
}

// Negative counts are ignored, and 0 means play forever.
void SetControlLoopCount(control* c, int32_t loopCount)
{
	if (c && loopCount >= 0)
		c->LoopCount = loopCount;
}

void SetControlWeight(control* c, float weight)
{
	if (c && std::isfinite(weight))
		c->Weight = weight;
}

float GetControlWeight(const control* c)
{
	return c ? c->Weight : 0.0f;
}

float GetControlLocalClock(const control* c)
{
	return c ? RawClock(*c, c->ModelClock) : 0.0f;
}

bool ControlIsComplete(const control* c)
{
	if (!c || c->LoopCount == 0)
		return false;
	// Uses the unclamped clock, so completion is exact once the model clock reaches start +
	// duration * loops / speed.
	return (c->ModelClock - c->StartTime) * c->Speed >= c->Animation->Duration * float(c->LoopCount);
}

void FreeControl(control* c)
{
	if (!c)
		return;
	// Detaching first keeps the owner's list free of a dangling pointer, so FreeModelInstance
	// cannot delete c twice.
	if (c->Owner)
		RemoveControl(c->Owner, c);
	detail::Delete(c);
}

track_mask* NewTrackMask(float defaultWeight, int32_t boneCount)
{
	track_mask* m = detail::New<track_mask>();
	if (m)
		m->Weights.assign(size_t(std::max(boneCount, 0)), std::isfinite(defaultWeight) ? defaultWeight : 1.0f);
	return m;
}

void SetTrackMaskBoneWeight(track_mask* mask, int32_t boneIndex, float weight)
{
	if (mask && boneIndex >= 0 && size_t(boneIndex) < mask->Weights.size() && std::isfinite(weight))
		mask->Weights[size_t(boneIndex)] = weight;
}

void FreeTrackMask(track_mask* mask)
{
	detail::Delete(mask);
}

// --- sampling -------------------------------------------------------------------

void SampleModelAnimations(model_instance* instance, int32_t firstBone, int32_t boneCount, local_pose* local)
{
	if (!instance || !local)
		return;
	const skeleton* s = instance->Model->Skeleton;
	// The range is clamped to the skeleton and the pose. A negative firstBone starts at 0, and the
	// end stays at firstBone + boneCount.
	int32_t n = std::min(s->BoneCount, int32_t(local->Transforms.size()));
	int32_t first = std::max(firstBone, 0);
	int32_t last = std::min(n, firstBone + std::max(boneCount, 0));
	for (int32_t i = first; i < last; ++i)
	{
		const bone& b = s->Bones[i];
		float position[3] = {0, 0, 0}, orientation[4] = {0, 0, 0, 0}, scale[3] = {0, 0, 0};
		float total = 0;
		// Accumulates weighted sums of position, scale and orientation.
		auto add = [&](const transform& t, float w) {
			float d = 0;
			for (int k = 0; k < 4; ++k)
				d += orientation[k] * t.Orientation[k];
			// Each quaternion is flipped into the hemisphere of the running sum, so q and -q do
			// not cancel. For the first one the sum is zero and the sign is +1.
			float sign = d < 0 ? -1.0f : 1.0f;
			for (int k = 0; k < 3; ++k)
			{
				position[k] += w * t.Position[k];
				scale[k] += w * t.Scale[k];
			}
			for (int k = 0; k < 4; ++k)
				orientation[k] += sign * w * t.Orientation[k];
			total += w;
		};
		for (const control* c : instance->Controls)
		{
			int32_t track = c->TrackOfBone[size_t(i)];
			float w = BoneWeight(*c, i);
			if (track < 0 || !(w > 0))
				continue;
			transform t;
			SampleTrack(*c, c->Group->TransformTracks[track], b, i == instance->RootBone, t);
			add(t, w);
		}
		// With no weight, the rest pose is used as is. A total below the threshold is topped up
		// with the rest pose. Example: one control at 0.05 with a threshold of 0.2 adds the rest
		// pose at 0.15, giving 25% animation.
		if (!(total > 0))
			add(b.LocalTransform, 1.0f);
		else if (total < local->FillThreshold)
			add(b.LocalTransform, local->FillThreshold - total);
		// After the top-up, total is above 0, so the divisions below are defined.
		transform& out = local->Transforms[size_t(i)];
		for (int k = 0; k < 3; ++k)
		{
			out.Position[k] = position[k] / total;
			out.Scale[k] = scale[k] / total;
		}
		// Orientation is normalised rather than divided, because the weighted quaternion sum needs
		// unit length anyway.
		std::memcpy(out.Orientation, orientation, sizeof orientation);
		detail::QuatNormalize(out.Orientation);
	}
}

void SampleModelAnimationsAccelerated(model_instance* instance, int32_t boneCount, const float* offset4x4,
                                      local_pose* local, world_pose* world)
{
	// Samples bones 0 to boneCount - 1 and builds their world pose with the given offset.
	SampleModelAnimations(instance, 0, boneCount, local);
	if (instance)
		BuildWorldPose(instance->Model->Skeleton, 0, boneCount, local, offset4x4, world);
}

void UpdateModelMatrix(const model_instance* instance, float secondsElapsed, const float* in4x4, float* out4x4)
{
	if (!in4x4 || !out4x4)
		return;
	float m[16];
	std::memcpy(m, in4x4, sizeof m);
	if (instance && instance->RootBone >= 0 && std::isfinite(secondsElapsed))
	{
		// The weighted change of the root-motion controls, shared with the
		// weight of every control that moves the root.
		float delta[3] = {0, 0, 0};
		// Every control that moves the root adds to the total, including controls without root
		// motion, which scale the motion down.
		float total = 0;
		for (const control* c : instance->Controls)
		{
			int32_t track = c->TrackOfBone[size_t(instance->RootBone)];
			float w = BoneWeight(*c, instance->RootBone);
			if (track < 0 || !(w > 0))
				continue;
			total += w;
			const curve& position = c->Group->TransformTracks[track].PositionCurve;
			// Only root-motion groups with position keys contribute travel.
			if (!c->Group->RootMotion || !position.KeyCount)
				continue;
			float now[3], before[3];
			UnrolledRoot(*c, position, RawClock(*c, c->ModelClock), now);
			// Both clocks are clamped by RawClock, so a finished control contributes no travel.
			UnrolledRoot(*c, position, RawClock(*c, c->ModelClock - secondsElapsed), before);
			delta[0] += w * (now[0] - before[0]);
			delta[2] += w * (now[2] - before[2]);
		}
		if (total > 0)
			for (int k = 0; k < 3; ++k)
			{
				// The x and z travel is taken along rows 0 and 2 of m, the model's x and z axes,
				// and added to the translation row. Example: a travel of (0.5, _, 0) with an
				// identity m moves x by 0.5.
				float move = (delta[0] * m[k] + delta[2] * m[8 + k]) / total;
				m[12 + k] += move;
			}
	}
	std::memcpy(out4x4, m, sizeof m);
}

}  // namespace granny
