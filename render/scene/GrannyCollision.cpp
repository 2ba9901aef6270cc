// The collision interface of skinned model objects: coarse volumes from the
// instance's axis box, line tests against its bones' boxes moved by the
// current pose, splash-damage points and the debug display.
#include "base/Assert.h"
#include "base/Global.h"
#include "base/OrientedBox.h"
#include "engine/gdb/GameRecords.h"
#include "render/scene/Brell3D.h"
#include "render/scene/ObjectGrannyFile.h"
#include "terrain/col/AABBox.h"
#include "terrain/col/Contact.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// The radius of every computed bounding sphere; it does not follow the size of the axis box.
constexpr float kSphereRadius = 0.11f;
constexpr uint32_t kMaterialGranny = col::MakeTag("grn ");
// Indices into m_BoneBoxes of the two boxes whose centres become splash points. They are used only
// when the list has more than kSplashBoxSecond boxes.
constexpr int kSplashBoxFirst = 2;
constexpr int kSplashBoxSecond = 10;
constexpr int kBoundSphereSegments = 16;

Mgc::Vector3 Centre(const base::SVector3D& minimum, const base::SVector3D& maximum)
{
	return Mgc::Vector3(0.5f * (minimum.x + maximum.x), 0.5f * (minimum.y + maximum.y), 0.5f * (minimum.z + maximum.z));
}

float Dot(const Mgc::Vector3& a, const Mgc::Vector3& b)
{
	return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Where the segment enters and leaves the box, as parameters along it;
// false when it misses.
bool SegmentBox(const Mgc::Segment3& segment, const Mgc::Box3& box, float& enter, float& leave)
{
	// A slab test in the box's own axes that starts from the whole segment (parameters 0 to 1) and
	// narrows per axis. Example: for a box centred at the origin with extent 1 on x and a segment
	// from (-3,0,0) with direction (4,0,0), start is -3 and run is 4, so the slab gives 0.5 to
	// 1.0, and enter is 0.5 and leave is 1.0.
	enter = 0.0f, leave = 1.0f;
	const Mgc::Vector3 rel(segment.Origin.x - box.Center.x, segment.Origin.y - box.Center.y,
	                       segment.Origin.z - box.Center.z);
	for (int k = 0; k < 3; ++k)
	{
		const Mgc::Vector3& axis = box.Axis[k];
		// Axes need not be unit length; projections are divided by the length, so distances are
		// measured in world units along the axis. A zero-length axis counts as a miss.
		const float length = std::sqrt(Dot(axis, axis));
		if (!(length > 0.0f))
			return false;
		const float start = Dot(rel, axis) / length, run = Dot(segment.Direction, axis) / length;
		const float e = box.Extent[k];
		// A segment parallel to this slab hits only if its start already lies within the extent;
		// the axis then narrows nothing.
		if (std::fabs(run) < 1e-12f)
		{
			if (start < -e || start > e)
				return false;
			continue;
		}
		float t0 = (-e - start) / run, t1 = (e - start) / run;
		if (t0 > t1)
			std::swap(t0, t1);
		enter = std::max(enter, t0), leave = std::min(leave, t1);
		if (enter > leave)
			return false;
	}
	return true;
}

// Sums in double precision, so adding a large offset does not round the small local coordinate
// away.
base::CWorldCoordinate World(const Mgc::Vector3& p, const base::SVector3D& offset)
{
	base::CWorldCoordinate w;
	w.FromDoubles(double(p.x) + double(offset.x), double(p.y) + double(offset.y), double(p.z) + double(offset.z));
	return w;
}

}  // namespace

// The bone range comes from the model's skeleton. The box, stored relative to its bone, is moved
// by that bone's current world matrix; the result is false for a bone outside the skeleton or one
// without a matrix.
bool CObjectGrannyFile::GetWorldBox(const SGrannyInstance& instance, const SGrannyBoneBox& box,
                                    COrientedBoundingBox3D& out) const
{
	const int bones = m_pModel && m_pModel->Skeleton ? m_pModel->Skeleton->BoneCount : 0;
	if (box.boneIndex < 0 || box.boneIndex >= bones)
		return false;
	const float* m = granny::GetWorldPose4x4(instance.worldPose, box.boneIndex);
	if (!m)
		return false;
	base::_SMatrix matrix;
	std::memcpy(&matrix, m, sizeof matrix);
	out = box.box;
	out.Update(matrix);
	return true;
}

