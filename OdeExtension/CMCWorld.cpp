/*
 * Runs one physics world: an ODE world and contact-joint group made at construction, a list of
 * bodies, a geometry list with its space, and a bounding sphere. Frame time goes into an
 * accumulator that ComputeStepCount turns into whole fixed steps. Step hands those steps to
 * DoSteps, which pre-steps the bodies, rebuilds the bounding sphere and trimesh binding, splits
 * the span into sub-steps and updates the bodies afterwards. Each sub-step steps every body, runs
 * the collision pass when the binding has a sphere, and advances ODE only when the universe's
 * physics-step flag is set. Setup makes the space once and fills the collision context that the
 * step and collision code read.
 */
#include "OdeExtension/CMCWorld.h"

#include "OdeExtension/CMCBody.h"
#include "OdeExtension/CMCCollisionSphereList.h"
#include "OdeExtension/CMCGeometryUtility.h"
#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCRigidBody.h"
#include "OdeExtension/MCSphere.h"
#include "OdeExtension/MCUniverse.h"

#include <cmath>
#include <cstdio>
#include <cstring>

// Bumped by every constructor and every destructor respectively, and shared by all worlds.
int32_t CMCWorld::s_CreateCount = 0;
int32_t CMCWorld::s_DestroyCount = 0;

namespace {

constexpr float kKilometresPerHour = 3.6f;

}  // namespace

CMCWorld::CMCWorld(IMCUniverse* universe) : m_pUniverse(universe)
{
	// The number takes the count before the increment and the name takes the count after it, so
	// the first world is number 0 but is named MCWorld_1.
	m_Number = s_CreateCount++;
	snprintf(m_Name, sizeof m_Name, "MCWorld_%d", s_CreateCount);
	printf("CMCWorld::CMCWorld('%s')\n", m_Name);
	m_Geometries.SetWorld(this);
	m_World = dWorldCreate();
	m_Joints = dJointGroupCreate(0);
	// The constructor fills the context only with the world, the ODE world and the geometry list;
	// the space, the utility and the rest come from Setup.
	m_Context.world = this;
	m_Context.odeWorld = m_World;
	m_Context.geometries = &m_Geometries;
}

CMCWorld::~CMCWorld()
{
	printf("CMCWorld::Destroy('%s')\n", m_Name);
	// Clear goes first, so bodies and geometries are deleted while the space, joint group and ODE
	// world still exist; the joint group and ODE world are destroyed last.
	Clear();
	m_Binding.SetWorld(nullptr);
	m_Geometries.DestroySpace();
	++s_DestroyCount;
	dJointGroupDestroy(m_Joints);
	dWorldDestroy(m_World);
}

void* CMCWorld::QueryInterface(int id)
{
	if (id == MCIID_WORLD)
		return static_cast<IMCWorld*>(this);
	if (id == MCIID_RESET)
		return static_cast<IMCReset*>(this);
	return nullptr;
}

void CMCWorld::RenderGeometries()
{
	// Drawing needs the universe's host word as a geometry drawer; without a universe or host word
	// nothing is drawn.
	auto* drawer = m_pUniverse ? static_cast<IMCGeometryDrawer*>(m_pUniverse->GetHostWord()) : nullptr;
	if (!drawer)
		return;
	for (IMCGeometry* const* it = m_Geometries.Begin(); it != m_Geometries.End(); ++it) {
		IMCGeometry* g = *it;
		// Null slots and geometries whose description has an outer transform are not drawn;
		// ghosted geometries get their own colour.
		if (!g || g->GetDescription()->outerTransform)
			continue;
		drawer->DrawGeom(g->GetGeom(), g->IsGhosted() ? kGhostedColour : kGeometryColour, 0, 0);
	}
}

