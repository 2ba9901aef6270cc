// The soak's rules that need no server: its options and exit codes, the
// datagram loss of the simulated clients, the readings of /proc and of the
// server's log, and the verdict over the figures of a run.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace soak {

// Exit codes of the soak program; when several apply, the first of
// kNotAnswering, kErrorLine, kMemoryGrew is given.
enum EExit : int
{
	kPass = 0,
	kMemoryGrew = 1,
	kErrorLine = 2,
	kNotAnswering = 3,
	kBadArgument = 4,
};

constexpr int kDefaultSeconds = 3600;
constexpr int kMinSeconds = 10;
constexpr int kMaxSeconds = 7 * 24 * 3600;
constexpr int kDefaultClients = 64;
constexpr int kMaxClients = 99;  // the most a server takes (maxclients)
constexpr double kDefaultLossPercent = 5.0;
constexpr double kMaxLossPercent = 50.0;
constexpr uint64_t kDefaultSeed = 1;

// Memory: the server's live heap at minute 5 is the base (a third of the run
// for runs shorter than that), every later sample may exceed it by 1 % at
// most; a sample is the lowest report of its span with all the clients
// connected (CHeapReportReader). The resident size is shown beside it but
// not judged: it also counts the library pages first used late in a run and
// the freed pages the C library keeps, which no leak of the server's makes.
constexpr int kMemoryBaseSeconds = 300;
constexpr double kMemoryGrowthLimit = 0.01;
// Samples for the verdict: once a minute, every 10 s in runs shorter than
// the base time.
constexpr int kMemorySampleSeconds = 60;
constexpr int kShortRunSampleSeconds = 10;

struct SOptions
{
	int seconds = kDefaultSeconds;
	int clients = kDefaultClients;
	double lossPercent = kDefaultLossPercent;
	uint64_t seed = kDefaultSeed;
	std::string server;  // the built server program; "" for the one beside the soak
	std::string root;    // the scratch install root; "" for one in the temporary folder
	bool keepRoot = false;
	bool help = false;
};

// Reads the words after the program name; false with the reason in error.
// Each option takes its value as "--name N" or "--name=N".
bool ParseOptions(const std::vector<std::string>& words, SOptions& out, std::string& error);
const char* HelpText();

// Drops datagrams at a rate, the same ones for the same seed: a
// counter-based generator (SplitMix64) over the datagrams' sequence.
class CLossFilter
{
public:
	CLossFilter(double percent, uint64_t seed);
	// Whether the next datagram is dropped.
	bool Drop();
	uint64_t Seen() const { return m_uSeen; }
	uint64_t Dropped() const { return m_uDropped; }

private:
	uint64_t m_uState;
	uint64_t m_uThreshold;  // a draw below it drops; 0 never does
	uint64_t m_uSeen = 0;
	uint64_t m_uDropped = 0;
};

// --- Memory ---

struct SMemorySample
{
	int seconds;  // since the clients started
	uint64_t kib;  // the resident size, or the live heap
};

int MemoryBaseSeconds(int runSeconds);
int MemorySampleSeconds(int runSeconds);

struct SMemoryVerdict
{
	bool haveBase = false;
	bool grew = false;
	uint64_t baseKiB = 0;
	int baseSeconds = 0;
	uint64_t worstKiB = 0;  // the largest sample after the base
	int worstSeconds = 0;
};

// The base is the first sample at or after the base time; the samples after
// it are compared with it.
SMemoryVerdict JudgeMemory(const std::vector<SMemorySample>& samples, int runSeconds);

// Whether the server has gone silent: the clients have run longer than the
// limit and taken nothing from it for longer than that (application times
// in ms; a datagram taken after now counts as heard).
constexpr uint32_t kSilenceLimitMs = 15000;
bool IsSilent(uint32_t now, uint32_t start, uint32_t lastHeard, uint32_t limitMs = kSilenceLimitMs);

// The exit code of a run.
int Verdict(bool answering, int errorLines, bool memoryGrew);

// --- Readings ---

// The value at the rank ceil(p * n) of the sorted values; 0 for none.
int Percentile(std::vector<int> values, double p);

// VmRSS of /proc/PID/status, in KiB.
bool ParseStatusRss(std::string_view status, uint64_t& kib);
// The resident size and its anonymous pages (the heap, stacks and other
// private memory) and file pages (the program's and its libraries' code and
// data, paged in as they are first used), in KiB.
struct SResidentKiB
{
	uint64_t total = 0;
	uint64_t anon = 0;
	uint64_t file = 0;
};
bool ParseStatusResident(std::string_view status, SResidentKiB& out);
// utime + stime of /proc/PID/stat, in clock ticks.
bool ParseStatCpuTicks(std::string_view stat, uint64_t& ticks);

enum ELogLevel
{
	kLogOther,
	kLogWarn,
	kLogError,
};
// The severity of one line of the server's log ("date time logic [TAG]
// text"); the call-stack lines that follow an error are not counted again.
ELogLevel ClassifyLogLine(std::string_view line);
// The milliseconds of a line "GAMELOGIC TICK took %dms ...".
bool ParseTickLine(std::string_view line, int& ms);

// The server's live heap as its memory report in the log gives it (every
// memoryLogRateMS): the bytes its memory manager hands out now, in pooled
// and in system blocks, the bytes its pools took from the system, the
// blocks in use (allocations less frees), and the players connected then.
struct SHeapFigures
{
	int64_t allocatedKiB = 0;
	int64_t pooledKiB = 0;
	int64_t systemKiB = 0;
	int64_t poolReservedKiB = 0;
	int64_t blocks = 0;
	int players = 0;
};

// Gathers the reports from the log's lines: the "allocated" line gives the
// bytes, the "poolsize" line the pools' size, the "delta alloc - free" line
// the blocks and the "players" line after them ends the report.
class CHeapReportReader
{
public:
	// Takes one line; true when it ended a whole report (Latest() then holds it).
	bool Read(std::string_view line);
	bool Have() const { return m_bHave; }
	const SHeapFigures& Latest() const { return m_Latest; }
	// The smallest bytes in use of the reports since the last call that
	// counted at least the players given (false when none did): a leak
	// raises it, a passing burst of traffic or a player fewer does not.
	bool TakeLowestKiB(int players, int64_t& kib);

private:
	enum EStep
	{
		kNone,
		kBytes,   // the "allocated" line read
		kBlocks,  // and the "delta alloc - free" line
	};
	SHeapFigures m_Pending;
	EStep m_eStep = kNone;
	SHeapFigures m_Latest;
	bool m_bHave = false;
	std::vector<SHeapFigures> m_Since;  // the reports since TakeLowestKiB
};

}  // namespace soak
