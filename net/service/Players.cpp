/*
 * Registers the T_PLAYER data type from its member table and reads player records out of the game
 * database with bounds-checked helpers that give 0 or null for a missing database, property, type
 * or out-of-range offset. The service's player operations build on them: lookups scan the players
 * folder from its last entry back, so among duplicates the latest property wins. Writes to a
 * player record go through the message system's Lock and Unlock pair, so the listener sees the
 * change. The console commands users and forgivetk reach the service through the context pointer
 * given at registration.
 */
#include "net/service/Players.h"

#include "base/Assert.h"
#include "base/Global.h"
#include "base/Logging.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/Connection.h"
#include "net/service/NetServiceBase.h"
#include "net/service/Protocol.h"
#include "net/transport/RejectLog.h"
#include "script/Console.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace {

using gdb::Database;

// One row per T_PLAYER member, expanded from the member macro; #type and #member turn the macro
// arguments into the type and member name strings.
const SRecordMemberRow kPlayerMembers[] = {
#define KQ_PLAYER_ROW(member, type, count, access, detail) {#type, #member, count, access, detail},
	KQ_T_PLAYER_MEMBERS(KQ_PLAYER_ROW)
#undef KQ_PLAYER_ROW
};

// The player's data as a whole record, or null.
const T_PLAYER* PlayerRecord(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	const void* data = db ? db->GetPropertyData(id, &size) : nullptr;
	// A record shorter than kPlayerRecordBytes or of another type code is refused, so callers may
	// read every T_PLAYER field of the result.
	if (!data || size < kPlayerRecordBytes || db->GetPropertyFCC(id) != fccT_PLAYER)
		return nullptr;
	return static_cast<const T_PLAYER*>(data);
}

bool PropertyHasData(gdb::PropertyId id)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	return id != 0 && db && db->GetPropertyData(id, &size) && size > 0;
}

// The first property of the folder, from the last one back, that passes the
// test; 0 when none does.
template <class TTest>
gdb::PropertyId LastThat(gdb::FolderId folder, TTest&& test)
{
	gdb::IGameDataBase* db = Database();
	const base::TArray<gdb::PropertyId>* ids = db ? db->GetPropertyList(folder) : nullptr;
	// i starts at the size and the test decrements after comparing, so the loop visits size-1 down
	// to 0; a null or empty list skips it and gives 0.
	for (uint32_t i = ids ? ids->GetSize() : 0; i-- > 0;)
		if (test((*ids)[i]))
			return (*ids)[i];
	return 0;
}

}  // namespace

gdb::CDataType* RegisterRecordType(const char* name, gdb::EGDB_DATATYPEFCC code, const SRecordMemberRow* rows,
                                   int count)
{
	gdb::IGameDataBase* db = Database();
	gdb::CDataTypeList* list = db ? db->GetDataTypeList() : nullptr;
	// A code that is already registered gives null, so a second registration adds nothing and
	// RegisterPlayerType skips its size check.
	if (!list || list->GetDataType(code))
		return nullptr;
	gdb::CDataType* type = list->AddDataType(name, code);
	// Stops adding members as soon as AddDataType fails.
	for (int i = 0; type && i < count; ++i)
		type->AddProperty(list, rows[i].type, rows[i].name, rows[i].count, gdb::EMemberAccessLevel(rows[i].access),
		                  rows[i].detail);
	return type;
}

void RegisterPlayerType()
{
	const gdb::CDataType* type = RegisterRecordType("T_PLAYER", fccT_PLAYER, kPlayerMembers,
	                                                static_cast<int>(sizeof kPlayerMembers / sizeof kPlayerMembers[0]));
	if (type)
		base::BrellAssert(type->GetSize() != kPlayerRecordBytes, "T_PLAYER different size %d != %d", type->GetSize(),
		                  kPlayerRecordBytes);
}

uint32_t ReadRecordWord(gdb::PropertyId id, int offset)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	const void* data = id && db ? db->GetPropertyData(id, &size) : nullptr;
	// The word must lie wholly inside the data: with size 8, offset 4 reads bytes 4 to 7, while
	// offset 5 gives 0.
	if (!data || offset < 0 || size < 4 || offset > size - 4)
		return 0;
	uint32_t word;
	memcpy(&word, static_cast<const uint8_t*>(data) + offset, sizeof word);
	return word;
}

