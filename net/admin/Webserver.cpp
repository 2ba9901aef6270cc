// The administration server's connection, login and text functions.
#include "net/admin/Webserver.h"

#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "base/InstanceMill.h"
#include "base/Logging.h"
#include "base/XMLParser.h"
#include "engine/App.h"
#include "engine/ExitStatus.h"
#include "engine/gdb/MsgSys.h"
#include "engine/rsc/RscSystem.h"
#include "net/service/NetworkService.h"
#include "net/transport/Command.h"
#include "platform/net/Net.h"
#include "platform/os/HexDigit.h"
#include "platform/os/Os.h"
#include "script/Console.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <sys/random.h>

namespace webadmin {

namespace {

constexpr const char* kLoginPrefix = "/login?code=";
constexpr const char* kBlockedNote = "Too many failed logins: please wait and try again.";
constexpr const char* kHeaderText =
    "HTTP/1.0 200 OK\nCache-Control: no-cache\nPragma: no-cache\nExpires: now\nContent-Type: text/html\n\n";
// The image header ends with the image's content type and a blank line.
constexpr const char* kHeaderImage =
    "HTTP/1.0 200 OK\nCache-Control: no-cache\nPragma: no-cache\nExpires: now\nContent-Type: ";
constexpr const char* kHeaderNotFound =
    "HTTP/1.0 404 Not Found\nCache-Control: no-cache\nPragma: no-cache\nExpires: now\nContent-Type: text/html\n\n";

// The file types "/images/" serves without a login, by extension.
struct SImageType
{
	const char* extension;
	const char* contentType;
};
constexpr SImageType kImageTypes[] = {
    {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".png", "image/png"},
    {".gif", "image/gif"},  {".bmp", "image/bmp"},   {".ico", "image/x-icon"},
};

// The content type of an image name; null for any other file.
const char* ImageContentType(const std::string& name)
{
	// Takes the extension from the last dot, so "a.tar.png" gives "image/png" and a name with no
	// dot gives null; the match ignores case, so ".PNG" is served as well.
	const size_t dot = name.rfind('.');
	if (dot == std::string::npos)
		return nullptr;
	for (const SImageType& type : kImageTypes)
		if (os::StrICmp(name.c_str() + dot, type.extension) == 0)
			return type.contentType;
	return nullptr;
}

// The default clock of the server: whole milliseconds of the steady clock, which does not jump
// when the wall clock is set.
uint64_t SteadyMs()
{
	return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
	                                 std::chrono::steady_clock::now().time_since_epoch())
	                                 .count());
}

// False when text is shorter than prefix, since the compared part then differs in length.
bool PathStartsWith(const std::string& text, const char* prefix)
{
	return text.compare(0, strlen(prefix), prefix) == 0;
}

// 32 random bits from the system's source; the clock mixed with a counter
// only when it fails (it does not on Linux).
uint32_t RandomWord()
{
	uint32_t value = 0;
	// Only a read that fills all four bytes counts; a short read or an error takes the fallback
	// below.
	if (getrandom(&value, sizeof value, 0) == static_cast<ssize_t>(sizeof value))
		return value;
	static uint32_t counter = 0;
	return static_cast<uint32_t>(SteadyMs() * 2654435761u) ^ ++counter;
}

// The length of the valid UTF-8 sequence at p (at most n bytes) and its code
// point; 0 when it is none.
int Utf8Sequence(const unsigned char* p, size_t n, uint32_t& code)
{
	// The lead byte fixes the length; 0xC2 as the lowest two-byte lead already rules out overlong
	// two-byte forms, so only three- and four-byte forms need the range check further down.
	// Example: C3 A4 gives length 2, code (0x03 << 6) | 0x24 = 0xE4.
	int length;
	if (p[0] >= 0xC2 && p[0] <= 0xDF) {
		length = 2;
		code = p[0] & 0x1F;
	} else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
		length = 3;
		code = p[0] & 0x0F;
	} else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
		length = 4;
		code = p[0] & 0x07;
	} else {
		return 0;
	}
	// A sequence cut off by the end of the text is refused, and EscapeHTML then escapes its lead
	// byte alone.
	if (n < static_cast<size_t>(length))
		return 0;
	for (int i = 1; i < length; ++i) {
		if ((p[i] & 0xC0) != 0x80)
			return 0;
		code = (code << 6) | (p[i] & 0x3F);
	}
	// Overlong forms, surrogates and values past U+10FFFF are no valid UTF-8.
	if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
	    (code >= 0xD800 && code <= 0xDFFF))
		return 0;
	return length;
}

