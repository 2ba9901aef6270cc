#include "terrain/col/TerrainCollisionObject.h"

#include "base/GridLine.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/Contact.h"
#include "terrain/tem/TerrainCache.h"
#include "terrain/tem/TerrainModifier.h"
#include "terrain/tem/TerrainModules.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>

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

// v * 2^n for the cell walk, whose cells are the upper 32 bits.
int64_t Shifted(int64_t v, int n) { return int64_t(uint64_t(v) << n); }

uint32_t Sample(int64_t v) { return v < 0 ? 0u : v > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(v); }

// The whole parts of p, as the origin of a test's float geometry.
base::CWorldCoordinate WholeParts(const base::CWorldCoordinate& p)
{
	base::CWorldCoordinate o;
	o.x = (p.x >> base::kWorldFractionBits) << base::kWorldFractionBits;
	o.y = (p.y >> base::kWorldFractionBits) << base::kWorldFractionBits;
	o.z = (p.z >> base::kWorldFractionBits) << base::kWorldFractionBits;
	return o;
}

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
	if (!terrain || !Walkable(from) || !Walkable(to))
		return 0;

	const base::CWorldCoordinate whole = WholeParts(from);
	const Mgc::Vector3 origin = whole.GetFloatVector();
	Mgc::Segment3 segment;
	from.GetRelativePosition(whole, segment.Origin);
	to.GetRelativePosition(from, segment.Direction);

	CGridLine walk;
	walk.Init(Shifted(from.x, 16), Shifted(from.z, 16), Shifted(to.x, 16), Shifted(to.z, 16));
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
		IContact& water = list ? (fresh ? *fresh : localWater) : target;
		const float w[4] = {
		    terrain->getWaterHeightAt(Sample(int64_t(cx) * kWaterUnitsPerCell), Sample(int64_t(cz) * kWaterUnitsPerCell)),
		    terrain->getWaterHeightAt(Sample(int64_t(cx + 1) * kWaterUnitsPerCell),
		                              Sample(int64_t(cz) * kWaterUnitsPerCell)),
		    terrain->getWaterHeightAt(Sample(int64_t(cx) * kWaterUnitsPerCell),
		                              Sample(int64_t(cz + 1) * kWaterUnitsPerCell)),
		    terrain->getWaterHeightAt(Sample(int64_t(cx + 1) * kWaterUnitsPerCell),
		                              Sample(int64_t(cz + 1) * kWaterUnitsPerCell)),
		};
		TestCell(origin, segment, cx, cz, 1, w, water);
		if (water.m_fSquaredDistance < FLT_MAX) {
			water.m_eMaterial = MATERIAL_WATER;
			if (list && fresh) {
				list->Add(fresh);
				fresh = nullptr;
			}
		}
		delete fresh;

		const float t[4] = {
		    terrain->getGridTerrainHeightAt(Sample(cx), Sample(cz), 0),
		    terrain->getGridTerrainHeightAt(Sample(int64_t(cx) + 1), Sample(cz), 0),
		    terrain->getGridTerrainHeightAt(Sample(cx), Sample(int64_t(cz) + 1), 0),
		    terrain->getGridTerrainHeightAt(Sample(int64_t(cx) + 1), Sample(int64_t(cz) + 1), 0),
		};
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
	if (!terrain || !Walkable(from) || !Walkable(to))
		return 0;
	if (level < 0)
		level = 0;
	if (level > int(tem::kCacheMaxLevel))
		level = int(tem::kCacheMaxLevel);
	const int64_t step = int64_t(1) << level;

	const base::CWorldCoordinate whole = WholeParts(from);
	const Mgc::Vector3 origin = whole.GetFloatVector();
	Mgc::Segment3 segment;
	from.GetRelativePosition(whole, segment.Origin);
	to.GetRelativePosition(from, segment.Direction);

	CGridLine walk;
	const int shift = 16 - level;
	walk.Init(Shifted(from.x, shift), Shifted(from.z, shift), Shifted(to.x, shift), Shifted(to.z, shift));
	do {
		int32_t cx, cz;
		walk.GetCell(cx, cz);
		if (cx < 0 || cz < 0)
			continue;
		const int64_t x = int64_t(cx) * step, z = int64_t(cz) * step;
		const float t[4] = {
		    terrain->getGridTerrainHeightAt(Sample(x), Sample(z), level),
		    terrain->getGridTerrainHeightAt(Sample(x + step), Sample(z), level),
		    terrain->getGridTerrainHeightAt(Sample(x), Sample(z + step), level),
		    terrain->getGridTerrainHeightAt(Sample(x + step), Sample(z + step), level),
		};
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
