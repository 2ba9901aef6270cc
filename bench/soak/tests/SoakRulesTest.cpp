// The soak's rules without a server: the memory verdict over tables of
// samples, the exit code, the loss filter's rate and repeatability, the
// options, and the readings of /proc and of the server's log lines.
#include "bench/soak/SoakRules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using soak::SMemorySample;

// The base is the first sample at or after MemoryBaseSeconds; earlier samples are warm-up and
// never count. Memory grew only when a later sample is more than 1 % over the base: with a base of
// 100000, 101000 is exactly 1 % and passes while 101001 grows. A run whose samples all come before
// the base time has no base, reports a base of 0 and never grows.
TEST(SoakRules, MemoryVerdictComparesLaterSamplesWithTheBase)
{
	struct SRow
	{
		const char* name;
		int runSeconds;
		std::vector<SMemorySample> samples;
		bool haveBase;
		bool grew;
		// 0 in the rows that expect no base.
		uint64_t baseKiB;
	};
	// In the 60 s rows the base time is 20 s, so in the last row the sample at 30 s is the base
	// and 101000 is within 1 %.
	const SRow rows[] = {
	    {"flat hour", 3600, {{60, 90000}, {300, 100000}, {360, 100500}, {3600, 101000}}, true, false, 100000},
	    {"over 1 % late", 3600, {{300, 100000}, {1800, 100900}, {3600, 101001}}, true, true, 100000},
	    {"growth before minute 5 is warm-up", 3600, {{60, 50000}, {240, 99000}, {300, 100000}, {600, 100000}}, true,
	     false, 100000},
	    {"a drop after the base is fine", 3600, {{300, 100000}, {360, 80000}}, true, false, 100000},
	    {"ended before minute 5", 3600, {{60, 100000}, {240, 200000}}, false, false, 0},
	    // Shorter than 5 minutes: the base is the sample at a third.
	    {"60 s run, flat", 60, {{10, 90000}, {20, 100000}, {30, 100200}, {60, 100999}}, true, false, 100000},
	    {"60 s run, grows", 60, {{10, 90000}, {20, 100000}, {40, 100800}, {50, 101500}}, true, true, 100000},
	    {"base is the first sample past the third", 60, {{10, 90000}, {30, 100000}, {40, 101000}}, true, false,
	     100000},
	};
	for (const SRow& row : rows) {
		const soak::SMemoryVerdict verdict = soak::JudgeMemory(row.samples, row.runSeconds);
		EXPECT_EQ(verdict.haveBase, row.haveBase) << row.name;
		EXPECT_EQ(verdict.grew, row.grew) << row.name;
		EXPECT_EQ(verdict.baseKiB, row.baseKiB) << row.name;
	}
	// The hour's base is minute 5; a 60 s run takes a third of its length. The sample spacings
	// match those used in the rows.
	EXPECT_EQ(soak::MemoryBaseSeconds(3600), 300);
	EXPECT_EQ(soak::MemoryBaseSeconds(60), 20);
	EXPECT_EQ(soak::MemorySampleSeconds(3600), 60);
	EXPECT_EQ(soak::MemorySampleSeconds(60), 10);
}

// Not answering outranks error lines, which outrank memory growth; only a run with none of the
// three passes.
TEST(SoakRules, VerdictOrdersTheReasons)
{
	EXPECT_EQ(soak::Verdict(true, 0, false), soak::kPass);
	EXPECT_EQ(soak::Verdict(true, 0, true), soak::kMemoryGrew);
	EXPECT_EQ(soak::Verdict(true, 2, true), soak::kErrorLine);
	EXPECT_EQ(soak::Verdict(false, 2, true), soak::kNotAnswering);
}

// The times are unsigned and wrap. In the wrapped rows, 5000 minus 4294960000 is 12296 by unsigned
// subtraction, which is not silent, while at 20000 it is 27296, which is. Elsewhere 10000 since
// the last datagram is not silent and 15001 is.
TEST(SoakRules, SilenceIsLongerThanTheLimitSinceTheStartAndTheLastDatagram)
{
	struct SRow
	{
		uint32_t now, start, lastHeard;
		bool silent;
	};
	// A last datagram later than now must not count as a huge silence from the unsigned
	// difference.
	const SRow rows[] = {
	    {20000, 0, 0, true},           // nothing ever heard
	    {10000, 0, 0, false},          // too early to tell
	    {40000, 0, 30000, false},
	    {40000, 0, 24999, true},
	    {40000, 0, 40005, false},      // taken just after now was read
	    {5000, 4294960000u, 4294960000u, false},  // the clock wrapped
	    {20000, 4294960000u, 4294960000u, true},
	};
	for (const SRow& row : rows)
		EXPECT_EQ(soak::IsSilent(row.now, row.start, row.lastHeard), row.silent)
		    << row.now << " " << row.start << " " << row.lastHeard;
}

