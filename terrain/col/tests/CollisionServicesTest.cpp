// The collision factory, the collision-mesh manager and the resolver.
#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "terrain/col/CollisionInstanceMill.h"
#include "terrain/col/CollisionMesh.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionObject.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/col/CollisionResolver.h"
#include "terrain/tem/TerrainModifierService.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace {

// A concrete collision object whose two overrides do nothing, so the producers below can hand one
// out and the checks can read back the id and creation parameter passed to the base constructor;
// its splash-damage query always reports zero positions.
class CProduced : public col::CCollisionObject
{
public:
	CProduced(gdb::PropertyId sgpId, int parameter) : CCollisionObject(sgpId, parameter) {}
	void GetSplashDamageImpactPositions(const base::CWorldCoordinate&, base::CWorldCoordinate*, int& count) override
	{
		count = 0;
	}
	void AddToCollisionMesh(col::CCollisionMesh*, const col::IContact*, const base::CWorldCoordinate&, float,
	                        const base::SVector3D&, col::ECollisionMeshLOD) override
	{
	}
};

// Names of the producers the factory called, in call order; it is cleared before each Factory call
// so the expected list covers that call alone.
std::vector<std::string> g_Asked;

// Declines every request, so a factory that goes on to later producers must skip it.
col::ICollisionObject* Refuses(gdb::PropertyId, int32_t, int32_t)
{
	g_Asked.push_back("refuses");
	return nullptr;
}

// Makes objects of collision type 4 only; the creation parameter is the
// instance id.
col::ICollisionObject* MakesType4(gdb::PropertyId sgpId, int32_t instanceId, int32_t collisionType)
{
	g_Asked.push_back("type4");
	return collisionType == 4 ? new CProduced(sgpId, instanceId) : nullptr;
}

// Accepts every type and stores -1 as the creation parameter, so a result holding -1 can only have
// come from this producer.
col::ICollisionObject* MakesAll(gdb::PropertyId sgpId, int32_t, int32_t)
{
	g_Asked.push_back("all");
	return new CProduced(sgpId, -1);
}

// A quad of two triangles with the normal n: the plane n . p = d, spanning
// -50..50 along the two other axes.
void AddAxisQuad(col::CCollisionMesh& mesh, int axis, float position, bool facePositive)
{
	// The two other axes in cyclic order, e.g. axis 1 (y) gives u = 2 (z) and v = 0 (x), which
	// keeps u x v pointing along +axis.
	const int u = (axis + 1) % 3, v = (axis + 2) % 3;
	base::SVector3D corners[4];
	// The corners go around the square in order, so the triangles 0-1-2 and 0-2-3 cover it with no
	// overlap and share the diagonal 0-2.
	const float s[4][2] = {{-50, -50}, {50, -50}, {50, 50}, {-50, 50}};
	for (int i = 0; i < 4; ++i) {
		corners[i][axis] = position;
		corners[i][u] = s[i][0];
		corners[i][v] = s[i][1];
	}
	// Each quad is its own sequence with vertices numbered from 0, so several quads can go into
	// one mesh, as the nearest-intersection check does with three.
	mesh.BeginSequence();
	for (const base::SVector3D& c : corners)
		mesh.AddVertex(c);
	// (c1 - c0) x (c2 - c0) points along +axis for the order 0, 1, 2.
	if (facePositive) {
		mesh.AddTriangle(0, 1, 2, col::COLLISION_TYPE_TERRAIN);
		mesh.AddTriangle(0, 2, 3, col::COLLISION_TYPE_TERRAIN);
	} else {
		// Swapping the last two indices reverses the winding, so the normal points along -axis;
		// the wall below uses this to face -x.
		mesh.AddTriangle(0, 2, 1, col::COLLISION_TYPE_TERRAIN);
		mesh.AddTriangle(0, 3, 2, col::COLLISION_TYPE_TERRAIN);
	}
	mesh.EndSequence("quad", col::MATERIAL_STONE);
}

