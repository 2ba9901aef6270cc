/*
 * Builders of the game protocol's outgoing commands. Each takes the shared building command from
 * CreateCommand, puts its fields in wire order and returns it, so a result stays valid only until
 * the next builder or CreateCommand call. A null return means the command could not be allocated
 * or, for property creation, that the property could not be accessed.
 */
#include "net/transport/Command.h"

#include "base/Logging.h"
#include "engine/Global.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"

#include <memory>
#include <new>

namespace {

// The building command lives until the library unloads.
std::unique_ptr<CCommand> g_pBuildingCommand;

CCommand* BuildCreateProperty(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp)
{
	gdb::IGameDataBase* database = gdb::IGameDataBase::m_pSingleton;
	// The type is looked up only when a database exists and holds the property. If either is
	// missing, the builder returns null before any command is started.
	const gdb::CDataType* type = database && database->PropertyExists(id) ? database->GetDataType(id) : nullptr;
	if (!type) {
		logging.Log(base::LOG_NET | base::LOG_WARN, "HaveCreateProperty: cannot access property %x",
		            static_cast<unsigned>(id));
		return nullptr;
	}
	CCommand* command = CreateCommand(CMDID_CREATE_PROPERTY);
	if (!command)
		return nullptr;
	// Field order on the wire: id, folder, value block, name, element count, code, time stamp.
	command->PutU32(static_cast<uint32_t>(id));
	command->PutU16(static_cast<uint16_t>(database->GetFolderID(id)));
	command->PutMem(data, size);
	command->PutString(database->GetPropertyName(id));
	command->PutMultiByte(static_cast<uint32_t>(type->GetCount()));
	// The code goes as the value its four characters spell in memory.
	command->PutU32(database->GetPropertyFCC(id));
	command->PutU32(timeStamp);
	return command;
}

}  // namespace

CCommand* CreateCommand(uint8_t id)
{
	if (!g_pBuildingCommand)
		g_pBuildingCommand.reset(new (std::nothrow) CCommand());
	if (!g_pBuildingCommand)
		return nullptr;
	g_pBuildingCommand->Init(id);
	return g_pBuildingCommand.get();
}

CCommand* BuildSetPropertyCommand(gdb::PropertyId id, uint32_t timeStamp, const void* data, int size, uint8_t lod,
                                  uint8_t flags)
{
	CCommand* command = CreateCommand(CMDID_SET_PROPERTY);
	if (!command)
		return nullptr;
	command->PutU32(static_cast<uint32_t>(id));
	command->PutU32(timeStamp);
	command->PutMem(data, size);
	command->PutU8(lod);
	command->PutU8(flags);
	return command;
}

CCommand* BuildCreatePropertyCommand(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp)
{
	return BuildCreateProperty(id, data, size, timeStamp);
}

CCommand* BuildCreatePropertyCommand(gdb::PropertyId id, const void* data, int size, uint32_t timeStamp,
                                     int16_t updateRate, uint8_t controlMode)
{
	CCommand* command = BuildCreateProperty(id, data, size, timeStamp);
	if (!command)
		return nullptr;
	// These two fields follow the time stamp. A negative update rate travels as its
	// two's-complement u16, so -1 becomes FFFF.
	command->PutU16(static_cast<uint16_t>(updateRate));
	command->PutU8(controlMode);
	return command;
}

CCommand* BuildDeletePropertyCommand(gdb::PropertyId id)
{
	CCommand* command = CreateCommand(CMDID_DELETE_PROPERTY);
	if (command)
		command->PutU32(static_cast<uint32_t>(id));
	return command;
}

CCommand* BuildCheckpointCommand(int phase)
{
	CCommand* command = CreateCommand(CMDID_CHECKPOINT);
	// A negative phase sends the command with no payload.
	if (command && phase >= 0)
		command->PutU8(static_cast<uint8_t>(phase));
	return command;
}

CCommand* BuildKeepAliveCommand()
{
	CCommand* command = CreateCommand(CMDID_KEEP_ALIVE);
	if (command)
		command->PutU32(base::blGlobal.GameTimeLogic);
	return command;
}

CCommand* BuildDisconnectCommand(int reason)
{
	CCommand* command = CreateCommand(CMDID_DISCONNECT);
	// Reason -1 leaves the payload empty; any other reason travels as its low 8 bits.
	if (command && reason != -1)
		command->PutU8(static_cast<uint8_t>(reason));
	return command;
}
