// The world's collision pass, its pair handlers, the one-off collisions, the
// ray tests, contact drawing and sorting.
#include "OdeExtension/CMCWorld.h"

#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/CMCGeometryUtility.h"
#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCCollisionSphereList.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"
#include "OdeExtension/trimesh/MCTriMesh.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kWheelGrip = 0.7f;        // ownerWord 1: below this |normal.y| no friction
constexpr float kSecondClassGrip = 0.6f;  // ownerWord 2
constexpr float kContactNormalScale = 0.1f;
// The shortest vector length Normalise accepts; anything at or below it, or NaN, counts as zero.
constexpr float kTinyRayLength = 0.0000001f;
constexpr uint32_t kRayColour = 0xFF00FF00u;
constexpr float kRayStartMark = 0.025f;

// Who owns a geometry's friction class.
enum EOwnerWord : int32_t
{
	OWNER_WHEEL = 1,
	OWNER_SECOND_CLASS = 2,
};

// Collision mask bits.
constexpr uint32_t kMaskNoPairs = 2;
// Bit 2 (kMaskNoPairs) on either side refuses any pair. Bit 4 refuses a pair only when both sides
// have geometries, so a terrain pair, whose mesh side has none, still collides.
constexpr uint32_t kMaskNoObjectPairs = 4;

// The contact buffer of Collide, shared by every world; each Collide call writes it from the
// start.
dContact s_CollideContacts[CMCWorld::kCollideContacts];

// Scales v to unit length. For a length at or below kTinyRayLength, or NaN, it returns false and
// leaves v as it was.
bool Normalise(dReal v[3])
{
	const dReal length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
	if (!(length > kTinyRayLength))
		return false;
	for (int i = 0; i < 3; ++i)
		v[i] /= length;
	return true;
}

dReal Dot(const dReal* a, const dReal* b)
{
	return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

IMCSurface* WorldSurfaceOf(IMCGeometry* g)
{
	return g ? static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE)) : nullptr;
}

// The pair filter over both built sides: false refuses the pair.
bool PairAllowed(const SMCPairRecord& pair)
{
	// Inactive bodies refuse every pair. A body paired with itself collides only when its default
	// flag is on, and two linked bodies of the same world never collide.
	IMCBody* b1 = pair.side[0].body;
	IMCBody* b2 = pair.side[1].body;
	if ((b1 && !b1->IsActive()) || (b2 && !b2->IsActive()))
		return false;
	if (b1 && b2) {
		if (b1 == b2) {
			if (!b1->GetFlagDefaultOn())
				return false;
		} else if (b1->GetWorld() == b2->GetWorld() && b1->IsLinkedBody(b2)) {
			return false;
		}
	}
	IMCGeometry* g1 = pair.side[0].geometry;
	IMCGeometry* g2 = pair.side[1].geometry;
	const uint32_t m1 = g1 ? g1->GetDescription()->collisionMask : 0;
	const uint32_t m2 = g2 ? g2->GetDescription()->collisionMask : 0;
	if ((m1 | m2) & kMaskNoPairs)
		return false;
	if (g1 && g2 && ((m1 | m2) & kMaskNoObjectPairs))
		return false;
	return true;
}

bool IsRay(const SMCGeometryInfo& side)
{
	return side.geometry && side.geometry->GetDescription()->kind == MCGEOM_RAY;
}

// The context of a pair handed to handler; null (the pair handled) for bad
// arguments and for spaces inside the space, whose geometries go to handler.
SMCCollisionContext* PairContext(void* data, dGeomID o1, dGeomID o2, dNearCallback* handler)
{
	auto* context = static_cast<SMCCollisionContext*>(data);
	if (!context || !context->world || !o1 || !o2) {
		MC_REPORT("Bad argument(s)");
		return nullptr;
	}
	if (dGeomIsSpace(o1) || dGeomIsSpace(o2)) {
		MCSpaceCollide2(o1, o2, data, handler);
		return nullptr;
	}
	return context;
}

