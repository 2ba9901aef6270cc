// The script module "Net" from a test script: its constants, the server's
// and the client's tables, wrong arguments.
#include "net/service/FrameworkServer.h"
#include "net/service/NetClient.h"
#include "net/transport/tests/NetTestUtil.h"
#include "script/tests/ScriptTestUtil.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// The service registers "Net" before the interpreter starts, as the engine
// does; the main script is an empty module to evaluate in.
class NetModule : public scripttest::CScriptTest
{
protected:
	// After the fixture's SetUp.
	void StartWith(bool server)
	{
		// The rates set here come back in the client table: Net.GetStats ends in the netrate 6000,
		// and the modem entry of Net.GetRates is the minrate 4200.
		m_pEnv = std::make_unique<nettest::CNetEnvironment>();
		m_pEnv->m_Config.lognoconsole = 1;
		m_pEnv->m_Config.netrate = 6000;
		m_pEnv->m_Config.minrate = 4200;
		// The global server flag is saved before it is overwritten so TearDown can restore it for
		// later tests. It is set before the service object is constructed.
		m_bSaved = base::blGlobal.bIsServer;
		base::blGlobal.bIsServer = server;
		if (server)
			service = new CFrameworkServer();
		else
			service = new NetClient();
		// Registration comes before Start(), as the class comment requires. Load then runs a
		// module whose only line imports Net, and a null script ends the test at once.
		service->RegisterConsoleCommands();
		Start();
		m_pMain = Load("NetTest.py", "import Net\n");
		ASSERT_NE(m_pMain, nullptr);
	}
	void TearDown() override
	{
		// service stays null when a test fails before StartWith creates it. Stop comes before
		// Release, and the environment is reset only after the service is gone.
		if (service) {
			service->Stop();
			service->Release();
		}
		m_pEnv.reset();
		base::blGlobal.bIsServer = m_bSaved;
		// The LAN flag is cleared because the client table toggles it through Net.SetLanGame.
		base::blGlobal.bIsLanGame = false;
		CScriptTest::TearDown();
	}
	std::string Eval(const char* expression) { return CScriptTest::Eval(m_pMain, expression); }

	// This holds either the server or the client. ServerTableAndConstants casts it back to
	// CFrameworkServer to read the web server.
	INetworkService* service = nullptr;
	CScript* m_pMain = nullptr;
	std::unique_ptr<nettest::CNetEnvironment> m_pEnv;
	bool m_bSaved = false;
};

TEST_F(NetModule, ServerTableAndConstants)
{
	StartWith(true);
	const std::pair<const char*, const char*> rows[] = {
	    {"Net.noClient", "-1"},
	    {"Net.localClient", "0"},
	    {"Net.netflagUpdatesOnly", "32"},
	    {"Net.netstateLocalConnection", "3"},
	    {"Net.votestateAborted", "3"},
	    {"Net.ERROR_CRITICAL", "5"},
	    {"Net.drUnknown", "11"},
	    {"Net.buildinfoClientServer", "3"},
	    {"Net.netprioLow", "1"},
	    {"Net.GetPackageName()", "'korvath'"},
	    {"Net.PlayerProperty(5)", "0"},
	    {"Net.PlayerProperty(-1)", "0"},
	    {"Net.GetBannedPlayers()", "[]"},
	    {"Net.UnbanPlayer('nobody')", "0"},
	    {"Net.IsClientScheduledForKick(7)", "0"},
	    {"Net.GetTeamKills(7)", "0"},
	    {"Net.PortalStartMap(0)", "None"},  // a LAN-only server: nothing
	    {"Net.AddNetProperty(1, 0)", "None"},
	    {"Net.StartWebserver()", "None"},  // WWWPort 0: no web server
	    {"Net.ProtoVersion() > 0", "True"},
	    {"Net.PlayersFolder() == Net.PlayersFolder()", "True"},
	    {"hasattr(Net, 'Connect')", "False"},
	};
	for (const auto& [expression, value] : rows)
		EXPECT_EQ(Eval(expression), value) << expression;
	// Net.StartWebserver returned None above, and no web server object exists afterwards.
	EXPECT_EQ(static_cast<CFrameworkServer*>(service)->GetWebserver(), nullptr);
	// Wrong arguments raise the parser's error.
	for (const char* bad : {"Net.PlayerProperty('x')", "Net.GetPackageName(1)", "Net.PortalUpdateStatus(1)",
	                        "Net.SetAOICenter(1, 2)", "Net.UnbanPlayer()"})
		EXPECT_NE(Eval(bad).find("TypeError"), std::string::npos) << bad;
}

TEST_F(NetModule, ClientTable)
{
	StartWith(false);
	const std::pair<const char*, const char*> rows[] = {
	    {"Net.SetLanGame(5)", "1"},
	    {"Net.IsLanGame()", "1"},
	    {"Net.SetLanGame(0)", "0"},
	    {"Net.IsOnline()", "0"},
	    {"Net.AddNetProperty(1, 2, 3, 4, 5)", "None"},
	    {"Net.SetAOICenter(1, 1.0, 2.0, 3.0)", "None"},
	    {"Net.StartWebserver()", "None"},
	    {"Net.GetStats()", "(0, 0, 6000)"},
	    {"Net.GetRates()", "{'netrateModem': 4200, 'netrateISDN': 4500, 'netrateDSL': 10000, 'netrateLAN': 25000}"},
	    {"Net.GetBuildInfo()", "3"},
	    {"Net.AllowSinglePlayer()", "1"},
	    {"Net.GetBuildVersion()", "1"},
	    {"Net.GetWelcomeText()", "''"},
	    {"Net.LocalHumanPlayer()", "0"},
	    {"Net.noClient", "-1"},
	    {"hasattr(Net, 'StartServer')", "False"},
	};
	for (const auto& [expression, value] : rows)
		EXPECT_EQ(Eval(expression), value) << expression;
	// Connect is absent from the server's table but present on the client, where a call with no
	// arguments is a TypeError. GetStats accepts no argument.
	EXPECT_NE(Eval("Net.Connect()").find("TypeError"), std::string::npos);
	EXPECT_NE(Eval("Net.GetStats(1)").find("TypeError"), std::string::npos);
}

}  // namespace
