// The portal client library: the link of a dedicated server to the portal
// service (tools/portal/), through which players find servers and ask to join
// them.
//
// One connection over TCP, with TLS unless the service is on the loopback
// address (plain TCP anywhere else is refused). Each message is one line: a
// verb and tab-separated fields, each percent-encoded, at most kMaxLineBytes
// in all. A reader thread of the library takes the lines and only queues
// them; the caller's calls (any thread, serialised inside) send, deliver the
// queued events to the event sink and heartbeat the service every
// kHeartbeatMs. Events reach the sink on the library's reader thread; the
// sink must only queue them. Nothing here logs to the engine's log: the
// library writes its own log file when one is named.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace portal {

constexpr size_t kMaxLineBytes = 8192;
constexpr int kHeartbeatMs = 60000;
constexpr size_t kMaxStatusBytes = 4096;
constexpr int kConnectionInfoAddressOffset = 768;

// The states of the link.
enum EState : int
{
	STATE_DISCONNECTED = 0,
	STATE_CONNECTING = 1,
	STATE_LOGGING_IN = 2,
	STATE_REGISTERED = 3,
	STATE_ERROR = 4,
};

// Error codes of state 4 and of a state 0 after a loss.
enum EError : int
{
	ERROR_NONE = 0,
	ERROR_UNREACHABLE = 1,   // the service did not answer
	ERROR_REFUSED = 2,       // plain TCP to a host that is not loopback, a bad certificate
	ERROR_LOGIN = 3,         // wrong password for the portal id
	ERROR_LOST = 4,          // the connection ended
	ERROR_PROTOCOL = 5,      // a line the library could not read
};

// The server description the portal holds.
class SServerConfig
{
public:
	SServerConfig() = default;
	void SetName(const char* text) { m_Name = text ? text : ""; }
	void SetDescription(const char* text) { m_Description = text ? text : ""; }
	void SetPassword(const char* text) { m_Password = text ? text : ""; }
	void SetNumParticipants(int count) { m_iParticipants = count; }
	// Cut to kMaxStatusBytes.
	void SetStatus(const char* text)
	{
		m_Status = text ? text : "";
		if (m_Status.size() > kMaxStatusBytes)
			m_Status.resize(kMaxStatusBytes);
	}
	const std::string& GetName() const { return m_Name; }
	const std::string& GetDescription() const { return m_Description; }
	const std::string& GetPassword() const { return m_Password; }
	int GetNumParticipants() const { return m_iParticipants; }
	const std::string& GetStatus() const { return m_Status; }

private:
	std::string m_Name, m_Description, m_Password, m_Status;
	int m_iParticipants = 0;
};

// The connection record: the server's address as the service registered it
// starts at byte kConnectionInfoAddressOffset.
struct SConnectionInfo
{
	char reserved[kConnectionInfoAddressOffset] = {};
	char address[64] = {};
};
static_assert(offsetof(SConnectionInfo, address) == kConnectionInfoAddressOffset);

class IHostlinkEvents
{
public:
	virtual void OnStatus(int state, int code) = 0;
	virtual void OnMessage(const char* sender, const char* text) = 0;
	virtual void OnUserJoinRequest(const char* user, const char* cookie) = 0;
	virtual void OnRemoveuser(const char* user) = 0;

protected:
	~IHostlinkEvents() = default;
};

class IHostlink
{
public:
	virtual ~IHostlink() = default;
	// A new portal id (random, with the package name) and password (32
	// random bytes as hex).
	virtual std::string GenerateLogin(const char* package) = 0;
	virtual std::string GeneratePassword() = 0;
	virtual void SetEventSink(IHostlinkEvents* sink) = 0;
	// With flag 1 the settings come from "portal.ini" in directory; with flag
	// 0 from the INI file at path. False when the file is missing or names
	// no service.
	virtual bool Initialise(const char* iniPath, const char* package, int flag, const char* directory,
	                        const char* logFile) = 0;
	// Starts connecting; the outcome arrives as status events.
	virtual bool Connect(const char* id, const char* password, const char* package, const char* version,
	                     const char* address, const SServerConfig& config) = 0;
	virtual int LogOff() = 0;
	virtual SConnectionInfo GetConnectionInfo() = 0;
	virtual SServerConfig GetServerConfig() = 0;
	virtual void UpdateServerConfig(const SServerConfig& config) = 0;
	virtual void UpdateStatus(const char* status) = 0;
	virtual void UserConnected(const char* user) = 0;
	virtual void UserDisconnected(const char* user) = 0;
	virtual void UserJoinReply(const char* user, const char* cookie, bool allowed) = 0;
	virtual int GetState() = 0;
};

// The process's library object, made at the first call; never null.
IHostlink* GetHostlink();
// A library object of its own (tests, a second link).
IHostlink* CreateHostlink();

// --- The line format, shared with the service ---
// Percent-encodes every byte outside [A-Za-z0-9._~@:/-].
std::string EncodeField(const std::string& field);
// False on a bad escape.
bool DecodeField(const std::string& text, std::string& out);
// A line (without its line feed) of a verb and fields; false when it is
// longer than kMaxLineBytes, empty, or holds a bad field.
bool ParseLine(const std::string& line, std::string& verb, std::vector<std::string>& fields);
std::string FormatLine(const std::string& verb, const std::vector<std::string>& fields);

}  // namespace portal