// Two filters with the same seed must agree on every draw. Over 200000 draws the dropped share
// must be within 0.3 points of the percent asked for.
TEST(SoakRules, LossFilterKeepsItsRateAndRepeatsForASeed)
{
	constexpr int kDraws = 200000;
	for (const double percent : {0.0, 5.0, 20.0, 50.0}) {
		soak::CLossFilter a(percent, 7), b(percent, 7), other(percent, 8);
		int same = 0;
		for (int i = 0; i < kDraws; ++i) {
			const bool drop = a.Drop();
			same += drop == b.Drop();
			// The third filter draws as often as the first, so their dropped counts are compared
			// over the same number of datagrams.
			other.Drop();
		}
		EXPECT_EQ(same, kDraws) << percent;
		EXPECT_NEAR(100.0 * static_cast<double>(a.Dropped()) / kDraws, percent, 0.3) << percent;
		EXPECT_EQ(a.Seen(), static_cast<uint64_t>(kDraws));
		// At 0 % both filters drop nothing, so a different seed can only be told apart above 0.
		if (percent > 0) {
			EXPECT_NE(a.Dropped(), other.Dropped()) << "another seed, other datagrams";
		}
	}
}

// With no words the defaults are 3600 seconds, 64 clients and 5 % loss. Each option is taken as
// "--name value" or "--name=value". A run of 5 s, a number with trailing text, 0 or 100 clients,
// loss over 50 or nan, a missing value, an empty value after "=" and an unknown option are each
// refused.
TEST(SoakRules, OptionsTakeBothFormsAndRefuseBadValues)
{
	struct SRow
	{
		std::vector<std::string> words;
		bool ok;
		int seconds, clients;
		double loss;
	};
	const SRow rows[] = {
	    {{}, true, 3600, 64, 5.0},
	    {{"--seconds", "60"}, true, 60, 64, 5.0},
	    {{"--seconds=60", "--clients=8", "--loss", "0"}, true, 60, 8, 0.0},
	    {{"--loss=12.5"}, true, 3600, 64, 12.5},
	    {{"--seconds", "5"}, false, 0, 0, 0},
	    {{"--seconds", "60s"}, false, 0, 0, 0},
	    {{"--clients", "100"}, false, 0, 0, 0},
	    {{"--clients", "0"}, false, 0, 0, 0},
	    {{"--loss", "51"}, false, 0, 0, 0},
	    {{"--loss", "nan"}, false, 0, 0, 0},
	    {{"--seconds"}, false, 0, 0, 0},
	    {{"--server="}, false, 0, 0, 0},
	    {{"--frobnicate"}, false, 0, 0, 0},
	};
	for (const SRow& row : rows) {
		soak::SOptions options;
		std::string error;
		const std::string shown = row.words.empty() ? "(none)" : row.words[0];
		// On a refusal only a non-empty error is required; the other fields are not checked.
		ASSERT_EQ(soak::ParseOptions(row.words, options, error), row.ok) << shown;
		if (!row.ok) {
			EXPECT_FALSE(error.empty()) << shown;
			continue;
		}
		EXPECT_EQ(options.seconds, row.seconds) << shown;
		EXPECT_EQ(options.clients, row.clients) << shown;
		EXPECT_DOUBLE_EQ(options.lossPercent, row.loss) << shown;
	}
	soak::SOptions options;
	std::string error;
	// The string options take either form, and --keep-root needs no value.
	ASSERT_TRUE(soak::ParseOptions({"--server", "/x/KorvathQuarrowServer", "--root=/tmp/r", "--keep-root"}, options,
	                               error));
	EXPECT_EQ(options.server, "/x/KorvathQuarrowServer");
	EXPECT_EQ(options.root, "/tmp/r");
	EXPECT_TRUE(options.keepRoot);
}

