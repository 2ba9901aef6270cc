// The body base's ray probes and the search for free positions around a
// point. The contact buffers are shared: results stay valid until the next
// probe.
#include "OdeExtension/CMCBody.h"

#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/CMCWorld.h"
#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"
#include "OdeExtension/MCVector.h"

#include <algorithm>
#include <cstdlib>
#include <new>

namespace {

constexpr float kFreePositionMark = 0.025f;
constexpr uint32_t kProbeLineBlue = 0x7Fu;

dContactGeom s_CountContacts[CMCBody::kRayCountContacts];
dContactGeom s_CollectContacts[CMCBody::kRayCollectContacts];
dContactGeom s_ObstacleContacts[CMCBody::kProbeObstacleContacts];
dContact s_ProbeContacts[CMCBody::kProbeContacts];

CMCWorld* ProbeWorld(IMCWorld* world)
{
	return world ? dynamic_cast<CMCWorld*>(world->GetObject()) : nullptr;
}

// A line colour with random red and green.
uint32_t ProbeLineColour()
{
	const auto red = static_cast<uint32_t>(rand() & 0xFF);
	const auto green = static_cast<uint32_t>(rand() & 0xFF);
	return 0xFF000000u | red << 16 | green << 8 | kProbeLineBlue;
}

}  // namespace

IMCRenderer* CMCBody::GetUniverseRenderer()
{
	// The renderer is kept as the universe object's user data; a missing world, universe or object
	// gives null.
	IMCUniverse* universe = m_pWorld ? m_pWorld->GetUniverse() : nullptr;
	CMCObject* object = universe ? universe->GetObject() : nullptr;
	return object ? static_cast<IMCRenderer*>(object->GetUserData()) : nullptr;
}

dGeomID CMCBody::SetProbeRay(const float* start, const float* direction, float length)
{
	// Every probe reuses the world's single ray geometry, so each call moves it. Null comes back
	// when the world has no ray or the start, direction or length is not valid.
	dGeomID* holder = m_pWorld ? m_pWorld->GetProbeRay() : nullptr;
	if (!holder || !*holder)
		return nullptr;
	if (!MCValidRay(start, direction, length)) {
		MC_REPORT("CMCBody::SetProbeRay(...) needs a start, a direction that is not 0 and a length of at least 0");
		return nullptr;
	}
	dGeomRaySetLength(*holder, length);
	dGeomRaySet(*holder, start[0], start[1], start[2], direction[0], direction[1], direction[2]);
	return *holder;
}

void CMCBody::DrawRayContacts(const dContactGeom* contacts, int n)
{
	// Callers reach this only after a probe ray was set, so the world exists. Contacts are drawn
	// only when the universe's ray test flag is set.
	IMCUniverse* universe = m_pWorld->GetUniverse();
	if (!universe || !universe->HasFlagBitsA(MCFLAGA_RENDER_RAYTESTS))
		return;
	for (int i = 0; i < n; ++i)
		m_pWorld->DrawContact(&contacts[i], false, kRayContactColour);
}

int CMCBody::RayCountContacts(const float* start, const float* direction, float length)
{
	CMCWorld* world = ProbeWorld(m_pWorld);
	const dGeomID ray = world ? SetProbeRay(start, direction, length) : nullptr;
	if (!ray)
		return 0;
	// Contacts from all mesh buffers go into one buffer, and each collision gets only the room
	// left. Counting stops when the buffer is full, and negative results count as none.
	int total = 0;
	world->ForEachMeshBuffer(false, [&](dGeomID triMesh) {
		if (total >= kRayCountContacts)
			return;
		const int n = MCCollide(ray, triMesh, kRayCountContacts - total, &s_CountContacts[total], sizeof(dContactGeom));
		total += std::max(n, 0);
	});
	DrawRayContacts(s_CountContacts, total);
	return total;
}

