/*
 * Copies the time and colour curves out of a template's records and blends colour keys per
 * channel. ClampCount cuts each record's claimed count to its array room, warning once per
 * process. Lookup advances the caller's cursor and mixes the keys on either side of t.
 */
#include "effects/particles/ParticleCurves.h"

#include "base/Logging.h"

#include <cmath>

namespace ParticleSystem {

namespace {

// A template's count, cut to the room of its record; the first cut of a
// process is logged.
int ClampCount(int count, int room, const char* what)
{
	// A count within the room, or a negative one, passes through unchanged.
	if (count <= room)
		return count;
	// This flag is shared by every caller, so only the first cut of any curve kind is logged.
	static bool s_bLogged = false;
	if (!s_bLogged) {
		s_bLogged = true;
		logging.Log(base::LOG_WARN, "particle template: %s of %d entries cut to %d", what, count, room);
	}
	return room;
}

// One colour field (the channel's bits in place) blended between two colours,
// kept inside its own bits.
uint32_t BlendField(uint32_t from, uint32_t to, uint32_t mask, double f)
{
	const double blended = static_cast<double>(from & mask) * (1.0 - f) + static_cast<double>(to & mask) * f;
	// A negative or NaN blend gives 0.
	if (!(blended > 0.0))
		return 0;
	if (blended >= static_cast<double>(mask))
		return mask;
	// The fractional part of the blend spills into the lower bits, and the mask clears it. For
	// example, green 0x4000 and 0x4100 at f 0.5 blend to 0x4080, which is kept as 0x4000.
	return static_cast<uint32_t>(blended) & mask;
}

}  // namespace

void CTimeCurve::Load(const gdb::T_TIMELINE& line)
{
	m_iCount = ClampCount(line.count, kMaxCurvePoints, "a time curve");
	for (int i = 0; i < m_iCount; ++i)
		m_Points[i] = {line.values[i].x, line.values[i].y, 0.0f};
	// Points whose time does not rise keep slope 0, so that segment holds its start value.
	for (int i = 0; i + 1 < m_iCount; ++i) {
		const float span = m_Points[i + 1].t - m_Points[i].t;
		if (span > 0.0f)
			m_Points[i].slope = (m_Points[i + 1].value - m_Points[i].value) / span;
	}
}

void CColourKeys::Load(const gdb::T_COLORLINE& line)
{
	m_Times[0] = 0.0f;
	m_Colours[0] = kFirstKeyColour;
	const int count = ClampCount(line.count, kMaxTemplateColours, "a colour line");
	for (int i = 0; i < count; ++i) {
		m_Times[i + 1] = line.values[i].m_fT;
		m_Colours[i + 1] = line.values[i].m_iColor;
	}
	// The implicit key at time 0 makes the count one more than the record's.
	m_iCount = count + 1;
}

uint32_t CColourKeys::Lookup(float t, int8_t& cursor) const
{
	if (m_iCount == 0 || cursor < 0 || cursor >= m_iCount)
		return kNoColour;
	// The cursor only moves forward here, and only when t is past the next key.
	if (cursor + 1 < m_iCount && m_Times[cursor + 1] < t)
		while (cursor + 1 < m_iCount && m_Times[cursor + 1] <= t)
			++cursor;
	if (cursor + 1 >= m_iCount)
		return kNoColour;
	const uint32_t p = m_Colours[cursor], q = m_Colours[cursor + 1];
	const float span = m_Times[cursor + 1] - m_Times[cursor];
	// A zero-length span takes the later key whole. For example, keys at 0.2 and 0.6 with t 0.5
	// give f 0.75.
	const double f = span > 0.0f ? static_cast<double>(t - m_Times[cursor]) / span : 1.0;
	return BlendField(p, q, 0x0000FFu, f) | BlendField(p, q, 0x00FF00u, f) | BlendField(p, q, 0xFF0000u, f);
}

}  // namespace ParticleSystem