TEST(SoakRules, ReadingsOfProcAndOfTheLog)
{
	uint64_t kib = 0;
	// Only the VmRSS line counts; a status without it is refused.
	EXPECT_TRUE(soak::ParseStatusRss("Name:\tKorvathQuarrowSe\nVmPeak:\t  900 kB\nVmRSS:\t   81234 kB\n", kib));
	EXPECT_EQ(kib, 81234u);
	EXPECT_FALSE(soak::ParseStatusRss("Name:\tx\n", kib));
	soak::SResidentKiB resident;
	EXPECT_TRUE(soak::ParseStatusResident(
	    "VmHWM:\t 90000 kB\nVmRSS:\t   81234 kB\nRssAnon:\t   52000 kB\nRssFile:\t   29000 kB\nRssShmem:\t 234 kB\n",
	    resident));
	EXPECT_EQ(resident.total, 81234u);
	EXPECT_EQ(resident.anon, 52000u);
	EXPECT_EQ(resident.file, 29000u);
	// Without RssAnon the reading is refused even though VmRSS and RssFile are present.
	EXPECT_FALSE(soak::ParseStatusResident("VmRSS:\t   81234 kB\nRssFile:\t   29000 kB\n", resident));
	uint64_t ticks = 0;
	// The name holds a blank and a parenthesis; utime 1500, stime 250.
	EXPECT_TRUE(soak::ParseStatCpuTicks("4242 (a b) c) S 1 4242 4242 0 -1 4194560 10 0 0 0 1500 250 0 0 20 0 9 0", ticks));
	EXPECT_EQ(ticks, 1750u);
	// Too few fields to reach utime and stime is refused.
	EXPECT_FALSE(soak::ParseStatCpuTicks("4242 (x) S 1 2", ticks));

	struct SRow
	{
		const char* line;
		soak::ELogLevel level;
	};
	// Only the bracketed tag right after the time and the thread column counts, whatever the
	// column's width. A function, file and line banner under [ERROR] is not an error, and a tag
	// later in the text is not read. Any other tag, a line without the prefix and an empty line
	// are all other.
	const SRow rows[] = {
	    {"17.12.2026 05:27:34.123     1024 [INFO] client 3: disconnect", soak::kLogOther},
	    {"17.12.2026 05:27:34.123     1024 [WARN] client 3: item request refused", soak::kLogWarn},
	    {"17.12.2026 05:27:34.123     1024 [ERROR] CmdCheckpoint: client 3 not found", soak::kLogError},
	    {"17.12.2026 05:27:34.123 123456789 [ERROR] no room", soak::kLogError},
	    {"17.12.2026 05:27:34.123     1024 [ERROR] *** Function:Foo File:a.cpp Line:3 ***", soak::kLogOther},
	    {"17.12.2026 05:27:34.123     1024 [INFO] said: [ERROR] in a chat line", soak::kLogOther},
	    {"17.12.2026 05:27:34.123     1024 [BCHECK] check", soak::kLogOther},
	    {"Rules: 2 supply crates", soak::kLogOther},
	    {"", soak::kLogOther},
	};
	for (const SRow& row : rows)
		EXPECT_EQ(soak::ClassifyLogLine(row.line), row.level) << row.line;

	int ms = -1;
	// The milliseconds follow "GAMELOGIC TICK took"; other GAMELOGIC lines and a missing number
	// are refused.
	EXPECT_TRUE(soak::ParseTickLine("17.12.2026 05:27:34.123     1024 [INFO] GAMELOGIC TICK took 12ms cpu 345", ms));
	EXPECT_EQ(ms, 12);
	EXPECT_FALSE(soak::ParseTickLine("17.12.2026 05:27:34.123     1024 [INFO] GAMELOGIC BURST 2", ms));
	EXPECT_FALSE(soak::ParseTickLine("GAMELOGIC TICK took ms", ms));

	// No values give 0. The hundred values go in from 100 down to 1, so the answers 99 and 50 show
	// that they are taken in sorted order.
	EXPECT_EQ(soak::Percentile({}, 0.99), 0);
	std::vector<int> hundred;
	for (int i = 1; i <= 100; ++i)
		hundred.push_back(101 - i);
	EXPECT_EQ(soak::Percentile(hundred, 0.99), 99);
	EXPECT_EQ(soak::Percentile(hundred, 0.5), 50);
	EXPECT_EQ(soak::Percentile({7}, 0.99), 7);
}

