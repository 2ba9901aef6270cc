// Ratio rows printed by a benchmark program itself: after the usual table,
// each pair of rows (ours, the baseline) as ours ÷ baseline of one value
// (processor or real time per iteration, or a counter), min, median and max
// over the repetitions, beside its aim. A pair that did not run (a filter)
// or failed prints nothing.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>
#include <vector>

namespace benchratios {

enum class EValue
{
	CpuTime,
	RealTime,
	Counter,
};

struct SRatio
{
	const char* what;
	const char* ours;      // row names without the "/iterations:", "/repeats:", ... suffixes
	const char* baseline;
	EValue value;
	const char* counter;   // for EValue::Counter
	double aim;            // the ratio aimed at; 0 prints the ratio without an aim
	bool atMost;           // the aim is an upper bound (else a lower one)
	const char* baselineCounter = nullptr;  // the baseline's counter, when not counter
};

// The row's name without the suffixes the library adds.
inline std::string RowName(const benchmark::BenchmarkReporter::Run& run)
{
	std::string name = run.run_name.function_name;
	if (!run.run_name.args.empty())
		name += "/" + run.run_name.args;
	return name;
}

// Prints as the console reporter does and keeps each repetition's values.
class CReporter : public benchmark::ConsoleReporter
{
public:
	// Colours on a terminal only, as the library's own console table.
	CReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

	void ReportRuns(const std::vector<Run>& runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run& run : runs) {
			if (run.run_type != Run::RT_Iteration || run.error_occurred)
				continue;
			SValues& v = m_Values[RowName(run)];
			const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
			v.cpu.push_back(run.GetAdjustedCPUTime() / unit);
			v.real.push_back(run.GetAdjustedRealTime() / unit);
			for (const auto& [name, counter] : run.counters)
				v.counters[name].push_back(counter.value);
		}
	}

	void PrintRatios(const char* title, const std::vector<SRatio>& ratios) const
	{
		bool any = false;
		for (const SRatio& r : ratios) {
			const std::vector<double>* ours = Find(r.ours, r, r.counter);
			const std::vector<double>* base =
			    Find(r.baseline, r, r.baselineCounter ? r.baselineCounter : r.counter);
			if (!ours || !base)
				continue;
			// Repetition k of ours against repetition k of the baseline.
			std::vector<double> q;
			for (size_t k = 0; k < std::min(ours->size(), base->size()); ++k)
				if ((*base)[k] > 0)
					q.push_back((*ours)[k] / (*base)[k]);
			if (q.empty())
				continue;
			std::sort(q.begin(), q.end());
			if (!any)
				printf("\n%s (min / median / max over %zu run%s):\n", title, q.size(), q.size() == 1 ? "" : "s");
			any = true;
			printf("  %-52s %6.2f x %6.2f x %6.2f x", r.what, q.front(), q[q.size() / 2], q.back());
			if (r.aim > 0) {
				const bool met = r.atMost ? q.back() <= r.aim : q.front() >= r.aim;
				printf("  (aim %s %.2f x: %s)", r.atMost ? "<=" : ">=", r.aim, met ? "met" : "missed");
			}
			printf("\n");
		}
		fflush(stdout);
	}

private:
	struct SValues
	{
		std::vector<double> cpu, real;
		std::map<std::string, std::vector<double>> counters;
	};

	const std::vector<double>* Find(const char* row, const SRatio& r, const char* counter) const
	{
		const auto found = m_Values.find(row);
		if (found == m_Values.end())
			return nullptr;
		const SValues& v = found->second;
		switch (r.value) {
		case EValue::CpuTime:
			return &v.cpu;
		case EValue::RealTime:
			return &v.real;
		case EValue::Counter: {
			const auto c = v.counters.find(counter ? counter : "");
			return c == v.counters.end() ? nullptr : &c->second;
		}
		}
		return nullptr;
	}

	std::map<std::string, SValues> m_Values;
};

// The main of a program with ratio rows: runs the benchmarks given on the
// command line and prints the ratios after them.
inline int Main(int argc, char** argv, const char* title, const std::vector<SRatio>& ratios)
{
	benchmark::Initialize(&argc, argv);
	if (benchmark::ReportUnrecognizedArguments(argc, argv))
		return 1;
	CReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios(title, ratios);
	benchmark::Shutdown();
	return 0;
}

}  // namespace benchratios
