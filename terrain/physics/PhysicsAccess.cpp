/*
 * Gateways from the local physics to engine services: the universe, the registered vector system,
 * scene records and the models their MeshID names in the game database, a matrix-to-body copy and
 * a random float. SceneObjectBox chains SceneModel and ModelInterface, so a missing record,
 * database, mesh or interface each ends in false.
 */
#include "terrain/physics/PhysicsAccess.h"

#include "OdeExtension/MCRigidBody.h"
#include "base/Assert.h"
#include "base/Brell3DMath.h"
#include "base/InstanceMill.h"
#include "effects/vector/VectorSystem.h"
#include "engine/PhysicsUniverse.h"
#include "engine/gdb/GameDataBase.h"
#include "render/scene/Brell3D.h"
#include "render/scene/Brell3DObject.h"
#include "terrain/col/SceneObject.h"

namespace localphysics {

IMCUniverse* Universe() { return physics::GetMCUniverseInternal(); }

C2DVectorSystem* VectorSystem()
{
	// Checked first so that no query is made for an interface that was never registered.
	if (!base::InstanceMill.BComInterfaceExists(base::IID_2DVECTORSYSTEM))
		return nullptr;
	base::IBComInterface* registered = nullptr;
	C2DVectorSystem* vectors =
	    base::QueryRegistered<C2DVectorSystem>(base::IID_2DVECTORSYSTEM, "local physics", &registered);
	// The query hands back a counted reference through registered; releasing it at once leaves the
	// caller holding none.
	if (registered)
		registered->Release();
	return vectors;
}

const gdb::T_SGP3DOBJECT* SceneRecord(long sgpId) { return col::PeekSceneObject(static_cast<gdb::PropertyId>(sgpId)); }

const gdb::T_SGP3DOBJECT* LiveSceneRecord(long sgpId, const char* caller)
{
	const gdb::T_SGP3DOBJECT* record = SceneRecord(sgpId);
	base::BrellAssert(sgpId != 0 && !record, "%s: the scene object %lx is gone", caller, static_cast<unsigned long>(sgpId));
	return record;
}

base::IBComInterface* SceneModel(const gdb::T_SGP3DOBJECT* record)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (!record || !db || record->MeshID == 0)
		return nullptr;
	return db->GetObject(record->MeshID);
}

void* ModelInterface(const gdb::T_SGP3DOBJECT* record, unsigned id)
{
	void* found = nullptr;
	if (base::IBComInterface* model = SceneModel(record))
		model->QueryInterface(id, &found);
	return found;
}

bool SceneObjectBox(const gdb::T_SGP3DOBJECT* record, COrientedBoundingBox3D& box)
{
	auto* collision = static_cast<IObjectInterfaceCollision*>(ModelInterface(record, OBJECTINTERFACE_COLLISION));
	return collision && collision->GetOrientedBox(record, box, CurrentSceneOffset());
}

void SetBodyTransform(CMCRigidBody* rigidBody, const float m[16], int layout)
{
	if (!rigidBody || !rigidBody->GetBody() || !m || (layout != 0 && layout != 1))
		return;
	// ODE's dMatrix3 is three rows of stride 4, and the fourth column stays zero. Layout 0
	// transposes, so rotation[1] (row 0, column 1) comes from m[4]; layout 1 takes it from m[1].
	dMatrix3 rotation = {};
	for (int row = 0; row < 3; ++row)
		for (int column = 0; column < 3; ++column)
			rotation[row * 4 + column] = layout == 0 ? m[column * 4 + row] : m[row * 4 + column];
	dBodySetRotation(rigidBody->GetBody(), rotation);
	if (layout == 0)
		dBodySetPosition(rigidBody->GetBody(), m[12], m[13], m[14]);
	else
		dBodySetPosition(rigidBody->GetBody(), m[3], m[7], m[11]);
}

float RandomBetween(float low, float high) { return base::RandomValue(high - low) + low; }

}  // namespace localphysics