// The centre is the axis box centre shifted by the scene offset and made relative to origin; the
// radius is the fixed kSphereRadius.
bool CObjectGrannyFile::GetBoundingSphere(const TRecord* record, Mgc::Sphere& sphere, const base::SVector3D& origin)
{
	base::SVector3D minimum(0, 0, 0), maximum(0, 0, 0);
	GetAxisBox(record, minimum, maximum);
	const base::SVector3D offset = CurrentSceneOffset();
	const Mgc::Vector3 c = Centre(minimum, maximum);
	sphere.Center = Mgc::Vector3(c.x + offset.x - origin.x, c.y + offset.y - origin.y, c.z + offset.z - origin.z);
	sphere.Radius = kSphereRadius;
	return true;
}

// An axis-aligned box over the axis box: a box from (0,0,0) to (2,4,6) gets centre (1,2,3) before
// the shift, and extents 1, 2 and 3.
bool CObjectGrannyFile::GetOrientedBox(const TRecord* record, COrientedBoundingBox3D& box, const base::SVector3D& origin)
{
	base::SVector3D minimum(0, 0, 0), maximum(0, 0, 0);
	GetAxisBox(record, minimum, maximum);
	const base::SVector3D offset = CurrentSceneOffset();
	const Mgc::Vector3 c = Centre(minimum, maximum);
	box.Center = Mgc::Vector3(c.x + offset.x - origin.x, c.y + offset.y - origin.y, c.z + offset.z - origin.z);
	for (int k = 0; k < 3; ++k)
		box.Axis[k] = Mgc::Vector3(k == 0 ? 1.0f : 0.0f, k == 1 ? 1.0f : 0.0f, k == 2 ? 1.0f : 0.0f);
	box.Extent[0] = 0.5f * (maximum.x - minimum.x);
	box.Extent[1] = 0.5f * (maximum.y - minimum.y);
	box.Extent[2] = 0.5f * (maximum.z - minimum.z);
	return true;
}

void CObjectGrannyFile::Reserved()
{
	base::BrellAssert(1, "do not call me");
}

bool CObjectGrannyFile::GetAxisBox(const TRecord* record, CAABBox& box)
{
	base::SVector3D minimum(0, 0, 0), maximum(0, 0, 0);
	GetAxisBox(record, minimum, maximum);
	box = CAABBox{};
	box.AddPoint(minimum);
	box.AddPoint(maximum);
	box.Update();
	return true;
}

float CObjectGrannyFile::GetResistance()
{
	base::BrellAssert(1, "CObjectGrannyFile::GetResistance\nnot implemented");
	return 0.0f;
}

// Clears the count first, so an unusable record leaves zero points. The array must have room for
// two.
void CObjectGrannyFile::GetSplashDamageImpactPositions(const TRecord* record, const base::CWorldCoordinate&,
                                                       base::CWorldCoordinate* positions, int* count)
{
	if (!positions || !count)
		return;
	*count = 0;
	SGrannyInstance* instance = record ? Instance(record->InstanceID) : nullptr;
	if (!instance)
		return;
	const base::SVector3D offset = CurrentSceneOffset();
	for (int bone : {instance->headBone, instance->spineBone})
	{
		const SGrannyBoneBox* found = nullptr;
		for (const SGrannyBoneBox& box : m_BoneBoxes)
			if (box.boneIndex == bone)
			{
				found = &box;
				break;
			}
		if (found && found->boneIndex != bone)
			base::BrellAssert(1, bone == instance->headBone
			                         ? "CObjectGrannyFile::GetSplashDamageImpactPositions\nmodelBox->boneIndex != "
			                           "Instance.headBone"
			                         : "CObjectGrannyFile::GetSplashDamageImpactPositions\nmodelBox->boneIndex != "
			                           "Instance.spineBone");
	}
	// The two fixed boxes of a full skeleton; a smaller list (or boxes
	// without a pose) gives the one centre of the instance's axis box.
	COrientedBoundingBox3D first, second;
	// More than kSplashBoxSecond boxes means both indices exist. If either box cannot be posed,
	// the single fallback point is used.
	if (m_BoneBoxes.GetSize() > uint32_t(kSplashBoxSecond) &&
	    GetWorldBox(*instance, m_BoneBoxes[kSplashBoxFirst], first) &&
	    GetWorldBox(*instance, m_BoneBoxes[kSplashBoxSecond], second))
	{
		positions[0] = World(first.Center, offset);
		positions[1] = World(second.Center, offset);
		*count = 2;
		return;
	}
	positions[0] = World(Centre(instance->axisMin, instance->axisMax), offset);
	*count = 1;
}