// The acting side: an active rigid body of a body in world.
bool Acts(const SMCGeometryInfo& side, IMCWorld* world)
{
	return side.rigidBody && side.rigidBody->IsActive() && side.body && side.body->GetWorld() == world;
}

}  // namespace

dContact* CMCWorld::CollideContacts()
{
	return s_CollideContacts;
}

void CMCWorld::CollisionPass()
{
	// Joints of the previous pass are removed before new contacts are made, so only this pass's
	// contacts act in the next ODE step.
	dJointGroupEmpty(m_Joints);
	// After the swap the previous pass's contacts stay readable as Previous, and the current cache
	// starts empty.
	m_Caches.Swap();
	CMCContactCache& cache = m_Caches.Current();
	const int previousCount = m_Caches.Previous().GetCount();
	cache.SetCount(0);
	m_Context.drawContacts = m_pUniverse && m_pUniverse->HasFlagBitsA(MCFLAGA_RENDER_CONTACTS) ? 1 : 0;
	m_Context.provider = m_Binding.GetProvider();

	if (const dSpaceID space = GetSpace()) {
		// Mesh buffers are collided against the whole space first, then the space's own pairs.
		ForEachMeshBuffer(true, [&](dGeomID triMesh) {
			MCSpaceCollide2(reinterpret_cast<dGeomID>(space), triMesh, &m_Context, &OnPair);
		});
		dSpaceCollide(space, &m_Context, &OnPair);
	}
	// Other worlds are collided with this one only when some flag bit of this world is set.
	if (m_Flags != 0 && m_pUniverse)
		m_pUniverse->CollideAllWorldsWith(this);

	const int n = cache.GetCount();
	dContact* contacts = nullptr;
	SMCContactRecord* records = nullptr;
	cache.GetContacts(&contacts);
	cache.GetRecords(&records);
	if (!contacts || !records)
		return;
	// Only records flagged MCCONTACT_JOINT get a joint, and equal bodies, including two null ones,
	// are skipped. A null body in dJointAttach ties the joint to the static world.
	if (m_Context.createJoints)
		for (int i = 0; i < n; ++i) {
			const SMCContactRecord& r = records[i];
			if (!(r.flags & MCCONTACT_JOINT) || (r.body1 == r.body2))
				continue;
			const dJointID joint = dJointCreateContact(m_World, m_Joints, &contacts[i]);
			dJointAttach(joint, r.body1, r.body2);
		}
	if (m_Context.drawContacts)
		for (int i = 0; i < n; ++i) {
			if (records[i].flags & MCCONTACT_JOINT)
				DrawContact(&contacts[i].geom, false, kContactColour);
			if (records[i].flags & MCCONTACT_MASKED)
				DrawContact(&contacts[i].geom, true, kContactColour);
		}
	IMCContactReportSink* sink = m_pUniverse ? m_pUniverse->GetContactReportSink() : nullptr;
	// Reports fire only on the first pass with contacts after a pass with none: previous 0 and now
	// 3 gives three reports, while previous 2 and now 3 gives none.
	if (sink && n != previousCount && previousCount == 0)
		for (int i = 0; i < n; ++i)
			sink->ReportContact("DefaultContact", &contacts[i].geom);
}

