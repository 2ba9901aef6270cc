// The script module "Net": how the game scripts reach the network service.
// The server process gets the server's table of functions, every other
// process the client's; both get the same constants. The service registers
// the module from RegisterConsoleCommands (before the interpreter starts)
// and removes it in Stop. The Python side of the tables is
// script/modules/NetModule.cpp; the operations below are what it calls.
// Game thread only.
#pragma once

#include "base/String.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>
#include <string>
#include <vector>

class CFrameworkServer;
class NetClient;
class NetServiceBase;
struct PyMethodDef;
struct SScriptConstant;

namespace netmodule {

constexpr const char* kModuleName = "Net";
constexpr int kBuildInfoClientServer = 3;
constexpr int kBuildVersion = 1;

const SScriptConstant* Constants();
// The module id, -1 when there is no script system.
int RegisterServer(CFrameworkServer* server);
// The client's module also tracks its local human player through a handler of
// "plyr" events: online the player created as locally controlled, offline
// the player of client id 0; deleting that player clears it.
int RegisterClient(NetClient* client);
void Unregister(int& id, NetServiceBase* service);

// --- Shared ---
gdb::FolderId PlayersFolder();
int64_t CreatePlayer(int32_t client, const char* name);
void StartWebserver();
uint32_t ProtoVersion();
const char* PackageName();

// --- Server ---
bool HasServer();
void StartServer();
gdb::PropertyId PlayerProperty(int32_t client);
void AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t controller);
void ReplicateProperty(gdb::PropertyId id, int32_t client);
void CreateFolder(gdb::FolderId folder, int32_t client);
void SetAOICenter(int32_t client, float x, float y, float z);
void ReSynchClient(int32_t client);
bool HandleTeamKill(int32_t killer, int32_t victim);
bool UnbanPlayer(const char* name);
int GetTeamKills(int32_t client);
void ClearTeamKills(int32_t client);
void DisplayAOI(int32_t client);
void SynchFolderID(gdb::FolderId folder, int32_t client);
void SynchFolderContents(gdb::FolderId folder, int32_t client);
void SendUnreliableUpdate(gdb::PropertyId id);
void SendFullUpdate(gdb::PropertyId id, int32_t client);
std::string PortalStatus();
std::vector<std::string> GetBannedPlayers();
bool IsClientScheduledForKick(int32_t client);
void PortalStartMap(int value);
void PortalUpdateStatus();

// --- Client ---
void Connect(const char* host, int check, const char* password);
// Connect with the configuration's `joinpassword` as the password.
void ConnectConfigured(const char* host, int check);
// NetClient::QueryServer of the client; false without one.
bool QueryServer(const char* host);
void Disconnect();
void ClientDisconnect();
void ScanLAN();
bool IsRemoteControlled(gdb::PropertyId id);
bool IsOnline();
bool IsLanGame();
bool SetLanGame(int value);
void ReSynchServer();
// The tracked local human player: the client's module watches the player
// records from its registration on (see RegisterClient); 0 when none.
gdb::PropertyId LocalHumanPlayer();
std::string GetWelcomeText();
// The traffic counters and the rate.
void GetStats(uint32_t& received, uint32_t& sent, int& rate);
struct SRates
{
	int modem, isdn, dsl, lan;
};
SRates GetRates();

}  // namespace netmodule

namespace script {
const PyMethodDef* NetServerMethods();
const PyMethodDef* NetClientMethods();
}  // namespace script
