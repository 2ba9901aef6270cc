/*
 * Moves a body along a predicted path toward a target state. CMCMotionCurve is a cubic Hermite
 * curve between two points and their directions. CMCMotionPath samples it in steps of 0.1 of its
 * parameter and measures arc lengths, so it can be walked at even speed. CMCBodyMotionState ties
 * both to time: AddState accepts a target stamped later than the last one and than now, rebuilds
 * the curve and builds the path to last until the target's time. Update then advances along the
 * path and turns the orientation toward the target.
 */
#include "OdeExtension/MCMotionState.h"

#include "OdeExtension/MCOutput.h"
#include "OdeExtension/MCVector.h"

#include <ode/rotation.h>

#include <algorithm>
#include <cmath>

namespace {

// Ends this close have their tangents shortened to half their distance.
constexpr float kShortCurve = 1.0f;
// The step of the neighbouring points of a tangent.
constexpr float kTangentStep = 0.01f;
// Slerp falls back to a straight blend this close to equal or opposite.
constexpr float kSlerpLimit = 0.05f;
constexpr float kSecondsPerMs = 0.001f;
constexpr uint32_t kPathMarkGreen = 0x50u;

void Lerp3(const float* a, const float* b, float u, float* out)
{
	for (int i = 0; i < 3; ++i)
		out[i] = a[i] + u * (b[i] - a[i]);
}

float Distance3(const float* a, const float* b)
{
	const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
	return MCLength3(d);
}

}  // namespace

void CMCMotionCurve::Prepare(float tension, float bias)
{
	// The distance is measured once a sample exists. With two samples the end directions become
	// unit tangents, cut to half the distance when the ends are closer than kShortCurve, so ends
	// 0.6 apart get tangents of length 0.3. The current point and parameter go back to the start.
	if (m_SampleCount >= 1)
		m_fDistance = Distance3(m_PointA, m_PointB);
	if (m_SampleCount == 2) {
		MCNormalise3(m_DirectionA);
		MCNormalise3(m_DirectionB);
		if (m_fDistance < kShortCurve) {
			MCScale3(m_DirectionA, m_fDistance * 0.5f);
			MCScale3(m_DirectionB, m_fDistance * 0.5f);
		}
	}
	m_fTension = tension;
	m_fBias = bias;
	MCCopy3(m_CurrentPoint, m_PointA);
	MCCopy3(m_CurrentDirection, m_DirectionA);
	m_fT = 0;
}

void CMCMotionCurve::AddSample(const SMCBodyState* sample)
{
	if (!sample)
		return;
	// After the first sample, the curve continues from its last evaluated point and direction. The
	// first sample makes both ends equal, and the count stops at 2.
	if (m_SampleCount > 0) {
		MCCopy3(m_PointA, m_CurrentPoint);
		MCCopy3(m_DirectionA, m_CurrentDirection);
	} else {
		MCCopy3(m_PointA, sample->position);
		MCCopy3(m_DirectionA, sample->direction);
	}
	MCCopy3(m_PointB, sample->position);
	MCCopy3(m_DirectionB, sample->direction);
	m_SampleCount = std::min(m_SampleCount + 1, 2);
	Prepare(m_fTension, m_fBias);
}

void CMCMotionCurve::SetEnds(const SMCBodyState* from, const SMCBodyState* to)
{
	if (!from || !to)
		return;
	m_SampleCount = 2;
	MCCopy3(m_PointA, from->position);
	MCCopy3(m_DirectionA, from->direction);
	MCCopy3(m_PointB, to->position);
	MCCopy3(m_DirectionB, to->direction);
	Prepare(m_fTension, m_fBias);
}

void CMCMotionCurve::SetStart(const SMCBodyState* sample)
{
	if (!sample)
		return;
	MCCopy3(m_PointA, sample->position);
	MCCopy3(m_DirectionA, sample->direction);
	Prepare(m_fTension, m_fBias);
}

// Uses the cubic Hermite basis: t 0 returns point A and t 1 returns point B, with the directions
// as end tangents.
void CMCMotionCurve::PointAt(float t, float out[3]) const
{
	const float t2 = t * t, t3 = t2 * t;
	const float h00 = 2 * t3 - 3 * t2 + 1;
	const float h10 = t3 - 2 * t2 + t;
	const float h01 = 3 * t2 - 2 * t3;
	const float h11 = t3 - t2;
	for (int i = 0; i < 3; ++i)
		out[i] = h00 * m_PointA[i] + h10 * m_DirectionA[i] + h01 * m_PointB[i] + h11 * m_DirectionB[i];
}