// Owns a mesh with a buffer large enough for a few quads and releases it on scope exit, so the
// buffer is freed even when an ASSERT leaves the test early.
struct SResolverMesh
{
	SResolverMesh() { mesh.AllocBuffer(64, 256); }
	~SResolverMesh() { mesh.ReleaseBuffer(); }
	col::CCollisionMesh mesh;
};

// Intersection points come from float arithmetic, so each component is compared within 1e-4
// instead of exactly.
void ExpectNear(const base::SVector3D& got, const base::SVector3D& want)
{
	EXPECT_NEAR(got.x, want.x, 1e-4f);
	EXPECT_NEAR(got.y, want.y, 1e-4f);
	EXPECT_NEAR(got.z, want.z, 1e-4f);
}

}  // namespace

TEST(CollisionInstanceMill, ProducersAreAskedInRegistrationOrder)
{
	// The registry's creator of id 21 (engine/startup/Creators.cpp lists it).
	auto* factory = dynamic_cast<col::ICollisionInstanceMill*>(col::CreateCollisionInstanceMill());
	ASSERT_NE(factory, nullptr);
	EXPECT_NE(dynamic_cast<col::CCollisionInstanceMill*>(factory), nullptr);
	// With no producer registered, Factory has nobody to ask and returns null.
	EXPECT_EQ(factory->Factory(7, 1, 4, nullptr), nullptr);  // no producers

	CAssertWatch watch;
	// Registering a null producer raises exactly one assertion.
	factory->RegisterProducer(nullptr);
	EXPECT_EQ(watch.Raised(), 1u);
	factory->RegisterProducer(Refuses);
	factory->RegisterProducer(MakesType4);
	factory->RegisterProducer(MakesAll);
	g_Asked.clear();
	// For type 4, Refuses declines and MakesType4 answers with the instance id 11 as the
	// parameter; the first non-null answer ends the search, so MakesAll is never called.
	col::ICollisionObject* object = factory->Factory(7, 11, 4, nullptr);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->m_SGPId, 7);
	EXPECT_EQ(object->m_iCreationParameter, 11);
	EXPECT_EQ(g_Asked, (std::vector<std::string>{"refuses", "type4"}));
	object->Release();
	g_Asked.clear();
	// For type 2, MakesType4 declines as well, so MakesAll is reached and its -1 marks the result.
	object = factory->Factory(8, 11, 2, nullptr);
	ASSERT_NE(object, nullptr);
	EXPECT_EQ(object->m_iCreationParameter, -1);
	EXPECT_EQ(g_Asked, (std::vector<std::string>{"refuses", "type4", "all"}));
	object->Release();
	factory->Release();
}

TEST(CollisionMeshManager, MeshesAreReusedOnlyForEqualCapacities)
{
	col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance();
	ASSERT_NE(manager, nullptr);
	// Instance returns the same manager on every call until Release.
	EXPECT_EQ(col::ICollisionMeshManager::Instance(), manager);
	// Handles count up from 0, and a second request with the same capacities gets a new mesh while
	// the first is still held.
	const int first = manager->AcquireMesh(100, 400);
	const int second = manager->AcquireMesh(100, 400);
	EXPECT_EQ(first, 0);
	EXPECT_EQ(second, 1);
	col::CCollisionMesh* mesh = manager->GetMesh(first);
	ASSERT_NE(mesh, nullptr);
	EXPECT_EQ(mesh->GetMaxVertexCount(), 100);
	EXPECT_EQ(mesh->GetMaxIndexDataCount(), 400);
	mesh->AddVertex(1.0f, 2.0f, 3.0f);
	// ResetMesh empties the mesh in place; the vertex added again afterwards lets the reuse check
	// show that acquiring a released mesh empties it too.
	manager->ResetMesh(first);
	EXPECT_TRUE(mesh->IsEmpty());
	mesh->AddVertex(1.0f, 2.0f, 3.0f);

	manager->ReleaseMesh(first);
	// A released mesh is reused only when both capacities match: 100/401 and 101/400 each get a
	// new handle, 2 and 3, while 100/400 gets handle 0 back, the same object, empty.
	EXPECT_EQ(manager->AcquireMesh(100, 401), 2);  // other capacities: a new mesh
	EXPECT_EQ(manager->AcquireMesh(101, 400), 3);
	EXPECT_EQ(manager->AcquireMesh(100, 400), first);
	EXPECT_EQ(manager->GetMesh(first), mesh);
	EXPECT_TRUE(mesh->IsEmpty());
	EXPECT_EQ(manager->GetCollisionMeshProvider(), &CMCCollisionMeshProvider::GetInstance());

	CAssertWatch watch;
	// Only handles 0 to 3 exist, so 4, -1, 99 and -5 are rejected; getters return null, and each
	// call raises an assertion naming the method and the handle.
	EXPECT_EQ(manager->GetMesh(4), nullptr);
	EXPECT_EQ(manager->GetMesh(-1), nullptr);
	manager->ReleaseMesh(99);
	manager->ResetMesh(-5);
	EXPECT_EQ(watch.Texts(), (std::vector<std::string>{"ICollisionMeshManager::GetMesh(): invalid mesh handle 4.",
	                                                   "ICollisionMeshManager::GetMesh(): invalid mesh handle -1.",
	                                                   "ICollisionMeshManager::ReleaseMesh(): invalid mesh handle 99.",
	                                                   "ICollisionMeshManager::ResetMesh(): invalid mesh handle -5."}));
	// Release destroys the singleton; the next Instance builds a fresh manager whose handles start
	// at 0 again.
	col::ICollisionMeshManager::Release();
	col::ICollisionMeshManager* fresh = col::ICollisionMeshManager::Instance();
	EXPECT_EQ(fresh->AcquireMesh(100, 400), 0);
	col::ICollisionMeshManager::Release();
}