uint8_t ReadRecordByte(gdb::PropertyId id, int offset)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	const void* data = id && db ? db->GetPropertyData(id, &size) : nullptr;
	if (!data || offset < 0 || offset >= size)
		return 0;
	return static_cast<const uint8_t*>(data)[offset];
}

uint32_t ReadRecordMember(gdb::PropertyId id, const char* member)
{
	gdb::IGameDataBase* db = Database();
	int size = 0;
	const void* data = id && db ? db->GetPropertyData(id, &size) : nullptr;
	const gdb::CDataType* type = data ? db->GetDataType(id) : nullptr;
	if (!type)
		return 0;
	gdb::SDataRef ref;
	const char* at = static_cast<const char*>(type->Get(member, &ref, static_cast<char*>(const_cast<void*>(data))));
	// Only the first four bytes of a larger member are read; a smaller one fills the low bytes of
	// the zeroed value.
	if (!at || ref.size <= 0 || ref.offset < 0 || ref.offset + std::min(ref.size, 4) > size)
		return 0;
	uint32_t value = 0;
	memcpy(&value, at, static_cast<size_t>(std::min(ref.size, 4)));
	return value;
}

void CopyPlayerName(const T_PLAYER& player, char (&out)[kPlayerNameChars + 1])
{
	// strnlen caps the length, so a name field that fills all kPlayerNameChars without a
	// terminator still gives a terminated copy.
	const size_t n = strnlen(player.name, kPlayerNameChars);
	memcpy(out, player.name, n);
	out[n] = 0;
}

// --- The service's player operations ---

gdb::PropertyId NetServiceBase::CreatePlayerProperty(int32_t client, const char* name)
{
	gdb::IMsgSys* messages = GetMsgSys();
	if (!messages)
		return 0;
	char propertyName[32];
	// snprintf cuts the name at 31 characters.
	snprintf(propertyName, sizeof propertyName, kPlayerNameFormat, static_cast<long>(client));
	const gdb::PropertyId id = messages->CreateProperty(GetPlayersFolder(), propertyName, fccT_PLAYER, 1);
	if (!id)
		return 0;
	auto* player = static_cast<T_PLAYER*>(messages->Lock(id, nullptr, nullptr, 0));
	if (player) {
		// The local process (0) and no client (-1) start with ping 0 and in game; a remote client
		// starts with kUnmeasuredPing and connecting.
		const bool local = client == kLocalClientId || client == kNoClientId;
		player->cid = client;
		player->ping = local ? 0 : kUnmeasuredPing;
		player->rate = 0;
		player->logintime = 0;
		player->ip_address = 0;
		player->iteminteract = 0;
		player->gamemain = 0;
		// A null or empty name becomes kUnnamedPlayer; the field is zeroed first so the bytes
		// after the copied name are 0.
		const char* text = name && *name ? name : kUnnamedPlayer;
		const size_t n = strnlen(text, kPlayerNameChars);
		memset(player->name, 0, sizeof player->name);
		memcpy(player->name, text, n);
		player->netstate = local ? netstateIngame : netstateConnecting;
		messages->Unlock(id, 0);
	}
	// Runs even when Lock gave no record, so the property is replicated either way.
	AddNetProperty(id, client, 0, 0, 0);
	return id;
}

gdb::PropertyId NetServiceBase::FindPlayerByName(const char* name)
{
	if (!name)
		return 0;
	// Names are compared without regard to case; a null name gives 0.
	return LastThat(GetPlayersFolder(), [name](gdb::PropertyId id) {
		const T_PLAYER* player = PlayerRecord(id);
		char text[kPlayerNameChars + 1];
		if (player)
			CopyPlayerName(*player, text);
		return player && strcasecmp(text, name) == 0;
	});
}

gdb::PropertyId NetServiceBase::GetLocalPlayer()
{
	return LastThat(GetPlayersFolder(), [this](gdb::PropertyId id) { return IsLocallyControlled(id); });
}

