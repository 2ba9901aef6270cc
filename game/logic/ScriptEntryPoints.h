// The calls into the game rules: the functions of the main script (the
// rules are scripts of the content's group "Scripts") that the item system,
// the network client and server and the administration server call. Each
// call passes typed values (never a statement built from text), so nothing
// a peer or a player sends can change what runs.
//
// A missing main script or function, or a call that raises (reported by
// the script host), changes nothing for the caller beyond the result stated
// below. Ids travel as 32-bit signed integers: an id from 0x80000000 on is
// negative in the script and comes back unchanged. Main thread only.
#pragma once

#include "base/String.h"
#include "engine/gdb/GdbTypes.h"

#include <cstdint>

typedef struct _object PyObject;

namespace game {

// "Items.<script>.DispatchEvent" (event, x, y, z, item); a script name of
// anything but letters, digits and underscores calls nothing.
void ScriptDispatchItemEvent(const char* script, int event, double x, double y, double z, gdb::PropertyId item);

// --- The server's ---
// "OnSynchStep" (client, step): the next step; a negative one ends the
// phase, and so does a missing function or a result that is no integer.
int ScriptOnSynchStep(int32_t client, int step);
void ScriptOnSynchAOI(int32_t client);
void ScriptOnGameStart(int32_t client);
void ScriptOnDisconnect(int32_t client);
// The console command "restart".
void ScriptMapRestart();

// --- The network client's ---
void ScriptSendChallenge(int challenge);
void ScriptCmdChallengeAckOK(int code);
// The text is at most length bytes.
void ScriptCmdChallengeAckFail(int code, const char* text, int length, int number);
void ScriptOnPreConnect();
void ScriptOnPreConnectFail();
// The map file and the game area: centre x, z, half edge.
void ScriptOnConnect(const char* mapFile, int32_t areaX, int32_t areaZ, int32_t halfEdge);
void ScriptOnSynchPhase(int phase, const char* text);
void ScriptOnGameStart();
void ScriptOnDisconnect(int reason, const char* text);
void ScriptSinglePlayerMode();
// After each game-logic step, with its time.
void ScriptGameLogicExecuted(uint32_t time);
void ScriptOnConnectFailed(const char* host, uint32_t port);
// The server-information dictionary (not taken over).
void ScriptOnServerInfoReply(PyObject* info);

// --- The administration server's ---
// `CreateAdminHTML` (path after the login key, base address): the page
// body; false, page empty, when the rules give none.
bool ScriptCreateAdminHTML(const char* path, const char* baseAddress, base::CString& page);
// A function a "/cgi/" request names, with its argument text: its result
// as text; false when there is none or the name is not a plain public name
// (letters, digits, underscores, not starting with one).
bool ScriptCallCgi(const char* function, const char* argument, base::CString& text);

}  // namespace game
