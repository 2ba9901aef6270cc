#include "terrain/col/SceneObject.h"

#include "engine/gdb/GameDataBase.h"

namespace col {

CSceneObjectRecord::CSceneObjectRecord(gdb::PropertyId sgpId) : m_Id(sgpId)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	if (sgpId == 0 || !db || !db->PropertyExists(sgpId) ||
	    db->GetPropertyFCC(sgpId) != static_cast<uint32_t>(gdb::fccT_SGP3DOBJECT) || db->IsPropertyLocked(sgpId))
		return;
	m_pRecord = static_cast<gdb::T_SGP3DOBJECT*>(db->Lock(sgpId, nullptr, nullptr, gdb::kLockSilent));
}

CSceneObjectRecord::~CSceneObjectRecord()
{
	if (m_pRecord && gdb::IGameDataBase::m_pSingleton)
		gdb::IGameDataBase::m_pSingleton->Unlock(m_Id);
}

tof::ITerrainObject* ResolveTerrainObject(uint32_t) { return nullptr; }

base::IBCom* ResolveSimulationObject(uint32_t) { return nullptr; }

}  // namespace col