// Tests the line against the record's own sphere when it has a positive radius, otherwise against
// the computed bounding sphere, and keeps the nearest crossing within the segment.
int CObjectGrannyFile::LineSphereTest(col::EGridLineMode, const TRecord* record, const base::CWorldCoordinate& from,
                                      const base::CWorldCoordinate& to, col::IContact* contact, col::CCollisionList*)
{
	if (!contact || !record)
		return 0;
	contact->m_uSubTag = kMaterialGranny;
	// Working relative to the start point cut to whole units keeps the float values small.
	const base::SVector3D origin(float(std::trunc(from.GetXDouble())), float(std::trunc(from.GetYDouble())),
	                             float(std::trunc(from.GetZDouble())));
	Mgc::Sphere sphere;
	if (record->SphereRadius > 0.0f)
	{
		sphere.Center = Mgc::Vector3(record->SphereCenter.x - origin.x, record->SphereCenter.y - origin.y,
		                             record->SphereCenter.z - origin.z);
		sphere.Radius = record->SphereRadius;
	}
	else
		GetBoundingSphere(record, sphere, origin);
	const Mgc::Vector3 start(float(from.GetXDouble() - origin.x), float(from.GetYDouble() - origin.y),
	                         float(from.GetZDouble() - origin.z));
	const Mgc::Vector3 d(float(to.GetXDouble() - from.GetXDouble()), float(to.GetYDouble() - from.GetYDouble()),
	                     float(to.GetZDouble() - from.GetZDouble()));
	const Mgc::Vector3 m(start.x - sphere.Center.x, start.y - sphere.Center.y, start.z - sphere.Center.z);
	// The half-b form of the quadratic |m + d t|^2 = r^2. Example: for a start at (-2,0,0) from
	// the centre, d = (4,0,0) and r = 1, a is 16, b is -8 and c is 3. The discriminant is 16, the
	// roots are 0.25 and 0.75, and the points are at x -1 and x 1.
	const float a = Dot(d, d), b = Dot(m, d), c = Dot(m, m) - sphere.Radius * sphere.Radius;
	const float discriminant = b * b - a * c;
	// A zero-length line or a negative discriminant misses.
	if (!(a > 0.0f) || discriminant < 0.0f)
		return 0;
	const float root = std::sqrt(discriminant);
	bool hit = false;
	contact->m_fSquaredDistance = FLT_MAX;
	for (float t : {(-b - root) / a, (-b + root) / a})
	{
		// Crossings before the start or beyond the end point do not count.
		if (!(t >= 0.0f && t <= 1.0f))
			continue;
		hit = true;
		const Mgc::Vector3 p(start.x + d.x * t, start.y + d.y * t, start.z + d.z * t);
		const float distance = std::sqrt(a) * t;
		if (distance >= contact->m_fSquaredDistance)
			continue;
		contact->m_fSquaredDistance = distance;
		contact->m_Position = World(p, origin);
		base::SVector3D normal(p.x - sphere.Center.x, p.y - sphere.Center.y, p.z - sphere.Center.z);
		const float length = std::sqrt(normal.x * normal.x + normal.y * normal.y + normal.z * normal.z);
		// A point at the very centre keeps its unnormalised, near-zero normal.
		if (length >= 0.000001f)
			normal = base::SVector3D(normal.x / length, normal.y / length, normal.z / length);
		contact->m_vNormal = normal;
	}
	return hit ? 1 : 0;
}

