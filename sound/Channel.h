// The channels of the sound service: the 2D channels of the digital driver,
// the radio channel (a 2D channel with a sample of its own) and the 3D
// channels of the 3D provider. A channel holds one sample handle of the audio
// layer from its construction to its destruction; a handle that cannot be
// had is logged and the channel stays silent.
#pragma once

#include "platform/sound/Audio.h"

class CChannel
{
public:
	CChannel(audio::IAudioBackend& backend, audio::HDriver driver, int index);
	virtual ~CChannel();
	CChannel(const CChannel&) = delete;
	CChannel& operator=(const CChannel&) = delete;

	int GetIndex() const { return m_iIndex; }
	audio::HSample GetSample() const { return m_hSample; }

protected:
	audio::IAudioBackend& m_Backend;
	audio::HSample m_hSample;
	int m_iIndex;
};

class CRadioChannel : public CChannel
{
public:
	CRadioChannel(audio::IAudioBackend& backend, audio::HDriver driver);
};

class C3DChannel
{
public:
	C3DChannel(audio::IAudioBackend& backend, audio::HProvider provider, int index);
	~C3DChannel();
	C3DChannel(const C3DChannel&) = delete;
	C3DChannel& operator=(const C3DChannel&) = delete;

	int GetIndex() const { return m_iIndex; }
	audio::H3DSample GetSample() const { return m_hSample; }

private:
	audio::IAudioBackend& m_Backend;
	audio::H3DSample m_hSample;
	int m_iIndex;
};