int CMCBody::RayCollectContacts(const float* start, const float* direction, float length, TMCRayHitList* list)
{
	CMCWorld* world = ProbeWorld(m_pWorld);
	const dGeomID ray = list && world ? SetProbeRay(start, direction, length) : nullptr;
	if (!ray)
		return 0;
	int n = 0;
	IMCGeometryList* geometries = world->GetGeometryList();
	// The first ghosted geometry the ray hits ends the search, and mesh buffers are tried only
	// when none did. Each hit points into the shared buffer, so it is valid only until the next
	// collect probe. The returned count includes entries the list already held.
	for (IMCGeometry* const* it = geometries->Begin(); it != geometries->End() && n == 0; ++it) {
		IMCGeometry* g = *it;
		const dGeomID geom = g ? g->GetGeom() : nullptr;
		// Only ghosted geometries count; one inside a transform is met through
		// its transform.
		if (!geom || geom == ray || !g->IsGhosted() || g->GetDescription()->outerTransform || dGeomIsSpace(geom))
			continue;
		n = std::max(MCCollide(ray, geom, kRayCollectContacts, s_CollectContacts, sizeof(dContactGeom)), 0);
	}
	if (n == 0)
		world->ForEachMeshBuffer(false, [&](dGeomID triMesh) {
			if (n == 0)
				n = std::max(MCCollide(ray, triMesh, kRayCollectContacts, s_CollectContacts, sizeof(dContactGeom)), 0);
		});
	for (int i = 0; i < n; ++i) {
		auto* hit = new (std::nothrow) SMCRayHit{0, &s_CollectContacts[i]};
		// On a failed allocation or Add, the hit is freed, the failure is reported and the
		// remaining contacts are dropped.
		if (!hit || !list->Add(hit)) {
			delete hit;
			MC_REPORT("CMCBody::RayCollectContacts(...) no more memory available");
			break;
		}
	}
	DrawRayContacts(s_CollectContacts, n);
	return list->Count();
}

void CMCBody::FreeRayHits(TMCRayHitList* list)
{
	if (list)
		list->DeleteAll();
}

void CMCBody::StopAtObstacle(const float* centre, const float* dir, float radius, float* position,
                             IMCRenderer* renderer)
{
	// Takes the first geometry in the space that the ray hits, counting tri-meshes always and
	// other geometries only when ghosted, and uses its first contact. The position moves to that
	// contact plus the smaller of the rest of the radius and kProbeStepPast along the ray, so a
	// hit at 1.5 on a ray of 2 steps at most 0.5. With no hit, the position is left unchanged.
	const dGeomID ray = SetProbeRay(centre, dir, radius);
	const dSpaceID space = ray ? m_pWorld->GetSpace() : nullptr;
	const int count = space ? dSpaceGetNumGeoms(space) : 0;
	for (int i = 0; i < count; ++i) {
		const dGeomID geom = dSpaceGetGeom(space, i);
		if (!geom || geom == ray || dGeomIsSpace(geom))
			continue;
		if (dGeomGetClass(geom) != dTriMeshClass) {
			IMCGeometry* g = MCGeometryOf(geom);
			if (!g || !g->IsGhosted())
				continue;
		}
		const int n = MCCollide(ray, geom, kProbeObstacleContacts, s_ObstacleContacts, sizeof(dContactGeom));
		if (n <= 0)
			continue;
		float hit[3];
		MCCopy3From(hit, s_ObstacleContacts[0].pos);
		float along[3] = {hit[0] - centre[0], hit[1] - centre[1], hit[2] - centre[2]};
		const float distance = MCLength3(along);
		MCNormalise3(along);
		const float step = std::min(radius - distance, kProbeStepPast);
		for (int k = 0; k < 3; ++k)
			position[k] = hit[k] + along[k] * step;
		if (renderer) {
			for (int k = 0; k < n; ++k)
				m_pWorld->DrawContact(&s_ObstacleContacts[k], false, kRayContactColour);
			renderer->DrawSphere(position, kFreePositionMark, kProbeColour, static_cast<int>(0xffffffffu));
		}
		return;
	}
}

