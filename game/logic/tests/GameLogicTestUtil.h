// The fixture of the game-logic tests: the console fixture (install root,
// game database with its message object, script host, console as id 11,
// a T_CONFIG record), a server configuration record, a network service that
// journals what the tick asks of it and keeps a players folder, the
// recording device, and a started game-logic object.
#pragma once

#include "effects/testing/RecordingDevice.h"
#include "engine/gdb/DataType.h"
#include "net/service/testing/NetworkFake.h"
#include "game/logic/GameLogic.h"
#include "game/logic/GameStateTypes.h"
#include "net/service/Players.h"
#include "script/tests/ConsoleTestUtil.h"

#include <algorithm>
#include <strings.h>
#include <utility>
#include <cstring>
#include <string>
#include <vector>

namespace gametest {

// The calls the tick makes of the network service, in order.
class CJournalNetwork : public netfake::CNetworkFake
{
public:
	// The journal is the test's own vector, shared with the probe handlers, so it must outlive
	// this object.
	explicit CJournalNetwork(std::vector<std::string>& journal) : CNetworkFake(true), m_Journal(journal) {}

	void ProcessIncoming(uint32_t time) override { m_Journal.push_back("ProcessIncoming " + std::to_string(time)); }
	void Update(uint32_t time) override { m_Journal.push_back("Update " + std::to_string(time)); }
	void OnGameLogicExecuted(uint32_t time) override
	{
		m_Journal.push_back("OnGameLogicExecuted " + std::to_string(time));
	}
	// Journals itself, so the status refresh shows its place in the tick, and hands back whatever
	// counters the test set.
	void GetTraffic(uint32_t& received, uint32_t& sent) override
	{
		m_Journal.push_back("GetTraffic");
		received = m_uReceived;
		sent = m_uSent;
	}
	const char* GetPortalStatus() override { return m_Portal.c_str(); }
	gdb::FolderId GetPlayersFolder() override { return m_Players; }
	const base::TArray<int32_t>* GetIdArray() override { return &m_Clients; }
	void ScheduleKick(int32_t client, int reason) override { m_Kicks.emplace_back(client, reason); }
	gdb::PropertyId GetLocalPlayer() override { return m_LocalPlayer; }
	// Looks up a client id in the players folder; the name lookup ignores case and compares at
	// most the member's size, so a name without NUL is not read past.
	gdb::PropertyId GetPlayerProperty(int32_t client) override
	{
		return FindPlayer([client](const T_PLAYER& p) { return p.cid == client; });
	}
	gdb::PropertyId FindPlayerByName(const char* name) override
	{
		return FindPlayer([name](const T_PLAYER& p) { return strncasecmp(p.name, name, sizeof p.name) == 0; });
	}
	void AddNetProperty(gdb::PropertyId id, int32_t, int, int, int32_t) override { m_NetProperties.push_back(id); }

	gdb::FolderId m_Players = 0;
	base::TArray<int32_t> m_Clients;  // the connected client ids
	std::vector<std::pair<int32_t, int>> m_Kicks;
	std::vector<gdb::PropertyId> m_NetProperties;
	gdb::PropertyId m_LocalPlayer = 0;
	uint32_t m_uReceived = 0;
	uint32_t m_uSent = 0;
	std::string m_Portal = "not connected";

private:
	// Scans a copy of the folder's id list, skips ids that are not T_PLAYER records, and returns
	// the first match; it returns 0 when there is no database, no folder or no match.
	template <class Match>
	gdb::PropertyId FindPlayer(Match match)
	{
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		base::TArray<gdb::PropertyId> ids;
		if (db && m_Players)
			db->GetPropertyListCopy(m_Players, ids);
		for (uint32_t i = 0; i < ids.GetSize(); ++i)
			if (const auto* p = gdb::RecordOfType<T_PLAYER>(db, ids[i], fccT_PLAYER); p && match(*p))
				return ids[i];
		return 0;
	}

