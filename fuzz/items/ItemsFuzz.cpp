// The first byte picks the role (bit 0: authority, else a client) and the
// record kinds; the rest is cut into T_ITEM (134 bytes) and T_ITEM_INTERACT
// (83 bytes) records, which arrive as a replicated record does: a property
// made, its data written and unlocked. On the authority each request record
// also passes the server's check first and runs only when it is accepted.
// Ids inside the records may name anything, also an owner that owns items
// (type "Soldier"); nothing may crash or leak.
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "engine/odb/ObjectDataBase.h"
#include "engine/rsc/XMLFile.h"
#include "fuzz/shared/QuietDatabase.h"
#include "game/items/ItemMgr.h"
#include "game/items/ItemOwner.h"
#include "net/service/testing/NetworkFake.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr size_t kMaxRecords = 16;

class CSeeingNetwork : public netfake::CNetworkFake
{
public:
	CSeeingNetwork() : CNetworkFake(true) {}
	bool IsPropertyInClientAOI(gdb::PropertyId id, int32_t) override { return (id & 1) != 0; }
	gdb::PropertyId GetPlayerProperty(int32_t) override { return m_Player; }
	gdb::PropertyId m_Player = 0;
};

// An item that owns items at its own pose.
class CSoldier : public CDefaultItem, public CDefaultItemOwner
{
public:
	explicit CSoldier(int32_t id) : CDefaultItem(id) {}
	void QueryInterface(unsigned int id, void** out) const override
	{
		if (out && id == kItemOwnerInterfaceId)
			*out = static_cast<CDefaultItemOwner*>(const_cast<CSoldier*>(this));
		else
			CDefaultItem::QueryInterface(id, out);
	}
	void GetAttachPosition(base::SVector3D& out, int) override { GetPosition(out, ePositionScene); }
	void GetAttachInfo(int, void*) override {}
	void GetAttachOrientation(base::SQuaternion& out, int) override { GetOrientation(out); }
	int32_t GetOwnerPropertyID() override { return GetItemID(); }
};

void Define(const std::string& folder, const char* name, const char* xml)
{
	const std::string path = folder + "/ObjectDataBase/" + name + ".xml";
	if (FILE* f = fopen(path.c_str(), "w")) {
		fputs(xml, f);
		fclose(f);
	}
	std::string enginePath = path;
	for (char& c : enginePath)
		c = c == '/' ? '\\' : c;
	auto* file = new rsc::CXMLFile(enginePath.c_str(), true);
	file->ReadXML(nullptr);
	CObjectDataBase::m_pSingleton->LoadDefinitionFile(name, file);
	file->Release();
	remove(path.c_str());
}

struct SWorld
{
	SWorld()
	{
		fuzzstart::QuietDatabase(config);
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
		network = new CSeeingNetwork();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, network);
		CObjectDataBase::CreateSingleton();
		CObjectDataBase::m_pSingleton->SetDefinitionFolder("ObjectDataBase");
		const std::string folder = "/tmp/items_fuzz_" + std::to_string(getpid());
		mkdir(folder.c_str(), 0700);
		mkdir((folder + "/ObjectDataBase").c_str(), 0700);
		Define(folder, "Crate", "<Crate><Item sType=\"DefaultItem\" sScript=\"Crate\" fSphere=\"1\"/></Crate>");
		Define(folder, "Soldier", "<Soldier><Item sType=\"Soldier\"/></Soldier>");
		rmdir((folder + "/ObjectDataBase").c_str());
		rmdir(folder.c_str());
		CItemMgr::createSingleton();
		CItemMgr::m_pSingleton->RegisterItemObjectCreator(
		    "Soldier", [](int32_t id) -> IItemInterface* { return new CSoldier(id); });
	}
	base::CFrameworkConfig config;
	CSeeingNetwork* network = nullptr;
};

template <class T>
gdb::PropertyId Arrive(gdb::FolderId folder, const char* name, gdb::EGDB_DATATYPEFCC fcc, const uint8_t* bytes)
{
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	const gdb::PropertyId id = db->CreateProperty(folder, name, fcc, 1);
	if (void* data = id ? db->Lock(id, nullptr, nullptr, 0) : nullptr) {
		memcpy(data, bytes, sizeof(T));
		db->Unlock(id);
	}
	return id;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	static SWorld world;
	if (size < 1)
		return 0;
	gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
	CItemMgr* mgr = CItemMgr::m_pSingleton;
	const uint8_t mode = data[0];
	base::blGlobal.bIsAuthority = (mode & 1) != 0;
	base::blGlobal.bIsServer = (mode & 1) != 0;
	const gdb::FolderId items = mgr->GetItemsFolder();
	const gdb::FolderId requests = db->GetFolderID(kItemInteractFolderPath);
	INetPropertyHandler* check = world.network->GetPropertyHandler(fccT_ITEM_INTERACT);
	size_t at = 1;
	for (size_t i = 0; i < kMaxRecords && at < size; ++i) {
		const bool request = (mode >> (1 + i % 7)) & 1;
		const size_t need = request ? sizeof(T_ITEM_INTERACT) : sizeof(gdb::T_ITEM);
		if (size - at < need)
			break;
		if (!request) {
			Arrive<gdb::T_ITEM>(items, "crate", fccT_ITEM, data + at);
		} else if (!base::blGlobal.bIsAuthority ||
		           (check && check->ValidatePropertyData({0x1, data + at, 2}) == 0)) {
			const gdb::PropertyId id = Arrive<T_ITEM_INTERACT>(requests, "ItemInteract 2", fccT_ITEM_INTERACT, data + at);
			// A second write: the change that carries the request.
			if (void* d = id ? db->Lock(id, nullptr, nullptr, 0) : nullptr) {
				memcpy(d, data + at, sizeof(T_ITEM_INTERACT));
				db->Unlock(id);
			}
		}
		at += need;
	}
	db->FireEventInFolder(items, static_cast<gdb::EgdbEvent>(kItemFrameEvent));
	db->FireEventInFolder(items, static_cast<gdb::EgdbEvent>(7));
	mgr->ClearAllItems();
	db->ClearFolder(requests);
	return 0;
}
