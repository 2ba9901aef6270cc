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