void CMCWorld::OnPair(void* data, dGeomID o1, dGeomID o2)
{
	SMCCollisionContext* context = PairContext(data, o1, o2, &OnPair);
	if (!context)
		return;
	auto* world = static_cast<CMCWorld*>(context->world);
	// The terrain side of a pair with a static triangle mesh stays empty.
	SMCPairRecord pair = {};
	pair.side[0].geomClass = pair.side[1].geomClass = -1;
	const bool terrain1 = dGeomGetClass(o1) == dTriMeshClass;
	// When both sides are triangle meshes, only o1 counts as terrain.
	const bool terrain2 = !terrain1 && dGeomGetClass(o2) == dTriMeshClass;
	if (!terrain1)
		MCGetGeometryInfo(o1, &pair.side[0]);
	if (!terrain2)
		MCGetGeometryInfo(o2, &pair.side[1]);
	const SMCGeometryInfo& s1 = pair.side[0];
	const SMCGeometryInfo& s2 = pair.side[1];
	// A pair with no ODE body on either side is dropped.
	if (!s1.odeBody && !s2.odeBody)
		return;
	// Ray geometries never make contacts through this handler.
	if (IsRay(s1) || IsRay(s2) || !PairAllowed(pair))
		return;
	// Bodies already joined by an ODE joint do not collide.
	if (s1.odeBody && s2.odeBody && dAreConnected(s1.odeBody, s2.odeBody))
		return;
	// The first side that acts becomes the acting side; acting stays -1 when neither side does.
	int acting = -1;
	if (Acts(s1, world))
		acting = 0;
	else if (Acts(s2, world))
		acting = 1;
	// A terrain pair collides object first, so that every contact normal
	// points out of the mesh into the object and the joint binds the object.
	if (terrain1)
		world->GenerateContacts(pair, acting, true, o2, o1, 1, 0);
	else if (terrain2)
		world->GenerateContacts(pair, acting, true, o1, o2, 0, 1);
	else
		world->GenerateContacts(pair, acting, false, o1, o2, 0, 1);
}

void CMCWorld::OnCrossWorldPair(void* data, dGeomID o1, dGeomID o2)
{
	SMCCollisionContext* context = PairContext(data, o1, o2, &OnCrossWorldPair);
	if (!context)
		return;
	// Triangle meshes are left out of cross-world pairs, and both sides need a body that belongs
	// to a world.
	if (dGeomGetClass(o1) == dTriMeshClass || dGeomGetClass(o2) == dTriMeshClass)
		return;
	SMCGeometryInfo sides[2];
	MCGetGeometryInfo(o1, &sides[0]);
	MCGetGeometryInfo(o2, &sides[1]);
	const dGeomID geoms[2] = {o1, o2};
	for (const SMCGeometryInfo& s : sides)
		if (!s.body || !s.body->GetWorld())
			return;
	// self is the world whose context drives this pass. Its side goes first in the pair, and the
	// other side must be a ghosted geometry that self accepts.
	IMCWorld* self = context->world;
	int own = -1;
	if (sides[0].body->GetWorld() == self)
		own = 0;
	else if (sides[1].body->GetWorld() == self)
		own = 1;
	if (own < 0)
		return;
	const int other = 1 - own;
	IMCGeometry* ghosted = sides[other].geometry;
	if (!ghosted || !ghosted->IsGhosted() || !self->AcceptsGeometry(geoms[other]))
		return;
	SMCPairRecord pair = {{sides[own], sides[other]}};
	// The other world's geometry stands still for this world's body.
	pair.side[1].odeBody = nullptr;
	pair.side[1].ghost = 1;
	if (!pair.side[0].odeBody)
		return;
	// Only self's side can act.
	const int acting = pair.side[0].rigidBody && pair.side[0].rigidBody->IsActive() ? 0 : -1;
	static_cast<CMCWorld*>(self)->GenerateContacts(pair, acting, false, geoms[own], geoms[other], 0, 1);
}

