// What the MotionCore world benchmarks share: the ground of 64 x 64 cells,
// the provider that hands it to MotionCore, the 500 spheres and boxes and
// ODE's own pair handler for the raw rows.
#pragma once

#include "OdeExtension/MCUniverse.h"
#include "base/Vector3D.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

constexpr int kCells = 64;
constexpr int kBodies = 500;
constexpr float kHz = 32;
constexpr int kPairContacts = 128;
constexpr float kGravity = 9.8067f;
constexpr float kErp = 0.2f;
constexpr float kCfm = 1e-5f;
constexpr int kSphereList = 1;

inline dSurfaceParameters Surface()
{
	dSurfaceParameters s = {};
	s.mode = dContactApprox1;
	s.mu = 0.8;
	return s;
}

// The ground: (kCells + 1)^2 vertices one unit apart, gently waved.
struct SGround
{
	SGround()
	{
		for (int z = 0; z <= kCells; ++z)
			for (int x = 0; x <= kCells; ++x) {
				vertices.push_back(static_cast<float>(x));
				vertices.push_back(0.05f * static_cast<float>((x * 7 + z * 3) % 5));
				vertices.push_back(static_cast<float>(z));
			}
		for (int z = 0; z < kCells; ++z)
			for (int x = 0; x < kCells; ++x) {
				const uint32_t a = static_cast<uint32_t>(z * (kCells + 1) + x), right = a + 1,
				               far = a + kCells + 1, both = far + 1;
				indices.insert(indices.end(), {a, far, right, right, far, both});
			}
	}
	int VertexCount() const { return static_cast<int>(vertices.size() / 3); }
	int IndexCount() const { return static_cast<int>(indices.size()); }

	std::vector<float> vertices;
	std::vector<uint32_t> indices;
};

inline const SGround& Ground()
{
	static const SGround ground;
	return ground;
}

// Body i: sphere or box, at a place of a 25 x 20 grid over the ground,
// dropped from between 1 and 3 units.
inline void Place(int i, float& x, float& y, float& z)
{
	x = 4 + 2.5f * static_cast<float>(i % 25);
	z = 4 + 2.5f * static_cast<float>(i / 25);
	y = 1 + 0.5f * static_cast<float>(i % 5);
}

inline bool IsSphere(int i)
{
	return i % 2 == 0;
}

// Fills every sphere it is asked for with the whole ground.
class CBenchProvider : public IMCCollisionMeshProvider
{
public:
	void QueryCollisionMesh(TCollisionMeshProviderInfo* info) override
	{
		CMCCollisionSphere* sphere =
		    info->pCollisionSphereList->Require(info->centre[0], info->centre[1], info->centre[2], info->radius);
		info->result = sphere;
		IMCMeshBufferList* list = sphere ? sphere->GetMeshBufferList() : nullptr;
		if (!list || list->GetVertexTotal() != 0)
			return;
		const SGround& g = Ground();
		IMCMeshBuffer* buffer = list->GetBuffer(0, true);
		buffer->Reserve(g.VertexCount(), g.IndexCount());
		std::copy(g.vertices.begin(), g.vertices.end(), buffer->GetVertices());
		std::copy(g.indices.begin(), g.indices.end(), buffer->GetIndices());
		_STriangleInfo* info3 = buffer->GetTriangleInfo();
		for (int t = 0; t < g.IndexCount() / 3; ++t)
			info3[t] = {this, 0, 0, nullptr, 0, 0, 1};
		buffer->SetVertexCount(g.VertexCount());
		buffer->SetIndexCount(g.IndexCount());
		list->Rebuild();
	}
	void Initialize() override {}
	void Shutdown() override {}
	IMCCollisionSphereList* GetCollisionSphereList(int) override { return nullptr; }
	void* SetContactFilter(void* filter) override { return filter; }
	bool DescribeContact(const _STriangleInfo*, uint32_t*, uint32_t*) override { return true; }
	bool AcceptContact(const _STriangleInfo*, dContactGeom*) override { return true; }
	bool FilterContact(dGeomID, dGeomID, SMCPairRecord*, int, dContact*) override { return true; }
};

struct SRawScene
{
	dWorldID world;
	dJointGroupID joints;
	dSurfaceParameters surface;
	int64_t contacts;
	bool skipJoined;
};