// Null for every other code point, so EscapeHTML falls back to a numeric entity.
const char* NamedEntity(uint32_t code)
{
	switch (code) {
	case 0xC4: return "&Auml;";
	case 0xD6: return "&Ouml;";
	case 0xDC: return "&Uuml;";
	case 0xDF: return "&szlig;";
	case 0xE4: return "&auml;";
	case 0xF6: return "&ouml;";
	case 0xFC: return "&uuml;";
	default: return nullptr;
	}
}

// The TCP transport behind IWebTransport: one listening socket and one accepted connection, reused
// for each connection in turn.
class CTcpTransport : public IWebTransport
{
public:
	int Listen(uint32_t address, uint16_t port, int backlog, sock::EListenStep& failed) override
	{
		return m_Listener.Listen(address, port, backlog, &failed);
	}
	int Accept(uint32_t& address) override
	{
		uint16_t port = 0;
		// The peer's port is dropped; the server keeps only the address, which the throttle uses.
		return m_Listener.Accept(m_Connection, address, port);
	}
	int Receive(void* buffer, int size) override { return m_Connection.Receive(buffer, size); }
	int Send(const void* data, int size) override { return m_Connection.Send(data, size); }
	void CloseConnection() override { m_Connection.Close(); }
	uint16_t GetLocalPort() const override
	{
		uint32_t address = 0;
		uint16_t port = 0;
		// A failed name query gives 0, and the constructor then logs the configured port.
		return m_Listener.GetLocalName(address, port) == 0 ? port : 0;
	}

private:
	sock::CTcpSocket m_Listener;
	sock::CTcpSocket m_Connection;
};

}  // namespace

// The constructor uses this when it is given no transport.
std::unique_ptr<IWebTransport> CreateTcpTransport()
{
	return std::make_unique<CTcpTransport>();
}

// --- Text functions ---

int DecodeURL(const char* text, std::string& out)
{
	// Example: "a%2Bb&c" gives "a+b" and returns 5. The caller can step past the "&" with the
	// returned count to reach the next parameter.
	out.clear();
	const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
	const unsigned char* start = p;
	while (*p && *p != '&') {
		if (*p == '+') {
			out += ' ';
			++p;
		} else if (*p == '%') {
			// A "%" at the very end, or followed by one character only, is copied as it is.
			if (!p[1] || !p[2]) {
				out += static_cast<char>(*p++);
				continue;
			}
			const int high = os::HexDigit(p[1]);
			const int low = os::HexDigit(p[2]);
			if (high < 0) {
				++p;  // the "%" goes; the character is read as any other
			} else if (low < 0) {
				p += 2;  // the "%" and the first digit go
			} else {
				out += static_cast<char>(high * 16 + low);
				p += 3;
			}
		} else {
			out += static_cast<char>(*p++);
		}
	}
	// The count excludes the "&" that stopped the loop; a null text counts as empty and returns 0.
	return static_cast<int>(p - start);
}

std::string EscapeHTML(const char* text)
{
	std::string out;
	const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
	// The length is counted once, so a multi-byte sequence is never read past the terminating NUL.
	size_t n = strlen(reinterpret_cast<const char*>(p));
	while (n) {
		const unsigned char c = *p;
		// Markup characters are tested first, before the printable range passes bytes through
		// unchanged.
		if (const char* named = base::CStdXMLParser::MarkupEntity(static_cast<char>(c))) {
			out += named;
			++p, --n;
			continue;
		}
		if (c >= 32 && c <= 127) {
			out += static_cast<char>(c);
			++p, --n;
			continue;
		}
		uint32_t code = 0;
		// Bytes below 0x80 that get this far are control characters; they and any byte that starts
		// no valid UTF-8 sequence are taken as a single Latin-1 code point, so a lone 0xE4 still
		// becomes "&auml;".
		int length = c >= 0x80 ? Utf8Sequence(p, n, code) : 0;
		if (!length) {
			code = c;
			length = 1;
		}
		char entity[16];
		// Single bytes use two hex digits, so 0x0A gives "&#x0A;"; a decoded sequence uses as many
		// digits as its code point needs, e.g. U+20AC gives "&#x20AC;".
		if (const char* latin = NamedEntity(code))
			out += latin;
		else if (length == 1)
			snprintf(entity, sizeof entity, "&#x%02X;", code), out += entity;
		else
			snprintf(entity, sizeof entity, "&#x%X;", code), out += entity;
		p += length;
		n -= static_cast<size_t>(length);
	}
	return out;
}

