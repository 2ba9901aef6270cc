// Stand-in of networking: the client's network service without a transport
// (registry id 1 in a client process) on the real interface
// (net/service/NetworkService.h), and the chat and message objects (id 23).
// The service installs itself as the message system's listener, as the real
// one does, and lets every property be deleted. Main thread only.
#pragma once

#include "base/Com.h"
#include "base/String.h"
#include "base/Vector3D.h"
#include "engine/gdb/GdbTypes.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"

#include <cstdint>

// The client's network service (what CreateNetworkService makes in a
// process that is not a server); null when the allocation fails.
INetworkService* CreateNetClient();

namespace engine::standins {

class CNetworkService : public INetworkService, public gdb::IMsgSysListener
{
public:
	explicit CNetworkService(bool server);
	~CNetworkService() override;

	void RegisterConsoleCommands() override;
	void Stop() override;
	void SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler) override;
	void RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc) override;
	void AddNetProperty(gdb::PropertyId id, int32_t owner, int rate, int flags, int32_t controller) override;
	// Without clients: 8 unless a test set another answer.
	int GetAOILevel(const base::SVector3D& position, int32_t client, float radius) override;
	void SetNetgraphType(gdb::EGDB_DATATYPEFCC fcc, int type) override;
	// No players: 0 for both.
	gdb::FolderId GetPlayersFolder() override;
	gdb::PropertyId GetLocalHumanPlayer() override;

	// The rest of the service answers as one without a connection.
	void Update(uint32_t) override { Unused("INetworkService::Update"); }
	void UpdateConnections(uint32_t) override { Unused("INetworkService::UpdateConnections"); }
	void ProcessIncoming(uint32_t) override { Unused("INetworkService::ProcessIncoming"); }
	void OnGameLogicExecuted(uint32_t) override { Unused("INetworkService::OnGameLogicExecuted"); }
	void NetworkTest(const char*) override { Unused("INetworkService::NetworkTest"); }
	void AddNetFolder(gdb::FolderId, int32_t) override { Unused("INetworkService::AddNetFolder"); }
	void ControlProperty(gdb::PropertyId, int32_t) override { Unused("INetworkService::ControlProperty"); }
	void UncontrolProperty(gdb::PropertyId, int32_t) override { Unused("INetworkService::UncontrolProperty"); }
	bool IsPropertyControlledBy(gdb::PropertyId, int32_t) override { return Unused("INetworkService::IsPropertyControlledBy"), false; }
	bool IsLocallyControlled(gdb::PropertyId) override { return Unused("INetworkService::IsLocallyControlled"), true; }
	void EnterAOI(gdb::PropertyId, int32_t, int) override { Unused("INetworkService::EnterAOI"); }
	void LeaveAOI(gdb::PropertyId, int32_t) override { Unused("INetworkService::LeaveAOI"); }
	int GetClientPropertyLevel(gdb::PropertyId, int32_t) override { return Unused("INetworkService::GetClientPropertyLevel"), kOutsideAOI; }
	bool IsPropertyInClientAOI(gdb::PropertyId, int32_t) override { return Unused("INetworkService::IsPropertyInClientAOI"), false; }
	const base::TArray<int32_t>* GetIdArray() override { return Unused("INetworkService::GetIdArray"), &m_Ids; }
	void SendUpdate(gdb::PropertyId) override { Unused("INetworkService::SendUpdate"); }
	void SendUnreliableUpdate(gdb::PropertyId) override { Unused("INetworkService::SendUnreliableUpdate"); }
	void SetAOICenter(int32_t, const base::SVector3D&) override { Unused("INetworkService::SetAOICenter"); }
	base::SVector3D GetAOICenter(int32_t) override { return Unused("INetworkService::GetAOICenter"), base::SVector3D::ZERO; }
	void SetAOIFactor(float, int32_t) override { Unused("INetworkService::SetAOIFactor"); }
	int GetClientControlLevel(gdb::PropertyId, int32_t) override { return Unused("INetworkService::GetClientControlLevel"), kOutsideAOI; }
	const char* GetAddressText(int32_t) override { return Unused("INetworkService::GetAddressText"), "n/a"; }
	CNetworkInfo GetConnectionStats(int32_t) override { return Unused("INetworkService::GetConnectionStats"), CNetworkInfo(); }
	void GetTraffic(uint32_t& received, uint32_t& sent) override;
	const char* GetPortalStatus() override { return Unused("INetworkService::GetPortalStatus"), ""; }
	gdb::PropertyId GetPlayerProperty(int32_t) override { return Unused("INetworkService::GetPlayerProperty"), 0; }
	bool IsValidClientID(int32_t id) override { return id != kLocalClientId && id != kNoClientId; }
	gdb::PropertyId GetLocalPlayer() override { return Unused("INetworkService::GetLocalPlayer"), 0; }
	gdb::PropertyId FindPlayerByName(const char*) override { return Unused("INetworkService::FindPlayerByName"), 0; }
	void ScheduleKick(int32_t, int) override { Unused("INetworkService::ScheduleKick"); }
	void CmdCreateFolder(CCommand*) override {}
	void CmdCreateProperty(CCommand*) override {}
	void CmdChallenge(CCommand*) override {}
	void CmdChallengeAck(CCommand*) override {}
	void CmdInitClient(CCommand*) override {}
	void CmdInitAck(CCommand*) override {}
	void CmdDisconnect(CCommand*) override {}
	void CmdCheckpoint(CCommand*) override {}
	void CmdSynchFolder(CCommand*) override {}
	void CmdSyncProperty(CCommand*) override {}
	void CmdClock(CCommand*) override {}
	void CmdKeepAlive(CCommand*) override {}
	void CmdServerInfoReply(CCommand*) override {}
	void CmdServerInfoRequest(CCommand*) override {}
	void HandleGameEvent(int, gdb::PropertyId) override {}
	void StartWebserver() override { Unused("INetworkService::StartWebserver"); }
	bool ValidateCommand(CCommand*) override { return false; }
	void CheckTimeouts() override {}
	CConnection* GetClientEntry(int32_t) override { return nullptr; }
	bool UpdateProperty(gdb::PropertyId, int, uint32_t, const void*, int, int32_t) override { return false; }

	void OnDeleteProperty(gdb::PropertyId id) override;
	bool CanDeleteProperty(gdb::PropertyId id) override;
	void OnLockProperty(gdb::PropertyId id) override;
	void OnUnlockProperty(gdb::PropertyId id, long param) override;

	bool IsServer() const { return m_bServer; }

	// For tests: the handler of a type, the last area-of-interest question
	// and the answer to it.
	struct SAOIQuestion
	{
		base::SVector3D position;
		int32_t client;
		float radius;
	};
	INetPropertyHandler* GetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc) const;
	const SAOIQuestion& GetLastAOIQuestion() const { return m_LastAOIQuestion; }
	void SetAOIAnswer(int level) { m_iAOIAnswer = level; }

