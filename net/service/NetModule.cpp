/*
 * Binds the script extension module of the network to the network service that registered last,
 * server or client, and forwards the module's calls to it. A successful registration stores the
 * service, its server or client pointer and the script system in one global target. Server calls
 * need the server pointer and client calls the client pointer; each returns 0, false or empty when
 * its target is absent. For a client it also follows the local human player through a game
 * database event handler, and Unregister clears all of this only when given the service that is
 * bound.
 */
#include "net/service/NetModule.h"

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "engine/gdb/GameDataBase.h"
#include "net/service/FrameworkServer.h"
#include "net/service/NetClient.h"
#include "net/service/Players.h"
#include "render/scene/Brell3D.h"
#include "script/ScriptSystem.h"

#include <algorithm>
#include <cstddef>

namespace netmodule {

namespace {

// The one bound service: server registration fills service and server, client registration fills
// service and client, so calls of the other side find a null pointer and do nothing.
struct STarget
{
	NetServiceBase* service = nullptr;
	CFrameworkServer* server = nullptr;
	NetClient* client = nullptr;
	// Set by Register to the script system that accepted the module; Unregister removes the module
	// only while that same system is still the current one.
	IScriptSystem* scripts = nullptr;  // where the module's record is
	// The client's local human player (the "plyr" handler's tracking).
	int playerHandler = -1;
	// 0 means no local human player is known.
	gdb::PropertyId localHuman = 0;
};
STarget g_Target;

// Each macro sets the type and puts its value in the slot of that type (the long value third, the
// int value fourth), leaving the other slots zero.
#define KQ_INT(name, value) {SScriptConstant::TYPE_INT, name, 0, value, 0.0f}
#define KQ_LONG(name, value) {SScriptConstant::TYPE_LONG, name, value, 0, 0.0f}
// The last entry, with a null name, ends the table; drDropped 7 and drBadConnection 9 are the
// values NetClient reports as kLostServerReason and kBadConnectionReason.
const SScriptConstant kConstants[] = {
    KQ_LONG("noClient", -1),
    KQ_LONG("localClient", 0),
    KQ_INT("reliableOnly", 0),
    KQ_INT("netflagAOISynchPriority", 2),
    KQ_INT("netflagRetainProperty", 4),
    KQ_INT("netflagOverrideSynchPhase", 8),
    KQ_INT("netflagUpdatesOnly", 32),
    KQ_INT("netstateIngame", 0),
    KQ_INT("netstateConnecting", 1),
    KQ_INT("netstateInitializing", 2),
    KQ_INT("netstateLocalConnection", 3),
    KQ_INT("votestateRunning", 0),
    KQ_INT("votestatePassed", 1),
    KQ_INT("votestateFailed", 2),
    KQ_INT("votestateAborted", 3),
    KQ_INT("INIT_OK", 0),
    KQ_INT("ERROR_DUPLICATE_CONNECT", 1),
    KQ_INT("ERROR_UNSUPPORTED_VERSION", 2),
    KQ_INT("ERROR_SERVER_FULL", 3),
    KQ_INT("ERROR_LOGIN_FAILED", 4),
    KQ_INT("ERROR_CRITICAL", 5),
    KQ_INT("drServerShutdown", 0),
    KQ_INT("drFaultyResources", 1),
    KQ_INT("drKickedForTK", 2),
    KQ_INT("drKickedFromVote", 3),
    KQ_INT("drKickedFromAdmin", 4),
    KQ_INT("drBanned", 5),
    KQ_INT("drUnauthorised", 6),
    KQ_INT("drDropped", 7),
    KQ_INT("drConflict", 8),
    KQ_INT("drBadConnection", 9),
    KQ_INT("drHighPing", 10),
    KQ_INT("drUnknown", 11),
    KQ_INT("buildinfoClientOnly", 1),
    KQ_INT("buildInfoBetaClient", 0),
    KQ_INT("buildinfoServerOnly", 2),
    KQ_INT("buildinfoClientServer", 3),
    KQ_INT("netprioStandard", 0),
    KQ_INT("netprioLow", 1),
    {SScriptConstant::TYPE_INT, nullptr, 0, 0, 0.0f},
};
#undef KQ_INT
#undef KQ_LONG

// Returns the module id, or -1 when there is no script system or it refuses the module; only on
// success is the global target replaced, so a failed registration leaves the earlier service
// bound.
int Register(const STarget& target, const PyMethodDef* methods)
{
	IScriptSystem* scripts = IScriptSystem::m_pSingleton;
	const int id = scripts ? scripts->AddExtensionModule(kModuleName, methods, kConstants) : -1;
	if (id >= 0) {
		g_Target = target;
		g_Target.scripts = scripts;
	}
	return id;
}

// May be null; every caller checks before reading a setting.
const base::CFrameworkConfig* Config() { return base::pFrameworkConfig; }

// The client's tracking of its local human player: online the player the
// server made for this client (created as locally controlled), offline the
// player of client id 0. Creation is the first unlock, when the record is
// filled and, for a record from the server, its control mode set.
void TrackLocalPlayer(gdb::EgdbEvent event, void*, gdb::PropertyId id, long)
{
	// Once the target is reset, events that still arrive are ignored.
	if (!g_Target.client)
		return;
	// Online, "local" means this client controls the property; offline, it means the record's cid
	// word equals kLocalClientId. Each later matching player replaces the earlier one.
	if (event == gdb::gdbEventInitialised) {
		const bool local = base::blGlobal.bIsOnline
		                       ? g_Target.client->IsLocallyControlled(id)
		                       : static_cast<int32_t>(ReadRecordWord(id, offsetof(T_PLAYER, cid))) == kLocalClientId;
		if (local)
			g_Target.localHuman = id;
	} else if (event == gdb::gdbEventDeleting && id == g_Target.localHuman) {
		// Only the deletion of the tracked player clears it; deleting any other player leaves the
		// tracking as it is.
		g_Target.localHuman = 0;
	}
}

}  // namespace

const SScriptConstant* Constants() { return kConstants; }

int RegisterServer(CFrameworkServer* server)
{
	return Register({server, server, nullptr, nullptr}, script::NetServerMethods());
}

int RegisterClient(NetClient* client)
{
	const int id = Register({client, nullptr, client, nullptr}, script::NetClientMethods());
	// The handler is registered only when the module was accepted and a database exists; its
	// handle is kept so Unregister can remove it.
	if (gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton; id >= 0 && db)
		g_Target.playerHandler = db->RegisterEventHandler(fccT_PLAYER, nullptr, &TrackLocalPlayer);
	return id;
}

void Unregister(int& id, NetServiceBase* service)
{
	// The id is reset to -1 even when nothing was removed, so a second call does not touch the
	// module again.
	if (id >= 0 && IScriptSystem::m_pSingleton && IScriptSystem::m_pSingleton == g_Target.scripts)
		IScriptSystem::m_pSingleton->RemoveExtensionModule(id);
	id = -1;
	// A service that is no longer bound, such as a server unregistering after a client registered,
	// leaves the shared target alone.
	if (g_Target.service != service)
		return;
	if (gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton; db && g_Target.playerHandler >= 0)
		db->UnregisterEventHandler(g_Target.playerHandler);
	// Resetting also sets playerHandler back to -1 and localHuman to 0.
	g_Target = STarget{};
}

// --- Shared ---

gdb::FolderId PlayersFolder() { return g_Target.service ? g_Target.service->GetPlayersFolder() : 0; }

int64_t CreatePlayer(int32_t client, const char* name)
{
	return g_Target.service ? g_Target.service->CreatePlayerProperty(client, name) : 0;
}

void StartWebserver()
{
	if (g_Target.server)
		g_Target.server->StartWebserver();
}

uint32_t ProtoVersion() { return g_Target.service ? g_Target.service->GetProtocolVersion() : 0; }
const char* PackageName() { return NetServiceBase::GetPackageName(); }

// --- Server ---

bool HasServer() { return g_Target.server != nullptr; }

void StartServer()
{
	if (g_Target.server)
		g_Target.server->StartServer();
}

gdb::PropertyId PlayerProperty(int32_t client)
{
	CServerConnection* record = g_Target.server ? g_Target.server->FindClient(client) : nullptr;
	// 0 when the server has no record for that client.
	return record ? record->m_Player : 0;
}

void AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t controller)
{
	// Needs both a bound server and the process flagged as server.
	if (g_Target.server && base::blGlobal.bIsServer)
		g_Target.server->AddNetProperty(id, owner, rate, flags, controller);
}

