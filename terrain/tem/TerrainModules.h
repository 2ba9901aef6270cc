// What the parts of the terrain service share: the components the service
// took from the object registry while it lives (the records, the database
// and the filters reach the game database and the producers through them),
// the service itself, the configured record limit and the direct look-up of
// a property's record. Main thread only.
#pragma once

#include "engine/gdb/GameRecords.h"

#include <cstddef>
#include <cstdint>

class INetworkService;

namespace base {
class IBComInterface;
}
namespace events {
class CEventSystem;
}
namespace gdb {
class IMsgSys;
}
namespace tmf {
class ITerrainModificationFactory;
}
namespace tof {
class ITerrainInstanceMill;
}

namespace tem {

class ITerrainModifier;

// Each pointer holds one reference while it is set; all are null outside
// the service's lifetime.
struct STerrainModules
{
	gdb::IMsgSys* pMsgSys = nullptr;
	tmf::ITerrainModificationFactory* pModificationFactory = nullptr;
	tof::ITerrainInstanceMill* pTerrainInstanceMill = nullptr;
	INetworkService* pNetworkService = nullptr;
	base::IBComInterface* pEnvironment = nullptr;
	events::CEventSystem* pEventSystem = nullptr;
};

STerrainModules& Modules();

// The one terrain service, or null.
ITerrainModifier* TerrainService();
// The terrain service registered as id 18, with one reference the caller
// releases; null when none is registered or it is not a terrain service.
ITerrainModifier* QueryRegisteredTerrainService(const char* user);

// Records a sub-tile may hold: the configuration's maxMods (16 without one).
uint32_t MaxModifications();

// The record of a property of the type, read in place without a lock; null,
// without a report, for a stale id or a property of another type.
const gdb::T_MODIFICATIONS* FindModificationsRecord(gdb::PropertyId id);
const gdb::T_STATES* FindStatesRecord(gdb::PropertyId id);

// The record of a property locked through the message system: mode 0 for
// reading (its unlock runs nothing), any other for writing (its unlock runs
// the handlers of the property's type). Null, asserted "The property whose id
// is %X does not exist.", for an unknown id or a record of another size.
void* LockPropertyRecord(gdb::PropertyId id, int mode, size_t size);
void UnlockPropertyRecord(gdb::PropertyId id);

// The property name of a sub-tile's modifications and states: "%#8x-%#8x".
constexpr size_t kSubTileNameChars = 32;
void FormatSubTileName(char (&out)[kSubTileNameChars], uint32_t subTileX, uint32_t subTileY);

}  // namespace tem
