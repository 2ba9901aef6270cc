// The server program of the item loopback test (see ItemPeer.h): a LAN
// server on a port of the system's choosing with the item manager, the
// object database with the shared definitions, a main script with the item
// class's hook and the items of kItems. A client that logs in gets the
// folders and definition keys both sides hold matched, its AOI centred on
// the crate, and a main record whose unit is "myunit"; a second main record
// holds "theirunit", the unit of a player that is not the client. The item
// filters of kFilters are made from the configuration and reach every
// client. The test soldier takes, carries and drops the gun on the test's
// orders.
#include "game/items/tests/peer/ItemPeer.h"

#include "base/File.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/GameRecords.h"
#include "engine/gdb/MsgSys.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemOwner.h"
#include "game/items/ItemScene.h"
#include "game/items/tests/TestSoldier.h"
#include "game/logic/GameStateTypes.h"
#include "net/service/FrameworkServer.h"
#include "net/service/Players.h"
#include "net/service/Protocol.h"
#include "net/service/tests/peer/PeerProgram.h"
#include "net/service/tests/peer/ServicePeer.h"
#include "net/transport/Transport.h"
#include "script/ScriptSystem.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace itempeer;
using servicepeer::Report;
namespace fs = std::filesystem;

namespace {

// The game rules' entry points that the server calls: no resources to send.
constexpr const char* kServerRules = R"(
def OnSynchStep(client, step):
    return -1

def OnSynchAOI(client):
    pass

def OnGameStart(client):
    pass

def OnDisconnect(client):
    pass
)";

gdb::IGameDataBase* Db() { return gdb::IGameDataBase::m_pSingleton; }
const char* NameOf(int32_t id)
{
	const char* name = Db()->PropertyExists(id) ? Db()->GetPropertyName(id) : nullptr;
	return name ? name : "?";
}
int TriggerOf(int32_t id)
{
	const gdb::T_ITEM* record = game::ItemRecordOf(id);
	return record ? record->EventTrigger : -1;
}

// An item class that reports its On operations with the record's trigger.
class CPeerItem : public CDefaultItem
{
public:
	explicit CPeerItem(int32_t id) : CDefaultItem(id) {}
	void OnUse(int32_t user, int32_t previous) override
	{
		Note("OnUse", std::to_string(user) + " " + std::to_string(previous));
	}
	void OnUseRequest(int32_t user) override
	{
		char text[16];
		snprintf(text, sizeof text, "%x", static_cast<unsigned>(user));
		Note("OnUseRequest", text);
	}
	void OnShow() override { Note("OnShow", ""); }
	void OnHide() override { Note("OnHide", ""); }

private:
	void Note(const char* operation, const std::string& arguments) const
	{
		Report("on %s %s %s trigger %d\n", NameOf(GetItemID()), operation, arguments.c_str(), TriggerOf(GetItemID()));
	}
};
IItemInterface* CreatePeerItem(int32_t id) { return new CPeerItem(id); }

class CPeerLogic : public base::IBCom, public INetGameState
{
public:
	gdb::PropertyId GetGameStateID() override { return state; }
	gdb::PropertyId state = 0;
};

// What the items are now: each one's pose as its record holds it, and the
// list of each one that owns others.
void ReportItems(const std::map<std::string, gdb::PropertyId>& made)
{
	std::map<gdb::PropertyId, std::string> names;
	for (const auto& [name, id] : made)
		names[id] = name;
	for (const SPeerItem& item : kItems) {
		const gdb::PropertyId id = made.at(item.name);
		const gdb::T_ITEM* record = game::ItemRecordOf(id);
		if (record)
			Report("pose %s %x %s\n", item.name, static_cast<unsigned>(record->Owner), PoseHex(*record).c_str());
		CDefaultItemOwner* owner = ItemOwnerOf(id);
		if (!owner)
			continue;
		std::string carried;
		for (unsigned i = 0; i < owner->GetItemCount(); ++i)
			if (IItemInterface* held = owner->GetItemInterface(i))
				carried += " " + (names.count(held->GetItemID()) ? names[held->GetItemID()] : std::string("?"));
		Report("carries %s%s\n", item.name, carried.c_str());
	}
}

