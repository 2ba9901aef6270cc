// The HTTP administration server of a dedicated server: CWebserver, a small
// HTTP/1.0 server on one non-blocking TCP listener, one connection at a
// time, polled once per game-logic step from the network service's command
// loop (no thread of its own). It owns the login (a password from the
// setting "WWWPassword", a random login key carried in every page's path),
// the response bandwidth limit and the pages: the scripted ones
// ("CreateAdminHTML" of the main script) and the built-in ones
// (AdminPages.cpp): status and players, the game database's "\Config"
// folder and its editor, the console, the macro panel, the ban list, script
// calls and files of the resource groups "XMLTemplates" and "Webimages".
//
// Limits: a request line of at most kRequestBytes - 1 bytes, kRequestPolls
// polls to receive it, kConnectionPolls polls in all. A poll does at most one
// accept, one receive or one send, so it never holds up a frame.
//
// Outside input: anyone may connect. Requests are bounded and parsed without
// trusting a byte; every dynamic text of a page is escaped (EscapeHTML);
// resource names pass one sanitiser; the login is refused while the
// password is empty or the built-in one, compared in constant time and
// throttled per source and in all; the key is drawn from the system's
// random source and lapses when idle; the password and the key never reach
// the log. Game thread only.
#pragma once

#include "base/String.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/net/Net.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CGameConsole;
class INetworkService;
namespace base {
class IBComInterface;
}
namespace gdb {
class IMsgSys;
}
namespace rsc {
class ICbsRscSystem;
}

namespace webadmin {

constexpr int kRequestBytes = 2048;        // the request buffer, NUL included
constexpr int kRequestPolls = 160;         // to receive the request line
constexpr int kConnectionPolls = 960;      // for the whole connection
constexpr int kPollsPerSecond = 16;        // the bandwidth limit's unit
constexpr int kConsolePageLines = 24;
constexpr uint64_t kKeyIdleMs = 30ull * 60 * 1000;
constexpr int kLoginFailuresToBlock = 5;
constexpr uint64_t kLoginFailureWindowMs = 60 * 1000;
constexpr uint64_t kFirstBlockMs = 60 * 1000;
constexpr uint64_t kLongestBlockMs = 15 * 60 * 1000;
constexpr int kComparisonsPerSecond = 2;
constexpr size_t kMaxThrottledSources = 256;
constexpr const char* kBuiltInPassword = "mandolinfig";
constexpr const char* kSecretShown = "********";

// --- Text functions of the pages ---

// Copies text up to the first "&" (or its end) into out, "+" as a blank and
// "%" with two hexadecimal digits as that byte; a "%" without two more
// characters is kept; a "%" whose first digit is no digit is dropped, and a
// "%" whose second one is no digit is dropped with the first. The count of
// characters read.
int DecodeURL(const char* text, std::string& out);
// The text for an HTML page: the five markup characters as named entities,
// Ä Ö Ü ß ä ö ü (UTF-8 or a Latin-1 byte) as named entities, every other
// valid UTF-8 sequence as its code point "&#x...;", and every other byte
// below 32 or above 127 as "&#xHH;".
std::string EscapeHTML(const char* text);
std::string EscapeHTML(const std::string& text);
// The path of a request ("GET" and blanks skipped): "/" when there is none
// or it does not start with "/"; an absolute URL ("http://host/...") gives
// its path. It keeps its query.
std::string ExtractPath(const char* request);
// A resource name as the pages may open it: letters, digits, "_", "-", "."
// and inner "/", no "..", no leading separator, not empty.
bool IsSafeResourceName(const std::string& name);
// A script function name: letters, digits and underscores, no leading digit
// or underscore.
bool IsScriptFunctionName(const std::string& name);
// The path as the log shows it: the password of a login, the login key and
// console commands' secrets are masked.
std::string LoggedPath(const std::string& path);

// --- The connection the server talks through ---

// A listener with at most one accepted connection. The real one is TCP
// (CreateTcpTransport); tests and the fuzz target use a fake.
class IWebTransport
{
public:
	virtual ~IWebTransport() = default;
	// 0 or an errno; on failure failed names the call that failed.
	virtual int Listen(uint32_t address, uint16_t port, int backlog, sock::EListenStep& failed) = 0;
	// 0 accepted (address set), EAGAIN when none waits, else an errno.
	virtual int Accept(uint32_t& address) = 0;
	// As sock::CTcpSocket: a count, 0 at the peer's end, a negative errno.
	virtual int Receive(void* buffer, int size) = 0;
	virtual int Send(const void* data, int size) = 0;
	virtual void CloseConnection() = 0;
	// The port listened on (0 when unknown).
	virtual uint16_t GetLocalPort() const { return 0; }
};
std::unique_ptr<IWebTransport> CreateTcpTransport();

// Milliseconds of a steady clock.
using TClock = uint64_t (*)();

// --- The server ---

// One macro of the macro file.
struct SMacro
{
	bool playerMacro = false;
	std::string name, description, command;
	std::string labels[3];
	int group = -1;
};

class CWebserver
{
public:
	// service: the network service (players, portal status, client ids);
	// bans: the server's ban list, oldest first (null: none). transport and
	// clock default to TCP and the steady clock. A server that cannot open
	// its port, or whose password is empty or the built-in one, never
	// accepts (an ERROR line says why). Once it listens, an INFO line names
	// its address and port.
	CWebserver(INetworkService* service, const std::vector<std::string>* bans, uint16_t port,
	           std::unique_ptr<IWebTransport> transport = nullptr, TClock clock = nullptr);
	~CWebserver();
	CWebserver(const CWebserver&) = delete;
	CWebserver& operator=(const CWebserver&) = delete;

