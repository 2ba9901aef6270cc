// Takes the input as a run of payloads from clients: each is one byte (bits
// 0-1 the sender, bit 2 reliable), a byte of length and that many bytes of
// commands, wrapped into a datagram for a detached server, which then runs
// one game-logic step. The server keeps its state between inputs, so that
// later inputs meet logged-in clients.
#include "engine/gdb/GameRecords.h"
#include "fuzz/shared/NetFuzzSide.h"
#include "net/service/FrameworkServer.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

class CAnyHandler : public INetPropertyHandler
{
public:
	int ComputeLOD(gdb::PropertyId, int32_t) const override { return 4; }
	int ValidatePropertyData(const SPropertyUpdateInfo&) override { return 0; }
	int ValidateCreate(int32_t, gdb::FolderId) override { return 0; }
	int ValidateDelete(int32_t, gdb::PropertyId) override { return 0; }
};

struct SWorld
{
	CFrameworkServer* server = nullptr;
	rawpeer::CPeerLink link;
	std::vector<std::unique_ptr<rawpeer::CRawPeer>> peers;
	CAnyHandler handler;
};

SWorld& World()
{
	static SWorld* world = [] {
		static base::CFrameworkConfig config;
		config.serverlanonly = 1;
		const gdb::FolderId folder = netfuzz::StartSide(true, config);
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		const gdb::PropertyId sc = db->CreateProperty(folder, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
		static_cast<gdb::T_SERVERCONFIG*>(const_cast<void*>(db->GetPropertyData(sc, nullptr)))->maxclients = 3;
		auto* w = new SWorld();
		w->server = new CFrameworkServer();
		w->server->RegisterConsoleCommands();
		w->server->SetPropertyHandler(gdb::fccT_SERVERCONFIG, &w->handler);
		w->server->AddNetProperty(sc, 0, 100, 0, 0);
		w->server->GetHost().StartDetached(true, 0x0A000001u, 20000, &w->link);
		for (int i = 0; i < 4; ++i)
			w->peers.push_back(std::make_unique<rawpeer::CRawPeer>(w->server->GetHost(), static_cast<uint16_t>(5000 + i),
			                                                       &netfuzz::Now, 0x0A000002u));
		return w;
	}();
	return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	SWorld& w = World();
	std::vector<rawpeer::CRawPeer*> all;
	for (auto& p : w.peers)
		all.push_back(p.get());
	netfuzz::ForEachPayload(data, size, [&w, &all](uint8_t control, const rawpeer::Bytes& payload) {
		w.peers[control & 3]->Send(payload, (control & 4) != 0);
		const uint32_t time = netfuzz::NextTick();
		w.server->ProcessIncoming(time);
		w.server->Update(time);
		w.link.Deliver(all);
		for (auto* p : all) {
			p->commands.clear();
			p->raw.clear();
		}
		return true;
	});
	return 0;
}