void CMCWorld::GenerateContacts(SMCPairRecord& pair, int acting, bool terrain, dGeomID o1, dGeomID o2, int first,
                                int second)
{
	// a and b are the sides of o1 and o2, and their ODE bodies go into each record. In a terrain
	// pair the object is therefore body1, and the empty mesh side leaves body2 null.
	const SMCGeometryInfo& a = pair.side[first];
	const SMCGeometryInfo& b = pair.side[second];
	IMCGeometry* actingGeometry = acting >= 0 ? pair.side[acting].geometry : nullptr;
	CMCRigidBody* actingRigidBody = acting >= 0 ? pair.side[acting].rigidBody : nullptr;
	IMCBody* actingBody = acting >= 0 ? pair.side[acting].body : nullptr;
	_SGeometryParameter* description = actingGeometry ? actingGeometry->GetDescription() : nullptr;
	// firstBody is the ODE body of side 0, or of side 1 when side 0 has none. It supplies the
	// velocity for the backface check and the friction direction.
	const dBodyID firstBody = pair.side[0].odeBody ? pair.side[0].odeBody : pair.side[1].odeBody;

	// The surface is the acting geometry's own one when it has one, else the world default.
	// Without an acting side the default is used with mu forced to kDefaultSurfaceMu, and the
	// acting description's pairContactCount restarts at 0 for this pair.
	dSurfaceParameters surface = m_DefaultSurface;
	if (actingGeometry) {
		dSurfaceParameters* own = nullptr;
		if (IMCSurface* s = WorldSurfaceOf(actingGeometry))
			s->GetSurface(&own);
		if (own)
			surface = *own;
		description->pairContactCount = 0;
	} else {
		surface.mu = kDefaultSurfaceMu;
	}

	CMCContactCache& cache = m_Caches.Current();
	// Room for kPairContacts more contacts must exist, or the pair is dropped.
	if (!cache.Grow(kPairContacts))
		return;
	const int start = cache.GetCount();
	dContact* contacts = nullptr;
	SMCContactRecord* records = nullptr;
	cache.GetContacts(&contacts);
	cache.GetRecords(&records);
	dContact* fresh = contacts + start;
	// MCCollide writes contact geoms straight into the cache, stepping by sizeof(dContact) so each
	// one lands in its dContact's geom member.
	int n = MCCollide(o1, o2, kPairContacts, &fresh->geom, sizeof(dContact));
	if (n < 0)
		n = 0;
	// A result of kPairContacts or more is clamped and reported, even when exactly the cap was
	// reached.
	if (n >= kPairContacts) {
		n = kPairContacts;
		MC_REPORT("to many contacts");
	}
	// Every contact found stays in the cache. Skipped ones simply lack MCCONTACT_JOINT, so
	// CollisionPass makes no joint for them.
	cache.SetCount(start + n);
	// The statistics hold only the most recent pair: [0] is the number of contacts found and [1]
	// the number passing the terrain checks.
	m_PairStatistics[0] = static_cast<uint32_t>(n);
	m_PairStatistics[1] = 0;

	dVector3 centre = {};
	// For terrain the centre is the position of o1, which is the object. A plane is not placeable,
	// so for a plane the centre stays at the origin.
	if (terrain && dGeomGetClass(o1) != dPlaneClass) {
		const dReal* p = dGeomGetPosition(o1);
		centre[0] = p[0], centre[1] = p[1], centre[2] = p[2];
	}
	int kept = 0;
	for (int i = 0; i < n; ++i) {
		dContact& c = fresh[i];
		SMCContactRecord& r = records[start + i];
		r.flags = 0;
		r.cleared = 0;
		r.body1 = a.odeBody;
		r.body2 = b.odeBody;
		r.geometry1 = a.geometry;
		r.geometry2 = b.geometry;
		// A contact is masked when its classified faces are nonzero and all lie inside faceMask.
		// For example, mask 0b0011 masks faces 0b0010 but not 0b0110, and a classification of 0 is
		// never masked. Masked contacts still go on.
		if (description && description->faceMask && m_Context.utility) {
			const float at[3] = {static_cast<float>(c.geom.pos[0]), static_cast<float>(c.geom.pos[1]),
			                     static_cast<float>(c.geom.pos[2])};
			const int faces =
			    m_Context.utility->ClassifyPointOnGeom(actingGeometry->GetGeom(), at, description->size, nullptr);
			if (faces && !(static_cast<uint32_t>(faces) & ~description->faceMask))
				r.flags |= MCCONTACT_MASKED;
		}
		// A terrain contact is a backface when the direction from the centre to the contact points
		// along the normal (positive dot).
		if (terrain) {
			dReal toContact[3] = {c.geom.pos[0] - centre[0], c.geom.pos[1] - centre[1], c.geom.pos[2] - centre[2]};
			if (Normalise(toContact) && Dot(toContact, c.geom.normal) > 0) {
				r.flags |= MCCONTACT_BACKFACE;
				// With backfaces skipped, such a contact is masked and gets no joint.
				if (m_Context.skipBackfaces) {
					r.flags |= MCCONTACT_MASKED;
					continue;
				}
				// Otherwise the contact is dropped only when the first body moves against the
				// normal; a body at rest fails Normalise and keeps the contact.
				if (firstBody) {
					const dReal* v = dBodyGetLinearVel(firstBody);
					dReal direction[3] = {v[0], v[1], v[2]};
					if (Normalise(direction) && Dot(direction, c.geom.normal) < 0)
						continue;
				}
			}
		} else if (actingBody) {
			// Non-terrain contacts are all handed to the acting body before the provider filter
			// runs.
			const SMCBodyContact record = {c.geom, 0, 0, 0, 0};
			actingBody->AddContact(&record);
		}
		++m_PairStatistics[1];
		// kept counts contacts that pass the terrain checks, whether or not the filter then
		// accepts them.
		++kept;
		bool accepted = true;
		// The provider filter applies only in an active world and only to non-terrain pairs; on
		// each call it sees the whole fresh array and n.
		if (m_bActive && !terrain && m_Context.provider)
			accepted = m_Context.provider->FilterContact(o1, o2, &pair, n, fresh);
		if (!accepted)
			continue;
		if (description)
			++description->pairContactCount;
		// With joints off, as in CollideOnly, accepted contacts are counted but never flagged for
		// joints.
		if (!m_Context.createJoints)
			continue;
		r.flags |= MCCONTACT_JOINT;
		c.surface = surface;
		// Friction depends on the owner word and the upward part of the normal. A wheel with
		// |normal.y| 0.9 keeps 0.9 of mu and mu2, and one at 0.5 loses all friction; a
		// second-class owner loses friction below 0.6 and otherwise keeps it whole.
		if (description) {
			const dReal up = std::fabs(c.geom.normal[1]);
			if (description->ownerWord == OWNER_SECOND_CLASS && up < kSecondClassGrip) {
				c.surface.mu = c.surface.mu2 = 0;
			} else if (description->ownerWord == OWNER_WHEEL) {
				if (up < kWheelGrip) {
					c.surface.mu = c.surface.mu2 = 0;
				} else {
					c.surface.mu *= up;
					c.surface.mu2 *= up;
				}
			}
		}
		// ODE stores a rotation as a 3x4 row-major matrix, so elements 0, 4 and 8 form the first
		// column. The first body's local x axis, in world space, becomes the first friction
		// direction.
		if ((c.surface.mode & dContactMu2) && firstBody) {
			const dReal* rot = dBodyGetRotation(firstBody);
			c.fdir1[0] = rot[0], c.fdir1[1] = rot[4], c.fdir1[2] = rot[8];
		}
	}
	// The acting rigid body receives every contact of the pair together with the kept count; then
	// the observer hears of them, along with the rigid body's previous contact count.
	if (n >= 1 && actingRigidBody) {
		actingRigidBody->AddContacts(kept, n, fresh);
		if (m_Context.observer)
			m_Context.observer->OnContacts(actingRigidBody, actingRigidBody->GetPreviousContactCount(), n, fresh);
	}
}

