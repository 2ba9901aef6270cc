/*
 * Makes geometry objects that wrap ODE geometries, keeps them in a pointer array, and manages an
 * optional ODE space of its own. Each Create function checks its arguments, builds the ODE
 * geometry, and wraps it through Make. Make appends the wrapper through Add, which copies in the
 * world's default surface; boxes and spheres then get their sizes written into the description.
 * Ghost calls are passed on to each geometry in turn. On destruction, the geometries are deleted
 * last first, but only when the array owns them, and then the space is destroyed.
 */
#include "OdeExtension/CMCGeometryList.h"

#include "OdeExtension/CGeometryClone.h"
#include "OdeExtension/CMCGeometryMapper.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"

#include <cmath>
#include <new>

namespace {

// ODE stops the process on a space argument that is no space.
bool IsSpaceOrNull(dSpaceID space)
{
	// A null space is accepted, and ODE then creates the geometry outside any space.
	return !space || dGeomIsSpace(reinterpret_cast<dGeomID>(space));
}

}  // namespace

CMCGeometryList::CMCGeometryList() = default;

CMCGeometryList::~CMCGeometryList()
{
	// Geometries go before the space. Each ODE geometry leaves its space as it is destroyed, and
	// with cleanup off the space would not destroy them anyway.
	if (m_Geometries.Owns()) {
		m_Geometries.DeleteAllBackwards();
		m_Geometries.SetOwns(false);
	}
	DestroySpace();
}

IMCGeometry* CMCGeometryList::Get(int i)
{
	// Returns null for an index out of range, and also for an empty place kept by Add with
	// keepEmpty.
	return i >= 0 && i < m_Geometries.Count() ? m_Geometries[i] : nullptr;
}

void CMCGeometryList::Add(IMCGeometry* g, bool keepEmpty)
{
	if (!g && !keepEmpty)
		return;
	// The empty place skips the surface. A geometry that does not answer the surface interface, or
	// a world with no default surface, keeps the geometry's own surface.
	if (g && m_pWorld) {
		dSurfaceParameters* surface = nullptr;
		m_pWorld->GetDefaultSurface(&surface);
		auto* target = static_cast<IMCSurface*>(g->QueryInterface(MCIID_SURFACE));
		if (surface && target)
			target->SetSurface(surface);
	}
	// A failed append is only reported.
	if (!m_Geometries.Add(g))
		MC_REPORT("CMCGeometryList::Add(...) no more memory available");
}

IMCGeometry* CMCGeometryList::Make(int kind, dGeomID geom)
{
	// If the wrapper cannot be allocated, the ODE geometry is destroyed so it does not outlive it.
	auto* object = new (std::nothrow) CMCGeometryMapper(kind, geom);
	if (!object) {
		if (geom)
			dGeomDestroy(geom);
		return nullptr;
	}
	Add(object, false);
	return object;
}

IMCGeometry* CMCGeometryList::Create()
{
	// An empty geometry holds no ODE geometry. Its GetGeom is null, so Remove(nullptr) finds the
	// first such entry.
	return Make(MCGEOM_EMPTY, nullptr);
}

IMCGeometry* CMCGeometryList::CreateBox(dSpaceID space, float lx, float ly, float lz)
{
	// The negated comparisons also reject NaN, which fails every >= test.
	if (!(lx >= 0 && ly >= 0 && lz >= 0) || !IsSpaceOrNull(space)) {
		MC_REPORT("CMCGeometryList::CreateBox(%g, %g, %g) needs sizes of at least 0 and a space", static_cast<double>(lx),
		          static_cast<double>(ly), static_cast<double>(lz));
		return nullptr;
	}
	IMCGeometry* object = Make(MCGEOM_BOX, dCreateBox(space, lx, ly, lz));
	if (!object)
		return nullptr;
	_SGeometryParameter* d = object->GetDescription();
	d->size[0] = lx, d->size[1] = ly, d->size[2] = lz, d->size[3] = 0;
	// For a box of 2, 3 and 6: largest is 6, smallest is 2, the halves are 3 and 1, and the radius
	// is 0.5 * sqrt(4 + 9 + 36) = 3.5, which is half the diagonal, so the sphere encloses the box.
	d->largestSize = std::fmax(lx, std::fmax(ly, lz));
	d->smallestSize = std::fmin(lx, std::fmin(ly, lz));
	d->halfLargestSize = 0.5f * d->largestSize;
	d->halfSmallestSize = 0.5f * d->smallestSize;
	d->radius = 0.5f * std::sqrt(lx * lx + ly * ly + lz * lz);
	return object;
}

IMCGeometry* CMCGeometryList::CreatePlane(dSpaceID space, float nx, float ny, float nz, float d)
{
	if (!IsSpaceOrNull(space)) {
		MC_REPORT("CMCGeometryList::CreatePlane(...) needs a space");
		return nullptr;
	}
	// A plane gets no sizes in its description, and the wrapper's pose functions skip planes.
	return Make(MCGEOM_PLANE, dCreatePlane(space, nx, ny, nz, d));
}

IMCGeometry* CMCGeometryList::CreateSphere(dSpaceID space, float radius)
{
	if (!(radius >= 0) || !IsSpaceOrNull(space)) {
		MC_REPORT("CMCGeometryList::CreateSphere(%g) needs a radius of at least 0 and a space",
		          static_cast<double>(radius));
		return nullptr;
	}
	IMCGeometry* object = Make(MCGEOM_SPHERE, dCreateSphere(space, radius));
	if (!object)
		return nullptr;
	_SGeometryParameter* d = object->GetDescription();
	d->radius = radius;
	// A radius of 1.5 gives sizes, largest and smallest of 3, with halves of 1.5.
	d->size[0] = d->size[1] = d->size[2] = 2 * radius;
	d->largestSize = d->smallestSize = 2 * radius;
	d->halfLargestSize = d->halfSmallestSize = radius;
	return object;
}

