// server_idle: what the built dedicated server costs while nobody plays on
// it. It starts the server as the soak does (a scratch install root, free
// loopback ports for the game and the administration, the server's own log
// settings), waits until its scripts have started and it has settled, and
// then reads /proc over a run of 30 s: the wakes a second of each of its
// threads (voluntary and involuntary context switches) and the processor
// time of the whole process in % of one core. Run it pinned to one core, as
// the figures are meant: taskset -c 5 build-release/bin/server_idle.
#include "bench/soak/SoakRules.h"
#include "bench/soak/SoakServer.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Starts the built server on free loopback ports in a scratch root, watches its log until the
// scripts report their start, lets it settle, and then takes two /proc snapshots of every thread
// and of the process's processor ticks, one before and one after the measurement run. The
// differences between the snapshots, divided by the real elapsed time, give the wakes a second and
// the processor percentages printed against the aims. SIGINT and SIGTERM only set g_bStop, which
// every waiting loop polls. The optional floor is measured after the server has stopped. Reaching
// the end returns kPass whether the aims were met or not.
constexpr int kDefaultSeconds = 30;
constexpr int kDefaultSettleSeconds = 5;
// If the ready line has not appeared in the log by then, the run ends with kNotAnswering.
constexpr int kReadySeconds = 120;  // for the server's scripts to start
constexpr int kStopSeconds = 30;
// Compared only with the thread whose id equals the process id, the one printed as the game
// thread.
constexpr double kWakesAim = 100.0;    // of the game thread, a second
constexpr double kCpuAimPercent = 0.5; // of one core
// Searched as a substring of each log line; the first hit is enough.
constexpr const char* kReadyLine = "python: Server: Init(";

// Written by the signal handlers, so it is volatile sig_atomic_t; Wait, the ready loop and
// MeasureFloor poll it.
volatile sig_atomic_t g_bStop = 0;

const char kHelp[] =
    "usage: server_idle [options]\n"
    "Starts the built dedicated server idle (no player) on free loopback ports in a scratch\n"
    "install root, waits until its scripts have started and a few seconds more, and then\n"
    "measures it over a run: the wakes a second of its game thread and of every other\n"
    "thread (voluntary + involuntary context switches, /proc/PID/task/TID/status) and its\n"
    "processor time in % of one core (utime + stime of /proc/PID/stat). Pin it to one core\n"
    "(the server inherits the pinning), e.g. taskset -c 5 server_idle.\n"
    "\n"
    "options:\n"
    "  --seconds N    length of the measurement (default 30, at least 1)\n"
    "  --settle N     seconds to wait after the start before measuring (default 5)\n"
    "  --server PATH  the built KorvathQuarrowServer (default: the one beside this program)\n"
    "  --root DIR     the scratch install root, made afresh (default: one in $TMPDIR)\n"
    "  --keep-root    keep the scratch root (the server's log is server.log there)\n"
    "  --floor        then, as long again, a thread of this program that only sleeps 10 ms\n"
    "                 at a time: what 100 wakes a second cost on this machine and its load\n"
    "\n"
    "exit codes: 0 measured (whether the aims were met or not), 3 the server did not start\n"
    "or ended during the run, 4 bad argument or no scratch install root.\n";

struct SOptions
{
	// Empty server and root strings mean that main chooses the defaults.
	int seconds = kDefaultSeconds;
	int settle = kDefaultSettleSeconds;
	std::string server;
	std::string root;
	bool keepRoot = false;
	bool floor = false;
	bool help = false;
};

// The whole text must be the number: "5s" fails because from_chars stops at 's', "-3" fails the
// low check, and a value that overflows int fails through the error code; out is left untouched on
// failure.
bool ParseInt(std::string_view text, int low, int& out)
{
	int value = 0;
	const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
	if (error != std::errc() || end != text.data() + text.size() || value < low)
		return false;
	out = value;
	return true;
}

