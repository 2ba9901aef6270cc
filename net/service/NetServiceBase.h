// NetServiceBase: what the network client and the server share. It listens to
// the message system (the message system's one listener is the network
// service: snapshots before locks, updates after unlocks, deletions), keeps
// the set-property handlers by data type and the netgraph lists, owns the
// players folder, runs the command loop and the common steps of the create,
// set and delete commands, and is itself the set-property handler of T_PLAYER.
//
// The command loop (ParseCommand, once per game-logic step from
// ProcessIncoming) takes every command of the frame from the host layer,
// passes it through the derived class's gate (ValidateCommand) and calls the
// handler of its id; then it takes the LAN datagrams and, at most once a
// second, runs the time-out check. Received ids are translated through the
// sender's connection record before anything is written; an id that is not
// mapped must name a networkable property.
//
// Script calls go to functions of the main script with typed arguments
// (CallScript), never as formatted source. Game thread only.
#pragma once

#include "base/Array.h"
#include "base/Monitor.h"
#include "base/String.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"
#include "script/ScriptSystem.h"

#include <cstdint>

class BrellComm;
class CGameConsole;

// One argument of a script call, kept for the log line.
struct SScriptArg
{
	enum EKind
	{
		ARG_TEXT,
		ARG_SIGNED,
		ARG_UNSIGNED,
		ARG_REAL,
		ARG_OBJECT,
	};
	SScriptArg(const char* value) : kind(ARG_TEXT), text(value) {}
	SScriptArg(int32_t value) : kind(ARG_SIGNED), number(value) {}
	SScriptArg(int64_t value) : kind(ARG_SIGNED), number(value) {}
	SScriptArg(uint32_t value) : kind(ARG_UNSIGNED), unsignedNumber(value) {}
	SScriptArg(uint64_t value) : kind(ARG_UNSIGNED), unsignedNumber(value) {}
	SScriptArg(double value) : kind(ARG_REAL), real(value) {}
	SScriptArg(PyObject*) : kind(ARG_OBJECT) {}

	EKind kind;
	const char* text = nullptr;
	int64_t number = 0;
	uint64_t unsignedNumber = 0;
	double real = 0.0;
};

// The text of a call as the log shows it: "Name('text', 5, (1, 2))".
base::CString FormatScriptCall(const char* function, const char* format, const SScriptArg* args, int count);

class NetServiceBase : public INetworkService, public gdb::IMsgSysListener, public INetPropertyHandler
{
public:
	static constexpr uint32_t kTimeoutCheckIntervalMs = 1000;
	static constexpr uint32_t kHandlerCapacity = 16;
	static constexpr int kNetgraphTypes = 4;
	static constexpr const char* kPackageName = "korvath";

	// The derived class owns the host layer (null: no transport).
	explicit NetServiceBase(BrellComm* hostLayer);
	~NetServiceBase() override;

