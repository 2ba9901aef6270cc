/*
 * Holds the soak's server-free rules: it parses and bounds the command line, drops simulated
 * datagrams from a seeded generator, reads /proc and the server's log, and turns the collected
 * figures into a verdict. The log side is fed line by line: ClassifyLogLine, ParseTickLine and
 * CHeapReportReader::Read each look at the same lines independently. CHeapReportReader keeps a
 * small state machine across lines plus a list of completed reports that TakeLowestKiB drains.
 * JudgeMemory then compares samples built from those reports against a base chosen from the run
 * length, and Verdict ranks the outcomes into one exit code.
 */
#include "bench/soak/SoakRules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace soak {

namespace {

// Accepts only a whole string of decimal digits (an optional leading '-') inside [low, high];
// from_chars rejects a leading '+' or blank, and the end check rejects trailing text, so "12x" or
// "12 " fail.
bool ReadInt(const std::string& text, long long low, long long high, long long& out)
{
	const char* end = text.data() + text.size();
	const auto [at, error] = std::from_chars(text.data(), end, out);
	return error == std::errc() && at == end && !text.empty() && out >= low && out <= high;
}

// strtod must consume the whole text, and isfinite rejects "inf" and "nan", so only finite numbers
// inside [low, high] pass.
bool ReadDouble(const std::string& text, double low, double high, double& out)
{
	char* end = nullptr;
	out = strtod(text.c_str(), &end);
	return !text.empty() && end == text.c_str() + text.size() && std::isfinite(out) && out >= low && out <= high;
}

// Advances state by a fixed step and mixes it, so each call yields the next value of a sequence
// fixed entirely by the seed.
uint64_t SplitMix64(uint64_t& state)
{
	uint64_t z = (state += 0x9E3779B97F4A7C15ull);
	z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
	z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
	return z ^ (z >> 31);
}

}  // namespace

bool ParseOptions(const std::vector<std::string>& words, SOptions& out, std::string& error)
{
	// Resetting first means defaults hold for anything not given; a repeated option simply
	// overwrites, so the last one wins.
	out = SOptions();
	for (size_t i = 0; i < words.size(); ++i) {
		std::string name = words[i], value;
		bool inlineValue = false;
		// Only words starting with "--" are split at the first '=', so "--seconds=60" gives name
		// "--seconds" and value "60", while "-h=1" stays whole and is rejected as unknown.
		if (const size_t equals = name.find('='); name.rfind("--", 0) == 0 && equals != std::string::npos) {
			value = name.substr(equals + 1);
			name.resize(equals);
			inlineValue = true;
		}
		// A value given inline to a flag, as in "--help=x", is dropped without error.
		if (name == "--help" || name == "-h") {
			out.help = true;
			continue;
		}
		if (name == "--keep-root") {
			out.keepRoot = true;
			continue;
		}
		const bool known = name == "--seconds" || name == "--clients" || name == "--loss" || name == "--seed" ||
		                   name == "--server" || name == "--root";
		if (!known) {
			error = "unknown option " + words[i];
			return false;
		}
		// Without an inline value the next word is taken as the value even when it begins with
		// "--", so "--server --root" sets the server path to "--root".
		if (!inlineValue) {
			if (i + 1 >= words.size()) {
				error = name + " needs a value";
				return false;
			}
			value = words[++i];
		}
		long long number = 0;
		if (name == "--seconds") {
			if (!ReadInt(value, kMinSeconds, kMaxSeconds, number)) {
				error = "--seconds takes a whole number from " + std::to_string(kMinSeconds) + " to " +
				        std::to_string(kMaxSeconds);
				return false;
			}
			out.seconds = static_cast<int>(number);
		} else if (name == "--clients") {
			if (!ReadInt(value, 1, kMaxClients, number)) {
				error = "--clients takes a whole number from 1 to " + std::to_string(kMaxClients);
				return false;
			}
			out.clients = static_cast<int>(number);
		} else if (name == "--loss") {
			if (!ReadDouble(value, 0.0, kMaxLossPercent, out.lossPercent)) {
				error = "--loss takes a percentage from 0 to " + std::to_string(static_cast<int>(kMaxLossPercent));
				return false;
			}
		} else if (name == "--seed") {
			if (!ReadInt(value, 0, INT64_MAX, number)) {
				error = "--seed takes a whole number not below 0";
				return false;
			}
			out.seed = static_cast<uint64_t>(number);
		} else if (value.empty()) {
			error = name + " needs a path";
			return false;
		} else if (name == "--server") {
			out.server = value;
		} else {
			out.root = value;
		}
	}
	return true;
}