private:
	static constexpr int kMaxPropertyHandlers = 16;
	struct SHandlerEntry
	{
		gdb::EGDB_DATATYPEFCC fcc;
		INetPropertyHandler* handler;
	};

	// Journals a call that the engine core does not make; logged once.
	static void Unused(const char* what);

	bool m_bServer;
	SHandlerEntry m_Handlers[kMaxPropertyHandlers] = {};
	int m_iHandlerCount = 0;
	SAOIQuestion m_LastAOIQuestion = {};
	int m_iAOIAnswer = kOutsideAOI;
	base::TArray<int32_t> m_Ids;
	gdb::IMsgSys* m_pMsgSys = nullptr;  // one reference while listening
};

}  // namespace engine::standins

class NetClient : public engine::standins::CNetworkService
{
public:
	NetClient();
};

// The chat and message object of registry id 23.
class CChatBase : public base::IBCom
{
public:
	// At start-up.
	virtual void InitMessaging();
	// At shutdown; releases the interfaces it holds.
	virtual void ShutdownMessaging();
	// The sends of the console; nothing is sent.
	virtual void SendPrivate(const base::CString& text, gdb::PropertyId player);
	virtual void SendTeam(const base::CString& text);
	virtual void SendGlobal(const base::CString& text, int flag);
};

class CChatServer : public CChatBase
{
public:
	CChatServer();
	~CChatServer() override;
};

class CChatClient : public CChatBase
{
public:
	CChatClient();
	~CChatClient() override;
};

// The registry's creator of id 23: the chat server in the server process
// (blGlobal.bIsServer), else the chat client.
base::IBComInterface* CreateChat();