// Read answers true only for the players line that closes a report. That report must open with a
// well-formed allocated line and have a blocks line before players. Until then Latest keeps the
// last whole report.
TEST(SoakRules, HeapReportReaderTakesAWholeReport)
{
	static const char* const kPrefix = "17.12.2026 05:27:34.123     1024 [INFO] ";
	const auto line = [](const std::string& text) { return kPrefix + text; };
	// A report as the server writes it: bytes, pools, blocks, players.
	const auto report = [&](soak::CHeapReportReader& reader, int allocatedKiB, int players) {
		const std::string lines[] = {
		    " ",
		    "  ------------------ Memory Stats -------------------",
		    "  allocated          : " + std::to_string(allocatedKiB) + " KB (-12 KB delta, 4000 KB pool, 1120 KB system)",
		    "  workingSet         : 70000 KB (64880 KB delta WS - allocated, 71000 KB WS peak)",
		    "  pageFaults         : 5000 (12 delta)",
		    "  poolsize           : 4800 KB (800 KB unused)",
		    "  delta alloc - free : 41234 (-17 delta)",
		    "  avg. allocs / sec  : 900",
		    "  players            : " + std::to_string(players),
		    "  ---------------------------------------------------",
		};
		int ended = 0;
		for (const std::string& text : lines)
			ended += reader.Read(line(text));
		return ended;
	};

	soak::CHeapReportReader reader;
	// Lines of a report before any allocated line are ignored.
	EXPECT_FALSE(reader.Read(line("  delta alloc - free : 99 (1 delta)"))) << "blocks before any bytes";
	EXPECT_FALSE(reader.Read(line("  players            : 64"))) << "players before any bytes";
	EXPECT_FALSE(reader.Have());
	EXPECT_EQ(report(reader, 5120, 64), 1);
	ASSERT_TRUE(reader.Have());
	// Allocated, pooled and system come from the allocated line, pool reserved from poolsize and
	// blocks from the "delta alloc - free" line.
	EXPECT_EQ(reader.Latest().allocatedKiB, 5120);
	EXPECT_EQ(reader.Latest().pooledKiB, 4000);
	EXPECT_EQ(reader.Latest().systemKiB, 1120);
	EXPECT_EQ(reader.Latest().poolReservedKiB, 4800);
	EXPECT_EQ(reader.Latest().blocks, 41234);
	EXPECT_EQ(reader.Latest().players, 64);

	// Broken lines and a report cut short change nothing.
	for (const char* text : {"  allocated          : KB (1 KB delta)", "  allocated          : 12 KB (3 KB delta, 4 KB pool)",
	                         "said: allocated 12 KB", "  players            : 3"}) {
		// An allocated line without a number or without its system figure opens nothing, and
		// neither does a line out of the report's layout. A players line with no report open
		// closes nothing.
		EXPECT_FALSE(reader.Read(line(text))) << text;
		EXPECT_EQ(reader.Latest().allocatedKiB, 5120) << text;
	}
	reader.Read(line("  allocated          : 9999 KB (0 KB delta, 1 KB pool, 9998 KB system)"));
	// The well-formed allocated line opens a report, but its players line closes nothing because
	// no blocks line came between.
	EXPECT_FALSE(reader.Read(line("  players            : 64"))) << "no blocks line in between";
	EXPECT_EQ(reader.Latest().allocatedKiB, 5120);

	// The lowest of the reports since it was last taken that counted the
	// players asked for.
	int64_t lowest = 0;
	// Gives the lowest allocated figure among the whole reports since the last take that counted
	// at least the players asked for; the 5120 report counted 64.
	ASSERT_TRUE(reader.TakeLowestKiB(64, lowest));
	EXPECT_EQ(lowest, 5120);
	// The take emptied the set, so asking again before a new report fails even with 0 players.
	EXPECT_FALSE(reader.TakeLowestKiB(0, lowest)) << "no report since";
	report(reader, 7000, 64);
	report(reader, 6000, 60);
	report(reader, 6500, 64);
	report(reader, 9000, 64);
	// Latest is the last whole report, whatever its player count.
	EXPECT_EQ(reader.Latest().allocatedKiB, 9000);
	ASSERT_TRUE(reader.TakeLowestKiB(64, lowest));
	EXPECT_EQ(lowest, 6500) << "a report with a player fewer is left out";
	report(reader, 6000, 63);
	// The only report since the last take counted 63 players, fewer than 64.
	EXPECT_FALSE(reader.TakeLowestKiB(64, lowest));
	report(reader, 6000, 63);
	ASSERT_TRUE(reader.TakeLowestKiB(0, lowest));
	EXPECT_EQ(lowest, 6000);
}

}  // namespace
