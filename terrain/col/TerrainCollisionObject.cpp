#include "terrain/col/TerrainCollisionObject.h"

#include "base/GridLine.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/Contact.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModules.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace col {

namespace {

// A line's coordinates (16 fraction bits) must stay below this for the cell
// walk, which shifts them 16 bits further up.
constexpr int64_t kMaxWalkCoordinate = int64_t(1) << 47;
constexpr int32_t kWaterUnitsPerCell = 256;  // getWaterHeightAt takes 1/256 units

bool Walkable(const base::CWorldCoordinate& p)
{
	return std::llabs(p.x) < kMaxWalkCoordinate && std::llabs(p.y) < kMaxWalkCoordinate &&
	       std::llabs(p.z) < kMaxWalkCoordinate;
}

// Both ends can be walked, and the walk between them is not too long.
bool Walkable(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to)
{
	return Walkable(from) && Walkable(to) &&
	       ((std::llabs(to.x - from.x) + std::llabs(to.z - from.z)) >> base::kWorldFractionBits) <= kMaxLineWalkUnits;
}

// v * 2^n for the cell walk, whose cells are the upper 32 bits.
int64_t Shifted(int64_t v, int n) { return int64_t(uint64_t(v) << n); }

uint32_t Sample(int64_t v) { return v < 0 ? 0u : v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v); }

// The corner values of the cells of one walk. A step to a neighbouring cell
// shares two corners with the cell before; those are not read again.
class CCorners
{
public:
	template <class FRead>
	void Get(int64_t x, int64_t z, int64_t step, FRead read, float (&out)[4])
	{
		const int64_t cx[4] = {x, x + step, x, x + step}, cz[4] = {z, z, z + step, z + step};
		float values[4];
		for (int i = 0; i < 4; ++i) {
			int found = -1;
			for (int j = 0; m_bValid && j < 4 && found < 0; ++j)
				if (m_aX[j] == cx[i] && m_aZ[j] == cz[i])
					found = j;
			values[i] = found >= 0 ? m_aValues[found] : read(cx[i], cz[i]);
		}
		for (int i = 0; i < 4; ++i) {
			m_aX[i] = cx[i];
			m_aZ[i] = cz[i];
			out[i] = m_aValues[i] = values[i];
		}
		m_bValid = true;
	}

private:
	int64_t m_aX[4] = {};
	int64_t m_aZ[4] = {};
	float m_aValues[4] = {};
	bool m_bValid = false;
};

// Whether the segment may meet a surface whose corner heights are h over the
// footprint [x0, x1] x [z0, z1] (relative coordinates): the surface lies
// between its lowest and highest corner, so a segment that passes wholly
// above or below that band over the footprint, or not over it at all, meets
// none of its triangles. With a margin, so that it never rules out a hit.
bool MayMeet(const Mgc::Segment3& s, float x0, float x1, float z0, float z1, const float (&h)[4], float originY)
{
	constexpr float kMargin = 1e-3f;
	float t0 = 0.0f, t1 = 1.0f;
	auto slab = [&t0, &t1](float o, float d, float a, float b) {
		if (std::fabs(d) < 1e-20f)
			return o >= a && o <= b;
		float u = (a - o) / d, v = (b - o) / d;
		if (u > v)
			std::swap(u, v);
		t0 = std::max(t0, u);
		t1 = std::min(t1, v);
		return t0 <= t1;
	};
	if (!slab(s.Origin.x, s.Direction.x, x0 - kMargin, x1 + kMargin) ||
	    !slab(s.Origin.z, s.Direction.z, z0 - kMargin, z1 + kMargin))
		return false;
	const float ya = s.Origin.y + s.Direction.y * t0, yb = s.Origin.y + s.Direction.y * t1;
	const float low = std::min(std::min(h[0], h[1]), std::min(h[2], h[3])) - originY;
	const float high = std::max(std::max(h[0], h[1]), std::max(h[2], h[3])) - originY;
	return !(std::min(ya, yb) > high + kMargin || std::max(ya, yb) < low - kMargin);
}

// The float geometry of a line test: the whole parts of the start as the
// origin, the segment relative to it, and the cell walk over cells of
// 2^level units.
struct SLineGeometry
{
	SLineGeometry(const base::CWorldCoordinate& from, const base::CWorldCoordinate& to, int level)
	{
		base::CWorldCoordinate whole;
		whole.x = (from.x >> base::kWorldFractionBits) << base::kWorldFractionBits;
		whole.y = (from.y >> base::kWorldFractionBits) << base::kWorldFractionBits;
		whole.z = (from.z >> base::kWorldFractionBits) << base::kWorldFractionBits;
		origin = whole.GetFloatVector();
		from.GetRelativePosition(whole, segment.Origin);
		to.GetRelativePosition(from, segment.Direction);
		const int shift = 16 - level;
		walk.Init(Shifted(from.x, shift), Shifted(from.z, shift), Shifted(to.x, shift), Shifted(to.z, shift));
	}
	Mgc::Vector3 origin;
	Mgc::Segment3 segment;
	CGridLine walk;
};

}  // namespace

