// The control smoother: turns a three-way control input (negative, none,
// positive: a steering or throttle key) into a smooth value in [-1, 1]. Three
// ramps lead towards -1, 0 and +1; the sign of the input selects one, which
// starts from the current value (never from the far side of centre); the
// outer ramps' values are shaped by a fixed curve. While the universe's
// control-history switch is on it records its value for a seven-second graph.
// A plain member of its owner (the vehicle body keeps two).
#pragma once

#include "OdeExtension/MCRecorder.h"

#include <cstdint>

class IMCBody;

// The value base of the smoothed values.
class CMCValueBase
{
public:
	explicit CMCValueBase(float value = 0) : m_fValue(value) {}
	virtual ~CMCValueBase() = default;
	virtual void SetValue(const float* value);

	float GetValue() const { return m_fValue; }

protected:
	float m_fValue;
};

// A value with a lower and an upper bound.
class CMCClampedValue : public CMCValueBase
{
public:
	// Value and both bounds.
	explicit CMCClampedValue(float value) : CMCValueBase(value), m_fLower(value), m_fUpper(value) {}
	CMCClampedValue(float value, float lower, float upper) : CMCValueBase(value), m_fLower(lower), m_fUpper(upper)
	{
	}

	void SetLower(float lower) { m_fLower = lower; }
	void SetUpper(float upper) { m_fUpper = upper; }
	// Into the bounds; a value that is no number stays.
	void Clamp();

private:
	float m_fLower;
	float m_fUpper;
};

class IMCControlSmoother
{
public:
	// 1 - (|x| - 1)^4 with the sign of x.
	virtual float Shape(const float* x) = 0;
	// Positive: right; negative: left; 0 or no number: centre.
	virtual void SetInput(float value) = 0;
	// 0 left, 1 centre, 2 right; others are ignored.
	virtual void SetMode(unsigned mode) = 0;
	virtual void SetCurveDuration(unsigned curve, float duration) = 0;
	virtual void Step(float dt) = 0;
	// The centre ramp's time to 0; 0 reaches 0 at the next step.
	virtual void SetReturnTime(float time) = 0;

protected:
	~IMCControlSmoother() = default;
};

class IMCValueStep
{
public:
	virtual void Update(float dt) = 0;

protected:
	~IMCValueStep() = default;
};

// The rate-limited follower: moves its value linearly to its target within
// its duration. Setting the value re-plans from there, |target - value| /
// rate long (without a rate the value stays where it is set).
class CMCRateLimitedValue : public CMCValueBase, public IMCValueStep
{
public:
	CMCRateLimitedValue() = default;

	void SetValue(const float* value) override;
	virtual void SetRate(const float* rate);
	virtual void SetTarget(const float* target, float duration);
	void Update(float dt) override;

	float GetTarget() const { return m_fTarget; }
	float GetRate() const { return m_fRate; }
	float GetDuration() const { return m_fDuration; }
	float GetElapsed() const { return m_fElapsed; }

protected:
	float m_fTarget = 0;
	float m_fDelta = 0;
	float m_fRate = 0;
	float m_fElapsed = 0;
	float m_fDuration = 0;
};

// One ramp of the control smoother: a rate-limited value whose advance can
// be handed to the smoother.
class CMCSmootherCurve : public CMCRateLimitedValue
{
public:
	CMCSmootherCurve() = default;

	virtual void SetDuration(const float* duration, bool restart);

	// Advancing calls the delegate's Step instead of Update while one is set.
	void SetStepDelegate(IMCControlSmoother* delegate) { m_pStepDelegate = delegate; }
	IMCControlSmoother* GetStepDelegate() const { return m_pStepDelegate; }

private:
	IMCControlSmoother* m_pStepDelegate = nullptr;
};

class CMCControlSmoother : public IMCControlSmoother
{
public:
	enum EMode : unsigned
	{
		MODE_LEFT = 0,
		MODE_CENTRE = 1,
		MODE_RIGHT = 2,
		MODES = 3,
	};
	static constexpr float kResponseTime = 1.5f;
	// The centre ramp's rate for a return time of 0.
	static constexpr float kInstantRate = 1e8f;
	// Seconds of history.
	static constexpr float kHistorySeconds = 7.0f;
	static constexpr float kGraphWidth = 3.0f;
	static constexpr uint32_t kHistoryColour = 0xFFE66428u;

	CMCControlSmoother();
	CMCControlSmoother(const CMCControlSmoother&) = delete;
	CMCControlSmoother& operator=(const CMCControlSmoother&) = delete;

	// One step of the current mode's ramp.
	virtual void Advance(float dt);
	virtual ~CMCControlSmoother() = default;

	float Shape(const float* x) override;
	void SetInput(float value) override;
	void SetMode(unsigned mode) override;
	void SetCurveDuration(unsigned curve, float duration) override;
	void Step(float dt) override;
	void SetReturnTime(float time) override;

	// Left and right reach -1 and +1 in t; the centre becomes instant.
	void SetResponseTime(float t);
	float GetValue() const { return m_Output.GetValue(); }
	// Lays the history out along x and draws it at the owner's first rigid
	// body (or at (0, 1, 5)).
	void DrawHistory(uintptr_t, uintptr_t, const IMCRecordGraph::SMCRecordGraphOptions* options);
	// Valid until the next call.
	const char* GetReportLine();
	void PrintReport();

	void SetOwner(IMCBody* owner) { m_pOwner = owner; }
	void SetHistoryAxis(int axis) { m_HistoryAxis = axis; }
	unsigned GetMode() const { return m_Mode; }
	// Null past the three ramps.
	CMCSmootherCurve* GetCurve(unsigned mode) { return mode < MODES ? &m_Curves[mode] : nullptr; }
	CMCRecorder& GetHistory() { return m_History; }

	// Adds the output to the history, kept for seven seconds of steps of dt;
	// dt <= 0 records nothing.
	void RecordHistory(float dt);

private:
	IMCBody* m_pOwner = nullptr;
	unsigned m_Mode = MODE_CENTRE;
	CMCSmootherCurve m_Curves[MODES];
	IMCControlSmoother* m_pStepTargets[MODES] = {};
	CMCValueBase m_Output;
	CMCClampedValue m_Clamp{0};
	CMCRecorder m_History;
	int m_HistoryAxis = 2;
};
