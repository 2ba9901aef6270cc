/*
 * Keeps a reusable pool of collision spheres that callers request by centre and radius. Require
 * first looks for a live sphere that fully contains the request, either by scanning the list or,
 * when the process-wide query mode is on, by colliding a small probe against ODE sphere geometries
 * placed in a hash space. It then recycles a released sphere or allocates a new one. A sphere is
 * released, marked by a negative radius, when ReleaseAll, ReleaseArea or the periodic purge in
 * Update reaches it, and released spheres keep their slot for reuse. Require stamps each sphere
 * with the list time that Update advances, and the purge uses that stamp to find stale spheres.
 */
#include "OdeExtension/CMCCollisionSphereList.h"

#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"

#include <cfloat>
#include <cstring>
#include <new>

namespace {

float SquaredDistance(const float a[3], const float b[3])
{
	const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
	return d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
}

// Returns null before the universe exists. New spheres store this value and Render and ReleaseArea
// later treat it as their renderer.
void* UniverseUserData()
{
	IMCUniverse* universe = MCUniverseIfMade();
	return universe ? universe->GetObject()->GetUserData() : nullptr;
}

}  // namespace

bool CMCCollisionSphere::Release()
{
	// Returns false for a sphere that is already released, so callers count only newly released
	// ones.
	if (m_fRadius < 0)
		return false;
	m_Centre[0] = m_Centre[1] = m_Centre[2] = 0;
	m_fRadius = -1.0f;
	ClearAll();
	m_fUserValue = -FLT_MAX;
	// m_bRetired is cleared here too, so a released sphere can be picked up for reuse again.
	SetRevision(0);
	m_bRetired = false;
	return true;
}

void CMCCollisionSphere::GetSphere(float centre[3], float* radius)
{
	if (centre)
		memcpy(centre, m_Centre, 3 * sizeof(float));
	if (radius)
		*radius = m_fRadius;
}

bool CMCCollisionSphere::Contains(const float centre[3], float radius) const
{
	// An identical sphere counts as contained even though the strict test below would reject it.
	if (radius == m_fRadius && centre[0] == m_Centre[0] && centre[1] == m_Centre[1] && centre[2] == m_Centre[2])
		return true;
	const float gap = m_fRadius - radius;
	// The request must lie strictly inside: with radii 2 and 1, a centre 0.5 away gives 0.25 < 1,
	// true; 1 away gives 1 < 1, false.
	return radius <= m_fRadius && SquaredDistance(centre, m_Centre) < gap * gap;
}

CMCCollisionSphereList::CMCCollisionSphereList()
{
	m_Geometries.CreateSpace(IMCGeometryList::kHashSpace);
	// The query probe is created with no space, so it never collides with the spheres except
	// through the dSpaceCollide2 call in OdeLookup.
	m_Probe = dCreateSphere(nullptr, kProbeRadius);
}

CMCCollisionSphereList::~CMCCollisionSphereList()
{
	m_Geometries.DeleteAll();
	m_Geometries.DestroySpace();
	dGeomDestroy(m_Probe);
	m_Spheres.DeleteAll();
}

bool& CMCCollisionSphereList::SphereQueryMode()
{
	// Shared by every list in the process, and the result is a reference that callers assign to
	// switch mode.
	static bool on = false;
	return on;
}

float CMCCollisionSphereList::GetCreateMaxRadius()
{
	return m_fMaxRadius < 0 ? FLT_MAX : m_fMaxRadius;
}

float CMCCollisionSphereList::RadiusFor(float r, bool cut) const
{
	// Example: r = 1 with factor 1.2, minimum 0.5 and maximum 1 grows to 1.2, then cut gives 1.
	// With no maximum set (−1), cut gives −1, so the sphere starts released.
	float radius = r * m_fRadiusFactor;
	if (radius < m_fMinRadius)
		radius = m_fMinRadius;
	if (cut && radius > m_fMaxRadius)
		radius = m_fMaxRadius;
	return radius;
}

CMCCollisionSphere* CMCCollisionSphereList::Require(float x, float y, float z, float r)
{
	if (m_fMaxRadius < 0 && !m_bWarnedNoMaximum) {
		m_bWarnedNoMaximum = true;
		MC_REPORT("CMCCollisionSphereList::Require(...) used before SetCreateMaxRadius: its spheres are released "
		          "from the start");
	}
	// The lookup request is clipped to the maximum, while a newly made sphere still grows from the
	// unclipped r through RadiusFor.
	const float request = r < m_fMaxRadius ? r : m_fMaxRadius;
	const float centre[3] = {x, y, z};
	CMCCollisionSphere* sphere =
	    SphereQueryMode() ? OdeLookup(centre, request) : LinearLookup(centre, request);
	if (!sphere) {
		sphere = new (std::nothrow) CMCCollisionSphere();
		if (!sphere)
			return nullptr;
		sphere->SetColours(m_Colour, m_Colour2);
		sphere->SetUserData(UniverseUserData());
		sphere->m_fRadius = RadiusFor(r, true);
		memcpy(sphere->m_Centre, centre, sizeof centre);
		Place(sphere);
		// If the array refuses the sphere it is destroyed and the call returns null.
		if (!m_Spheres.Add(sphere)) {
			sphere->Delete();
			return nullptr;
		}
	}
	sphere->m_uLastUsed = m_uTime;
	// Clearing this lets the next ReleaseAll walk the list again instead of taking its shortcut.
	m_bAllReleased = false;
	return sphere;
}

