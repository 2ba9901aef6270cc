// Takes the input as a run of pieces (fuzz/shared/NetFuzzSide.h): bit 0 of a
// piece's control byte starts a new connection, bit 1 puts "GET " and the
// current login key before it, bit 2 lets the clock jump by minutes; each
// piece arrives in the connection, which is then polled as the command loop
// does. The text functions, path extraction and the page dispatch also see
// the raw input. The server keeps its state between inputs.
#include "engine/gdb/GameRecords.h"
#include "fuzz/shared/NetFuzzSide.h"
#include "net/admin/Webserver.h"
#include "net/admin/testing/WebTransportFake.h"
#include "net/service/FrameworkServer.h"

#include <memory>
#include <string>

namespace {

uint64_t g_Clock = 1000000;
uint64_t Clock() { return g_Clock; }

struct SWorld
{
	CFrameworkServer* server = nullptr;
	webadmin::CFakeTransport::SState connection;
	std::unique_ptr<webadmin::CWebserver> web;
};

SWorld& World()
{
	static SWorld* world = [] {
		static base::CFrameworkConfig config;
		config.serverlanonly = 1;
		snprintf(config.WWWPassword, sizeof config.WWWPassword, "%s", "fuzz-pass");
		const gdb::FolderId folder = netfuzz::StartSide(true, config);
		gdb::IGameDataBase* db = gdb::IGameDataBase::m_pSingleton;
		db->CreateProperty(folder, "ServerConfig", gdb::fccT_SERVERCONFIG, 1);
		auto* w = new SWorld();
		w->connection.sendLimit = 57;  // partial sends
		w->server = new CFrameworkServer();
		w->server->RegisterConsoleCommands();
		w->server->CreatePlayerProperty(3, "<b>player</b>");
		w->web = std::make_unique<webadmin::CWebserver>(w->server, &w->server->GetBannedPlayers(), 8080,
		                                                std::make_unique<webadmin::CFakeTransport>(w->connection), Clock);
		const char macros[] = "<m><playermacro name='k' com='kick $0'/><group name='g'/>"
		                      "<macro name='s' com='say $1$2$' p1='t'/></m>";
		w->web->LoadMacros(macros, sizeof macros - 1);
		w->web->BuildPage("/login?code=fuzz-pass", 1);
		return w;
	}();
	return *world;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	SWorld& w = World();
	w.connection.sent.clear();
	const std::string raw(reinterpret_cast<const char*>(data), size);
	std::string decoded;
	webadmin::DecodeURL(raw.c_str(), decoded);
	webadmin::EscapeHTML(raw);
	const std::string path = webadmin::ExtractPath(raw.c_str());
	webadmin::LoggedPath(path);
	webadmin::IsSafeResourceName(raw);
	w.web->DispatchRequest(raw);

	netfuzz::ForEachPayload(data, size, [&w](uint8_t control, const rawpeer::Bytes& bytes) {
		if (control & 4)
			g_Clock += 60000ull * (control >> 4);
		g_Clock += 100;
		if ((control & 1) || !w.connection.open) {
			w.connection.incoming.clear();
			w.connection.waiting = true;
		}
		std::string piece(bytes.begin(), bytes.end());
		if (control & 2)
			piece = "GET " + w.web->GetKeyPrefix() + piece;
		w.connection.incoming.push_back(piece);
		for (int i = 0; i < 4; ++i)
			w.web->Poll();
		return true;
	});
	// The connection runs to its end, so that the next input starts afresh.
	for (int i = 0; i < webadmin::kConnectionPolls && (w.connection.open || w.connection.waiting); ++i)
		w.web->Poll();
	return 0;
}
