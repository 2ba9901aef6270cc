// Helpers of the network service's tests: a game database with its message
// object and a test record type of every detail level, a connection record
// with the member rules of either side, and a service derived from the base
// on a detached host layer that records what the base asks of it.
#pragma once

#include "base/InstanceMill.h"
#include "base/tests/AssertWatch.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/Connection.h"
#include "net/service/NetServiceBase.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/transport/tests/NetTestUtil.h"
#include "script/Console.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace servicetest {

// Every line the console keeps, each ended by a line feed.
inline std::string ConsoleText(const CGameConsole& console)
{
	std::string all;
	for (const SConsoleLine& line : console.GetLines())
		all += std::string(line.text.c_str()) + "\n";
	return all;
}

using nettest::Bytes;
using nettest::CLogWatch;

// A record of every detail level and of the id types (14 members, a mask of
// two bytes).
#pragma pack(push, 1)
struct T_NETTEST
{
	int32_t l0, l1, l2, l3, l4;  // levels 0 to 4, access 1
	uint8_t whole5[6];           // level 5
	uint8_t ranged6[10];         // level 6
	char text7[16];              // level 7, a text
	int32_t never8;              // level 8
	int32_t refs[2];             // PROPERTYID, level 7
	int32_t folder;              // FOLDERID, level 7
	int32_t rangedRefs[4];       // PROPERTYID, level 6
	char secret[8];              // access 2: never leaves
	int32_t serverOnly;          // access 3: server to clients
};
#pragma pack(pop)
constexpr gdb::EGDB_DATATYPEFCC fccT_NETTEST = gdb::MakeFCC("ntst");

constexpr SRecordMemberRow kNetTestMembers[] = {
	{"INT32", "l0", 1, 1, 0},           {"INT32", "l1", 1, 1, 1},        {"INT32", "l2", 1, 1, 2},
	{"INT32", "l3", 1, 1, 3},           {"INT32", "l4", 1, 1, 4},        {"UINT8", "whole5", 6, 1, 5},
	{"UINT8", "ranged6", 10, 1, 6},     {"ASTRING", "text7", 16, 1, 7},  {"INT32", "never8", 1, 1, 8},
	{"PROPERTYID", "refs", 2, 1, 7},    {"FOLDERID", "folder", 1, 1, 7}, {"PROPERTYID", "rangedRefs", 4, 1, 6},
	{"ASTRING", "secret", 8, 2, 7},     {"INT32", "serverOnly", 1, 3, 7},
};

// Which side a connection record is on.
enum ESide
{
	SIDE_SERVER,  // the server's record of a client
	SIDE_CLIENT,  // the client's record of its server
};

class CTestConnection : public CConnection
{
public:
	CTestConnection(int32_t client, ESide side) : CConnection(client), m_Side(side) {}

	bool MaySendMember(gdb::PropertyId id, int access) const override
	{
		return MemberTableAllows(m_Side == SIDE_SERVER ? kServerMemberTable : kClientMemberTable, access,
		                         Controlled(id));
	}
	bool MayReceiveMember(gdb::PropertyId id, int access) const override
	{
		return MemberTableAllows(m_Side == SIDE_SERVER ? kClientMemberTable : kServerMemberTable, access,
		                         Controlled(id));
	}

private:
	static bool Controlled(gdb::PropertyId id)
	{
		return gdb::IGameDataBase::m_pSingleton->GetPropertyControlMode(id) == gdb::gdbControlLocal;
	}
	ESide m_Side;
};