const char* HelpText()
{
	return "usage: server_soak [options]\n"
	       "Starts the built dedicated server on free loopback ports (game and administration)\n"
	       "in a scratch install root and drives simulated clients against it: each logs in,\n"
	       "goes through the synchronisation phases to the game, says chat lines, asks to use\n"
	       "and to release a supply crate of the sample rules, leaves and joins again. Datagrams\n"
	       "are dropped on the clients' side, both ways, at the given rate (deterministic from\n"
	       "the seed). Once a minute it prints the server's resident memory (with its anonymous\n"
	       "and its file pages), its live heap (the bytes its memory manager hands out, in\n"
	       "pooled blocks, of the pools' size, and in system blocks, the blocks in use and the\n"
	       "players connected, from the memory report the server writes to its log every\n"
	       "5 s), its CPU in % of one core over the minute, the downstream per client (UDP\n"
	       "payload bytes the clients took, before the loss, / clients / seconds, in kbit/s),\n"
	       "the 99th percentile of the server's game-logic tick (its own \"GAMELOGIC TICK\n"
	       "took\" log lines) and the WARN and ERROR lines of its log so far.\n"
	       "\n"
	       "options:\n"
	       "  --seconds N    length of the run (default 3600, at least 10)\n"
	       "  --clients N    simulated clients, 1 to 99 (default 64); the server takes as many\n"
	       "  --loss P       datagrams dropped, in %, 0 to 50 (default 5)\n"
	       "  --seed N       seed of the loss and of the clients' timing (default 1)\n"
	       "  --server PATH  the built KorvathQuarrowServer (default: the one beside this program)\n"
	       "  --root DIR     the scratch install root, made afresh (default: one in $TMPDIR)\n"
	       "  --keep-root    keep the scratch root (the server's log is server.log there);\n"
	       "                 it is kept anyway when the run fails\n"
	       "\n"
	       "verdict: the live heap at minute 5 is the base (in runs shorter than 5 minutes the\n"
	       "sample at the end of the first third of the run, samples then every 10 s); each\n"
	       "sample is the lowest report since the one before among those that count all the\n"
	       "clients connected, so that neither a burst of traffic nor a player away counts as\n"
	       "growth (a span without such a report gives no sample). The resident size is\n"
	       "shown beside it, not judged: it also counts library pages first used late in the\n"
	       "run and freed pages that the C library keeps. The run fails when a later sample\n"
	       "exceeds the base by more than 1 %, when an ERROR line appears in the server's log,\n"
	       "or when the server stops answering (it exits, its clients hear nothing from it for\n"
	       "15 s, or its administration port does not answer within 10 s).\n"
	       "\n"
	       "exit codes:\n"
	       "  0  pass\n"
	       "  1  the live heap grew by more than 1 %\n"
	       "  2  an ERROR line in the server's log\n"
	       "  3  the server stopped answering (or did not start)\n"
	       "  4  bad argument, or the scratch install root could not be made\n"
	       "When several apply, the higher code is given.\n";
}

CLossFilter::CLossFilter(double percent, uint64_t seed) : m_uState(seed)
{
	const double rate = std::clamp(percent, 0.0, 100.0) / 100.0;
	// The rate is scaled to the full 64-bit range of a draw, so 5 % gives a threshold near 0.05 of
	// it and about one draw in twenty falls below; 0 % gives a threshold of 0.
	m_uThreshold = rate >= 1.0 ? UINT64_MAX : static_cast<uint64_t>(rate * 18446744073709551616.0);
}

bool CLossFilter::Drop()
{
	++m_uSeen;
	// With a zero threshold the generator is not advanced, so a lossless filter leaves its state
	// at the seed.
	const bool drop = m_uThreshold != 0 && SplitMix64(m_uState) < m_uThreshold;
	m_uDropped += drop;
	return drop;
}

int MemoryBaseSeconds(int runSeconds)
{
	// A run of 120 s takes its base at 40 s and samples every 10 s; runs of 300 s or more take it
	// at 300 s and sample every 60 s.
	return runSeconds >= kMemoryBaseSeconds ? kMemoryBaseSeconds : runSeconds / 3;
}

int MemorySampleSeconds(int runSeconds)
{
	return runSeconds >= kMemoryBaseSeconds ? kMemorySampleSeconds : kShortRunSampleSeconds;
}

