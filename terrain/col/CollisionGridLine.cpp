// The collision grid's line query: the cells a line crosses, in crossing
// order; in each the terrain first, then the objects whose spheres the line
// meets.
#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/Ray.h"
#include "engine/gdb/GameRecords.h"
#include "terrain/col/CollisionGrid.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"
#include "terrain/col/SceneObject.h"
#include "terrain/col/TerrainCollisionObject.h"

#include <cfloat>
#include <cstdlib>

using col::ICollisionObject;
using col::IContact;

namespace {

// Coordinates (16 fraction bits) from here on have cells beyond 32 bits in
// the walk, which shifts them 12 bits up.
constexpr int64_t kMaxLineCoordinate = int64_t(1) << 51;
// The walker takes the coordinates shifted this many bits up. Values below kMaxLineCoordinate
// (2^51) stay below 2^63 after the shift, so they stay inside int64_t.
constexpr int kWalkShift = 12;
// One cell's side in fixed point: 16 units shifted up by the world fraction bits, so with 16
// fraction bits it is 16 * 65536 = 1048576.
constexpr int64_t kCellFixed = int64_t(col::kGridCellSize) << base::kWorldFractionBits;

// Shifts through uint64_t so the shift itself is well defined. Callers first reject negative
// values and values from 2^51 up, so the result is a non-negative int64_t.
int64_t Shifted(int64_t v) { return int64_t(uint64_t(v) << kWalkShift); }

// Linear scan of the ignore list. A null list or a count of zero or less ignores nothing.
bool IsIgnoredOnLine(gdb::PropertyId id, int count, const long* ids)
{
	for (int i = 0; ids && i < count; ++i)
		if (ids[i] == id)
			return true;
	return false;
}

// A debug value from the game config: 0 (also when there is no config) tests every object; any
// other value limits the line tests to the object with that scene id.
int32_t CollisionWatch()
{
	const auto* config = static_cast<const gdb::T_CONFIG*>(base::blGlobal.pConfig);
	return config ? config->CollisionWatch : 0;
}

// Squared length of the difference vector between the two world coordinates, in world units.
float SquaredDistance(const base::CWorldCoordinate& a, const base::CWorldCoordinate& b)
{
	Mgc::Vector3 d;
	a.GetRelativePosition(b, d);
	return d.SquaredLength();
}

}  // namespace

// Public entry point. While another query runs, the call is reported and returns 0. Otherwise the
// scope keeps any object removed during the query alive until the query ends.
int CCollisionGrid::GridLine(col::CCollisionList& list, const base::CWorldCoordinate& from,
                             const base::CWorldCoordinate& to, col::EGridLineMode mode, col::ECollisionLOD lod,
                             col::EStopCondition stop, int ignoreCount, const long* ignoreIds, unsigned char flagMask,
                             unsigned long excludedMaterials, unsigned long uncountedMaterials)
{
	if (Refused("GridLine"))
		return 0;
	CQueryScope scope(*this);
	return GridLineQuery(list, from, to, mode, lod, stop, ignoreCount, ignoreIds, flagMask, excludedMaterials,
	                     uncountedMaterials);
}

