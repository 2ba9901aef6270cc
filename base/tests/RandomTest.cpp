/*
 * Checks the CRandom generator against a known sequence and shows that its steps can be undone
 * exactly: moving back by any count restores the whole state, and a moved-back generator repeats
 * the draws it gave before. It also covers reporting of zero-step moves, the range of GetInt and
 * the moments of GetGaussian. A file test points the shared install directory at a temporary
 * folder and puts it back afterwards. EngineRand and CRNG are checked for reproducible seeds, seed
 * handling and output ranges.
 */
#include "base/Random.h"

#include "base/Global.h"
#include "base/tests/AssertWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

// Reaches CRandom's private draw and undraw steps and its state. SameState compares the table,
// both indices, the draw index and the carry, so two equal generators give the same draws from
// then on.
struct CRandomTestAccess
{
	static double Uniform(CRandom& r) { return r.RandomUniform(); }
	static double UnUniform(CRandom& r) { return r.UnRandomUniform(); }
	static int Rand24(CRandom& r) { return r.rand24(); }
	static int UnRand24(CRandom& r) { return r.unRand24(); }
	static bool SameState(const CRandom& a, const CRandom& b)
	{
		// memcmp compares the doubles bit for bit, so an undo must restore exactly the same
		// values, not merely ones that compare equal.
		return memcmp(a.m_u, b.m_u, sizeof a.m_u) == 0 && a.m_i97 == b.m_i97 && a.m_j97 == b.m_j97 &&
		       a.m_Index == b.m_Index && (a.Carry() == b.Carry());
	}
	static double* Table(CRandom& r) { return r.m_u; }
	static int I97(const CRandom& r) { return r.m_i97; }
	static int J97(const CRandom& r) { return r.m_j97; }
};

TEST(Random, MatchesThePublishedUniversalGeneratorSequence)
{
	// The published check of the generator: seeds 1802 and 9373, 20000 draws,
	// then six 24-bit values.
	CRandom r((9373 << 16) | 1802);
	for (int k = 0; k < 20000; ++k)
		CRandomTestAccess::Uniform(r);
	const int expected[] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
	for (int e : expected)
		EXPECT_EQ(CRandomTestAccess::Rand24(r), e);
	// Each uniform draw and each 24-bit draw moves the index by one, so 20000 + 6 = 20006.
	EXPECT_EQ(r.GetCurrentIndex(), 20006);
}

TEST(Random, SameSeedSameSequenceAndMovingBackRestoresTheState)
{
	CRandom a(12345), b(12345), fresh(12345);
	for (int k = 0; k < 50; ++k)
		EXPECT_EQ(a.GetFloat(-1.0, 1.0), b.GetFloat(-1.0, 1.0));

	EXPECT_GT(a.StepForward(5000), 0.0);
	// 50 GetFloat calls plus 5000 steps put the index at 5050, so stepping back 5050 returns it to
	// 0.
	a.StepBack(5050);
	EXPECT_EQ(a.GetCurrentIndex(), 0);
	EXPECT_TRUE(CRandomTestAccess::SameState(a, fresh));

	a.MoveToIndex(1000);
	EXPECT_EQ(a.GetCurrentIndex(), 1000);
	// Moving to a lower index steps back; the result must match a fresh generator moved forward to
	// the same index.
	a.MoveToIndex(10);
	fresh.MoveToIndex(10);
	EXPECT_TRUE(CRandomTestAccess::SameState(a, fresh));
	for (int k = 0; k < 20; ++k)
		EXPECT_EQ(a.GetFloat(2.0, 3.0), fresh.GetFloat(2.0, 3.0));
	a.MoveToIndex(a.GetCurrentIndex());  // nothing to do
	// Each GetFloat advances the index by one: 10 + 20 draws = 30.
	EXPECT_EQ(a.GetCurrentIndex(), 30);
}

