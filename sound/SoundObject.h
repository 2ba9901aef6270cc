// Sound objects: the sounds of game objects, described by object-definition
// records (a record may name a shared definition under the root
// "SoundDesc"). A CSoundObject reads its record once and then plays, moves,
// re-pitches and stops its sound through the sound service singleton;
// CSoundObjectPitch adds a pitch range that a factor between 0 and 1 walks.
//
// A once-only object ("bOnce") keeps one instance: playing it again while it
// plays only updates it, and Stop and the destructor end it. Other objects
// start a new instance each time and let it play out. An object outlives the
// service: without one it plays nothing. Main thread only.
#pragma once

#include "base/Vector3D.h"

#include <cstdint>

class CSoundObject
{
public:
	CSoundObject() = default;
	CSoundObject(const CSoundObject&) = default;
	CSoundObject& operator=(const CSoundObject&) = default;
	virtual ~CSoundObject();

	// Reads the record (or the shared definition it names); the record read.
	virtual long InitFromODBKey(long key);
	// The sub-key of that name under the root key.
	bool InitFromODBName(const char* name, long root);
	// As InitFromODBName when the sub-key exists; otherwise false and
	// nothing changes.
	bool InitTolerantFromODBName(const char* name, long root);

	// In 2D.
	void Play(float pitch, float volume);
	// In 3D, at a position in scene coordinates.
	void Play(float pitch, const base::SVector3D& position, float volume);
	void Stop();
	bool IsPlaying();

	void Play() { Play(m_fPitch, m_fVolume); }
	void Play(float volume) { Play(m_fPitch, volume); }
	void Play(const base::SVector3D& position) { Play(m_fPitch, position, m_fVolume); }
	void Play(const base::SVector3D& position, float volume) { Play(m_fPitch, position, volume); }
	bool IsValid() const { return m_lSoundKey != 0; }
	long GetKeyHandle() const { return m_lKey; }
	long GetSoundKey() const { return m_lSoundKey; }
	int32_t GetSoundId() const { return m_iSoundId; }
	bool IsOnce() const { return m_bOnce; }
	float GetVolume() const { return m_fVolume; }
	float GetPitch() const { return m_fPitch; }

protected:
	long m_lSoundKey = 0;
	bool m_bOnce = false;
	int32_t m_iSoundId = -1;
	long m_lKey = 0;
	float m_fVolume = 1.0f;
	float m_fPitch = 0.0f;

private:
	// Whether the once-only instance still plays.
	bool OnceInstancePlays();
};

class CSoundObjectPitch : public CSoundObject
{
public:
	long InitFromODBKey(long key) override;

	// Plays in 2D at lowest pitch + factor x range.
	void PlayWithEffectFactor(float volume, float factor);
	void PlayWithEffectFactor(float factor) { PlayWithEffectFactor(m_fVolume, factor); }
	float GetLowestPitch() const { return m_fLowestPitch; }
	float GetPitchRange() const { return m_fPitchRange; }

private:
	float m_fLowestPitch = 0.0f;
	float m_fPitchRange = 0.0f;
};