// Accepts both "--seconds 10" and "--seconds=10" and stops at the first error; a flag given an
// inline value, as "--floor=x", is cut back to "--floor" and the value is ignored.
bool ParseOptions(int argc, char** argv, SOptions& out, std::string& error)
{
	for (int i = 1; i < argc; ++i) {
		std::string word = argv[i];
		std::string value;
		const size_t equals = word.find('=');
		// Only words beginning with "--" are split at '=', so "-h=1" stays whole and is reported
		// as unknown.
		const bool inlineValue = word.rfind("--", 0) == 0 && equals != std::string::npos;
		if (inlineValue) {
			value = word.substr(equals + 1);
			word.resize(equals);
		}
		// Moves i past the value it consumes, so the value is not read again as an option.
		auto take = [&]() -> bool {
			if (inlineValue)
				return true;
			if (i + 1 >= argc) {
				error = word + " needs a value";
				return false;
			}
			value = argv[++i];
			return true;
		};
		if (word == "--help" || word == "-h") {
			out.help = true;
		} else if (word == "--keep-root") {
			out.keepRoot = true;
		} else if (word == "--floor") {
			out.floor = true;
		} else if (word == "--seconds" || word == "--settle") {
			if (!take())
				return false;
			// --seconds needs at least 1 because it later divides the rates, while --settle may be
			// 0.
			if (!ParseInt(value, word == "--seconds" ? 1 : 0, word == "--seconds" ? out.seconds : out.settle)) {
				error = word + " takes a whole number of seconds, not \"" + value + "\"";
				return false;
			}
		} else if (word == "--server" || word == "--root") {
			if (!take())
				return false;
			(word == "--server" ? out.server : out.root) = value;
		} else {
			error = "unknown option \"" + word + "\"";
			return false;
		}
	}
	return true;
}

std::string ReadSmallFile(const fs::path& path)
{
	// A missing file, as for a thread that has just ended, gives an empty string, which the
	// parsers then reject.
	std::ifstream in(path, std::ios::binary);
	std::stringstream s;
	s << in.rdbuf();
	return s.str();
}

// The number after "key:" on its line of a /proc status text.
bool StatusNumber(std::string_view status, std::string_view key, uint64_t& out)
{
	// Walks the text line by line and needs the colon right after the key, so a key that is a
	// prefix of a longer key does not match it: "voluntary_ctxt_switches:\t12" gives 12.
	for (size_t at = 0; at < status.size();) {
		size_t end = status.find('\n', at);
		if (end == std::string_view::npos)
			end = status.size();
		const std::string_view line = status.substr(at, end - at);
		if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
			std::string_view rest = line.substr(key.size() + 1);
			while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
				rest.remove_prefix(1);
			// from_chars reads the leading digits and ignores whatever follows them on the line.
			return std::from_chars(rest.data(), rest.data() + rest.size(), out).ec == std::errc();
		}
		at = end + 1;
	}
	return false;
}

std::string StatusText(std::string_view status, std::string_view key)
{
	// Takes the first "key:" anywhere in the text, not only at the start of a line, and returns
	// the rest of that line without its leading blanks; it returns "" when the key is absent.
	const size_t at = status.find(std::string(key) + ":");
	if (at == std::string_view::npos)
		return "";
	size_t begin = at + key.size() + 1;
	while (begin < status.size() && (status[begin] == ' ' || status[begin] == '\t'))
		++begin;
	const size_t end = status.find('\n', begin);
	return std::string(status.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin));
}

// One snapshot of one thread; the rates come only from the difference between two snapshots.
struct SThreadReading
{
	std::string name;
	uint64_t voluntary = 0;    // context switches: waits of its own
	uint64_t involuntary = 0;  // and preemptions
	uint64_t cpuTicks = 0;  // utime + stime
};

// Every thread of the process by its id; false when the process is gone.
bool ReadThreads(pid_t pid, std::map<pid_t, SThreadReading>& out)
{
	// Cleared so that threads from an earlier call do not remain.
	out.clear();
	std::error_code failed;
	const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
	// With an error code the iterator throws nothing: if the process is gone, the loop runs zero
	// times and failed is set.
	for (const fs::directory_entry& entry : fs::directory_iterator(tasks, failed)) {
		pid_t tid = 0;
		const std::string name = entry.path().filename().string();
		// Skips any entry whose name is not a thread id.
		if (std::from_chars(name.data(), name.data() + name.size(), tid).ec != std::errc())
			continue;
		const std::string status = ReadSmallFile(entry.path() / "status");
		uint64_t voluntary = 0, involuntary = 0, ticks = 0;
		if (!StatusNumber(status, "voluntary_ctxt_switches", voluntary) ||
		    !StatusNumber(status, "nonvoluntary_ctxt_switches", involuntary) ||
		    !soak::ParseStatCpuTicks(ReadSmallFile(entry.path() / "stat"), ticks))
			continue;  // the thread ended between the listing and the reading
		SThreadReading& reading = out[tid];
		reading.name = StatusText(status, "Name");
		reading.voluntary = voluntary;
		reading.involuntary = involuntary;
		reading.cpuTicks = ticks;
	}
	// False when the listing failed or when no thread could be read at all.
	return !failed && !out.empty();
}

fs::path ProgramBesideSelf()
{
	char self[4096] = {};
	// readlink adds no terminator, so n is used as the length; if readlink fails, the current
	// directory is used instead.
	const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
	return (n > 0 ? fs::path(std::string(self, static_cast<size_t>(n))).parent_path() : fs::current_path()) /
	       soak::CSoakServer::kProgramName;
}