TEST(Random, StepsReturnTheValuesTheyWrite)
{
	CRandom r(777);
	const double written = r.StepForward(3);
	// StepBack(1) returns the value that the third forward step wrote, and the index drops from 3
	// to 2.
	EXPECT_EQ(r.StepBack(1), written);
	EXPECT_EQ(r.GetCurrentIndex(), 2);

	// Undrawing gives the draws back in reverse order, across many steps
	// (the carry wraps several times on the way).
	std::vector<double> drawn;
	std::vector<int> drawn24;
	for (int k = 0; k < 3000; ++k)
		drawn.push_back(CRandomTestAccess::Uniform(r));
	for (int k = 0; k < 100; ++k)
		drawn24.push_back(CRandomTestAccess::Rand24(r));
	for (int k = 99; k >= 0; --k)
		ASSERT_EQ(CRandomTestAccess::UnRand24(r), drawn24[k]) << k;
	for (int k = 2999; k >= 0; --k)
		ASSERT_EQ(CRandomTestAccess::UnUniform(r), drawn[k]) << k;
	for (double u : drawn) {
		EXPECT_GE(u, 0.0);
		EXPECT_LT(u, 1.0);
	}
}

TEST(Random, AStepThatWritesExactlyOneIsUndoneExactly)
{
	CRandom r(99);
	r.StepForward(10);
	// Make the two values the next step takes equal: it writes 1.
	double* u = CRandomTestAccess::Table(r);
	// I97 and J97 are one-based here, hence the - 1 on both.
	u[CRandomTestAccess::I97(r) - 1] = u[CRandomTestAccess::J97(r) - 1];
	const CRandom before = r;
	EXPECT_EQ(r.StepForward(1), 1.0);
	const CRandom written = r;
	// 97 steps later that slot is rewritten from the 1; undoing it must give
	// the 1 back (not 0, which the two values' sum alone cannot tell apart).
	r.StepForward(200);
	r.StepBack(200);
	EXPECT_TRUE(CRandomTestAccess::SameState(r, written));
	EXPECT_EQ(r.StepBack(1), 1.0);
	EXPECT_TRUE(CRandomTestAccess::SameState(r, before));
}

TEST(Random, ZeroStepsAreReported)
{
	CRandom r;
	CAssertWatch watch;
	// A zero count reports, returns 0.0 and leaves the index at 0.
	EXPECT_EQ(r.StepForward(0), 0.0);
	EXPECT_EQ(watch.Last(), "CRandom::StepForward() Must move at least one step!");
	EXPECT_EQ(r.StepBack(0), 0.0);
	EXPECT_EQ(watch.Last(), "CRandom::StepBack() Must move at least one step!");
	EXPECT_EQ(watch.Raised(), 2u);
	EXPECT_EQ(r.GetCurrentIndex(), 0);
}

TEST(Random, IntegersStayInRangeAndGaussianHasItsMoments)
{
	CRandom r;
	int seen[10] = {};
	for (int k = 0; k < 5000; ++k) {
		const int v = r.GetInt(0, 9);
		ASSERT_GE(v, 0);
		ASSERT_LE(v, 9);
		++seen[v];
	}
	for (int s : seen)
		EXPECT_GT(s, 350);

	double sum = 0, squares = 0;
	const int n = 20000;
	for (int k = 0; k < n; ++k) {
		const double g = r.GetGaussian(5.0, 2.0);
		sum += g;
		squares += g * g;
	}
	const double mean = sum / n;
	EXPECT_NEAR(mean, 5.0, 0.1);
	// The standard deviation is sqrt(E[g²] − mean²).
	EXPECT_NEAR(std::sqrt(squares / n - mean * mean), 2.0, 0.1);
}

TEST(Random, TheSharedGeneratorStartsWithItsSeed)
{
	CRandom seeded(CRandom::kDefaultSeed), byDefault;
	// The default constructor must seed with kDefaultSeed.
	EXPECT_TRUE(CRandomTestAccess::SameState(seeded, byDefault));
}

