/*
 * Wraps one ODE geometry as an IMCGeometry, together with a description of its kind and sizes, a
 * surface, a small ring of contact records, and ghost copies of itself in other worlds. SetGeom is
 * where the ODE geometry changes hands. It destroys the old geometry (through the ray cell for
 * rays), deletes the ghosts, adds each new geometry that is not a ray to the process-wide
 * registry, and points the geometry's user data back at the wrapper so MCGeometryOf can find it.
 * DistributeGhost makes a ghost as a new wrapper over a fresh box or sphere in the target world's
 * space, recorded with that world; SyncGhosts copies the source's pose onto the ghosts, and ghosts
 * are removed world by world or all at once.
 */
#include "OdeExtension/CMCGeometryMapper.h"

#include "OdeExtension/CGeometryClone.h"
#include "OdeExtension/CMCGeometryUtility.h"
#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCOde.h"
#include "OdeExtension/MCReport.h"
#include "OdeExtension/MCUniverse.h"

#include <ode/collision.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

// These count wrappers constructed and destroyed, so their difference is the number alive. Each id
// is the create count at construction, starting at 1.
int32_t CMCGeometryMapper::g_CreateCount = 0;
int32_t CMCGeometryMapper::g_DestroyCount = 0;

namespace {

// Holds the geometries that are not rays, in the order they were set. Unregister searches linearly
// and removes only the first match.
std::vector<dGeomID> s_Registry;

void Unregister(dGeomID geom)
{
	auto it = std::find(s_Registry.begin(), s_Registry.end(), geom);
	if (it != s_Registry.end())
		s_Registry.erase(it);
}

// ODE's rotation from a matrix read column by column.
void RotationFromColumns(const float m[16], dMatrix3 r)
{
	// The input is column-major, so row i, column j sits at m[j * 4 + i]. ODE's dMatrix3 is three
	// rows of four, and each row's fourth entry is padding set to 0.
	r[0] = m[0], r[1] = m[4], r[2] = m[8], r[3] = 0;
	r[4] = m[1], r[5] = m[5], r[6] = m[9], r[7] = 0;
	r[8] = m[2], r[9] = m[6], r[10] = m[10], r[11] = 0;
}

}  // namespace

std::vector<dGeomID>& MCGeometryRegistry()
{
	return s_Registry;
}

IMCGeometry* MCGeometryOf(dGeomID geom)
{
	// Reads back the pointer that SetOwner stored as the geometry's user data.
	return geom ? static_cast<IMCGeometry*>(dGeomGetData(geom)) : nullptr;
}

CMCGeometryMapper::CMCGeometryMapper(int kind, dGeomID geom)
{
	m_Description.kind = kind;
	m_Description.collisionMask = 1;
	m_Description.active = 1;
	// m_Description.geometry is still empty here, so nothing is destroyed; the call only registers
	// and binds geom.
	SetGeom(geom, true);
	m_Id = ++g_CreateCount;
}

CMCGeometryMapper::~CMCGeometryMapper()
{
	++g_DestroyCount;
	printf("CMCGeometryMapper::~CMCGeometryMapper() id('%d') m_CloneList.size(%d) m_bIsClone(%d)\n", m_Id,
	       m_Ghosts.Count(), m_bIsGhost ? 1 : 0);
	// Ghosts are deleted before the user release, which runs only when both the release function
	// and its pointer are set.
	DeleteGhosts();
	if (m_pUserRelease && m_pUserPointer)
		m_pUserRelease(m_pUserPointer);
}

void CMCGeometryMapper::Delete()
{
	// The ODE geometry is unregistered and destroyed, and the ghosts deleted, before the object
	// itself goes.
	SetGeom(nullptr, true);
	delete this;
}

void* CMCGeometryMapper::QueryInterface(int id)
{
	if (id == MCIID_GEOMETRY)
		return static_cast<IMCGeometry*>(this);
	if (id == MCIID_SURFACE)
		return static_cast<IMCSurface*>(this);
	return nullptr;
}

void CMCGeometryMapper::SyncGhosts()
{
	if (!m_bGhosted)
		return;
	// Each ghost copies the source's position and rotation.
	for (int i = 0; i < m_Ghosts.Count(); ++i)
		m_Ghosts[i]->Ghost()->CopyPose(this);
}

void CMCGeometryMapper::RecordContact(const _STriangleInfo* info, const dContactGeom* contact)
{
	if (!m_bRecordContacts)
		return;
	if (m_ContactCount >= kContactRing) {
		// The ring is full: this contact is dropped and the next one goes to
		// record 1.
		m_ContactCount = 1;
		return;
	}
	SMCGeometryContact& record = m_Contacts[m_ContactCount++];
	// A missing info or contact is stored as a zeroed record.
	record.info = info ? *info : _STriangleInfo{};
	record.contact = contact ? *contact : dContactGeom{};
}

SMCGeometryContact* CMCGeometryMapper::GetContact(int i)
{
	// Any index inside the ring is served, whatever the count. ClearContacts nulls g1 and g2, so
	// cleared records can be told from filled ones.
	return i >= 0 && i < kContactRing ? &m_Contacts[i] : nullptr;
}

