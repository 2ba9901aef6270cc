// What the MotionCore benchmarks share.
#pragma once

#include <algorithm>
#include <vector>

// On a shared machine the fastest repetition is the one to compare.
inline double Fastest(const std::vector<double>& times)
{
	return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}
