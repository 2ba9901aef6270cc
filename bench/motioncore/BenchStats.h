// What the MotionCore benchmarks share.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <sys/resource.h>
#include <vector>

// On a shared machine the fastest repetition is the one to compare.
inline double Fastest(const std::vector<double>& times)
{
	return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

// The counter "step": the processor time of one step, of steps a step each
// iteration ran.
inline void CountSteps(benchmark::State& state, int steps)
{
	state.counters["step"] = benchmark::Counter(static_cast<double>(state.iterations() * steps),
	                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The process's minor page faults so far: what first touches of fresh memory
// cost a timed stretch shows in the counter "faults".
inline double MinorFaults()
{
	rusage usage = {};
	getrusage(RUSAGE_SELF, &usage);
	return static_cast<double>(usage.ru_minflt);
}
