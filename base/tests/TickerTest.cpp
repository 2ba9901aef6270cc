#include "base/Ticker.h"

#include <gtest/gtest.h>

#include <vector>

using machine::_TTicker;

namespace {

class CCounter : public machine::ITickListener
{
public:
	void OnTick(_TTicker* ticker) override
	{
		++ticks;
		last = ticker;
	}
	void OnStep(float seconds) override { steps.push_back(seconds); }

	int ticks = 0;
	_TTicker* last = nullptr;
	std::vector<float> steps;
};

// The control is process-wide: each test starts from a fresh clock and an
// empty remove list (padded to a batch with tickers of its own and erased).
void StartControl()
{
	CTickControl::Reset();
	while (CTickControl::GetRemoveListSize() % CTickControl::kEraseBatch != 0)
		CTickControl::RemoveTicker(CTickControl::AddTicker(1.0f));
	CTickControl::Tick(1000ul);
	CTickControl::Tick(1000ul);
	CTickControl::Reset();
	ASSERT_EQ(CTickControl::GetRemoveListSize(), 0u);
}

}  // namespace

TEST(Ticker, WholePeriodsAndPhase)
{
	CCounter counter;
	_TTicker ticker(0.5f);
	ticker.AddTickListener(&counter);
	ticker.AddStepListener(&counter);

	struct { float seconds; unsigned long count; int ticks; float elapsed; float phase; } rows[] = {
		{1.25f, 2, 2, 0.25f, 0.5f},
		{0.25f, 1, 3, 0.0f, 1.0f},
		{0.125f, 0, 3, 0.125f, 0.25f},
		{-0.25f, 0, 3, 0.125f, 0.25f},  // a negative elapsed turns positive
	};
	for (const auto& r : rows) {
		EXPECT_EQ(ticker.tick(r.seconds), r.count) << r.seconds;
		EXPECT_EQ(counter.ticks, r.ticks) << r.seconds;
		EXPECT_FLOAT_EQ(ticker.GetElapsed(), r.elapsed) << r.seconds;
		EXPECT_FLOAT_EQ(ticker.GetBlending(), r.phase) << r.seconds;
		EXPECT_EQ(ticker.GetLastAdvance(), r.seconds);
	}
	EXPECT_EQ(counter.last, &ticker);
	EXPECT_EQ(counter.steps, (std::vector<float>{1.25f, 0.25f, 0.125f, -0.25f}));

	// Milliseconds are seconds / 1000; moving to a time within the period
	// fires what that passes.
	ticker.reset();
	EXPECT_EQ(ticker.tick(250ul), 0u);
	EXPECT_FLOAT_EQ(ticker.GetBlending(), 0.5f);
	ticker.SetModulateTime(0.125f);
	EXPECT_FLOAT_EQ(ticker.GetElapsed(), 0.125f);
	ticker.RandomModulateTime();
	EXPECT_GE(ticker.GetBlending(), 0.0f);
	EXPECT_LE(ticker.GetBlending(), 1.0f);

	ticker.RemoveTickListener(nullptr);  // not the listener: kept
	ticker.RemoveTickListener(&counter);
	const int before = counter.ticks;
	ticker.tick(1.0f);
	EXPECT_EQ(counter.ticks, before);
}

TEST(Ticker, PeriodsOfZeroAndBelow)
{
	CCounter counter;
	_TTicker zero(0.0f);
	zero.AddTickListener(&counter);
	zero.AddStepListener(&counter);
	for (int i = 0; i < 3; ++i) {
		EXPECT_EQ(zero.tick(0.1f), 1u);
		EXPECT_EQ(zero.GetBlending(), 1.0f);
	}
	EXPECT_EQ(counter.ticks, 0);
	EXPECT_EQ(counter.steps.size(), 3u);
	EXPECT_EQ(zero.GetFrequency(), 0.0f);

	// A negative period makes the ticker invalid until a valid period comes.
	_TTicker invalid(-1.0f);
	invalid.AddStepListener(&counter);
	EXPECT_FALSE(invalid.IsValid());
	EXPECT_EQ(invalid.tick(5.0f), 0u);
	EXPECT_EQ(counter.steps.size(), 3u);
	invalid.SetModulateTime(0.5f);
	EXPECT_EQ(invalid.GetElapsed(), 0.0f);
	invalid.initializeFrequency(4.0f);
	EXPECT_TRUE(invalid.IsValid());
	EXPECT_FALSE(invalid.IsStopped());
	EXPECT_EQ(invalid.GetPeriod(), 0.25f);
	EXPECT_EQ(invalid.tick(1.0f), 4u);

	_TTicker byDefault;
	EXPECT_EQ(byDefault.GetPeriod(), 1.0f);
	byDefault.initialize(1500ul);
	EXPECT_FLOAT_EQ(byDefault.GetPeriod(), 1.5f);
	byDefault.initializeFrequency(0.0f);
	EXPECT_EQ(byDefault.GetPeriod(), 0.0f);
}

