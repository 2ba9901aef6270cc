/*
 * Checks CPU feature detection on the running processor. The vendor string always has 12
 * characters, and x86-64 builds must see SSE, SSE2 and OS support. The denormal switch sets its
 * bit only on Intel processors and leaves the control word unchanged elsewhere.
 */
#include "base/CpuFeatures.h"

#include <gtest/gtest.h>

#include <cstring>
#if defined(__SSE__)
#include <xmmintrin.h>
#endif

using namespace sse3dnow;

TEST(CpuFeatures, ProcessorTests)
{
	char vendor[13];
	uint32_t maxLevel = cpuid_vendor(vendor);
	EXPECT_EQ(std::strlen(vendor), 12u);
#if defined(__x86_64__)
	// Every x86-64 processor has SSE and SSE2.
	EXPECT_EQ(cpuid_available(), kCpuidFlagBit);
	EXPECT_GE(maxLevel, 1u);
	EXPECT_EQ(is_SSE_available(), 1);
	EXPECT_EQ(g_bSSESupportedByOS, 1);
	EXPECT_EQ(is_SSE2_available(), 1);
	EXPECT_EQ(is_3DNow_available(), (cpuid_80000001_edx() >> 31) & 1 ? 1 : 0);
#endif
	if (!is_SSE_available()) {
		EXPECT_EQ(is_SSE2_available(), 0);
	}
	(void)maxLevel;
}

#if defined(__SSE__)
TEST(CpuFeatures, DenormalsAreZeroOnlyOnIntel)
{
	char vendor[13];
	cpuid_vendor(vendor);
	unsigned int before = _mm_getcsr();
	// The bit is cleared first so the result shows what the call set, and the old value is
	// restored before any expectation is checked.
	_mm_setcsr(before & ~0x40u);
	enable_denormalization_to_zero_SSE();
	unsigned int after = _mm_getcsr();
	_mm_setcsr(before);
	if (std::strncmp(vendor, "GenuineIntel", 12) == 0)
		EXPECT_EQ(after & 0x40u, 0x40u);
	else
		EXPECT_EQ(after, before & ~0x40u);
}
#endif
