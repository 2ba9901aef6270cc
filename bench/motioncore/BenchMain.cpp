// The MotionCore benchmarks' main: five repetitions by default (a given
// --benchmark_repetitions holds), so that the fastest repetition ("min") of
// each row means something on a shared machine; then each MotionCore ÷ ODE
// ratio of the fastest repetitions beside its aim, with the time of a step
// where a step is aimed at. Ratios compare processor time.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kDefaultRepetitions = "--benchmark_repetitions=5";
constexpr double kStepAimMs = 4.0;

struct SResult
{
	double cpuSeconds = 0;   // per iteration
	double stepSeconds = 0;  // the "step" counter, 0 without one
};

// Keeps the fastest repetition of each row (the "min" aggregate, or the one
// run when there are no repetitions) besides printing as usual.
class CRatioReporter : public benchmark::ConsoleReporter
{
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		ConsoleReporter::ReportRuns(runs);
		for (const Run& run : runs) {
			const bool fastest = run.run_type == Run::RT_Aggregate ? run.aggregate_name == "min"
			                                                        : run.repetitions <= 1;
			if (!fastest || run.error_occurred)
				continue;
			const std::string& args = run.run_name.args;
			SResult& r = results[run.run_name.function_name + (args.empty() ? "" : "/" + args)];
			r.cpuSeconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
			const auto step = run.counters.find("step");
			r.stepSeconds = step == run.counters.end() ? 0 : static_cast<double>(step->second);
		}
	}

	std::map<std::string, SResult> results;
};

struct SAim
{
	const char* what;
	const char* ours;
	const char* ode;
	double ratio;    // at most
	bool stepAimed;  // the step at most kStepAimMs too
};

const SAim kAims[] = {
    {"sphere-trimesh pair", "BM_MCCollide_Sphere", "BM_dCollide_Sphere", 1.1, false},
    {"sphere-trimesh pair, contact callback", "BM_MCCollide_SphereWithCallback", "BM_dCollide_Sphere", 1.1, false},
    {"ray-trimesh pair", "BM_MCCollide_Ray", "BM_dCollide_Ray", 1.1, false},
    {"ray-trimesh pair, contact callback", "BM_MCCollide_RayWithCallback", "BM_dCollide_Ray", 1.1, false},
    {"500 bodies, like for like (contacts unmerged)", "BM_MotionCore_Drop/0", "BM_RawODE_Drop", 1.1, false},
    {"500 bodies", "BM_MotionCore_Drop/1", "BM_RawODE_Drop", 1.2, true},
    {"500 bodies and 32 cars", "BM_MotionCore_Cars", "BM_RawODE_Cars", 1.2, true},
};

void PrintRatios(const std::map<std::string, SResult>& results)
{
	printf("\nMotionCore / ODE, fastest repetitions, processor time:\n");
	for (const SAim& aim : kAims) {
		const auto ours = results.find(aim.ours), ode = results.find(aim.ode);
		if (ours == results.end() || ode == results.end() || ode->second.cpuSeconds <= 0)
			continue;  // not run (a filter) or failed
		const double ratio = ours->second.cpuSeconds / ode->second.cpuSeconds;
		printf("  %-46s %6.2f x  (aim <= %.1f x: %s)", aim.what, ratio, aim.ratio, ratio <= aim.ratio ? "met" : "missed");
		if (aim.stepAimed) {
			const double ms = ours->second.stepSeconds * 1000;
			printf("  step %.2f ms (aim <= %.0f ms: %s)", ms, kStepAimMs, ms <= kStepAimMs ? "met" : "missed");
		}
		printf("\n");
	}
}

}  // namespace

int main(int argc, char** argv)
{
	std::vector<char*> args(argv, argv + argc);
	bool repetitionsGiven = false;
	for (int i = 1; i < argc; ++i)
		repetitionsGiven = repetitionsGiven || strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
	if (!repetitionsGiven)
		args.push_back(const_cast<char*>(kDefaultRepetitions));
	int count = static_cast<int>(args.size());
	args.push_back(nullptr);
	benchmark::Initialize(&count, args.data());
	if (benchmark::ReportUnrecognizedArguments(count, args.data()))
		return 1;
	CRatioReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	PrintRatios(reporter.results);
	benchmark::Shutdown();
	return 0;
}
