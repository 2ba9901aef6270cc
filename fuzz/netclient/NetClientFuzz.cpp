// Takes the input as a run of payloads from the server's host: each is one
// byte (bit 0 reliable), a byte of length and that many bytes of commands,
// wrapped into a datagram for the client's detached transport, which then
// runs one game-logic step. The client keeps its state between inputs, so
// that later inputs meet a logged-in client; a client the input disconnected
// connects again first.
#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "engine/gdb/GameDataBase.h"
#include "engine/gdb/MsgSys.h"
#include "net/service/Chat.h"
#include "net/service/NetClient.h"
#include "net/service/tests/RawPeer.h"
#include "net/transport/DataPacket.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

uint32_t g_Now = 1000;
uint32_t Now() { return g_Now; }
constexpr uint32_t kServerAddress = 0x0A000001u;
constexpr uint16_t kServerPort = 20000;

struct SWorld
{
	NetClient* client = nullptr;
	CChatClient* chat = nullptr;
	rawpeer::CPeerLink link;
	std::unique_ptr<rawpeer::CRawPeer> server;

	void Connect()
	{
		client->Disconnect(false);
		client->GetHost().StartDetached(false, 0x0A000002u, 5000, &link);
		server = std::make_unique<rawpeer::CRawPeer>(client->GetHost(), kServerPort, &Now, kServerAddress);
		client->Connect("10.0.0.1:20000", 1, "pw");
	}
};

SWorld& World()
{
	static SWorld* world = [] {
		static base::CFrameworkConfig config;
		config.lognoconsole = 1;
		config.lognofile = 1;
		base::pFrameworkConfig = &config;
		CAppTimer::SetClockForTests(&Now, nullptr);
		new cDataPacketPoll();
		base::blGlobal.bIsServer = false;
		base::blGlobal.LogicTickLength = 64;
		gdb::IGameDataBase::CreateSingleton();
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		base::InstanceMill.RegisterObject(base::IID_MSGSYS, new CMsgSys());
		db->CreateFolder(0, "Config");
		auto* w = new SWorld();
		w->client = new NetClient();
		base::InstanceMill.RegisterObject(base::IID_NETWORKSERVICE, w->client);
		w->client->RegisterConsoleCommands();
		w->chat = new CChatClient();
		w->chat->Start();
		w->Connect();
		return w;
	}();
	return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	SWorld& w = World();
	if (!w.client->GetServerRecord())
		w.Connect();
	size_t at = 0;
	while (at + 2 <= size) {
		const uint8_t control = data[at];
		const size_t length = data[at + 1];
		at += 2;
		const size_t n = length < size - at ? length : size - at;
		const rawpeer::Bytes payload(data + at, data + at + n);
		at += n;
		if (!w.client->GetServerRecord())
			break;
		w.server->Send(payload, (control & 1) != 0);
		g_Now += 64;
		base::blGlobal.GameTimeLogic += 64;
		base::blGlobal.GameTime = base::blGlobal.GameTimeLogic;
		w.client->ProcessIncoming(base::blGlobal.GameTimeLogic);
		w.client->Update(base::blGlobal.GameTimeLogic);
		w.link.Deliver({w.server.get()});
		w.server->commands.clear();
		w.server->raw.clear();
	}
	return 0;
}
