// server_soak: the built dedicated server under a long run of simulated
// players on loopback (joins, leaves, chat, item use, datagram loss), with
// its memory, CPU, downstream, tick and log watched once a minute. Not part
// of the test suite; "server_soak --help" tells its options, its rules and
// its exit codes.
#include "base/AppTimer.h"
#include "base/FrameworkConfig.h"
#include "base/Global.h"
#include "bench/soak/SoakClient.h"
#include "bench/soak/SoakRules.h"
#include "bench/soak/SoakServer.h"
#include "net/transport/DataPacket.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <future>
#include <memory>
#include <poll.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

using soak::CSoakClient;

// Also set as the engine's LogicTickLength; GameTimeLogic advances by exactly this much per tick.
constexpr uint32_t kTickMs = 64;
// Longest poll wait, so that ticks and the once-a-second checks are not held up waiting for
// datagrams.
constexpr int kPollMs = 5;
constexpr int kReadySeconds = 120;         // for the server's scripts to start
constexpr uint32_t kJoinStaggerMs = 50;    // between the first joins
constexpr int kAdminTimeoutMs = 10000;
constexpr int kStopSeconds = 30;
constexpr int kErrorLinesShown = 10;
// A server log line that contains this text marks the server ready for clients.
constexpr const char* kReadyLine = "python: Server: Init(";

// Set by SIGINT or SIGTERM; the ready wait and the main loop both stop on it.
std::atomic<bool> g_bStop{false};

// What a client does next, in application time.
struct SPlan
{
	// Application milliseconds, compared as signed differences so the comparisons hold across a
	// wrap of the timer.
	uint32_t joinAt = 0;
	uint32_t leaveAt = 0;
	uint32_t chatAt = 0;
	uint32_t itemAt = 0;
	// Lines said so far; each number goes into the chat text.
	int lines = 0;
	bool planned = false;  // leave, chat and items planned for this session
};

// The log's figures: so far, and of the current minute.
struct SLogFigures
{
	int warnings = 0;
	int errors = 0;
	// ERROR lines printed so far, up to kErrorLinesShown.
	int shown = 0;
	// Tick durations since the last report; report takes the percentile and then clears them.
	std::vector<int> ticks;
	bool ready = false;
	soak::CHeapReportReader heap;
};

fs::path ProgramBesideSelf()
{
	// The server program is looked for beside this executable, found through /proc/self/exe, or in
	// the current directory when the link cannot be read; readlink does not end the text with a
	// zero, so n gives its length.
	char self[4096] = {};
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	return (n > 0 ? fs::path(std::string(self, static_cast<size_t>(n))).parent_path() : fs::current_path()) /
	       soak::CSoakServer::kProgramName;
}

void ReadLogLine(std::string_view line, SLogFigures& log)
{
	// A line is taken by its first match only, so a tick line or a heap report line is never also
	// counted as a warning or an error.
	int ms = 0;
	if (soak::ParseTickLine(line, ms)) {
		log.ticks.push_back(ms);
		return;
	}
	if (log.heap.Read(line))
		return;
	if (!log.ready && line.find(kReadyLine) != std::string_view::npos)
		log.ready = true;
	switch (soak::ClassifyLogLine(line)) {
		case soak::kLogWarn:
			++log.warnings;
			break;
		case soak::kLogError:
			// Every ERROR line is counted, but only the first 10 are printed.
			if (log.shown++ < kErrorLinesShown)
				printf("server ERROR: %.*s\n", static_cast<int>(line.size()), line.data());
			++log.errors;
			break;
		default:
			break;
	}
}

uint32_t Uniform(std::mt19937_64& random, uint32_t low, uint32_t high)
{
	// Inclusive at both ends: Uniform(r, 1000, 5000) may return 1000 or 5000.
	return std::uniform_int_distribution<uint32_t>(low, high)(random);
}

}  // namespace