std::string EscapeHTML(const std::string& text)
{
	return EscapeHTML(text.c_str());
}

std::string ExtractPath(const char* request)
{
	const char* p = request ? request : "";
	for (int i = 0; i < 3 && *p; ++i)
		++p;
	while (*p == ' ' || *p == '\t')
		++p;
	auto endOfLine = [](char c) { return c == '\0' || c == '\r' || c == '\n'; };
	if (endOfLine(*p))
		return "/";
	if (strncmp(p, "http://", 7) == 0) {
		p += 7;
		while (!endOfLine(*p) && *p != '/' && *p != ' ')
			++p;
		if (*p != '/')
			return "/";
	}
	if (*p != '/')
		return "/";
	const char* end = p;
	while (!endOfLine(*end) && *end != ' ' && *end != '\t')
		++end;
	return std::string(p, end);
}

bool IsSafeResourceName(const std::string& name)
{
	// Ruling out "..", "//" and a separator at either end keeps every name inside its resource
	// group: "a/b.png" passes, "../x", "a//b" and "a/" do not.
	if (name.empty() || name[0] == '/' || name.back() == '/' || name.find("..") != std::string::npos ||
	    name.find("//") != std::string::npos)
		return false;
	for (unsigned char c : name)
		if (!isalnum(c) && c != '_' && c != '-' && c != '.' && c != '/')
			return false;
	return true;
}

bool IsScriptFunctionName(const std::string& name)
{
	// The first character must be a letter, which also rules out a leading digit or underscore.
	if (name.empty() || !isalpha(static_cast<unsigned char>(name[0])))
		return false;
	for (unsigned char c : name)
		if (!isalnum(c) && c != '_')
			return false;
	return true;
}

std::string LoggedPath(const std::string& path)
{
	// For a login only the prefix is logged; everything after it, the password included, is
	// dropped.
	if (PathStartsWith(path, kLoginPrefix))
		return kLoginPrefix;
	std::string shown = path;
	if (PathStartsWith(shown, "/key") && shown.size() >= 12)
		shown.replace(4, 8, kSecretShown);
	// Commands and saved values in the query may carry a secret: the log's
	// secret mask sees them decoded.
	const size_t query = shown.find('?');
	if (query != std::string::npos) {
		std::string decoded;
		DecodeURL(shown.c_str() + query + 1, decoded);
		std::string masked = shown.substr(0, query + 1) + decoded;
		// MaskSecrets works on a writable NUL-terminated buffer, hence the copy. Only the query is
		// decoded; the part before "?" is kept as it came.
		std::vector<char> line(masked.begin(), masked.end());
		line.push_back('\0');
		logging.MaskSecrets(line.data(), line.size());
		shown = line.data();
	}
	return shown;
}

// --- The server ---

