#include "platform/os/Cpu.h"

#include <gtest/gtest.h>

TEST(OsCpu, TimeStampCounterAdvances)
{
	const uint64_t first = os::ReadTimeStampCounter();
	volatile uint64_t spin = 0;
	for (int i = 0; i < 100000; ++i)
		spin = spin + static_cast<uint64_t>(i);
	const uint64_t second = os::ReadTimeStampCounter();
	EXPECT_GT(second, first);
}

TEST(OsCpu, CyclesPerSecondFromAProbe)
{
	struct { uint64_t cycles; uint32_t probeMs; uint64_t expected; } rows[] = {
		{600000000u, 250, 2400000000u},       // 2.4 GHz: four times the cycles is past 2^31
		{536870912u, 250, 2147483648u},       // exactly 2^31 Hz
		{3000000000u, 250, 12000000000u},     // the probe itself past 2^31
		{5000000000u, 250, 20000000000u},     // the probe past 2^32
		{1000000000u, 1000, 1000000000u},
		{999u, 250, 3996u},
		{0u, 250, 0u},
		{600000000u, 0, 0u},                  // no probe time: nothing to tell
		{UINT64_MAX, 1000, UINT64_MAX},
	};
	for (const auto& r : rows)
		EXPECT_EQ(os::CyclesPerSecond(r.cycles, r.probeMs), r.expected) << r.cycles << " in " << r.probeMs << " ms";
}
