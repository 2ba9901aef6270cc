// Processor tests that decide which vertex kernels may run. The start-up
// runs them once and stores the results in the processor flags of
// base::osGlobal (bSSE, bSSE2, b3DNow). Every test answers 1 or 0.
#pragma once

#include <cstdint>

namespace sse3dnow {

constexpr uint32_t kCpuidFlagBit = 0x200000;  // the flags register bit that shows CPUID

int is_SSE_available();
int is_SSE2_available();
// The processor's own answer (CPUID 0x80000001 EDX bit 31); current
// processors report it absent.
int is_3DNow_available();
// Sets "denormals are zero" (0x40) in the SSE control register on
// "GenuineIntel" processors with SSE; nothing elsewhere.
void enable_denormalization_to_zero_SSE();

// The raw values the tests use.
uint32_t cpuid_available();  // the toggled flags bit, 0 without CPUID
uint32_t cpuid_1_eax();
uint32_t cpuid_vendor(char* vendor);  // 12 characters and a terminator; returns the maximum standard level
uint32_t cpuid_1_edx();
uint32_t cpuid_80000000_eax();
uint32_t cpuid_80000001_edx();

// The last operating-system test: 1 when SSE instructions run.
extern int g_bSSESupportedByOS;

}  // namespace sse3dnow
