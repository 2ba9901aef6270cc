/*
 * A generic body: a set of rigid bodies, each with an ODE body in the world, plus joints, both
 * held in pointer arrays and deleted with the body. CreateRigidBody builds a rigid body from a
 * geometry description, sets its ODE mass, makes the matching geometries in the world's list and
 * binds each through AdoptGeometry to an owner, this body and the ODE body. Geometries point back
 * through owner and body, so ReleaseGeometries clears those links before rigid bodies are deleted.
 * Contacts fill a fixed table, links to other bodies are kept as body ids, and bulk operations run
 * over the rigid bodies that have an ODE body.
 */
#include "OdeExtension/CMCBody.h"

#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCSphere.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"
#include "base/Vector3D.h"

#include <ode/mass.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>
#include <vector>

namespace {

// 4/3 pi, and the density that gives a sphere of radius 0.1 a mass of 1.
constexpr float kSphereVolumeFactor = 4.1887903f;
// Used with radius 0.1: this density times d.mass makes the ODE mass equal d.mass.
constexpr float kPointMassDensity = 238.73239f;
constexpr float kPointMassRadius = 0.1f;

// The kind CreateRigidBody builds: the description's, or -1 when a value the
// kind reads is not a positive number (reported).
int CheckedKind(const _SGeometryParameter& d)
{
	bool ok = true;
	// Box, point mass and transform read the three sizes and the mass; a sphere reads its radius
	// and mass; other kinds pass through unchecked.
	switch (d.kind) {
	case MCGEOM_BOX:
	case MCGEOM_POINTMASS:
	case MCGEOM_TRANSFORM:
		ok = MCPositive(d.size[0]) && MCPositive(d.size[1]) && MCPositive(d.size[2]) && MCPositive(d.mass);
		break;
	case MCGEOM_SPHERE:
		ok = MCPositive(d.radius) && MCPositive(d.mass);
		break;
	default:
		return d.kind;
	}
	if (ok)
		return d.kind;
	MC_REPORT("CMCBody::CreateRigidBody(...) kind %d needs sizes, radius and mass above 0 (size %g %g %g, radius %g, "
	          "mass %g)",
	          d.kind, static_cast<double>(d.size[0]), static_cast<double>(d.size[1]), static_cast<double>(d.size[2]),
	          static_cast<double>(d.radius), static_cast<double>(d.mass));
	// -1 matches no case in CreateRigidBody, which then returns a rigid body whose ODE body has no
	// mass set and no geometry.
	return -1;
}

IMCSurface* SurfaceOf(IMCGeometry* g)
{
	return static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE));
}

}  // namespace

void MCGetGeometryInfo(dGeomID geometry, SMCGeometryInfo* info)
{
	if (!info)
		return;
	*info = {};
	// -1 marks no geometry; the other fields stay zeroed unless the steps below get that far.
	info->geomClass = -1;
	if (!geometry)
		return;
	info->geomClass = dGeomGetClass(geometry);
	info->odeBody = dGeomGetBody(geometry);
	// Rays and triangle meshes stop here: their user data is not read as an IMCGeometry.
	if (info->geomClass == dRayClass || info->geomClass == dTriMeshClass)
		return;
	info->geometry = static_cast<IMCGeometry*>(dGeomGetData(geometry));
	if (!info->geometry)
		return;
	info->owner = static_cast<IMCUnknown*>(info->geometry->GetOwner());
	if (!info->owner)
		return;
	info->body = info->geometry->GetBody();
	// Reached only when both the geometry and its owner are present.
	info->rigidBody = static_cast<CMCRigidBody*>(info->owner->QueryInterface(MCIID_RIGIDBODY));
}

CMCBody::CMCBody(IMCWorld* world) : m_pWorld(world), m_PredictionTimer(-FLT_MAX)
{
	m_BoundingSphere.radius = 0;
	// Twelve directions round the vertical axis, the first along x.
	m_ProbeCircle.resize(kProbeCirclePoints);
	for (int i = 0; i < kProbeCirclePoints; ++i) {
		// For i = 0 the sine is 1 and the cosine about 0, so the first point is (1, 0, 0); each
		// next point turns 30 degrees in the x-z plane.
		const float a = 1.5707964f - static_cast<float>(i) * kMCTwoPi / kProbeCirclePoints;
		m_ProbeCircle[static_cast<size_t>(i)] = {std::sin(a), 0, std::cos(a), 0};
	}
	// Ids come from a shared creation counter, so each body gets a distinct id, which LinkBody and
	// IsLinkedBody compare.
	m_BodyId = static_cast<uint32_t>(MCBodyCount().created++);
}

