/*
 * Implements one local physics world: it owns one physics world made by the universe, plus one
 * simple body that holds every rigid body in it. CreateMCWorld must come first; GetMCSimpleBody
 * then makes the body lazily, and rigid-body creation goes through it. Scene objects and mesh
 * frames are sized from their oriented boxes times the object scale, with every side at least
 * kMinSide. Static helpers copy poses both ways, between ODE bodies and either row-vector matrices
 * or scene-object records. Step runs the simulation and then its debug drawing.
 */
#include "terrain/physics/LocalPhysics.h"

#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/Global.h"
#include "base/OrientedBox.h"
#include "base/Quaternion.h"
#include "effects/vector/VectorSystem.h"
#include "engine/gdb/GameDataBase.h"
#include "render/device/DeviceTypes.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "render/scene/Frame.h"
#include "terrain/col/CollisionMeshManager.h"
#include "terrain/col/CollisionMeshProvider.h"
#include "terrain/physics/PhysicsAccess.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// Half the square root of 2, so a box of longest side L gets a bounding radius of about 0.707 L.
constexpr float kHalfSqrt2 = 0.70710678f;

// The record's default: leading members 0, collision mask 1, mass 0, active.
_SGeometryParameter DefaultGeometry(float mass)
{
	_SGeometryParameter geometry = {};
	geometry.collisionMask = 1;
	geometry.mass = mass;
	geometry.active = 1;
	return geometry;
}

// A side length of a box: twice the half extent times the scale, at least
// the minimum; false when it is not a number.
bool Side(float extent, float scale, float& side)
{
	// An extent is a half side: extent 0.5 at scale 2 gives a side of 2.
	side = 2.0f * extent * scale;
	// Rejects infinities and NaN, so no body is built from sizes that are not numbers.
	if (!std::isfinite(side))
		return false;
	// Sides are clamped, not rejected: extent 0.01 at scale 1 gives 0.02, which becomes 0.03.
	if (side <= CMCLocalWorld::kMinSide)
		side = CMCLocalWorld::kMinSide;
	return true;
}

}  // namespace

uint32_t CMCLocalWorld::g_CreateCount = 0;
uint32_t CMCLocalWorld::g_DestroyCount = 0;

// A null name is stored as an empty string; the counter pairs with g_DestroyCount in the
// destructor.
CMCLocalWorld::CMCLocalWorld(const char* name) : m_Name(name ? name : "") { ++g_CreateCount; }

CMCLocalWorld::CMCLocalWorld(const CMCLocalWorld& source)
    : m_bEnablePhysics(source.m_bEnablePhysics), m_Name(source.m_Name)
{
	++g_CreateCount;
}

CMCLocalWorld& CMCLocalWorld::operator=(const CMCLocalWorld& source)
{
	if (this != &source) {
		// This world's physics stays its own; only the settings come over.
		m_Name = source.m_Name;
		m_bEnablePhysics = source.m_bEnablePhysics;
	}
	return *this;
}

CMCLocalWorld::~CMCLocalWorld()
{
	DestroyMCWorld();
	++g_DestroyCount;
}

void CMCLocalWorld::Free(CMCLocalWorld* world) { delete world; }

void CMCLocalWorld::CreateMCWorld(const _SWorldCreateInfo* info)
{
	IMCUniverse* universe = localphysics::Universe();
	// A second call is ignored while a world exists, and without a universe nothing is made.
	if (!universe || m_pWorld)
		return;
	m_pWorld = universe->CreateWorld();
	if (!m_pWorld)
		return;
	m_pWorld->SetName(m_Name.c_str());
	if (info) {
		m_pWorld->ApplyCreateInfo(info);
	} else {
		// With no settings given, the world gets a zeroed record filled by
		// SetupDefaultWorldCreateInfo.
		_SWorldCreateInfo defaults = {};
		SetupDefaultWorldCreateInfo(&defaults);
		m_pWorld->ApplyCreateInfo(&defaults);
	}
	// Contacts with the static meshes are not handed to the provider's
	// questions: local worlds only rest on them.
	m_pWorld->SetTrimeshCallback(nullptr);
	m_pWorld->SetActive(false);
	C2DVectorSystem* vectors = localphysics::VectorSystem();
	// The world object's user data holds the vector system as its renderer, or null when there is
	// none.
	m_pWorld->GetObject()->SetUserData(vectors ? static_cast<IMCRenderer*>(vectors) : nullptr);
	if (col::ICollisionMeshManager* manager = col::ICollisionMeshManager::Instance())
		m_pWorld->SetMeshProvider(manager->GetCollisionMeshProvider());
}