TEST(CollisionMeshManager, TerrainHeightComesFromTheTerrainService)
{
	const base::SVector3D offset(0.0f, 0.0f, 0.0f), position(10.0f, 5.0f, 10.0f);
	CAssertWatch watch;
	col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance();
	// With no terrain service registered, the height is -FLT_MAX and an assertion reports the
	// lookup failure.
	EXPECT_EQ(manager->GetInterpolatedTerrainHeight(offset, position, nullptr), -FLT_MAX);
	EXPECT_EQ(watch.Last(), "TerrainModifer not found.");

	// The terrain service without a generator answers 0.0 and leaves the
	// normal.
	auto* terrain = new tem::CTerrainModifier();
	base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFIER, terrain);
	base::SVector3D normal(7.0f, 7.0f, 7.0f);
	// Reset clears the earlier report so the raise count covers only the query below.
	watch.Reset();
	EXPECT_EQ(manager->GetInterpolatedTerrainHeight(offset, position, &normal), 0.0f);
	EXPECT_EQ(normal, base::SVector3D(7.0f, 7.0f, 7.0f));
	EXPECT_EQ(watch.Raised(), 0u);
	// The count of 2 is this test's reference plus the one the manager took; releasing the manager
	// gives its reference back.
	EXPECT_EQ(terrain->GetRefCnt(), 2);  // kept by the manager
	col::ICollisionMeshManager::Release();
	EXPECT_EQ(terrain->GetRefCnt(), 1);
	// Unregistered before the last reference is released.
	base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFIER, nullptr);
	terrain->Release();
}

