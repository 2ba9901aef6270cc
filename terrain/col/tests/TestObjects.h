// Collision objects of the grid's tests, benchmark and fuzz targets: boxes
// standing for buildings ("buil") and soldiers ("sold"), made by a producer
// of the collision factory for the scene objects the test describes.
//
// A box reads its placed 3D object each time it is asked: centre Position,
// half extents Scale. Its sphere, box and polygon tests (12 triangles) fill
// the contact with the entry point, the face normal and the box's material;
// a soldier offers four impact positions up its middle, a building its
// centre. Every impact is recorded.
#pragma once

#include "base/Sphere.h"
#include "base/WorldCoordinate.h"
#include "engine/gdb/GameRecords.h"
#include "platform/mgc/Mgc.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"
#include "terrain/col/SceneObject.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace coltest {

constexpr uint32_t kBuilding = col::MakeTag("buil");
constexpr uint32_t kSoldier = col::MakeTag("sold");

struct SBehaviour
{
	uint32_t tag = kBuilding;
	float covering = 50.0f;
	int32_t material = col::MATERIAL_CONCRETE;
	int positions = 1;  // splash impact positions a building reports
	std::function<void(col::SImpact&)> onImpact;
	// Makes the object instead of a plain box when set.
	std::function<col::ICollisionObject*(gdb::PropertyId, int32_t)> make;
};

struct SImpactRecord
{
	gdb::PropertyId sgpId;
	float energy;
	int type;
};

// What the producer makes, by scene object; the impacts made so far.
inline std::map<gdb::PropertyId, SBehaviour>& Behaviours()
{
	static std::map<gdb::PropertyId, SBehaviour> s_Behaviours;
	return s_Behaviours;
}
inline std::vector<SImpactRecord>& Impacts()
{
	static std::vector<SImpactRecord> s_Impacts;
	return s_Impacts;
}
inline int& LiveObjects()
{
	static int s_Live = 0;
	return s_Live;
}

class CBoxObject : public col::CCollisionObject
{
public:
	CBoxObject(gdb::PropertyId sgpId, int32_t collisionType, const SBehaviour& behaviour)
	    : CCollisionObject(sgpId, 0), m_Behaviour(behaviour)
	{
		m_uTypeTag = behaviour.tag;
		m_eCollisionType = collisionType;
		++LiveObjects();
	}
	~CBoxObject() override { --LiveObjects(); }

	// Centre (world) and half extents of the box now.
	bool Box(base::CWorldCoordinate& centre, Mgc::Vector3& half) const
	{
		const gdb::T_SGP3DOBJECT* record = col::PeekSceneObject(m_SGPId);
		if (!record)
			return false;
		const gdb::T_REAL64_VECTOR3D p = record->Position;
		const gdb::T_VECTOR3D s = record->Scale;
		centre.FromDoubles(p.x, p.y, p.z);
		half = Mgc::Vector3(std::fabs(s.x), std::fabs(s.y), std::fabs(s.z));
		return true;
	}

	bool GetBoundingSphere(base::CSphere& sphere) override
	{
		base::CWorldCoordinate centre;
		Mgc::Vector3 half;
		if (!Box(centre, half))
			return false;
		sphere.m_vCenter = centre.GetFloatVector();
		sphere.m_fRadius = half.Length();
		return true;
	}
	bool GetBoundingSphere(Mgc::Sphere& sphere, const base::SVector3D& offset) override
	{
		base::CWorldCoordinate centre;
		Mgc::Vector3 half;
		if (!Box(centre, half))
			return false;
		sphere.Center = centre.GetRelativePosition(offset);
		sphere.Radius = half.Length();
		return true;
	}
	bool GetOrientedBoundingBox(COrientedBoundingBox3D& box, const base::SVector3D& offset) const override
	{
		base::CWorldCoordinate centre;
		Mgc::Vector3 half;
		if (!Box(centre, half))
			return false;
		box.Center = centre.GetRelativePosition(offset);
		box.Axis[0] = Mgc::Vector3(1, 0, 0);
		box.Axis[1] = Mgc::Vector3(0, 1, 0);
		box.Axis[2] = Mgc::Vector3(0, 0, 1);
		box.Extent[0] = half.x;
		box.Extent[1] = half.y;
		box.Extent[2] = half.z;
		return true;
	}