void CMCLocalWorld::DestroyMCWorld()
{
	IMCUniverse* universe = localphysics::Universe();
	if (!universe)
		return;
	if (m_pWorld)
		universe->DestroyWorld(m_pWorld);
	// Every pointer is cleared, so after the next CreateMCWorld, GetMCSimpleBody makes a fresh
	// body. Physics is switched off and must be switched on again.
	m_pWorld = nullptr;
	m_pBody = nullptr;
	m_pSimpleBody = nullptr;
	m_bEnablePhysics = false;
}

IMCSimpleBody* CMCLocalWorld::GetMCSimpleBody()
{
	// Creates the body at most once per physics world; without a world this stays null.
	if (m_pWorld && !m_pSimpleBody) {
		m_pBody = m_pWorld->CreateBody(kSimpleBodyClass);
		m_pSimpleBody = m_pBody ? static_cast<IMCSimpleBody*>(m_pBody->QueryInterface(MCIID_SIMPLEBODY)) : nullptr;
	}
	return m_pSimpleBody;
}

void CMCLocalWorld::SetName(const char* name)
{
	m_Name = name ? name : "";
	if (m_pWorld)
		m_pWorld->SetName(m_Name.c_str());
}

void CMCLocalWorld::SetAllowInternalCollisions(bool on)
{
	if (m_pBody)
		m_pBody->SetFlagDefaultOn(on);
}

CMCRigidBody* CMCLocalWorld::CreateRigidBody(_SGeometryParameter& geometry, const base::SVector3D& position,
                                             const dSurfaceParameters* surface)
{
	if (!GetMCSimpleBody())
		return nullptr;
	return m_pBody->CreateRigidBody(geometry, position, surface);
}

// False without a body, so deleting from a world that never made one fails quietly.
bool CMCLocalWorld::DeleteRigidBody(CMCRigidBody* rigidBody) { return m_pBody && m_pBody->DeleteRigidBody(rigidBody); }