int CCollisionGrid::GridLineQuery(col::CCollisionList& list, const base::CWorldCoordinate& from,
                                  const base::CWorldCoordinate& to, col::EGridLineMode mode, col::ECollisionLOD lod,
                                  col::EStopCondition stop, int ignoreCount, const long* ignoreIds,
                                  unsigned char flagMask, unsigned long excludedMaterials,
                                  unsigned long uncountedMaterials)
{
	// A negative x or z at either end is reported and gives no hit.
	const bool badFrom = from.x < 0 || from.z < 0, badTo = to.x < 0 || to.z < 0;
	base::BrellAssert(badFrom, "CCollisionGrid::GridLine() Grid line test from invalid World Position %f %f %f!",
	                  from.GetXDouble(), from.GetYDouble(), from.GetZDouble());
	base::BrellAssert(badTo, "CCollisionGrid::GridLine() Grid line test to invalid World Position %f %f %f!",
	                  to.GetXDouble(), to.GetYDouble(), to.GetZDouble());
	if (badFrom || badTo)
		return 0;
	// Beyond the cells the walk can count nothing is filed.
	if (from.x >= kMaxLineCoordinate || from.z >= kMaxLineCoordinate || to.x >= kMaxLineCoordinate ||
	    to.z >= kMaxLineCoordinate || std::llabs(from.y) >= kMaxLineCoordinate ||
	    std::llabs(to.y) >= kMaxLineCoordinate)
		return 0;
	// Manhattan length in whole units across x and z. For example, from (0, 0) to (100, 50) units
	// gives 150, which is compared with kMaxLineWalkUnits.
	const int64_t walked = (std::llabs(to.x - from.x) + std::llabs(to.z - from.z)) >> base::kWorldFractionBits;
	if (walked > col::kMaxLineWalkUnits) {
		base::BrellAssert(1, "CCollisionGrid::GridLine() line of %lld units refused: longer than %lld.",
		                  static_cast<long long>(walked), static_cast<long long>(col::kMaxLineWalkUnits));
		return 0;
	}

	list.SetLineStart(from);
	// The ray keeps the line's unclipped start, direction and squared length for the sphere tests
	// of every cell. A zero-length line gives length2 0, so only the terrain is tested.
	SGridLineRayInfo ray;
	ray.origin = from.GetFloatVector();
	Mgc::Vector3 d;
	to.GetRelativePosition(from, d);
	ray.length2 = d.SquaredLength();
	d.Unitize();
	ray.direction = d;
	ray.hitCount = 0;
	ray.farthestCountedHit2 = 0.0f;
	ray.uncountedMaterials = uncountedMaterials;
	// Starts at FLT_MAX so that the first terrain hit is always nearer.
	ray.terrainHit2 = FLT_MAX;
	ray.terrainHit = false;

	// The walker yields cells in crossing order. The do-while loop tests the first cell even when
	// both ends lie in the same cell.
	m_Walker.Init(Shifted(from.x), Shifted(from.z), Shifted(to.x), Shifted(to.z));
	do {
		int32_t cx, cz;
		m_Walker.GetCell(cx, cz);
		base::CWorldCoordinate corner;
		// The cell's corner in fixed point: cell 3 gives 3 * kCellFixed, that is, 48 units.
		corner.x = int64_t(cx) * kCellFixed;
		corner.y = 0;
		corner.z = int64_t(cz) * kCellFixed;
		// A true result from a cell means the stop condition has been met, so the walk ends with a
		// hit.
		if (TestForOneQuad(list, from, to, corner, mode, lod, stop, ignoreCount, ignoreIds, flagMask,
		                   excludedMaterials, ray))
			return 1;
	} while (m_Walker.Next());
	// The walk ran to the end, so the result is whatever the list gathered.
	return list.GetNumOf() > 0 ? 1 : 0;
}

bool CCollisionGrid::TestForOneQuad(col::CCollisionList& list, const base::CWorldCoordinate& from,
                                    const base::CWorldCoordinate& to, const base::CWorldCoordinate& corner,
                                    col::EGridLineMode mode, col::ECollisionLOD lod, col::EStopCondition stop,
                                    int ignoreCount, const long* ignoreIds, unsigned char flagMask,
                                    unsigned long excludedMaterials, SGridLineRayInfo& ray)
{
	// Clips copies of the ends to the cell's rectangle, which includes its last fixed-point
	// coordinate (corner + kCellFixed - 1). If clipping leaves nothing in the cell, the cell is
	// skipped and the walk goes on.
	base::CWorldCoordinate a = from, b = to;
	const base::SRectInt64 cell = {corner.x, corner.z, corner.x + kCellFixed - 1, corner.z + kCellFixed - 1};
	if (!base::CBrell3DMath::ClipLineInt64(a.x, a.y, a.z, b.x, b.y, b.z, &cell))
		return false;
	return BuildCollisionList_DefaultMode(list, a, b, corner, mode, lod, stop, from, ignoreCount, ignoreIds, flagMask,
	                                      excludedMaterials, ray);
}

// Sorts by ascending t2. The strict comparison leaves candidates with equal distances in chain
// order.
void CCollisionGrid::SortCandidates()
{
	// Insertion sort: stable, in place, and the candidates of one cell are few.
	SCandidate* c = m_Candidates.GetData();
	const int32_t n = m_Candidates.GetSize();
	for (int32_t i = 1; i < n; ++i) {
		const SCandidate key = c[i];
		int32_t j = i - 1;
		while (j >= 0 && OOIDepthSortCompare(&c[j].t2, &key.t2) > 0) {
			c[j + 1] = c[j];
			--j;
		}
		c[j + 1] = key;
	}
}