IMCBody* CMCBody::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

CMCBody::~CMCBody()
{
	// Parts go before the arrays are released, so geometries still owned by the rigid bodies drop
	// their links first.
	DeleteParts();
	m_RigidBodies.Release();
	m_Joints.Release();
	++MCBodyCount().destroyed;
}

void CMCBody::Delete()
{
	// DeleteParts runs here and again in the destructor that delete triggers.
	DeleteParts();
	delete this;
}

void CMCBody::DeleteParts()
{
	// Joints go first; then each rigid body's geometries are released before the rigid bodies are
	// deleted.
	m_Joints.DeleteAll();
	if (m_RigidBodies.Empty())
		return;
	for (int i = 0; i < m_RigidBodies.Count(); ++i)
		ReleaseGeometries(m_RigidBodies[i]);
	m_RigidBodies.DeleteAll();
}

void CMCBody::ReleaseGeometries(CMCRigidBody* rigidBody)
{
	IMCGeometryList* list = m_pWorld ? m_pWorld->GetGeometryList() : nullptr;
	if (!list || !rigidBody)
		return;
	const IMCUnknown* owner = rigidBody;
	for (IMCGeometry* const* it = list->Begin(); it != list->End(); ++it) {
		IMCGeometry* g = *it;
		// Only geometries owned by this rigid body change, and their body link is cleared only if
		// it still names this body.
		if (!g || g->GetOwner() != owner)
			continue;
		g->SetOwner(nullptr);
		if (g->GetBody() == this)
			g->SetBody(nullptr);
	}
}

void* CMCBody::QueryInterface(int id)
{
	switch (id) {
	case MCIID_BODY:
		return static_cast<IMCBody*>(this);
	case MCIID_RESET:
		return static_cast<IMCReset*>(this);
	case MCIID_OBJECT:
		return static_cast<CMCObject*>(this);
	default:
		return nullptr;
	}
}

const dReal* CMCBody::GetRigidBodyPosition(int index)
{
	CMCRigidBody* rb = GetRigidBody(index);
	return rb && rb->GetBody() ? dBodyGetPosition(rb->GetBody()) : nullptr;
}

SMCBodyContact* CMCBody::GetContact(int i)
{
	return i >= 0 && static_cast<uint32_t>(i) < m_ContactCount ? &m_Contacts[i] : nullptr;
}

void CMCBody::SetContactCount(int n)
{
	// Clamped to 0..kContactTable, so the count never points past the table.
	m_ContactCount = static_cast<uint32_t>(std::clamp(n, 0, kContactTable));
}

void CMCBody::AddContact(const SMCBodyContact* record)
{
	// Records beyond the table's size are dropped without notice; the listener sees only the
	// stored copy.
	if (!record || m_ContactCount >= static_cast<uint32_t>(kContactTable))
		return;
	SMCBodyContact& stored = m_Contacts[m_ContactCount++];
	stored = *record;
	if (m_pContactListener)
		m_pContactListener->OnContact(&stored);
}

void CMCBody::AttachGeometry(CMCRigidBody* rigidBody, IMCGeometry* geometry)
{
	if (!rigidBody || !geometry)
		return;
	const dGeomID geom = geometry->GetGeom();
	// ODE stops the process when a plane is given a body.
	if (geom && dGeomGetClass(geom) != dPlaneClass && rigidBody->GetBody())
		dGeomSetBody(geom, rigidBody->GetBody());
	// Owner and body are set even without an ODE geometry or body, and the start pose is stored
	// after binding.
	geometry->SetOwner(static_cast<IMCUnknown*>(rigidBody));
	geometry->SetBody(this);
	rigidBody->StoreStartPose();
	rigidBody->SetGeometry(geometry->GetDescription());
}

void CMCBody::LinkBody(IMCBody* other)
{
	if (!other || other == this)
		return;
	// The duplicate check also ends the mutual call: A adds B and calls B, B adds A and calls A,
	// and A then finds B already listed.
	const uint32_t id = other->GetBodyId();
	if (std::find(m_LinkedBodyIds.begin(), m_LinkedBodyIds.end(), id) != m_LinkedBodyIds.end())
		return;
	m_LinkedBodyIds.push_back(id);
	other->LinkBody(this);
}

bool CMCBody::IsLinkedBody(IMCBody* other)
{
	if (!other)
		return false;
	return std::find(m_LinkedBodyIds.begin(), m_LinkedBodyIds.end(), other->GetBodyId()) != m_LinkedBodyIds.end();
}

