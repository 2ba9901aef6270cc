/*
 * Each entry point forwards its typed values to a function of the main script through
 * NetServiceBase's CallScript helpers. The format string of each call fixes how the values become
 * script arguments, and OrEmpty turns any null text into "" before it reaches an "s" slot. The two
 * calls that need text back, the administration page and a CGI function, go through CallForText.
 * It fetches the main script from the script system singleton, calls the function with one or two
 * strings and converts the result to text.
 */
#include "net/service/ScriptEntryPoints.h"

#include "net/service/NetServiceBase.h"
#include "net/service/Protocol.h"
#include "script/ScriptSystem.h"

#include <cctype>
#include <cstring>

namespace net {
namespace {

// The longest name IsPlainScriptName accepts, matching the 1 to 127 characters the header
// promises.
constexpr size_t kScriptNameChars = 127;

// A function's result as text.
bool CallForText(const char* name, const char* format, base::CString& text, const char* first,
                 const char* second = nullptr)
{
	// Cleared first, so every false return leaves the caller with empty text.
	text = base::CString("");
	IScriptSystem* system = IScriptSystem::m_pSingleton;
	CScript* script = system ? system->GetMainScript() : nullptr;
	if (!script)
		return false;
	// A null second selects the one-argument call, so the format must then name only one value
	// ("s" rather than "ss").
	PyObject* result = second ? script->CallFunction(name, format, first, second) : script->CallFunction(name, format, first);
	return script->ResultToString(result, text);
}

// Used because the "s" slots of the call formats take a string, so a null text is passed as "".
const char* OrEmpty(const char* text) { return text ? text : ""; }

}  // namespace

bool IsPlainScriptName(const char* name)
{
	// A null, empty or over-long name is refused before any character is looked at.
	if (!name || !*name || strlen(name) > kScriptNameChars)
		return false;
	// The cast to unsigned char keeps bytes from 0x80 up valid for isalnum; any such byte is still
	// refused, since only ASCII letters, digits and '_' pass.
	for (const char* c = name; *c; ++c)
		if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
			return false;
	return true;
}

bool ScriptOnSynchStep(int32_t client, int step, int64_t& next)
{
	return NetServiceBase::CallScriptForInt(next, "OnSynchStep", "li", client, int32_t{step});
}

void ScriptOnSynchAOI(int32_t client) { NetServiceBase::CallScript("OnSynchAOI", "(l)", client); }
void ScriptOnGameStart(int32_t client) { NetServiceBase::CallScript("OnGameStart", "(l)", client); }
void ScriptOnDisconnect(int32_t client) { NetServiceBase::CallScript("OnDisconnect", "(l)", client); }
void ScriptMapRestart() { NetServiceBase::CallScript("MapRestart", "()"); }

void ScriptSendChallenge(int challenge) { NetServiceBase::CallScript("SendChallenge", "(i)", challenge); }
void ScriptCmdChallengeAckOK(int code) { NetServiceBase::CallScript("CmdChallengeAckOK", "(i)", code); }

void ScriptCmdChallengeAckFail(int code, const char* text, int number)
{
	NetServiceBase::CallScript("CmdChallengeAckFail", "(isi)", code, OrEmpty(text), number);
}

void ScriptOnPreConnect() { NetServiceBase::CallScript("OnPreConnect", "()"); }
void ScriptOnPreConnectFail() { NetServiceBase::CallScript("OnPreConnectFail", "()"); }

void ScriptOnConnect(const char* mapFile, int32_t areaX, int32_t areaZ, int32_t halfEdge)
{
	// The nested "(lli)" passes the game area to the script as one tuple (x, z, half edge), the
	// second argument after the map file.
	NetServiceBase::CallScript("OnConnect", "(s(lli))", OrEmpty(mapFile), areaX, areaZ, halfEdge);
}

void ScriptOnSynchPhase(int phase, const char* text)
{
	NetServiceBase::CallScript("OnSynchPhase", "(is)", int32_t{phase}, OrEmpty(text));
}

void ScriptOnGameStart() { NetServiceBase::CallScript("OnGameStart", "()"); }

void ScriptOnDisconnect(int reason, const char* text)
{
	NetServiceBase::CallScript("OnDisconnect", "(is)", reason, OrEmpty(text));
}

void ScriptSinglePlayerMode() { NetServiceBase::CallScript("SinglePlayerMode", "()"); }
// Called every game-logic step, so it goes through the quiet variant and is not logged.
void ScriptGameLogicExecuted(uint32_t time) { NetServiceBase::CallScriptQuietly("GameLogicExecuted", "(k)", time); }

void ScriptOnConnectFailed(const char* host, uint32_t port)
{
	NetServiceBase::CallScript("OnConnectFailed", "(sk)", OrEmpty(host), port);
}

void ScriptOnServerInfoReply(const SServerInfoCommand& info, const char* ip)
{
	// The format builds one dictionary from alternating key and value arguments, so each key
	// string must sit just before its value. The char arrays are cast to const char* to match the
	// variadic "s" slots, and the game mode is passed under the key "gametype".
	NetServiceBase::CallScript("OnServerInfoReply", "({sssssisisisssssssi})", "name", static_cast<const char*>(info.name),
	                           "ip", OrEmpty(ip), "players", static_cast<int32_t>(info.players), "maxplayers",
	                           static_cast<int32_t>(info.maxPlayers), "version", static_cast<int32_t>(info.version),
	                           "map", static_cast<const char*>(info.map), "gametype", static_cast<const char*>(info.mode),
	                           "mapname", static_cast<const char*>(info.mapName), "protected",
	                           static_cast<int32_t>(info.passwordProtected));
}

bool ScriptCreateAdminHTML(const char* path, const char* baseAddress, base::CString& page)
{
	return CallForText("CreateAdminHTML", "ss", page, OrEmpty(path), OrEmpty(baseAddress));
}

bool ScriptCallCgi(const char* function, const char* argument, base::CString& text)
{
	// Cleared before the name check, so a refused name also yields empty text.
	text = base::CString("");
	// A request names the function: only a public one of the main script.
	if (!IsPlainScriptName(function) || function[0] == '_')
		return false;
	// The argument arrives as the function's single string parameter; a missing argument is passed
	// as "".
	return CallForText(function, "s", text, OrEmpty(argument));
}

}  // namespace net
