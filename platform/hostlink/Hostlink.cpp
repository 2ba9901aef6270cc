/*
 * Connects a server to the portal service over one line-based TCP or TLS connection, which runs on
 * a worker thread. Initialise reads host, port and TLS settings from an INI file. Connect queues a
 * CONNECT line and starts Run, which resolves the host, connects, runs the TLS handshake and then
 * loops in Serve. Serve writes the lines that the caller's methods queued in m_Outgoing, sends
 * PING heartbeats, and hands each incoming line to Handle, which updates m_State and calls the
 * event sink on the worker thread. m_Mutex guards the settings, the held description, the address
 * and the queue, and m_SinkMutex guards the sink. Stop sets m_bStop and joins the thread.
 */
#include "platform/hostlink/Hostlink.h"

#include "platform/net/Net.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sys/random.h>
#include <thread>
#include <unistd.h>

namespace portal {

namespace {

constexpr int kConnectTimeoutMs = 5000;
constexpr int kPollMs = 20;
// Handle's result when it has already reported the final state to the sink. Serve turns it into
// -1, so Run reports nothing more.
constexpr int kEndReported = -2;

std::string RandomHex(size_t bytes)
{
	std::string raw(bytes, '\0');
	size_t got = 0;
	// Loops because getrandom can return fewer bytes than asked for or fail with EINTR. Each byte
	// becomes two hex digits, so 16 bytes give 32 characters.
	while (got < bytes) {
		const ssize_t n = getrandom(raw.data() + got, bytes - got, 0);
		if (n > 0)
			got += static_cast<size_t>(n);
		else if (errno != EINTR)
			break;
	}
	static const char kHex[] = "0123456789abcdef";
	std::string out;
	for (unsigned char c : raw) {
		out += kHex[c >> 4];
		out += kHex[c & 15];
	}
	return out;
}

std::string SystemPath(std::string path)
{
	// Backslashes become slashes, so Windows-style paths in arguments and the INI file still open
	// here.
	for (char& c : path)
		if (c == '\\')
			c = '/';
	return path;
}

std::string Trimmed(const std::string& text)
{
	// Text that is all whitespace gives an empty string. For example, "  a b \r" gives "a b".
	const size_t first = text.find_first_not_of(" \t\r\n");
	if (first == std::string::npos)
		return std::string();
	return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

struct SSettings
{
	std::string host;
	uint16_t port = 0;
	// TLS is on unless the INI file turns it off.
	bool tls = true;
	std::string caFile;      // the certificate to trust; the system's when empty
	std::string serverName;  // the name the certificate must carry; the host when empty
};

class CHostlink final : public IHostlink
{
public:
	// Ends any connection thread without sending LOGOFF.
	~CHostlink() override { Stop(false); }

	std::string GenerateLogin(const char* package) override
	{
		// A null or empty package becomes "server". The result is the package, a dash and 32 hex
		// digits.
		return std::string(package && package[0] ? package : "server") + "-" + RandomHex(16);
	}
	std::string GeneratePassword() override { return RandomHex(32); }

	void SetEventSink(IHostlinkEvents* sink) override
	{
		std::lock_guard<std::mutex> lock(m_SinkMutex);
		m_pSink = sink;
	}

	bool Initialise(const char* iniPath, const char*, int flag, const char* directory, const char* logFile) override
	{
		// With flag 1 the file is always directory + "/portal.ini" and iniPath is ignored. With
		// any other flag iniPath is used.
		std::string path = flag == 1 ? std::string(directory ? directory : "") + "/portal.ini" : (iniPath ? iniPath : "");
		if (path.empty())
			return false;
		std::ifstream in(SystemPath(path));
		if (!in)
			return false;
		SSettings settings;
		std::string line;
		while (std::getline(in, line)) {
			line = Trimmed(line);
			// Comments and section headers are skipped, so a key counts in any section. If a key
			// repeats, the last value wins.
			if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[')
				continue;
			const size_t equals = line.find('=');
			if (equals == std::string::npos)
				continue;
			const std::string key = Trimmed(line.substr(0, equals));
			const std::string value = Trimmed(line.substr(equals + 1));
			// tls is off only for the exact value "0". A missing host or port 0 fails, and in that
			// case the settings held from earlier stay as they were.
			if (key == "host")
				settings.host = value;
			else if (key == "port")
				settings.port = static_cast<uint16_t>(strtoul(value.c_str(), nullptr, 10));
			else if (key == "tls")
				settings.tls = value != "0";
			else if (key == "cafile")
				settings.caFile = value;
			else if (key == "servername")
				settings.serverName = value;
		}
		if (settings.host.empty() || settings.port == 0)
			return false;
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_Settings = settings;
		// The log goes to directory, or "." when none is given, joined with logFile. An empty name
		// turns logging off.
		m_LogPath = logFile && logFile[0] ? SystemPath(std::string(directory ? directory : ".") + "/" + logFile) : "";
		return true;
	}

	bool Connect(const char* id, const char* password, const char*, const char* version, const char* address,
	             const SServerConfig& config) override
	{
		// Ends any earlier connection first, without LOGOFF, so only one worker thread runs at a
		// time.
		Stop(false);
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			if (m_Settings.host.empty())
				return false;
			m_Held = config;
			// Lines left from an earlier connection are dropped, so CONNECT is always the first
			// line written. The address stays empty until the service reports STATE_REGISTERED.
			m_Outgoing.clear();
			m_Outgoing.push_back(FormatLine("CONNECT", {id ? id : "", password ? password : "", version ? version : "",
			                                            address ? address : "", config.GetName(), config.GetDescription(),
			                                            config.GetPassword(), std::to_string(config.GetNumParticipants()),
			                                            config.GetStatus()}));
			m_Address.clear();
		}
		m_bStop = false;
		// The first status event, CONNECTING, reaches the sink on the caller's thread before the
		// worker starts.
		SetState(STATE_CONNECTING, ERROR_NONE);
		m_Thread = std::thread(&CHostlink::Run, this);
		return true;
	}

	int LogOff() override
	{
		// If no thread is running, Stop returns at once and no LOGOFF is queued. Either way the
		// state ends as DISCONNECTED, whatever the worker reported last.
		Stop(true);
		m_State = STATE_DISCONNECTED;
		return 0;
	}

	SConnectionInfo GetConnectionInfo() override
	{
		SConnectionInfo info;
		std::lock_guard<std::mutex> lock(m_Mutex);
		// snprintf cuts the address to 63 characters and always ends it with a null.
		snprintf(info.address, sizeof info.address, "%s", m_Address.c_str());
		return info;
	}
	SServerConfig GetServerConfig() override
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		return m_Held;
	}
	void UpdateServerConfig(const SServerConfig& config) override
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_Held = config;
		// The status is not part of CONFIG. It goes out only through UpdateStatus.
		Post(FormatLine("CONFIG", {config.GetName(), config.GetDescription(), config.GetPassword(),
		                           std::to_string(config.GetNumParticipants())}));
	}
	void UpdateStatus(const char* status) override
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		m_Held.SetStatus(status);
		// SetStatus has already cut the status to kMaxStatusBytes before it is encoded.
		Post(FormatLine("STATUS", {m_Held.GetStatus()}));
	}
	// Like the other senders, this only queues the line. If no connection is running, the line
	// waits until the next Connect clears the queue.
	void UserConnected(const char* user) override { Send(FormatLine("USERON", {user ? user : ""})); }
	void UserDisconnected(const char* user) override { Send(FormatLine("USEROFF", {user ? user : ""})); }
	void UserJoinReply(const char* user, const char* cookie, bool allowed) override
	{
		Send(FormatLine("JOINREPLY", {user ? user : "", cookie ? cookie : "", allowed ? "1" : "0"}));
	}
	int GetState() override { return m_State.load(); }

private:
	void Send(const std::string& line)
	{
		std::lock_guard<std::mutex> lock(m_Mutex);
		Post(line);
	}
	// Under m_Mutex.
	void Post(const std::string& line)
	{
		// The caller holds m_Mutex. The length is measured after encoding, and a longer line is
		// dropped without notice.
		if (line.size() <= kMaxLineBytes)
			m_Outgoing.push_back(line);
	}