void CMCBody::Render()
{
	IMCUniverse* universe = m_pWorld ? m_pWorld->GetUniverse() : nullptr;
	if (universe && universe->HasFlagBitsA(MCFLAGA_RENDER_BODIES))
		m_pWorld->RenderGeometries();
}

int CMCBody::SetPredicting(int on)
{
	// Returns the previous mode so a caller can restore it.
	const int previous = m_Predicting;
	m_Predicting = on;
	return previous;
}

void* CMCBody::GetClassData(int* count)
{
	if (count)
		*count = 0;
	return nullptr;
}

void CMCBody::PreStep(float dt)
{
	if (m_pBodyListener)
		m_pBodyListener->OnPreStep(this, dt);
}

void CMCBody::PostStep(float dt)
{
	if (m_pBodyListener)
		m_pBodyListener->OnPostStep(this, dt);
}

dBodyID CMCBody::AddRigidBody(CMCRigidBody** out)
{
	if (!m_pWorld)
		return nullptr;
	auto* rb = new (std::nothrow) CMCRigidBody();
	if (!rb)
		return nullptr;
	// A rigid body the array refuses is deleted, and no ODE body is made.
	if (!m_RigidBodies.Add(rb)) {
		rb->Delete();
		return nullptr;
	}
	// out is set before the ODE body is created and attached.
	if (out)
		*out = rb;
	const dBodyID body = dBodyCreate(m_pWorld->GetODEWorld());
	rb->SetBody(body);
	return body;
}

IMCJoint* CMCBody::AddJoint()
{
	auto* joint = new (std::nothrow) CMCJoint();
	if (!joint)
		return nullptr;
	if (!m_Joints.Add(joint)) {
		joint->Destroy();
		return nullptr;
	}
	return joint;
}

dBodyID CMCBody::GetRigidBodyODEBody(int i)
{
	CMCRigidBody* rb = GetRigidBody(i);
	return rb ? rb->GetBody() : nullptr;
}

CMCRigidBody* CMCBody::GetRigidBody(int i)
{
	return i >= 0 && i < m_RigidBodies.Count() ? m_RigidBodies[i] : nullptr;
}

CMCRigidBody* CMCBody::FindRigidBody(dBodyID body)
{
	for (int i = 0; i < m_RigidBodies.Count(); ++i)
		if (m_RigidBodies[i]->GetBody() == body)
			return m_RigidBodies[i];
	return nullptr;
}