TEST(TickControl, ListenersAtTheirIntervalsAndLongFramesSkipped)
{
	StartControl();
	CCounter c250, c500, c375, c1000;
	_TTicker* t250 = CTickControl::AddTicker(0.25f);
	_TTicker* t500 = CTickControl::AddTicker(0.5f);
	_TTicker* t375 = CTickControl::AddTicker(0.375f);
	_TTicker* t1000 = CTickControl::AddTicker(1.0f);
	t250->AddTickListener(&c250);
	t500->AddTickListener(&c500);
	t375->AddTickListener(&c375);
	t1000->AddTickListener(&c1000);
	t1000->AddStepListener(&c1000);

	// The first call only stores the clock.
	CTickControl::Tick(10000ul);
	EXPECT_TRUE(c1000.steps.empty());
	// 16 frames of 125 ms.
	for (unsigned long ms = 10125; ms <= 12000; ms += 125)
		CTickControl::Tick(ms);
	EXPECT_EQ(c250.ticks, 8);
	EXPECT_EQ(c500.ticks, 4);
	EXPECT_EQ(c375.ticks, 5);
	EXPECT_EQ(c1000.ticks, 2);
	EXPECT_EQ(c1000.steps.size(), 16u);
	EXPECT_EQ(CTickControl::GetFrameSeconds(), 0.125f);

	// A frame of 2.5 s ticks nothing; one of exactly 2 s ticks.
	CTickControl::Tick(14500ul);
	EXPECT_EQ(c1000.steps.size(), 16u);
	EXPECT_EQ(c250.ticks, 8);
	CTickControl::Tick(16500ul);
	EXPECT_EQ(c1000.steps.size(), 17u);
	EXPECT_EQ(c1000.ticks, 4);

	// A clock that runs backwards starts again: the next call only stores.
	CTickControl::Tick(100ul);
	CTickControl::Tick(200ul);
	EXPECT_EQ(c1000.steps.size(), 17u);
	CTickControl::Tick(300ul);
	EXPECT_EQ(c1000.steps.size(), 18u);

	// TickOne advances an owner's ticker by the frame's seconds.
	_TTicker own(0.05f);
	CCounter cOwn;
	own.AddTickListener(&cOwn);
	CTickControl::TickOne(&own);
	EXPECT_EQ(cOwn.ticks, 2);
	CTickControl::Reset();
	CTickControl::TickOne(&own);
	EXPECT_EQ(cOwn.ticks, 2);

	for (_TTicker* t : {t250, t500, t375, t1000})
		CTickControl::RemoveTicker(t);
}

TEST(TickControl, RemovedTickersStopAndAreErasedInBatches)
{
	StartControl();
	const unsigned base = CTickControl::GetTickerCount();
	_TTicker* keeper = CTickControl::AddTicker(0.5f);
	CCounter keeperCounter;
	keeper->AddTickListener(&keeperCounter);

	CCounter removedCounter;
	std::vector<_TTicker*> removed;
	for (int i = 0; i < 10; ++i) {
		removed.push_back(CTickControl::AddTicker(0.5f));
		removed.back()->AddStepListener(&removedCounter);
	}
	for (int i = 0; i < 9; ++i)
		CTickControl::RemoveTicker(removed[i]);
	CTickControl::RemoveTicker(removed[0]);  // listed once
	CTickControl::RemoveTicker(nullptr);
	EXPECT_EQ(CTickControl::GetRemoveListSize(), 9u);
	EXPECT_TRUE(removed[0]->IsStopped());

	CTickControl::Tick(1000ul);
	CTickControl::Tick(1500ul);
	EXPECT_EQ(CTickControl::GetTickerCount(), base + 11);  // nine wait
	EXPECT_EQ(removedCounter.steps.size(), 1u);           // only the tenth still ticks
	EXPECT_EQ(keeperCounter.ticks, 1);

	// The tenth removal fills the batch; a frame over 2 s erases nothing,
	// the next one erases all ten.
	CTickControl::RemoveTicker(removed[9]);
	CTickControl::Tick(4000ul);
	EXPECT_EQ(CTickControl::GetTickerCount(), base + 11);
	CTickControl::Tick(4500ul);
	EXPECT_EQ(CTickControl::GetTickerCount(), base + 1);
	EXPECT_EQ(CTickControl::GetRemoveListSize(), 0u);
	for (_TTicker* t : removed)
		EXPECT_FALSE(CTickControl::Owns(t));

	// The keeper kept its address through the additions and erasures.
	EXPECT_TRUE(CTickControl::Owns(keeper));
	EXPECT_EQ(keeperCounter.ticks, 2);
	EXPECT_EQ(keeperCounter.last, keeper);
	CTickControl::RemoveTicker(keeper);
}
