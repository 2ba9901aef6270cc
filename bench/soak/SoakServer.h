// The dedicated server under soak: a scratch install root laid out from a
// build's (the program copied, since the engine finds its install root from
// its own path; the scripts' and configuration folders copied; libraries and
// content packs linked), the soak's settings in its "Server.ini", the
// process with its log on a file, and the readings of its memory, CPU, log
// and administration port. The server dies with the soak (PR_SET_PDEATHSIG).
#pragma once

#include "bench/soak/SoakRules.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace soak {

struct SServerSettings
{
	uint16_t gamePort = 0;
	uint16_t adminPort = 0;
	int maxClients = 64;
	int clientTimeoutSeconds = 30;
	int memoryReportMs = 5000;  // the server's memory report in its log, this often
	std::string adminPassword;  // the administration server starts only with one of the owner's
};

// Free loopback ports for the game and the administration, and an
// administration password of 32 random hex digits; false when no port is
// free.
bool ChooseLoopbackPortsAndPassword(SServerSettings& settings);

class CSoakServer
{
public:
	static constexpr const char* kProgramName = "KorvathQuarrowServer";
	static constexpr const char* kLogName = "server.log";

	CSoakServer() = default;
	~CSoakServer();
	CSoakServer(const CSoakServer&) = delete;
	CSoakServer& operator=(const CSoakServer&) = delete;

	// Lays out root (removed first) from the folder of program; false with
	// the reason in error.
	bool Prepare(const std::filesystem::path& program, const std::filesystem::path& root,
	             const SServerSettings& settings, std::string& error);
	bool Start(std::string& error);
	// Whether the process still runs (reaps it when it has ended).
	bool Running();
	// Stops it as Ctrl+C does, killed after waitSeconds; its exit status
	// (128 + signal when a signal ended it), -1 when it was not running.
	int Stop(int waitSeconds);
	pid_t Pid() const { return m_Pid; }
	const std::filesystem::path& Root() const { return m_Root; }
	std::filesystem::path LogPath() const { return m_Root / kLogName; }

	bool ReadRssKiB(uint64_t& kib) const;
	bool ReadResidentKiB(SResidentKiB& kib) const;
	bool ReadCpuTicks(uint64_t& ticks) const;

	// Hands every complete log line written since the last call to the
	// reader.
	void ScanLog(const std::function<void(std::string_view)>& reader);

private:
	std::filesystem::path m_Root;
	pid_t m_Pid = -1;
	int m_iStatus = 0;
	uint64_t m_uLogOffset = 0;
	std::string m_Partial;
};

// Whether an HTTP server on the loopback port answers a request with a
// status line within the time.
bool ProbeHttp(uint16_t port, int timeoutMs);

}  // namespace soak