// Adds dt to the accumulator and takes whole steps out of it, leaving the remainder for the next
// call. For example, step 0.01 and accumulator 0 with dt 0.025 gives two steps, *consumed 0.02 and
// about 0.005 carried over.
int CMCWorld::ComputeStepCount(float dt, float* consumed)
{
	// !(dt > 0) rejects zero, negative and NaN times silently; only infinite times are reported.
	if (!(dt > 0))
		return 0;
	if (!std::isfinite(dt)) {
		MC_REPORT("CMCWorld::ComputeStepCount(%g) needs a finite time", static_cast<double>(dt));
		return 0;
	}
	m_fAccumulator += dt;
	// The early returns leave *consumed unwritten, so a caller that reads it must preset it.
	if (m_fAccumulator < m_fStepSize)
		return 0;
	float spent = 0;
	int n = 0;
	// The comparison is strict, so an accumulator exactly equal to the step size yields no step
	// until more time arrives.
	while (m_fAccumulator > m_fStepSize) {
		const float left = m_fAccumulator - m_fStepSize;
		// A step too small for the accumulator's precision would never end.
		if (left == m_fAccumulator)
			break;
		m_fAccumulator = left;
		++n;
		spent += m_fStepSize;
	}
	if (consumed)
		*consumed = spent;
	return n;
}

// A dry run: the accumulator is restored, so the count shows how many steps Step(dt) would run now
// without spending the time.
int CMCWorld::PendingStepCount(float dt)
{
	const float saved = m_fAccumulator;
	const int n = ComputeStepCount(dt, nullptr);
	m_fAccumulator = saved;
	return n;
}

int CMCWorld::Step(float dt, float* consumed)
{
	const int n = ComputeStepCount(dt, consumed);
	if (n > 0)
		DoSteps(n, true, true);
	return n;
}

int CMCWorld::StepContactsOnly(float dt, float* consumed)
{
	// A negative dt forces one contact-only pass without touching the accumulator or *consumed;
	// otherwise time is spent as in Step. CollideOnly makes no joints.
	const int n = dt < 0 ? 1 : ComputeStepCount(dt, consumed);
	if (n != 0)
		CollideOnly(nullptr, true);
	return n;
}

// Runs count fixed steps as one span. For example, count 2 with step 0.01 gives total 0.02, which
// goes to PreStep, to UpdateBounds and finally to each body's Update. A count below zero is
// treated as zero.
void CMCWorld::DoSteps(int count, bool bodiesBefore, bool bodiesAfter)
{
	if (count < 0)
		count = 0;
	const float total = static_cast<float>(count) * m_fStepSize;
	if (bodiesBefore)
		for (int i = 0; i < m_Bodies.Count(); ++i)
			m_Bodies[i]->PreStep(total);
	// Bounds are updated over half again the span (0.03 for a 0.02 span) before the trimesh
	// binding is refreshed.
	UpdateBounds(total * 1.5f);
	m_Binding.Refresh();

	// Starts at -1; bodies may set it through GetEarliestImpactTime, and only a positive value
	// left over switches to impact-driven sub-steps.
	float suggestion = -1.0f;
	for (int i = 0; i < m_Bodies.Count(); ++i)
		m_Bodies[i]->GetEarliestImpactTime(total, &suggestion);
	if (suggestion > 0 && total > 0) {
		// Equal sub-steps no shorter than the suggestion allows within the cap:
		// ever smaller steps would make the contact correction explode.
		const double wanted = std::ceil(static_cast<double>(total) / suggestion);
		// For example, total 0.02 and suggestion 0.003 give ceil(6.67) = 7 sub-steps of about
		// 0.00286, unless kMaxSubSteps is smaller. The sub-step count here does not depend on
		// count.
		const int n = wanted < 1 ? 1 : (wanted > kMaxSubSteps ? kMaxSubSteps : static_cast<int>(wanted));
		const float h = total / static_cast<float>(n);
		for (int i = 0; i < n; ++i)
			SubStep(h);
	} else {
		// Without a suggestion the span runs as count plain steps of m_fStepSize.
		for (int i = 0; i < count; ++i)
			SubStep(m_fStepSize);
	}
	if (bodiesAfter)
		PostStepBodies(total);
}