void CMCWorld::CollideWithWorld(IMCWorld* other)
{
	// Nothing is done unless this world holds ghosts.
	if (!other || other == this || m_Geometries.GetGhostCount() == 0)
		return;
	const SMCSphere* o = other->GetBoundingSphereRecord();
	const SMCSphere& s = m_BoundingSphere;
	// Identical spheres skip the distance test. Otherwise centres farther apart than 1.2 times the
	// radius sum are too far: radii 5 and 5 give a reach of 12, so centres 13 apart do not
	// collide.
	const bool identical = o->radius == s.radius && o->centre[0] == s.centre[0] && o->centre[1] == s.centre[1] &&
	                       o->centre[2] == s.centre[2];
	if (!identical) {
		const float d[3] = {o->centre[0] - s.centre[0], o->centre[1] - s.centre[1], o->centre[2] - s.centre[2]};
		const float reach = kCrossWorldReach * (o->radius + s.radius);
		if (d[0] * d[0] + d[1] * d[1] + d[2] * d[2] > reach * reach)
			return;
	}
	const dSpaceID theirs = other->GetSpace();
	const dSpaceID mine = GetSpace();
	if (!theirs || !mine)
		return;
	// The other world's context is passed, so that world is self in OnCrossWorldPair. Its bodies
	// get contacts, stored in its own cache, against this world's ghosted geometries.
	MCSpaceCollide2(reinterpret_cast<dGeomID>(theirs), reinterpret_cast<dGeomID>(mine), other->GetCollisionContext(),
	                &OnCrossWorldPair);
}