	int LineSphereTest(col::EGridLineMode, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                   col::IContact** contact, col::CCollisionList*) override
	{
		return Test(0, from, to, contact);
	}
	int LineBoundingBoxTest(col::EGridLineMode, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                        col::IContact** contact, col::CCollisionList*) override
	{
		return Test(1, from, to, contact);
	}
	int LinePolygonTest(col::EGridLineMode, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	                    col::IContact** contact, col::CCollisionList*) override
	{
		return Test(2, from, to, contact);
	}

	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate* positions,
	                                    int& count) override
	{
		base::CWorldCoordinate centre;
		Mgc::Vector3 half;
		if (!Box(centre, half)) {
			count = 0;
			return;
		}
		const int wanted = m_Behaviour.tag == kSoldier ? 4 : m_Behaviour.positions;
		for (int i = 0; i < std::min(wanted, std::min(count, 4)); ++i) {
			positions[i] = centre;
			if (m_Behaviour.tag == kSoldier)
				positions[i] += Mgc::Vector3(0.0f, half.y * (-0.75f + 0.5f * float(i)), 0.0f);
		}
		count = wanted;
	}
	float GetSplashDamageCoveringResistance(const col::SImpact&) override { return m_Behaviour.covering; }
	void OnImpact(col::SImpact& impact) override
	{
		CCollisionObject::OnImpact(impact);
		Impacts().push_back({m_SGPId, impact.m_fEnergy, int(impact.m_eType)});
		if (m_Behaviour.onImpact)
			m_Behaviour.onImpact(impact);
	}
	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D& offset, col::ECollisionMeshLOD) override
	{
		COrientedBoundingBox3D box;
		if (mesh && GetOrientedBoundingBox(box, offset))
			mesh->AddBox3D(box, static_cast<col::EMaterialType>(m_Behaviour.material),
			               static_cast<col::ECollisionObjectType>(m_eCollisionType & 7));
	}
	void CreateContact(col::IContact** contact) override
	{
		if (contact)
			*contact = new col::IContact();
	}

	// The 12 triangles of the box around the origin.
	static void Triangles(const Mgc::Vector3& h, Mgc::Triangle3 (&out)[12])
	{
		const Mgc::Vector3 c[8] = {{-h.x, -h.y, -h.z}, {h.x, -h.y, -h.z}, {-h.x, h.y, -h.z}, {h.x, h.y, -h.z},
		                           {-h.x, -h.y, h.z},  {h.x, -h.y, h.z},  {-h.x, h.y, h.z},  {h.x, h.y, h.z}};
		const int faces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1}, {2, 3, 7, 6}};
		for (int f = 0; f < 6; ++f) {
			const Mgc::Vector3 a = c[faces[f][0]], b = c[faces[f][1]], d = c[faces[f][2]], e = c[faces[f][3]];
			out[2 * f] = {a, b - a, d - a};
			out[2 * f + 1] = {a, d - a, e - a};
		}
	}

	SBehaviour m_Behaviour;

private:
	// Level 0 the sphere, 1 the box, 2 the triangles; 1 and the entry point
	// in the contact (a local one when the pool gave none) on a hit.
	int Test(int level, const base::CWorldCoordinate& from, const base::CWorldCoordinate& to,
	         col::IContact** contact)
	{
		base::CWorldCoordinate centre;
		Mgc::Vector3 half;
		if (!Box(centre, half))
			return 0;
		Mgc::Vector3 a, d;
		from.GetRelativePosition(centre, a);
		to.GetRelativePosition(from, d);
		float t = FLT_MAX;
		Mgc::Vector3 normal(0.0f, 1.0f, 0.0f);
		if (level == 0) {
			const float r = half.Length(), qa = d.Dot(d), qb = 2.0f * a.Dot(d), qc = a.Dot(a) - r * r;
			if (qc <= 0.0f)
				t = 0.0f;
			else if (qa > 0.0f && qb * qb - 4.0f * qa * qc >= 0.0f)
				t = (-qb - std::sqrt(qb * qb - 4.0f * qa * qc)) / (2.0f * qa);
		} else if (level == 1) {
			float t0 = 0.0f, t1 = 1.0f;
			for (int i = 0; i < 3 && t0 <= t1; ++i) {
				if (std::fabs(d[i]) < 1e-12f) {
					if (std::fabs(a[i]) > half[i])
						t0 = 2.0f;
					continue;
				}
				float u = (-half[i] - a[i]) / d[i], v = (half[i] - a[i]) / d[i];
				if (u > v)
					std::swap(u, v);
				t0 = std::max(t0, u);
				t1 = std::min(t1, v);
			}
			if (t0 <= t1)
				t = t0;
		} else {
			Mgc::Triangle3 triangles[12];
			Triangles(half, triangles);
			const Mgc::Segment3 segment{a, d};
			const float length2 = d.SquaredLength();
			for (const Mgc::Triangle3& triangle : triangles) {
				Mgc::Vector3 p;
				if (length2 > 0.0f && Mgc::FindIntersection(segment, triangle, p)) {
					const float u = (p - a).Dot(d) / length2;
					if (u < t) {
						t = u;
						normal = triangle.Edge0.Cross(triangle.Edge1);
						normal.Unitize();
					}
				}
			}
		}
		if (!(t >= 0.0f && t <= 1.0f))
			return 0;
		col::IContact local;
		col::IContact& out = contact && *contact ? **contact : local;
		out.m_Position = from;
		out.m_Position += d * t;
		out.m_vNormal = normal;
		out.m_eMaterial = m_Behaviour.material;
		return 1;
	}
};

// The producer the tests register with the collision factory.
inline col::ICollisionObject* Produce(gdb::PropertyId sgpId, int32_t, int32_t collisionType)
{
	auto found = Behaviours().find(sgpId);
	if (found == Behaviours().end())
		return nullptr;
	if (found->second.make)
		return found->second.make(sgpId, collisionType);
	return new CBoxObject(sgpId, collisionType, found->second);
}

}  // namespace coltest