SMemoryVerdict JudgeMemory(const std::vector<SMemorySample>& samples, int runSeconds)
{
	SMemoryVerdict verdict;
	const int baseSeconds = MemoryBaseSeconds(runSeconds);
	// Samples are taken in the given order; those before the base time are skipped, and with no
	// sample at or after it the verdict has no base and never grows.
	for (const SMemorySample& s : samples) {
		if (!verdict.haveBase) {
			if (s.seconds >= baseSeconds) {
				verdict.haveBase = true;
				verdict.baseKiB = s.kib;
				verdict.baseSeconds = s.seconds;
			}
			continue;
		}
		// A later sample stamped no later than the base, as a repeated time would be, is not
		// judged.
		if (s.seconds <= verdict.baseSeconds)
			continue;
		if (s.kib > verdict.worstKiB) {
			verdict.worstKiB = s.kib;
			verdict.worstSeconds = s.seconds;
		}
		// With a base of 200000 KiB the limit is about 202000 KiB: a sample of 202500 grows,
		// 201500 does not; worstKiB still records the largest either way.
		if (static_cast<double>(s.kib) > static_cast<double>(verdict.baseKiB) * (1.0 + kMemoryGrowthLimit))
			verdict.grew = true;
	}
	return verdict;
}

bool IsSilent(uint32_t now, uint32_t start, uint32_t lastHeard, uint32_t limitMs)
{
	// The difference is taken modulo 2^32 and read as signed, so a wrapped clock still gives the
	// right gap (now 1000, then 4294967000 gives 1296 ms), and a time after now gives a negative
	// gap that never exceeds the limit.
	const auto since = [now](uint32_t then) { return static_cast<int64_t>(static_cast<int32_t>(now - then)); };
	return since(start) > limitMs && since(lastHeard) > limitMs;
}

// An unanswering server outranks an ERROR line, which outranks heap growth.
int Verdict(bool answering, int errorLines, bool memoryGrew)
{
	if (!answering)
		return kNotAnswering;
	if (errorLines > 0)
		return kErrorLine;
	return memoryGrew ? kMemoryGrew : kPass;
}

// The vector is taken by value so sorting leaves the caller's copy alone.
int Percentile(std::vector<int> values, double p)
{
	if (values.empty())
		return 0;
	std::sort(values.begin(), values.end());
	// Nearest rank: ten values at p 0.99 give rank ceil(9.9) = 10, the largest value; p 0 gives
	// rank 0, clamped to the smallest.
	const double rank = std::ceil(std::clamp(p, 0.0, 1.0) * static_cast<double>(values.size()));
	const size_t index = rank < 1.0 ? 0 : static_cast<size_t>(rank) - 1;
	return values[std::min(index, values.size() - 1)];
}

namespace {

// The number of a line "KEY:  12345 kB" of /proc/PID/status.
bool StatusKiB(std::string_view status, std::string_view key, uint64_t& kib)
{
	// Walks the text line by line; a last line without a newline still counts, and only the first
	// line starting with key is tried.
	for (size_t at = 0; at < status.size();) {
		size_t end = status.find('\n', at);
		if (end == std::string_view::npos)
			end = status.size();
		const std::string_view line = status.substr(at, end - at);
		if (line.rfind(key, 0) == 0) {
			// The number is the first digit run after the key; the unit after it is not checked.
			size_t digits = line.find_first_of("0123456789", key.size());
			if (digits == std::string_view::npos)
				return false;
			const auto [next, error] = std::from_chars(line.data() + digits, line.data() + line.size(), kib);
			return error == std::errc() && next != line.data() + digits;
		}
		at = end + 1;
	}
	return false;
}

}  // namespace

bool ParseStatusRss(std::string_view status, uint64_t& kib)
{
	return StatusKiB(status, "VmRSS:", kib);
}

bool ParseStatusResident(std::string_view status, SResidentKiB& out)
{
	return StatusKiB(status, "VmRSS:", out.total) && StatusKiB(status, "RssAnon:", out.anon) &&
	       StatusKiB(status, "RssFile:", out.file);
}

bool ParseStatCpuTicks(std::string_view stat, uint64_t& ticks)
{
	// The name in parentheses may hold blanks and parentheses: the fields
	// are counted from the last ')'. After it come state (3), ..., utime
	// (14) and stime (15).
	const size_t close = stat.rfind(')');
	if (close == std::string_view::npos)
		return false;
	std::string_view rest = stat.substr(close + 1);
	uint64_t values[2] = {};
	// Starting at 2 makes the first word after the ')' field 3, so the count matches the stat
	// field numbers; text with fewer than 15 fields returns false.
	int field = 2;
	for (size_t at = 0; at < rest.size();) {
		// Runs of blanks are skipped, so only non-empty words are counted as fields.
		while (at < rest.size() && rest[at] == ' ')
			++at;
		if (at >= rest.size())
			break;
		size_t end = rest.find(' ', at);
		if (end == std::string_view::npos)
			end = rest.size();
		++field;
		if (field == 14 || field == 15) {
			const auto [next, error] = std::from_chars(rest.data() + at, rest.data() + end, values[field - 14]);
			if (error != std::errc() || next != rest.data() + end)
				return false;
			if (field == 15) {
				ticks = values[0] + values[1];
				return true;
			}
		}
		at = end;
	}
	return false;
}