// The database, the message object, the test type and the network test
// environment for one test.
class CDatabaseTest : public ::testing::Test
{
protected:
	void SetUp() override
	{
		m_bSavedServer = base::blGlobal.bIsServer;
		base::blGlobal.bIsServer = false;
		gdb::IGameDataBase::CreateSingleton();
		m_pDb = gdb::IGameDataBase::m_pSingleton;
		m_pMsgSys = new CMsgSys();
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, m_pMsgSys);
		RegisterRecordType("T_NETTEST", fccT_NETTEST, kNetTestMembers,
		             static_cast<int>(sizeof kNetTestMembers / sizeof kNetTestMembers[0]));
		m_Folder = m_pDb->CreateFolder(0, "Test");
	}
	void TearDown() override
	{
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
		m_pMsgSys->Release();
		gdb::IGameDataBase::DeleteSingleton();
		base::blGlobal.bIsServer = m_bSavedServer;
		// Both clocks start over: a later test's game clock would otherwise
		// run the whole gap between them as ticks at once.
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic = 0;
	}

	gdb::PropertyId NewProperty(const char* name, gdb::EGDB_DATATYPEFCC code = fccT_NETTEST)
	{
		return m_pDb->CreateProperty(m_Folder, name, code, 1);
	}
	template <class T>
	T& Data(gdb::PropertyId id)
	{
		return *static_cast<T*>(const_cast<void*>(m_pDb->GetPropertyData(id, nullptr)));
	}

	// The fake clock, the log lines in the ring, a packet pool.
	nettest::CNetEnvironment m_Env;
	gdb::IGameDataBase* m_pDb = nullptr;
	CMsgSys* m_pMsgSys = nullptr;
	gdb::FolderId m_Folder = 0;
	bool m_bSavedServer = false;
};

// A service over the base: the operations of the derived classes record
// their calls; the gate is the server's (or accepts everything).
class CTestService : public NetServiceBase
{
public:
	explicit CTestService(BrellComm* host) : NetServiceBase(host) {}

	CTestConnection* AddClient(int32_t client, ESide side)
	{
		auto& slot = m_Clients[client];
		slot = std::make_unique<CTestConnection>(client, side);
		return slot.get();
	}