void CMCCollisionSphereList::Recycle(CMCCollisionSphere* sphere, const float centre[3], float radius)
{
	memcpy(sphere->m_Centre, centre, 3 * sizeof(float));
	sphere->m_fRadius = radius;
}

CMCCollisionSphere* CMCCollisionSphereList::LinearLookup(const float centre[3], float r)
{
	CMCCollisionSphere* candidate = nullptr;
	for (int i = 0; i < m_Spheres.Count(); ++i) {
		CMCCollisionSphere* s = m_Spheres[i];
		if (s->m_bRetired)
			continue;
		// The last released sphere seen becomes the recycle candidate, but a live containing
		// sphere found later still wins.
		if (s->m_fRadius < 0)
			candidate = s;
		else if (s->Contains(centre, r))
			return s;
	}
	if (!candidate)
		return nullptr;
	// Recycling grows the request the same way as a new sphere, including the cut to the maximum.
	Recycle(candidate, centre, RadiusFor(r, true));
	Place(candidate);
	return candidate;
}

void CMCCollisionSphereList::OnProbePair(void* data, dGeomID o1, dGeomID o2)
{
	auto* list = static_cast<CMCCollisionSphereList*>(data);
	// ODE may report several pairs; only the first containing sphere is kept.
	if (list->m_pFound)
		return;
	dGeomID other = nullptr;
	if (o1 == list->m_Probe)
		other = o2;
	else if (o2 == list->m_Probe)
		other = o1;
	IMCGeometry* g = MCGeometryOf(other);
	// Place stores the owning sphere as the user pointer of each sphere's geometry, which links
	// ODE hits back to spheres.
	auto* sphere = g ? static_cast<CMCCollisionSphere*>(g->GetUserPointer()) : nullptr;
	if (sphere && sphere->Contains(list->m_RequestCentre, list->m_fRequestRadius))
		list->m_pFound = sphere;
}

CMCCollisionSphere* CMCCollisionSphereList::OdeLookup(const float centre[3], float r)
{
	memcpy(m_RequestCentre, centre, sizeof m_RequestCentre);
	m_fRequestRadius = r;
	m_pFound = nullptr;
	dSpaceID* space = m_Geometries.GetSpace();
	// A negative request, as with no maximum set, skips the ODE probe and goes straight to
	// recycling.
	if (space && r >= 0) {
		dGeomSetPosition(m_Probe, centre[0], centre[1], centre[2]);
		dGeomSphereSetRadius(m_Probe, r);
		dSpaceCollide2(m_Probe, reinterpret_cast<dGeomID>(*space), this, &OnProbePair);
	}
	if (m_pFound)
		return m_pFound;
	CMCCollisionSphere* candidate = nullptr;
	for (int i = 0; i < m_Spheres.Count(); ++i)
		if (!m_Spheres[i]->m_bRetired && m_Spheres[i]->m_fRadius < 0)
			candidate = m_Spheres[i];
	if (!candidate)
		return nullptr;
	// Unlike the linear lookup, a recycled sphere here is not cut to the maximum radius.
	Recycle(candidate, centre, RadiusFor(r, false));
	Place(candidate);
	return candidate;
}

void CMCCollisionSphereList::Place(CMCCollisionSphere* sphere)
{
	dSpaceID* space = m_Geometries.GetSpace();
	// A released sphere has no extent to look up.
	if (!SphereQueryMode() || !space || sphere->m_fRadius < 0)
		return;
	const float* c = sphere->m_Centre;
	// The first placement makes the sphere's ODE geometry; later placements move and resize that
	// same one.
	if (!sphere->m_pProbe) {
		IMCGeometry* probe = m_Geometries.CreateSphere(nullptr, sphere->m_fRadius);
		if (!probe)
			return;
		probe->SetUserPointer(sphere);
		probe->SetPosition(c[0], c[1], c[2]);
		dSpaceAdd(*space, probe->GetGeom());
		sphere->m_pProbe = probe;
		return;
	}
	const dGeomID geom = sphere->m_pProbe->GetGeom();
	// The geometry leaves its space before it changes and is added back after, so the hash space
	// indexes it at its new place and size.
	if (dSpaceID in = dGeomGetSpace(geom))
		dSpaceRemove(in, geom);
	dGeomSetPosition(geom, c[0], c[1], c[2]);
	dGeomSphereSetRadius(geom, sphere->m_fRadius);
	dGeomEnable(geom);
	dSpaceAdd(*space, geom);
}

