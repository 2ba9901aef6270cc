// A network service without transport, for the tests, benchmarks and fuzz
// targets of the services that only need one to exist (registry id 1): it
// listens to the message system while it lives and lets every property be
// deleted, keeps the set-property handlers by type, answers every position as
// outside each client's area of interest (level 8) unless a test set another
// answer, has no players folder and no local player, and answers the rest as
// a service without a connection. Derived fakes override what they record.
// Main thread only.
#pragma once

#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/Vector3D.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/NetworkService.h"

#include <cstdint>
#include <vector>

namespace netfake {

class CNetworkFake : public INetworkService, public gdb::IMsgSysListener
{
public:
	// The last area-of-interest question.
	struct SAOIQuestion
	{
		base::SVector3D position;
		int32_t client;
		float radius;
	};

	// Queries the registry only when it holds a message system; otherwise m_pMsgSys stays null and
	// the destructor has nothing to undo.
	explicit CNetworkFake(bool server = false) : m_bServer(server)
	{
		if (!base::InstanceMill.BComInterfaceExists(base::IID_MSGSYS))
			return;
		void* object = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_MSGSYS, &object, "network fake");
		// The query hands over one reference. If the object is not a message system, that
		// reference is released at once, so only a listening fake keeps one.
		m_pMsgSys = dynamic_cast<gdb::IMsgSys*>(static_cast<base::IBComInterface*>(object));
		if (m_pMsgSys)
			m_pMsgSys->SetListener(this);
		else if (object)
			static_cast<base::IBComInterface*>(object)->Release();
	}
	// Clears the listener before releasing the message system, so it never calls into a fake that
	// is being destroyed.
	~CNetworkFake() override
	{
		if (m_pMsgSys) {
			m_pMsgSys->SetListener(nullptr);
			m_pMsgSys->Release();
		}
	}

	bool IsServer() const { return m_bServer; }
	// Linear search over the entries in registration order. It answers null for a type never set
	// and for one whose handler was removed.
	INetPropertyHandler* GetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc) const
	{
		for (const SHandlerEntry& entry : m_Handlers)
			if (entry.fcc == fcc)
				return entry.handler;
		return nullptr;
	}
	const SAOIQuestion& GetLastAOIQuestion() const { return m_LastAOIQuestion; }
	void SetAOIAnswer(int level) { m_iAOIAnswer = level; }

	// --- What the fake keeps ---
	void SetPropertyHandler(gdb::EGDB_DATATYPEFCC fcc, INetPropertyHandler* handler) override
	{
		// A second handler for the same type is refused with a warning, and the first one stays in
		// place.
		for (const SHandlerEntry& entry : m_Handlers)
			if (entry.fcc == fcc) {
				logging.Log(base::LOG_NET | base::LOG_WARN, "SetPropertyHandler: handler for fcc %08x has already been set",
				            static_cast<unsigned>(fcc));
				return;
			}
		m_Handlers.push_back({fcc, handler});
	}
	void RemovePropertyHandler(gdb::EGDB_DATATYPEFCC fcc) override
	{
		// Removal nulls the handler but keeps its entry in the list.
		for (SHandlerEntry& entry : m_Handlers)
			if (entry.fcc == fcc)
				entry.handler = nullptr;
	}
	// Records the question so tests can check what was asked. It answers kOutsideAOI until
	// SetAOIAnswer sets another level.
	int GetAOILevel(const base::SVector3D& position, int32_t client, float radius) override
	{
		m_LastAOIQuestion = {position, client, radius};
		return m_iAOIAnswer;
	}

	// --- A service without a connection ---
	void Update(uint32_t) override {}
	void UpdateConnections(uint32_t) override {}
	void ProcessIncoming(uint32_t) override {}
	void OnGameLogicExecuted(uint32_t) override {}
	void RegisterConsoleCommands() override {}
	void Stop() override {}
	void NetworkTest(const char*) override {}
	void AddNetProperty(gdb::PropertyId, int32_t, int, int, int32_t) override {}
	void AddNetFolder(gdb::FolderId, int32_t) override {}
	void ControlProperty(gdb::PropertyId, int32_t) override {}
	void UncontrolProperty(gdb::PropertyId, int32_t) override {}
	// No property counts as controlled by any client, yet every property counts as locally
	// controlled (next line), as for a service that owns everything.
	bool IsPropertyControlledBy(gdb::PropertyId, int32_t) override { return false; }
	bool IsLocallyControlled(gdb::PropertyId) override { return true; }
	void EnterAOI(gdb::PropertyId, int32_t, int) override {}
	void LeaveAOI(gdb::PropertyId, int32_t) override {}
	int GetClientPropertyLevel(gdb::PropertyId, int32_t) override { return kOutsideAOI; }
	bool IsPropertyInClientAOI(gdb::PropertyId, int32_t) override { return false; }
	// m_Ids is never filled, so callers see no client ids.
	const base::TArray<int32_t>* GetIdArray() override { return &m_Ids; }
	void SendUpdate(gdb::PropertyId) override {}
	void SendUnreliableUpdate(gdb::PropertyId) override {}
	void SetAOICenter(int32_t, const base::SVector3D&) override {}
	base::SVector3D GetAOICenter(int32_t) override { return base::SVector3D::ZERO; }
	void SetAOIFactor(float, int32_t) override {}
	int GetClientControlLevel(gdb::PropertyId, int32_t) override { return kOutsideAOI; }
	const char* GetAddressText(int32_t) override { return "n/a"; }
	CNetworkInfo GetConnectionStats(int32_t) override { return CNetworkInfo(); }
	void SetNetgraphType(gdb::EGDB_DATATYPEFCC, int) override {}
	void GetTraffic(uint32_t& received, uint32_t& sent) override { received = sent = 0; }
	const char* GetPortalStatus() override { return ""; }
	gdb::FolderId GetPlayersFolder() override { return 0; }
	gdb::PropertyId GetPlayerProperty(int32_t) override { return 0; }
	// Every id other than the local and the none id passes, even though no connection exists.
	bool IsValidClientID(int32_t id) override { return id != kLocalClientId && id != kNoClientId; }
	gdb::PropertyId GetLocalHumanPlayer() override { return 0; }
	gdb::PropertyId GetLocalPlayer() override { return 0; }
	gdb::PropertyId FindPlayerByName(const char*) override { return 0; }
	void ScheduleKick(int32_t, int) override {}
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
	void StartWebserver() override {}
	bool ValidateCommand(CCommand*) override { return false; }
	void CheckTimeouts() override {}
	CConnection* GetClientEntry(int32_t) override { return nullptr; }
	bool UpdateProperty(gdb::PropertyId, int, uint32_t, const void*, int, int32_t) override { return false; }

	// --- The message system's listener ---
	void OnDeleteProperty(gdb::PropertyId) override {}
	// Answering true lets every deletion through the message system go ahead.
	bool CanDeleteProperty(gdb::PropertyId) override { return true; }
	void OnLockProperty(gdb::PropertyId) override {}
	void OnUnlockProperty(gdb::PropertyId, long) override {}

private:
	struct SHandlerEntry
	{
		gdb::EGDB_DATATYPEFCC fcc;
		INetPropertyHandler* handler;
	};

	bool m_bServer;
	std::vector<SHandlerEntry> m_Handlers;
	SAOIQuestion m_LastAOIQuestion = {};
	// Level returned by GetAOILevel, by default kOutsideAOI.
	int m_iAOIAnswer = kOutsideAOI;
	base::TArray<int32_t> m_Ids;
	gdb::IMsgSys* m_pMsgSys = nullptr;  // one reference while listening
};

}  // namespace netfake