	void Update(uint32_t) override {}
	void UpdateConnections(uint32_t) override {}
	void ProcessIncoming(uint32_t time) override { ParseCommand(time); }
	void OnGameLogicExecuted(uint32_t) override {}
	void RegisterConsoleCommands() override
	{
		RegisterSharedConsoleCommands();
		RegisterPlayerConsoleCommands();
	}
	void Stop() override { StopShared(); }
	void AddNetProperty(gdb::PropertyId id, int32_t owner, int, int, int32_t) override
	{
		Note("AddNetProperty " + Hex(id) + " " + std::to_string(owner));
	}
	void AddNetFolder(gdb::FolderId, int32_t) override {}
	void ControlProperty(gdb::PropertyId, int32_t) override {}
	void UncontrolProperty(gdb::PropertyId, int32_t) override {}
	bool IsPropertyControlledBy(gdb::PropertyId, int32_t) override { return false; }
	bool IsLocallyControlled(gdb::PropertyId id) override
	{
		return gdb::IGameDataBase::m_pSingleton->GetPropertyControlMode(id) == gdb::gdbControlLocal;
	}
	void EnterAOI(gdb::PropertyId, int32_t, int) override {}
	void LeaveAOI(gdb::PropertyId, int32_t) override {}
	int GetClientPropertyLevel(gdb::PropertyId, int32_t) override { return kOutsideAOI; }
	bool IsPropertyInClientAOI(gdb::PropertyId, int32_t) override { return false; }
	const base::TArray<int32_t>* GetIdArray() override { return &m_Ids; }
	void SetAOICenter(int32_t, const base::SVector3D&) override {}
	base::SVector3D GetAOICenter(int32_t) override { return base::SVector3D::ZERO; }
	void SetAOIFactor(float, int32_t) override {}
	int GetAOILevel(const base::SVector3D&, int32_t, float) override { return kOutsideAOI; }
	int GetClientControlLevel(gdb::PropertyId, int32_t) override { return kOutsideAOI; }
	const char* GetAddressText(int32_t) override { return "n/a"; }
	CNetworkInfo GetConnectionStats(int32_t) override { return m_OwnStatistics; }
	void GetTraffic(uint32_t& received, uint32_t& sent) override { received = sent = 0; }
	const char* GetPortalStatus() override { return ""; }
	gdb::PropertyId GetPlayerProperty(int32_t) override { return 0; }
	void ScheduleKick(int32_t, int) override {}
	void CmdCreateFolder(CCommand*) override { Note("CmdCreateFolder"); }
	void CmdCreateProperty(CCommand*) override { Note("CmdCreateProperty"); }
	void CmdChallenge(CCommand*) override { Note("CmdChallenge"); }
	void CmdChallengeAck(CCommand*) override { Note("CmdChallengeAck"); }
	void CmdInitClient(CCommand*) override { Note("CmdInitClient"); }
	void CmdInitAck(CCommand*) override { Note("CmdInitAck"); }
	void CmdDisconnect(CCommand*) override { Note("CmdDisconnect"); }
	void CmdCheckpoint(CCommand*) override { Note("CmdCheckpoint"); }
	void CmdSynchFolder(CCommand*) override { Note("CmdSynchFolder"); }
	void CmdSyncProperty(CCommand*) override { Note("CmdSyncProperty"); }
	void CmdClock(CCommand*) override { Note("CmdClock"); }
	void CmdKeepAlive(CCommand*) override { Note("CmdKeepAlive"); }
	void CmdServerInfoReply(CCommand*) override { Note("CmdServerInfoReply"); }
	void CmdServerInfoRequest(CCommand*) override { Note("CmdServerInfoRequest"); }
	void HandleGameEvent(int event, gdb::PropertyId id) override
	{
		Note("HandleGameEvent " + std::to_string(event) + " " + Hex(id));
	}
	void StartWebserver() override {}
	bool ValidateCommand(CCommand* command) override
	{
		return m_bAcceptAll || ServerGateAccepts(GetClientEntry(command->GetSender()), command->GetSender(),
		                                         command->GetBuffer()[0]);
	}
	void CheckTimeouts() override { m_TimeoutChecks.push_back(CAppTimer::GetAppTime()); }
	CConnection* GetClientEntry(int32_t client) override
	{
		auto it = m_Clients.find(client);
		return it == m_Clients.end() ? nullptr : it->second.get();
	}
	bool UpdateProperty(gdb::PropertyId id, int lod, uint32_t time, const void* data, int size,
	                    int32_t client) override
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		void* target = db->Lock(id, nullptr, nullptr, 0);
		if (!target)
			return false;
		const bool applied = GetClientEntry(client)->ApplyDelta(id, static_cast<const uint8_t*>(data), size, target,
		                                                        db->GetPropertySize(id));
		db->Unlock(id, time, lod);
		AccountNetgraphTraffic(id, size, m_OwnStatistics);
		Note("UpdateProperty " + Hex(id) + " lod " + std::to_string(lod) + " time " + std::to_string(time));
		return applied;
	}
	bool ValidateCreateProperty(int32_t, gdb::PropertyId, gdb::EGDB_DATATYPEFCC, gdb::FolderId, const char*) override
	{
		return true;
	}
	bool ValidateDeleteProperty(int32_t, gdb::PropertyId) override { return m_bAllowDelete; }
	void DeleteNetProperty(gdb::PropertyId id, int32_t client) override
	{
		Note("DeleteNetProperty " + Hex(id) + " " + std::to_string(client));
	}
	void SendPropertyUpdate(gdb::PropertyId id, int32_t client, bool full, long option) override
	{
		Note("SendPropertyUpdate " + Hex(id) + " " + std::to_string(client) + " " + std::to_string(full) + " " +
		     std::to_string(option));
	}
	void SendUnreliablePropertyUpdate(gdb::PropertyId id, int32_t except) override
	{
		Note("SendUnreliablePropertyUpdate " + Hex(id) + " " + std::to_string(except));
	}
	void RemoveNetProperty(gdb::PropertyId id) override { Note("RemoveNetProperty " + Hex(id)); }

	static std::string Hex(gdb::PropertyId id)
	{
		char text[16];
		snprintf(text, sizeof text, "%x", static_cast<unsigned>(id));
		return text;
	}
	void Note(const std::string& what) { calls.push_back(what); }

	std::vector<std::string> calls;
	std::vector<uint32_t> m_TimeoutChecks;
	bool m_bAcceptAll = false;
	bool m_bAllowDelete = true;

private:
	std::map<int32_t, std::unique_ptr<CTestConnection>> m_Clients;
	base::TArray<int32_t> m_Ids;
};

}  // namespace servicetest