	void SetState(int state, int code)
	{
		// The state is stored before the sink hears of it. The sink is called under m_SinkMutex,
		// so SetEventSink waits for a callback that is still running.
		m_State = state;
		std::lock_guard<std::mutex> lock(m_SinkMutex);
		if (m_pSink)
			m_pSink->OnStatus(state, code);
	}

	void Log(const char* text)
	{
		if (m_LogPath.empty())
			return;
		// Opens and closes the file for each line, so no handle stays open between messages.
		if (FILE* file = fopen(m_LogPath.c_str(), "a")) {
			fprintf(file, "%s\n", text);
			fclose(file);
		}
	}

	void Stop(bool logOff)
	{
		if (!m_Thread.joinable())
			return;
		// LOGOFF is queued before m_bStop is set, so Serve's stop branch finds it in the queue and
		// still writes it.
		if (logOff)
			Send("LOGOFF");
		m_bLogOff = logOff;
		m_bStop = true;
		m_Thread.join();
		m_bLogOff = false;
	}

	// The connection's thread: connects, then reads lines and sends the
	// queued ones until it is told to stop or the connection ends.
	void Run()
	{
		// TLS writes go through write(): a peer that went away must give
		// EPIPE, not end the process.
		sigset_t pipe;
		sigemptyset(&pipe);
		sigaddset(&pipe, SIGPIPE);
		// Blocks SIGPIPE for this thread only, so a write to a closed peer returns EPIPE instead
		// of ending the process.
		pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
		SSettings settings;
		{
			std::lock_guard<std::mutex> lock(m_Mutex);
			// Works on a copy, so a later Initialise cannot change the settings in the middle of a
			// connection.
			settings = m_Settings;
		}
		uint32_t address = 0;
		if (!sock::ResolveIPv4(settings.host.c_str(), address)) {
			Log("cannot resolve the portal host");
			SetState(STATE_ERROR, ERROR_UNREACHABLE);
			return;
		}
		const bool loopback = (address >> 24) == 127;
		if (!settings.tls && !loopback) {
			Log("refused: plain TCP to a host that is not loopback");
			SetState(STATE_ERROR, ERROR_REFUSED);
			return;
		}
		sock::CTcpSocket socket;
		int result = socket.Connect(address, settings.port);
		// A non-blocking connect reports EINPROGRESS, and WaitConnected then waits for it to
		// finish.
		if (result == EINPROGRESS)
			result = WaitConnected(socket);
		if (result != 0) {
			Log("cannot connect to the portal");
			SetState(STATE_ERROR, ERROR_UNREACHABLE);
			return;
		}
		SSL_CTX* context = nullptr;
		SSL* ssl = nullptr;
		if (settings.tls && !StartTls(socket, settings, context, ssl)) {
			Log("TLS handshake with the portal failed");
			// Either pointer may still be null here. Both OpenSSL free functions accept null.
			SSL_free(ssl);
			SSL_CTX_free(context);
			SetState(STATE_ERROR, ERROR_REFUSED);
			return;
		}
		// The service sends its own LOGGING_IN later. Handle's exchange keeps it from being
		// reported twice.
		SetState(STATE_LOGGING_IN, ERROR_NONE);
		const int end = Serve(socket, ssl);
		if (ssl) {
			SSL_shutdown(ssl);
			SSL_free(ssl);
		}
		SSL_CTX_free(context);
		socket.Close();
		// -1 means the thread was stopped or the state was already reported. A lost connection
		// ends in DISCONNECTED with code ERROR_LOST, while a login or protocol failure ends in
		// ERROR.
		if (end >= 0)
			SetState(end == ERROR_LOGIN || end == ERROR_PROTOCOL ? STATE_ERROR : STATE_DISCONNECTED, end);
	}

