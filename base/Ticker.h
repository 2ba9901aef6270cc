// Tickers: periodic timers advanced with elapsed seconds.
//
// A machine::_TTicker calls its tick listener once for each whole period that
// has passed and its step listener on every advance; between ticks it keeps
// the phase (0 to 1) that animations blend with. Users either own a ticker and
// advance it themselves, or create it in CTickControl, which advances all of
// its tickers once per frame with the frame's elapsed time. A ticker of the
// control keeps its address until it is erased; removed tickers stop at once
// and are erased in batches. Listeners are not owned. Tickers have no lock
// and belong to the main thread.
#pragma once

#include <cstdint>

class CTickControl;

namespace machine {

class _TTicker;

class ITickListener
{
public:
	// One whole period has passed.
	virtual void OnTick(_TTicker* ticker) = 0;
	// The ticker was advanced by seconds.
	virtual void OnStep(float seconds) = 0;

protected:
	~ITickListener() = default;
};

class _TTicker
{
public:
	static constexpr float kPhaseSnap = 0.000001f;  // a phase this close to 0 is 0

	_TTicker();  // a period of one second
	explicit _TTicker(float period);

	// A period of 0 completes on every advance without a tick; a negative
	// one makes the ticker invalid until the next initialize.
	void initialize(float period);
	void initialize(unsigned long milliseconds);
	void initializeFrequency(float hertz);

	// Advances by seconds; returns the number of whole periods completed.
	unsigned long tick(float seconds);
	unsigned long tick(unsigned long milliseconds);
	void reset();
	// Moves to time t within the period, firing what that passes.
	void SetModulateTime(float t);
	void RandomModulateTime();

	float GetBlending() const { return m_fBlending; }
	float GetPeriod() const { return m_fPeriod; }
	float GetFrequency() const { return m_fFrequency; }
	float GetElapsed() const { return m_fElapsed; }
	float GetLastAdvance() const { return m_fLastAdvance; }
	bool IsValid() const { return m_bValid != 0; }
	bool IsStopped() const { return m_bStopped != 0; }
	void SetLogging(bool log) { m_bLog = log ? 1 : 0; }

	void AddTickListener(ITickListener* listener) { m_pTickListener = listener; }
	void AddStepListener(ITickListener* listener) { m_pStepListener = listener; }
	void RemoveTickListener(ITickListener* listener);
	void RemoveStepListener(ITickListener* listener);
	void RemoveTickListeners() {}

private:
	friend class ::CTickControl;

	float m_fBlending = 0;
	float m_fPeriod = 0;
	float m_fFrequency = 0;
	float m_fElapsed = 0;
	float m_fLastAdvance = 0;
	uint8_t m_bLog = 0;
	uint8_t m_bValid = 0;
	uint8_t m_bStopped = 0;
	ITickListener* m_pTickListener = nullptr;
	ITickListener* m_pStepListener = nullptr;
};

}  // namespace machine

// The central tick control: process-wide, no instances.
class CTickControl
{
public:
	// A removed ticker waits until this many are listed; then all are erased.
	static constexpr unsigned kEraseBatch = 10;
	// A frame longer than this (seconds) ticks nothing.
	static constexpr float kMaxFrameSeconds = 2.0f;

	CTickControl() = delete;

	static machine::_TTicker* AddTicker(float period);
	// Stops the ticker at once and lists it for erasure.
	static void RemoveTicker(machine::_TTicker* ticker);
	// The per-frame step with the application clock in milliseconds.
	static void Tick(unsigned long milliseconds);
	// Advances one ticker by the frame's elapsed seconds (when not 0).
	static void TickOne(machine::_TTicker* ticker);
	static void Reset();
	static uint64_t GetTimeStampCounter();

	static float GetFrameSeconds();
	static unsigned GetTickerCount();
	static unsigned GetRemoveListSize();
	static bool Owns(const machine::_TTicker* ticker);
};