// Carries out the orders on standard input; true on "quit" or its end.
bool Obey(std::string& pending, const std::map<std::string, gdb::PropertyId>& made)
{
	std::string order;
	while (servicepeer::ReadOrder(pending, order)) {
		if (order == "quit")
			return true;
		std::istringstream words(order);
		std::string verb, name, other;
		words >> verb >> name;
		const auto found = made.find(name);
		IItemInterface* item = found == made.end() ? nullptr : CItemMgr::m_pSingleton->GetItemObject(found->second);
		if (!item) {
			Report("unknown order %s\n", order.c_str());
			continue;
		}
		if (verb == "take") {
			int attachment = 0;
			words >> other >> attachment;
			const auto owner = made.find(other);
			item->SetOwner(owner == made.end() ? 0 : owner->second, attachment, nullptr, nullptr);
		} else if (verb == "drop") {
			item->SetOwner(0, -1, nullptr, nullptr);
		} else if (verb == "move") {
			double x = 0.0, y = 0.0, z = 0.0;
			words >> x >> y >> z;
			base::SQuaternion q;
			item->GetOrientation(q);
			const base::SVector3D offset = game::SceneOffset();
			item->SetNetworkPosition(base::SVector3D(static_cast<float>(x - offset.x), static_cast<float>(y - offset.y),
			                                         static_cast<float>(z - offset.z)),
			                         q);
		} else {
			Report("unknown order %s\n", order.c_str());
			continue;
		}
		ReportItems(made);
	}
	return false;
}

// The install root of the program's scripts and definitions.
class CScratchRoot
{
public:
	CScratchRoot()
	{
		char pattern[] = "/tmp/item_peer_XXXXXX";
		const char* made = mkdtemp(pattern);
		root = made ? made : "/tmp/item_peer_failed";
		snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", root.c_str());
	}
	~CScratchRoot()
	{
		std::error_code ignored;
		fs::remove_all(root, ignored);
	}
	fs::path Write(const fs::path& relative, const std::string& text) const
	{
		const fs::path path = root / relative;
		fs::create_directories(path.parent_path());
		std::ofstream(path, std::ios::binary) << text;
		return path;
	}
	fs::path root;
};

}  // namespace