void CMCWorld::SubStep(float h)
{
	for (int i = 0; i < m_Bodies.Count(); ++i)
		m_Bodies[i]->Step(h);
	PhysicsStep(h);
}

void CMCWorld::PhysicsStep(float h)
{
	// The collision pass runs only when the trimesh binding has a sphere; stepLength carries h for
	// the pass and is reset to 0 after it.
	if (m_Binding.GetSphere()) {
		m_Context.stepLength = h;
		CollisionPass();
		m_Context.stepLength = 0;
	} else {
		// Without a pass no contact of an earlier one may act any more.
		dJointGroupEmpty(m_Joints);
	}
	// Without a universe, or with its physics-step flag clear, contacts are still built but ODE is
	// not stepped.
	if (m_pUniverse && m_pUniverse->HasFlagBitsB(MCFLAGB_PHYSICSSTEP))
		dWorldStep(m_World, h);
}

void CMCWorld::PostStepBodies(float time)
{
	for (int i = 0; i < m_Bodies.Count(); ++i)
		m_Bodies[i]->Update(time);
}

void CMCWorld::ApplyCreateInfo(const _SWorldCreateInfo* info)
{
	if (!info)
		return;
	Setup(info->gravity, info->erp, info->cfm);
	// SetFrequency ignores zero or negative rates, so such create info keeps the current step
	// size; the default surface is copied in.
	SetFrequency(info->frequency);
	m_DefaultSurface = info->surface;
}

void CMCWorld::Setup(const float* gravity, float erp, float cfm)
{
	if (gravity)
		SetGravity(gravity[0], gravity[1], gravity[2]);
	SetERP(erp);
	SetCFM(cfm);
	// The space is made only once, so repeated Setup calls keep the existing space and its
	// geometries.
	if (!m_Geometries.GetSpace())
		m_Geometries.CreateSpace(IMCGeometryList::kSimpleSpace);
	m_Context.odeWorld = m_World;
	m_Context.space = GetSpace();
	m_Context.geometries = &m_Geometries;
	m_Context.world = this;
	// Setup resets the context to no observer, joints on and no step length, discarding any
	// observer set earlier through SetContactObserver.
	m_Context.observer = nullptr;
	m_Context.createJoints = 1;
	m_Context.stepLength = 0;
	m_Context.utility = m_pUniverse ? m_pUniverse->GetGeometryUtility() : nullptr;
	m_Binding.SetWorld(this);
}

IMCGeometry* CMCWorld::GetGeometry(int index)
{
	IMCGeometry* g = m_Geometries.Get(index);
	// The lookup goes through QueryInterface, so list entries that do not answer MCIID_GEOMETRY
	// come back null, as do empty slots.
	return g ? static_cast<IMCGeometry*>(g->QueryInterface(MCIID_GEOMETRY)) : nullptr;
}

IMCBody* CMCWorld::GetBody(int index)
{
	if (index < 0 || index >= m_Bodies.Count())
		return nullptr;
	return static_cast<IMCBody*>(m_Bodies[index]->QueryInterface(MCIID_BODY));
}

void CMCWorld::SetStepSize(float seconds)
{
	if (!(seconds > 0) || !std::isfinite(seconds)) {
		MC_REPORT("CMCWorld::SetStepSize(%g) needs a positive step", static_cast<double>(seconds));
		return;
	}
	// The frequency is kept as the reciprocal, e.g. a step of 0.02 s gives 50 Hz.
	m_fStepSize = seconds;
	m_fFrequency = 1.0f / seconds;
}

void CMCWorld::SetFrequency(float hz)
{
	// Zero, negative and NaN rates are ignored silently; an infinite rate yields step 0, which
	// SetStepSize reports and refuses.
	if (hz > 0)
		SetStepSize(1.0f / hz);
}