CMCRigidBody* CMCBody::CreateRigidBody(_SGeometryParameter& d, const base::SVector3D& position,
                                       const dSurfaceParameters* surface)
{
	if (!m_pWorld)
		return nullptr;
	IMCGeometryList* list = m_pWorld->GetGeometryList();
	const dSpaceID space = m_pWorld->GetSpace();
	CMCRigidBody* rb = nullptr;
	const dBodyID body = AddRigidBody(&rb);
	if (!body)
		return nullptr;
	// Zero build offset, and the ODE body is placed at position before mass and geometry are set.
	const float zero[3] = {};
	rb->SetBuildOffset(zero);
	dBodySetPosition(body, position.x, position.y, position.z);
	dMass mass;
	// Kinds that set no mass leave it zeroed.
	dMassSetZero(&mass);

	// The geometries made here: a box, a sphere, or four transforms each
	// followed by its sphere.
	IMCGeometry* made[8] = {};
	int count = 0;
	const float x = d.size[0], y = d.size[1], z = d.size[2];
	switch (CheckedKind(d)) {
	case MCGEOM_BOX:
		// Density is mass over volume, so the ODE mass equals d.mass: mass 2 over a 1x1x2 box
		// gives density 1.
		dMassSetBox(&mass, d.mass / (x * y * z), x, y, z);
		dBodySetMass(body, &mass);
		made[count++] = list->CreateBox(space, x, y, z);
		break;
	case MCGEOM_SPHERE:
		// Likewise for a sphere: mass 2 with radius 0.5 gives a density of about 3.82.
		dMassSetSphere(&mass, d.mass / (d.radius * d.radius * d.radius * kSphereVolumeFactor), d.radius);
		dBodySetMass(body, &mass);
		// The description's sizes become the diameter.
		d.size[0] = d.size[1] = d.size[2] = 2 * d.radius;
		made[count++] = list->CreateSphere(space, d.radius);
		break;
	case MCGEOM_POINTMASS:
		// A point mass makes no geometry; its description gets its extents and the half diagonal
		// as radius, so 2x1x1 gives a radius of about 1.22.
		d.largestSize = std::max(x, std::max(y, z));
		d.halfLargestSize = 0.5f * d.largestSize;
		d.smallestSize = std::min(x, std::min(y, z));
		d.halfSmallestSize = 0.5f * d.smallestSize;
		d.radius = 0.5f * std::sqrt(x * x + y * y + z * z);
		dMassSetSphere(&mass, d.mass * kPointMassDensity, kPointMassRadius);
		dBodySetMass(body, &mass);
		// The stored mass is ODE's computed value, close to the given one.
		d.mass = static_cast<float>(mass.mass);
		rb->SetGeometry(&d);
		break;
	case MCGEOM_TRANSFORM: {
		dMassSetBox(&mass, d.mass / (x * y * z), x, y, z);
		dBodySetMass(body, &mass);
		const float largest = std::max(x, std::max(y, z));
		const float smallest = std::min(x, std::min(y, z));
		// The sphere radius is half the diagonal of the smallest extent, and the outer spheres are
		// offset along the box diagonal so they reach its half length: 2x1x1 gives a length of
		// about 2.45, r about 0.71 and offset about 0.52.
		const float r = smallest * std::sqrt(2.0f) / 2;
		float n[3] = {x, y, z};
		const float length = std::sqrt(x * x + y * y + z * z);
		// A near-zero diagonal leaves the direction unnormalised.
		if (length > 0.0000001f)
			for (float& c : n)
				c /= length;
		const float offset = length / 2 - r;
		// The spheres sit at both ends of the diagonal, at the second end moved r/2 along x, and
		// at the centre with 1.1 times the radius.
		const float at[4][3] = {{offset * n[0], offset * n[1], offset * n[2]},
		                        {-offset * n[0], -offset * n[1], -offset * n[2]},
		                        {-offset * n[0] + r / 2, -offset * n[1], -offset * n[2]},
		                        {0, 0, 0}};
		const float radii[4] = {r, r, r, 1.1f * r};
		for (int i = 0; i < 4; ++i) {
			// Each sphere is made outside any space; MakeTransformed puts its transform into the
			// world's space, or removes the sphere if no transform can be made.
			IMCGeometry* sphere = list->CreateSphere(nullptr, radii[i]);
			if (sphere)
				sphere->SetPosition(at[i][0], at[i][1], at[i][2]);
			if (IMCGeometry* transform = MakeTransformed(sphere)) {
				// Pairs are stored transform first, so made holds at most eight entries and
				// made[0] is the first transform.
				made[count++] = transform;
				made[count++] = sphere;
			}
		}
		if (count > 0) {
			// The first transform's description carries the extents of the whole box.
			_SGeometryParameter* first = made[0]->GetDescription();
			first->largestSize = largest;
			first->radius = first->halfLargestSize = largest / 2;
			first->smallestSize = smallest;
			first->halfSmallestSize = smallest / 2;
		}
		break;
	}
	default:
		break;
	}

	// Each geometry gets its surface, owner and body; inner spheres skip the ODE body.
	for (int i = 0; i < count; ++i)
		AdoptGeometry(made[i], rb, surface);
	rb->StoreStartPose();
	// The final mass goes into the first geometry's description, which becomes the rigid body's
	// geometry; a point mass keeps the description set above.
	if (count > 0 && made[0]) {
		_SGeometryParameter* description = made[0]->GetDescription();
		description->mass = static_cast<float>(mass.mass);
		rb->SetGeometry(description);
	}
	return rb;
}

void CMCBody::AdoptGeometry(IMCGeometry* g, CMCRigidBody* rigidBody, const dSurfaceParameters* surface)
{
	if (!g || !rigidBody)
		return;
	if (surface)
		if (IMCSurface* target = SurfaceOf(g))
			target->SetSurface(surface);
	g->SetOwner(static_cast<IMCUnknown*>(rigidBody));
	g->SetBody(this);
	// A geometry inside a transform moves with the transform; only the
	// transform takes the ODE body.
	if (!g->GetDescription()->outerTransform)
		m_pWorld->SetGeomBody(g->GetGeom(), rigidBody->GetBody());
}

IMCGeometry* CMCBody::MakeTransformed(IMCGeometry* inner)
{
	IMCGeometryList* list = m_pWorld ? m_pWorld->GetGeometryList() : nullptr;
	IMCGeometry* transform = list && inner ? list->CreateTransform(m_pWorld->GetSpace()) : nullptr;
	if (!transform) {
		// On failure the inner geometry is removed too, so no lone sphere stays in the list.
		if (list && inner)
			list->Remove(inner->GetGeom());
		return nullptr;
	}
	transform->AttachGeometry(inner->GetGeom());
	return transform;
}

