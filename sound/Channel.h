// The channels of the sound service: the 2D channels of the digital driver,
// the radio channel (a 2D channel with a sample of its own and a queue) and
// the 3D channels of the 3D provider. A channel holds one sample handle of
// the audio layer from its construction to its destruction; a handle that
// cannot be had is logged and the channel stays silent.
//
// A channel plays while it holds a sound key; asking whether it plays polls
// the library, and a sample that has ended frees the channel. The volume the
// caller gives is kept unchanged; the library gets it times the
// description's volume times the master volume of the description's
// priority.
#pragma once

#include "base/Array.h"
#include "engine/gdb/GdbTypes.h"
#include "platform/sound/Audio.h"

#include <cstdint>

namespace sound {

constexpr int kMinPlaybackRate = 1378;
constexpr int kMaxPlaybackRate = 4 * static_cast<int>(audio::kMaxSampleRate);

// The master volume of the configuration for a priority: voice for 150,
// music for 200 (2D only), effects otherwise; 1 without a configuration.
float MasterVolume(int priority, bool is3D);
// The distance of two points.
float Distance(const audio::SVector& a, const audio::SVector& b);

}  // namespace sound

class CSoundChannel
{
public:
	virtual ~CSoundChannel() = default;
	CSoundChannel(const CSoundChannel&) = delete;
	CSoundChannel& operator=(const CSoundChannel&) = delete;

	int GetIndex() const { return m_iIndex; }
	// The description it was last started with; 0 when idle.
	gdb::PropertyId GetKey() const { return m_idKey; }
	float GetVolume() const { return m_fVolume; }
	uint32_t GetStartTime() const { return m_uStartTime; }
	int GetBaseRate() const { return m_iBaseRate; }
	virtual bool HasSample() const = 0;

	// Polls the library: a sample that no longer plays frees the channel.
	bool IsPlaying();
	// Ends the sample unless it has finished, and frees the channel.
	void Stop();
	// Keeps the caller's volume and hands the mixed volume to the library.
	void SetVolume(float volume);
	// The base rate times 2 to the power of octaves, in
	// kMinPlaybackRate..kMaxPlaybackRate; nothing while the base rate is 0.
	void SetPitch(float octaves);

protected:
	CSoundChannel(audio::IAudioBackend& backend, int index, bool is3D);

	virtual int Status() = 0;
	virtual void End() = 0;
	virtual void Mix(float volume) = 0;
	virtual void SetRate(int rate) = 0;
	virtual void OnStopped() {}
	// Marks the channel as playing the key from now.
	void Started(gdb::PropertyId key);

	audio::IAudioBackend& m_Backend;
	gdb::PropertyId m_idKey = 0;
	int m_iIndex;
	int m_iBaseRate = 0;
	float m_fVolume = 1;
	uint32_t m_uStartTime = 0;
	bool m_b3D;
};

class CChannel : public CSoundChannel
{
public:
	CChannel(audio::IAudioBackend& backend, audio::HDriver driver, int index);
	~CChannel() override;

	audio::HSample GetSample() const { return m_hSample; }
	bool HasSample() const override { return static_cast<bool>(m_hSample); }
	// Starts the description's sound file; the channel stays idle when that
	// fails (logged).
	void Play(gdb::PropertyId key, float volume);

protected:
	int Status() override;
	void End() override;
	void Mix(float volume) override;
	void SetRate(int rate) override;

	audio::HSample m_hSample;
};

// One queued sound of the radio channel.
struct SQueuedSound
{
	gdb::PropertyId key;
	uint32_t deadline;  // frame time in milliseconds
	float volume;
};

// Radio messages one after another: the queue plays higher priorities first,
// equal ones in order of arrival, and drops what waited past its time-out.
class CRadioChannel : public CChannel
{
public:
	static constexpr uint32_t kQueueCapacity = 16;
	static constexpr float kMaxTimeoutSeconds = 86400;  // deadlines compare as signed 32-bit differences

	CRadioChannel(audio::IAudioBackend& backend, audio::HDriver driver);

	// Queues a description (time-out clamped to 0..kMaxTimeoutSeconds, NaN
	// as 0), then runs Update.
	void Enqueue(gdb::PropertyId key, float volume, float timeoutSeconds);
	// A free channel starts the head of the queue; a busy one drops the
	// entries whose deadline has passed.
	void Update();
	// Stops the channel and empties the queue.
	void Clear();
	const base::TArray<SQueuedSound>& GetQueue() const { return m_Queue; }

private:
	base::TArray<SQueuedSound> m_Queue{kQueueCapacity};
};

class C3DChannel : public CSoundChannel
{
public:
	// The listener is the service's, read when a sound starts.
	C3DChannel(audio::IAudioBackend& backend, audio::HProvider provider, const audio::HListener* listener, int index);
	~C3DChannel() override;

	audio::H3DSample GetSample() const { return m_hSample; }
	bool HasSample() const override { return static_cast<bool>(m_hSample); }
	// The sound file actually started: the description's sndfile, or its
	// altfile beyond maxdist.
	gdb::PropertyId GetFileKey() const { return m_idFile; }
	// Starts the description at the position (scene coordinates); the
	// channel stays idle when that fails (logged).
	void Play(gdb::PropertyId key, const audio::SVector& position, float volume);
	// The effects level: the wet level when at least 0, else none.
	void SetWet(float wet);
	void SetPosition(const audio::SVector& position);
	audio::SVector GetPosition();
	// The library's volume of the sample; -1 without a sample.
	float GetLibraryVolume();

protected:
	int Status() override;
	void End() override;
	void Mix(float volume) override;
	void SetRate(int rate) override;
	void OnStopped() override { m_idFile = 0; }

private:
	audio::H3DSample m_hSample;
	const audio::HListener* m_pListener;
	gdb::PropertyId m_idFile = 0;
};