int main()
{
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	config.serverlanonly = 1;
	config.port = 0;
	config.AddLogInfosToCrashLog = 1;
	config.LogFilter = base::kLogFilterDefault | base::LOG_NET;
	base::pFrameworkConfig = &config;
	base::blGlobal.bIsServer = true;
	base::blGlobal.bIsAuthority = true;
	base::blGlobal.LogicTickLength = servicepeer::kLogicTickMs;
	cDataPacketPoll pool;
	CScratchRoot scratch;

	gdb::IGameDataBase::CreateSingleton();
	gdb::IGameDataBase* db = Db();
	auto* messages = new CMsgSys();
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, messages);

	// The main script with the item class.
	scratch.Write("Bin/python/Bootstrap.py", "def Init(server):\n    pass\n\ndef Free():\n    pass\n");
	scratch.Write("Bin/python/Rules.py", std::string("WRITE_HOOKS = True\n") + kHookRules + kServerRules);
	IScriptSystem::CreateSingleton();
	IScriptSystem& scripts = *IScriptSystem::m_pSingleton;
	scripts.Init();
	auto* rulesFile = new base::CStdFile(base::CreatePathName("$0\\Bin\\python\\Rules.py").c_str());
	CScript* rules = scripts.CreateScript(rulesFile);
	rulesFile->Release();
	if (!rules)
		return 4;
	scripts.SetMainScript(rules);

	const gdb::FolderId configFolder = db->CreateFolder(0, "Config");
	const gdb::PropertyId serverConfig = db->CreateProperty(configFolder, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
	if (auto* data = static_cast<gdb::T_SERVERCONFIG*>(db->Lock(serverConfig, nullptr, nullptr, 0))) {
		data->maxclients = 4;
		data->aoi_min = 15;
		data->aoi_max = 30;
		db->Unlock(serverConfig);
	}
	game::RegisterGameStateType();
	game::RegisterGameMainType();
	CPeerLogic logic;
	logic.state = db->CreateProperty(db->CreateFolder(0, "Game"), "GameState", fccT_GAMESTATE, 1);
	if (auto* state = static_cast<T_GAMESTATE*>(db->Lock(logic.state, nullptr, nullptr, 0))) {
		snprintf(state->gamemap_mapfile, sizeof state->gamemap_mapfile, "%s", "maps/items.map");
		state->gamemap_gamearea_half_edge = 4096;
		db->Unlock(logic.state);
	}
	logic.AddRef();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, &logic);

	auto* server = new CFrameworkServer();
	server->RegisterConsoleCommands();  // takes the game-logic object
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, server);
	// The player records go to their clients, as the rules' handler sends them.
	servicepeer::COpenHandler open;
	server->SetPropertyHandler(fccT_PLAYER, &open);
	CObjectDataBase::CreateSingleton();
	CItemMgr::createSingleton();
	CItemMgr* items = CItemMgr::m_pSingleton;
	items->RegisterItemObjectCreator("Peer", &CreatePeerItem);
	items->RegisterItemObjectCreator("Soldier", &itemtest::CreateSoldier);
	std::vector<rsc::CXMLFile*> files;
	if (!LoadDefinitions(files))
		return 5;
	if (!server->StartServer())
		return 3;
	server->AddNetProperty(serverConfig, 0, 0, 0, 0);
	for (const char* filter : kFilters)
		config.itemfilter.Add(base::CString(filter));
	items->InitItemFilters();
	Report("port %u\n", server->GetHost().GetTransport().GetListenPort());

	std::map<std::string, gdb::PropertyId> made;
	for (const SPeerItem& item : kItems) {
		SItemCreateInfo info{{item.position[0], item.position[1], item.position[2]}, base::SQuaternion(), 0, 0, 0, true};
		const gdb::PropertyId id = items->createItem(item.name, item.definition, &info);
		made[item.name] = id;
		Report("item %s %x %s\n", item.name, static_cast<unsigned>(id),
		       game::ItemRecordOf(id) ? PoseHex(*game::ItemRecordOf(id)).c_str() : "none");
	}
	// The main records: the client's (filled at its login) and another player's.
	const gdb::FolderId mains = db->CreateFolder(0, "Mains");
	const gdb::PropertyId theirs = messages->CreateProperty(mains, "main other", fccT_GAMEMAIN, 1);
	if (auto* main = static_cast<T_GAMEMAIN*>(messages->Lock(theirs, nullptr, nullptr, 0))) {
		main->unit = made["theirunit"];
		messages->Unlock(theirs, 0);
	}

	const gdb::FolderId matched[] = {db->GetFolderID(kItemsFolderPath), db->GetFolderID(kItemInteractFolderPath),
	                                 db->GetFolderID(kItemFiltersFolderPath)};
	const gdb::FolderId objects = CObjectDataBase::m_pSingleton->GetObjectsFolderID();
	std::set<int32_t> synched, players;
	std::string pending;
	uint32_t seen = base::osGlobal.LogCount;
	servicepeer::CGameClock clock;
	const uint32_t start = CAppTimer::GetAppTime();
	int result = 2;
	while (CAppTimer::GetAppTime() - start < servicepeer::kLifetimeMs) {
		if (Obey(pending, made)) {
			result = 0;
			break;
		}
		clock.Advance([&](uint32_t time) {
			server->ProcessIncoming(time);
			server->Update(time);
		});
		const base::TArray<int32_t>& ids = *server->GetIdArray();
		for (uint32_t i = 0; i < ids.GetSize(); ++i) {
			const int32_t client = ids[i];
			const CServerConnection* record = server->FindClient(client);
			// Once the client has its login's answer: as the game rules'
			// synchronisation step does.
			if (!record || !record->IsLoggedIn() || record->GetPhase() < synchPhaseResources)
				continue;
			if (synched.insert(client).second) {
				for (const gdb::FolderId folder : matched)
					server->SynchFolderID(folder, client);
				server->SynchFolderID(objects, client);
				server->SynchFolderContents(objects, client);
				const SPeerItem& crate = kItems[0];
				server->SetAOICenter(client, base::SVector3D(static_cast<float>(crate.position[0]),
				                                             static_cast<float>(crate.position[1]),
				                                             static_cast<float>(crate.position[2])));
			}
			const gdb::PropertyId player = server->GetPlayerProperty(client);
			if (player && players.insert(client).second) {
				char name[32];
				snprintf(name, sizeof name, "main %d", static_cast<int>(client));
				const gdb::PropertyId mine = messages->CreateProperty(mains, name, fccT_GAMEMAIN, 1);
				if (auto* main = static_cast<T_GAMEMAIN*>(messages->Lock(mine, nullptr, nullptr, 0))) {
					main->unit = made["myunit"];
					messages->Unlock(mine, 0);
				}
				if (auto* data = static_cast<T_PLAYER*>(messages->Lock(player, nullptr, nullptr, 0))) {
					data->gamemain = mine;
					messages->Unlock(player, 0);
				}
				Report("player %d\n", static_cast<int>(client));
			}
		}
		// Refused requests as lines.
		servicepeer::ForEachNewLogLine(seen, [](const char* text) {
			std::string line = text;
			if (line.find("refused:") == std::string::npos)
				return;
			while (!line.empty() && line.back() == '\n')
				line.pop_back();
			Report("refused %s\n", line.c_str());
		});
		std::this_thread::sleep_for(std::chrono::milliseconds(4));
	}
	items->ClearAllItems();
	CItemMgr::deleteSingleton();
	for (rsc::CXMLFile* file : files)
		file->Release();
	CObjectDataBase::DeleteSingleton();
	server->Stop();
	base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, nullptr);
	server->Release();
	scripts.SetMainScript(nullptr);
	rules->Release();
	scripts.FreeExtensions();
	scripts.Finalize();
	IScriptSystem::DeleteSingleton();
	base::InstanceMill.RegisterObject(base::IID_GAMELOGICPARSER, nullptr);
	base::InstanceMill.RegisterObject(base::IID_MSGSYS, nullptr);
	messages->Release();
	gdb::IGameDataBase::DeleteSingleton();
	return result;
}
