// The game rules' entry points that the network server, the network client
// and the administration server call: functions of the main script, each
// called with typed values (never a statement built from text), so nothing
// a peer or a player sends can change what runs. The server's and the
// client's calls are logged as NetServiceBase::CallScript logs them, but for
// "GameLogicExecuted", made every tick. The item system's entry point is
// game::ScriptDispatchItemEvent.
//
// A missing main script or function, or a call that raises (reported by
// the script host), changes nothing for the caller beyond the result stated
// below. Ids travel as 32-bit signed integers: an id from 0x80000000 on is
// negative in the script and comes back unchanged. Game thread only.
#pragma once

#include "base/String.h"

#include <cstdint>

struct SServerInfoCommand;

namespace net {

// Letters, digits and underscores only, 1 to 127 of them: a name from
// outside that may name a script or a function.
bool IsPlainScriptName(const char* name);

// --- The server's ---
// "OnSynchStep" (client, step): false when there is no main script or the
// result is no integer.
bool ScriptOnSynchStep(int32_t client, int step, int64_t& next);
void ScriptOnSynchAOI(int32_t client);
void ScriptOnGameStart(int32_t client);
void ScriptOnDisconnect(int32_t client);
// The console command "restart".
void ScriptMapRestart();

// --- The network client's ---
void ScriptSendChallenge(int challenge);
void ScriptCmdChallengeAckOK(int code);
void ScriptCmdChallengeAckFail(int code, const char* text, int number);
void ScriptOnPreConnect();
void ScriptOnPreConnectFail();
// The map file and the game area: centre x, z, half edge.
void ScriptOnConnect(const char* mapFile, int32_t areaX, int32_t areaZ, int32_t halfEdge);
void ScriptOnSynchPhase(int phase, const char* text);
void ScriptOnGameStart();
void ScriptOnDisconnect(int reason, const char* text);
void ScriptSinglePlayerMode();
// After each game-logic step, with its time; not logged.
void ScriptGameLogicExecuted(uint32_t time);
void ScriptOnConnectFailed(const char* host, uint32_t port);
// The basic server information as a dictionary, with the sender's address
// in dotted form.
void ScriptOnServerInfoReply(const SServerInfoCommand& info, const char* ip);

// --- The administration server's ---
// `CreateAdminHTML` (path after the login key, base address): the page
// body; false, page empty, when the rules give none.
bool ScriptCreateAdminHTML(const char* path, const char* baseAddress, base::CString& page);
// A function a "/cgi/" request names, with its argument text: its result
// as text; false when there is none or the name is not a plain public name
// (letters, digits, underscores, not starting with one).
bool ScriptCallCgi(const char* function, const char* argument, base::CString& text);

}  // namespace net