void CMCMotionCurve::Evaluate(float t, float* out)
{
	m_fT = t;
	PointAt(t, m_CurrentPoint);
	if (t == 0) {
		MCCopy3(m_CurrentDirection, m_DirectionA);
	} else if (t == 1) {
		MCCopy3(m_CurrentDirection, m_DirectionB);
	} else {
		// The Kochanek-Bartels tangent from the neighbouring points.
		const float e = std::min(kTangentStep, std::min(t, 1 - t));
		float before[3], after[3];
		PointAt(t - e, before);
		PointAt(t + e, after);
		const float k = (1 - m_fTension) * 0.5f;
		for (int i = 0; i < 3; ++i)
			m_CurrentDirection[i] = k * ((1 - m_fBias) * (after[i] - m_CurrentPoint[i]) +
			                             (1 + m_fBias) * (m_CurrentPoint[i] - before[i]));
	}
	MCNormalise3(m_CurrentDirection);
	if (out) {
		MCCopy3(out, m_CurrentPoint);
		MCCopy3(out + 3, m_CurrentDirection);
	}
}

void CMCMotionPath::Build(CMCMotionCurve& curve, float duration)
{
	float total = 0;
	// Keeps each segment's length and the running total. A duration that is not positive leaves
	// the previous inverse duration and speed in place.
	for (int i = 0; i < kSamples; ++i) {
		SSample& s = m_Samples[i];
		float out[6];
		curve.Evaluate(static_cast<float>(i) * 0.1f, out);
		MCCopy3(s.point, out);
		MCCopy3(s.direction, out + 3);
		s.segmentLength = i == 0 ? 0 : Distance3(m_Samples[i - 1].point, s.point);
		total += s.segmentLength;
		s.cumulativeLength = total;
	}
	m_fTotalLength = total;
	MCCopy3(m_CurrentPoint, m_Samples[0].point);
	MCCopy3(m_CurrentDirection, m_Samples[0].direction);
	m_fElapsed = 0;
	m_fDuration = duration;
	if (duration > 0) {
		m_fInverseDuration = 1.0f / duration;
		m_fSpeed = m_fTotalLength * m_fInverseDuration;
	}
}

void CMCMotionPath::Sample(float param)
{
	m_fParam = param;
	// The parameter is mapped to arc length so equal steps cover equal distance. With cumulative
	// lengths 0, 1, 2, 3 and s of 2.5, the search stops at segment 2 and u is 0.5. The last
	// segment takes any s beyond the end.
	const float s = param * m_fTotalLength;
	int k = 0;
	while (k < kSamples - 2 && m_Samples[k + 1].cumulativeLength < s)
		++k;
	const SSample& a = m_Samples[k];
	const SSample& b = m_Samples[k + 1];
	const float u = b.segmentLength != 0 ? (s - a.cumulativeLength) / b.segmentLength : 0;
	Lerp3(a.point, b.point, u, m_CurrentPoint);
	Lerp3(a.direction, b.direction, u, m_CurrentDirection);
	MCNormalise3(m_CurrentDirection);
}

bool CMCBodyMotionState::AddState(uint32_t now, const SMCBodyState* sample, const SMCBodyState* from)
{
	// A sample must be later than the stored target and than now, and equal times are refused,
	// which keeps the unsigned duration above 0. The new curve starts at from if given, else at
	// the path's current point, else at the sample itself.
	if (!sample || !(m_State.timeMs < sample->timeMs) || !(now < sample->timeMs))
		return false;
	m_State = *sample;
	if (from) {
		m_Curve.SetEnds(from, sample);
	} else if (m_Curve.GetSampleCount() > 0) {
		SMCBodyState here = {};
		MCCopy3(here.position, m_Path.GetCurrentPoint());
		MCCopy3(here.direction, m_Path.GetCurrentDirection());
		m_Curve.SetEnds(&here, sample);
	} else {
		m_Curve.AddSample(sample);
	}
	m_Path.Build(m_Curve, static_cast<float>(sample->timeMs - now) * kSecondsPerMs);
	return true;
}

void CMCBodyMotionState::Reset(const SMCBodyState* sample)
{
	if (!sample)
		return;
	if (m_Curve.GetSampleCount() > 0)
		m_Curve.SetStart(sample);
	else
		m_Curve.AddSample(sample);
	m_Curve.Prepare(m_Curve.GetTension(), m_Curve.GetBias());
	// The path runs from the sample's time to the stored target's time.
	m_Path.Build(m_Curve, static_cast<float>(m_State.timeMs - sample->timeMs) * kSecondsPerMs);
}