CMCRigidBody* CMCLocalWorld::CreateRigidbodyFromSGPId(long sgpId, const base::SVector3D& position, float mass,
                                                      const dSurfaceParameters* surface, bool setTransform)
{
	// Called only for its side effect of making the body before the checks below.
	GetMCSimpleBody();
	if (m_pWorld) {
		// The provider leaves the object itself out of this world's meshes.
		m_pWorld->SetHostValue(static_cast<uint32_t>(sgpId));
	}
	if (sgpId == 0) {
		base::BrellAssert(1, "You tried to create a physics object for an invalid sgp object!!!");
		return nullptr;
	}
	if (!m_pSimpleBody)
		return nullptr;
	const gdb::T_SGP3DOBJECT* record = localphysics::LiveSceneRecord(sgpId, "CMCLocalWorld::CreateRigidbodyFromSGPId");
	COrientedBoundingBox3D box;
	if (!localphysics::SceneObjectBox(record, box))
		return nullptr;
	const float scale[3] = {record->Scale.x, record->Scale.y, record->Scale.z};
	float sides[3];
	for (int i = 0; i < 3; ++i)
		if (!Side(box.Extent[i], scale[i], sides[i]))
			return nullptr;
	// Because Side raises every side to at least kMinSide, longest <= kMinSide holds only when all
	// three sides sit exactly at kMinSide.
	const float longest = std::max(sides[0], std::max(sides[1], sides[2]));
	_SGeometryParameter geometry = DefaultGeometry(mass);
	if (longest <= kMinSide) {
		// Every side at the minimum: a sphere round the largest face.
		const float a = *std::max_element(sides, sides + 3);
		geometry.kind = MCGEOM_SPHERE;
		// For a = 0.03 this gives 0.5 * sqrt(0.0018), about 0.021, which the clamp below raises to
		// 0.03. The sphere case therefore always ends with radius kMinSide.
		geometry.radius = 0.5f * std::sqrt(a * a + a * a);
	} else {
		geometry.kind = MCGEOM_TRANSFORM;
		geometry.size[0] = sides[0];
		geometry.size[1] = sides[1];
		geometry.size[2] = sides[2];
		// Sides 1, 2 and 0.5 give a bounding radius of about 1.414.
		geometry.radius = kHalfSqrt2 * longest;
	}
	geometry.radius = std::max(geometry.radius, kMinSide);
	CMCRigidBody* rigidBody = m_pBody->CreateRigidBody(geometry, position, surface);
	if (!rigidBody || !rigidBody->GetBody())
		return rigidBody;
	// The mass given by the caller goes into the geometry record, but the body's mass is then
	// replaced by that of a sphere of kSphereDensity with the bounding radius, even when the shape
	// is a box.
	dMass sphere;
	dMassSetSphere(&sphere, kSphereDensity, geometry.radius);
	rigidBody->SetMass(&sphere);
	if (setTransform) {
		auto* base = static_cast<IObjectInterfaceBase*>(localphysics::ModelInterface(record, OBJECTINTERFACE_BASE));
		if (const base::_SMatrix* matrix = base ? base->GetMatrixPtr(record, base::MATRIX_READ) : nullptr)
			localphysics::SetBodyTransform(rigidBody, &matrix->m[0][0], 0);
	}
	rigidBody->SaveLastPosition();
	rigidBody->SaveLastPosition();
	return rigidBody;
}

void CMCLocalWorld::Step(float seconds)
{
	// The negated test also rejects NaN, since any comparison with NaN is false.
	if (!(seconds <= kMaxStepSeconds) || !m_pWorld)
		return;
	IMCUniverse* universe = localphysics::Universe();
	if (m_bEnablePhysics) {
		if (universe && universe->HasFlagBitsA(kSlowMotionFlag))
			seconds *= kSlowMotion;
		m_pWorld->Step(seconds, nullptr);
	}
	// In a network session the world still steps, but nothing is drawn.
	if (base::blGlobal.bInNetworkSession)
		return;
	if (universe && universe->HasFlagBitsA(MCFLAGA_RENDER_GEOMETRIES))
		m_pWorld->RenderGeometries();
	RenderMCBody();
}

void CMCLocalWorld::RenderMCBody()
{
	IMCUniverse* universe = localphysics::Universe();
	if (!m_pBody || !universe || !universe->HasFlagBitsA(MCFLAGA_RENDER_BODIES))
		return;
	C2DVectorSystem* vectors = localphysics::VectorSystem();
	if (!vectors)
		return;
	const int count = m_pBody->GetRigidBodyCount();
	for (int i = 0; i < count; ++i) {
		const dBodyID body = m_pBody->GetRigidBodyODEBody(i);
		if (!body)
			continue;
		const dReal* p = dBodyGetPosition(body);
		vectors->MarkPoint(base::SVector3D(float(p[0]), float(p[1]), float(p[2])), kBodyMarkSize, nullptr,
		                   kBodyMarkColour, -1);
	}
}

// --- Frames and scene objects ---