bool CMCBody::DeleteRigidBody(CMCRigidBody* rigidBody)
{
	if (!rigidBody)
		return false;
	IMCGeometryList* list = m_pWorld ? m_pWorld->GetGeometryList() : nullptr;
	const dBodyID body = rigidBody->GetBody();
	if (list && body) {
		// Collected first: a transform's inner geometry names the transform,
		// which goes in the same walk.
		std::vector<dGeomID> doomed;
		for (IMCGeometry* const* it = list->Begin(); it != list->End(); ++it) {
			IMCGeometry* g = *it;
			const dGeomID geom = g ? g->GetGeom() : nullptr;
			if (!geom)
				continue;
			const dGeomID outer = g->GetDescription()->outerTransform;
			// Matches geometries by their own ODE body, and inner geometries by their transform's
			// body.
			if (dGeomGetBody(geom) == body || (outer && dGeomGetBody(outer) == body))
				doomed.push_back(geom);
		}
		for (dGeomID geom : doomed) {
			list->Remove(geom);
			// Geometry() returns a reference, so the rigid body's geometry slot is cleared when
			// its geometry goes.
			if (rigidBody->Geometry() == geom)
				rigidBody->Geometry() = nullptr;
		}
	}
	// Geometries are already removed by this check, even for a rigid body this body does not hold,
	// which then returns false.
	const int at = m_RigidBodies.Find(rigidBody);
	if (at < 0)
		return false;
	ReleaseGeometries(rigidBody);
	m_RigidBodies.RemoveAt(at);
	rigidBody->Delete();
	return true;
}

void CMCBody::ClearForces()
{
	ForEachODEBody([](CMCRigidBody*, dBodyID b) { dBodySetForce(b, 0, 0, 0); });
}

void CMCBody::ClearTorques()
{
	ForEachODEBody([](CMCRigidBody*, dBodyID b) { dBodySetTorque(b, 0, 0, 0); });
}

void CMCBody::ClearLinearVelocities()
{
	SetLinearVelocity(0, 0, 0);
}

void CMCBody::ClearAngularVelocities()
{
	ForEachODEBody([](CMCRigidBody*, dBodyID b) { dBodySetAngularVel(b, 0, 0, 0); });
}

bool CMCBody::SetActive(bool on)
{
	bool changed = false;
	for (int i = 0; i < m_RigidBodies.Count(); ++i)
		changed = m_RigidBodies[i]->Activate(on) || changed;
	return changed;
}

bool CMCBody::IsActive()
{
	// Only the first rigid body decides; with no rigid bodies the body counts as inactive.
	return !m_RigidBodies.Empty() && m_RigidBodies[0]->IsActive();
}

SMCBodyState* CMCBody::GetPathRecord(int i)
{
	// Records are returned only once the path is marked valid.
	return m_bPathValid && i >= 0 && i < kPathRecords ? &m_Path[i] : nullptr;
}

void CMCBody::SetLinearVelocity(float x, float y, float z)
{
	ForEachODEBody([&](CMCRigidBody*, dBodyID b) { dBodySetLinearVel(b, x, y, z); });
}

void CMCBody::SaveCheckpoint()
{
	ForEachODEBody([](CMCRigidBody* rb, dBodyID) { rb->SaveCheckpoint(); });
	// Joint states are saved along with the rigid bodies and restored the same way below.
	MCSaveJointStates(m_Joints);
}

void CMCBody::RestoreCheckpoint()
{
	ForEachODEBody([](CMCRigidBody* rb, dBodyID) { rb->RestoreCheckpoint(); });
	MCRestoreJointStates(m_Joints);
}

void CMCBody::SaveSleepStates()
{
	ForEachODEBody([](CMCRigidBody* rb, dBodyID) { rb->SaveSleepState(); });
}

void CMCBody::RestoreSleepStates()
{
	ForEachODEBody([](CMCRigidBody* rb, dBodyID) { rb->RestoreSleepState(); });
}

void CMCBody::Reset()
{
	ForEachODEBody([](CMCRigidBody* rb, dBodyID) { rb->ResetToStartPose(); });
}

void CMCSimpleBody::Delete()
{
	DeleteParts();
	delete this;
}

void* CMCSimpleBody::QueryInterface(int id)
{
	// Base interfaces answer first; only then is the simple-body interface checked.
	if (void* base = CMCBody::QueryInterface(id))
		return base;
	if (id == MCIID_SIMPLEBODY)
		return static_cast<IMCSimpleBody*>(this);
	return nullptr;
}

IMCBody* CMCSimpleBody::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCSimpleBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}