// The server's settings as an owner of an idle server has them: the soak's
// ports and administration, the server's own log settings.
bool WriteIdleSettings(const fs::path& root, const soak::SServerSettings& settings)
{
	std::ofstream ini(root / "bin" / "Config" / "Server.ini", std::ios::trunc);
	ini << "[server]\n"
	    << "port=" << settings.gamePort << "\n"
	    << "WWWPort=" << settings.adminPort << "\n"
	    << "WWWPassword=" << settings.adminPassword << "\n";
	ini.close();
	// After close, the stream state shows whether the open, the writes or the close failed.
	return static_cast<bool>(ini);
}

// Waits up to seconds while the server runs; false when it ended or the
// run was stopped.
bool Wait(soak::CSoakServer& server, int seconds)
{
	// Polls every 100 ms, so an exit or a signal is noticed within about that time; the final
	// check also catches an exit during the last sleep.
	const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
	while (std::chrono::steady_clock::now() < end) {
		if (g_bStop || !server.Running())
			return false;
		std::this_thread::sleep_for(std::chrono::milliseconds(100));
	}
	return server.Running();
}

const char* Met(bool met) { return met ? "met" : "missed"; }

// The processor time of a thread that does nothing but sleep 10 ms at a
// time for the seconds, in % of one core, and its wakes a second.
void MeasureFloor(int seconds, double& cpuPercent, double& wakes)
{
	double cpu = 0.0;
	uint64_t switches = 0;
	// A thread of its own, so that CLOCK_THREAD_CPUTIME_ID and /proc/thread-self count only the
	// sleeper.
	std::thread sleeper([&] {
		const auto read = [](timespec& cpuTime, uint64_t& count) {
			clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpuTime);
			const std::string status = ReadSmallFile("/proc/thread-self/status");
			uint64_t voluntary = 0, involuntary = 0;
			StatusNumber(status, "voluntary_ctxt_switches", voluntary);
			StatusNumber(status, "nonvoluntary_ctxt_switches", involuntary);
			count = voluntary + involuntary;
		};
		timespec begin{}, end{};
		uint64_t before = 0, after = 0;
		read(begin, before);
		const auto stop = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
		while (std::chrono::steady_clock::now() < stop && !g_bStop)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
		read(end, after);
		// A negative nanosecond difference still adds up correctly: 2.1 s minus 1.9 s gives 1 +
		// (-0.8) = 0.2 s.
		cpu = static_cast<double>(end.tv_sec - begin.tv_sec) + static_cast<double>(end.tv_nsec - begin.tv_nsec) * 1e-9;
		switches = after - before;
	});
	sleeper.join();
	// For example, 0.05 s of processor time over 30 s gives 0.17 %, and 3000 switches give 100
	// wakes/s.
	cpuPercent = cpu / seconds * 100.0;
	wakes = static_cast<double>(switches) / seconds;
}

}  // namespace