CWebserver::CWebserver(INetworkService* service, const std::vector<std::string>* bans, uint16_t port,
                       std::unique_ptr<IWebTransport> transport, TClock clock)
	: m_pService(service), m_pBans(bans), m_pTransport(std::move(transport)), m_Clock(clock ? clock : SteadyMs)
{
	// Remembered so that the destructor calls ExitNetwork only after a successful InitNetwork.
	m_bNetwork = sock::InitNetwork();
	m_Groups.push_back("Default group");
	// A key exists from the start, so that no path matches before a login draws a fresh one.
	DrawKey();

	const base::CFrameworkConfig* config = base::pFrameworkConfig;
	const int bytesPerSecond = config ? config->WWWBytesPerSecond : 1024;
	// The limit is spread over kPollsPerSecond polls: 1024 bytes a second gives 64 bytes a poll.
	m_iBytesPerPoll = bytesPerSecond > 0 ? bytesPerSecond / kPollsPerSecond : 0;
	const char* password = config ? config->WWWPassword : "";
	// A refused password returns before FailStart, so the server stays disabled but
	// GetStartFailure stays 0.
	if (!password[0] || strcmp(password, kBuiltInPassword) == 0) {
		logging.Log(base::LOG_ERROR, "webserver: not started: set WWWPassword to a password of your own (it is %s)",
		            password[0] ? "the built-in one" : "empty");
		return;
	}
	// With no configuration the server listens on the loopback address; an empty WWWBindAddress
	// means every address, and any other text must parse as IPv4.
	uint32_t address = sock::kLoopbackAddress;
	const char* bind = config ? config->WWWBindAddress.c_str() : "127.0.0.1";
	if (bind[0] && !sock::ParseIPv4(bind, address)) {
		FailStart(kExitBadNetworkSetting, "webserver: not started: the setting 'WWWBindAddress' is no IPv4 address");
		return;
	}
	if (!bind[0])
		address = sock::kAnyAddress;
	if (!m_pTransport)
		m_pTransport = CreateTcpTransport();
	// Set before listening and cleared again if Listen fails, so it is true only for a server that
	// listens.
	m_bEnabled = true;
	sock::EListenStep step = sock::LISTEN_STEP_SOCKET;
	if (const int error = m_pTransport->Listen(address, port, 2, step)) {
		// Each call keeps its own check message; the ERROR line names the
		// port, the address and the system's reason.
		const char* call = "socket";
		if (step == sock::LISTEN_STEP_SOCKET) {
			base::BrellAssert(1, "CWebserver:Could not create socket");
		} else if (step == sock::LISTEN_STEP_BIND) {
			call = "bind";
			base::BrellAssert(1, "CWebserver: Could not bind Socket to Port:%d", port);
		} else {
			call = "listen";
			base::BrellAssert(1, "CWebserver: Error Listen()");
		}
		char text[kExitReasonChars + 1];
		snprintf(text, sizeof text, "webserver: cannot open the administration port TCP %s:%u: %s() failed: %s",
		         FormatIPAddress(address, 0), port, call, strerror(error));
		FailStart(kExitPortNotOpened, text);
		m_bEnabled = false;
		return;
	}
	const uint16_t listening = m_pTransport->GetLocalPort();
	logging.Log(base::LOG_INFO, "webserver: listening on TCP %s:%u", FormatIPAddress(address, 0),
	            listening ? listening : port);

	// Each lookup also stores a reference that the destructor releases; a missing interface leaves
	// both pointers null.
	m_pConsole = base::QueryRegistered<CGameConsole>(base::IID_GAMECONSOLE, "CWebserver", &m_pConsoleRef);
	m_pMsgSys = base::QueryRegistered<gdb::IMsgSys>(base::IID_MSGSYS, "CWebserver", &m_pMsgSysRef);
	m_pRsc = base::QueryRegistered<rsc::ICbsRscSystem>(base::IID_RSCSYSTEM, "CWebserver", &m_pRscRef);
	if (base::InstanceMill.BComInterfaceExists(base::IID_GAMELOGICPARSER)) {
		void* object = nullptr;
		base::InstanceMill.BComQueryInterface(base::IID_GAMELOGICPARSER, &object, "CWebserver");
		m_pGameLogic = static_cast<base::IBComInterface*>(object);
	}
	if (m_pRsc) {
		// LoadMacros is called whenever the file exists, even when nothing could be read from it.
		if (base::IFile* file = m_pRsc->GetFile("XMLTemplates", "webmacros", nullptr)) {
			std::string text;
			if (base::IFileAccessor* accessor = file->GetFileAccessor()) {
				const int size = file->GetSize();
				text.resize(static_cast<size_t>(size > 0 ? size : 0));
				if (size > 0 && accessor->Open(base::FILEMODE_READ | base::FILEMODE_BINARY)) {
					const int read = accessor->Read(text.data(), size);
					text.resize(static_cast<size_t>(read > 0 ? read : 0));
					accessor->Close();
				}
				accessor->Release();
			}
			LoadMacros(text.data(), text.size());
		}
	}
}

CWebserver::~CWebserver()
{
	// The connection is closed before the transport is released, since closing goes through the
	// transport.
	CloseConnection();
	for (base::IBComInterface* reference : {m_pConsoleRef, m_pMsgSysRef, m_pRscRef, m_pGameLogic})
		if (reference)
			reference->Release();
	m_pTransport.reset();
	if (m_bNetwork)
		sock::ExitNetwork();
}