TEST(CollisionResolver, NearestIntersection)
{
	SResolverMesh m;
	// The planes y = 5, 2 and 8 go in out of height order, so the answer must come from comparing
	// distances along the segment, not from mesh order.
	AddAxisQuad(m.mesh, 1, 5.0f, true);
	AddAxisQuad(m.mesh, 1, 2.0f, true);
	AddAxisQuad(m.mesh, 1, 8.0f, true);
	col::ICollisionResolver* resolver = col::ICollisionResolver::Instance();
	ASSERT_NE(resolver, nullptr);
	base::SVector3D point(-1.0f, -1.0f, -1.0f);
	// From y 0 towards 10 the segment crosses all three planes; the crossing nearest the start is
	// y = 2.
	EXPECT_TRUE(resolver->FindNearestIntersection(base::SVector3D(1.0f, 0.0f, 1.0f), base::SVector3D(1.0f, 10.0f, 1.0f),
	                                              m.mesh, point));
	ExpectNear(point, base::SVector3D(1.0f, 2.0f, 1.0f));
	// Reversed, the crossing nearest the start at y 10 is y = 8.
	EXPECT_TRUE(resolver->FindNearestIntersection(base::SVector3D(1.0f, 10.0f, 1.0f), base::SVector3D(1.0f, 0.0f, 1.0f),
	                                              m.mesh, point));
	ExpectNear(point, base::SVector3D(1.0f, 8.0f, 1.0f));
	point = base::SVector3D(-1.0f, -1.0f, -1.0f);
	// Between y 3 and 4 the segment meets no plane: false is returned and the output point is left
	// as it was.
	EXPECT_FALSE(resolver->FindNearestIntersection(base::SVector3D(1.0f, 3.0f, 1.0f), base::SVector3D(1.0f, 4.0f, 1.0f),
	                                               m.mesh, point));
	EXPECT_EQ(point, base::SVector3D(-1.0f, -1.0f, -1.0f));
	col::ICollisionResolver::Release();
}

TEST(CollisionResolver, SphereMovement)
{
	SResolverMesh ground;
	AddAxisQuad(ground.mesh, 1, 0.0f, true);  // y = 0, facing up
	SResolverMesh wall;
	AddAxisQuad(wall.mesh, 0, 5.0f, false);  // x = 5, facing -x
	col::ICollisionResolver* resolver = col::ICollisionResolver::Instance();
	const float r = 1.0f;
	base::SVector3D result;

	// Down onto flat ground: the centre stops radius + 0.0001 above it.
	resolver->ResolveSphereMovement(base::SVector3D(0.0f, 5.0f, 0.0f), base::SVector3D(0.0f, -5.0f, 0.0f), r,
	                                ground.mesh, result);
	ExpectNear(result, base::SVector3D(0.0f, r + col::kResolverSkin, 0.0f));
	// The skin keeps the centre strictly more than one radius above the ground.
	EXPECT_GT(result.y, r);

	// Along the wall and outside it: not moved.
	resolver->ResolveSphereMovement(base::SVector3D(0.0f, 0.0f, 0.0f), base::SVector3D(0.0f, 0.0f, 10.0f), r, wall.mesh,
	                                result);
	// At x 0 the sphere reaches only x 1, short of the wall at x 5.
	EXPECT_EQ(result, base::SVector3D(0.0f, 0.0f, 10.0f));

	// Into the wall at 45 degrees: slides along it.
	resolver->ResolveSphereMovement(base::SVector3D(0.0f, 0.0f, 0.0f), base::SVector3D(10.0f, 0.0f, 10.0f), r,
	                                wall.mesh, result);
	// The x movement stops at 5 - 1 - skin, about 3.9999, while z keeps its full 10: only the part
	// of the motion along the wall's normal is cut.
	ExpectNear(result, base::SVector3D(5.0f - r - col::kResolverSkin, 0.0f, 10.0f));

	// Away from the wall, or not moving at all: the end as given.
	resolver->ResolveSphereMovement(base::SVector3D(3.0f, 0.0f, 0.0f), base::SVector3D(-10.0f, 0.0f, 0.0f), r,
	                                wall.mesh, result);
	EXPECT_EQ(result, base::SVector3D(-10.0f, 0.0f, 0.0f));
	resolver->ResolveSphereMovement(base::SVector3D(3.0f, 0.0f, 3.0f), base::SVector3D(3.0f, 0.0f, 3.0f), r, wall.mesh,
	                                result);
	EXPECT_EQ(result, base::SVector3D(3.0f, 0.0f, 3.0f));

	// A path that passes the ground's edge meets nothing.
	resolver->ResolveSphereMovement(base::SVector3D(60.0f, 5.0f, 0.0f), base::SVector3D(60.0f, -5.0f, 0.0f), r,
	                                ground.mesh, result);
	// At x 60 the sphere spans x 59 to 61, outside the quad's -50..50, so the whole path is kept.
	EXPECT_EQ(result, base::SVector3D(60.0f, -5.0f, 0.0f));
	col::ICollisionResolver::Release();
}
