// Random number generators.
//
// CRandom is a reproducible generator (the Marsaglia-Zaman universal
// generator) whose position in its sequence moves forwards and backwards, so
// that the n-th value of a seed's sequence can be had again at any time
// (MoveToIndex, then draw). base::CRNG is L'Ecuyer's combined multiplicative
// generator with two seeds.
//
// The engine's shared CRandom, globalRandom, is constructed when the library
// loads with the seed 0x2000002A. Neither generator locks: an instance belongs
// to one thread.
//
// base::EngineRand stands for the C library's rand() wherever the engine's
// formulas expect its 15-bit range (0..kEngineRandMax, as on the system the
// engine was written for; glibc's rand() gives 31 bits): one linear
// congruential sequence for the process, restarted by SeedEngineRand. Main
// thread only.
#pragma once

#include <cstdint>

class CRandom
{
public:
	static constexpr int kDefaultSeed = 0x2000002A;
	static constexpr int kTableSize = 97;

	CRandom();
	explicit CRandom(int seed);

	// Restarts the sequence of the seed at index 0.
	void SetSeed(int seed);
	// n (at least 1) steps forwards; the table value written by the last one.
	double StepForward(long n);
	// Undoes n (at least 1) steps; the table value the last undone step wrote.
	double StepBack(long n);
	void MoveToIndex(long index);
	long GetCurrentIndex() const { return m_Index; }

	// low + uniform * (high - low), uniform in [0, 1).
	double GetFloat(double low, double high);
	// low + uniform * (high - low + 1), truncated toward zero.
	int GetInt(int low, int high);
	// A normal variate (Leva's ratio-of-uniforms method).
	double GetGaussian(double mean, double sigma);

	// Draws `samples` uniforms into `buckets` equal buckets and writes the
	// counts, one "%d;" line each, to "$0\RandomTest.dat".
	void WriteTestFile(int buckets, int samples);

private:
	friend struct CRandomTestAccess;

	void Step();
	void Unstep();
	// The carry of the current state in [0, cm): after a step back it may
	// stand cm higher, which is the same state.
	double Carry() const;
	// The uniform number of the table value `value` under the current carry.
	double Uniform(double value) const;
	// Position of the table value written by the last step.
	int LastWritten() const { return m_i97 == kTableSize ? 1 : m_i97 + 1; }

	double RandomUniform();
	double UnRandomUniform();
	int rand24();
	int unRand24();

	double m_u[kTableSize];
	double m_c;
	double m_cd;
	double m_cm;
	int m_i97;  // 1-based table positions
	int m_j97;
	int m_Index;
};

extern CRandom globalRandom;

namespace base {

constexpr int kEngineRandMax = 32767;
constexpr uint32_t kEngineRandDefaultSeed = 1;

// The next number of the engine's sequence, 0..kEngineRandMax.
int EngineRand();
// Restarts the sequence; the default seed gives the sequence of a fresh process.
void SeedEngineRand(uint32_t seed);

class CRNG
{
public:
	static constexpr unsigned kSeedCount = 2;

	CRNG();
	explicit CRNG(int seed);

	// Both seeds = seed, or 1 when seed < 1.
	void Randomize(int seed);
	// A number in (0, 1).
	double Random();

	unsigned getSeedCount() const { return kSeedCount; }
	int getSeedValue(unsigned index) const;
	void setSeedValue(unsigned index, int value);

private:
	int32_t m_s1;
	int32_t m_s2;
};

}  // namespace base