	int WaitConnected(sock::CTcpSocket& socket)
	{
		// Polls in 20 ms steps for at most 5000 ms, which is 250 polls. A negative wait result is
		// turned back into an errno value. A stop request ends the wait early with ETIMEDOUT.
		for (int waited = 0; waited < kConnectTimeoutMs && !m_bStop; waited += kPollMs) {
			const int ready = socket.WaitWritable(kPollMs);
			if (ready < 0)
				return -ready;
			if (ready > 0)
				return socket.ConnectResult();
		}
		return ETIMEDOUT;
	}

	bool StartTls(sock::CTcpSocket& socket, const SSettings& settings, SSL_CTX*& context, SSL*& ssl)
	{
		// On failure the objects made so far are left in context and ssl for Run to free. The
		// handshake requires TLS 1.2 or later and a certificate chain from caFile, or from the
		// system store when caFile is empty.
		context = SSL_CTX_new(TLS_client_method());
		if (!context)
			return false;
		SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
		SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
		if (settings.caFile.empty() ? SSL_CTX_set_default_verify_paths(context) != 1
		                            : SSL_CTX_load_verify_locations(context, SystemPath(settings.caFile).c_str(), nullptr) != 1)
			return false;
		ssl = SSL_new(context);
		if (!ssl)
			return false;
		// The same name is sent for SNI and must match the certificate, so a certificate for
		// "localhost" needs servername set when the host is given as an IP address.
		const std::string name = settings.serverName.empty() ? settings.host : settings.serverName;
		SSL_set_tlsext_host_name(ssl, name.c_str());
		if (SSL_set1_host(ssl, name.c_str()) != 1)
			return false;
		SSL_set_fd(ssl, socket.GetHandle());
		// The socket does not block, so the handshake is retried after each WANT_READ or
		// WANT_WRITE, for up to 5000 ms in all.
		for (int waited = 0; waited < kConnectTimeoutMs && !m_bStop; waited += kPollMs) {
			const int result = SSL_connect(ssl);
			if (result == 1)
				return true;
			const int error = SSL_get_error(ssl, result);
			if (error == SSL_ERROR_WANT_READ)
				socket.WaitReadable(kPollMs);
			else if (error == SSL_ERROR_WANT_WRITE)
				socket.WaitWritable(kPollMs);
			else
				return false;
		}
		return false;
	}

