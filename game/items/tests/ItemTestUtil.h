// The fixture of the item tests: game database with its message object,
// script host with a main script whose item class "Crate" records its
// events, an object database with a few item definitions, a network
// service fake that answers areas of interest and players from tables, and
// the item manager, on the authority unless a test says otherwise.
#pragma once

#include "base/Global.h"
#include "base/tests/AssertWatch.h"
#include "engine/App.h"
#include "engine/gdb/DataType.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemPose.h"
#include "game/items/tests/ItemJournal.h"
#include "game/logic/GameStateTypes.h"
#include "net/service/Players.h"
#include "net/service/testing/NetworkFake.h"
#include "script/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace itemtest {

// The main script's Crate class appends each event it is given to calls. Coordinates are rounded
// to three decimals so float noise does not change the text that Calls returns.
constexpr const char* kRules = R"(
calls = []

class Crate:
    @staticmethod
    def DispatchEvent(event, x, y, z, item):
        calls.append((event, round(x, 3), round(y, 3), round(z, 3), item))

class Items:
    pass

Items.Crate = Crate
)";

// An item class that journals its On operations.
class CProbeItem : public CDefaultItem
{
public:
	// Each On operation writes one journal line. PreDrawItem and LogicTick only count calls and
	// keep the last time, so frame and tick tests read the counters.
	explicit CProbeItem(int32_t id) : CDefaultItem(id) {}
	void OnCreate() override { Note("OnCreate"); }
	void OnOwnerChanged() override { Note("OnOwnerChanged"); }
	void OnUse(int32_t user, int32_t previous) override
	{
		Note("OnUse " + std::to_string(user) + " " + std::to_string(previous));
	}
	void OnUseRequest(int32_t user) override { Note("OnUseRequest " + std::to_string(user)); }
	void OnShow() override { Note("OnShow"); }
	void OnHide() override { Note("OnHide"); }
	void OnIdle() override { Note("OnIdle"); }
	void OnAnimate() override { Note("OnAnimate"); }
	void OnReload() override { Note("OnReload"); }
	void OnAction(EFireActionState s) override { Note("OnAction " + std::to_string(s)); }
	void OnActionAlt(EFireActionState s) override { Note("OnActionAlt " + std::to_string(s)); }
	void OnMax() override { Note("OnMax"); }
	void OnSetUserVector() override { Note("OnSetUserVector"); }
	void OnSetUserValue() override { Note("OnSetUserValue"); }
	void OnDrop(const SItemPhysicsInfo&) override { Note("OnDrop"); }
	void OnPhysicsDisable(const SItemPhysicsInfo&) override { Note("OnPhysicsDisable"); }
	void OnRemove() override { Note("OnRemove"); }
	void PreDrawItem(uint32_t t) override { ++frames; lastTime = t; }
	void LogicTick(uint32_t t) override { ++ticks; lastTime = t; }
	// The line carries the item id, so a test can tell which items dropped.
	void FireTerrainInvalidationDrop(bool) override { Note("Drop " + std::to_string(GetItemID())); }

	int frames = 0;
	int ticks = 0;
	uint32_t lastTime = 0;

private:
	// All probes share the one journal, which SetUpAs clears.
	static void Note(const std::string& text) { Journal().push_back(text); }
};

// Registered as "Probe", the sType of the Crate and Silent definitions.
inline IItemInterface* CreateProbe(int32_t id) { return new CProbeItem(id); }

// Areas of interest, players and what the manager asked of the service.
class CItemNetwork : public netfake::CNetworkFake
{
public:
	explicit CItemNetwork(bool server) : CNetworkFake(server) {}
	// Keeps the id and owner of each property handed to the service, in call order.
	void AddNetProperty(gdb::PropertyId id, int32_t owner, int, int, int32_t) override
	{
		added.push_back({id, owner});
	}
	void ControlProperty(gdb::PropertyId id, int32_t client) override { controlled.push_back({id, client}); }
	// An area-of-interest answer is true only for (property, client) pairs that a test inserted.
	bool IsPropertyInClientAOI(gdb::PropertyId id, int32_t client) override { return aoi.count({id, client}) != 0; }
	gdb::PropertyId GetPlayerProperty(int32_t client) override
	{
		auto it = players.find(client);
		// An unknown client has player property 0.
		return it == players.end() ? 0 : it->second;
	}
	// Every property and client gets level 4, which the interact handler's level reflects.
	int GetClientControlLevel(gdb::PropertyId, int32_t) override { return 4; }

	std::vector<std::pair<gdb::PropertyId, int32_t>> added;
	std::vector<std::pair<gdb::PropertyId, int32_t>> controlled;
	std::set<std::pair<gdb::PropertyId, int32_t>> aoi;
	std::map<int32_t, gdb::PropertyId> players;
};

// Crate is a probe with a script and several attributes. Plain uses the default item type, Bare
// has no Item element, and Silent is a probe without a script.
constexpr const char* kDefinitions[][2] = {
    {"Crate", "<Crate><Item sType=\"Probe\" sScript=\"Crate\" fSphere=\"0.5\" fExpireTime=\"2.5\" "
              "sGameName=\"CRATE\" sContactSound=\"thud\" bCollision=\"1\"/></Crate>"},
    {"Plain", "<Plain><Item sType=\"DefaultItem\"/></Plain>"},
    {"Bare", "<Bare/>"},
    {"Silent", "<Silent><Item sType=\"Probe\"/></Silent>"},
};