// Returns true when the whole line query must end. The terrain and the objects are tested on the
// clipped piece only, while distances are taken from the line's true start.
bool CCollisionGrid::BuildCollisionList_DefaultMode(col::CCollisionList& list, const base::CWorldCoordinate& clippedFrom,
                                                    const base::CWorldCoordinate& clippedTo,
                                                    const base::CWorldCoordinate&, col::EGridLineMode mode,
                                                    col::ECollisionLOD lod, col::EStopCondition stop,
                                                    const base::CWorldCoordinate& from, int ignoreCount,
                                                    const long* ignoreIds, unsigned char flagMask,
                                                    unsigned long excludedMaterials, SGridLineRayInfo& ray)
{
	// The terrain first.
	if (!(flagMask & col::kGridFlagNoTerrain) && m_pTerrain) {
		IContact* contact = nullptr;
		const int result = m_pTerrain->LineCollisionTest(mode, lod, clippedFrom, clippedTo, &contact, &list);
		if (result != 0 && contact) {
			// Contacts carry the unclipped start, so their distances are measured along the whole
			// line and not within the cell.
			contact->m_StartPosition = from;
			list.Add(contact);
			if (stop == col::STOP_FIRST_HIT)
				return true;
			// Keeps the nearest terrain hit. With stop >= 1, candidates beyond it end the query.
			ray.terrainHit = true;
			const float d2 = SquaredDistance(contact->m_Position, from);
			if (d2 < ray.terrainHit2)
				ray.terrainHit2 = d2;
		} else if (result != 0) {
			// A result and a contact that disagree are reported, and a contact returned without a
			// hit is deleted.
			base::BrellAssert(1, "Collision detected, but no contact created");
		} else if (contact) {
			base::BrellAssert(1, "No Collision detected, but contact created");
			delete contact;
		}
	}

	// The objects of the cell that holds the middle of the clipped line.
	const col::SGridPosition cell = {
	    int32_t(((clippedFrom.x + clippedTo.x) / 2) >> (base::kWorldFractionBits + 4)),
	    int32_t(((clippedFrom.z + clippedTo.z) / 2) >> (base::kWorldFractionBits + 4)),
	};
	// The clipped piece lies inside one cell, so its midpoint lies there too. Shifting by the
	// fraction bits plus 4 divides by 16 units: x of 40 and 44 units gives a midpoint of 42 and
	// cell 2.
	const CGridChain& chain = GetGridChain(cell);
	m_Candidates.SetSize(0);
	if (ray.length2 > 0.0f) {
		base::CRay line;
		line.SetOrigin(ray.origin);
		line.SetDirection(ray.direction);
		for (int32_t i = 0; i < chain.GetSize(); ++i) {
			const CGridChainElement& element = *chain.ElementAt(i);
			if (element.sphere.IsEmpty())
				continue;
			float t = 0.0f;
			// Keeps a sphere only if the ray meets it no farther than the line's end. The negated
			// comparison also drops a t that is NaN.
			if (!line.Intersects(element.sphere, t) || !(t * t <= ray.length2))
				continue;
			SCandidate& candidate = m_Candidates.Add();
			candidate = {t * t, i, element.pObject};
		}
	}
	// Only a counted stop needs the nearest-first order. Collect-all and first-hit queries test
	// candidates in chain order.
	if (stop >= 1)
		SortCandidates();

	const int32_t watch = CollisionWatch();
	for (int32_t i = 0; i < m_Candidates.GetSize(); ++i) {
		const SCandidate candidate = *m_Candidates.ElementAt(i);
		ICollisionObject* object = candidate.pObject;
		// Objects removed during this query are still linked here until the query ends, but they
		// are no longer tested.
		if (IsPending(object))
			continue;
		// Example: with stop = 2, two counted hits and the farthest at a squared distance of 25, a
		// candidate at t2 = 36 ends the query. A terrain hit ends it the same way.
		if (stop >= 1 && (ray.hitCount >= stop || ray.terrainHit)) {
			if ((ray.terrainHit && candidate.t2 > ray.terrainHit2) ||
			    (ray.hitCount >= stop && candidate.t2 > ray.farthestCountedHit2))
				return true;
		}
		if (watch != 0 && watch != object->m_SGPId)
			continue;
		if (IsIgnoredOnLine(object->m_SGPId, ignoreCount, ignoreIds))
			continue;
		// Skips objects whose scene-object flags share a bit with the low eight bits in flagMask.
		if (const gdb::T_SGP3DOBJECT* data = col::PeekSceneObject(object->m_SGPId);
		    data && (static_cast<uint8_t>(data->flags) & flagMask))
			continue;
		IContact* contact = nullptr;
		const int result = object->LineCollisionTest(mode, lod, clippedFrom, clippedTo, &contact, &list);
		if (result != 0 && contact) {
			// The material number is folded to its low five bits: material 35 maps to bit 3.
			// Excluded materials are dropped before they are counted.
			const unsigned long bit = 1ul << (static_cast<uint32_t>(contact->m_eMaterial) & 31u);
			if (excludedMaterials & bit) {
				delete contact;
				continue;
			}
			// Uncounted materials still go into the list but do not advance the stop count.
			if (stop >= 1 && !(ray.uncountedMaterials & bit)) {
				++ray.hitCount;
				const float d2 = SquaredDistance(contact->m_Position, from);
				if (d2 > ray.farthestCountedHit2)
					ray.farthestCountedHit2 = d2;
			}
			contact->m_StartPosition = from;
			list.Add(contact);
			if (stop == col::STOP_FIRST_HIT)
				return true;
		} else if (result != 0) {
			base::BrellAssert(1, "Collision detected, but no contact created");
		} else if (contact) {
			base::BrellAssert(1, "No Collision detected, but contact created");
			delete contact;
		}
	}
	// Not done yet: the walk goes on to the next cell.
	return false;
}
