/*
 * Runs the smoother: SetInput picks one of three ramps by the sign of the input, and SetMode
 * restarts the chosen ramp from the current output. Step advances that ramp, shapes the outer
 * ramps' values, clamps the result to [-1, 1] and publishes it. While the universe's debug flag is
 * set, each step also appends the output to a recorder that DrawHistory lays out as a graph.
 */
#include "OdeExtension/CMCControlSmoother.h"

#include "OdeExtension/CMCUniverse.h"
#include "OdeExtension/MCBody.h"
#include "OdeExtension/MCRigidBody.h"

#include <cmath>
#include <cstdio>

namespace {

// Size of the report buffer; snprintf truncates longer lines.
constexpr int kReportLine = 160;
// Where the graph is drawn when the owner has no first rigid body.
const float kGraphOrigin[3] = {0, 1.0f, 5.0f};

}  // namespace

// A null value is ignored.
void CMCValueBase::SetValue(const float* value)
{
	if (value)
		m_fValue = *value;
}

// With the smoother's bounds of -1 and 1, for example 1.3 becomes 1 and -0.2 stays.
void CMCClampedValue::Clamp()
{
	if (m_fValue < m_fLower)
		m_fValue = m_fLower;
	else if (m_fValue > m_fUpper)
		m_fValue = m_fUpper;
}

void CMCRateLimitedValue::SetValue(const float* value)
{
	if (!value)
		return;
	m_fValue = *value;
	// Without a rate the ramp stays where it is.
	const float duration = m_fRate != 0 ? std::fabs((m_fTarget - m_fValue) / m_fRate) : INFINITY;
	SetTarget(&m_fTarget, duration);
}

void CMCRateLimitedValue::SetRate(const float* rate)
{
	if (rate)
		m_fRate = *rate;
}

void CMCRateLimitedValue::SetTarget(const float* target, float duration)
{
	if (!target)
		return;
	m_fTarget = *target;
	m_fElapsed = 0;
	m_fDelta = m_fTarget - m_fValue;
	m_fDuration = duration;
}

void CMCRateLimitedValue::Update(float dt)
{
	m_fElapsed += dt;
	// A duration of 0 snaps to the target. An infinite duration makes the step delta / duration *
	// dt equal 0, so the value holds. Example: delta -1 over 1.5 s with dt 0.1 moves about -0.0667
	// per step.
	if (m_fDuration == 0)
		m_fValue = m_fTarget;
	else if (m_fElapsed < m_fDuration)
		m_fValue += m_fDelta / m_fDuration * dt;
	else
		m_fValue = m_fTarget;
}

void CMCSmootherCurve::SetDuration(const float* duration, bool restart)
{
	if (!duration)
		return;
	// Without restart the elapsed time is kept, so a new duration changes only what remains of the
	// ramp.
	if (restart)
		m_fElapsed = 0;
	m_fDuration = *duration;
}

CMCControlSmoother::CMCControlSmoother()
{
	for (unsigned i = 0; i < MODES; ++i) {
		// Every curve's delegate is the smoother itself, so Advance runs Step, which updates the
		// curve, shapes, clamps and publishes.
		m_pStepTargets[i] = this;
		m_Curves[i].SetStepDelegate(m_pStepTargets[i]);
	}
	m_Clamp.SetLower(-1.0f);
	m_Clamp.SetUpper(1.0f);
	// Sets the left and right targets and rates for 1.5 s and makes the centre return instant.
	SetResponseTime(kResponseTime);
}

void CMCControlSmoother::Advance(float dt)
{
	// The plain Update is used only for a curve whose delegate was cleared.
	CMCSmootherCurve& curve = m_Curves[m_Mode];
	if (IMCControlSmoother* delegate = curve.GetStepDelegate())
		delegate->Step(dt);
	else
		curve.Update(dt);
}

float CMCControlSmoother::Shape(const float* x)
{
	// Examples: x = 0.5 gives r = -0.5 and s = 1 - 0.0625 = 0.9375; x = 0 gives 0; x = -1 gives
	// -1.
	const float r = std::fabs(*x) - 1;
	const float s = 1 - r * r * r * r;
	return *x < 0 ? -s : s;
}

void CMCControlSmoother::SetInput(float value)
{
	// A NaN input fails both comparisons and selects the centre.
	if (value > 0)
		SetMode(MODE_RIGHT);
	else if (value < 0)
		SetMode(MODE_LEFT);
	else
		SetMode(MODE_CENTRE);
}

void CMCControlSmoother::SetMode(unsigned mode)
{
	if (mode == m_Mode || mode >= MODES)
		return;
	// Restarting from the current output keeps the value continuous across a switch.
	float v = m_Output.GetValue();
	m_Mode = mode;
	// A ramp never starts on the far side of centre.
	if ((mode == MODE_LEFT && v > 0) || (mode == MODE_RIGHT && v < 0))
		v = 0;
	// SetValue re-plans the ramp's duration from its rate. Example: output 0.6 switching left
	// starts at 0 and reaches -1 in 1.5 s.
	m_Curves[mode].SetValue(&v);
}