ELogLevel ClassifyLogLine(std::string_view line)
{
	// "dd.mm.yyyy hh:mm:ss.mmm <logic time> [TAG] text": the tag is the
	// fourth word.
	size_t at = 0;
	// Skips three blank-separated words; a line with fewer than four words cannot carry a tag and
	// is other.
	for (int word = 0; word < 3; ++word) {
		while (at < line.size() && line[at] == ' ')
			++at;
		at = line.find(' ', at);
		if (at == std::string_view::npos)
			return kLogOther;
	}
	while (at < line.size() && line[at] == ' ')
		++at;
	const std::string_view rest = line.substr(at);
	if (rest.rfind("[WARN] ", 0) == 0)
		return kLogWarn;
	// A bare "[ERROR]" with no text still counts as an error.
	if (rest == "[ERROR]")
		return kLogError;
	if (rest.rfind("[ERROR] ", 0) == 0)
		return rest.substr(8).rfind("*** Function:", 0) == 0 ? kLogOther : kLogError;
	return kLogOther;
}

bool ParseTickLine(std::string_view line, int& ms)
{
	static constexpr std::string_view kTick = "GAMELOGIC TICK took ";
	const size_t at = line.find(kTick);
	if (at == std::string_view::npos)
		return false;
	const char* begin = line.data() + at + kTick.size();
	const auto [next, error] = std::from_chars(begin, line.data() + line.size(), ms);
	// The number must be followed at once by "ms", and the length check keeps the two-character
	// view inside the line; "took 12 ms" with a blank fails.
	return error == std::errc() && next != begin && static_cast<size_t>(next - line.data()) + 2 <= line.size() &&
	       std::string_view(next, 2) == "ms";
}

namespace {

// The numbers of a report line after its label ("  label : 12 KB (3 KB
// delta, ...)"), the first count of them; false unless all are there.
bool ReportNumbers(std::string_view line, std::string_view label, int64_t* values, int count)
{
	const size_t at = line.find(label);
	if (at == std::string_view::npos)
		return false;
	const char* p = line.data() + at + label.size();
	const char* end = line.data() + line.size();
	for (int i = 0; i < count; ++i) {
		// Skips to the next digit or '-', so "12 KB (3 KB delta, 4 KB pool, 5 KB system)" yields
		// 12, 3, 4 and 5 for a count of 4.
		while (p < end && *p != '-' && (*p < '0' || *p > '9'))
			++p;
		const auto [next, error] = std::from_chars(p, end, values[i]);
		if (error != std::errc() || next == p)
			return false;
		p = next;
	}
	return true;
}

}  // namespace

bool CHeapReportReader::Read(std::string_view line)
{
	int64_t values[4] = {};
	// "allocated : %d KB (%d KB delta, %d KB pool, %d KB system)"
	if (ReportNumbers(line, "  allocated          : ", values, 4)) {
		m_Pending = SHeapFigures();
		m_Pending.allocatedKiB = values[0];
		m_Pending.pooledKiB = values[2];
		m_Pending.systemKiB = values[3];
		m_eStep = kBytes;
		return false;
	}
	// Lines before the first "allocated" line, or after a finished report, are ignored until the
	// next one.
	if (m_eStep == kNone)
		return false;
	// "poolsize : %d KB (%d KB unused)"
	if (ReportNumbers(line, "  poolsize           : ", values, 1)) {
		m_Pending.poolReservedKiB = values[0];
		return false;
	}
	// "delta alloc - free : %d (%d delta)"
	if (ReportNumbers(line, "  delta alloc - free : ", values, 1)) {
		m_Pending.blocks = values[0];
		m_eStep = kBlocks;
		return false;
	}
	// "players : %d"
	if (m_eStep != kBlocks || !ReportNumbers(line, "  players            : ", values, 1))
		return false;
	m_Pending.players = static_cast<int>(values[0]);
	m_Latest = m_Pending;
	m_eStep = kNone;
	m_bHave = true;
	// Each finished report is also queued for TakeLowestKiB, which empties the queue.
	m_Since.push_back(m_Latest);
	return true;
}

// With reports of 900 KiB at 64 players, 850 at 63 and 880 at 64, asking for 64 gives 880; kib is
// left unchanged when none qualifies.
bool CHeapReportReader::TakeLowestKiB(int players, int64_t& kib)
{
	bool found = false;
	for (const SHeapFigures& report : m_Since)
		if (report.players >= players && (!found || report.allocatedKiB < kib)) {
			kib = report.allocatedKiB;
			found = true;
		}
	// The queue is cleared whether or not a report qualified, so each span is judged on its own
	// reports only.
	m_Since.clear();
	return found;
}

}  // namespace soak