bool CMCBodyMotionState::Update(float dt)
{
	m_bUpdated = false;
	if (m_Curve.GetSampleCount() == 0)
		return false;
	// Elapsed time times the inverse duration gives the parameter; past 1 nothing changes and
	// false is returned. The orientation turns from the value just set toward the target by the
	// parameter times m_fTurnRate.
	m_fPathParam = m_Path.Advance(dt) * m_Path.GetInverseDuration();
	if (m_fPathParam > 1.0f)
		return false;
	m_Path.Sample(m_fPathParam);
	MCCopy3(m_Position, m_Path.GetCurrentPoint());
	MCCopy3(m_Direction, m_Path.GetCurrentDirection());
	float turned[4];
	Slerp(m_Orientation, m_State.orientation, std::min(m_fPathParam, 1.0f) * m_fTurnRate, turned);
	SetOrientation(turned);
	m_bUpdated = true;
	return true;
}

void CMCBodyMotionState::SetOrientation(const float* quaternion)
{
	if (!quaternion)
		return;
	for (int i = 0; i < 4; ++i)
		m_Orientation[i] = quaternion[i];
}

void CMCBodyMotionState::GetTransform(float* matrix, int layout)
{
	// Only layout 0 is written. The rotation is transposed out of ODE's 3x4 matrix, entries 3, 7
	// and 11 are 0, and the position fills entries 12 to 14. An unusable orientation becomes the
	// identity.
	if (!matrix || layout != 0)
		return;
	dQuaternion q = {m_Orientation[0], m_Orientation[1], m_Orientation[2], m_Orientation[3]};
	if (!MCUsableQuaternion(m_Orientation))
		q[0] = 1, q[1] = q[2] = q[3] = 0;
	dMatrix3 r;
	dRfromQ(r, q);
	for (int i = 0; i < 3; ++i) {
		for (int j = 0; j < 3; ++j)
			matrix[4 * i + j] = static_cast<float>(r[4 * j + i]);
		matrix[4 * i + 3] = 0;
		matrix[12 + i] = m_Position[i];
	}
	matrix[15] = 1;
}

void CMCBodyMotionState::DrawPath()
{
	auto* renderer = static_cast<IMCRenderer*>(m_pUserData);
	if (!renderer)
		return;
	// Evaluate moves the curve's current point to each sample drawn, leaving it at the last one.
	// The red part rises with t.
	for (int i = 0; i < CMCMotionPath::kSamples; ++i) {
		const float t = static_cast<float>(i) * 0.1f;
		float out[6];
		m_Curve.Evaluate(t, out);
		const auto red = static_cast<uint32_t>(std::lround(t * 255.0f));
		renderer->MarkPoint(out, kPathMarkSize, 0xFF000000u | red << 16 | kPathMarkGreen << 8);
	}
}

// Quaternions arrive w first and are reordered to x, y, z, w for the blend. A negative dot product
// flips a so the shorter arc is taken. When the two are within kSlerpLimit of equal, a straight
// blend replaces the sines. The result is normalised and returned w first, or as the identity when
// it is too short to normalise.
void CMCBodyMotionState::Slerp(const float* q1, const float* q2, float f, float* out)
{
	// x, y, z, w
	float a[4] = {q1[1], q1[2], q1[3], q1[0]};
	float b[4] = {q2[1], q2[2], q2[3], q2[0]};
	float k = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
	if (k < 0) {
		for (float& c : a)
			c = -c;
		k = -k;
	}
	float wa, wb;
	if (1 + k <= kSlerpLimit) {
		b[0] = -a[1], b[1] = a[0], b[2] = -a[3], b[3] = a[2];
		wa = std::sin((0.5f - f) * kMCPi);
		wb = std::sin(f * kMCPi);
	} else if (1 - k >= kSlerpLimit) {
		const float angle = std::acos(k);
		const float s = std::sin(angle);
		wa = std::sin((1 - f) * angle) / s;
		wb = std::sin(f * angle) / s;
	} else {
		wa = 1 - f;
		wb = f;
	}
	float r[4];
	for (int i = 0; i < 4; ++i)
		r[i] = wa * a[i] + wb * b[i];
	const float n = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2] + r[3] * r[3]);
	if (!(n > kMCTinyLength)) {
		out[0] = 1, out[1] = out[2] = out[3] = 0;
		return;
	}
	out[0] = r[3] / n, out[1] = r[0] / n, out[2] = r[1] / n, out[3] = r[2] / n;
}
