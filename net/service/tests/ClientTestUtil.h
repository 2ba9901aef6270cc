// The network client's test set-up: the game database with the probe type
// and the folders a server matches, a string table with the texts the client
// shows, a console, a T_CONFIG record, a main script that records every call
// the client makes (`calls`, a list of (name, arguments...)) and the client
// itself, registered as id 1.
#pragma once

#include "base/Environment.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/rsc/RscSystem.h"
#include "net/service/NetClient.h"
#include "net/service/tests/RawPeer.h"
#include "net/service/tests/peer/ServicePeer.h"
#include "net/transport/tests/NetTestUtil.h"
#include "script/Console.h"
#include "script/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace clienttest {

constexpr const char* kStrings = R"(<?xml version="1.0"?>
<STRINGTABLE>
  <STRING index="AdminChangedServerSettings1"><ITEM language="en">Server setting %s is now %s</ITEM></STRING>
  <STRING index="AdminChangedServerSettings2"><ITEM language="en">Server setting %s changed</ITEM></STRING>
  <STRING index="drUnknown"><ITEM language="en">unknown reason</ITEM></STRING>
  <STRING index="drBanned"><ITEM language="en">you are banned</ITEM></STRING>
</STRINGTABLE>)";

constexpr const char* kRecorder =
    "calls = []\n"
    "def _recorder(name):\n"
    "    def record(*args):\n"
    "        calls.append((name,) + args)\n"
    "    return record\n"
    "for _name in ('OnSynchPhase', 'OnConnect', 'OnPreConnect', 'OnConnectFailed', 'OnPreConnectFail',\n"
    "              'SendChallenge', 'CmdChallengeAckOK', 'CmdChallengeAckFail', 'OnDisconnect', 'OnGameStart',\n"
    "              'SinglePlayerMode', 'GameLogicExecuted', 'OnServerInfoReply'):\n"
    "    globals()[_name] = _recorder(_name)\n"
    "def named(name):\n"
    "    return [c[1:] for c in calls if c[0] == name]\n";

class CClientTest : public scripttest::CScriptTest
{
protected:
	void SetUp() override { SetUpClient(true); }
	void SetUpClient(bool fakeClock)
	{
		CScriptTest::SetUp();
		m_pEnv = std::make_unique<nettest::CNetEnvironment>(fakeClock);
		m_pEnv->m_Config.lognoconsole = 1;
		m_bSavedServer = base::blGlobal.bIsServer;
		base::blGlobal.bIsServer = false;
		base::blGlobal.LogicTickLength = servicepeer::kLogicTickMs;
		m_SavedTimes[0] = base::blGlobal.GameTime;
		m_SavedTimes[1] = base::blGlobal.GameTimeLogic;
		m_pSavedRecord = base::blGlobal.pConfig;
		m_Record = {};
		m_Record.netrate = 5000;
		base::blGlobal.pConfig = &m_Record;
		m_pDb = gdb::IGameDataBase::m_pSingleton;
		servicepeer::RegisterProbeType();
		m_ConfigFolder = m_pDb->CreateFolder(0, "Config");
		m_SharedFolder = m_pDb->CreateFolder(0, servicepeer::kSharedFolder);

		m_Root.Write("Strings/__init__.xml", "<STRINGTABLE defaultLanguage='en'/>");
		m_Root.Write("Strings/net.xml", kStrings);
		rsc::CCbsRscSystem::CreateSingleton();
		rsc::CCbsRscSystem::m_pSingleton->LoadStringTable("$0\\Strings", "en");
		m_pEnvironment = CreateEnvironment();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, m_pEnvironment);
		m_pConsole = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
		m_pConsole->SetUserName("anna");
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);

		Start();
		m_pMain = Load("ClientMain.py", kRecorder);
		ASSERT_NE(m_pMain, nullptr);
		Scripts().SetMainScript(m_pMain);

		client = new NetClient();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, client);
		client->RegisterConsoleCommands();
	}
	void TearDown() override
	{
		if (client) {
			client->Stop();
			base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
			client->Release();
		}
		Scripts().SetMainScript(nullptr);
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
		m_pEnvironment->Release();
		rsc::CCbsRscSystem::DeleteSingleton();
		base::blGlobal.pConfig = m_pSavedRecord;
		base::blGlobal.bIsServer = m_bSavedServer;
		base::blGlobal.GameTime = m_SavedTimes[0];
		base::blGlobal.GameTimeLogic = m_SavedTimes[1];
		base::blGlobal.bIsOnline = base::blGlobal.bIsInGame = base::blGlobal.bIsLanGame = false;
		m_pEnv.reset();
		CScriptTest::TearDown();
	}

	// The calls of one function, as Python shows the argument tuples.
	std::string Calls(const char* name) const
	{
		return Eval(m_pMain, ("named('" + std::string(name) + "')").c_str());
	}
	// The console's lines without colour codes, each ended by "\n".
	std::string ConsoleText() const
	{
		std::string all;
		for (const SConsoleLine& line : m_pConsole->GetLines())
			all += std::string(line.stripped.c_str()) + "\n";
		return all;
	}
	// One game-logic step of the client, as the game-logic tick runs it.
	void Tick(uint32_t time)
	{
		client->ProcessIncoming(time);
		client->Update(time);
		client->OnGameLogicExecuted(time);
	}
	// Runs the client's game clock in real time until done() holds, for at
	// most patience; between() runs after each step (reading a peer's lines).
	template <class TDone, class TBetween>
	bool RunUntil(TDone&& done, std::chrono::milliseconds patience, TBetween&& between)
	{
		const auto end = std::chrono::steady_clock::now() + patience;
		while (!done()) {
			if (std::chrono::steady_clock::now() > end)
				return false;
			m_Clock.Advance([&](uint32_t time) { Tick(time); });
			between();
			std::this_thread::sleep_for(std::chrono::milliseconds(4));
		}
		return true;
	}

	servicepeer::CGameClock m_Clock;
	std::unique_ptr<nettest::CNetEnvironment> m_pEnv;
	gdb::IGameDataBase* m_pDb = nullptr;
	gdb::T_CONFIG m_Record;
	gdb::FolderId m_ConfigFolder = 0;
	gdb::FolderId m_SharedFolder = 0;
	CGameConsole* m_pConsole = nullptr;
	base::IBComInterface* m_pEnvironment = nullptr;
	CScript* m_pMain = nullptr;
	NetClient* client = nullptr;