int main(int argc, char** argv)
{
	SOptions options;
	std::string error;
	if (!ParseOptions(argc, argv, options, error)) {
		fprintf(stderr, "server_idle: %s (see --help)\n", error.c_str());
		return soak::kBadArgument;
	}
	if (options.help) {
		fputs(kHelp, stdout);
		return soak::kPass;
	}
	// Line buffering lets each progress line appear at once even when the output is piped.
	setvbuf(stdout, nullptr, _IOLBF, 0);
	// Lambdas without captures convert to plain function pointers, as signal needs.
	signal(SIGINT, [](int) { g_bStop = 1; });
	signal(SIGTERM, [](int) { g_bStop = 1; });

	const fs::path program = options.server.empty() ? ProgramBesideSelf() : fs::path(options.server);
	// The default root is named after this process's id, so two runs at once get different roots.
	const fs::path root = options.root.empty() ? fs::temp_directory_path() / ("kq_idle_" + std::to_string(getpid()))
	                                           : fs::path(options.root);
	soak::SServerSettings settings;
	// Ports are chosen before Prepare, and their failure is the first reason reported.
	const bool ports = soak::ChooseLoopbackPortsAndPassword(settings);
	soak::CSoakServer server;
	if (!ports || !server.Prepare(fs::absolute(program), root, settings, error) ||
	    !WriteIdleSettings(root, settings)) {
		fprintf(stderr, "server_idle: %s\n",
		        !ports ? "no free loopback port"
		        : error.empty()                           ? "cannot write the server's settings"
		                                                  : error.c_str());
		return soak::kBadArgument;
	}
	printf("idle: server %s\nidle: install root %s, game port %u, admin port %u\n", program.c_str(), root.c_str(),
	       settings.gamePort, settings.adminPort);

	bool ready = false;
	auto scan = [&] {
		// The |= keeps ready true once any scanned line has matched.
		server.ScanLog([&](std::string_view line) { ready |= line.find(kReadyLine) != std::string_view::npos; });
	};
	bool running = server.Start(error);
	if (!running)
		fprintf(stderr, "server_idle: %s\n", error.c_str());
	const auto readyEnd = std::chrono::steady_clock::now() + std::chrono::seconds(kReadySeconds);
	// Polls every 50 ms until the ready line appears, the server exits, kReadySeconds pass or a
	// signal arrives.
	while (running && !ready && !g_bStop) {
		scan();
		if (!server.Running() || std::chrono::steady_clock::now() > readyEnd)
			running = false;
		else
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	// An interruption by signal is reported in the same way as a failed start.
	if (!running || g_bStop) {
		printf("idle: the server did not start (see %s)\n", server.LogPath().c_str());
		server.Stop(kStopSeconds);
		return soak::kNotAnswering;
	}
	const pid_t pid = server.Pid();
	printf("idle: server pid %d ready, on CPUs %s; settling %d s, then measuring %d s\n", static_cast<int>(pid),
	       StatusText(ReadSmallFile("/proc/" + std::to_string(pid) + "/status"), "Cpus_allowed_list").c_str(),
	       options.settle, options.seconds);

	std::map<pid_t, SThreadReading> before, after;
	uint64_t cpuBefore = 0, cpuAfter = 0;
	// Short-circuits: the first snapshot is taken only after the settle time, and only if the
	// server is still running.
	running = Wait(server, options.settle) && ReadThreads(pid, before) && server.ReadCpuTicks(cpuBefore);
	// start is taken after the first snapshot, and seconds is the real elapsed time rather than
	// the option, so a late wake does not inflate the rates.
	const auto start = std::chrono::steady_clock::now();
	running = running && Wait(server, options.seconds) && ReadThreads(pid, after) && server.ReadCpuTicks(cpuAfter);
	const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	if (!running) {
		printf("idle: the server ended during the run (see %s)\n", server.LogPath().c_str());
		server.Stop(kStopSeconds);
		return soak::kNotAnswering;
	}

	// utime and stime count clock ticks: with 100 ticks a second, 15 ticks over 30 s is 0.5 %.
	const double ticksPerSecond = static_cast<double>(sysconf(_SC_CLK_TCK));
	printf("idle: over %.1f s\n", seconds);
	printf("  %-8s %-16s %10s %10s %10s %8s\n", "thread", "name", "wakes/s", "own", "preempted", "cpu %");
	double gameWakes = 0.0;
	// Only threads that are still present at the end are listed; a thread that ended during the
	// run is left out.
	for (const auto& [tid, now] : after) {
		const auto was = before.find(tid);
		// A thread that began during the run counts from zero.
		const SThreadReading zero{};
		const SThreadReading& then = was != before.end() ? was->second : zero;
		const double own = static_cast<double>(now.voluntary - then.voluntary) / seconds;
		const double preempted = static_cast<double>(now.involuntary - then.involuntary) / seconds;
		const double wakes = own + preempted;
		const double cpu = static_cast<double>(now.cpuTicks - then.cpuTicks) / ticksPerSecond / seconds * 100.0;
		if (tid == pid)
			gameWakes = wakes;
		printf("  %-8d %-16s %10.1f %10.1f %10.1f %8.2f%s\n", static_cast<int>(tid), now.name.c_str(), wakes, own,
		       preempted, cpu, tid == pid ? "  (game thread)" : "");
	}
	// For the whole process, from the ticks that ReadCpuTicks gave before and after the run.
	const double cpuPercent = static_cast<double>(cpuAfter - cpuBefore) / ticksPerSecond / seconds * 100.0;
	printf("idle: game thread %.1f wakes/s (aim at most %.0f: %s)\n", gameWakes, kWakesAim, Met(gameWakes <= kWakesAim));
	printf("idle: server %.2f %% of a core (aim at most %.1f %%: %s)\n", cpuPercent, kCpuAimPercent,
	       Met(cpuPercent <= kCpuAimPercent));

	// Stopped before the floor is measured, so the server does not share the core with the
	// sleeper.
	const int status = server.Stop(kStopSeconds);
	printf("idle: server exit status %d\n", status);
	if (options.floor) {
		double floorCpu = 0.0, floorWakes = 0.0;
		MeasureFloor(options.seconds, floorCpu, floorWakes);
		printf("idle: floor: a thread that only sleeps 10 ms at a time: %.1f wakes/s, %.2f %% of a core\n",
		       floorWakes, floorCpu);
	}
	// The root is removed only if it is not kept and the server exited with status 0; otherwise
	// the log path is printed.
	if (!options.keepRoot && status == 0) {
		std::error_code ignored;
		fs::remove_all(root, ignored);
	} else {
		printf("idle: the server's log is %s\n", server.LogPath().c_str());
	}
	return soak::kPass;
}