int CMCWorld::Collide(dGeomID g1, dGeomID g2)
{
	// A null g1 collides g2 with every collidable mesh buffer and returns the summed count;
	// negative counts become 0.
	if (!g2)
		return 0;
	if (g1) {
		const int n = MCCollide(g1, g2, kCollideContacts, &s_CollideContacts[0].geom, sizeof(dContact));
		return n < 0 ? 0 : n;
	}
	int total = 0;
	ForEachMeshBuffer(true, [&](dGeomID triMesh) { total += Collide(triMesh, g2); });
	return total;
}

void CMCWorld::CollideOnly(IMCContactObserver* observer, bool update)
{
	// With update, the bounds, the binding and the bodies are refreshed with zero time first, as
	// DoSteps does before stepping.
	if (update) {
		UpdateBounds(0);
		m_Binding.Refresh();
		for (int i = 0; i < m_Bodies.Count(); ++i)
			m_Bodies[i]->Step(0);
	}
	if (!m_Binding.GetSphere())
		return;
	IMCContactObserver* saved = m_Context.observer;
	// Joints are off for this pass and the observer is swapped in. Afterwards the old observer
	// returns and joints are switched back on.
	m_Context.createJoints = 0;
	m_Context.observer = observer;
	m_Context.stepLength = 0;
	CollisionPass();
	m_Context.observer = saved;
	m_Context.createJoints = 1;
}

dGeomID* CMCWorld::GetProbeRay()
{
	// The probe ray is made once, at the origin pointing along +z with length 1, and is kept
	// through its holder until Clear.
	if (!m_pProbeRay) {
		const float origin[3] = {0, 0, 0};
		const float up[3] = {0, 0, 1};
		IMCGeometry* ray = m_Geometries.CreateRay(nullptr, origin, up, 1.0f);
		m_pProbeRay = ray ? ray->GetDescription()->rayHolder : nullptr;
	}
	return m_pProbeRay;
}

dGeomID CMCWorld::BeginRayTest(const float* start, const float* direction, float length, bool keepBounds,
                               SMCSphere& saved)
{
	if (!MCValidRay(start, direction, length)) {
		MC_REPORT("CMCWorld::RayTest(...) needs a start, a direction that is not 0 and a length of at least 0");
		return nullptr;
	}
	dGeomID* holder = GetProbeRay();
	if (!holder || !*holder)
		return nullptr;
	saved = m_BoundingSphere;
	// Unless keepBounds, the sphere becomes the ray's span and the binding is refreshed for it.
	// For example, start (0,0,0), direction (1,0,0) and length 10 give centre (5,0,0) and radius
	// 5.
	if (!keepBounds) {
		for (int i = 0; i < 3; ++i)
			m_BoundingSphere.centre[i] = start[i] + direction[i] * length * 0.5f;
		m_BoundingSphere.radius = length * 0.5f;
		m_Binding.Refresh();
	}
	dGeomRaySetLength(*holder, length);
	dGeomRaySet(*holder, start[0], start[1], start[2], direction[0], direction[1], direction[2]);
	return *holder;
}

void CMCWorld::EndRayTest(const SMCSphere& saved, bool keepBounds, const float* direction)
{
	if (!keepBounds)
		m_BoundingSphere = saved;
	const dGeomID ray = m_pProbeRay ? *m_pProbeRay : nullptr;
	if (!ray)
		return;
	// The ray is parked at z = kProbeParkHeight with length 0 until the next test.
	dGeomRaySet(ray, 0, 0, kProbeParkHeight, direction[0], direction[1], direction[2]);
	dGeomRaySetLength(ray, 0);
}

