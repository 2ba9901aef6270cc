/*
 * Holds a body's control inputs: a name cut to kMaxName characters, a word of flag bits, and float
 * channels set from integer steps. The steps are clamped to plus or minus kMaxRaw and scaled by
 * kChannelStep. The slot at kUserWordChannel carries a raw 32-bit word copied bit for bit, so
 * GetUserWord reads it back exactly but GetChannel does not.
 */
#include "OdeExtension/MCBodyControls.h"

#include <algorithm>
#include <cstring>

const char* CMCBodyControls::GetName()
{
	return m_Name;
}

void CMCBodyControls::SetName(const char* name)
{
	// A null name leaves the name empty. A longer name is cut to kMaxName characters, so m_Name
	// needs room for kMaxName characters plus the terminator.
	m_Name[0] = 0;
	if (!name)
		return;
	const size_t length = strnlen(name, kMaxName);
	memcpy(m_Name, name, length);
	m_Name[length] = 0;
}

uint32_t CMCBodyControls::GetFlags()
{
	return m_Flags;
}

void CMCBodyControls::SetFlagBits(uint32_t mask)
{
	m_Flags |= mask;
}

void CMCBodyControls::ClearFlagBits(uint32_t mask)
{
	m_Flags &= ~mask;
}

bool CMCBodyControls::HasFlagBits(uint32_t mask)
{
	// True only when every bit of mask is set, so a zero mask always gives true.
	return (m_Flags & mask) == mask;
}

bool CMCBodyControls::SetChannel(unsigned channel, int raw)
{
	if (channel >= kChannels)
		return false;
	const float value = static_cast<float>(std::clamp(raw, -kMaxRaw, kMaxRaw)) * kChannelStep;
	// An unchanged value returns false, so the result tells whether the channel actually moved.
	if (m_Channels[channel] == value)
		return false;
	m_Channels[channel] = value;
	return true;
}

bool CMCBodyControls::SetAllChannels(int raw)
{
	bool changed = false;
	// Stops below kUserWordChannel so the user word is not overwritten with a float.
	for (unsigned channel = 0; channel < kUserWordChannel; ++channel)
		changed = SetChannel(channel, raw);
	return changed;
}

float CMCBodyControls::GetChannel(unsigned channel)
{
	return channel < kChannels ? m_Channels[channel] : 0;
}

int CMCBodyControls::GetChannelRaw(unsigned channel)
{
	// In double: a stored 64 steps is just below 64 and reads back as 63.
	return channel < kChannels ? static_cast<int>(static_cast<double>(m_Channels[channel]) * kMaxRaw) : 0;
}

void CMCBodyControls::ApplyControls(float) {}

void CMCBodyControls::SetUserWord(uint32_t word)
{
	memcpy(&m_Channels[kUserWordChannel], &word, sizeof word);
}

uint32_t CMCBodyControls::GetUserWord()
{
	uint32_t word;
	memcpy(&word, &m_Channels[kUserWordChannel], sizeof word);
	return word;
}

void CMCBodyControls::DrawControlHistory(uintptr_t) {}