int main(int argc, char** argv)
{
	soak::SOptions options;
	std::string error;
	if (!soak::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
		fprintf(stderr, "server_soak: %s (see --help)\n", error.c_str());
		return soak::kBadArgument;
	}
	if (options.help) {
		fputs(soak::HelpText(), stdout);
		return soak::kPass;
	}
	// Line-buffered, so each report reaches a pipe or a file as soon as it is printed.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	// The captureless lambdas convert to plain handlers and only set the atomic flag.
	signal(SIGINT, [](int) { g_bStop = true; });
	signal(SIGTERM, [](int) { g_bStop = true; });
	// With SIGPIPE ignored, a write to a closed pipe returns an error instead of ending the
	// process.
	signal(SIGPIPE, SIG_IGN);

	const fs::path program = options.server.empty() ? ProgramBesideSelf() : fs::path(options.server);
	// By default, a root of its own for each process id under the temporary directory.
	const fs::path root = options.root.empty()
	                          ? fs::temp_directory_path() / ("kq_soak_" + std::to_string(getpid()))
	                          : fs::path(options.root);
	soak::SServerSettings settings;
	// The ports are chosen before Prepare; a failure here leaves error empty, hence the fallback
	// message.
	const bool ports = soak::ChooseLoopbackPortsAndPassword(settings);
	settings.maxClients = options.clients;
	soak::CSoakServer server;
	if (!ports || !server.Prepare(fs::absolute(program), root, settings, error)) {
		fprintf(stderr, "server_soak: %s\n", error.empty() ? "no free loopback port" : error.c_str());
		return soak::kBadArgument;
	}

	// The clients' side of the engine: quiet, with the transport's packets.
	base::CFrameworkConfig config;
	config.lognoconsole = 1;
	config.lognofile = 1;
	base::pFrameworkConfig = &config;
	cDataPacketPoll pool;
	// The clients run the engine as a client, with game time and logic time starting at the
	// current application time.
	base::blGlobal.bIsServer = false;
	base::blGlobal.LogicTickLength = kTickMs;
	base::blGlobal.GameTime = base::blGlobal.GameTimeLogic = CAppTimer::GetAppTime();

	printf("soak: %d s, %d clients, loss %.1f %%, seed %llu; server %s\n", options.seconds, options.clients,
	       options.lossPercent, static_cast<unsigned long long>(options.seed), program.c_str());
	printf("soak: install root %s, game port %u, admin port %u\n", root.c_str(), settings.gamePort,
	       settings.adminPort);
	SLogFigures log;
	// scan hands each line that ScanLog reads to ReadLogLine.
	auto scan = [&] { server.ScanLog([&](std::string_view line) { ReadLogLine(line, log); }); };
	bool answering = server.Start(error);
	if (!answering)
		fprintf(stderr, "server_soak: %s\n", error.c_str());
	const auto readyEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kReadySeconds);
	// Polls the log every 50 ms for up to 120 s; if the server ends or the deadline passes first,
	// answering stays false and no client ever joins.
	while (answering && !log.ready && !g_bStop) {
		scan();
		if (!server.Running() || std::chrono::steady_clock::now() > readyEnd) {
			printf("soak: the server did not start (see %s)\n", server.LogPath().c_str());
			answering = false;
		}
		usleep(50000);
	}
	if (answering)
		printf("soak: server pid %d ready\n", static_cast<int>(server.Pid()));

	soak::SClientCounts counts;
	std::vector<std::unique_ptr<CSoakClient>> clients;
	std::vector<SPlan> plans(static_cast<size_t>(options.clients));
	std::mt19937_64 random(options.seed);
	const uint32_t start = CAppTimer::GetAppTime();
	// Sessions of a third to a half of the run, 20 s to 3 min; 1 to 5 s away.
	const uint32_t sessionMax = static_cast<uint32_t>(std::clamp(options.seconds / 2, 20, 180)) * 1000;
	const uint32_t sessionMin = sessionMax / 3;
	for (int i = 0; i < options.clients; ++i) {
		// All clients share the counts and the run seed; their index makes their loss filters
		// differ.
		clients.push_back(std::make_unique<CSoakClient>(i, settings.gamePort, options.lossPercent, options.seed, counts));
		// Joins are 50 ms apart, so client 10 is due 500 ms after start.
		plans[static_cast<size_t>(i)].joinAt = start + static_cast<uint32_t>(i) * kJoinStaggerMs;
	}

	std::vector<soak::SMemorySample> residentSamples, heapSamples;
	const int sampleSeconds = soak::MemorySampleSeconds(options.seconds);
	int nextSample = sampleSeconds;
	int minute = 0;
	uint32_t nextTick = start, nextSecond = start + 1000, minuteStart = start;
	uint64_t cpuAtMinute = 0, receivedAtMinute = 0;
	// CPU baseline for the first minute's share.
	server.ReadCpuTicks(cpuAtMinute);
	const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
	// The admin-port probe runs on its own thread, one at a time; a new probe starts only after
	// the last result was taken.
	std::future<bool> probe;
	// Starts at start, so the silence check has a reference before any datagram arrives.
	uint32_t lastHeard = start;
	std::vector<pollfd> fds;
	std::vector<CSoakClient*> polled;

	// Prints one line for the interval since minuteStart, then makes now the start of the next; a
	// partial last interval is shown as the next minute with '+'.
	auto report = [&](uint32_t now, bool partial) {
		// At least 1 ms, so an empty interval cannot divide by zero.
		const double seconds = std::max(0.001, (now - minuteStart) / 1000.0);
		soak::SResidentKiB resident;
		uint64_t cpu = 0;
		server.ReadResidentKiB(resident);
		const bool haveCpu = server.ReadCpuTicks(cpu);
		// From clock ticks: 600 ticks at 100 per second over 60 s is 10 %.
		const double cpuPct = haveCpu ? (cpu - cpuAtMinute) / ticksPerSecond / seconds * 100.0 : 0.0;
		// 7,500,000 bytes received by 10 clients in 60 s gives 7,500,000 * 8 / 1000 / 10 / 60 =
		// 100 kbit/s per client.
		const double kbit = (counts.received - receivedAtMinute) * 8.0 / 1000.0 / options.clients / seconds;
		const int p99 = soak::Percentile(log.ticks, 0.99);
		const int worst = log.ticks.empty() ? 0 : *std::max_element(log.ticks.begin(), log.ticks.end());
		int inGame = 0;
		for (const auto& c : clients)
			inGame += c->State() == CSoakClient::kInGame;
		const soak::SHeapFigures& heap = log.heap.Latest();
		printf("minute %3d%s  rss %5.1f MiB (anon %.1f, file %.1f)  heap %6.2f MiB (pooled %.2f of %.2f, system %.2f,"
		       " %lld blocks, %d players)  cpu %5.1f %%  down %6.2f kbit/s/client  tick p99 %3d ms (max %3d, %zu ticks)"
		       "  WARN %d  ERROR %d  | in game %d/%d  joins %llu  leaves %llu  chat %llu/%llu  items %llu\n",
		       partial ? minute + 1 : minute, partial ? "+" : " ", resident.total / 1024.0, resident.anon / 1024.0,
		       resident.file / 1024.0, heap.allocatedKiB / 1024.0, heap.pooledKiB / 1024.0,
		       heap.poolReservedKiB / 1024.0, heap.systemKiB / 1024.0, static_cast<long long>(heap.blocks), heap.players,
		       cpuPct,
		       kbit, p99, worst, log.ticks.size(), log.warnings, log.errors, inGame, options.clients,
		       static_cast<unsigned long long>(counts.joins), static_cast<unsigned long long>(counts.leaves),
		       static_cast<unsigned long long>(counts.said), static_cast<unsigned long long>(counts.heard),
		       static_cast<unsigned long long>(counts.itemRequests));
		log.ticks.clear();
		cpuAtMinute = cpu;
		receivedAtMinute = counts.received;
		minuteStart = now;
	};

	while (answering && !g_bStop) {
		const uint32_t now = CAppTimer::GetAppTime();
		const uint32_t elapsedMs = now - start;
		if (elapsedMs >= static_cast<uint32_t>(options.seconds) * 1000)
			break;
		// Only clients with an open socket are polled; polled[i] is the client of fds[i].
		fds.clear();
		polled.clear();
		for (const auto& c : clients)
			if (c->Socket() >= 0) {
				fds.push_back({c->Socket(), POLLIN, 0});
				polled.push_back(c.get());
			}
		// At most 5 ms and never past the next tick: 3 ms left gives 3, and a tick already due
		// (nextTick - now wraps to a large value) gives 0.
		const int wait = static_cast<int>(std::min<uint32_t>(kPollMs, nextTick - now < kTickMs ? nextTick - now : 0));
		// With no socket open there is nothing to poll, so the loop sleeps instead.
		if (fds.empty())
			usleep(static_cast<useconds_t>(wait) * 1000);
		else if (poll(fds.data(), fds.size(), wait) > 0)
			for (size_t i = 0; i < fds.size(); ++i)
				if (fds[i].revents & POLLIN)
					polled[i]->Receive();

		const uint32_t time = CAppTimer::GetAppTime();
		if (static_cast<int32_t>(time - nextTick) >= 0) {
			// Moves on by one tick, or restarts from now when more than four ticks behind, so
			// missed ticks are not run in a burst.
			nextTick = static_cast<int32_t>(time - nextTick) > static_cast<int32_t>(4 * kTickMs) ? time + kTickMs
			                                                                                    : nextTick + kTickMs;
			// Game time follows the clock, while logic time advances a fixed 64 ms per tick
			// whatever the delay.
			base::blGlobal.GameTime = time;
			base::blGlobal.GameTimeLogic += kTickMs;
			for (size_t i = 0; i < clients.size(); ++i) {
				CSoakClient& c = *clients[i];
				SPlan& plan = plans[i];
				if (c.State() == CSoakClient::kAway) {
					if (plan.planned) {  // kicked, lost or not let in: back after a pause
						plan.planned = false;
						plan.joinAt = time + Uniform(random, 1000, 5000);
					}
					// A failed Join is tried again 1 s later.
					if (static_cast<int32_t>(time - plan.joinAt) >= 0 && !c.Join())
						plan.joinAt = time + 1000;
					// planned is true only when the join worked; the leave, chat and item times
					// are drawn on every away tick, so they count from the tick the join succeeds.
					plan.planned = c.State() != CSoakClient::kAway;
					plan.leaveAt = time + Uniform(random, sessionMin, sessionMax);
					plan.chatAt = time + Uniform(random, 5000, 15000);
					plan.itemAt = time + Uniform(random, 4000, 12000);
					continue;
				}
				// Tick may close the client (kicked, lost or failed join), which the away branch
				// of a later tick notices through planned.
				c.Tick(base::blGlobal.GameTimeLogic);
				if (c.State() != CSoakClient::kInGame)
					continue;
				// Only clients in the game feed lastHeard here.
				lastHeard = std::max(lastHeard, c.LastHeard());
				if (static_cast<int32_t>(time - plan.leaveAt) >= 0) {
					c.Leave();
					// Cleared here, so the away branch keeps this joinAt instead of drawing a
					// second pause.
					plan.planned = false;
					plan.joinAt = time + Uniform(random, 1000, 5000);
					continue;
				}
				if (static_cast<int32_t>(time - plan.chatAt) >= 0) {
					c.Say("soak line " + std::to_string(i) + "." + std::to_string(++plan.lines));
					plan.chatAt = time + Uniform(random, 5000, 15000);
				}
				if (static_cast<int32_t>(time - plan.itemAt) >= 0) {
					c.UseItem();
					plan.itemAt = time + Uniform(random, 4000, 12000);
				}
			}
		}

		// The rest of the loop runs once a second.
		if (static_cast<int32_t>(time - nextSecond) < 0)
			continue;
		nextSecond += 1000;
		scan();
		for (const auto& c : clients)
			if (c->State() != CSoakClient::kAway)
				lastHeard = std::max(lastHeard, c->LastHeard());
		if (!server.Running()) {
			printf("soak: the server has ended\n");
			answering = false;
		} else if (soak::IsSilent(time, start, lastHeard)) {
			printf("soak: the clients have heard nothing from the server for %u s\n", (time - lastHeard) / 1000);
			answering = false;
		}
		// A finished probe is taken once, since get leaves the future invalid; a failed probe ends
		// the run.
		if (probe.valid() && probe.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !probe.get()) {
			printf("soak: the administration port did not answer within %d s\n", kAdminTimeoutMs / 1000);
			answering = false;
		}
		const int elapsed = static_cast<int>((time - start) / 1000);
		if (elapsed >= nextSample) {
			uint64_t rss = 0;
			// Memory is sampled every sampleSeconds; a negative heap figure is stored as 0.
			if (server.ReadRssKiB(rss))
				residentSamples.push_back({elapsed, rss});
			int64_t heapKiB = 0;
			if (log.heap.TakeLowestKiB(options.clients, heapKiB))
				heapSamples.push_back({elapsed, static_cast<uint64_t>(std::max<int64_t>(0, heapKiB))});
			nextSample += sampleSeconds;
		}
		// Every 60 s there is a report, and a new admin probe starts if none is running.
		if (time - minuteStart >= 60000) {
			++minute;
			report(time, false);
			if (!probe.valid())
				probe = std::async(std::launch::async, soak::ProbeHttp, settings.adminPort, kAdminTimeoutMs);
		}
	}

	const uint32_t end = CAppTimer::GetAppTime();
	if (answering) {
		scan();
		// A last partial report is printed only when at least 10 s passed since the last one, or
		// when no minute was reported.
		if (end - minuteStart >= 10000 || minute == 0)
			report(end, true);
		// The probe in flight is waited for, and then one more direct probe must also answer.
		if (probe.valid() && !probe.get()) {
			printf("soak: the administration port did not answer within %d s\n", kAdminTimeoutMs / 1000);
			answering = false;
		}
		if (answering && !soak::ProbeHttp(settings.adminPort, kAdminTimeoutMs)) {
			printf("soak: the administration port did not answer within %d s\n", kAdminTimeoutMs / 1000);
			answering = false;
		}
	}
	// Every client leaves before the server stops, each sending its disconnect notice.
	for (const auto& c : clients)
		c->Leave();
	// Read before Stop, so a server that ended on its own fails the run even if the loop did not
	// see it.
	const bool stillRunning = server.Running();
	const int status = server.Stop(kStopSeconds);
	// Takes the log lines written while the server stopped.
	scan();
	if (answering && !stillRunning)
		answering = false;

	printf("soak: clients: joins %llu, leaves %llu, kicked %llu, lost %llu, failed joins %llu, refused %llu; "
	       "datagrams in %llu (dropped %llu), out %llu (dropped %llu)\n",
	       static_cast<unsigned long long>(counts.joins), static_cast<unsigned long long>(counts.leaves),
	       static_cast<unsigned long long>(counts.kicked), static_cast<unsigned long long>(counts.lost),
	       static_cast<unsigned long long>(counts.failedJoins), static_cast<unsigned long long>(counts.refusals),
	       static_cast<unsigned long long>(counts.datagramsIn), static_cast<unsigned long long>(counts.droppedIn),
	       static_cast<unsigned long long>(counts.datagramsOut), static_cast<unsigned long long>(counts.droppedOut));
	// The live heap is judged; the resident size is shown beside it.
	const auto showMemory = [&](const char* name, const std::vector<soak::SMemorySample>& samples) {
		const soak::SMemoryVerdict v = soak::JudgeMemory(samples, options.seconds);
		if (!v.haveBase)
			printf("soak: %s: no sample at or after its base time (%d s)\n", name,
			       soak::MemoryBaseSeconds(options.seconds));
		else if (v.worstSeconds == 0)
			printf("soak: %s base %.2f MiB at %d s, no later sample\n", name, v.baseKiB / 1024.0, v.baseSeconds);
		else
			printf("soak: %s base %.2f MiB at %d s, largest later %.2f MiB at %d s (%+.2f %%)\n", name,
			       v.baseKiB / 1024.0, v.baseSeconds, v.worstKiB / 1024.0, v.worstSeconds,
			       (static_cast<double>(v.worstKiB) / static_cast<double>(v.baseKiB) - 1.0) * 100.0);
		return v;
	};
	// Only the live heap decides the verdict.
	const soak::SMemoryVerdict verdict = showMemory("live heap", heapSamples);
	showMemory("resident size (not judged)", residentSamples);
	printf("soak: server exit status %d; log: %d WARN, %d ERROR lines\n", status, log.warnings, log.errors);
	const int code = soak::Verdict(answering, log.errors, verdict.grew);
	// Indexed by Verdict's code: pass, heap growth, ERROR lines, no answer.
	static const char* const kVerdicts[] = {"pass", "the live heap grew by more than 1 %",
	                                        "ERROR lines in the server's log", "the server stopped answering"};
	printf("soak: %s (exit %d)\n", kVerdicts[code], code);
	// The install root is removed only on a pass without keepRoot; otherwise its log path is
	// printed.
	if (code == soak::kPass && !options.keepRoot) {
		std::error_code ignored;
		fs::remove_all(root, ignored);
	} else {
		printf("soak: the server's log is %s\n", server.LogPath().c_str());
	}
	return code;
}