	// One step of the connection.
	void Poll();
	bool IsEnabled() const { return m_bEnabled; }
	// Why the server must not run without it: the exit status
	// (kExitPortNotOpened, kExitBadNetworkSetting) and the ERROR line; 0 and
	// "" when it listens or was refused only for its password.
	int GetStartFailure() const { return m_iStartFailure; }
	const std::string& GetStartFailureText() const { return m_StartFailure; }
	bool HasConnection() const { return m_bConnected; }
	uint16_t GetPort() const { return m_pTransport ? m_pTransport->GetLocalPort() : 0; }

	// Builds the body for a path (what Poll does once the request is in); the
	// source address is that of the throttle.
	void BuildPage(const std::string& path, uint32_t source);
	const std::string& GetResponse() const { return m_Response; }
	// The built-in pages for the path after the login key; whether one took it.
	bool DispatchRequest(const std::string& path);
	// The macro file's text (the resource "webmacros").
	void LoadMacros(const char* xml, size_t size);
	const std::vector<SMacro>& GetMacros() const { return m_Macros; }
	std::string GetKeyPrefix() const;

private:
	struct SThrottle
	{
		int failures = 0;
		uint64_t windowStart = 0;
		uint64_t blockedUntil = 0;
		uint64_t blockMs = 0;
		bool warned = false;
	};

	void CloseConnection();
	void Answer(const char* status);
	void StartResponse(const char* contentType);
	void DrawKey();
	void FailStart(int status, const char* text);
	// The throttle: whether the source's logins are refused unchecked, and
	// whether one more password comparison fits this second.
	bool IsBlocked(uint32_t source, uint64_t now);
	bool TakeComparison(uint64_t now);
	void LoginFailed(uint32_t source, uint64_t now);
	bool PasswordMatches(const char* given) const;

	// Pages (AdminPages.cpp).
	void WritePageHead(const char* extra = nullptr);
	void WritePageFoot();
	void WriteMenuBar();
	void WriteLoginPage(const char* note);
	void WriteStatusPage();
	void WritePlayersTable();
	void ConsolePage(const std::string& rest);
	void RunConsoleCommand(const std::string& command);
	void MacroPage(bool player, int32_t client);
	bool RunMacro(const std::string& rest);
	void BanPage();
	bool FolderPage(const std::string& rest);
	bool PropertyPage(const std::string& rest);
	bool PropertyEditor(const std::string& rest);
	void SaveProperty(const std::string& rest);
	bool ScriptCall(const std::string& rest);
	void FilePage(const std::string& name);
	void AppendResource(const std::string& name);
	// Appends the whole file of a resource group; whether anything came.
	bool AppendFileOf(const char* group, const std::string& name);
	void AppendNotFound(const std::string& name);
	// "/images/": an image file of "Webimages" only, or a 404.
	void ImageResponse(const std::string& name);
	bool ScriptedPage(const std::string& rest, const std::string& base);
	bool IsEditable(gdb::PropertyId id, const std::string& member) const;
	bool IsSecret(gdb::PropertyId id, const std::string& member) const;
	bool InConfigFolder(gdb::FolderId folder) const;
	gdb::FolderId ConfigFolder() const;
	const char* ServerName() const;
	void Append(const char* format, ...) __attribute__((format(printf, 2, 3)));

	INetworkService* m_pService;
	const std::vector<std::string>* m_pBans;
	std::unique_ptr<IWebTransport> m_pTransport;
	TClock m_Clock;
	CGameConsole* m_pConsole = nullptr;
	base::IBComInterface* m_pConsoleRef = nullptr;
	gdb::IMsgSys* m_pMsgSys = nullptr;
	base::IBComInterface* m_pMsgSysRef = nullptr;
	rsc::ICbsRscSystem* m_pRsc = nullptr;
	base::IBComInterface* m_pRscRef = nullptr;
	base::IBComInterface* m_pGameLogic = nullptr;

	bool m_bEnabled = false;
	int m_iStartFailure = 0;
	std::string m_StartFailure;
	bool m_bNetwork = false;
	bool m_bConnected = false;
	uint32_t m_uPeer = 0;
	char m_Request[kRequestBytes] = {};
	int m_iReceived = 0;
	std::string m_Response;  // header and body
	size_t m_uSent = 0;
	bool m_bResponseReady = false;
	int m_iPolls = 0;
	int m_iBytesPerPoll = 0;
	std::string m_Path;

	uint32_t m_uKey = 0;
	uint64_t m_uKeyUsed = 0;
	bool m_bOldInterface = false;
	std::string m_BaseURL;
	int32_t m_iSelectedPlayer = -1;
	std::string m_MacroParameters[4];
	std::vector<SMacro> m_Macros;
	std::vector<std::string> m_Groups;
	int m_iCurrentGroup = 0;
	gdb::PropertyId m_EditProperty = 0;
	std::string m_EditMember;
	uint32_t m_uSequence = 0;
	bool m_bSequenceValid = false;

	std::map<uint32_t, SThrottle> m_Throttle;
	uint64_t m_uComparisonSecond = 0;
	int m_iComparisons = 0;
};

}  // namespace webadmin