IMCBody* CMCWorld::CreateBody(int classNumber)
{
	TMCBodyCreator* creator = m_pUniverse ? m_pUniverse->GetBodyCreator(classNumber) : nullptr;
	if (!creator || !*creator) {
		MC_REPORT("CMCWorld::CreateBody(%d) no creator for this class", classNumber);
		return nullptr;
	}
	// The universe hands out the creator for the class number; a missing universe, a missing
	// creator and a null result all give null.
	IMCBody* body = (*creator)(this);
	if (!body)
		return nullptr;
	// A body the list will not take is deleted at once, so it never exists outside this world's
	// list.
	if (!m_Bodies.Add(body)) {
		body->Delete();
		return nullptr;
	}
	return body;
}

bool CMCWorld::DestroyBody(IMCBody* body)
{
	const int at = body ? m_Bodies.Find(body) : -1;
	if (at < 0)
		return false;
	m_Bodies.RemoveAt(at);
	// Forgetting the simple body here makes AttachGeometry create a fresh one next time instead of
	// reusing a deleted body.
	if (m_pSimpleBody && m_pSimpleBody->GetBody() == body)
		m_pSimpleBody = nullptr;
	body->Delete();
	return true;
}

dSpaceID CMCWorld::GetSpace()
{
	dSpaceID* space = m_Geometries.GetSpace();
	return space ? *space : nullptr;
}

void CMCWorld::SetGravity(float x, float y, float z)
{
	dWorldSetGravity(m_World, x, y, z);
	// The length is cached for GetGravityLength, so gravity changed directly through ODE would
	// leave it stale.
	m_fGravityLength = std::sqrt(x * x + y * y + z * z);
}

void CMCWorld::GetGravity(float out[3])
{
	if (!out)
		return;
	dVector3 g;
	dWorldGetGravity(m_World, g);
	for (int i = 0; i < 3; ++i)
		out[i] = static_cast<float>(g[i]);
}

void CMCWorld::GetDefaultSurface(dSurfaceParameters** out)
{
	if (out)
		*out = &m_DefaultSurface;
}

void CMCWorld::GetPairStatistics(uint32_t** out)
{
	if (out)
		*out = m_PairStatistics;
}