	// --- Shared operations of INetworkService ---
	void NetworkTest(const char* text) override;
	void SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler) override;
	void RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc) override;
	void SetNetgraphType(gdb::EGDB_DATATYPEFCC fcc, int type) override;
	gdb::FolderId GetPlayersFolder() override { return m_PlayersFolder; }
	bool IsValidClientID(int32_t id) override { return id != kLocalClientId && id != kNoClientId; }
	void SendUpdate(gdb::PropertyId id) override;
	void SendUnreliableUpdate(gdb::PropertyId id) override;
	// The players, the local human player and the local one (Players.cpp).
	gdb::PropertyId GetLocalHumanPlayer() override;
	gdb::PropertyId GetLocalPlayer() override;
	gdb::PropertyId FindPlayerByName(const char* name) override;

	// --- Added by the base ---
	virtual bool ValidateCreateProperty(int32_t client, gdb::PropertyId remote, gdb::EGDB_DATATYPEFCC fcc,
	                                    gdb::FolderId folder, const char* name) = 0;
	virtual bool ValidateDeleteProperty(int32_t client, gdb::PropertyId id) = 0;
	virtual void DeleteNetProperty(gdb::PropertyId id, int32_t client) = 0;
	// full: the whole data, else what changed since the snapshot.
	virtual void SendPropertyUpdate(gdb::PropertyId id, int32_t client, bool full, long sendOption) = 0;
	virtual void SendUnreliablePropertyUpdate(gdb::PropertyId id, int32_t exceptClient) = 0;
	virtual void RemoveNetProperty(gdb::PropertyId id) = 0;

	// --- The message system's listener ---
	void OnDeleteProperty(gdb::PropertyId id) override;
	bool CanDeleteProperty(gdb::PropertyId id) override;
	void OnLockProperty(gdb::PropertyId id) override;
	void OnUnlockProperty(gdb::PropertyId id, long sendOption) override;

	// --- The set-property handler of T_PLAYER ---
	int ComputeLOD(gdb::PropertyId, int32_t) const override { return 0; }
	// On the server a client may not rename its player (1, logged).
	int ValidatePropertyData(const SPropertyUpdateInfo& info) override;

	// --- Shared steps ---
	// The handler of the last entry with that code that has one; null.
	INetPropertyHandler* GetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc) const;
	// Adds received set-property bytes to the netgraph counters of info.
	void AccountNetgraphTraffic(gdb::PropertyId id, int bytes, CNetworkInfo& info) const;
	// The command loop.
	void ParseCommand(uint32_t time);
	// Commands 4 and 3.
	static void CmdSetPropertyHandler(NetServiceBase& service, CCommand* command);
	static void CmdDeletePropertyHandler(NetServiceBase& service, CCommand* command);
	// Writes received data into the local property the remote id maps to:
	// the local id, or 0 when the update was dropped.
	gdb::PropertyId ApplySetProperty(int32_t client, gdb::PropertyId remote, int lod, uint32_t time, const void* data,
	                                 int size);
	// "Player <client>" in the players folder, replicated for its client.
	gdb::PropertyId CreatePlayerProperty(int32_t client, const char* name);
	static const char* GetPackageName() { return kPackageName; }

	// Calls a function of the main script, when there is one, with arguments
	// of a value format (see CScript::CallFunction); the call is logged with
	// its arguments. Static: the rules' entry points (ScriptEntryPoints.h)
	// call them for every service.
	template <class... TArgs>
	static void CallScript(const char* function, const char* format, TArgs... args)
	{
		if (CScript* script = BeginScriptCall(function, format, {SScriptArg(args)...}))
			EndScriptCall(script, script->CallFunction(function, format, args...), nullptr);
	}
	// The same, for a function whose result is an int: false when there is
	// no main script or the call gave no int.
	template <class... TArgs>
	static bool CallScriptForInt(int64_t& result, const char* function, const char* format, TArgs... args)
	{
		CScript* script = BeginScriptCall(function, format, {SScriptArg(args)...});
		return script && EndScriptCall(script, script->CallFunction(function, format, args...), &result);
	}
	// As CallScript without the log line, for calls made every tick; a call
	// that raises is still reported by the script system.
	template <class... TArgs>
	static void CallScriptQuietly(const char* function, const char* format, TArgs... args)
	{
		if (CScript* script = MainScript())
			EndScriptCall(script, script->CallFunction(function, format, args...), nullptr);
	}

	uint32_t GetInitCookie() const { return m_uInitCookie; }
	uint32_t GetProtocolVersion() const { return m_uProtocolVersion; }
	base::CCriticalSection& GetLock() { return m_Lock; }
	const CNetworkInfo& GetOwnStatistics() const { return m_OwnStatistics; }
	const base::CString& GetServerMessage() const { return m_ServerMessage; }

protected:
	// The shared part of RegisterConsoleCommands: the game logic, console and
	// chat objects, T_PLAYER, its events and its handler.
	void RegisterSharedConsoleCommands();
	// The client's console commands "users" and "forgivetk".
	void RegisterPlayerConsoleCommands();
	// The shared part of Stop.
	void StopShared();
	// The administration server's turn in the command loop.
	virtual void PollWebServer() {}

	CGameConsole* GetConsole() const;
	gdb::IMsgSys* GetMsgSys() const { return m_pMsgSys; }
	BrellComm* GetHostLayer() const { return m_pHostLayer; }
	base::IBComInterface* GetGameLogicObject() const { return m_pGameLogic; }

	base::CString m_ServerMessage;
	int m_iNetModule = -1;  // the script module "Net"
	CNetworkInfo m_OwnStatistics;

private:
	struct SHandlerEntry
	{
		gdb::EGDB_DATATYPEFCC fcc;
		INetPropertyHandler* handler;
	};

	static void PlayerEvent(gdb::EgdbEvent event, void* user, gdb::PropertyId id, long param);
	static void UsersCommand(const char* arguments, void* context);
	static void ForgiveCommand(const char* arguments, void* context);
	void PrintUsers();
	void ForgiveLastTeamkill();
	void DispatchBroadcast(CCommand* command);

	static CScript* MainScript();
	static CScript* BeginScriptCall(const char* function, const char* format, std::initializer_list<SScriptArg> args);
	static bool EndScriptCall(CScript* script, PyObject* result, int64_t* value);

	base::CCriticalSection m_Lock;
	const uint32_t m_uInitCookie;
	const uint32_t m_uProtocolVersion;
	gdb::IMsgSys* m_pMsgSys = nullptr;  // one reference
	BrellComm* m_pHostLayer;
	base::IBComInterface* m_pGameLogic = nullptr;
	base::IBComInterface* m_pConsole = nullptr;
	base::IBComInterface* m_pChat = nullptr;
	gdb::FolderId m_PlayersFolder = 0;
	base::TArray<SHandlerEntry> m_Handlers{kHandlerCapacity};
	uint32_t m_uLastTimeoutCheck;
	base::TArray<gdb::EGDB_DATATYPEFCC> m_Netgraph[kNetgraphTypes];
	int m_iPlayerEventHandler = -1;
	bool m_bPlayerCommands = false;
};
