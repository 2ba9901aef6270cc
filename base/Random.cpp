/*
 * CRandom keeps a table of 97 values, a carry, two 1-based table positions and a count of steps.
 * Step writes the difference of the values at m_i97 and m_j97 into m_i97, moves both positions
 * down cyclically and lowers the carry; Unstep undoes each part in reverse order, so the generator
 * can walk back through exactly the values it gave. Uniform turns a table value into the output by
 * subtracting the carry. CRNG combines two multiplicative generators, and EngineRand is one
 * process-wide linear congruential sequence.
 */
#include "base/Random.h"

#include "base/Assert.h"
#include "base/File.h"

#include <cmath>
#include <cstdio>
#include <vector>

CRandom globalRandom(CRandom::kDefaultSeed);

namespace {

constexpr double kCarryStart = 362436.0 / 16777216.0;
constexpr double kCarryStep = 7654321.0 / 16777216.0;
constexpr double kCarryModulus = 16777213.0 / 16777216.0;
constexpr int kSeedModulusIJ = 31328;
constexpr int kSeedModulusKL = 30081;

}  // namespace

CRandom::CRandom()
{
	SetSeed(kDefaultSeed);
}

CRandom::CRandom(int seed)
{
	SetSeed(seed);
}

void CRandom::SetSeed(int seed)
{
	// The low 16 bits pick ij and the high 16 bits kl, so seed 0 gives ij = kl = 0 and starts with
	// i = 2, j = 2, k = 1, l = 0.
	const int ij = (seed & 0xFFFF) % kSeedModulusIJ;
	const int kl = ((seed >> 16) & 0xFFFF) % kSeedModulusKL;

	int i = (ij / 177) % 177 + 2;
	int j = (ij % 177) + 2;
	int k = (kl / 169) % 178 + 1;
	int l = kl % 169;
	// Each table value is built from 24 bits, high to low: bit jj, worth 2^-(jj+1), is set when (l
	// * m) % 64 lands in the upper half, so every value is a multiple of 2^-24 in [0, 1).
	for (int ii = 0; ii < kTableSize; ++ii) {
		double s = 0.0;
		double t = 0.5;
		for (int jj = 0; jj < 24; ++jj) {
			const int m = (((i * j) % 179) * k) % 179;
			i = j;
			j = k;
			k = m;
			l = (53 * l + 1) % 169;
			if ((l * m) % 64 >= 32)
				s += t;
			t *= 0.5;
		}
		m_u[ii] = s;
	}
	m_c = kCarryStart;
	m_cd = kCarryStep;
	m_cm = kCarryModulus;
	// The positions start at 97 and 33; since they move together, they stay 64 apart modulo 97.
	m_i97 = kTableSize;
	m_j97 = 33;
	m_Index = 0;
}

void CRandom::Step()
{
	// A difference at or below 0 gets 1 added, so each written value lies in (0, 1].
	double uni = m_u[m_i97 - 1] - m_u[m_j97 - 1];
	if (uni <= 0.0)
		uni += 1.0;
	m_u[m_i97 - 1] = uni;
	if (--m_i97 == 0)
		m_i97 = kTableSize;
	if (--m_j97 == 0)
		m_j97 = kTableSize;
	// The carry falls by m_cd and wraps up by m_cm, staying in [0, m_cm).
	m_c -= m_cd;
	if (m_c < 0.0)
		m_c += m_cm;
	++m_Index;
}

void CRandom::Unstep()
{
	// The carry is restored first: one left at or above m_cm by an earlier undo is brought back
	// into range before m_cd is added, and Carry() allows for it ending up that high again.
	if (m_c >= m_cm)
		m_c -= m_cm;
	m_c += m_cd;
	if (++m_j97 > kTableSize)
		m_j97 = 1;
	if (++m_i97 > kTableSize)
		m_i97 = 1;
	// A step writes values in (0, 1]: 1 itself when the two values it took
	// were equal. So 1 is a value the step undone may have replaced.
	double old = m_u[m_i97 - 1] + m_u[m_j97 - 1];
	// Example: a step took 0.2 at i and 0.7 at j and wrote 0.5; undoing gives 0.5 + 0.7 = 1.2,
	// outside (0, 1], so the old value is 1.2 - 1 = 0.2.
	if (!(old > 0.0 && old <= 1.0))
		old = m_u[m_i97 - 1] - 1.0 + m_u[m_j97 - 1];
	m_u[m_i97 - 1] = old;
	--m_Index;
}

double CRandom::Carry() const
{
	return m_c >= m_cm ? m_c - m_cm : m_c;
}

double CRandom::Uniform(double value) const
{
	// Example: a table value of 0.1 under a carry of 0.3 gives -0.2, wrapped to 0.8.
	double uni = value - Carry();
	if (uni < 0.0)
		uni += 1.0;
	return uni;
}

double CRandom::StepForward(long n)
{
	if (n < 1) {
		base::BrellAssert(1, "CRandom::StepForward() Must move at least one step!");
		return 0.0;
	}
	for (long k = 0; k < n; ++k)
		Step();
	// Returns the raw table value, not the carry-corrected output of Uniform.
	return m_u[LastWritten() - 1];
}

double CRandom::StepBack(long n)
{
	if (n < 1) {
		base::BrellAssert(1, "CRandom::StepBack() Must move at least one step!");
		return 0.0;
	}
	double written = 0.0;
	for (long k = 0; k < n; ++k) {
		// The value is read before each undo, so the one returned is what the earliest of the n
		// undone steps wrote.
		written = m_u[LastWritten() - 1];
		Unstep();
	}
	return written;
}

void CRandom::MoveToIndex(long index)
{
	if (index > m_Index)
		StepForward(index - m_Index);
	else if (index < m_Index)
		StepBack(m_Index - index);
}

