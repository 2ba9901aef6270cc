#include "sound/Channel.h"

#include "base/Logging.h"

CChannel::CChannel(audio::IAudioBackend& backend, audio::HDriver driver, int index)
    : m_Backend(backend), m_hSample(backend.AllocateSample(driver)), m_iIndex(index)
{
	if (!m_hSample)
		logging.Log(base::LOG_SOUND | base::LOG_WARN, "miles error while allocating digital channel: %s",
		            m_Backend.LastError());
}

CChannel::~CChannel()
{
	if (m_hSample) {
		m_Backend.EndSample(m_hSample);
		m_Backend.ReleaseSample(m_hSample);
	}
}

CRadioChannel::CRadioChannel(audio::IAudioBackend& backend, audio::HDriver driver) : CChannel(backend, driver, 0) {}

C3DChannel::C3DChannel(audio::IAudioBackend& backend, audio::HProvider provider, int index)
    : m_Backend(backend), m_hSample(backend.Allocate3DSample(provider)), m_iIndex(index)
{
	if (!m_hSample)
		logging.Log(base::LOG_SOUND | base::LOG_WARN, "miles error while allocating 3d channel %d: %s", index,
		            m_Backend.LastError());
}

C3DChannel::~C3DChannel()
{
	if (m_hSample) {
		m_Backend.End3DSample(m_hSample);
		m_Backend.Release3DSample(m_hSample);
	}
}
