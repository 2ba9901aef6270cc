/*
 * Reaches scene object records in the game database, with or without a lock, and keeps the handle
 * table of simulation objects. CSceneObjectRecord locks in its constructor and unlocks in its
 * destructor only when it got a record, so an id that failed a check is never unlocked.
 */
#include "terrain/col/SceneObject.h"

#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/HandleTable.h"
#include "terrain/tof/TerrainInstanceMill.h"

namespace col {

CSceneObjectRecord::CSceneObjectRecord(gdb::PropertyId sgpId) : m_Id(sgpId)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	// Any failed check, from a zero id to a property already locked, leaves m_pRecord null.
	if (sgpId == 0 || !db || !db->PropertyExists(sgpId) ||
	    db->GetPropertyFCC(sgpId) != static_cast<uint32_t>(gdb::fccT_SGP3DOBJECT) || db->IsPropertyLocked(sgpId))
		return;
	m_pRecord = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgpId, nullptr, nullptr, gdb::kLockSilent));
}

CSceneObjectRecord::~CSceneObjectRecord()
{
	// Without a database at destruction there is nothing to unlock through.
	if (m_pRecord && gdb::IGameDataBase::m_pSingleton)
		gdb::IGameDataBase::m_pSingleton->Unlock(m_Id);
}

namespace {

gdb::THandleTable<base::IBCom>& SimulationObjects()
{
	// A function-local static, made on the first call.
	static gdb::THandleTable<base::IBCom> s_Table;
	return s_Table;
}

}  // namespace

const gdb::T_SGP3DOBJECT* PeekSceneObject(gdb::PropertyId sgpId)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (sgpId == 0 || !db || db->GetPropertyFCC(sgpId) != static_cast<uint32_t>(gdb::fccT_SGP3DOBJECT))
		return nullptr;
	int size = 0;
	const void* data = db->GetPropertyData(sgpId, &size);
	// The data size must equal the record size exactly; any other size gives null.
	return data && size == static_cast<int>(sizeof(gdb::T_SGP3DOBJECT)) ? static_cast<const gdb::T_SGP3DOBJECT*>(data)
	                                                                    : nullptr;
}

tof::ITerrainObject* ResolveTerrainObject(uint32_t handle) { return tof::CTerrainInstanceMill::ResolveTerrainObject(handle); }

base::IBCom* ResolveSimulationObject(uint32_t handle) { return SimulationObjects().Get(handle); }

uint32_t RegisterSimulationObject(base::IBCom* object) { return SimulationObjects().Add(object); }

void UnregisterSimulationObject(uint32_t handle) { SimulationObjects().Remove(handle); }

}  // namespace col