	// Bytes read: > 0, 0 nothing now, -1 the end of the connection.
	int Read(sock::CTcpSocket& socket, SSL* ssl, char* buffer, int size)
	{
		if (!ssl) {
			const int n = socket.Receive(buffer, size);
			// -EAGAIN means no data yet. 0 means the peer closed, and that counts as the end, the
			// same as an error.
			return n > 0 ? n : n == -EAGAIN ? 0 : -1;
		}
		const int n = SSL_read(ssl, buffer, size);
		if (n > 0)
			return n;
		const int error = SSL_get_error(ssl, n);
		return error == SSL_ERROR_WANT_READ || error == SSL_ERROR_WANT_WRITE ? 0 : -1;
	}

	// Sends all of the line; false when the connection ended.
	bool Write(sock::CTcpSocket& socket, SSL* ssl, const std::string& data)
	{
		size_t sent = 0;
		// A partial send moves the offset forward. A would-block error waits 20 ms and tries
		// again. Any other failure stops the write.
		while (sent < data.size()) {
			const int chunk = static_cast<int>(data.size() - sent);
			if (!ssl) {
				const int n = socket.Send(data.data() + sent, chunk);
				if (n > 0)
					sent += static_cast<size_t>(n);
				else if (n == -EAGAIN)
					socket.WaitWritable(kPollMs);
				else
					return false;
				continue;
			}
			const int n = SSL_write(ssl, data.data() + sent, chunk);
			if (n > 0) {
				sent += static_cast<size_t>(n);
				continue;
			}
			const int error = SSL_get_error(ssl, n);
			if (error == SSL_ERROR_WANT_WRITE)
				socket.WaitWritable(kPollMs);
			else if (error == SSL_ERROR_WANT_READ)
				socket.WaitReadable(kPollMs);
			else
				return false;
		}
		return true;
	}

