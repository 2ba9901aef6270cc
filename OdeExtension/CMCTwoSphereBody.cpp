/*
 * Makes a body of two sphere geometries. Build sizes and places them from a base point and a
 * height, creating them on first use, and FollowUpper keeps the lower one hanging below the upper.
 * Delete removes both from the world's geometry list before the parts go.
 */
#include "OdeExtension/CMCExtraBodies.h"

#include "OdeExtension/MCGeometry.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCVector.h"

#include <new>

namespace {

constexpr float kStartRadius = 0.5f;

}  // namespace

IMCBody* CMCTwoSphereBody::Create(IMCWorld* world)
{
	auto* body = new (std::nothrow) CMCTwoSphereBody(world);
	return body ? static_cast<IMCBody*>(body) : nullptr;
}

void CMCTwoSphereBody::Delete()
{
	ReleaseSpheres();
	DeleteParts();
	delete this;
}

void* CMCTwoSphereBody::QueryInterface(int id)
{
	if (void* base = CMCBody::QueryInterface(id))
		return base;
	return id == MCIID_BODY ? static_cast<IMCBody*>(this) : nullptr;
}

void CMCTwoSphereBody::Build(const float* position, float height)
{
	if (!position || !MCFinite3(position) || !MCPositive(height)) {
		MC_REPORT("CMCTwoSphereBody::Build() needs a position and a height above 0 (%g)",
		          static_cast<double>(height));
		return;
	}
	if (!m_pUpper && GetWorld())
		CreateSpheres();
	if (!m_pUpper || !m_pLower)
		return;
	// Height 2 at the origin gives an upper sphere of radius 1 at y 1 and a lower one of radius 2
	// at y 0.
	m_pUpper->SetRadius(height / 2);
	m_pUpper->SetPosition(position[0], position[1] + height / 2, position[2]);
	m_pLower->SetRadius(height);
	m_pLower->SetPosition(position[0], position[1], position[2]);
}

void CMCTwoSphereBody::CreateSpheres()
{
	IMCWorld* world = GetWorld();
	if (m_pUpper || !world)
		return;
	// Both start with kStartRadius at the origin; Build resizes them.
	m_pUpper = world->CreateSphereGeometry(kStartRadius, true, this, nullptr);
	m_pLower = world->CreateSphereGeometry(kStartRadius, false, this, nullptr);
	for (IMCGeometry* g : {m_pUpper, m_pLower})
		if (g) {
			g->SetGhosted(false);
			g->SetPosition(0, 0, 0);
		}
	// Counts are redone after the ghost flags change.
	world->RecountGeometryGhosts();
}

void CMCTwoSphereBody::ReleaseSpheres()
{
	IMCWorld* world = GetWorld();
	IMCGeometryList* list = world ? world->GetGeometryList() : nullptr;
	if (!list)
		return;
	for (IMCGeometry** g : {&m_pUpper, &m_pLower})
		if (*g) {
			// Pointers are cleared so that a second release or a later Build does not reuse them.
			list->Remove((*g)->GetGeom());
			*g = nullptr;
		}
}

// The lower sphere's centre goes one upper radius below the upper centre.
void CMCTwoSphereBody::FollowUpper()
{
	if (!m_pUpper || !m_pLower)
		return;
	const float r = m_pUpper->GetRadius();
	const float* p = m_pUpper->GetPosition();
	if (p)
		m_pLower->SetPosition(p[0], p[1] - r, p[2]);
}