void CMCGeometryMapper::ClearContacts()
{
	m_ContactCount = 0;
	for (SMCGeometryContact& record : m_Contacts)
		record.contact.g1 = record.contact.g2 = nullptr;
}

void CMCGeometryMapper::Render()
{
	if (!m_Description.geometry || !m_Description.active)
		return;
	IMCUniverse* universe = MCUniverseIfMade();
	if (auto* drawer = universe ? static_cast<IMCGeometryDrawer*>(universe->GetHostWord()) : nullptr)
		drawer->DrawGeometry(&m_Description, this);
}

const float* CMCGeometryMapper::GetPosition()
{
	const dGeomID geom = m_Description.geometry;
	// ODE planes are non-placeable, so they have no position to read. The result is copied into a
	// member buffer that the next call overwrites.
	if (!geom || dGeomGetClass(geom) == dPlaneClass)
		return nullptr;
	const dReal* pos = dGeomGetPosition(geom);
	for (int i = 0; i < 3; ++i)
		m_Position[i] = static_cast<float>(pos[i]);
	return m_Position;
}

const float* CMCGeometryMapper::GetRotation()
{
	const dGeomID geom = m_Description.geometry;
	if (!geom || dGeomGetClass(geom) == dPlaneClass)
		return nullptr;
	const dReal* rot = dGeomGetRotation(geom);
	// These are ODE's twelve rotation entries, three rows of four.
	for (int i = 0; i < 12; ++i)
		m_Rotation[i] = static_cast<float>(rot[i]);
	return m_Rotation;
}

void CMCGeometryMapper::GetTransform(float out[16], int rowMajor)
{
	MCGeometryUtility().GeomToMatrix(out, m_Description.geometry, nullptr, nullptr, rowMajor);
}

void CMCGeometryMapper::SetOwner(void* owner)
{
	m_pOwner = owner;
	// Binding the user data on each call keeps MCGeometryOf pointing at this wrapper after SetGeom
	// installs a new geometry.
	if (m_Description.geometry)
		dGeomSetData(m_Description.geometry, static_cast<IMCGeometry*>(this));
}

void CMCGeometryMapper::GetSize(float out[3])
{
	if (out)
		memcpy(out, m_Description.size, 3 * sizeof(float));
}

void CMCGeometryMapper::SetRadius(float radius)
{
	if (m_Description.kind != MCGEOM_SPHERE || !m_Description.geometry)
		return;
	if (!(radius >= 0)) {
		MC_REPORT("CMCGeometryMapper::SetRadius(%g) radius must not be negative", static_cast<double>(radius));
		return;
	}
	m_Description.radius = radius;
	dGeomSphereSetRadius(m_Description.geometry, radius);
}

void CMCGeometryMapper::AttachGeometry(dGeomID inner)
{
	const dGeomID transform = m_Description.geometry;
	if (!transform || !inner)
		return;
	IMCGeometry* innerObject = MCGeometryOf(inner);
	// The inner object learns its outer geometry even when this one is not a transform.
	if (innerObject)
		innerObject->GetDescription()->outerTransform = transform;
	if (dGeomGetClass(transform) != dGeomTransformClass)
		return;
	MCGeomTransformSetGeom(transform, inner);
	if (!innerObject)
		return;
	// The transform copies the inner shape's sizes so it reports the same bounds.
	const _SGeometryParameter* from = innerObject->GetDescription();
	m_Description.radius = from->radius;
	memcpy(m_Description.size, from->size, sizeof m_Description.size);
	m_Description.largestSize = from->largestSize;
	m_Description.halfLargestSize = from->halfLargestSize;
	m_Description.smallestSize = from->smallestSize;
	m_Description.halfSmallestSize = from->halfSmallestSize;
}

void CMCGeometryMapper::SetPosition(float x, float y, float z)
{
	if (m_Description.geometry && dGeomGetClass(m_Description.geometry) != dPlaneClass)
		dGeomSetPosition(m_Description.geometry, x, y, z);
}

void CMCGeometryMapper::SetRotation(const float m[16], int)
{
	if (!m || !m_Description.geometry || dGeomGetClass(m_Description.geometry) == dPlaneClass)
		return;
	dMatrix3 r;
	RotationFromColumns(m, r);
	dGeomSetRotation(m_Description.geometry, r);
}

void CMCGeometryMapper::CopyPose(IMCGeometry* other)
{
	const dGeomID geom = m_Description.geometry;
	const dGeomID from = other ? other->GetGeom() : nullptr;
	// Both geometries must exist and be placeable.
	if (!geom || !from || dGeomGetClass(geom) == dPlaneClass || dGeomGetClass(from) == dPlaneClass)
		return;
	const dReal* pos = dGeomGetPosition(from);
	dGeomSetPosition(geom, pos[0], pos[1], pos[2]);
	dGeomSetRotation(geom, dGeomGetRotation(from));
}