IMCGeometry* CMCGeometryList::CreateTransform(dSpaceID space)
{
	if (!IsSpaceOrNull(space)) {
		MC_REPORT("CMCGeometryList::CreateTransform(...) needs a space");
		return nullptr;
	}
	const dGeomID transform = MCCreateGeomTransform(space);
	MCGeomTransformSetCleanup(transform, 0);
	MCGeomTransformSetInfo(transform, 1);
	return Make(MCGEOM_TRANSFORM, transform);
}

IMCGeometry* CMCGeometryList::CreateRay(dSpaceID space, const float* start, const float* direction, float length)
{
	// The squared length must be above 0, which rejects a zero direction and NaN.
	if (!start || !direction || !IsSpaceOrNull(space) ||
	    !(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2] > 0)) {
		MC_REPORT("CMCGeometryList::CreateRay(...) needs a start, a direction that is not 0 and a space");
		return nullptr;
	}
	// The ray's ODE geometry is kept in a heap cell recorded in the description. The wrapper's
	// SetGeom destroys a ray through this cell, and rays are never added to the registry.
	auto* holder = new (std::nothrow) dGeomID(nullptr);
	if (!holder)
		return nullptr;
	*holder = dCreateRay(space, length);
	IMCGeometry* object = Make(MCGEOM_RAY, *holder);
	// Make has already destroyed the ray geometry on failure, so only the cell is left to free.
	if (!object) {
		delete holder;
		return nullptr;
	}
	dGeomRaySet(*holder, start[0], start[1], start[2], direction[0], direction[1], direction[2]);
	object->GetDescription()->rayHolder = holder;
	return object;
}

void CMCGeometryList::RemoveGhostsInWorld(IMCWorld* world)
{
	for (int i = 0; i < m_Geometries.Count(); ++i)
		if (IMCGeometry* g = m_Geometries[i])
			g->RemoveGhostsInWorld(world);
}

void CMCGeometryList::DistributeGhosts(IMCUniverse* universe)
{
	if (!universe)
		return;
	if (IMCOutput* output = universe->GetOutput())
		output->Write(MCFormat("  distribute ghosts for IMCGeometryList %X\n", MCLow32(this)));
	const int worlds = universe->GetWorldCount();
	// The count is rebuilt on each call, and ghosted geometries are counted even when suppression
	// stops their distribution.
	m_GhostedCount = 0;
	for (int i = 0; i < m_Geometries.Count(); ++i) {
		IMCGeometry* g = m_Geometries[i];
		if (!g || !g->IsGhosted())
			continue;
		++m_GhostedCount;
		if (MCGhostSuppression())
			continue;
		for (int w = 0; w < worlds; ++w) {
			IMCWorld* world = universe->GetWorld(w);
			// No ghost goes to the world whose list this is.
			if (world && world->GetGeometryList() != this)
				g->DistributeGhost(world);
		}
	}
}

bool CMCGeometryList::Remove(dGeomID geom)
{
	for (int i = 0; i < m_Geometries.Count(); ++i) {
		IMCGeometry* g = m_Geometries[i];
		if (g && g->GetGeom() == geom) {
			// Only the first match is removed. It leaves the array before it is deleted, so the
			// array never holds a deleted pointer.
			m_Geometries.RemoveAt(i);
			g->Delete();
			return true;
		}
	}
	return false;
}

void CMCGeometryList::RenderAll()
{
	for (int i = 0; i < m_Geometries.Count(); ++i)
		if (IMCGeometry* g = m_Geometries[i])
			g->Render();
}

void CMCGeometryList::RenderGhosts()
{
	for (int i = 0; i < m_Geometries.Count(); ++i)
		if (IMCGeometry* g = m_Geometries[i])
			g->RenderGhosts();
}

void CMCGeometryList::RecountGhosts()
{
	// Gives the same count as DistributeGhosts, without distributing.
	m_GhostedCount = 0;
	for (int i = 0; i < m_Geometries.Count(); ++i)
		if (m_Geometries[i] && m_Geometries[i]->IsGhosted())
			++m_GhostedCount;
}

void CMCGeometryList::CreateSpace(int kind)
{
	// Any earlier space is destroyed first, so at most one exists. A kind other than the two known
	// ones leaves the list with no space.
	DestroySpace();
	dSpaceID space = nullptr;
	if (kind == kHashSpace)
		space = dHashSpaceCreate(nullptr);
	else if (kind == kSimpleSpace)
		space = dSimpleSpaceCreate(nullptr);
	if (!space)
		return;
	// The geometry objects destroy their ODE geometries themselves; a space
	// that went first must not have destroyed them already.
	dSpaceSetCleanup(space, 0);
	// The space id lives in a heap cell whose address GetSpace returns. If the cell cannot be
	// allocated, the space is destroyed and m_pSpace stays null.
	m_pSpace = new (std::nothrow) dSpaceID(space);
	if (!m_pSpace)
		dSpaceDestroy(space);
}

void CMCGeometryList::DestroySpace()
{
	// After the first call, further calls do nothing until a new space is made.
	if (!m_pSpace)
		return;
	dSpaceDestroy(*m_pSpace);
	delete m_pSpace;
	m_pSpace = nullptr;
}