// The text is kept as well as logged, for GetStartFailureText.
void CWebserver::FailStart(int status, const char* text)
{
	logging.Log(base::LOG_ERROR, "%s", text);
	m_iStartFailure = status;
	m_StartFailure = text;
}

void CWebserver::DrawKey()
{
	// A new key makes every page path built on the old one a wrong key; the idle timer restarts
	// with it.
	m_uKey = RandomWord();
	m_uKeyUsed = m_Clock();
}

std::string CWebserver::GetKeyPrefix() const
{
	char prefix[16];
	// Always "/key" and eight lowercase hex digits, zero-padded: key 0x1a2b gives "/key00001a2b".
	// These twelve characters are what LoggedPath masks.
	snprintf(prefix, sizeof prefix, "/key%.8x", m_uKey);
	return prefix;
}

void CWebserver::CloseConnection()
{
	// The transport is told only about an open connection; the per-connection state is reset
	// either way, so calling this twice is harmless.
	if (m_bConnected)
		m_pTransport->CloseConnection();
	m_bConnected = false;
	m_bResponseReady = false;
	m_iReceived = 0;
	m_Response.clear();
	m_uSent = 0;
}

void CWebserver::Answer(const char* status)
{
	// One send whose result is ignored, then the connection closes; used for errors answered
	// before any page is built.
	m_pTransport->Send(status, static_cast<int>(strlen(status)));
	CloseConnection();
}

void CWebserver::Poll()
{
	if (!m_bEnabled)
		return;
	if (!m_bConnected) {
		uint32_t address = 0;
		// Any result other than 0, including EAGAIN when no one waits, ends the poll with nothing
		// to do.
		if (m_pTransport->Accept(address) != 0)
			return;
		m_bConnected = true;
		m_uPeer = address;
		m_iPolls = 0;
		m_bResponseReady = false;
		m_iReceived = 0;
		m_Request[0] = '\0';
	}
	// Counts every poll of a connection, sending included; at kPollsPerSecond polls a second, 960
	// polls is 60 seconds and the 160 for the request is 10.
	if (++m_iPolls >= kConnectionPolls) {
		logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: socket timeout reached");
		CloseConnection();
		return;
	}
	if (m_bResponseReady) {
		const size_t left = m_Response.size() - m_uSent;
		// At most the bandwidth share of one poll is sent: a 1000-byte response at 64 bytes a poll
		// takes 16 polls.
		const int chunk = static_cast<int>(std::min(left, static_cast<size_t>(m_iBytesPerPoll)));
		if (chunk > 0) {
			const int sent = m_pTransport->Send(m_Response.data() + m_uSent, chunk);
			// A temporary error retries the same bytes on the next poll, since m_uSent is not
			// advanced.
			if (sent == -EAGAIN || sent == -EWOULDBLOCK || sent == -EINTR)
				return;
			if (sent < 0) {
				logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: send error %d, sent %d index %d total %d",
				            -sent, -1, static_cast<int>(m_uSent), static_cast<int>(m_Response.size()));
				CloseConnection();
				return;
			}
			m_uSent += static_cast<size_t>(sent);
		}
		if (m_uSent >= m_Response.size())
			CloseConnection();
		return;
	}
	if (m_iPolls >= kRequestPolls) {
		logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: request timeout reached");
		CloseConnection();
		return;
	}
	// One byte of the buffer is kept back for the NUL written after the data.
	const int received = m_pTransport->Receive(m_Request + m_iReceived, kRequestBytes - 1 - m_iReceived);
	if (received == -EAGAIN || received == -EWOULDBLOCK || received == -EINTR)
		return;
	// 0 means the peer closed before sending a whole line.
	if (received <= 0) {
		if (received < 0)
			logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: error while receiving, %d", -received);
		CloseConnection();
		return;
	}
	m_iReceived += received;
	m_Request[m_iReceived] = '\0';
	// NUL bytes end the text the server reads.
	if (!memchr(m_Request, '\n', static_cast<size_t>(m_iReceived))) {
		// A full buffer without a newline cannot grow any more, so it is answered with 414;
		// otherwise the next poll reads on.
		if (m_iReceived >= kRequestBytes - 1) {
			logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: request too long, 414");
			Answer("HTTP/1.0 414 Request-URI too long\n\n");
		}
		return;
	}
	if (strncmp(m_Request, "GET", 3) != 0) {
		logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: invalid request, 501");
		Answer("HTTP/1.0 501 Not implemented\n\n");
		return;
	}
	// Only the first line is used; the headers after it are never looked at.
	m_Path = ExtractPath(m_Request);
	logging.Log(base::LOG_NET, "Webserver HTTP request: *GET %s*", LoggedPath(m_Path).c_str());
	// The whole page is built at once here; the polls that follow only send it.
	m_bResponseReady = true;
	BuildPage(m_Path, m_uPeer);
	m_uSent = 0;
}