	std::vector<std::string>& m_Journal;
};

class CGameLogicTest : public consoletest::CConsoleTest
{
protected:
	// The server configuration is swapped for a zeroed record and the globals are reset, so no ids
	// from an earlier test leak in; the player type and network service are in place before the
	// logic object is created and started.
	void SetUp() override
	{
		consoletest::CConsoleTest::SetUp();
		memset(&m_Server, 0, sizeof m_Server);
		m_pSavedServerConfig = base::blGlobal.pServerConfig;
		base::blGlobal.pServerConfig = &m_Server;
		m_bSavedInGame = base::blGlobal.bGameStartFinished;
		base::blGlobal.bGameStartFinished = true;
		base::blGlobal.idLocalAccounting = 0;
		base::blGlobal.idLocalScoring = 0;
		base::blGlobal.GameTimeLogic = 0;
		m_pDb = gdb::IGameDataBase::m_pSingleton;
		m_pMsgSys = static_cast<gdb::IMsgSys*>(MsgSys());
		RegisterPlayerType();
		m_pNetwork = new CJournalNetwork(m_Journal);
		m_pNetwork->m_Players = m_pDb->CreateFolder(0, kPlayersFolderName);
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, m_pNetwork);
		m_pDevice = new effectstest::CRecordingDevice();
		m_pLogic = static_cast<CGameLogicParser*>(static_cast<base::IBCom*>(CreateGameLogicParser()));
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, m_pLogic);
		m_pLogic->Start();
	}
	// The logic object is unregistered and deleted before the network it borrows, then the saved
	// globals are restored.
	void TearDown() override
	{
		base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
		delete m_pLogic;
		delete m_pDevice;
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
		delete m_pNetwork;
		base::blGlobal.pServerConfig = m_pSavedServerConfig;
		base::blGlobal.bGameStartFinished = m_bSavedInGame;
		base::blGlobal.GameTimeLogic = 0;
		consoletest::CConsoleTest::TearDown();
	}

	// The query adds a reference that is released at once, leaving the count unchanged; the
	// pointer stays usable only while the database holds the object.
	static base::IBComInterface* MsgSys()
	{
		void* object = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_MSGSYS, &object, "test");
		auto* component = static_cast<base::IBComInterface*>(object);
		component->Release();  // the fixture's database owns it
		return component;
	}

	// The folder of an absolute path, made with its parents where missing.
	gdb::FolderId Folder(const std::string& path)
	{
		gdb::FolderId parent = 0;
		size_t from = 1;
		while (from <= path.size()) {
			const size_t to = std::min(path.find('\\', from), path.size());
			const std::string name = path.substr(from, to - from);
			gdb::FolderId folder = m_pDb->GetFolderID(path.substr(0, to).c_str());
			if (!folder)
				folder = m_pDb->CreateFolder(parent, name.c_str());
			parent = folder;
			from = to + 1;
		}
		return parent;
	}
	// A raw reference into the database's storage: writes through it bypass locks and fire no
	// handler.
	template <class T>
	T& Data(gdb::PropertyId id)
	{
		return *static_cast<T*>(const_cast<void*>(m_pDb->GetPropertyData(id, nullptr)));
	}
	// A property made, filled and unlocked through the message system, so
	// that its handlers run as for a record from the network.
	template <class T, class Fill>
	gdb::PropertyId Make(gdb::FolderId folder, const char* name, gdb::EGDB_DATATYPEFCC fcc, Fill fill)
	{
		const gdb::PropertyId id = m_pMsgSys->CreateProperty(folder, name, fcc, 1);
		// When creation fails, nothing is filled or unlocked.
		if (!id)
			return 0;
		fill(*static_cast<T*>(m_pMsgSys->Lock(id, nullptr, nullptr, 0)));
		m_pMsgSys->Unlock(id, 0);
		return id;
	}
	gdb::PropertyId MakeGameState(int x, int z, int half, const char* map = "hill", const char* mode = "conquest")
	{
		const gdb::FolderId folder = Folder("\\GameLogic");
		return Make<T_GAMESTATE>(folder, "GameState", fccT_GAMESTATE, [&](T_GAMESTATE& s) {
			s.gamemap_gamearea_x = x;
			s.gamemap_gamearea_z = z;
			s.gamemap_gamearea_half_edge = half;
			// snprintf cuts long names to the member's size and always terminates them.
			snprintf(s.gamemap_mapname, sizeof s.gamemap_mapname, "%s", map);
			snprintf(s.gamemodename, sizeof s.gamemodename, "%s", mode);
		});
	}
	gdb::PropertyId MakePlayer(int32_t cid, const char* name, gdb::PropertyId team, gdb::PropertyId gamemain = 0)
	{
		char propertyName[32];
		// The property is named after the client id, for example "Player 4"; lookups go by the
		// record's cid and name, not by this.
		snprintf(propertyName, sizeof propertyName, "Player %d", static_cast<int>(cid));
		return Make<T_PLAYER>(m_pNetwork->m_Players, propertyName, fccT_PLAYER, [&](T_PLAYER& p) {
			p.cid = cid;
			p.team = team;
			p.gamemain = gamemain;
			snprintf(p.name, sizeof p.name, "%s", name);
		});
	}

	gdb::IGameDataBase* m_pDb = nullptr;
	gdb::IMsgSys* m_pMsgSys = nullptr;
	std::vector<std::string> m_Journal;
	CJournalNetwork* m_pNetwork = nullptr;
	effectstest::CRecordingDevice* m_pDevice = nullptr;
	CGameLogicParser* m_pLogic = nullptr;
	// Zeroed in SetUp and installed as the global configuration; tests set fields such as
	// hardborder directly.
	gdb::T_SERVERCONFIG m_Server;

private:
	// Restored in TearDown, so later tests see the globals as they were.
	void* m_pSavedServerConfig = nullptr;
	bool m_bSavedInGame = false;
};

}  // namespace gametest
