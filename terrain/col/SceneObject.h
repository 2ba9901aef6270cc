// The placed 3D objects (gdb::T_SGP3DOBJECT properties) behind collision
// objects, and the objects their handle members name (the collision object's
// own handle is ICollisionObject::GetHandle).
//
// A scene object id is the property id of a "sgp3" property; any other id,
// a stale one or one of another data type, gives no record. The record is
// reached through a silent lock, so reading or writing it fires no events; a
// property that someone else holds locked gives no record either, rather
// than being unlocked under its holder. Main thread only.
#pragma once

#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace base {
class IBCom;
}
namespace tof {
class ITerrainObject;
}

namespace col {

// The record of a scene object id for the lifetime of this object.
class CSceneObjectRecord
{
public:
	explicit CSceneObjectRecord(gdb::PropertyId sgpId);
	~CSceneObjectRecord();
	CSceneObjectRecord(const CSceneObjectRecord&) = delete;
	CSceneObjectRecord& operator=(const CSceneObjectRecord&) = delete;

	// Null when the id names no record that can be had now.
	gdb::T_SGP3DOBJECT* Get() const { return m_pRecord; }

private:
	gdb::PropertyId m_Id;
	gdb::T_SGP3DOBJECT* m_pRecord = nullptr;
};

// The record of a scene object id read in place, without a lock: for the
// queries that only look (flags, ids, spheres). Null as for
// CSceneObjectRecord, a locked record excepted: it is read all the same.
const gdb::T_SGP3DOBJECT* PeekSceneObject(gdb::PropertyId sgpId);

// TerrainObjectPtr resolves through the terrain object factory's table
// (tof::CTerrainInstanceMill::GetTerrainObjectHandle); null without one.
tof::ITerrainObject* ResolveTerrainObject(uint32_t handle);

// SimulationObjectPtr: the game objects that simulate scene objects register
// here and write the handle into the record; the table holds no reference.
base::IBCom* ResolveSimulationObject(uint32_t handle);
uint32_t RegisterSimulationObject(base::IBCom* object);
void UnregisterSimulationObject(uint32_t handle);

}  // namespace col