private:
	void* m_pSavedRecord = nullptr;
	bool m_bSavedServer = false;
	uint32_t m_SavedTimes[2] = {};
};

using rawpeer::Bytes;
using rawpeer::Command;
using rawpeer::CPeerLink;
using rawpeer::CRawPeer;
using rawpeer::Put16;
using rawpeer::Put32;
using rawpeer::PutText;

// Commands of a raw server.
inline Bytes ChallengeAck(uint8_t code, uint32_t value = 0, uint8_t number = 0, uint32_t cookie = kInitCookie)
{
	Bytes b;
	Put32(b, cookie);
	b.push_back(code);
	Put32(b, value);
	b.push_back(number);
	return Command(6, b);
}
inline Bytes InitAck(const std::string& map, uint32_t x = 1, uint32_t z = 2, uint32_t edge = 3)
{
	Bytes b;
	Put16(b, 4000);
	PutText(b, map);
	Put32(b, x);
	Put32(b, z);
	Put32(b, edge);
	PutText(b, "welcome");
	return Command(8, b);
}
inline Bytes Checkpoint() { return Command(12, {}); }
inline Bytes KeepAlive(uint32_t time)
{
	Bytes b;
	Put32(b, time);
	return Command(17, b);
}
inline Bytes ClockReply(uint32_t clientTime, uint32_t serverTime)
{
	Bytes b;
	Put32(b, clientTime);
	Put32(b, serverTime);
	return Command(13, b);
}
inline uint32_t Word(const Bytes& c, size_t at)
{
	return uint32_t{c[at]} << 24 | uint32_t{c[at + 1]} << 16 | uint32_t{c[at + 2]} << 8 | c[at + 3];
}

// The client on a detached transport; its server is a raw peer written from
// the wire format (RawPeer.h), whose commands reach the client's transport.
class NetClientRaw : public CClientTest
{
protected:
	void SetUp() override
	{
		CClientTest::SetUp();
		nettest::g_Now = 1000;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic = 1000;
		ASSERT_TRUE(client->GetHost().StartDetached(false, nettest::kClientAddress, nettest::kClientPort, &link));
		m_pRaw = std::make_unique<CRawPeer>(client->GetHost(), nettest::kServerPort,
		                                    [] { return nettest::g_Now.load(); }, nettest::kServerAddress);
	}

	// One game-logic step of 64 ms: the client's tick, then what it sent
	// reaches the raw server.
	void Step()
	{
		nettest::g_Now += 64;
		base::blGlobal.GameTimeLogic += 64;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
		Tick(base::blGlobal.GameTimeLogic);
		link.Deliver({m_pRaw.get()});
	}
	size_t Sent(uint8_t id) const { return m_pRaw->Commands(id).size(); }

	void Connect(int check = 1)
	{
		client->Connect("10.0.0.1:20000", check, "pw");
		ASSERT_NE(client->GetServerRecord(), nullptr);
		Step();
	}
	// Connected and logged in: phase 10.
	void LogIn(int check = 1, const std::string& map = "maps/a.map")
	{
		Connect(check);
		ASSERT_EQ(Sent(5), 1u);
		Raw().Send(ChallengeAck(INIT_OK), false);
		Step();
		ASSERT_EQ(Sent(7), 1u);
		Raw().Send(InitAck(map), true);
		Step();
		ASSERT_EQ(client->GetPhase(), synchPhaseResources);
	}
	// Through the clock to the game.
	void Synchronise()
	{
		Raw().Send(Checkpoint(), true);
		Step();
		ASSERT_EQ(client->GetPhase(), synchPhaseClock);
		client->GetServerRecord()->SetPingForTests(0);
		for (int i = 0; i < 20 && client->GetPhase() == synchPhaseClock; ++i) {
			const std::vector<Bytes> requests = Raw().Commands(13);
			ASSERT_FALSE(requests.empty());
			const uint32_t asked = Word(requests.back(), 3);
			Raw().Send(ClockReply(asked, asked + 5000), true);
			Step();
		}
		ASSERT_EQ(client->GetPhase(), synchPhaseAOI);
		Raw().Send(Checkpoint(), true);
		Step();
		ASSERT_EQ(client->GetPhase(), synchPhaseLastCheckpoint);
		Raw().Send(Checkpoint(), true);
		Step();
		ASSERT_EQ(client->GetPhase(), synchPhaseInGame);
	}

	// A new raw server for a new connection of the client.
	void Reconnectable()
	{
		client->Disconnect(false);
		link.pending.clear();
		m_pRaw = std::make_unique<CRawPeer>(client->GetHost(), nettest::kServerPort,
		                                    [] { return nettest::g_Now.load(); }, nettest::kServerAddress);
		Exec(m_pMain, "calls.clear()");
		ASSERT_TRUE(client->GetHost().StartDetached(false, nettest::kClientAddress, nettest::kClientPort, &link));
	}
	CRawPeer& Raw() { return *m_pRaw; }

	CPeerLink link;
	std::unique_ptr<CRawPeer> m_pRaw;
};

}  // namespace clienttest
