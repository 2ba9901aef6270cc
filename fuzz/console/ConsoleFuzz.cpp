// Hands each input to the game console as lines: the first byte picks the
// entry (ProcessInput in chat mode 0, 1 or 2, or ExecCommand), the lines are
// separated by NUL bytes, and a fake clock moves between them. Nothing may
// crash, and the rcon password appears in no log line, console line, view
// text or chat message.
#include "base/Environment.h"
#include "base/FrameworkConfig.h"
#include "base/InstanceMill.h"
#include "engine/Global.h"
#include "engine/gdb/GameRecords.h"
#include "net/service/Chat.h"
#include "script/Console.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kPassword = "Zq7#pwK9";
constexpr size_t kMaxLines = 64;

double g_NowMs = 15000.0;
double Now() { return g_NowMs; }

class CChat : public CChatBase
{
public:
	void SendPrivate(const base::CString& text, gdb::PropertyId) override { Check(text.c_str()); }
	void SendTeam(const base::CString& text) override { Check(text.c_str()); }
	void SendGlobal(const base::CString& text, int) override { Check(text.c_str()); }
	static void Check(const char* text)
	{
		if (strstr(text, kPassword))
			__builtin_trap();
	}
};

class CView : public IConsoleView
{
public:
	bool IsShown() const override { return true; }
	void SetFont(uint32_t) override {}
	void SetText(const char* text) override { CChat::Check(text); }
};

base::CFrameworkConfig* g_pConfig = nullptr;
gdb::T_CONFIG g_Record;
CGameConsole* g_pConsole = nullptr;
CView g_View;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
	char home[] = "/tmp/console_fuzz_XXXXXX";
	if (!mkdtemp(home))
		abort();
	setenv("XDG_CONFIG_HOME", home, 1);
	g_pConfig = new base::CFrameworkConfig();
	g_pConfig->lognoconsole = 1;
	g_pConfig->AddLogInfosToCrashLog = 1;
	// Set directly: the log does not know it, so only the console keeps it out.
	g_pConfig->rconpassword = kPassword;
	base::pFrameworkConfig = g_pConfig;
	memset(&g_Record, 0, sizeof g_Record);
	g_Record.bFlipMouseButton = 1;  // the developer commands are registered
	base::blGlobal.pConfig = &g_Record;
	script::SetMonotonicClockForTests(&Now);
	base::InstanceMill.RegisterObject(base::IID_ENVIRONMENT, new CEnvironment());
	base::InstanceMill.RegisterObject(base::IID_CHAT, new CChat());
	g_pConsole = static_cast<CGameConsole*>(static_cast<base::IBCom*>(script::CreateGameConsole()));
	if (!g_pConsole)
		abort();
	base::InstanceMill.RegisterObject(base::IID_GAMECONSOLE, g_pConsole);
	g_pConsole->SetView(&g_View);
	// The cursor belongs to a window this process does not have.
	g_pConsole->SetCommand("mouse2D", nullptr, nullptr);
	return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
	if (size < 1)
		return 0;
	const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
	if (input.find(kPassword) != std::string::npos)
		return 0;  // typed by the player: it may show
	g_pConfig->rconpassword = kPassword;
	g_Record.bFlipMouseButton = 1;
	const int entry = data[0] % 4;
	const uint32_t mark = base::osGlobal.LogCount;

	size_t begin = 0;
	for (size_t n = 0; n < kMaxLines && begin <= input.size(); ++n) {
		size_t end = input.find('\0', begin);
		if (end == std::string::npos)
			end = input.size();
		const std::string line = input.substr(begin, end - begin);
		g_NowMs += static_cast<double>(line.size() % 7) * 300.0;
		if (entry == 3)
			g_pConsole->ExecCommand(line.c_str());
		else
			g_pConsole->ProcessInput(line.c_str(), entry);
		begin = end + 1;
	}

	g_pConsole->RenderView();
	for (const SConsoleLine& line : g_pConsole->GetLines())
		CChat::Check(line.text.c_str());
	const uint32_t written = base::osGlobal.LogCount - mark;
	const uint32_t kept = written < base::kRecentLines ? written : base::kRecentLines;
	for (uint32_t i = base::osGlobal.LogCount - kept; i != base::osGlobal.LogCount; ++i)
		CChat::Check(base::osGlobal.LogLines[i % base::kRecentLines].c_str());
	return 0;
}