bool CMCLocalWorld::QueryCreateGeometryParameter(_SGeometryParameter* geometry, long sgpId, CFrame* frame,
                                                 int instance)
{
	if (!frame || !geometry)
		return false;
	// A frame without a render mesh of its own falls back to its meshed frame; both choices are
	// checked again below.
	CFrame* meshed = frame->GetMeshObjectType() == kMeshObjectRender && frame->GetMesh() ? frame : frame->GetMeshedFrame();
	if (!meshed || meshed->GetMeshObjectType() != kMeshObjectRender || !meshed->GetMesh())
		return false;
	// A mesh of lines holds no solid to make a box of.
	if (meshed->GetMesh()->GetRenderData().primitiveType == PRIM_LINELIST)
		return false;
	float scale[3] = {1.0f, 1.0f, 1.0f};
	// Id 0 means no scene object, so the scale stays 1 on every axis.
	if (sgpId != 0) {
		const gdb::T_SGP3DOBJECT* record =
		    localphysics::LiveSceneRecord(sgpId, "CMCLocalWorld::QueryCreateGeometryParameter");
		if (!record)
			return false;
		scale[0] = record->Scale.x, scale[1] = record->Scale.y, scale[2] = record->Scale.z;
	}
	if (!meshed->GetOBBox() && !meshed->GetCollisionOBBox())
		return false;
	COrientedBoundingBox3D box;
	meshed->CalcTransformedOBBox(box, instance);
	float sides[3];
	for (int i = 0; i < 3; ++i)
		if (!Side(box.Extent[i], scale[i], sides[i]))
			return false;
	// A point mass has no size, so it is turned into a box.
	if (geometry->kind == MCGEOM_POINTMASS)
		geometry->kind = MCGEOM_BOX;
	if (geometry->kind == MCGEOM_SPHERE) {
		// Sides 2, 1 and 0.5 give a sphere of radius 1.
		geometry->radius = 0.5f * std::max(sides[0], std::max(sides[1], sides[2]));
	} else {
		geometry->size[0] = sides[0];
		geometry->size[1] = sides[1];
		geometry->size[2] = sides[2];
	}
	return true;
}

CMCRigidBody* CMCLocalWorld::CreateRigidBodyFromFrame(IMCBody* body, long sgpId, CFrame* frame, int instance,
                                                      float minSize, float mass, const dSurfaceParameters* surface)
{
	if (!body || !frame || frame->GetFrameLink() || !frame->GetOBBox())
		return nullptr;
	CFrameInstanceData* data = frame->GetInstanceData(instance);
	if (!data || !data->m_bVisible || frame->GetMeshObjectType() != kMeshObjectRender)
		return nullptr;
	_SGeometryParameter geometry = DefaultGeometry(mass);
	geometry.kind = MCGEOM_BOX;
	// The frame is hidden both when sizing fails and when no side exceeds minSize. With minSize
	// 0.05 and every side clamped to 0.03, the part disappears.
	if (!QueryCreateGeometryParameter(&geometry, sgpId, frame, instance) ||
	    !(geometry.size[0] > minSize || geometry.size[1] > minSize || geometry.size[2] > minSize)) {
		// Small parts simply disappear.
		data->m_bVisible = 0;
		return nullptr;
	}
	// The body is made at the origin; its real pose comes from the placed box below.
	CMCRigidBody* rigidBody = body->CreateRigidBody(geometry, base::SVector3D(0.0f, 0.0f, 0.0f), surface);
	if (!rigidBody || !rigidBody->GetBody())
		return nullptr;
	dMass box;
	// Here, unlike scene-object bodies, the mass comes from the box's own sides at kBoxDensity.
	dMassSetBox(&box, kBoxDensity, geometry.size[0], geometry.size[1], geometry.size[2]);
	rigidBody->SetMass(&box);
	COrientedBoundingBox3D placed;
	frame->CalcTransformedOBBox(placed, instance);
	const base::SVector3D centre(placed.Center);
	base::_SMatrix matrix;
	// The oriented box's axes and centre become a row-vector matrix, so the body is posed where
	// the instance's mesh already stands.
	base::CBrell3DMath::BuildMatrix(matrix, base::SVector3D(placed.Axis[0]), base::SVector3D(placed.Axis[1]),
	                                base::SVector3D(placed.Axis[2]), &centre);
	UpdateRigidbodyFromMatrix(matrix, rigidBody);
	data->m_bAbsolute = 1;
	return rigidBody;
}