double CRandom::RandomUniform()
{
	Step();
	return Uniform(m_u[LastWritten() - 1]);
}

double CRandom::UnRandomUniform()
{
	// Reads the last draw under the carry it was made with, then undoes it, so right after
	// RandomUniform it returns the same number and restores the state.
	const double uni = Uniform(m_u[LastWritten() - 1]);
	Unstep();
	return uni;
}

int CRandom::rand24()
{
	return static_cast<int>(RandomUniform() * 16777216.0);
}

int CRandom::unRand24()
{
	return static_cast<int>(UnRandomUniform() * 16777216.0);
}

double CRandom::GetFloat(double low, double high)
{
	return low + RandomUniform() * (high - low);
}

int CRandom::GetInt(int low, int high)
{
	// Example: low 1 and high 6 give 1 + int(u * 6), that is 1 to 6 for u in [0, 1). The range is
	// computed in double, so high - low + 1 cannot overflow int.
	return low + static_cast<int>(RandomUniform() * (static_cast<double>(high) - low + 1.0));
}

double CRandom::GetGaussian(double mean, double sigma)
{
	double u, v;
	for (;;) {
		u = RandomUniform();
		v = RandomUniform();
		// A zero draw would leave log(u) and v / u undefined, so it is replaced by 1.
		if (u <= 0.0 || v <= 0.0) {
			u = 1.0;
			v = 1.0;
		}
		v = 1.7156 * (v - 0.5);
		const double x = u - 0.449871;
		const double y = std::fabs(v) + 0.386595;
		const double q = x * x + y * (0.196 * y - 0.25472 * x);
		// A quick accept and a quick reject bracket the exact test on the log, which runs only for
		// q between the two bounds.
		if (q < 0.27597)
			break;
		if (q > 0.27846)
			continue;
		if (v * v <= -4.0 * std::log(u) * u * u)
			break;
	}
	return mean + sigma * v / u;
}

void CRandom::WriteTestFile(int buckets, int samples)
{
	if (buckets <= 0)
		return;
	std::vector<int> counts(static_cast<size_t>(buckets), 0);
	for (int k = 0; k < samples; ++k) {
		int bucket = static_cast<int>(RandomUniform() * buckets);
		if (bucket >= buckets)  // the index stays inside the counts
			bucket = buckets - 1;
		++counts[static_cast<size_t>(bucket)];
	}
	base::CStdFile file("$0\\RandomTest.dat");
	base::IFileAccessor* accessor = file.GetFileAccessor();
	if (accessor->Open(base::FILEMODE_WRITE)) {
		char line[32];
		for (int count : counts) {
			snprintf(line, sizeof line, "%d;\n", count);
			accessor->PutString(line);
		}
		accessor->Close();
	}
	// The accessor is released whether or not Open succeeded.
	accessor->Release();
}

// --- base::EngineRand and base::CRNG ---

namespace base {

namespace {

// The multiplier and increment of the 15-bit sequence: the state's bits 16..30
// are the number.
constexpr uint32_t kEngineRandMultiplier = 214013u;
constexpr uint32_t kEngineRandIncrement = 2531011u;
uint32_t s_uEngineRandState = kEngineRandDefaultSeed;

constexpr int32_t kModulus1 = 2147483563;
constexpr int32_t kModulus2 = 2147483399;

}  // namespace

CRNG::CRNG()
{
	Randomize(1);
}

CRNG::CRNG(int seed)
{
	Randomize(seed);
}

void CRNG::Randomize(int seed)
{
	// A zero seed would stay zero forever under a multiplicative step, so seeds are kept at 1 or
	// above.
	if (seed < 1)
		seed = 1;
	m_s1 = seed;
	m_s2 = seed;
}

double CRNG::Random()
{
	// Schrage's method keeps every intermediate inside 32 bits.
	int32_t k = m_s1 / 53668;
	m_s1 = 40014 * (m_s1 - k * 53668) - k * 12211;
	if (m_s1 < 0)
		m_s1 += kModulus1;
	k = m_s2 / 52774;
	m_s2 = 40692 * (m_s2 - k * 52774) - k * 3791;
	if (m_s2 < 0)
		m_s2 += kModulus2;
	// The difference of the two sequences is wrapped into 1 .. kModulus1 - 1 before scaling, so
	// the result is never 0.
	int32_t z = m_s1 - m_s2;
	if (z < 1)
		z += kModulus1 - 1;
	return z * 4.656613e-10;
}

int EngineRand()
{
	// Unsigned arithmetic wraps modulo 2^32. Example: seed 1 gives the state 2745024, and the
	// function returns 41.
	s_uEngineRandState = s_uEngineRandState * kEngineRandMultiplier + kEngineRandIncrement;
	return static_cast<int>((s_uEngineRandState >> 16) & kEngineRandMax);
}

void SeedEngineRand(uint32_t seed) { s_uEngineRandState = seed; }

int CRNG::getSeedValue(unsigned index) const
{
	if (index >= kSeedCount) {
		base::BrellAssert(1, "CRNG::getSeedValue(): index out of bounds.");
		return 0;
	}
	return index == 0 ? m_s1 : m_s2;
}

void CRNG::setSeedValue(unsigned index, int value)
{
	if (index >= kSeedCount) {
		base::BrellAssert(1, "CRNG::setSeedValue(): index out of bounds.");
		return;
	}
	// Zero is refused because a zero seed never leaves zero.
	if (value == 0) {
		base::BrellAssert(1, "CRNG::setSeedValue(): seedValue must not be 0.");
		return;
	}
	(index == 0 ? m_s1 : m_s2) = value;
}

}  // namespace base
