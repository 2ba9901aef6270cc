#include "game/logic/ScriptEntryPoints.h"

#include "script/ScriptSystem.h"

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

namespace game {
namespace {

CScript* MainScript()
{
	IScriptSystem* system = IScriptSystem::m_pSingleton;
	return system ? system->GetMainScript() : nullptr;
}

// Calls a function of the main script and drops its result.
template <class... Args>
void Call(const char* name, const char* format, Args... args)
{
	if (CScript* script = MainScript())
		script->ResultToInt(script->CallFunction(name, format, args...));
}

// A function's result as text.
bool CallForText(const char* name, const char* first, const char* second, base::CString& text)
{
	text = base::CString("");
	CScript* script = MainScript();
	return script && script->ResultToString(script->CallFunction(name, "ss", first ? first : "", second ? second : ""),
	                                        text);
}

constexpr size_t kScriptNameChars = 127;

// A name from outside that may name a script or a function: letters, digits
// and underscores only, at most kScriptNameChars of them.
bool IsPlainName(const char* name)
{
	if (!name || !*name || strlen(name) > kScriptNameChars)
		return false;
	for (const char* c = name; *c; ++c)
		if (!(std::isalnum(static_cast<unsigned char>(*c)) || *c == '_'))
			return false;
	return true;
}

}  // namespace

void ScriptDispatchItemEvent(const char* script, int event, double x, double y, double z, gdb::PropertyId item)
{
	CScript* main = MainScript();
	if (!main || !IsPlainName(script))
		return;
	const std::string path = "Items." + std::string(script) + ".DispatchEvent";
	main->ResultToInt(main->CallAttributeFunction(path.c_str(), "idddl", event, x, y, z, static_cast<int32_t>(item)));
}

int ScriptOnSynchStep(int32_t client, int step)
{
	CScript* script = MainScript();
	if (!script)
		return -1;
	bool converted = false;
	const int64_t next = script->ResultToInt(script->CallFunction("OnSynchStep", "li", client, step), &converted);
	if (!converted || next < INT32_MIN || next > INT32_MAX)
		return -1;
	return static_cast<int>(next);
}

void ScriptOnSynchAOI(int32_t client) { Call("OnSynchAOI", "l", client); }
void ScriptOnGameStart(int32_t client) { Call("OnGameStart", "l", client); }
void ScriptOnDisconnect(int32_t client) { Call("OnDisconnect", "l", client); }
void ScriptMapRestart() { Call("MapRestart", "()"); }
void ScriptSendChallenge(int challenge) { Call("SendChallenge", "i", challenge); }
void ScriptCmdChallengeAckOK(int code) { Call("CmdChallengeAckOK", "i", code); }

void ScriptCmdChallengeAckFail(int code, const char* text, int length, int number)
{
	const std::string bounded = text && length > 0 ? std::string(text, strnlen(text, static_cast<size_t>(length))) : "";
	Call("CmdChallengeAckFail", "isi", code, bounded.c_str(), number);
}

void ScriptOnPreConnect() { Call("OnPreConnect", "()"); }
void ScriptOnPreConnectFail() { Call("OnPreConnectFail", "()"); }

void ScriptOnConnect(const char* mapFile, int32_t areaX, int32_t areaZ, int32_t halfEdge)
{
	Call("OnConnect", "s(lli)", mapFile ? mapFile : "", areaX, areaZ, halfEdge);
}

void ScriptOnSynchPhase(int phase, const char* text) { Call("OnSynchPhase", "is", phase, text ? text : ""); }
void ScriptOnGameStart() { Call("OnGameStart", "()"); }
void ScriptOnDisconnect(int reason, const char* text) { Call("OnDisconnect", "is", reason, text ? text : ""); }
void ScriptSinglePlayerMode() { Call("SinglePlayerMode", "()"); }
void ScriptGameLogicExecuted(uint32_t time) { Call("GameLogicExecuted", "k", time); }
void ScriptOnConnectFailed(const char* host, uint32_t port) { Call("OnConnectFailed", "(sk)", host ? host : "", port); }

void ScriptOnServerInfoReply(PyObject* info)
{
	if (info)
		Call("OnServerInfoReply", "(O)", info);
}

bool ScriptCreateAdminHTML(const char* path, const char* baseAddress, base::CString& page)
{
	return CallForText("CreateAdminHTML", path, baseAddress, page);
}

bool ScriptCallCgi(const char* function, const char* argument, base::CString& text)
{
	text = base::CString("");
	// A request names the function: only a public one of the main script.
	if (!IsPlainName(function) || function[0] == '_')
		return false;
	CScript* script = MainScript();
	return script && script->ResultToString(script->CallFunction(function, "s", argument ? argument : ""), text);
}

}  // namespace game
