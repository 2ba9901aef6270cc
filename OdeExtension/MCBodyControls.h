// The sixteen control channels of a body (id 11 of the bodies that have
// them), written by the body's driver: each holds a value in [-1, 1] set in
// steps of 1/127 from a raw value; channel 15 doubles as a 32-bit user word.
// The body class turns the channels into forces in ApplyControls, which the
// body's Step calls once per sub-step.
#pragma once

#include <cstdint>

class CMCBodyControls
{
public:
	static constexpr unsigned kChannels = 16;
	static constexpr unsigned kUserWordChannel = 15;
	static constexpr int kMaxRaw = 127;
	// One raw step.
	static constexpr float kChannelStep = 0.007874016f;
	// A longer name is cut.
	static constexpr int kMaxName = 263;

	CMCBodyControls() = default;
	CMCBodyControls(const CMCBodyControls&) = delete;
	CMCBodyControls& operator=(const CMCBodyControls&) = delete;

	virtual const char* GetName();
	// Null or "" empties the name.
	virtual void SetName(const char* name);
	virtual uint32_t GetFlags();
	virtual void SetFlagBits(uint32_t mask);
	virtual void ClearFlagBits(uint32_t mask);
	// All bits of mask set.
	virtual bool HasFlagBits(uint32_t mask);
	// raw clamped to -127..127; false for a channel past 15 or a value the
	// channel already holds.
	virtual bool SetChannel(unsigned channel, int raw);
	// Channels 0 to 14; the result of channel 14.
	virtual bool SetAllChannels(int raw);
	// 0 past channel 15.
	virtual float GetChannel(unsigned channel);
	// The value times 127, truncated; 0 past channel 15.
	virtual int GetChannelRaw(unsigned channel);
	// The class turns the channels into forces; nothing here.
	virtual void ApplyControls(float dt);
	virtual void SetUserWord(uint32_t word);
	virtual uint32_t GetUserWord();
	virtual void DrawControlHistory(uintptr_t word);

protected:
	virtual ~CMCBodyControls() = default;

private:
	uint32_t m_Flags = 0;
	float m_Channels[kChannels] = {};
	char m_Name[kMaxName + 1] = {};
};