	// Until stopped (-1: no state to report) or the end: the error code.
	int Serve(sock::CTcpSocket& socket, SSL* ssl)
	{
		std::string pending;
		auto lastBeat = std::chrono::steady_clock::now();
		char buffer[4096];
		for (;;) {
			// Swapping the queue out under the lock lets the writes run without holding m_Mutex,
			// so callers can keep queuing lines meanwhile.
			std::deque<std::string> out;
			{
				std::lock_guard<std::mutex> lock(m_Mutex);
				out.swap(m_Outgoing);
			}
			for (const std::string& line : out)
				if (!Write(socket, ssl, line + "\n"))
					return m_bStop ? -1 : ERROR_LOST;
			// Lines queued after the swap, such as the LOGOFF from Stop, are written now, and
			// their failures are ignored.
			if (m_bStop) {
				// What was queued before the stop (the log-off) still goes.
				std::lock_guard<std::mutex> lock(m_Mutex);
				for (const std::string& line : m_Outgoing)
					Write(socket, ssl, line + "\n");
				m_Outgoing.clear();
				return -1;
			}
			const auto now = std::chrono::steady_clock::now();
			// PING is only queued here and goes out on the next pass, first kHeartbeatMs after the
			// loop starts.
			if (now - lastBeat >= std::chrono::milliseconds(kHeartbeatMs)) {
				lastBeat = now;
				Send("PING");
			}
			// OpenSSL may already hold decrypted bytes that the socket no longer shows as
			// readable, so the wait is skipped when SSL_pending reports any.
			if (!ssl || SSL_pending(ssl) == 0)
				if (socket.WaitReadable(kPollMs) <= 0)
					continue;
			const int n = Read(socket, ssl, buffer, sizeof buffer);
			if (n < 0)
				return ERROR_LOST;
			pending.append(buffer, static_cast<size_t>(n));
			size_t newline;
			while ((newline = pending.find('\n')) != std::string::npos) {
				std::string line = pending.substr(0, newline);
				pending.erase(0, newline + 1);
				// Accepts both LF and CRLF line endings.
				if (!line.empty() && line.back() == '\r')
					line.pop_back();
				const int end = Handle(line);
				if (end == kEndReported)
					return -1;
				if (end >= 0)
					return end;
			}
			// Only the unfinished tail is left in pending here. For example, 8193 bytes with no
			// line feed end the connection as a protocol error.
			if (pending.size() > kMaxLineBytes) {
				Log("an over-long line from the portal");
				return ERROR_PROTOCOL;
			}
		}
	}

	// A line from the service: -1 to go on, else the code to end with.
	int Handle(const std::string& line)
	{
		std::string verb;
		std::vector<std::string> fields;
		// A line that cannot be parsed is logged and skipped, and the connection stays open.
		if (!ParseLine(line, verb, fields)) {
			Log("a bad line from the portal");
			return -1;
		}
		// The sink lock is held for the whole dispatch, and m_Mutex is taken inside it. No code
		// here takes the sink lock while holding m_Mutex.
		std::lock_guard<std::mutex> lock(m_SinkMutex);
		if (verb == "STATE" && fields.size() >= 2) {
			const int state = atoi(fields[0].c_str());
			const int code = atoi(fields[1].c_str());
			// States outside 0 to 4 are ignored. On REGISTERED, the third field is the address
			// returned by GetConnectionInfo.
			if (state < STATE_DISCONNECTED || state > STATE_ERROR)
				return -1;
			if (state == STATE_REGISTERED && fields.size() >= 3) {
				std::lock_guard<std::mutex> held(m_Mutex);
				m_Address = fields[2];
			}
			// The service confirms the login the library reported on
			// connecting: a state it is in already is not reported again.
			const bool changed = m_State.exchange(state) != state;
			if (changed && m_pSink)
				m_pSink->OnStatus(state, code);
			// For example, the line "STATE\t4\t3" reports OnStatus(4, 3) and returns kEndReported,
			// so Run adds no second report.
			if (state == STATE_ERROR)
				return kEndReported;
		} else if (verb == "JOIN" && fields.size() >= 2) {
			if (m_pSink)
				m_pSink->OnUserJoinRequest(fields[0].c_str(), fields[1].c_str());
		} else if (verb == "MESSAGE" && fields.size() >= 2) {
			if (m_pSink)
				m_pSink->OnMessage(fields[0].c_str(), fields[1].c_str());
		} else if (verb == "REMOVE" && !fields.empty()) {
			if (m_pSink)
				m_pSink->OnRemoveuser(fields[0].c_str());
		}
		return -1;
	}

	std::mutex m_Mutex;  // settings, held description, address, outgoing lines
	SSettings m_Settings;
	std::string m_LogPath;
	SServerConfig m_Held;
	std::string m_Address;
	std::deque<std::string> m_Outgoing;
	std::mutex m_SinkMutex;
	IHostlinkEvents* m_pSink = nullptr;
	// Read by GetState without a lock, and written by both the caller and the worker thread.
	std::atomic<int> m_State{STATE_DISCONNECTED};
	std::atomic<bool> m_bStop{false};
	std::atomic<bool> m_bLogOff{false};
	std::thread m_Thread;
};

}  // namespace

IHostlink* GetHostlink()
{
	// Made on the first call and destroyed at exit, when its destructor stops the connection
	// thread.
	static CHostlink link;
	return &link;
}

// The caller owns the object and deletes it through the IHostlink virtual destructor.
IHostlink* CreateHostlink() { return new CHostlink(); }

}  // namespace portal