void CWebserver::StartResponse(const char* contentType)
{
	// Replaces any earlier response, so a later call discards what was already written.
	m_Response = contentType;
}

void CWebserver::ImageResponse(const std::string& name)
{
	// Without a key only the image files of "Webimages" are served, never the
	// templates and macros of "XMLTemplates"; anything else is a 404.
	m_iCurrentGroup = 0;
	// A file that is no image, or an image AppendFileOf cannot deliver, falls through to the 404,
	// whose header replaces the image header.
	if (const char* type = ImageContentType(name)) {
		StartResponse(kHeaderImage);
		m_Response += type;
		m_Response += "\n\n";
		if (AppendFileOf("Webimages", name))
			return;
	}
	StartResponse(kHeaderNotFound);
	AppendNotFound(name);
}

bool CWebserver::PasswordMatches(const char* given) const
{
	const char* password = base::pFrameworkConfig ? base::pFrameworkConfig->WWWPassword : "";
	const size_t a = strlen(given), b = strlen(password);
	// Every byte of the longer text is looked at, whatever matches.
	unsigned difference = a != b ? 1u : 0u;
	const size_t n = a > b ? a : b;
	for (size_t i = 0; i < n; ++i) {
		const unsigned char x = i < a ? static_cast<unsigned char>(given[i]) : 0;
		const unsigned char y = i < b ? static_cast<unsigned char>(password[i]) : 0;
		difference |= static_cast<unsigned>(x ^ y);
	}
	// An empty configured password never matches, not even an empty input.
	return difference == 0 && b > 0;
}

bool CWebserver::IsBlocked(uint32_t source, uint64_t now)
{
	auto it = m_Throttle.find(source);
	// A source with no entry, or whose block has ended, is not blocked; the entry itself is kept.
	if (it == m_Throttle.end() || now >= it->second.blockedUntil)
		return false;
	// The warning is logged once per block; LoginFailed clears the flag when it starts a new one.
	// The seconds are rounded up: 60500 ms left show as 61 s.
	if (!it->second.warned) {
		it->second.warned = true;
		logging.Log(base::LOG_WARN | base::LOG_NET, "webserver: logins from %u.%u.%u.%u refused for %u s",
		            source >> 24, (source >> 16) & 255, (source >> 8) & 255, source & 255,
		            static_cast<unsigned>((it->second.blockedUntil - now + 999) / 1000));
	}
	return true;
}

bool CWebserver::TakeComparison(uint64_t now)
{
	// One budget shared by all sources: at most kComparisonsPerSecond password checks in each
	// whole second of the clock.
	const uint64_t second = now / 1000;
	if (second != m_uComparisonSecond) {
		m_uComparisonSecond = second;
		m_iComparisons = 0;
	}
	if (m_iComparisons >= kComparisonsPerSecond)
		return false;
	++m_iComparisons;
	return true;
}

void CWebserver::LoginFailed(uint32_t source, uint64_t now)
{
	// At the limit a new source evicts the entry whose block ends first (on a tie the lowest
	// address); a source already listed never evicts.
	if (m_Throttle.size() >= kMaxThrottledSources && !m_Throttle.count(source)) {
		// Forget the source whose last block ended first.
		auto oldest = m_Throttle.begin();
		for (auto it = m_Throttle.begin(); it != m_Throttle.end(); ++it)
			if (it->second.blockedUntil < oldest->second.blockedUntil)
				oldest = it;
		m_Throttle.erase(oldest);
	}
	SThrottle& entry = m_Throttle[source];
	// A new entry, or one whose window is older than a minute, starts counting afresh from this
	// failure.
	if (now - entry.windowStart > kLoginFailureWindowMs || entry.failures == 0) {
		entry.windowStart = now;
		entry.failures = 0;
	}
	if (++entry.failures < kLoginFailuresToBlock)
		return;
	// Every fifth failure within the window blocks the source: 60 s at first, then doubling per
	// block, 120, 240, 480 and at most 900 s. blockMs is only forgotten when the entry is erased.
	entry.blockMs = entry.blockMs ? std::min(entry.blockMs * 2, kLongestBlockMs) : kFirstBlockMs;
	entry.blockedUntil = now + entry.blockMs;
	entry.failures = 0;
	entry.warned = false;
}

