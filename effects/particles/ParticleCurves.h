// The curves of an emitter template: time curves (points of time and value,
// in ascending time) and colour keys (times and ARGB colours), copied out of
// the template when an emitter is made and read with a cursor per reader.
//
// Lookups never read past the points a curve holds: a template that claims
// more points than its record has room for is cut to that room (reported
// once per process). Colours are blended per channel, each channel kept
// within its own byte.
#pragma once

#include "engine/gdb/GameRecords.h"

#include <cstdint>

namespace ParticleSystem {

constexpr int kMaxCurvePoints = 16;      // of a T_TIMELINE
constexpr int kMaxTemplateColours = 8;   // of a T_COLORLINE
constexpr int kMaxColourKeys = kMaxTemplateColours + 1;  // with the implicit white key at 0
constexpr uint32_t kFirstKeyColour = 0xFFFFFFFFu;
constexpr uint32_t kNoColour = 0x00FFFFFFu;  // what a colour lookup gives outside the keys

struct SCurvePoint
{
	float t;
	float value;
	float slope;  // towards the next point; 0 when the span is 0 or less
};

class CTimeCurve
{
public:
	// Copies the first count points of the record (at most kMaxCurvePoints).
	void Load(const gdb::T_TIMELINE& line);
	int GetCount() const { return m_iCount; }
	const SCurvePoint& GetPoint(int i) const { return m_Points[i]; }

	// The value at t, read from the segment at the cursor, which moves with
	// t (and returns to 0 when t lies before it). Past the last point the
	// value holds only for the part of step that lay before that point:
	// step becomes that part. False, value 0, for an empty curve or a cursor
	// outside the points.
	bool Lookup(float t, float& value, int8_t& cursor, float& step) const;

private:
	SCurvePoint m_Points[kMaxCurvePoints] = {};
	int m_iCount = 0;
};

class CColourKeys
{
public:
	// The white key at time 0, then the first count keys of the record (at
	// most kMaxTemplateColours).
	void Load(const gdb::T_COLORLINE& line);
	int GetCount() const { return m_iCount; }
	uint32_t GetColour(int i) const { return m_Colours[i]; }

	// The colour at t between the keys around the cursor: blue, green and red
	// blended, alpha 0. kNoColour without keys, for a cursor outside them and
	// once the last key is reached.
	uint32_t Lookup(float t, int8_t& cursor) const;

private:
	float m_Times[kMaxColourKeys] = {};
	uint32_t m_Colours[kMaxColourKeys] = {};
	int m_iCount = 0;
};

inline bool CTimeCurve::Lookup(float t, float& value, int8_t& cursor, float& step) const
{
	// Most lookups stay within the segment at the cursor.
	if (cursor >= 0 && cursor + 1 < m_iCount) {
		const SCurvePoint& p = m_Points[cursor];
		if (!(p.t > t) && !(m_Points[cursor + 1].t < t)) {
			value = p.value + p.slope * (t - p.t);
			return true;
		}
	}
	value = 0.0f;
	if (m_iCount == 0 || cursor < 0 || cursor >= m_iCount)
		return false;
	if (m_Points[cursor].t > t)
		cursor = 0;
	// The segment at the cursor answers when its end lies at or after t;
	// otherwise the cursor moves on over every point at or before t.
	const bool atCursor = cursor + 1 < m_iCount && !(m_Points[cursor + 1].t < t);
	if (!atCursor)
		while (cursor + 1 < m_iCount && m_Points[cursor + 1].t <= t)
			++cursor;
	if (cursor + 1 < m_iCount) {
		const SCurvePoint& p = m_Points[cursor];
		value = p.value + p.slope * (t - p.t);
		return true;
	}
	const SCurvePoint& last = m_Points[cursor];
	const float rest = last.t - (t - step);
	if (rest > 0.0f) {
		value = last.value;
		step = rest;
	}
	return true;
}

}  // namespace ParticleSystem