gdb::PropertyId NetServiceBase::GetLocalHumanPlayer()
{
	return LastThat(GetPlayersFolder(), [this](gdb::PropertyId id) {
		const T_PLAYER* player = PlayerRecord(id);
		// A candidate needs a T_PLAYER record, local control and a gamemain property with data.
		if (!player || !IsLocallyControlled(id) || !PropertyHasData(player->gamemain))
			return false;
		const auto linked = static_cast<gdb::PropertyId>(ReadRecordWord(player->gamemain, kMainRecordLink));
		// Passes when the main record links to nothing, the linked property has no data, or the
		// linked record's word is 0.
		return !linked || !PropertyHasData(linked) || ReadRecordWord(linked, kLinkedRecordWord) == 0;
	});
}

int NetServiceBase::ValidatePropertyData(const SPropertyUpdateInfo& info)
{
	// Only the server checks; elsewhere, or without new data or a valid current record, the update
	// is accepted.
	if (!base::blGlobal.bIsServer || !info.pData)
		return 0;
	const T_PLAYER* current = PlayerRecord(info.id);
	if (!current)
		return 0;
	// The name was checked at login (bans, conflicts); it stays as it was.
	char before[kPlayerNameChars + 1];
	char after[kPlayerNameChars + 1];
	CopyPlayerName(*current, before);
	CopyPlayerName(*static_cast<const T_PLAYER*>(info.pData), after);
	// Names are compared only up to kPlayerNameChars, so bytes past that limit cannot count as a
	// rename.
	if (strcmp(before, after) == 0)
		return 0;
	net::RejectLog().Log(net::CommandSource(info.client), base::LOG_NET | base::LOG_WARN,
	                     "client %ld: may not rename player %x", static_cast<long>(info.client),
	                     static_cast<unsigned>(info.id));
	return 1;
}

// --- The client's console commands ---

void NetServiceBase::RegisterPlayerConsoleCommands()
{
	if (CGameConsole* console = GetConsole()) {
		console->SetCommand("users", &NetServiceBase::UsersCommand, this);
		console->SetCommand("forgivetk", &NetServiceBase::ForgiveCommand, this);
		// Stays false when there is no console, since nothing was registered.
		m_bPlayerCommands = true;
	}
}

void NetServiceBase::UsersCommand(const char*, void* context) { static_cast<NetServiceBase*>(context)->PrintUsers(); }

void NetServiceBase::ForgiveCommand(const char*, void* context)
{
	static_cast<NetServiceBase*>(context)->ForgiveLastTeamkill();
}

void NetServiceBase::PrintUsers()
{
	CGameConsole* console = GetConsole();
	gdb::IGameDataBase* db = Database();
	if (!console || !db)
		return;
	console->Printf(" ID Playername\n------------------------");
	const base::TArray<gdb::PropertyId>* players = db->GetPropertyList(GetPlayersFolder());
	for (uint32_t i = 0; players && i < players->GetSize(); ++i) {
		const T_PLAYER* player = PlayerRecord((*players)[i]);
		if (!player || !PropertyHasData(player->gamemain))
			continue;
		// The client id is read from the player's main record; 0 and -1 are not valid ids, so the
		// local process and no client are left out.
		const auto client = static_cast<int32_t>(ReadRecordWord(player->gamemain, kMainRecordClientId));
		if (!IsValidClientID(client))
			continue;
		char name[kPlayerNameChars + 1];
		CopyPlayerName(*player, name);
		console->Printf("%3d %s", client, name);
	}
}

void NetServiceBase::ForgiveLastTeamkill()
{
	gdb::IMsgSys* messages = GetMsgSys();
	// Needs a connection record for kServerHostId, the server host, before it changes anything.
	if (!messages || !GetClientEntry(kServerHostId))
		return;
	const gdb::PropertyId player = GetLocalPlayer();
	if (!player || !PlayerRecord(player))
		return;
	if (auto* record = static_cast<T_PLAYER*>(messages->Lock(player, nullptr, nullptr, 0))) {
		// The change is made under Lock, and the Unlock hands it to the message system, whose
		// listener sends updates after unlocks.
		++record->forgive_trigger;
		messages->Unlock(player, 0);
	}
	if (CGameConsole* console = GetConsole())
		console->Printf("Forgiving last teamkill\n");
}