tem::ITerrainModifier* OpenTerrain()
{
	tem::ITerrainModifier* terrain = tem::TerrainService();
	return terrain && terrain->isOpen() ? terrain : nullptr;
}

CTerrainCollisionObject::CTerrainCollisionObject(gdb::PropertyId sgpId, int32_t creationParameter)
    : CCollisionObject(sgpId, creationParameter)
{
	m_eCollisionType = COLLISION_TYPE_TERRAIN;
	m_Position = base::CWorldCoordinate{};
	m_uTypeTag = kTagTerrain;
}

void CTerrainCollisionObject::OnImpact(SImpact& impact)
{
	CCollisionObject::OnImpact(impact);
	if (impact.m_eType == SImpact::IMPACT_PHYSIC)
		return;
	if (impact.m_pContact && impact.m_pContact->m_eMaterial == MATERIAL_WATER)
		impact.m_fEnergy *= 0.5f;
	else
		impact.m_fEnergy = 0.0f;
}

void CTerrainCollisionObject::CreateContact(IContact** contact)
{
	if (!contact)
		return;
	*contact = new IContact();
	if (!*contact)
		return;
	(*contact)->m_uTag = IContact::kTagTerrain;
	(*contact)->m_uSubTag = IContact::kTagBlanks;
	(*contact)->m_iPart = 0;
}

int CTerrainCollisionObject::LineSphereTest(EGridLineMode, const base::CWorldCoordinate&,
                                            const base::CWorldCoordinate&, base::CWorldCoordinate&, IContact**,
                                            CCollisionList*)
{
	return -1;
}

col::EMaterialType CTerrainCollisionObject::GetMaterialTypeAt(const base::CWorldCoordinate& position)
{
	tem::ITerrainModifier* terrain = OpenTerrain();
	return terrain ? terrain->GetMaterialTypeAt(position) : MATERIAL_STONE;
}

void CTerrainCollisionObject::TestIntersection(const base::SVector3D& origin, const Mgc::Segment3& segment,
                                               const Mgc::Triangle3& triangle, IContact& contact)
{
	Mgc::Vector3 point;
	if (!Mgc::FindIntersection(segment, triangle, point))
		return;
	const float d2 = (point - segment.Origin).SquaredLength();
	if (!(d2 < contact.m_fSquaredDistance))
		return;
	contact.m_fSquaredDistance = d2;
	contact.m_Position.FromPositionAndOffset(point, origin);
	Mgc::Vector3 normal = triangle.Edge1.Cross(triangle.Edge0);
	normal.Unitize(1e-6f);
	if (normal.SquaredLength() == 0.0f)
		normal = triangle.Edge1.Cross(triangle.Edge0);  // too short to normalise: kept as it is
	contact.m_vNormal = normal;
	contact.m_eMaterial = GetMaterialTypeAt(contact.m_Position);
}

void CTerrainCollisionObject::TestCell(const base::SVector3D& origin, const Mgc::Segment3& segment, int64_t x,
                                       int64_t z, int64_t step, const float (&h)[4], IContact& contact)
{
	// Corner coordinates relative to the whole-unit origin, small and exact.
	const float x0 = float(double(x) - double(origin.x)), x1 = float(double(x + step) - double(origin.x));
	const float z0 = float(double(z) - double(origin.z)), z1 = float(double(z + step) - double(origin.z));
	if (!MayMeet(segment, x0, x1, z0, z1, h, origin.y))
		return;
	const Mgc::Vector3 p00(x0, h[0] - origin.y, z0), p10(x1, h[1] - origin.y, z0);
	const Mgc::Vector3 p01(x0, h[2] - origin.y, z1), p11(x1, h[3] - origin.y, z1);
	TestIntersection(origin, segment, Mgc::Triangle3{p00, p10 - p00, p11 - p00}, contact);
	TestIntersection(origin, segment, Mgc::Triangle3{p00, p11 - p00, p01 - p00}, contact);
}