void CMCGeometryMapper::SetTransform(const float m[16], int unused)
{
	if (!m || !m_Description.geometry || dGeomGetClass(m_Description.geometry) == dPlaneClass)
		return;
	// In the column-major layout, the translation sits in m[12] to m[14].
	dGeomSetPosition(m_Description.geometry, m[12], m[13], m[14]);
	SetRotation(m, unused);
}

void CMCGeometryMapper::SetGeom(dGeomID geom, bool destroyOld)
{
	const dGeomID old = m_Description.geometry;
	// The old geometry is destroyed only with destroyOld. Rays go through their cell and were
	// never registered.
	if (old && destroyOld) {
		if (m_Description.rayHolder) {
			dGeomDestroy(*m_Description.rayHolder);
			delete m_Description.rayHolder;
			m_Description.rayHolder = nullptr;
		} else {
			Unregister(old);
			dGeomDestroy(old);
		}
	}
	// Ghosts are dropped on each change, since they copied the old geometry's sizes.
	DeleteGhosts();
	m_Description.geometry = geom;
	if (geom && dGeomGetClass(geom) != dRayClass)
		s_Registry.push_back(geom);
	SetOwner(m_pOwner);
}

void CMCGeometryMapper::DeleteGhosts()
{
	m_Ghosts.DeleteAll();
}

_SGeometryParameter* CMCGeometryMapper::GetDescription()
{
	// A ghost describes itself through its source, along the whole chain.
	IMCGeometry* source = m_pSource;
	if (!m_bIsGhost || !source)
		return &m_Description;
	return source->GetDescription();
}

void CMCGeometryMapper::GetSurface(dSurfaceParameters** out)
{
	if (out)
		*out = &m_Surface;
}

void CMCGeometryMapper::SetSurface(const dSurfaceParameters* surface)
{
	if (surface)
		m_Surface = *surface;
}

IMCGeometry* CMCGeometryMapper::CreateGhostObject()
{
	// The ghost gets no ODE geometry here, and its description is read through its source.
	auto* ghost = new (std::nothrow) CMCGeometryMapper(m_Description.kind, nullptr);
	if (!ghost)
		return nullptr;
	ghost->m_pSource = this;
	ghost->m_Description.radius = m_Description.radius;
	memcpy(ghost->m_Description.size, m_Description.size, sizeof m_Description.size);
	ghost->m_bIsGhost = true;
	return ghost;
}

void CMCGeometryMapper::DistributeGhost(IMCWorld* world)
{
	// The geometry kind is tested as bits of the world's flags. A world that already has a ghost
	// of this geometry gets no second one.
	if (!world || !world->HasFlagBits(static_cast<uint32_t>(m_Description.kind)))
		return;
	for (int i = 0; i < m_Ghosts.Count(); ++i)
		if (m_Ghosts[i]->World() == world)
			return;

	IMCUniverse* universe = world->GetUniverse();
	IMCOutput* output = universe ? universe->GetOutput() : nullptr;
	if (output)
		output->Write(MCFormat("    Distribute Ghost to world '%s' %X\n", world->GetName(), MCLow32(world)));

	IMCGeometry* ghost = CreateGhostObject();
	if (!ghost)
		return;
	const dSpaceID space = world->GetSpace();
	dGeomID geom = nullptr;
	// Only boxes and spheres get an ODE geometry, sized from the source, in the world's space.
	if (ghost->GetKind() == MCGEOM_BOX)
		geom = dCreateBox(space, m_Description.size[0], m_Description.size[1], m_Description.size[2]);
	else if (ghost->GetKind() == MCGEOM_SPHERE)
		geom = dCreateSphere(space, m_Description.radius);
	if (geom)
		ghost->SetGeom(geom, true);
	auto* record = new (std::nothrow) CGeometryClone(world, ghost, this);
	if (!record || !m_Ghosts.Add(record)) {
		if (record)
			delete record;
		else
			ghost->Delete();
		return;
	}
	if (output)
		output->Write(MCFormat("    CMCGeometryMapper::DistributeGost() id('%d') m_CloneList.size(%d)\n", m_Id,
		                       m_Ghosts.Count()));
}

void CMCGeometryMapper::RemoveGhostsInWorld(IMCWorld* world)
{
	// The index moves on only when nothing was removed, because a removal shifts the later records
	// down.
	for (int i = 0; i < m_Ghosts.Count();) {
		if (m_Ghosts[i]->World() == world) {
			CGeometryClone* record = m_Ghosts[i];
			m_Ghosts.RemoveAt(i);
			delete record;
		} else {
			++i;
		}
	}
}

void CMCGeometryMapper::RenderGhosts()
{
	for (int i = 0; i < m_Ghosts.Count(); ++i) {
		const CGeometryClone* record = m_Ghosts[i];
		IMCUniverse* universe = record->Universe();
		auto* drawer = universe ? static_cast<IMCGeometryDrawer*>(universe->GetHostWord()) : nullptr;
		// Each ghost is drawn in one fixed colour by the drawer of its record's universe.
		if (drawer)
			drawer->DrawGeom(record->Ghost()->GetGeom(), 0xff00ff00u, 0, 0);
	}
}
