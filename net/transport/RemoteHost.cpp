/*
 * Keeps a ring of round-trip samples, preset to kRttPresetMs, and derives a host's resend
 * threshold from it. The threshold is twice the mean of the smallest 70% of samples, and never
 * below kMinResendThresholdMs. It is cached and recomputed only after a new clean sample marks it
 * stale.
 */
#include "net/transport/RemoteHost.h"

#include <algorithm>

CRttRing::CRttRing()
{
	std::fill(m_Samples, m_Samples + kRttSamples, kRttPresetMs);
}

void CRttRing::Add(uint32_t sample)
{
	// Overwrites the oldest entry, so preset values count as samples until they are replaced.
	m_Samples[m_iNext] = sample;
	m_iNext = (m_iNext + 1) % kRttSamples;
}

double CRttRing::Mean(int percentage) const
{
	if (percentage <= 0 || percentage > 100)
		percentage = 100;
	// k rounds up: with 10 samples, 70% gives k = 7. Percentages outside 1 to 100 use every
	// sample.
	const int k = (percentage * kRttSamples + 99) / 100;
	uint32_t sorted[kRttSamples];
	std::copy(m_Samples, m_Samples + kRttSamples, sorted);
	// The k smallest in any order are enough for their sum.
	if (k < kRttSamples)
		std::nth_element(sorted, sorted + k, sorted + kRttSamples);
	double sum = 0;
	for (int i = 0; i < k; ++i)
		sum += sorted[i];
	return sum / k;
}

cRemoteHost::cRemoteHost(int32_t id, uint32_t address, uint16_t port, uint32_t now)
    : m_iId(id), m_uAddress(address), m_uRemotePort(port), m_uSendPort(port), m_uCreated(now), m_uLastReceive(now),
      m_uLastAckTime(now), m_uLostBefore(now)
{
}

void cRemoteHost::AddCleanSample(uint32_t sample)
{
	m_CleanRtt.Add(sample);
	m_bThresholdStale = true;
}

uint32_t cRemoteHost::ResendThreshold() const
{
	if (m_bThresholdStale) {
		m_uResendThreshold = std::max(kMinResendThresholdMs, static_cast<uint32_t>(2.0 * m_CleanRtt.Mean(70)));
		m_bThresholdStale = false;
	}
	return m_uResendThreshold;
}
