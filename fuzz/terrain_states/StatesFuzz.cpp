// Takes the input as a T_STATES record from the server: a byte of choices,
// the bit counts of up to 16 terrain objects of sub-tile (1, 2), then the
// record's data. On a client the terrain service's handler links the record
// with the objects and lets each read its bits. The same bytes then go to a
// terrain object list as a T_SGP3DOBJECTIDLIST (a count byte and property
// ids). Nothing may read or write outside the record or the objects.
#include "base/EventSystem.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/testing/NetworkFake.h"
#include "terrain/tem/TerrainModifierService.h"
#include "terrain/tof/TerrainInstanceMill.h"
#include "terrain/tof/tests/TestTerrainObjects.h"

#include <cstdint>
#include <cstring>

namespace {

constexpr int kMaxObjects = 16;
constexpr const char* kStatesName = "     0x1-     0x2";

struct SWorld
{
	SWorld()
	{
		base::blGlobal.bIsAuthority = false;  // a client: replicated states apply
		gdb::IGameDataBase::CreateSingleton();
		msgSys = new CMsgSys();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, msgSys);
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, new netfake::CNetworkFake(false));
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, new events::CEventSystem());
		mill = new tof::CTerrainInstanceMill();
		base::InstanceMill.RegisterObject(base::IID_TERRAININSTANCEMILL, mill);
		service = new tem::CTerrainModifier();
		base::InstanceMill.RegisterObject(base::IID_TERRAINMODIFIER, static_cast<tem::ITerrainModifier*>(service));
		states = gdb::IGameDataBase::m_pSingleton->GetFolderID("\\States");
	}
	CMsgSys* msgSys;
	tof::CTerrainInstanceMill* mill;
	tem::CTerrainModifier* service;
	gdb::FolderId states;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld* world = new SWorld();
	if (size < 1)
		return 0;
	const uint8_t choices = data[0];
	const int count = choices % (kMaxObjects + 1);
	if (size < size_t(1 + count))
		return 0;

	// The sub-tile's objects with their bit counts (0 to 1020).
	const uint32_t record = world->mill->createTerrainObjects(1, 2);
	tof::STerrainObjects* objects = world->mill->getTerrainObjects(record);
	for (int i = 0; i < count; ++i)
		world->mill->addTerrainObject(*objects, uint32_t(i) % 16, 0, new toftest::CStateObject(uint32_t(data[1 + i]) * 4u));
	objects->physical = choices & 0x40 ? 1 : 0;

	// The record as it arrives.
	const uint8_t* rest = data + 1 + count;
	const size_t restSize = size - 1 - size_t(count);
	const gdb::PropertyId id = world->msgSys->CreateProperty(world->states, kStatesName, gdb::fccT_STATES, 1);
	if (auto* states = static_cast<gdb::T_STATES*>(world->msgSys->Lock(id, nullptr, nullptr, 0))) {
		states->subTileX = choices & 0x80 ? 1 : 7;
		states->subTileY = 2;
		memcpy(states->data, rest, restSize < sizeof states->data ? restSize : sizeof states->data);
		states->initialised = choices & 0x20 ? 1 : 0;
		world->msgSys->Unlock(id, 0);
	}
	// A change after the first unlock applies the bits.
	if (world->msgSys->Lock(id, nullptr, nullptr, 0))
		world->msgSys->Unlock(id, 0);

	// The same bytes as an id list.
	tof::ITerrainObjectList* list = world->mill->CreateTerrainObjectList(1, 2);
	for (int i = 0; list && i < count; ++i)
		list->AddObject(new toftest::CStateObject(1));
	gdb::T_SGP3DOBJECTIDLIST ids;
	memset(&ids, 0, sizeof ids);
	memcpy(&ids, rest, restSize < sizeof ids ? restSize : sizeof ids);
	if (list) {
		list->ReattachSGP3DObjectProperties(&ids);
		world->mill->DestroyObjectList(list);
	}

	objects->physical = 0;
	world->msgSys->DeleteProperty(id, true);
	world->mill->destroyTerrainObjects(record);
	if (toftest::LiveObjects() != 0)
		__builtin_trap();
	return 0;
}
