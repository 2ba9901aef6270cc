// The server test fixture: a detached server on the fake clock with its
// configuration record, a game state for the logins, and raw peers that
// challenge, log in and go through the synchronisation phases.
#pragma once

#include "net/service/FrameworkServer.h"
#include "net/service/ItemNetworkService.h"
#include "net/service/tests/RawPeer.h"
#include "net/service/tests/ServiceTestUtil.h"
#include "net/service/tests/TestGameState.h"
#include "net/transport/BrellComm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace servicetest {

class FrameworkServer : public servicetest::CDatabaseTest
{
protected:
	void SetUp() override
	{
		CDatabaseTest::SetUp();
		base::blGlobal.bIsServer = true;
		base::blGlobal.LogicTickLength = 64;
		m_Env.m_Config.serverlanonly = 1;
		m_Env.m_Config.synchtimeout = 10;
		m_Env.m_Config.clienttimeout = 10;
		nettest::g_Now = 1000;
		const gdb::FolderId config = m_pDb->CreateFolder(0, "Config");
		m_Config = m_pDb->CreateProperty(config, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
		Server().maxclients = 4;
		RegisterTestStateType("T_TESTSTATE");
		m_Logic.state = m_pDb->CreateProperty(m_Folder, "GameState", fccT_TESTSTATE, 1);
		snprintf(Data<T_TESTSTATE>(m_Logic.state).gamemap_mapfile, 256, "%s", "maps/hill.map");
		m_Logic.AddRef();
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, &m_Logic);
		BeforeServer();
		server = new CFrameworkServer(m_pPortalLibrary);
		server->RegisterConsoleCommands();
		ASSERT_TRUE(server->GetHost().StartDetached(true, nettest::kServerAddress, nettest::kServerPort, &link));
	}
	void TearDown() override
	{
		server->Stop();
		server->Release();
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
		CDatabaseTest::TearDown();
	}
	// Runs before the server is made: what the server reads when it starts
	// (configuration, files, console and chat objects, m_pPortalLibrary).
	virtual void BeforeServer() {}
	rawpeer::CRawPeer Peer(uint16_t port)
	{
		return rawpeer::CRawPeer(server->GetHost(), port, [] { return nettest::g_Now.load(); }, nettest::kClientAddress);
	}
	gdb::T_SERVERCONFIG& Server() { return Data<gdb::T_SERVERCONFIG>(m_Config); }

	// One game-logic step of 64 ms: commands in, the update, datagrams out.
	void Step(std::vector<rawpeer::CRawPeer*> peers)
	{
		nettest::g_Now += 64;
		base::blGlobal.GameTimeLogic += 64;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
		server->ProcessIncoming(base::blGlobal.GameTimeLogic);
		server->Update(base::blGlobal.GameTimeLogic);
		link.Deliver(peers);
	}
	static rawpeer::Bytes Challenge(uint32_t cookie = 0x4252454C, uint16_t version = kProtocolVersion)
	{
		rawpeer::Bytes b;
		rawpeer::Put32(b, cookie);
		rawpeer::Put16(b, version);
		b.push_back(0);
		return rawpeer::Command(5, b);
	}
	static rawpeer::Bytes Login(const std::string& name, const std::string& password, uint16_t rate = 3000)
	{
		rawpeer::Bytes b;
		rawpeer::PutText(b, name);
		rawpeer::PutText(b, password);
		rawpeer::Put16(b, rate);
		return rawpeer::Command(7, b);
	}
	// Challenge and login of a peer; its client id.
	int32_t Admit(rawpeer::CRawPeer& peer, const std::string& name, const std::string& password = "")
	{
		peer.Send(Challenge(), false);
		Step({&peer});
		peer.Send(Login(name, password), true);
		Step({&peer});
		return server->GetIdArray()->GetSize() ? (*server->GetIdArray())[server->GetIdArray()->GetSize() - 1] : -1;
	}
	// Through the phases to the game.
	void Synchronise(rawpeer::CRawPeer& peer, int32_t client)
	{
		peer.Send(rawpeer::Command(12, {0}), true);  // login done
		Step({&peer});
		Step({&peer});                      // OnSynchStep: no script, the phase ends
		ASSERT_EQ(server->FindClient(client)->GetPhase(), synchPhaseClock);
		peer.Send(rawpeer::Command(12, {30}), true);
		Step({&peer});
		peer.Send(rawpeer::Command(12, {100}), true);
		Step({&peer});
	}

	rawpeer::CPeerLink link;
	CFakeGameLogic m_Logic;
	CFrameworkServer* server = nullptr;
	gdb::PropertyId m_Config = 0;
	portal::IHostlink* m_pPortalLibrary = nullptr;  // the portal library a portal server drives
};

}  // namespace servicetest
