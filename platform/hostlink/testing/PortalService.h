// The portal service (tools/portal/portal.py) for tests: started on a free
// loopback port with a store of its own in a fresh folder, optionally over
// TLS with a certificate made for "localhost"; the INI file that points the
// library at it; and a player's plain line connection to it.
#pragma once

#include "platform/hostlink/Hostlink.h"
#include "platform/net/Net.h"
#include "platform/os/testing/PipedChild.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace portaltest {

inline std::string ServiceScript()
{
	const char* source = getenv("KQ_SOURCE_DIR");
	return std::string(source ? source : ".") + "/tools/portal/portal.py";
}

class CPortalService
{
public:
	explicit CPortalService(const std::string& name)
	{
		static int s_Count = 0;
		m_Folder = std::filesystem::temp_directory_path() /
		           ("portal_" + name + "_" + std::to_string(getpid()) + "_" + std::to_string(++s_Count));
		std::filesystem::remove_all(m_Folder);
		std::filesystem::create_directories(m_Folder);
	}
	~CPortalService()
	{
		Stop();
		std::error_code ignored;
		std::filesystem::remove_all(m_Folder, ignored);
	}

	// Makes a certificate and key for "localhost"; false when openssl fails.
	bool MakeCertificate()
	{
		os::testing::CPipedChild openssl;
		if (!openssl.Start("/usr/bin/openssl",
		                   {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-days", "1", "-subj", "/CN=localhost",
		                    "-addext", "subjectAltName=DNS:localhost", "-keyout", Path("key.pem"), "-out",
		                    Path("cert.pem")},
		                   false))
			return false;
		while (openssl.Read(1000)) {
		}
		m_bTls = openssl.Wait() == 0;
		return m_bTls;
	}
	// Port of the running service; 0 when it did not start.
	uint16_t Start()
	{
		std::vector<std::string> arguments = {ServiceScript(), "serve", "--db", Path("store.json")};
		if (m_bTls)
			arguments.insert(arguments.end(), {"--cert", Path("cert.pem"), "--key", Path("key.pem")});
		if (!m_Child.Start("/usr/bin/python3", arguments, false))
			return 0;
		m_uPort = m_Child.ReadPort(std::chrono::seconds(20));
		return m_uPort;
	}
	void Stop() { m_Child.Kill(); }
	bool AddUser(const std::string& user, const std::string& password)
	{
		os::testing::CPipedChild add;
		if (!add.Start("/usr/bin/python3", {ServiceScript(), "adduser", "--db", Path("store.json"), user, password},
		               false))
			return false;
		return add.Wait() == 0;
	}
	// The INI file of the library, in the folder; its path.
	std::string WriteIni(const std::string& host = "127.0.0.1")
	{
		std::ofstream ini(Path("portal.ini"));
		ini << "[portal]\nhost=" << host << "\nport=" << m_uPort << "\n";
		if (m_bTls)
			ini << "tls=1\ncafile=" << Path("cert.pem") << "\nservername=localhost\n";
		else
			ini << "tls=0\n";
		return Path("portal.ini");
	}
	std::string Path(const std::string& name) const { return (m_Folder / name).string(); }
	std::string Folder() const { return m_Folder.string(); }
	uint16_t Port() const { return m_uPort; }

private:
	std::filesystem::path m_Folder;
	os::testing::CPipedChild m_Child;
	uint16_t m_uPort = 0;
	bool m_bTls = false;
};

// A player's connection to a plain (loopback) service.
class CPortalPlayer
{
public:
	bool Open(uint16_t port)
	{
		const int started = m_Socket.Connect(sock::kLoopbackAddress, port);
		if (started == EINPROGRESS)
			return m_Socket.WaitWritable(5000) == 1 && m_Socket.ConnectResult() == 0;
		return started == 0;
	}
	bool Send(const std::string& verb, const std::vector<std::string>& fields)
	{
		const std::string line = portal::FormatLine(verb, fields) + "\n";
		return m_Socket.Send(line.data(), static_cast<int>(line.size())) == static_cast<int>(line.size());
	}
	// The next line's verb and fields; false when none comes in time.
	bool Read(std::string& verb, std::vector<std::string>& fields, int waitMs = 10000)
	{
		const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
		while (m_Pending.find('\n') == std::string::npos) {
			char buffer[1024];
			const int n = m_Socket.Receive(buffer, sizeof buffer);
			if (n == 0)
				return false;
			if (n > 0)
				m_Pending.append(buffer, static_cast<size_t>(n));
			else if (std::chrono::steady_clock::now() >= end || m_Socket.WaitReadable(50) < 0)
				return false;
		}
		const size_t newline = m_Pending.find('\n');
		const std::string line = m_Pending.substr(0, newline);
		m_Pending.erase(0, newline + 1);
		return portal::ParseLine(line, verb, fields);
	}
	// Sends the line until the answer of that verb has fields[index] equal to
	// value (the service takes other connections' lines in their own time).
	bool AskUntil(const std::string& verb, const std::vector<std::string>& fields, const std::string& answer,
	              size_t index, const std::string& value)
	{
		for (int i = 0; i < 200; ++i) {
			std::string kind;
			std::vector<std::string> got;
			if (!Send(verb, fields) || !Read(kind, got))
				return false;
			if (kind == answer && got.size() > index && got[index] == value)
				return true;
			while (kind == "SERVER" && Read(kind, got)) {
			}
			m_Socket.WaitReadable(20);
		}
		return false;
	}
	// Reads until a line of that verb; its fields.
	bool Expect(const std::string& verb, std::vector<std::string>& fields, int waitMs = 10000)
	{
		std::string got;
		while (Read(got, fields, waitMs))
			if (got == verb)
				return true;
		return false;
	}

private:
	sock::CTcpSocket m_Socket;
	std::string m_Pending;
};

}  // namespace portaltest