void ReplicateProperty(gdb::PropertyId id, int32_t client)
{
	if (g_Target.server)
		g_Target.server->ReplicateProperty(id, client);
}

void CreateFolder(gdb::FolderId folder, int32_t client)
{
	if (g_Target.server)
		g_Target.server->AddNetFolder(folder, client);
}

void SetAOICenter(int32_t client, float x, float y, float z)
{
	if (!g_Target.server)
		return;
	// Converts the position into scene coordinates by subtracting the renderer's scene offset: x
	// 100 with offset x 40 gives 60. Without a renderer the position is passed unchanged.
	base::SVector3D position(x, y, z);
	if (IBrell3D* renderer = IBrell3D::m_pSingleton) {
		const base::SVector3D& offset = renderer->GetSceneOffset();
		position = base::SVector3D(x - offset.x, y - offset.y, z - offset.z);
	}
	g_Target.server->SetAOICenter(client, position);
}

void ReSynchClient(int32_t client)
{
	if (g_Target.server)
		g_Target.server->ReSynchClient(client);
}

bool HandleTeamKill(int32_t killer, int32_t victim)
{
	return g_Target.server && g_Target.server->HandleTeamKill(killer, victim);
}

bool UnbanPlayer(const char* name) { return g_Target.server && g_Target.server->UnbanPlayer(name); }
int GetTeamKills(int32_t client) { return g_Target.server ? g_Target.server->GetTeamKills(client) : 0; }

