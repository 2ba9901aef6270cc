// The resource phase through a main script: the server calls "OnSynchStep"
// with the client and the step, takes each result as the next step until a
// negative one, and a call that fails or gives no int ends the phase, logged;
// the client then goes on through the clock phase into the game. A step
// that queues reliable commands for the client holds the next step back
// until they have left the queue.
#include "net/service/tests/ServerFixture.h"
#include "script/tests/ScriptTestUtil.h"

#include <string>

namespace {

using rawpeer::Bytes;
using rawpeer::Command;
using rawpeer::CRawPeer;
using servicetest::CLogWatch;

class SynchStep : public servicetest::FrameworkServer
{
protected:
	// The script host comes first, so that the server registers "Net" with
	// it as the engine's start-up does; the interpreter starts after.
	void BeforeServer() override
	{
		IScriptSystem::CreateSingleton();
		rsctest::CTempRoot::WriteAt(Python() / "Bootstrap.py", scripttest::kQuietBootstrap);
	}
	void SetUp() override
	{
		FrameworkServer::SetUp();
		IScriptSystem::m_pSingleton->Init();
	}
	void TearDown() override
	{
		IScriptSystem::m_pSingleton->SetMainScript(nullptr);
		for (CScript* script : m_Mains)
			script->Release();
		IScriptSystem::m_pSingleton->FreeExtensions();
		IScriptSystem::m_pSingleton->Finalize();
		IScriptSystem::DeleteSingleton();
		FrameworkServer::TearDown();
	}
	std::filesystem::path Python() const { return m_Root.root / "Bin" / "python"; }
	// Makes "$0\Bin\python\<file>" the main script.
	CScript* SetMain(const std::string& file, const std::string& source)
	{
		rsctest::CTempRoot::WriteAt(Python() / file, source);
		base::CStdFile* object = new base::CStdFile(base::CreatePathName(("$0\\Bin\\python\\" + file).c_str()).c_str());
		CScript* script = IScriptSystem::m_pSingleton->CreateScript(object);
		object->Release();
		if (script) {
			m_Mains.push_back(script);
			IScriptSystem::m_pSingleton->SetMainScript(script);
		}
		return script;
	}
	static std::string Eval(const CScript* script, const std::string& expression)
	{
		PyObject* dictionary = PyModule_GetDict(PyImport_AddModule(script->GetModuleName()));
		return scripttest::Show(PyRun_String(expression.c_str(), Py_eval_input, dictionary, dictionary));
	}

	rsctest::CTempRoot m_Root;
	std::vector<CScript*> m_Mains;
};

}  // namespace