unsigned CMCBody::FindFreePositions(const float* centre, float radius, float* out, unsigned maxResults, bool debug)
{
	// Rays along the m_ProbeCircle directions, turned into the root's frame, are cast from centre
	// to radius. Only a direction that neither ray test hits gives a candidate at full radius. The
	// filter may refuse that candidate, and StopAtObstacle may pull it back. Results are written 4
	// floats apart, and only the first 3 of each are set.
	CMCRigidBody* root = GetRigidBody(0);
	const dBodyID rootBody = root ? root->GetBody() : nullptr;
	if (!rootBody || !m_pWorld || !centre || !out || !MCFinite3(centre))
		return 0;
	if (!(radius >= 0) || !std::isfinite(radius)) {
		MC_REPORT("CMCBody::FindFreePositions(...) needs a radius of at least 0 (%g)", static_cast<double>(radius));
		return 0;
	}
	IMCRenderer* renderer = debug ? static_cast<IMCRenderer*>(m_pUserData) : nullptr;
	if (renderer)
		renderer->DrawSphere(centre, radius, kProbeColour, static_cast<int>(0xffffffffu));

	// The probes must not reach the provider or the bodies as contacts.
	IMCTrimeshBinding* binding = m_pWorld->GetTrimeshBinding();
	// The tri-mesh contact callback is off during the probes and put back at the end, so every
	// path after this must restore it.
	binding->Refresh();
	const TMCTriContactCallback saved = binding->GetContactCallback();
	binding->SetContactCallback(nullptr);

	dVector3 local;
	dBodyGetPosRelPoint(rootBody, centre[0], centre[1], centre[2], local);
	// A local x of 0, below 0 or NaN counts as behind, which mirrors the x of every circle
	// direction.
	const bool behind = !(local[0] > 0);
	dGeomID* probe = m_pWorld->GetProbeRay();
	unsigned stored = 0;
	// Results are capped at maxResults and never exceed the number of circle directions.
	const unsigned max = std::min(maxResults, static_cast<unsigned>(m_ProbeCircle.size()));
	for (size_t i = 0; probe && *probe && i < m_ProbeCircle.size(); ++i) {
		const std::array<float, 4>& point = m_ProbeCircle[i];
		dVector3 turned;
		dBodyVectorToWorld(rootBody, behind ? -point[0] : point[0], point[1], point[2], turned);
		float dir[3];
		MCCopy3From(dir, turned);
		int hits = m_pWorld->RayTestAll(centre, dir, radius, s_ProbeContacts, kProbeContacts, nullptr, nullptr, 0,
		                                true, true, false);
		if (hits == 0)
			hits = m_pWorld->RayTestAll(centre, dir, radius, s_ProbeContacts, kProbeContacts, nullptr, nullptr, 0,
			                            true, false, true);
		if (renderer) {
			for (int k = 0; k < hits; ++k)
				m_pWorld->DrawContact(&s_ProbeContacts[k].geom, false, kRayContactColour);
			const float end[3] = {centre[0] + dir[0] * radius, centre[1] + dir[1] * radius,
			                      centre[2] + dir[2] * radius};
			renderer->DrawLine(centre, end, ProbeLineColour());
		}
		if (hits == 0 && stored < max) {
			float candidate[3] = {centre[0] + dir[0] * radius, centre[1] + dir[1] * radius,
			                      centre[2] + dir[2] * radius};
			if (!m_pProbeFilter || m_pProbeFilter->AcceptPoint(centre, candidate)) {
				StopAtObstacle(centre, dir, radius, candidate, renderer);
				MCCopy3(out + 4 * stored, candidate);
				++stored;
			}
		}
		// In debug mode every direction is still cast and drawn after the limit is met; otherwise
		// the loop ends there.
		if (!debug && stored >= max)
			break;
	}
	binding->SetContactCallback(saved);
	return stored;
}