void ClearTeamKills(int32_t client)
{
	if (g_Target.server)
		g_Target.server->ClearTeamKills(client);
}

void DisplayAOI(int32_t client)
{
	if (g_Target.server)
		g_Target.server->DisplayAOI(client);
}

void SynchFolderID(gdb::FolderId folder, int32_t client)
{
	if (g_Target.server)
		g_Target.server->SynchFolderID(folder, client);
}

void SynchFolderContents(gdb::FolderId folder, int32_t client)
{
	if (g_Target.server)
		g_Target.server->SynchFolderContents(folder, client);
}

void SendUnreliableUpdate(gdb::PropertyId id)
{
	if (g_Target.service)
		g_Target.service->SendUnreliableUpdate(id);
}

void SendFullUpdate(gdb::PropertyId id, int32_t client)
{
	if (g_Target.server)
		g_Target.server->SendFullUpdate(id, client);
}

std::string PortalStatus()
{
	const char* text = g_Target.service ? g_Target.service->GetPortalStatus() : nullptr;
	// A null status from the service becomes an empty string.
	return text ? text : "";
}

std::vector<std::string> GetBannedPlayers()
{
	return g_Target.server ? g_Target.server->GetBannedPlayers() : std::vector<std::string>();
}

bool IsClientScheduledForKick(int32_t client)
{
	return g_Target.server && g_Target.server->IsClientScheduledForKick(client);
}

void PortalStartMap(int value)
{
	// Nothing happens while the portal is inactive.
	if (!g_Target.server || !g_Target.server->GetPortal().IsActive())
		return;
	// 0 logs in to the portal; any other value only updates its status.
	if (value == 0)
		g_Target.server->GetPortal().Login();
	else
		g_Target.server->GetPortal().UpdateStatus();
}

void PortalUpdateStatus()
{
	if (g_Target.server)
		g_Target.server->GetPortal().UpdateStatus();
}

// --- Client ---

void Connect(const char* host, int check, const char* password)
{
	// A null password is sent as an empty one.
	if (g_Target.client)
		g_Target.client->Connect(host, check, password ? password : "");
}

void ConnectConfigured(const char* host, int check)
{
	const base::CFrameworkConfig* c = Config();
	// The password comes from the configuration's join password, or is empty without a
	// configuration.
	Connect(host, check, c ? c->joinpassword.c_str() : "");
}

bool QueryServer(const char* host) { return g_Target.client && g_Target.client->QueryServer(host); }

void Disconnect()
{
	if (g_Target.client)
		g_Target.client->Disconnect(true);
}

void ClientDisconnect()
{
	if (g_Target.client)
		g_Target.client->ClientDisconnect();
}

void ScanLAN()
{
	if (g_Target.client)
		g_Target.client->ScanLAN();
}

bool IsRemoteControlled(gdb::PropertyId id)
{
	// Without a bound service no property counts as remote-controlled.
	return g_Target.service && !g_Target.service->IsLocallyControlled(id);
}

bool IsOnline() { return base::blGlobal.bIsOnline; }
bool IsLanGame() { return base::blGlobal.bIsLanGame; }

bool SetLanGame(int value)
{
	// Any nonzero value turns LAN mode on; the stored flag is returned.
	base::blGlobal.bIsLanGame = value != 0;
	return base::blGlobal.bIsLanGame;
}

void ReSynchServer()
{
	if (g_Target.client)
		g_Target.client->ReSynchServer();
}

gdb::PropertyId LocalHumanPlayer() { return g_Target.localHuman; }

std::string GetWelcomeText()
{
	return g_Target.service ? std::string(g_Target.service->GetServerMessage().c_str()) : std::string();
}

void GetStats(uint32_t& received, uint32_t& sent, int& rate)
{
	// The outputs are set first so the early return still leaves defined values; the configured
	// netrate is the rate until a connected server record supplies its own.
	received = sent = 0;
	rate = Config() ? Config()->netrate : 0;
	if (!g_Target.client)
		return;
	g_Target.client->GetTraffic(received, sent);
	if (CClientConnection* server = g_Target.client->GetServerRecord())
		rate = server->GetRate();
}

SRates GetRates()
{
	const base::CFrameworkConfig* c = Config();
	const int low = c ? c->minrate : 0;
	// Each configured rate is raised to at least minrate: with minrate 5000 a modem rate of 4000
	// becomes 5000.
	auto at = [low](int value) { return std::max(value, low); };
	// Without a configuration these fixed rates are returned, with no minimum applied.
	if (!c)
		return {4000, 4500, 10000, 25000};
	return {at(c->netrateModem), at(c->netrateISDN), at(c->netrateDSL), at(c->netrateLAN)};
}

}  // namespace netmodule