inline void RawPair(void* data, dGeomID a, dGeomID b)
{
	auto* scene = static_cast<SRawScene*>(data);
	const dBodyID ba = dGeomGetBody(a), bb = dGeomGetBody(b);
	if (!ba && !bb)
		return;
	// Parts of one vehicle do not collide with each other.
	if (scene->skipJoined && ba && bb && dAreConnectedExcluding(ba, bb, dJointTypeContact))
		return;
	dContact contacts[kPairContacts];
	const int n = dCollide(a, b, kPairContacts, &contacts[0].geom, sizeof(dContact));
	for (int i = 0; i < n; ++i) {
		contacts[i].surface = scene->surface;
		const dJointID j = dJointCreateContact(scene->world, scene->joints, &contacts[i]);
		dJointAttach(j, ba, bb);
	}
	scene->contacts += n;
}


// The 500 bodies as rigid bodies of body, with the shared surface.
inline void AddBodies(IMCBody* body)
{
	const dSurfaceParameters surface = Surface();
	for (int i = 0; i < kBodies; ++i) {
		float x, y, z;
		Place(i, x, y, z);
		_SGeometryParameter d = {};
		d.kind = IsSphere(i) ? MCGEOM_SPHERE : MCGEOM_BOX;
		d.radius = 0.3f;
		d.size[0] = d.size[1] = d.size[2] = 0.5f;
		d.mass = 1;
		body->CreateRigidBody(d, base::SVector3D(x, y, z), &surface);
	}
}

// The same bodies in ODE alone.
inline void AddRawBodies(dWorldID world, dSpaceID space)
{
	for (int i = 0; i < kBodies; ++i) {
		float x, y, z;
		Place(i, x, y, z);
		const dBodyID body = dBodyCreate(world);
		dMass mass;
		const dGeomID geom = IsSphere(i) ? dCreateSphere(space, 0.3) : dCreateBox(space, 0.5, 0.5, 0.5);
		if (IsSphere(i))
			dMassSetSphereTotal(&mass, 1, 0.3);
		else
			dMassSetBoxTotal(&mass, 1, 0.5, 0.5, 0.5);
		dBodySetMass(body, &mass);
		dBodySetPosition(body, x, y, z);
		dGeomSetBody(geom, body);
	}
}

// A MotionCore world with the shared settings and a hash space, its ground
// from provider.
inline IMCWorld* MakeWorld(IMCUniverse* universe, IMCCollisionMeshProvider* provider)
{
	IMCWorld* world = universe->CreateWorld();
	world->GetGeometryList()->CreateSpace(IMCGeometryList::kHashSpace);
	const float gravity[3] = {0, -kGravity, 0};
	world->Setup(gravity, kErp, kCfm);
	world->SetFrequency(kHz);
	world->SetMeshProvider(provider);
	return world;
}

// The ground as ODE trimesh data.
inline dTriMeshDataID RawGround()
{
	const SGround& g = Ground();
	const dTriMeshDataID data = dGeomTriMeshDataCreate();
	dGeomTriMeshDataBuildSingle(data, g.vertices.data(), 12, g.VertexCount(), g.indices.data(), g.IndexCount(), 12);
	return data;
}

// An ODE world with the shared settings, its contact group and a hash space
// holding the ground; returns the space.
inline dSpaceID StartRawScene(SRawScene& scene, dTriMeshDataID ground)
{
	scene.world = dWorldCreate();
	dWorldSetGravity(scene.world, 0, -kGravity, 0);
	dWorldSetERP(scene.world, kErp);
	dWorldSetCFM(scene.world, kCfm);
	scene.joints = dJointGroupCreate(0);
	const dSpaceID space = dHashSpaceCreate(nullptr);
	dCreateTriMesh(space, ground, nullptr, nullptr, nullptr);
	return space;
}

// One step of ODE alone.
inline void StepRawScene(SRawScene& scene, dSpaceID space)
{
	dJointGroupEmpty(scene.joints);
	dSpaceCollide(space, &scene, &RawPair);
	dWorldStep(scene.world, 1.0 / kHz);
}

inline void EndRawScene(SRawScene& scene, dSpaceID space)
{
	dSpaceDestroy(space);  // destroys its geometries
	dJointGroupDestroy(scene.joints);
	dWorldDestroy(scene.world);
}

}  // namespace bench
