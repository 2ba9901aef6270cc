// Takes the input as a decal and the triangles it lies on: a flag byte (bit 0
// a projected decal), the contact point and normal, width, height and depth
// (floats), the texture rectangle, then up to 64 triangles of nine floats,
// each with a primitive type word. Builds the decal through CDecalGeometry
// and checks that every clipped polygon kept at most 9 vertices and that
// every stored index lies within the vertices.
#include "base/Brell3DMath.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "effects/decals/DecalMgr.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/Contact.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kMaxTriangles = 64;

void Require(bool condition)
{
	if (!condition)
		abort();
}

struct SReader
{
	const uint8_t* data;
	size_t size;
	size_t at = 0;
	float Float()
	{
		float f = 0.0f;
		if (at + sizeof f <= size)
			memcpy(&f, data + at, sizeof f);
		at += sizeof f;
		return f;
	}
	uint16_t Word()
	{
		uint16_t w = 0;
		if (at + sizeof w <= size)
			memcpy(&w, data + at, sizeof w);
		at += sizeof w;
		return w;
	}
	bool More() const { return at < size; }
};

// A collision object of the given triangles.
class CFuzzObject : public col::CCollisionObject
{
public:
	CFuzzObject() : col::CCollisionObject(0, 0) { m_uTypeTag = kTagTerrain; }
	void AddToCollisionMesh(col::CCollisionMesh* mesh, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
		mesh->BeginSequence();
		for (size_t t = 0; t < corners.size() / 3; ++t) {
			for (int k = 0; k < 3; ++k)
				mesh->AddVertex(corners[t * 3 + k]);
			const int first = static_cast<int>(t * 3);
			if (types[t] % 4 == 0) {
				mesh->AddTriangle(first, first + 1, first + 2, col::COLLISION_TYPE_TERRAIN);
			} else {
				mesh->AddIndex(types[t]);
				mesh->AddIndex(first);
				mesh->AddIndex(first + 1);
				mesh->AddIndex(first + 2);
			}
		}
		mesh->EndSequence("fuzz", col::MATERIAL_STONE);
	}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	std::vector<base::SVector3D> corners;
	std::vector<uint16_t> types;
};

struct SWorld
{
	SWorld()
	{
		config.lognoconsole = 1;
		config.lognofile = 1;
		::base::pFrameworkConfig = &config;
		mesh.AllocBuffer(10000, 20000);
	}
	::base::CFrameworkConfig config;
	col::CCollisionMesh mesh;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	if (size < 1)
		return 0;
	SReader in{data + 1, size - 1};
	const bool projected = data[0] & 1;
	CFuzzObject* object = new CFuzzObject();
	auto* contact = new col::IContact();
	contact->m_pCollisionObject = object;
	base::SVector3D position;
	position.x = in.Float();
	position.y = in.Float();
	position.z = in.Float();
	contact->m_Position.FromPosition(position);
	contact->m_vNormal = base::SVector3D(in.Float(), in.Float(), in.Float());
	const float width = in.Float(), height = in.Float(), depth = in.Float();
	const float left = in.Float(), top = in.Float(), right = in.Float(), bottom = in.Float();
	while (in.More() && object->types.size() < kMaxTriangles) {
		for (int k = 0; k < 3; ++k)
			object->corners.push_back(base::SVector3D(in.Float(), in.Float(), in.Float()));
		object->types.push_back(in.Word());
	}

	base::_SMatrix a, b;
	base::CBrell3DMath::SetIdentityMatrix(a);
	base::CBrell3DMath::SetIdentityMatrix(b);
	b.m[0][0] = width != 0.0f ? 2.0f / width : 1.0f;
	b.m[1][1] = height != 0.0f ? 2.0f / height : 1.0f;
	b.m[2][2] = depth != 0.0f ? 0.5f / depth : 1.0f;
	const SDecalBuildDesc desc{contact, &world.mesh, 0,     nullptr, nullptr, width, height,
	                           depth,   left,        top,   right,   bottom,  projected ? &a : nullptr,
	                           projected ? &b : nullptr};
	CDecalGeometry geometry;
	geometry.Build(desc, nullptr, 0);

	const size_t vertices = geometry.GetVertices().size();
	for (const SDecalTriangle& triangle : geometry.GetTriangles()) {
		for (uint32_t index : triangle.index)
			Require(index < vertices);
		// A fan (first, first + i - 1, first + i) of one polygon of at most 9.
		Require(triangle.index[2] > triangle.index[0] && triangle.index[2] - triangle.index[0] <= 8);
	}
	Require(world.mesh.GetVertexCount() == 0);
	delete contact;
	object->Release();
	return 0;
}