TEST(EngineRand, FifteenBitsReproducibleFromItsSeed)
{
	// Seed 1 starts the sequence 41, 18467, 6334 of the 15-bit generator.
	base::SeedEngineRand(1);
	EXPECT_EQ(base::EngineRand(), 41);
	EXPECT_EQ(base::EngineRand(), 18467);
	EXPECT_EQ(base::EngineRand(), 6334);
	base::SeedEngineRand(1234);
	std::vector<int> first;
	int lowest = base::kEngineRandMax, highest = 0;
	for (int i = 0; i < 100000; ++i) {
		const int v = base::EngineRand();
		if (i < 8)
			first.push_back(v);
		lowest = std::min(lowest, v);
		highest = std::max(highest, v);
	}
	// Over 100000 draws both ends of the 15-bit range appear.
	EXPECT_EQ(lowest, 0);
	EXPECT_EQ(highest, base::kEngineRandMax);
	base::SeedEngineRand(1234);
	for (int v : first)
		EXPECT_EQ(base::EngineRand(), v);
	// Puts the shared generator back on its default seed for later tests.
	base::SeedEngineRand(base::kEngineRandDefaultSeed);
}

TEST(RNG, SeedsAndRange)
{
	// The first value for seed 1: s1 = 40014, s2 = 40692, z = -678 + 2147483562.
	base::CRNG one;
	EXPECT_DOUBLE_EQ(one.Random(), 2147482884 * 4.656613e-10);

	// Seeds 0 and -7 give exactly the same sequence as seed 1.
	base::CRNG zero(0), negative(-7), explicitOne(1);
	for (int k = 0; k < 1000; ++k) {
		const double v = explicitOne.Random();
		EXPECT_EQ(zero.Random(), v);
		EXPECT_EQ(negative.Random(), v);
		EXPECT_GT(v, 0.0);
		EXPECT_LT(v, 1.0);
	}

	base::CRNG r(42);
	CAssertWatch watch;
	EXPECT_EQ(r.getSeedCount(), 2u);
	EXPECT_EQ(r.getSeedValue(0), 42);
	r.setSeedValue(1, 9);
	EXPECT_EQ(r.getSeedValue(1), 9);
	// A zero seed is refused and the earlier 9 is kept.
	r.setSeedValue(1, 0);
	EXPECT_EQ(watch.Last(), "CRNG::setSeedValue(): seedValue must not be 0.");
	EXPECT_EQ(r.getSeedValue(1), 9);
	// With two seeds, index 2 is out of range: set does nothing and get returns 0.
	r.setSeedValue(2, 5);
	EXPECT_EQ(watch.Last(), "CRNG::setSeedValue(): index out of bounds.");
	EXPECT_EQ(r.getSeedValue(2), 0);
	EXPECT_EQ(watch.Last(), "CRNG::getSeedValue(): index out of bounds.");
	r.Randomize(-3);
	// Randomize with a negative seed sets both seeds to 1.
	EXPECT_EQ(r.getSeedValue(0), 1);
	EXPECT_EQ(r.getSeedValue(1), 1);
}

TEST(Random, TestFileInTheInstallRoot)
{
	char pattern[] = "/tmp/kq_randomtest_XXXXXX";
	// mkdtemp fills in the XXXXXX in place, so pattern then holds the real folder path.
	ASSERT_NE(mkdtemp(pattern), nullptr);
	const std::string saved = base::blGlobal.InstallDirectory0;
	snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", pattern);

	CRandom r(5);
	r.WriteTestFile(10, 1000);
	// Each of the 1000 counted draws advances the index by one.
	EXPECT_EQ(r.GetCurrentIndex(), 1000);
	std::ifstream in(std::string(pattern) + "/RandomTest.dat");
	std::string line;
	int lines = 0, sum = 0;
	while (std::getline(in, line)) {
		ASSERT_EQ(line.back(), ';') << line;
		const int count = std::stoi(line);
		// 1000 draws over 10 lines average 100 per line, so each line should hold more than 50.
		EXPECT_GT(count, 50);
		sum += count;
		++lines;
	}
	EXPECT_EQ(lines, 10);
	EXPECT_EQ(sum, 1000);

	snprintf(base::blGlobal.InstallDirectory0, sizeof base::blGlobal.InstallDirectory0, "%s", saved.c_str());
	std::filesystem::remove_all(pattern);
}