// Poses each bone box and clips the segment against it. For every box hit, it keeps whichever
// entry or exit point lies nearest the segment start across all boxes, together with that bone's
// index and name.
int CObjectGrannyFile::LineBoundingBoxTest(col::EGridLineMode, const TRecord* record,
                                           const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
                                           col::IContact* contact, col::CCollisionList*)
{
	if (!contact || !record)
		return 0;
	SGrannyInstance* instance = Instance(record->InstanceID);
	if (!instance)
		return 0;
	const base::SVector3D offset = CurrentSceneOffset();
	contact->m_iHitCount = 0;
	contact->m_fSquaredDistance = FLT_MAX;
	Mgc::Segment3 segment;
	// The segment starts at from, moved by the scene offset, and spans to to; contact positions
	// are moved back with the same offset.
	segment.Origin = Mgc::Vector3(float(from.GetXDouble() - offset.x), float(from.GetYDouble() - offset.y),
	                              float(from.GetZDouble() - offset.z));
	segment.Direction = Mgc::Vector3(float(to.GetXDouble() - from.GetXDouble()),
	                                 float(to.GetYDouble() - from.GetYDouble()),
	                                 float(to.GetZDouble() - from.GetZDouble()));
	for (const SGrannyBoneBox& box : m_BoneBoxes)
	{
		COrientedBoundingBox3D world;
		float enter = 0.0f, leave = 0.0f;
		if (!GetWorldBox(*instance, box, world) || !SegmentBox(segment, world, enter, leave))
			continue;
		// Stops once kGrannyMaxBoneHits boxes have been hit; boxes after that are not examined.
		if (contact->m_iHitCount >= kGrannyMaxBoneHits)
			break;
		++contact->m_iHitCount;
		for (float t : {enter, leave})
		{
			const Mgc::Vector3 p(segment.Origin.x + segment.Direction.x * t, segment.Origin.y + segment.Direction.y * t,
			                     segment.Origin.z + segment.Direction.z * t);
			const Mgc::Vector3 run(p.x - segment.Origin.x, p.y - segment.Origin.y, p.z - segment.Origin.z);
			// Squared distance from the segment start decides which point wins; a start inside a
			// box gives enter 0 and distance 0.
			const float d = Dot(run, run);
			if (d >= contact->m_fSquaredDistance)
				continue;
			contact->m_fSquaredDistance = d;
			contact->m_Position = World(p, offset);
			contact->m_iPart = box.boneIndex;
			contact->m_iHitKind = kGrannyHitKindBone;
			std::snprintf(contact->m_szBoneName, sizeof contact->m_szBoneName, "%s", box.boneName);
		}
	}
	return contact->m_iHitCount ? 1 : 0;
}

// Draws only when the config's collision debug mask has bit 4 set. Flag 0x1 draws the bounding
// sphere, 0x20 the splash points unless record flag 0x2 is set, and 0x8 every bone box that can be
// posed.
void CObjectGrannyFile::RenderDebug(const TRecord* record, int flags, const base::CString&)
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	IBrell3D* scene = IBrell3D::m_pSingleton;
	if (!record || !config || !scene || !(config->CollisionDebugMask & 4u))
		return;
	SGrannyInstance* instance = Instance(record->InstanceID);
	if (!instance)
		return;
	const base::SVector3D offset = CurrentSceneOffset();
	if (flags & 0x1)
	{
		Mgc::Sphere sphere;
		if (record->SphereRadius > 0.0f)
		{
			sphere.Center = Mgc::Vector3(record->SphereCenter.x, record->SphereCenter.y, record->SphereCenter.z);
			sphere.Radius = record->SphereRadius;
		}
		else
			GetBoundingSphere(record, sphere, offset);
		scene->RenderSphere(sphere, kBoundSphereSegments, 0xFFFFFFFF, -1);
	}
	if ((flags & 0x20) && !(record->flags & 0x2))
	{
		base::CWorldCoordinate positions[kMaxHitMarkers];
		int count = 0;
		GetSplashDamageImpactPositions(record, base::CWorldCoordinate{}, positions, &count);
		for (int i = 0; i < count; ++i)
			scene->MarkWorldPoint(positions[i], 0.1f, 0xFFFF00FF, -1);
	}
	if (flags & 0x8)
		for (const SGrannyBoneBox& box : m_BoneBoxes)
		{
			COrientedBoundingBox3D world;
			if (GetWorldBox(*instance, box, world))
				scene->RenderOBB(world, 0xFF0000FF, -1);
		}
}