void CMCControlSmoother::SetCurveDuration(unsigned curve, float duration)
{
	if (curve < MODES)
		m_Curves[curve].SetDuration(&duration, false);
}

void CMCControlSmoother::Step(float dt)
{
	CMCSmootherCurve& curve = m_Curves[m_Mode];
	// Only the current mode's ramp moves; the others keep their values until selected.
	curve.Update(dt);
	const float value = curve.GetValue();
	const float raw = m_Mode == MODE_CENTRE ? value : Shape(&value);
	m_Clamp.SetValue(&raw);
	m_Clamp.Clamp();
	const float clamped = m_Clamp.GetValue();
	m_Output.SetValue(&clamped);
	IMCUniverse* universe = MCUniverseIfMade();
	// The universe may not exist yet, in which case nothing is recorded.
	if (universe && universe->HasFlagBitsA(MCFLAGA_DEBUG_CTRL_STEER))
		RecordHistory(dt);
}

void CMCControlSmoother::SetReturnTime(float time)
{
	const float zero = 0;
	m_Curves[MODE_CENTRE].SetTarget(&zero, time);
	// Example: a time of 0.5 s gives rate 2. A time of 0 gives a rate so large that the replanned
	// duration is tiny and the next step snaps to 0.
	const float rate = time == 0 ? kInstantRate : 1.0f / time;
	m_Curves[MODE_CENTRE].SetRate(&rate);
}

void CMCControlSmoother::SetResponseTime(float t)
{
	const float rate = 1.0f / t;
	const float left = -1.0f, right = 1.0f;
	m_Curves[MODE_LEFT].SetTarget(&left, t);
	m_Curves[MODE_LEFT].SetRate(&rate);
	m_Curves[MODE_RIGHT].SetTarget(&right, t);
	m_Curves[MODE_RIGHT].SetRate(&rate);
	// Any earlier return time is replaced by an instant one.
	SetReturnTime(0);
}

void CMCControlSmoother::RecordHistory(float dt)
{
	// A contact-only pass steps with 0.
	if (!(dt > 0))
		return;
	// Example: dt = 1/60 gives floor(420) = 420 records.
	const double window = std::floor(static_cast<double>(kHistorySeconds / dt));
	// Saturates instead of converting a value past the unsigned range.
	const unsigned n = window >= 4294967295.0 ? 0xffffffffu : static_cast<unsigned>(window);
	if (m_History.GetRecordCount() < n)
		m_History.SetMaxRecordCount(n);
	float position[3] = {};
	// An axis outside 0..2 records the origin.
	if (m_HistoryAxis >= 0 && m_HistoryAxis < 3)
		position[m_HistoryAxis] = m_Output.GetValue();
	const float orientation[4] = {1, 0, 0, 0};
	m_History.AddRecord(position, orientation, nullptr);
}

void CMCControlSmoother::DrawHistory(uintptr_t, uintptr_t, const IMCRecordGraph::SMCRecordGraphOptions* options)
{
	const unsigned n = m_History.GetRecordCount();
	if (n >= 2) {
		// Example: 300 records give a spacing of 0.01 over the 3-unit width.
		const float spacing = kGraphWidth / static_cast<float>(n);
		for (unsigned i = 0; i < n; ++i)
			m_History.GetTransformationRecordData(i)->position[0] =
			    i == 0 ? 0 : static_cast<float>(i - 1) * spacing;
	}
	float origin[3] = {kGraphOrigin[0], kGraphOrigin[1], kGraphOrigin[2]};
	// The graph sits above the first rigid body, lifted by its geometry size.
	CMCRigidBody* rb = m_pOwner ? m_pOwner->GetRigidBody(0) : nullptr;
	if (rb && rb->GetBody()) {
		const dReal* p = rb->GetPosition();
		origin[0] = static_cast<float>(p[0]);
		origin[1] = static_cast<float>(p[1]) + rb->GetGeometrySize();
		origin[2] = static_cast<float>(p[2]);
	}
	const uint32_t colour = kHistoryColour;
	m_History.Render(origin, colour, false, options);
}

const char* CMCControlSmoother::GetReportLine()
{
	// One line shared by every smoother.
	static char s_Line[kReportLine];
	// Marks the current mode's ramp with X.
	auto mark = [&](unsigned mode) { return mode == m_Mode ? 'X' : ' '; };
	snprintf(s_Line, sizeof s_Line, ";Ctrl; %.2f; Variables: left(%c)(%.2f) center(%c)(%.2f) right(%c)(%.2f)",
	         static_cast<double>(m_Output.GetValue()), mark(MODE_LEFT),
	         static_cast<double>(m_Curves[MODE_LEFT].GetValue()), mark(MODE_CENTRE),
	         static_cast<double>(m_Curves[MODE_CENTRE].GetValue()), mark(MODE_RIGHT),
	         static_cast<double>(m_Curves[MODE_RIGHT].GetValue()));
	return s_Line;
}

void CMCControlSmoother::PrintReport()
{
	// Prints the shared static line, which the next GetReportLine overwrites.
	printf("%s\n", GetReportLine());
}
