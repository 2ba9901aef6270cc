/*
 * Keeps a fixed ring of samples for each channel, clamped to that channel's range, and draws them
 * as line graphs through the owner's vector system. SetSize rebuilds every channel, AddValue
 * writes at the ring position, and Draw frames the area and plots each channel. A vertical line
 * marks where the next sample will go.
 */
#include "render/device/Plotter.h"

#include <cmath>
#include <new>

namespace {

// The largest floats that still convert to a 32-bit integer.
constexpr float kLowestCoordinate = -2147483520.0f;
constexpr float kHighestCoordinate = 2147483520.0f;

// A coordinate truncated toward zero, clamped first so that no value (nor a
// NaN of a channel without range) converts out of range.
int32_t Coordinate(float v)
{
	if (std::isnan(v))
		return 0;
	if (v < kLowestCoordinate)
		v = kLowestCoordinate;
	if (v > kHighestCoordinate)
		v = kHighestCoordinate;
	return static_cast<int32_t>(v);
}

}  // namespace

CPlotter::~CPlotter() { FreeChannels(); }

void CPlotter::FreeChannels()
{
	// Deletes only the first m_iChannelCount sample arrays, which SetSize relies on after a
	// partial failure.
	for (int32_t c = 0; c < m_iChannelCount; ++c)
		delete[] m_pChannels[c].samples;
	delete[] m_pChannels;
	m_pChannels = nullptr;
	m_iChannelCount = 0;
	m_iSampleCount = 0;
}

bool CPlotter::SetSize(int32_t sampleCount, int32_t channelCount)
{
	FreeChannels();
	// A count below 1 makes an empty plotter: no channels, or channels
	// without samples. Only a failed allocation answers false.
	if (channelCount < 1)
		return true;
	if (sampleCount < 0)
		sampleCount = 0;
	m_pChannels = new (std::nothrow) SChannel[static_cast<size_t>(channelCount)];
	if (!m_pChannels)
		return false;
	for (int32_t c = 0; c < channelCount; ++c) {
		// Samples start zeroed; minimum and maximum both 0 give a channel no range until
		// SetChannel.
		m_pChannels[c] = {0.0f, 0.0f, kPlotterDefaultColour, 0, new (std::nothrow) float[static_cast<size_t>(sampleCount)]()};
		if (!m_pChannels[c].samples) {
			// Only channels 0 to c-1 have sample arrays, so FreeChannels must not touch channel c.
			m_iChannelCount = c;
			FreeChannels();
			return false;
		}
	}
	m_iSampleCount = sampleCount;
	m_iChannelCount = channelCount;
	return true;
}

const CPlotter::SChannel* CPlotter::Channel(int32_t channel) const
{
	return channel >= 0 && channel < m_iChannelCount ? &m_pChannels[channel] : nullptr;
}

void CPlotter::SetChannel(int32_t channel, float minimum, float maximum, uint32_t colour)
{
	if (channel < 0 || channel >= m_iChannelCount)
		return;
	SChannel& c = m_pChannels[channel];
	c.minimum = minimum;
	c.maximum = maximum;
	c.colour = colour;
}

void CPlotter::AddValue(int32_t channel, float value)
{
	if (channel < 0 || channel >= m_iChannelCount || m_iSampleCount <= 0)
		return;
	SChannel& c = m_pChannels[channel];
	// With the default range of 0 to 0, every value is clamped to 0.
	if (value < c.minimum)
		value = c.minimum;
	if (value > c.maximum)
		value = c.maximum;
	c.samples[c.writePosition] = value;
	// The position wraps: with 100 samples, a write at 99 moves it to 0.
	if (++c.writePosition >= m_iSampleCount)
		c.writePosition = 0;
}

void CPlotter::Draw(const base::tagPOINT2DI& topLeft, const base::tagPOINT2DI& bottomRight)
{
	if (!m_pOwner)
		return;
	const int32_t left = topLeft.x, top = topLeft.y, right = bottomRight.x, bottom = bottomRight.y;
	const int32_t width = right - left, height = bottom - top;
	const int32_t middle = (top + bottom) / 2;
	// Sample i lies at left + i * width / sampleCount: with 100 samples and width 200, sample 50
	// is at left + 100.
	const float step = 1.0f / static_cast<float>(m_iSampleCount);
	IVectorSystem& v = *m_pOwner;
	v.DrawLine({left, top}, {right, top}, kPlotterFrameColour, -1);
	v.DrawLine({right, top}, {right, bottom}, kPlotterFrameColour, -1);
	v.DrawLine({right, bottom}, {left, bottom}, kPlotterFrameColour, -1);
	v.DrawLine({left, bottom}, {left, top}, kPlotterFrameColour, -1);
	for (int32_t ch = 0; ch < m_iChannelCount; ++ch) {
		const SChannel& c = m_pChannels[ch];
		// A channel without range (the state after SetSize) draws flat.
		const float range = c.maximum - c.minimum;
		const float scale = range != 0.0f ? 1.0f / range : 0.0f;
		for (int32_t i = 0; i + 1 < m_iSampleCount; ++i) {
			// Heights are measured from the middle line, value times height over range: value 1,
			// range 2 and height 100 rise 50 pixels above the middle.
			const float ya = static_cast<float>(height) * c.samples[i] * scale;
			const float yb = static_cast<float>(height) * c.samples[i + 1] * scale;
			const base::tagPOINT2DI from = {
			    Coordinate(static_cast<float>(i) * step * static_cast<float>(width) + static_cast<float>(left)),
			    Coordinate(static_cast<float>(middle) - ya)};
			const base::tagPOINT2DI to = {
			    Coordinate(static_cast<float>(i + 1) * step * static_cast<float>(width) + static_cast<float>(left)),
			    Coordinate(static_cast<float>(middle) - yb)};
			v.DrawLine(from, to, c.colour, -1);
			// The marker sits at the oldest sample, the next to be overwritten; a write position
			// of 0 gets no marker.
			if (c.writePosition == i + 1)
				v.DrawLine({to.x, top}, {to.x, bottom}, kPlotterFrameColour, -1);
		}
	}
}
