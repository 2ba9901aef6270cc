// Takes the input as a run of payloads from the server's host: each is one
// byte (bit 0 reliable), a byte of length and that many bytes of commands,
// wrapped into a datagram for the client's detached transport, which then
// runs one game-logic step. The client keeps its state between inputs, so
// that later inputs meet a logged-in client; a client the input disconnected
// connects again first.
#include "fuzz/shared/NetFuzzSide.h"
#include "net/service/Chat.h"
#include "net/service/NetClient.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace {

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
		server = std::make_unique<rawpeer::CRawPeer>(client->GetHost(), kServerPort, &netfuzz::Now, kServerAddress);
		client->Connect("10.0.0.1:20000", 1, "pw");
	}
};

SWorld& World()
{
	static SWorld* world = [] {
		static base::CFrameworkConfig config;
		netfuzz::StartSide(false, config);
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
	netfuzz::ForEachPayload(data, size, [&w](uint8_t control, const rawpeer::Bytes& payload) {
		if (!w.client->GetServerRecord())
			return false;
		w.server->Send(payload, (control & 1) != 0);
		const uint32_t time = netfuzz::NextTick();
		w.client->ProcessIncoming(time);
		w.client->Update(time);
		w.link.Deliver({w.server.get()});
		w.server->commands.clear();
		w.server->raw.clear();
		return true;
	});
	return 0;
}
