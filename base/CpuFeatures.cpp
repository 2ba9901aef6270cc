/*
 * Reads processor identity and feature bits through CPUID and combines them into yes-or-no tests.
 * The SSE test needs CPUID, a leaf-1 EAX of at least kMinSignature, the FPU, CMOV, MMX and SSE
 * bits, and a passing SSE probe. SSE2 adds one bit to that test, and 3DNow reads the extended
 * leaves. Where CPUID is not compiled in, every raw value is 0, so every test answers 0 and the
 * denormal setting is never changed.
 */
#include "base/CpuFeatures.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <xmmintrin.h>
#define KQ_HAS_CPUID 1
#else
#define KQ_HAS_CPUID 0
#endif

namespace sse3dnow {

int g_bSSESupportedByOS = 0;

namespace {

constexpr uint32_t kMinSignature = 6;
constexpr uint32_t kMin3DNowSignature = 5;
constexpr uint32_t kExtendedLevel = 0x80000001u;
constexpr uint32_t kEdxFpu = 1u << 0;
constexpr uint32_t kEdxCmov = 1u << 15;
constexpr uint32_t kEdxMmx = 1u << 23;
constexpr uint32_t kEdxSse = 1u << 25;
constexpr uint32_t kEdxSse2 = 1u << 26;
constexpr uint32_t kEdx3DNow = 1u << 31;
constexpr uint32_t kDenormalsAreZero = 0x40;

struct SRegs
{
	uint32_t eax, ebx, ecx, edx;
};

SRegs Cpuid(uint32_t leaf)
{
	SRegs r{0, 0, 0, 0};
#if KQ_HAS_CPUID
	__cpuid(leaf, r.eax, r.ebx, r.ecx, r.edx);
#else
	(void)leaf;
#endif
	return r;
}

// The operating system runs SSE instructions when it saves their registers
// across task switches; the x86-64 ABI requires it, so there one SSE
// instruction simply runs.
int is_SSE_supported_by_OS()
{
#if KQ_HAS_CPUID && defined(__SSE__)
	// volatile keeps the compiler from folding the sum, so the SSE add actually runs.
	volatile float probe = 1.0f;
	__m128 v = _mm_set_ss(probe);
	v = _mm_add_ss(v, v);
	g_bSSESupportedByOS = _mm_cvtss_f32(v) == 2.0f ? 1 : 0;
#else
	g_bSSESupportedByOS = 0;
#endif
	return g_bSSESupportedByOS;
}

}  // namespace

uint32_t cpuid_available()
{
#if KQ_HAS_CPUID
	// Gives kCpuidFlagBit when __get_cpuid_max finds any standard level; the flags register itself
	// is not touched.
	return __get_cpuid_max(0, nullptr) != 0 ? kCpuidFlagBit : 0;
#else
	return 0;
#endif
}

uint32_t cpuid_1_eax()
{
	return Cpuid(1).eax;
}

uint32_t cpuid_vendor(char* vendor)
{
	SRegs r = Cpuid(0);
	// The vendor text comes from EBX, EDX and ECX in that order. The caller's buffer must hold 13
	// bytes.
	std::memcpy(vendor, &r.ebx, 4);
	std::memcpy(vendor + 4, &r.edx, 4);
	std::memcpy(vendor + 8, &r.ecx, 4);
	vendor[12] = 0;
	return r.eax;
}

uint32_t cpuid_1_edx()
{
	return Cpuid(1).edx;
}

uint32_t cpuid_80000000_eax()
{
	return Cpuid(0x80000000u).eax;
}

uint32_t cpuid_80000001_edx()
{
	return Cpuid(kExtendedLevel).edx;
}

int is_SSE_available()
{
	// The whole leaf-1 EAX value is compared, not one field of it.
	if (!cpuid_available() || cpuid_1_eax() < kMinSignature)
		return 0;
	const uint32_t need = kEdxFpu | kEdxCmov | kEdxMmx | kEdxSse;
	if ((cpuid_1_edx() & need) != need)
		return 0;
	return is_SSE_supported_by_OS();
}

int is_SSE2_available()
{
	// Short-circuit: the SSE2 bit is read only after the full SSE test passes.
	return is_SSE_available() && (cpuid_1_edx() & kEdxSse2) ? 1 : 0;
}

int is_3DNow_available()
{
	if (!cpuid_available() || cpuid_1_eax() < kMin3DNowSignature)
		return 0;
	char vendor[13];
	// Needs a maximum standard level of at least 1 and an extended level that reaches 0x80000001
	// before that leaf is read.
	if (cpuid_vendor(vendor) < 1 || cpuid_80000000_eax() < kExtendedLevel)
		return 0;
	uint32_t edx = cpuid_80000001_edx();
	if ((edx & (kEdxFpu | kEdxMmx)) != (kEdxFpu | kEdxMmx))
		return 0;
	return (edx & kEdx3DNow) ? 1 : 0;
}

void enable_denormalization_to_zero_SSE()
{
	char vendor[13];
	cpuid_vendor(vendor);
	if (std::strncmp(vendor, "GenuineIntel", 12) != 0 || !is_SSE_available())
		return;
#if KQ_HAS_CPUID && defined(__SSE__)
	// The OR keeps every other bit of the control register.
	_mm_setcsr(_mm_getcsr() | kDenormalsAreZero);
#endif
}

}  // namespace sse3dnow