bool CMCWorld::SpheresOverlap(IMCWorld* other)
{
	if (!other)
		return false;
	const SMCSphere* o = other->GetBoundingSphereRecord();
	const float d[3] = {o->centre[0] - m_BoundingSphere.centre[0], o->centre[1] - m_BoundingSphere.centre[1],
	                    o->centre[2] - m_BoundingSphere.centre[2]};
	const float reach = o->radius + m_BoundingSphere.radius;
	// The test compares squared distances, and touching counts as overlap: radii 1 and 2 with
	// centres 3 apart give 9 >= 9. No kCrossWorldReach margin applies here, unlike in
	// CollideWithWorld.
	return reach * reach >= d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

void CMCWorld::GetSphere(float centre[3], float* radius)
{
	if (centre)
		memcpy(centre, m_BoundingSphere.centre, 3 * sizeof(float));
	if (radius)
		*radius = m_BoundingSphere.radius;
}

void CMCWorld::MergeSphere(const SMCSphere* sphere)
{
	if (sphere)
		MCMergeSphere(m_BoundingSphere, sphere->centre, sphere->radius);
}

void CMCWorld::SetSphere(const SMCSphere* sphere)
{
	if (sphere)
		m_BoundingSphere = *sphere;
}

void CMCWorld::UpdateBounds(float time)
{
	// Starts from the current sphere, so when no body gives a usable sphere the old one stays.
	SMCSphere result = m_BoundingSphere;
	// A fixed sphere wins outright, and the bodies' spheres are not even updated.
	if (m_bFixedSphereSet) {
		result = m_FixedSphere;
	} else {
		bool first = true;
		for (int i = 0; i < m_Bodies.Count(); ++i) {
			IMCBody* body = m_Bodies[i];
			body->UpdateBoundingSphere(time);
			const SMCSphere* s = body->GetBoundingSphere();
			// Bodies without a sphere or with a negative radius take no part.
			if (!s || s->radius < 0)
				continue;
			// With follow on, the first usable body recentres the fixed sphere, keeping its
			// radius, and ends the loop.
			if (m_bFollowFirstBody) {
				SetFixedSphere(s->centre, m_FixedSphere.radius);
				result = m_FixedSphere;
				break;
			}
			if (first) {
				result = *s;
				first = false;
			} else {
				// Later spheres are merged into the first one found.
				MCMergeSphere(result, s->centre, s->radius);
			}
		}
	}
	// A negative maximum means no cap; a result larger than the cap is dropped and the previous
	// sphere is kept.
	if (m_fMaxBoundingRadius < 0 || result.radius <= m_fMaxBoundingRadius)
		m_BoundingSphere = result;
}

void CMCWorld::SetFixedSphere(const float* centre, float radius)
{
	// A null centre or a negative radius clears the fixed sphere and marks it with radius -1.
	if (centre && radius >= 0) {
		memcpy(m_FixedSphere.centre, centre, 3 * sizeof(float));
		m_FixedSphere.radius = radius;
		m_bFixedSphereSet = true;
	} else {
		m_FixedSphere.radius = -1.0f;
		m_bFixedSphereSet = false;
	}
}

void CMCWorld::SetFollowFirstBody(bool on, float radius)
{
	m_bFollowFirstBody = on;
	// Only the radius is stored; the fixed-sphere flag is left as it is.
	m_FixedSphere.radius = radius;
}

void CMCWorld::SetGeomBody(dGeomID geom, dBodyID body)
{
	// ODE stops the process when a plane is given a body.
	if (geom && body && dGeomGetClass(geom) != dPlaneClass)
		dGeomSetBody(geom, body);
}

IMCGeometry* CMCWorld::CreateBoxGeometry(float lx, float ly, float lz, bool attach, IMCBody* body)
{
	IMCGeometry* g = m_Geometries.CreateBox(GetSpace(), lx, ly, lz);
	if (g && attach)
		AttachGeometry(g, body);
	return g;
}

IMCGeometry* CMCWorld::CreatePlaneGeometry(float a, float b, float c, float d, bool attach, IMCBody* body)
{
	IMCGeometry* g = m_Geometries.CreatePlane(GetSpace(), a, b, c, d);
	if (g && attach)
		AttachGeometry(g, body);
	return g;
}

IMCGeometry* CMCWorld::CreateSphereGeometry(float radius, bool attach, IMCBody* body, CMCRigidBody** out)
{
	IMCGeometry* g = m_Geometries.CreateSphere(GetSpace(), radius);
	if (g && attach) {
		CMCRigidBody* rb = AttachGeometry(g, body);
		if (out)
			*out = rb;
	}
	return g;
}

CMCRigidBody* CMCWorld::AttachGeometry(IMCGeometry* geometry, IMCBody* body)
{
	if (!geometry)
		return nullptr;
	if (!body) {
		// Without a body the geometry goes to one shared simple body. It is created through
		// CreateBody on first need and reused after; if it cannot be made, nothing is attached.
		if (!m_pSimpleBody) {
			IMCBody* made = CreateBody(CMCSimpleBody::kClassNumber);
			m_pSimpleBody = made ? static_cast<IMCSimpleBody*>(made->QueryInterface(MCIID_SIMPLEBODY)) : nullptr;
		}
		body = m_pSimpleBody ? m_pSimpleBody->GetBody() : nullptr;
		if (!body)
			return nullptr;
	}
	CMCRigidBody* rb = nullptr;
	// Each attach adds a new rigid body to the body and hangs the geometry on it; a body that
	// gives no rigid body makes the call return null.
	body->AddRigidBody(&rb);
	if (!rb)
		return nullptr;
	body->AttachGeometry(rb, geometry);
	return rb;
}

bool CMCWorld::AcceptsGeometry(dGeomID geom)
{
	if (!geom)
		return false;
	// Only spheres and boxes can be accepted, each when all of its kind's flag bits are set. A
	// transform is judged by the geometry it wraps, and every other class is refused.
	switch (dGeomGetClass(geom)) {
	case dSphereClass:
		return HasFlagBits(MCGEOM_SPHERE);
	case dBoxClass:
		return HasFlagBits(MCGEOM_BOX);
	case dGeomTransformClass:
		return AcceptsGeometry(MCGeomTransformGetGeom(geom));
	default:
		return false;
	}
}

void CMCWorld::EnableGhosts(bool on)
{
	if (on)
		SetFlagBits(kGhostKinds);
	else
		ClearFlagBits(kGhostKinds);
	RecountGeometryGhosts();
}

void CMCWorld::Clear()
{
	printf("CMCWorld::Clear('%s')\n", m_Name);
	// The probe ray is forgotten, so GetProbeRay makes a new one after the clear.
	m_pProbeRay = nullptr;
	if (m_pUniverse) {
		const int worlds = m_pUniverse->GetWorldCount();
		for (int i = 0; i < worlds; ++i) {
			IMCWorld* other = m_pUniverse->GetWorld(i);
			if (!other || other == this)
				continue;
			printf("  destroy clones for world '%s' %X\n", m_Name, MCLow32(other));
			// Every other world drops the ghosts it holds of this world before this world's
			// geometries are deleted.
			other->GetGeometryList()->RemoveGhostsInWorld(this);
		}
	}
	// Dropped before DeleteAll, so no pointer to the deleted simple body survives.
	m_pSimpleBody = nullptr;
	m_Bodies.DeleteAll();
	m_Geometries.DeleteAll();
}

void CMCWorld::SetName(const char* name)
{
	// Null or empty names are ignored; longer names are cut by snprintf to fit m_Name.
	if (!name || !*name)
		return;
	snprintf(m_Name, sizeof m_Name, "%s", name);
}

void CMCWorld::Summary()
{
	int total = 0;
	for (int b = 0; b < m_Bodies.Count(); ++b) {
		IMCBody* body = m_Bodies[b];
		const int count = body->GetRigidBodyCount();
		MCWrite(MCFormat("body(%d) RB-count(%d)", b, count));
		for (int r = 0; r < count; ++r) {
			const dBodyID ode = body->GetRigidBodyODEBody(r);
			if (!ode)
				continue;
			const dReal* p = dBodyGetPosition(ode);
			const dReal* v = dBodyGetLinearVel(ode);
			// Speed in metres per second times 3.6: a velocity of (3, 4, 0) gives 5 m/s, printed
			// as 18 km/h.
			const double speed = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]) * kKilometresPerHour;
			MCWrite(MCFormat("    RB(%d): GeomType(%s) Pos(%.2f, %.2f, %.2f) LinearVel(%.2f, %.2f, %.2f) ~ (%.2f km/h)\n",
			                 r, "---", p[0], p[1], p[2], v[0], v[1], v[2], speed));
		}
		total += count;
	}
	MCWrite(MCFormat("World('%s'-ID(%d) Summary: RB-count(%d)\n", m_Name, m_Number, total));
}

TMCTriContactCallback CMCWorld::GetDefaultTrimeshCallback()
{
	return &MCDefaultTriMeshCallback;
}

void CMCWorld::Reset()
{
	// Bodies that do not answer MCIID_RESET are skipped.
	for (int i = 0; i < m_Bodies.Count(); ++i)
		if (auto* reset = static_cast<IMCReset*>(m_Bodies[i]->QueryInterface(MCIID_RESET)))
			reset->Reset();
}