TEST_F(SynchStep, TheMainScriptLeadsTheResourcePhaseStepByStep)
{
	struct SCase
	{
		const char* what;
		const char* result;  // what OnSynchStep returns
		const char* calls;   // the steps it was called with
		const char* failure; // the warning, "" for none
	} cases[] = {
		{"steps 0, 1, then -1 ends the phase", "{0: 1, 1: -1}[step]", "[0, 1]", ""},
		{"a call that raises ends it", "{0: 1}[step]", "[0, 1]",
		 "OnSynchStep failed at step 1, ending the resource phase"},
		{"a result that is no int ends it", "'next'", "[0]", "OnSynchStep failed at step 0, ending the resource phase"},
	};
	uint16_t port = 5100;
	int n = 0;
	for (const SCase& c : cases) {
		SCOPED_TRACE(c.what);
		CScript* main = SetMain("SynchMain" + std::to_string(n++) + ".py",
		                        std::string("steps = []\n"
		                                    "def OnSynchStep(client, step):\n"
		                                    "    steps.append((client, step))\n"
		                                    "    return ") +
		                            c.result + "\n");
		ASSERT_NE(main, nullptr);
		CRawPeer peer = Peer(port++);
		const int32_t client = Admit(peer, "anna" + std::to_string(n));
		ASSERT_NE(server->FindClient(client), nullptr);
		CLogWatch log;
		peer.Send(Command(12, {0}), true);  // login done
		for (int step = 0; step < 4 && server->FindClient(client)->GetPhase() != synchPhaseClock; ++step)
			Step({&peer});
		ASSERT_EQ(server->FindClient(client)->GetPhase(), synchPhaseClock);
		EXPECT_EQ(Eval(main, "[s for (who, s) in steps]"), c.calls);
		EXPECT_EQ(Eval(main, "all(who == " + std::to_string(client) + " for (who, s) in steps)"), "True");
		for (const char* step : {"step 0", "step 1"})
			EXPECT_EQ(log.Saw("PYTHON: OnSynchStep() for client " + std::to_string(client) + " " + step),
			          std::string(c.calls).find(step + 5) != std::string::npos)
			    << step;
		EXPECT_FALSE(log.Saw("step -1"));
		EXPECT_TRUE(log.Saw("client " + std::to_string(client) + ": synch phase \"resources 2\" complete"));
		if (*c.failure)
			EXPECT_TRUE(log.SawWarning("client " + std::to_string(client) + ": " + c.failure)) << log.All();
		else
			EXPECT_FALSE(log.Saw("OnSynchStep failed"));
		// The server's checkpoint without a phase byte opens the clock phase.
		Step({&peer});
		const Bytes checkpoint{12, 0, 3};
		bool sent = false;
		for (const Bytes& command : peer.Commands(12))
			sent = sent || command == checkpoint;
		EXPECT_TRUE(sent);
		peer.Send(Command(12, {30}), true);
		Step({&peer});
		peer.Send(Command(12, {100}), true);
		Step({&peer});
		EXPECT_EQ(server->FindClient(client)->GetPhase(), synchPhaseInGame);
	}
}

TEST_F(SynchStep, AStepThatQueuesReliableCommandsHoldsTheNextStepBack)
{
	// A rate of 2000 bytes a second: 128 bytes a tick, less than the step's commands.
	m_Env.m_Config.lanrate = 2000;
	constexpr int kQueued = 24;
	CScript* main = SetMain("SynchQueue.py", "import Net\n"
	                                         "steps = []\n"
	                                         "def OnSynchStep(client, step):\n"
	                                         "    steps.append(step)\n"
	                                         "    if step == 0:\n"
	                                         "        for i in range(" + std::to_string(kQueued) + "):\n"
	                                         "            Net.SynchFolderID(Net.PlayersFolder(), client)\n"
	                                         "    return step + 1 if step < 2 else -1\n");
	ASSERT_NE(main, nullptr);
	CRawPeer peer = Peer(5200);
	const int32_t client = Admit(peer, "queued");
	CServerConnection* record = server->FindClient(client);
	ASSERT_NE(record, nullptr);
	peer.Send(Command(12, {0}), true);  // login done
	Step({&peer});
	// Step 0 ran and queued the folder commands, more than one tick's budget.
	ASSERT_EQ(Eval(main, "steps"), "[0]");
	ASSERT_TRUE(record->HasQueuedReliable());
	int waited = 0;
	size_t delivered = 0;
	for (int tick = 0; tick < 40 && record->GetPhase() == synchPhaseResources; ++tick) {
		const bool queued = record->HasQueuedReliable();
		const std::string before = Eval(main, "len(steps)");
		Step({&peer});
		delivered = peer.Commands(CMDID_SYNCH_FOLDER).size();
		if (queued) {
			++waited;
			EXPECT_EQ(Eval(main, "len(steps)"), before) << "a step ran while a command waited, tick " << tick;
		} else if (before == "1") {
			// The first tick that starts with an empty queue runs step 1:
			// by then every queued command has left for the client.
			EXPECT_EQ(Eval(main, "steps"), "[0, 1, 2]");
			EXPECT_EQ(delivered, static_cast<size_t>(kQueued));
		}
	}
	EXPECT_GE(waited, 1);
	EXPECT_EQ(Eval(main, "steps"), "[0, 1, 2]");
	EXPECT_EQ(record->GetPhase(), synchPhaseClock);
	EXPECT_EQ(delivered, static_cast<size_t>(kQueued));
}