int CTerrainCollisionObject::LinePolygonTest(EGridLineMode, const base::CWorldCoordinate& from,
                                             const base::CWorldCoordinate& to, IContact** contact,
                                             CCollisionList* list)
{
	// An exhausted pool leaves no contact: the test runs in a local one, and
	// the caller learns of a hit without a contact.
	IContact local;
	IContact& target = contact && *contact ? **contact : local;
	target.m_fSquaredDistance = FLT_MAX;
	tem::ITerrainModifier* terrain = OpenTerrain();
	if (!terrain || !Walkable(from, to))
		return 0;

	SLineGeometry line(from, to, 0);
	const Mgc::Vector3& origin = line.origin;
	const Mgc::Segment3& segment = line.segment;
	CGridLine& walk = line.walk;
	CCorners waterCorners, terrainCorners;
	const auto water = [terrain](int64_t x, int64_t z) {
		return terrain->getWaterHeightAt(Sample(x * kWaterUnitsPerCell), Sample(z * kWaterUnitsPerCell));
	};
	const auto ground = [terrain](int64_t x, int64_t z) { return terrain->getGridTerrainHeightAt(Sample(x), Sample(z), 0); };
	do {
		int32_t cx, cz;
		walk.GetCell(cx, cz);
		if (cx < 0 || cz < 0)
			continue;  // no terrain there
		// Water first: with a list every water hit is a contact of its own.
		IContact localWater;
		IContact* fresh = nullptr;
		if (list)
			CreateContact(&fresh);
		IContact& waterContact = list ? (fresh ? *fresh : localWater) : target;
		float w[4];
		waterCorners.Get(cx, cz, 1, water, w);
		TestCell(origin, segment, cx, cz, 1, w, waterContact);
		if (waterContact.m_fSquaredDistance < FLT_MAX) {
			waterContact.m_eMaterial = MATERIAL_WATER;
			if (list && fresh) {
				list->Add(fresh);
				fresh = nullptr;
			}
		}
		delete fresh;

		float t[4];
		terrainCorners.Get(cx, cz, 1, ground, t);
		TestCell(origin, segment, cx, cz, 1, t, target);
		if (target.m_fSquaredDistance < FLT_MAX)
			return 1;
	} while (walk.Next());
	return 0;
}

int CTerrainCollisionObject::LinePolygonTestLevel(const base::CWorldCoordinate& from,
                                                  const base::CWorldCoordinate& to, IContact* contact, int level)
{
	IContact local;
	IContact& target = contact ? *contact : local;
	target.m_fSquaredDistance = FLT_MAX;
	tem::ITerrainModifier* terrain = OpenTerrain();
	if (!terrain || !Walkable(from, to))
		return 0;
	if (level < 0)
		level = 0;
	if (level > int(tem::kCacheMaxLevel))
		level = int(tem::kCacheMaxLevel);
	const int64_t step = int64_t(1) << level;

	SLineGeometry line(from, to, level);
	const Mgc::Vector3& origin = line.origin;
	const Mgc::Segment3& segment = line.segment;
	CGridLine& walk = line.walk;
	CCorners corners;
	const auto ground = [terrain, level](int64_t x, int64_t z) {
		return terrain->getGridTerrainHeightAt(Sample(x), Sample(z), level);
	};
	do {
		int32_t cx, cz;
		walk.GetCell(cx, cz);
		if (cx < 0 || cz < 0)
			continue;
		const int64_t x = int64_t(cx) * step, z = int64_t(cz) * step;
		float t[4];
		corners.Get(x, z, step, ground, t);
		TestCell(origin, segment, x, z, step, t, target);
		if (target.m_fSquaredDistance < FLT_MAX)
			return 1;
	} while (walk.Next());
	return 0;
}

void CTerrainCollisionObject::AddToCollisionMesh(CCollisionMesh* mesh, const IContact*,
                                                 const base::CWorldCoordinate& centre, float radius,
                                                 const base::SVector3D& sceneOffset, ECollisionMeshLOD)
{
	if (!mesh)
		return;
	mesh->BeginSequence();
	tem::ITerrainModifier* terrain = OpenTerrain();
	const double cx = centre.GetXDouble(), cz = centre.GetZDouble(), r = radius;
	const double limit = double(INT32_MAX);
	if (terrain && r >= 0.0 && std::fabs(cx) + r + 1.0 < limit && std::fabs(cz) + r + 1.0 < limit) {
		const int64_t x0 = int64_t(std::trunc(cx - r)), x1 = int64_t(std::trunc(cx + r + 1.0));
		const int64_t z0 = int64_t(std::trunc(cz - r)), z1 = int64_t(std::trunc(cz + r + 1.0));
		const int64_t w = x1 - x0, h = z1 - z0;
		// Each triangle takes its primitive word and three indices, and a
		// sequence's 16-bit indices reach kMaxSequenceVertices vertices.
		const int64_t words = 2 * kTriangleWords * w * h;
		if (w > 0 && h > 0 && words <= mesh->GetRemainingIndexDataCount() &&
		    (w + 1) * (h + 1) <= kMaxSequenceVertices) {
			for (int64_t z = z0; z <= z1; ++z)
				for (int64_t x = x0; x <= x1; ++x)
					mesh->AddVertex(float(double(x) - sceneOffset.x),
					                terrain->getGridTerrainHeightAt(Sample(x), Sample(z), 0) - sceneOffset.y,
					                float(double(z) - sceneOffset.z));
			for (int64_t row = 0; row < h; ++row) {
				for (int64_t col = 0; col < w; ++col) {
					const int i = int(row * (w + 1) + col), stride = int(w);
					mesh->AddTriangle(i, i + stride + 2, i + 1, COLLISION_TYPE_TERRAIN);
					mesh->AddTriangle(i, i + stride + 1, i + stride + 2, COLLISION_TYPE_TERRAIN);
				}
			}
		}
	}
	mesh->EndSequence(nullptr, MATERIAL_NONE);
}

}  // namespace col