// --- Poses ---

void CMCLocalWorld::UpdateRigidbodyFromMatrix(const base::_SMatrix& matrix, CMCRigidBody* rigidBody)
{
	if (!rigidBody || !rigidBody->GetBody())
		return;
	base::SQuaternion q = base::SQuaternion::Identity();
	q.FromMatrix(matrix);
	// ODE quaternions put w first, so the components are reordered.
	const dQuaternion ode = {q.w, q.x, q.y, q.z};
	dBodySetQuaternion(rigidBody->GetBody(), ode);
	// Row-vector transforms keep translation in the fourth row.
	dBodySetPosition(rigidBody->GetBody(), matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]);
}

void CMCLocalWorld::UpdateMCBodyFromMatrix(const base::_SMatrix& matrix, IMCBody* body)
{
	if (!body)
		return;
	base::SQuaternion q = base::SQuaternion::Identity();
	q.FromMatrix(matrix);
	const float wFirst[4] = {q.w, q.x, q.y, q.z};
	const float position[3] = {matrix.m[3][0], matrix.m[3][1], matrix.m[3][2]};
	body->SetTransform(wFirst, position, true);
}

void CMCLocalWorld::UpdateSGPFromRigidbody(long sgpId, const CMCRigidBody* rigidBody)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Leaves the record untouched unless the body, the id, the database and a live record all
	// exist.
	if (!rigidBody || !rigidBody->GetBody() || sgpId == 0 || !db ||
	    !localphysics::LiveSceneRecord(sgpId, "CMCLocalWorld::UpdateSGPFromRigidbody"))
		return;
	const auto id = static_cast<gdb::PropertyId>(sgpId);
	const dReal* p = dBodyGetPosition(rigidBody->GetBody());
	const dReal* q = dBodyGetQuaternion(rigidBody->GetBody());
	auto* record = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(id, nullptr, nullptr, 0));
	if (!record)
		return;
	// Body positions are relative to the current scene offset, so the offset is added back before
	// writing to the record.
	const base::SVector3D offset = CurrentSceneOffset();
	record->Position = {offset.x + p[0], offset.y + p[1], offset.z + p[2]};
	// The record stores x, y, z, w while ODE returns w, x, y, z, hence indices 1, 2, 3 and then 0.
	record->Rotation = {float(q[1]), float(q[2]), float(q[3]), float(q[0])};
	db->Unlock(id);
}

void CMCLocalWorld::UpdateRigidbodyFromSGPId(long sgpId, CMCRigidBody* rigidBody)
{
	if (!rigidBody)
		return;
	const gdb::T_SGP3DOBJECT* record = localphysics::LiveSceneRecord(sgpId, "CMCLocalWorld::UpdateRigidbodyFromSGPId");
	if (!record)
		return;
	auto* frame = static_cast<IObjectInterfaceFrame*>(localphysics::ModelInterface(record, OBJECTINTERFACE_FRAME));
	if (!frame) {
		base::BrellAssert(1, "CMCLocalWorld::UpdateRigidbodyFromSGPId(...) IObjectInterfaceFrame not supported");
		return;
	}
	if (const base::_SMatrix* matrix = frame->GetMatrixPtr(nullptr, record->InstanceID, base::MATRIX_WRITE))
		localphysics::SetBodyTransform(rigidBody, &matrix->m[0][0], 0);
}

int CMCLocalWorld::GetMeshInstanceID(long sgpId)
{
	const gdb::T_SGP3DOBJECT* record = localphysics::LiveSceneRecord(sgpId, "CMCLocalWorld::GetMeshInstanceID");
	// -1 also covers id 0, for which LiveSceneRecord is assumed to yield no record.
	return record ? record->InstanceID : -1;
}
