// The MotionCore benchmarks' main: five repetitions by default, interleaved
// (a given --benchmark_repetitions or interleaving flag holds), so that each
// MotionCore row and its ODE row sample the same stretches of a shared
// machine's load; then each MotionCore ÷ ODE ratio, repetition by
// repetition, min, median and max beside its aim, and the fastest step of
// the rows where a step is aimed at. Ratios compare processor time.
#include "bench/BenchDefaults.h"
#include "bench/BenchRatios.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using benchratios::EValue;

constexpr double kStepAimMs = 4.0;

const std::vector<benchratios::SRatio> kRatios = {
    {"sphere-trimesh pair", "BM_MCCollide_Sphere", "BM_dCollide_Sphere", EValue::CpuTime, nullptr, 1.1, true},
    {"sphere-trimesh pair, contact callback", "BM_MCCollide_SphereWithCallback", "BM_dCollide_Sphere",
     EValue::CpuTime, nullptr, 1.1, true},
    {"ray-trimesh pair", "BM_MCCollide_Ray", "BM_dCollide_Ray", EValue::CpuTime, nullptr, 1.1, true},
    {"ray-trimesh pair, contact callback", "BM_MCCollide_RayWithCallback", "BM_dCollide_Ray", EValue::CpuTime,
     nullptr, 1.1, true},
    {"500 bodies, like for like (contacts unmerged)", "BM_MotionCore_Drop/0", "BM_RawODE_Drop", EValue::CpuTime,
     nullptr, 1.1, true},
    {"500 bodies", "BM_MotionCore_Drop/1", "BM_RawODE_Drop", EValue::CpuTime, nullptr, 1.2, true},
    {"500 bodies and 32 cars", "BM_MotionCore_Cars", "BM_RawODE_Cars", EValue::CpuTime, nullptr, 1.2, true},
};

// The rows whose step is aimed at as well.
const char* const kStepRows[] = {"BM_MotionCore_Drop/1", "BM_MotionCore_Cars"};

// Besides the ratio rows, the fastest "step" counter of each row.
class CReporter : public benchratios::CReporter
{
public:
	void ReportRuns(const std::vector<Run>& runs) override
	{
		benchratios::CReporter::ReportRuns(runs);
		for (const Run& run : runs) {
			const auto step = run.counters.find("step");
			if (run.run_type != Run::RT_Iteration || run.error_occurred || step == run.counters.end())
				continue;
			const double seconds = static_cast<double>(step->second);
			const auto [at, fresh] = m_FastestStep.emplace(benchratios::RowName(run), seconds);
			if (!fresh)
				at->second = std::min(at->second, seconds);
		}
	}

	void PrintSteps() const
	{
		bool any = false;
		for (const char* row : kStepRows) {
			const auto found = m_FastestStep.find(row);
			if (found == m_FastestStep.end())
				continue;
			if (!any)
				printf("\nMotionCore step, fastest repetition:\n");
			any = true;
			const double ms = found->second * 1000;
			printf("  %-52s %6.2f ms  (aim <= %.0f ms: %s)\n", row, ms, kStepAimMs, ms <= kStepAimMs ? "met" : "missed");
		}
		fflush(stdout);
	}

private:
	std::map<std::string, double> m_FastestStep;
};

}  // namespace

int main(int argc, char** argv)
{
	int count = 0;
	std::vector<char*> args =
	    benchdefaults::Args(argc, argv, {"--benchmark_repetitions=5", benchdefaults::kInterleave}, count);
	benchmark::Initialize(&count, args.data());
	if (benchmark::ReportUnrecognizedArguments(count, args.data()))
		return 1;
	CReporter reporter;
	benchmark::RunSpecifiedBenchmarks(&reporter);
	reporter.PrintRatios("MotionCore / ODE, processor time", kRatios);
	reporter.PrintSteps();
	benchmark::Shutdown();
	return 0;
}