void CWebserver::BuildPage(const std::string& path, uint32_t source)
{
	const uint64_t now = m_Clock();
	// The idle check comes before anything else, images included, so a lapsed key fails on this
	// same request.
	if (now - m_uKeyUsed > kKeyIdleMs)
		DrawKey();  // an idle key lapses
	if (PathStartsWith(path, "/images/")) {
		// Images need no login.
		ImageResponse(path.substr(8));
		return;
	}
	StartResponse(kHeaderText);
	const std::string prefix = GetKeyPrefix();
	if (PathStartsWith(path, "/key")) {
		// The key must be followed by the end or "/", so "/key" with the right eight digits and
		// anything else after them is still a wrong key.
		const bool current = path.compare(0, prefix.size(), prefix) == 0 &&
		                     (path.size() == prefix.size() || path[prefix.size()] == '/');
		// The current key keeps working for a blocked address, so that a
		// neighbour's failures cannot lock a logged-in administrator out.
		if (!current) {
			const bool blocked = IsBlocked(source, now);
			// A blocked source's wrong keys are not counted, so they do not lengthen its block.
			if (!blocked)
				LoginFailed(source, now);
			WriteLoginPage(blocked ? kBlockedNote : nullptr);
			return;
		}
		const std::string rest = path.substr(prefix.size());
		if (PathStartsWith(rest, "/logout")) {
			DrawKey();
			WriteLoginPage(nullptr);
			return;
		}
		// Only a request with the current key keeps the key alive.
		m_uKeyUsed = now;
		m_BaseURL = prefix + "/";
		const std::string after = rest.empty() ? std::string() : rest.substr(1);
		// Each request to "/oldgui" switches between the scripted and the built-in pages.
		if (PathStartsWith(rest, "/oldgui"))
			m_bOldInterface = !m_bOldInterface;
		if (!m_bOldInterface && base::blGlobal.bIsServer) {
			if (!ScriptedPage(rest, m_BaseURL)) {
				// Drops whatever the script wrote and keeps only the text header before the fixed
				// message.
				m_Response.resize(strlen(kHeaderText));
				m_Response += "<html><body>Unable to generate HTML</body></html>";
			}
			return;
		}
		WritePageHead();
		WriteMenuBar();
		// A path no built-in page takes shows the status page.
		if (!DispatchRequest(rest))
			WriteStatusPage();
		WritePageFoot();
		return;
	}
	if (PathStartsWith(path, kLoginPrefix)) {
		// Refused sources and requests beyond the shared budget get the note without any
		// comparison.
		if (IsBlocked(source, now) || !TakeComparison(now)) {
			WriteLoginPage(kBlockedNote);
			return;
		}
		// The form sends the password URL-encoded: a blank, "+", "%" or "&"
		// in it only matches once decoded.
		std::string given;
		DecodeURL(path.c_str() + strlen(kLoginPrefix), given);
		if (PasswordMatches(given.c_str())) {
			// A successful login draws a new key, which logs out any earlier session, and clears
			// the source's throttle entry.
			DrawKey();
			m_iSelectedPlayer = -1;
			m_Throttle.erase(source);
			const std::string target = GetKeyPrefix();
			const std::string refresh = "<meta http-equiv=\"refresh\" content=\"2; URL=" + target + "\">";
			WritePageHead(refresh.c_str());
			Append("If you are not forwarded within a few seconds, please click <a href=\"%s\">here</a>\n",
			       target.c_str());
			WritePageFoot();
			return;
		}
		// A wrong password is counted and then shown the plain login page below, as is any other
		// path.
		LoginFailed(source, now);
	}
	WriteLoginPage(nullptr);
}

}  // namespace webadmin