class CItemTest : public scripttest::CScriptTest
{
protected:
	void SetUp() override { SetUpAs(true); }

	// managerFirst: the item manager is made before the script host, which
	// starts afterwards.
	void SetUpAs(bool authority, bool managerFirst = false)
	{
		scripttest::CScriptTest::SetUp();
		// With managerFirst, the script host is deleted so the manager starts without it, and it
		// is made again further down.
		if (managerFirst)
			IScriptSystem::DeleteSingleton();
		else
			ASSERT_NO_FATAL_FAILURE(StartRules());
		// The globals are saved before any change, and TearDown restores them.
		m_Saved = base::blGlobal;
		base::blGlobal.bIsAuthority = authority;
		// The authority runs as an offline server; otherwise the process is an online client.
		base::blGlobal.bIsServer = authority;
		base::blGlobal.bIsOnline = !authority;
		base::blGlobal.GameTimeLogic = 0;
		// The server config is zeroed and pointed at a member, which lives as long as the test.
		memset(&m_Server, 0, sizeof m_Server);
		base::blGlobal.pServerConfig = &m_Server;
		Journal().clear();
		m_pDb = gdb::IGameDataBase::m_pSingleton;
		m_pNetwork = new CItemNetwork(authority);
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, m_pNetwork);
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, &m_Events);
		CObjectDataBase::CreateSingleton();
		// The folder name carries the process id, so test processes running at the same time keep
		// separate definition files.
		m_Folder = std::filesystem::temp_directory_path() / ("items_" + std::to_string(getpid()));
		std::filesystem::create_directories(m_Folder / "ObjectDataBase");
		CObjectDataBase::m_pSingleton->SetDefinitionFolder("ObjectDataBase");
		CItemMgr::createSingleton();
		m_pMgr = CItemMgr::m_pSingleton;
		m_pMgr->RegisterItemObjectCreator("Probe", &CreateProbe);
		for (const auto& definition : kDefinitions)
			Define(definition[0], definition[1]);
		if (managerFirst) {
			IScriptSystem::CreateSingleton();
			ASSERT_NO_FATAL_FAILURE(StartRules());
		}
		// Resetting here keeps the reports made during set-up out of every test's counts.
		m_Asserts.Reset();  // the manager's report of the missing terrain modifier
	}
	void StartRules()
	{
		Start();
		m_pRules = Load("Rules.py", kRules);
		ASSERT_NE(m_pRules, nullptr);
		Scripts().SetMainScript(m_pRules);
	}
	void TearDown() override
	{
		// The manager is deleted before its definition files and the object database. The services
		// are unregistered before the network fake is deleted.
		CItemMgr::deleteSingleton();
		for (rsc::CXMLFile* file : m_Files)
			file->Release();
		CObjectDataBase::DeleteSingleton();
		base::InstanceMill.RegisterObject(base::IID_EVENTSYSTEM, nullptr);
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
		delete m_pNetwork;
		std::filesystem::remove_all(m_Folder);
		base::blGlobal = m_Saved;
		scripttest::CScriptTest::TearDown();
	}

	void Define(const char* name, const std::string& xml)
	{
		const std::filesystem::path path = m_Folder / "ObjectDataBase" / (std::string(name) + ".xml");
		// The XML is written to disk first, because the engine file reads it from the path.
		std::ofstream(path) << xml;
		std::string enginePath = path.string();
		// Forward slashes become backslashes, the separator in the path handed to the engine.
		for (char& c : enginePath)
			c = c == '/' ? '\\' : c;
		auto* file = new rsc::CXMLFile(enginePath.c_str(), true);
		m_Files.push_back(file);
		// Unlike StartItems, a read or load failure here is not checked.
		file->ReadXML(nullptr);
		CObjectDataBase::m_pSingleton->LoadDefinitionFile(name, file);
	}

	int32_t Create(const char* object = "Crate", double x = 100.5, double y = 37.25, double z = 2049.75,
	               bool visible = true)
	{
		// The creation info takes the position, a default rotation, three zeros and the
		// visibility.
		SItemCreateInfo info{{x, y, z}, base::SQuaternion(), 0, 0, 0, visible};
		return m_pMgr->createItem("crate", object, &info);
	}
	const gdb::T_ITEM& Record(int32_t pid) { return *game::ItemRecordOf(pid); }
	// dynamic_cast gives null for items not built by the probe creator, such as Plain.
	CProbeItem* Probe(int32_t pid) { return dynamic_cast<CProbeItem*>(m_pMgr->FindObject(pid)); }
	// The script's calls list comes back as its string form.
	std::string Calls() { return Eval(m_pRules, "calls"); }
	void ClearCalls() { Exec(m_pRules, "del calls[:]"); }

	gdb::IGameDataBase* m_pDb = nullptr;
	CItemNetwork* m_pNetwork = nullptr;
	CItemMgr* m_pMgr = nullptr;
	CScript* m_pRules = nullptr;
	gdb::T_SERVERCONFIG m_Server;
	base::SGlobal m_Saved;
	std::filesystem::path m_Folder;
	std::vector<rsc::CXMLFile*> m_Files;
	CAssertWatch m_Asserts;
	events::CEventSystem m_Events;
};

}  // namespace itemtest
