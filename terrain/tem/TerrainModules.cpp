/*
 * Gives the terrain service's parts their shared component pointers and their access to
 * game-database records. Modules() holds one function-local set of pointers. LockPropertyRecord
 * and UnlockPropertyRecord work through its message system, so locking needs pMsgSys to be set,
 * and each lock that returns data needs a matching unlock. The Find functions instead read records
 * in place through the database singleton.
 */
#include "terrain/tem/TerrainModules.h"

#include "base/Assert.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "terrain/tem/TerrainModifierService.h"

#include <cstdio>

namespace tem {

namespace {

constexpr uint32_t kDefaultMaxModifications = 16;

template <class TRecord>
const TRecord* FindRecord(gdb::PropertyId id, gdb::EGDB_DATATYPEFCC fcc)
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	if (!database || id == 0 || database->GetPropertyFCC(id) != fcc)
		return nullptr;
	int size = 0;
	const void* data = database->GetPropertyData(id, &size);
	// The size must match exactly, so a record of another layout gives null rather than a pointer
	// cast to the wrong type.
	return data && size == static_cast<int>(sizeof(TRecord)) ? static_cast<const TRecord*>(data) : nullptr;
}

}  // namespace

STerrainModules& Modules()
{
	static STerrainModules s_Modules;
	return s_Modules;
}

ITerrainModifier* TerrainService() { return CTerrainModifier::pTerrainModifier; }

ITerrainModifier* QueryRegisteredTerrainService(const char* user)
{
	return base::QueryRegistered<ITerrainModifier>(base::IID_TERRAINMODIFIER, user);
}

uint32_t MaxModifications()
{
	const int configured = base::pFrameworkConfig ? base::pFrameworkConfig->maxMods : int(kDefaultMaxModifications);
	// A zero or negative configured value gives 0, not a huge unsigned count.
	return configured > 0 ? static_cast<uint32_t>(configured) : 0;
}

const gdb::T_MODIFICATIONS* FindModificationsRecord(gdb::PropertyId id)
{
	return FindRecord<gdb::T_MODIFICATIONS>(id, gdb::fccT_MODIFICATIONS);
}

const gdb::T_STATES* FindStatesRecord(gdb::PropertyId id) { return FindRecord<gdb::T_STATES>(id, gdb::fccT_STATES); }

void* LockPropertyRecord(gdb::PropertyId id, int mode, size_t size)
{
	gdb::IMsgSys* msgSys = Modules().pMsgSys;
	gdb::SDataRef ref{};
	void* data = msgSys ? msgSys->Lock(id, nullptr, &ref, mode == 0 ? gdb::kLockSilent : 0) : nullptr;
	// A record of the wrong size is unlocked again before null is returned, so no lock is left
	// held.
	if (data && ref.size != static_cast<int>(size)) {
		msgSys->Unlock(id, 0);
		data = nullptr;
	}
	if (!data)
		base::BrellAssert(1, "The property whose id is %X does not exist.", static_cast<unsigned>(id));
	return data;
}

void UnlockPropertyRecord(gdb::PropertyId id)
{
	if (gdb::IMsgSys* msgSys = Modules().pMsgSys)
		msgSys->Unlock(id, 0);
}

void FormatSubTileName(char (&out)[kSubTileNameChars], uint32_t subTileX, uint32_t subTileY)
{
	// With %#8x, zero prints without the 0x prefix: (0, 0) gives "       0-       0" and (2, 3)
	// gives "     0x2-     0x3".
	snprintf(out, sizeof out, "%#8x-%#8x", subTileX, subTileY);
}

}  // namespace tem