bool CMCWorld::IsRayCandidate(dGeomID geom, dGeomID ray, bool otherWorld, const dGeomID* exclude, int excludeCount)
{
	if (!geom || geom == ray || dGeomIsSpace(geom))
		return false;
	const int cls = dGeomGetClass(geom);
	if (cls == dRayClass)
		return false;
	for (int i = 0; exclude && i < excludeCount; ++i)
		if (exclude[i] == geom)
			return false;
	// Triangle meshes are not looked up as geometries, so no body check applies to them, and from
	// other worlds they never qualify.
	IMCGeometry* object = cls == dTriMeshClass ? nullptr : MCGeometryOf(geom);
	IMCBody* body = object ? object->GetBody() : nullptr;
	if (body && !body->IsActive())
		return false;
	if (!otherWorld)
		return true;
	return cls != dTriMeshClass && object && object->IsGhosted() && AcceptsGeometry(geom);
}

template <class TVisit>
void CMCWorld::ForEachRayWorld(bool otherWorlds, TVisit&& visit)
{
	const int worlds = m_pUniverse ? m_pUniverse->GetWorldCount() : 0;
	for (int w = 0; w < worlds; ++w) {
		IMCWorld* world = m_pUniverse->GetWorld(w);
		const dSpaceID space = world ? world->GetSpace() : nullptr;
		if (!space)
			continue;
		const bool own = world == this;
		if (!own && (!otherWorlds || world->GetGeometryList()->GetGhostCount() == 0 || !SpheresOverlap(world)))
			continue;
		visit(space, own);
	}
}

void CMCWorld::RayTest(const float* start, const float* direction, float length, void* data,
                       dNearCallback* callback, bool keepBounds)
{
	SMCSphere saved;
	const dGeomID ray = BeginRayTest(start, direction, length, keepBounds, saved);
	if (!ray)
		return;
	// Without a callback, hits go to OnPair with this world's context.
	if (!callback) {
		callback = &OnPair;
		data = &m_Context;
	}
	// Mesh buffers are tested first, then the spaces of the worlds the ray reaches.
	ForEachMeshBuffer(false, [&](dGeomID triMesh) { MCSpaceCollide2(ray, triMesh, data, callback); });
	ForEachRayWorld(true, [&](dSpaceID space, bool own) {
		const int count = dSpaceGetNumGeoms(space);
		for (int i = 0; i < count; ++i) {
			const dGeomID geom = dSpaceGetGeom(space, i);
			if (IsRayCandidate(geom, ray, !own, nullptr, 0))
				MCSpaceCollide2(ray, geom, data, callback);
		}
	});
	EndRayTest(saved, keepBounds, direction);
}

int CMCWorld::RayTestAll(const float* start, const float* direction, float length, dContact* out, int maxOut,
                         TMCRayHitCallback callback, const dGeomID* exclude, int excludeCount, bool keepBounds,
                         bool skipOwnWorld, bool meshesOnly)
{
	SMCSphere saved;
	const dGeomID ray = BeginRayTest(start, direction, length, keepBounds, saved);
	if (!ray)
		return 0;
	IMCRenderer* renderer = GetRenderer();
	if (renderer && m_pUniverse && m_pUniverse->HasFlagBitsA(MCFLAGA_RENDER_RAYTESTS)) {
		const float end[3] = {start[0] + length * direction[0], start[1] + length * direction[1],
		                      start[2] + length * direction[2]};
		renderer->DrawLine(start, end, kRayColour);
		renderer->MarkPoint(start, kRayStartMark, kRayColour);
	}

	// Each candidate's hits land in local first. out keeps at most maxOut hits in all, but the
	// callback still sees every hit.
	dContact local[kRayContacts] = {};
	int stored = 0;
	auto test = [&](dGeomID candidate) {
		const int n = MCCollide(ray, candidate, kRayContacts, &local[0].geom, sizeof(dContact));
		for (int i = 0; i < n && out && stored < maxOut; ++i)
			out[stored++] = local[i];
		if (n > 0 && callback)
			callback(ray, candidate, n, &local[0].geom);
	};
	// meshesOnly limits the test to this world's mesh buffers. skipOwnWorld drops this world's
	// space and meshes, leaving only the ghosts of overlapping worlds.
	ForEachRayWorld(!meshesOnly, [&](dSpaceID space, bool own) {
		if (own && skipOwnWorld)
			return;
		if (!own || !meshesOnly) {
			const int count = dSpaceGetNumGeoms(space);
			for (int i = 0; i < count; ++i) {
				const dGeomID geom = dSpaceGetGeom(space, i);
				if (IsRayCandidate(geom, ray, !own, exclude, excludeCount))
					test(geom);
			}
		}
		if (own)
			ForEachMeshBuffer(false, test);
	});
	EndRayTest(saved, keepBounds, direction);
	return stored;
}