bool CMCCollisionSphereList::ReleaseSphere(CMCCollisionSphere* sphere)
{
	if (sphere->m_pProbe) {
		const dGeomID geom = sphere->m_pProbe->GetGeom();
		// A disabled geometry, taken out of the space, can no longer be hit by the query probe.
		dGeomDisable(geom);
		if (dSpaceID in = dGeomGetSpace(geom))
			dSpaceRemove(in, geom);
	}
	return sphere->Release();
}

void CMCCollisionSphereList::GetStats(int* count, int* valid, int* vertices, int* indices)
{
	int live = 0, vertexTotal = 0, indexTotal = 0;
	for (int i = 0; i < m_Spheres.Count(); ++i) {
		CMCCollisionSphere* s = m_Spheres[i];
		if (s->m_fRadius < 0)
			continue;
		++live;
		vertexTotal += s->GetVertexTotal();
		indexTotal += s->GetIndexTotal();
	}
	if (count)
		*count = Count();
	if (valid)
		*valid = live;
	if (vertices)
		*vertices = vertexTotal;
	if (indices)
		*indices = indexTotal;
}

int CMCCollisionSphereList::ReleaseAll()
{
	// When nothing has been required since the last call, this returns the list size without
	// releasing anything.
	if (m_bAllReleased)
		return Count();
	int released = 0;
	for (int i = 0; i < m_Spheres.Count(); ++i)
		if (ReleaseSphere(m_Spheres[i]))
			++released;
	m_bAllReleased = true;
	return released;
}

int CMCCollisionSphereList::ReleaseArea(const float* pos, float r)
{
	if (!pos)
		return 0;
	// The test is flat: heights are ignored and spheres are compared as circles in x and z.
	const float centre[3] = {pos[0], 0, pos[2]};
	const float radius = kReleaseAreaFactor * r;
	IMCUniverse* universe = MCUniverseIfMade();
	const bool draw = universe && universe->HasFlagBitsA(MCFLAGA_RENDER_RELEASED_SPHERES);
	int released = 0;
	for (int i = 0; i < m_Spheres.Count(); ++i) {
		CMCCollisionSphere* s = m_Spheres[i];
		if (s->m_fRadius < 0)
			continue;
		const float flat[3] = {s->m_Centre[0], 0, s->m_Centre[2]};
		const float reach = s->m_fRadius + radius;
		const bool same = s->m_fRadius == radius && flat[0] == centre[0] && flat[2] == centre[2];
		// Example: r = 1 gives an area of 1.2. A sphere of radius 0.8 whose centre is 1.9 away
		// horizontally has reach 2.0, and 3.61 ≤ 4, so it is released.
		if (!same && SquaredDistance(flat, centre) > reach * reach)
			continue;
		// Centre and radius are saved first because Release clears them, but the flash drawing
		// needs them.
		const float oldCentre[3] = {s->m_Centre[0], s->m_Centre[1], s->m_Centre[2]};
		const float oldRadius = s->m_fRadius;
		if (!ReleaseSphere(s))
			continue;
		++released;
		if (auto* renderer = draw ? static_cast<IMCRenderer*>(s->GetUserData()) : nullptr)
			renderer->DrawSphere(oldCentre, oldRadius, kReleasedColour, kReleasedDrawMs);
	}
	return released;
}

void CMCCollisionSphereList::Render()
{
	for (int i = 0; i < m_Spheres.Count(); ++i) {
		CMCCollisionSphere* s = m_Spheres[i];
		if (!s->IsValid())
			continue;
		if (auto* renderer = static_cast<IMCRenderer*>(s->GetUserData())) {
			renderer->MarkPoint(s->m_Centre, kCentreMark, m_Colour);
			// The all-ones duration is passed unchanged to the renderer.
			renderer->DrawSphere(s->m_Centre, s->m_fRadius, m_Colour, static_cast<int>(0xffffffffu));
		}
		s->CMCMeshBufferList::Render();
	}
}

void CMCCollisionSphereList::Update(unsigned timeMs)
{
	// Unsigned subtraction, so the elapsed time is computed modulo 2³².
	const unsigned elapsed = timeMs - m_uTime;
	const float dt = static_cast<float>(elapsed) * 0.001f;
	if (m_PurgeTimer.Advance(dt) > 0) {
		for (int i = 0; i < m_Spheres.Count(); ++i) {
			CMCCollisionSphere* s = m_Spheres[i];
			const unsigned used = s->m_uLastUsed;
			// A sphere is purged if it is retired, if it was stamped after timeMs, or if it has
			// gone unused for kStaleMs: used at 1000 and now 3000 gives 3000 ≤ 3000, so it is
			// released.
			if (s->m_bRetired || used > timeMs || used + kStaleMs <= timeMs)
				ReleaseSphere(s);
		}
	}
	m_uTime = timeMs;
}
