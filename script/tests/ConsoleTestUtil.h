// Helpers of the console tests: the script test fixture with a game console
// registered as id 11, its environment, a recording chat object, a recording
// view, a fake clock, a T_CONFIG record and a registry of its own, and the
// log lines written since a mark.
#pragma once

#include "base/Environment.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/Chat.h"
#include "script/Console.h"
#include "script/tests/ScriptTestUtil.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace consoletest {

namespace fs = std::filesystem;

// The clock of the chat guard and the timer, in milliseconds.
inline double g_NowMs = 0.0;
inline double FakeNow() { return g_NowMs; }

struct SChatSend
{
	std::string kind;  // "global", "team" or "private"
	std::string text;
	gdb::PropertyId player;
	bool operator==(const SChatSend& o) const { return kind == o.kind && text == o.text && player == o.player; }
};

class CRecordingChat : public CChatBase
{
public:
	void SendPrivate(const base::CString& text, gdb::PropertyId player) override
	{
		sends.push_back({"private", text.c_str(), player});
	}
	void SendTeam(const base::CString& text) override { sends.push_back({"team", text.c_str(), 0}); }
	void SendGlobal(const base::CString& text, int) override { sends.push_back({"global", text.c_str(), 0}); }

	std::vector<SChatSend> sends;
};

class CRecordingView : public IConsoleView
{
public:
	bool IsShown() const override { return shown; }
	void SetFont(uint32_t code) override { font = code; }
	void SetText(const char* value) override
	{
		text = value;
		++updates;
	}

	bool shown = true;
	uint32_t font = 0;
	std::string text;
	int updates = 0;
};

class CConsoleTest : public scripttest::CScriptTest
{
protected:
	void SetUp() override
	{
		scripttest::CScriptTest::SetUp();
		const char* xdg = getenv("XDG_CONFIG_HOME");
		m_bHadXdg = xdg != nullptr;
		if (xdg)
			m_SavedXdg = xdg;
		m_ConfigHome = m_Root.root.parent_path() / "config";
		fs::create_directories(m_ConfigHome);
		setenv("XDG_CONFIG_HOME", m_ConfigHome.c_str(), 1);

		memset(&m_Record, 0, sizeof m_Record);
		m_pSavedRecord = base::blGlobal.pConfig;
		base::blGlobal.pConfig = &m_Record;
		m_bSavedServer = base::blGlobal.bIsServer;
		base::blGlobal.bIsServer = false;
		// Set directly, not read from a file: the log does not know them, so
		// the console's own masking is what keeps them out.
		m_Config.rconpassword = "Sekr3tPw";
		m_Config.ConsoleDeveloperSwitch = "Open_Sesame_7";

		g_NowMs = 15000.0;
		script::SetMonotonicClockForTests(&FakeNow);
		m_pEnvironment = new CEnvironment();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, m_pEnvironment);
		m_pChat = new CRecordingChat();
		base::InstanceMill.RegisterObject(base::IID_CHAT, m_pChat);
		m_pConsole = NewConsole();
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, m_pConsole);
		m_pConsole->SetView(&m_View);
	}
	void TearDown() override
	{
		base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, nullptr);
		m_pConsole->Release();
		base::InstanceMill.RegisterObject(base::IID_CHAT, nullptr);
		m_pChat->Release();
		base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, nullptr);
		m_pEnvironment->Release();
		script::SetMonotonicClockForTests(nullptr);
		base::blGlobal.pConfig = m_pSavedRecord;
		base::blGlobal.bIsServer = m_bSavedServer;
		if (m_bHadXdg)
			setenv("XDG_CONFIG_HOME", m_SavedXdg.c_str(), 1);
		else
			unsetenv("XDG_CONFIG_HOME");
		scripttest::CScriptTest::TearDown();
	}

	static CGameConsole* NewConsole()
	{
		return static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
	}

	// The stripped copies of the console's lines, each ended by "\n".
	std::string Lines() const
	{
		std::string all;
		for (const SConsoleLine& line : m_pConsole->GetLines())
			all += std::string(line.stripped.c_str()) + "\n";
		return all;
	}
	uint32_t LogMark() const { return base::osGlobal.LogCount; }
	static std::string LogSince(uint32_t mark)
	{
		std::string all;
		for (uint32_t i = mark; i != base::osGlobal.LogCount; ++i)
			all += base::osGlobal.LogLines[i % base::kRecentLines].c_str();
		return all;
	}
	// Everything the console put out: the log since the mark, the lines as
	// kept, the view and the chat.
	std::string AllOutput(uint32_t mark)
	{
		std::string all = LogSince(mark);
		for (const SConsoleLine& line : m_pConsole->GetLines())
			all += std::string(line.text.c_str()) + "\n";
		m_pConsole->RenderView();
		all += m_View.text;
		for (const SChatSend& send : m_pChat->sends)
			all += send.text + "\n";
		return all;
	}

	fs::path m_ConfigHome;
	gdb::T_CONFIG m_Record;
	CEnvironment* m_pEnvironment = nullptr;
	CRecordingChat* m_pChat = nullptr;
	CGameConsole* m_pConsole = nullptr;
	CRecordingView m_View;

private:
	void* m_pSavedRecord = nullptr;
	bool m_bSavedServer = false;
	bool m_bHadXdg = false;
	std::string m_SavedXdg;
};

}  // namespace consoletest