void CMCWorld::DrawContact(const dContactGeom* contact, bool secondStyle, uint32_t colour)
{
	IMCRenderer* renderer = GetRenderer();
	if (!renderer || !contact)
		return;
	const float p[3] = {static_cast<float>(contact->pos[0]), static_cast<float>(contact->pos[1]),
	                    static_cast<float>(contact->pos[2])};
	// The normal is drawn at one tenth of its length; the first style also draws a line along it
	// scaled by depth.
	const float n[3] = {kContactNormalScale * static_cast<float>(contact->normal[0]),
	                    kContactNormalScale * static_cast<float>(contact->normal[1]),
	                    kContactNormalScale * static_cast<float>(contact->normal[2])};
	const float tip[3] = {p[0] + n[0], p[1] + n[1], p[2] + n[2]};
	if (secondStyle) {
		renderer->DrawLine(p, tip, 0xFFFFFFFFu);
		renderer->MarkPoint(p, 0.015f, 0xFFFF0000u);
		return;
	}
	const float depth = static_cast<float>(contact->depth);
	const float deep[3] = {p[0] + depth * n[0], p[1] + depth * n[1], p[2] + depth * n[2]};
	renderer->DrawLine(p, deep, 0xFF0000FFu);
	renderer->MarkPoint(p, 0.01f, colour);
	renderer->DrawLine(p, tip, colour);
}

namespace {

// Stable ascending sort, so ties keep their order. Sorting by depth puts the shallowest contact
// first, and sorting by distance puts the contact nearest point first, using squared distance. Any
// other mode, or a null point for distance, leaves the array unchanged.
template <class T>
void SortBy(int mode, T* items, int n, const float* point, const dContactGeom& (*geomOf)(const T&))
{
	if (!items || n < 2)
		return;
	if (mode == IMCWorld::SORT_BY_DEPTH) {
		std::stable_sort(items, items + n, [&](const T& a, const T& b) { return geomOf(a).depth < geomOf(b).depth; });
	} else if (mode == IMCWorld::SORT_BY_DISTANCE && point) {
		auto distance = [&](const T& c) {
			const dReal* p = geomOf(c).pos;
			const dReal d[3] = {p[0] - point[0], p[1] - point[1], p[2] - point[2]};
			return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
		};
		std::stable_sort(items, items + n, [&](const T& a, const T& b) { return distance(a) < distance(b); });
	}
}

// Adapters that let SortBy read the dContactGeom of either array type.
const dContactGeom& GeomOfContact(const dContact& c)
{
	return c.geom;
}

const dContactGeom& GeomOfGeom(const dContactGeom& c)
{
	return c;
}

}  // namespace

void CMCWorld::SortContacts(int mode, dContact* contacts, int n, const float* point)
{
	SortBy(mode, contacts, n, point, &GeomOfContact);
}

void CMCWorld::SortContactGeoms(int mode, dContactGeom* contacts, int n, const float* point)
{
	SortBy(mode, contacts, n, point, &GeomOfGeom);
}
